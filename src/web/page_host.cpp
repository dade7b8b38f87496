// The page host: the program in a web page, on the page's own thread. The machine's
// HostLink hooks are where the page gets its turn: at each of them the host takes the
// keys and mouse moves the page has queued, shows the screen on the canvas when it has
// changed, keeps the PC clock on real time, and, while the program waits, gives the
// browser the thread back for a moment (emscripten_sleep, which unwinds the program's
// stack to the browser and winds it back up afterwards), so that the page never
// freezes.
//
// The page's side (web/vexaplot_page.js) queues the input as PC key names and screen
// pixels, draws the frames this host hands it, keeps the picture files in the
// browser's storage, and offers the downloads.
#include "web/page_host.h"

#include <emscripten.h>
#include <emscripten/threading.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "capture/image_files.h"
#include "export/background_export.h"
#include "host/session.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/monitor.h"

// The page's functions the host calls. Each is synchronous; only emscripten_sleep hands
// the thread to the browser.
// clang-format off
EM_JS(int, vexa_page_next_key, (char* buffer, int size), {
  const key = Module.vexaPage.takeKey();
  if (key === null) return 0;
  stringToUTF8(key, buffer, size);
  return 1;
});
EM_JS(int, vexa_page_mouse, (int* state), {
  const m = Module.vexaPage.mouse;
  HEAP32[state >> 2] = m.x;
  HEAP32[(state >> 2) + 1] = m.y;
  HEAP32[(state >> 2) + 2] = m.left ? 1 : 0;
  return m.moved ? 1 : 0;
});
EM_JS(int, vexa_page_take_request, (), {
  return Module.vexaPage.takeRequest();
});
EM_JS(void, vexa_page_show, (const uint32_t* rgb, int width, int height, int pointer), {
  Module.vexaPage.showFrame(HEAPU32.subarray(rgb >> 2, (rgb >> 2) + width * height), width,
                            height, pointer !== 0);
});
EM_JS(void, vexa_page_status, (const char* text), {
  Module.vexaPage.status(UTF8ToString(text));
});
EM_JS(void, vexa_page_offer_file, (const char* path, const char* name), {
  Module.vexaPage.offerFile(UTF8ToString(path), UTF8ToString(name));
});
EM_JS(void, vexa_page_ended, (int status), {
  Module.vexaPage.ended(status);
});
// clang-format on

namespace vexa::web {
namespace {

// What the page may ask besides input (the numbers match web/vexaplot_page.js).
enum Request { kNoRequest = 0, kScreenshot = 1, kPoster = 2, kBreak = 3 };

// How often a drawing in progress is shown, and how long an idle wait gives the browser.
constexpr double kFrameMilliseconds = 16.0;
constexpr int kIdleSleepMilliseconds = 16;
// The work poll runs once per evaluated point, so it looks at the clock only every this
// many calls.
constexpr unsigned kWorkPollClockMask = 1024 - 1;

class PageHost : public pc::HostLink {
 public:
  PageHost(pc::Machine& machine, const host::Session& session)
      : machine_(machine), session_(session), start_(emscripten_get_now()) {}

  // An export still running when the program ends is given up, and leaves no file.
  ~PageHost() {
    if (export_ != nullptr && !export_->done())
      vexa_page_status("the poster was given up at the end");
  }

  void OnInputPoll() override {
    TakeInput();
    PresentIfChanged();
    // Nothing to read: the program would spin on the keyboard, so the browser gets
    // the thread until the next frame.
    if (!machine_.keyboard.Waiting() && !machine_.break_requested) Sleep(kIdleSleepMilliseconds);
  }

  void OnMousePoll() override {
    const bool moved = TakeInput();
    // A loop that only watches the mouse (waiting for the button to be released)
    // would spin between two events; from the second look that finds nothing new it
    // waits a frame like an idle input poll.
    if (!moved && last_poll_was_mouse_) {
      PresentIfChanged();
      Sleep(kIdleSleepMilliseconds);
    }
    last_poll_was_mouse_ = true;
  }

  void OnWorkPoll(int /*count*/) override {
    if ((++work_polls_ & kWorkPollClockMask) != 0) return;
    if (emscripten_get_now() - last_present_ < kFrameMilliseconds) return;
    // Show the drawing as it grows and let the browser handle its events; a key the
    // user pressed reaches the drawing's keyboard poll.
    TakeInput();
    PresentIfChanged();
    Sleep(0);
  }

  void OnClockPoll() override {
    last_poll_was_mouse_ = false;
    const double seconds = (emscripten_get_now() - start_) / 1000.0;
    const auto ticks = static_cast<uint32_t>(seconds * pc::kTicksPerSecond);
    if (ticks == machine_.ticks) {
      // The program waits for the next tick (a delay or a timed loop).
      TakeInput();
      PresentIfChanged();
      Sleep(1);
    }
    machine_.ticks = ticks;
  }

 private:
  void Sleep(int milliseconds) {
    last_poll_was_mouse_ = false;
    emscripten_sleep(milliseconds);
  }

  // Delivers the queued keys into the BIOS buffer (a key that finds it full is lost,
  // as on the PC), the mouse, and the page's requests. Returns whether the mouse moved
  // or its button changed.
  bool TakeInput() {
    ShowPosterStatus();
    char name[64];
    while (vexa_page_next_key(name, sizeof name) != 0) {
      if (const std::optional<std::string> key = pc::ParseKeyName(name))
        machine_.keyboard.Push(*key);
    }
    int state[3] = {0, 0, 0};
    const bool moved = vexa_page_mouse(state) != 0;
    const bool changed =
        moved && (state[0] != machine_.mouse.x() || state[1] != machine_.mouse.y() ||
                  (state[2] != 0) != machine_.mouse.left_down());
    if (moved) {
      machine_.mouse.MoveTo(state[0], state[1]);
      machine_.mouse.SetLeftButton(state[2] != 0);
    }
    for (int request = vexa_page_take_request(); request != kNoRequest;
         request = vexa_page_take_request()) {
      if (request == kScreenshot) Screenshot();
      if (request == kPoster) Poster();
      if (request == kBreak) machine_.break_requested = true;
    }
    if (changed) last_poll_was_mouse_ = false;
    return changed;
  }

  // Hands the screen to the canvas when it differs from the last one shown, or when
  // the text cursor's blink changes.
  void PresentIfChanged() {
    const double now = emscripten_get_now();
    const bool text_mode = machine_.video_mode() == pc::VideoMode::kText80x25;
    const auto monitor_frames = static_cast<long long>((now - start_) * 60.0 / 1000.0);
    const bool cursor_on = text_mode && pc::CursorBlinkOn(monitor_frames);
    const bool pointer = machine_.mouse.pointer_visible() && !text_mode;
    if (machine_.display_changes() == shown_changes_ && cursor_on == shown_cursor_ &&
        pointer == shown_pointer_ && shown_once_)
      return;
    pc::RenderFrame(machine_, frame_, cursor_on);
    vexa_page_show(frame_.rgb.data(), frame_.width, frame_.height, pointer ? 1 : 0);
    shown_changes_ = machine_.display_changes();
    shown_cursor_ = cursor_on;
    shown_pointer_ = pointer;
    shown_once_ = true;
    last_present_ = now;
  }

  // F12: the screen as a PNG, offered to the user as a download. It is written outside
  // the program's folder, so that it never shows up among the picture sets.
  void Screenshot() {
    ++shots_;
    const std::string path = "/tmp/vexaplot-screen.png";
    if (capture::WriteScreenshotPng(machine_, path)) {
      char name[64];
      std::snprintf(name, sizeof name, "vexaplot-screen-%d.png", shots_);
      vexa_page_offer_file(path.c_str(), name);
      vexa_page_status((std::string("saved ") + name).c_str());
    } else {
      vexa_page_status("cannot write the screenshot");
    }
  }

  // Shift+F12: the last drawn view at 4096 x 4096 with the palette the screen shows
  // now (so a rotated or edited palette is kept), on threads of its own while the
  // program goes on, offered as a download when it is done. The threads need a page
  // that is cross-origin isolated; the page without them says so.
  void Poster() {
    if (!emscripten_has_threading_support()) {
      vexa_page_status(
          "the poster (Shift+F12) needs threads, which this page has only when it "
          "is served cross-origin isolated (scripts/serve-web.py)");
      return;
    }
    if (export_ != nullptr && !export_->done()) {
      vexa_page_status("a poster is still being made");
      return;
    }
    const std::optional<plane::View> shown = session_.ShownPicture();
    if (!shown) {
      vexa_page_status("no picture drawn yet to make a poster of");
      return;
    }
    plane::View view = *shown;
    const std::array<uint8_t, 16>& registers = machine_.ega.palette();
    for (int i = 0; i < 16; ++i) view.PaletteMap[i] = registers[i];
    export_.reset();
    // Outside the program's folder, so that the browser's storage does not keep it.
    export_ = std::make_unique<exporter::BackgroundExport>(view, "/tmp");
    shown_export_status_.clear();
    offered_ = false;
  }

  // The poster's progress, then its download or its failure, in the status line.
  void ShowPosterStatus() {
    if (export_ == nullptr) return;
    const std::string status = export_->StatusText();
    if (status != shown_export_status_) {
      shown_export_status_ = status;
      vexa_page_status(status.c_str());
    }
    if (export_->done() && export_->succeeded() && !offered_) {
      offered_ = true;
      const std::string& path = export_->path();
      vexa_page_offer_file(path.c_str(), path.substr(path.rfind('/') + 1).c_str());
      std::remove(path.c_str());
    }
  }

  pc::Machine& machine_;
  const host::Session& session_;
  std::unique_ptr<exporter::BackgroundExport> export_;
  std::string shown_export_status_;
  bool offered_ = false;
  const double start_;
  double last_present_ = 0;
  unsigned work_polls_ = 0;
  bool last_poll_was_mouse_ = false;
  pc::Frame frame_;
  uint64_t shown_changes_ = 0;
  bool shown_cursor_ = false;
  bool shown_pointer_ = false;
  bool shown_once_ = false;
  int shots_ = 0;
};

}  // namespace

int RunPage(const host::HostOptions& options) {
  int status = 0;
  {
    host::Session session(options);
    PageHost host(session.machine(), session);
    status = session.Run(host);
  }
  // The session has joined its threads; the page may now end the workers that ran them.
  vexa_page_ended(status);
  return status;
}

}  // namespace vexa::web
