// The window host: the SDL2 window that shows the machine and feeds it the user's
// input, with a script played first when one is given.
//
// Features:
//  - Runs the program on the machine of a shared session set-up, answering the
//    machine's HostLink hooks on the program's own thread.
//  - Keeps the PC clock on real time, and gives the core away while the program idles:
//    an input poll in a tight loop is paced to one a frame.
//  - Plays a script first, then hands over to the user; records the session as a
//    script when asked to.
//  - Ctrl+C in the terminal and closing the window end the program like Ctrl+Break.
//  - The host keys: F11 and Alt+Enter toggle fullscreen, F12 saves a screenshot of the
//    screen as the window shows it and says so in the title for a moment, Shift+F12
//    exports the last drawn view at 4096 x 4096 in the background, its progress and
//    then its file name in the title.
// The window and its pictures live in window_present.*, keys and mouse in
// window_input.*.
#include "window/window.h"

#include "window/window_input.h"
#include "window/window_present.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "capture/image_files.h"
#include "common/plain_output.h"
#include "common/result.h"
#include "export/background_export.h"
#include "host/pace.h"
#include "host/recorder.h"
#include "host/script.h"
#include "host/session.h"
#include "pc/machine.h"
#include "window/window_view.h"

namespace vexa::window {
namespace {

using Clock = WindowClock;

// Set by the signal handler and read by the host at every poll. A signal handler can
// safely touch nothing but a flag like this, which is why it is the one piece of
// process-wide mutable state in the program.
volatile std::sig_atomic_t g_interrupt_pending = 0;

void OnInterrupt(int signal_number) {
  g_interrupt_pending = 1;
  // Should the program fail to end, a second signal ends the process the usual way.
  std::signal(signal_number, SIG_DFL);
}

// Ctrl+C, a kill and a closed terminal all end the window the same way, so that a
// picture export in progress is cancelled and cleaned up.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Installs the handler for the lifetime of the window and puts the previous ones back
// afterwards.
class InterruptGuard {
 public:
  InterruptGuard() {
    g_interrupt_pending = 0;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      previous_[i] = std::signal(kEndingSignals[i], OnInterrupt);
  }
  ~InterruptGuard() {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      std::signal(kEndingSignals[i], previous_[i] == SIG_ERR ? SIG_DFL : previous_[i]);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  void (*previous_[std::size(kEndingSignals)])(int) = {};
};

// SDL_Init and SDL_Quit as a pair, so that every way out of RunWindow shuts SDL down.
class SdlSession {
 public:
  SdlSession() : ok_(SDL_Init(SDL_INIT_VIDEO) == 0) {}
  ~SdlSession() { SDL_Quit(); }
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// The work poll runs once per evaluated point, so it looks at the clock only every this
// many calls; a mask keeps the test to one AND.
constexpr unsigned kWorkPollClockMask = 4096 - 1;
static_assert((kWorkPollClockMask & (kWorkPollClockMask + 1)) == 0,
              "the mask is a power of two less one");
// How often a drawing in progress is shown.
constexpr auto kWorkPresentInterval = std::chrono::milliseconds(16);

constexpr const char* kHeadlessHint =
    "(vexaplot --headless --script FILE runs the program without a display)\n";

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The display the window is to appear on, for the messages.
std::string DisplayName() {
  const std::string video_driver = EnvironmentValue("SDL_VIDEODRIVER");
  if (!video_driver.empty()) return "the video driver '" + video_driver + "'";
  std::string name;
  if (const std::string x11 = EnvironmentValue("DISPLAY"); !x11.empty())
    name = "the X display '" + x11 + "'";
  if (const std::string wayland = EnvironmentValue("WAYLAND_DISPLAY"); !wayland.empty())
    name += (name.empty() ? "" : " or ") + std::string("the Wayland display '") + wayland + "'";
  return name;
}

// Lets SDL try only the display servers the session names, so that without one it
// cannot fall back to a driver that draws nowhere and leave the program waiting in a
// dialogue nobody sees. A driver the user chose with SDL_VIDEODRIVER is taken as it is.
Status ChooseVideoDriver() {
  if (!EnvironmentValue("SDL_VIDEODRIVER").empty()) return {};
  std::string drivers;
  if (!EnvironmentValue("DISPLAY").empty()) drivers = "x11";
  if (!EnvironmentValue("WAYLAND_DISPLAY").empty())
    drivers += drivers.empty() ? "wayland" : ",wayland";
  if (drivers.empty()) {
    return Status::Error(
        "there is no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)");
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  return {};
}

// The host of the window: it shows the machine's screen, turns the host keyboard and
// mouse into the PC's, keeps the PC clock on real time, and plays a script first when
// one is given. Everything happens on the program's thread, at the moments the machine
// calls the HostLink hooks.
class WindowHost : public pc::HostLink, public WindowInputHost {
 public:
  WindowHost(pc::Machine& machine, const host::Session& session, const host::HostOptions& options,
             std::unique_ptr<host::ScriptPlayer> script, std::string script_path,
             host::ScriptRecorder* recorder)
      : machine_(machine),
        session_(session),
        export_threads_(options.threads),
        // The command line has checked the name.
        export_colouring_(exporter::ParseColouringKind(options.export_colours).value()),
        presenter_(machine, options),
        input_(machine, presenter_, recorder, !options.no_mouse, *this),
        script_(std::move(script)),
        script_path_(std::move(script_path)),
        recorder_(recorder),
        mouse_enabled_(!options.no_mouse),
        pacer_(options.pace),
        start_(Clock::now()),
        last_idle_poll_(start_) {}

  Status Open() {
    VEXA_TRY(presenter_.Open());
    input_.Start();
    return {};
  }

  void OnInputPoll() override {
    input_.set_in_input_poll(true);
    InputPoll();
    input_.set_in_input_poll(false);
  }

  void OnMousePoll() override {
    last_poll_was_work_ = false;
    CheckInterrupt();
    input_.BeforeMousePoll();
    if (ScriptPlaying()) {
      script_->OnMousePoll();
      AfterScriptPoll();
    } else if (script_ != nullptr) {
      script_->KeepLeftOverKey();
    }
    input_.PumpEvents();
    input_.FollowProgramPointer();
    if (Recording() && !machine_.break_requested) recorder_->OnMousePoll();
    // A loop that only watches the mouse (waiting for the button to be released) would
    // spin between two events; from the second look that finds nothing new it is paced
    // like an idle input poll.
    const MouseSample sample = CurrentMouseSample();
    if (last_poll_was_mouse_ && sample == last_mouse_sample_ && !RecordedInputWaiting()) {
      presenter_.PresentIfDue();
      PaceIdle();
    }
    last_mouse_sample_ = CurrentMouseSample();
    last_poll_was_mouse_ = true;
    input_.AfterMousePoll();
    UpdateStatus();
  }

  void OnWorkPoll(int count) override {
    last_poll_was_mouse_ = false;
    last_poll_was_work_ = true;
    ++evals_since_input_poll_;
    last_count_ = count;
    // A key the script gave to a drawing still arrives after the script's last line, as
    // it does in a headless run.
    if (script_ != nullptr && (!script_->exhausted() || script_->key_armed()))
      script_->OnWorkPoll();
    if ((++work_polls_ & kWorkPollClockMask) == 0) {
      CheckInterrupt();
      if (Clock::now() - presenter_.last_present() >= kWorkPresentInterval) {
        // Show the drawing as it grows and keep the window answering; never wait here.
        ShowExportStatus();
        input_.PumpEvents();
        input_.FollowProgramPointer();
        UpdateStatus();
        presenter_.Present(false);
      }
    }
    if (Recording()) recorder_->OnWorkPoll();
    if (pacer_.rate() > 0) {
      const Clock::duration wait = pacer_.After(host::PassesFor(count), Clock::now());
      if (wait > Clock::duration::zero()) WaitAtPace(Clock::now() + wait);
    }
  }

  void OnClockPoll() override {
    CheckInterrupt();
    ShowExportStatus();
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const auto ticks = static_cast<uint32_t>(seconds * pc::kTicksPerSecond);
    if (ticks == machine_.ticks) {
      // The program is waiting for the next tick (a delay or a timed loop): keep the
      // window alive and give the core away for a moment.
      if (now - presenter_.last_present() >= presenter_.frame_interval()) {
        input_.PumpEvents();
        input_.FollowProgramPointer();
        presenter_.Present(false);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    machine_.ticks = ticks;
  }

  bool UserInputActive() const override { return !ScriptPlaying(); }
  // While recording, the user's input goes through the recorder, which hands it to the
  // program one event at a time, as a replay of the recording will.
  bool Recording() const override { return recorder_ != nullptr && UserInputActive(); }

  bool OnHostKey(HostKey key, bool repeat) override {
    switch (key) {
      case HostKey::kToggleFullscreen:
        if (!repeat) presenter_.ToggleFullscreen();
        return false;
      case HostKey::kScreenshot:
        if (!repeat) SaveScreenshot();
        // A recorded screenshot is taken at the program's next wait for input.
        return Recording();
      case HostKey::kExport:
        if (!repeat) StartExport();
        return false;
      case HostKey::kHelp:
        presenter_.ShowHelp(true);
        return false;
      case HostKey::kSlower:
      case HostKey::kFaster:
        pacer_.set_rate(key == HostKey::kSlower ? host::SlowerPace(pacer_.rate())
                                                : host::FasterPace(pacer_.rate()));
        // A pace stands in the title for as long as it holds; full speed is said once.
        if (pacer_.rate() <= 0) presenter_.FlashTitle(host::PaceText(0));
        UpdateStatus();
        return false;
    }
    return false;
  }

  // The program shows its zoom box with the driver's pointer hidden, and steps it from
  // one poll for input to the next; no other wait of the program in a graphics mode
  // hides the pointer.
  bool ZoomBoxUp() const override {
    return mouse_enabled_ && !last_poll_was_work_ &&
           machine_.video_mode() != pc::VideoMode::kText80x25 && !machine_.mouse.pointer_visible();
  }

  // An export still running when the program ends is given up, and leaves no file.
  ~WindowHost() {
    if (export_ != nullptr && !export_->done())
      std::fprintf(stderr, "vexaplot: the export to %s was given up at the end\n",
                   export_->path().c_str());
  }

 private:
  struct MouseSample {
    int x = 0;
    int y = 0;
    bool left = false;
    bool operator==(const MouseSample&) const = default;
  };

  MouseSample CurrentMouseSample() const {
    return {machine_.mouse.x(), machine_.mouse.y(), machine_.mouse.left_down()};
  }

  void InputPoll() {
    last_poll_was_mouse_ = false;
    last_poll_was_work_ = false;
    NoteLoneEvaluation();
    CheckInterrupt();
    ShowExportStatus();
    input_.PumpEvents();
    input_.BeforeInputPoll();
    if (ScriptPlaying()) {
      script_->OnInputPoll();
      AfterScriptPoll();
    } else if (script_ != nullptr) {
      script_->KeepLeftOverKey();
    }
    input_.FollowProgramPointer();
    // The poll at which the program ends is none the recording could replay.
    if (Recording() && !machine_.break_requested) recorder_->OnInputPoll();
    UpdateStatus();
    presenter_.PresentIfDue();
    if (machine_.keyboard.Waiting() || RecordedInputWaiting()) return;
    PaceIdle();
  }

  bool ScriptPlaying() const { return script_ != nullptr && !script_->exhausted(); }
  // Input the recorder still holds: the program gets it at its next polls, so an idle
  // wait must not hold them back. While a key waits in the buffer unread nothing more
  // can be delivered, and the waits go on as usual.
  bool RecordedInputWaiting() const {
    return Recording() && recorder_->has_queued_input() && !machine_.keyboard.Waiting();
  }

  void CheckInterrupt() {
    if (g_interrupt_pending) machine_.break_requested = true;
  }

  // Reports a look at the screen that could not be written, and hands over to the user
  // when the script has just been used up.
  void AfterScriptPoll() {
    const std::string& error = script_->output_error();
    if (!error.empty() && error != reported_script_error_) {
      std::fprintf(stderr, "vexaplot: %s: %s\n", script_path_.c_str(), error.c_str());
      reported_script_error_ = error;
    }
    if (!script_->exhausted()) return;
    if (recorder_ != nullptr) recorder_->ContinueAfter(*script_);
    input_.HandOverToUser();
  }

  // Waits, handling events meanwhile, until a frame interval (longer for a quiet screen)
  // has passed since the last idle poll, or until input arrives. This keeps a program
  // that polls for input in a tight loop to one poll a frame. An event that is no input
  // (a move of the pointer) makes the screen busy again, which shortens the wait.
  void PaceIdle() {
    auto now = Clock::now();
    for (;;) {
      const auto deadline = last_idle_poll_ + presenter_.idle_interval();
      if (now >= deadline || machine_.keyboard.Waiting()) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      const int timeout = std::max(1, static_cast<int>(left.count()));
      const bool input = input_.WaitForEvents(timeout);
      CheckInterrupt();
      if (input || machine_.break_requested) break;
      now = Clock::now();
    }
    last_idle_poll_ = Clock::now();
  }

  // Holds the drawing back until the pace lets the next point appear, keeping the
  // window answering meanwhile: its frames, its keys (a q for the program goes into the
  // keyboard buffer, where the drawing's next poll finds it) and Ctrl+C.
  void WaitAtPace(Clock::time_point until) {
    for (;;) {
      CheckInterrupt();
      if (machine_.break_requested || pacer_.rate() <= 0) return;
      const auto now = Clock::now();
      if (now >= until) return;
      if (now - presenter_.last_present() >= presenter_.frame_interval()) {
        ShowExportStatus();
        input_.FollowProgramPointer();
        UpdateStatus();
        presenter_.Present(false);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
      input_.WaitForEvents(std::max(1, static_cast<int>(left.count())));
    }
  }

  // A single evaluation between two polls for input is the count of the point under the
  // cursor (I); a drawing makes many.
  void NoteLoneEvaluation() {
    if (evals_since_input_poll_ == 1 && mouse_enabled_) {
      count_note_ = CountNote{machine_.mouse.x(), machine_.mouse.y(), last_count_};
    }
    evals_since_input_poll_ = 0;
  }

  // The pixel under the pointer the user sees: the driver's pointer with a mouse, the
  // system pointer without one; nothing while the pointer is not over the screen.
  std::optional<ScreenPoint> PointedPixel() const {
    if (SDL_GetMouseFocus() != presenter_.window()) return std::nullopt;
    if (mouse_enabled_) return ScreenPoint{machine_.mouse.x(), machine_.mouse.y()};
    int window_x = 0, window_y = 0;
    SDL_GetMouseState(&window_x, &window_y);
    bool over_screen = false;
    const ScreenPoint point = presenter_.WindowToScreen(window_x, window_y, over_screen);
    if (!over_screen) return std::nullopt;
    return point;
  }

  // The title's standing part (and the help's bottom line): the pace, when there is
  // one, and the point of the plane under the pointer with its count, once I gave it.
  void UpdateStatus() {
    std::string point;
    const std::optional<plane::View> shown = session_.ShownPicture();
    const std::optional<ScreenPoint> pixel = PointedPixel();
    if (shown && pixel && machine_.video_mode() != pc::VideoMode::kText80x25) {
      if (const std::optional<std::string> text = PointText(*shown, pixel->x, pixel->y)) {
        point = *text;
        if (count_note_ && count_note_->x == pixel->x && count_note_->y == pixel->y)
          point += " count " + std::to_string(count_note_->count);
      }
    }
    std::string status;
    auto add = [&status](const std::string& part) {
      if (part.empty()) return;
      if (!status.empty()) status += " - ";
      status += part;
    };
    if (session_.WaitingToGoOn()) add("press a key to go on");
    if (pacer_.rate() > 0) add(host::PaceText(pacer_.rate()));
    add(point);
    presenter_.SetTitleStatus(status);
    presenter_.SetHelpBottomLine(status);
  }

  // Exports the view of the last drawing with the palette the screen shows now (so a
  // rotated or edited palette is kept), on threads of its own while the program goes on.
  void StartExport() {
    if (export_ != nullptr && !export_->done()) {
      presenter_.FlashTitle("an export is still running");
      return;
    }
    std::optional<plane::View> shown = session_.ShownPicture();
    if (!shown) {
      presenter_.FlashTitle("no picture on the screen yet to export");
      return;
    }
    plane::View view = *shown;
    const std::array<uint8_t, 16>& registers = machine_.ega.palette();
    for (int i = 0; i < 16; ++i) view.PaletteMap[i] = registers[i];
    export_.reset();
    export_ = std::make_unique<exporter::BackgroundExport>(
        view, ".", export_threads_, exporter::BackgroundExport::kDefaultSize, export_colouring_);
    export_view_ = view;
    shown_export_status_.clear();
    ShowExportStatus();
  }

  // Puts the export's progress, and then its file name or its failure, into the title.
  void ShowExportStatus() {
    if (export_ == nullptr) return;
    const std::string status = export_->StatusText();
    if (status == shown_export_status_) return;
    shown_export_status_ = status;
    presenter_.FlashTitle(status);
    if (export_->done() && !export_->succeeded())
      std::fprintf(stderr, "vexaplot: %s\n", status.c_str());
    // As F12 names its screenshot, the export names its file, and the view it shows in
    // the words of the render command, which makes the same view at any size.
    if (export_->done() && export_->succeeded()) {
      std::fprintf(stderr, "vexaplot: exported the picture shown as %s\n", export_->path().c_str());
      std::fprintf(stderr, "vexaplot: its view: %s\n", RenderOptionsFor(export_view_).c_str());
    }
  }

  // The screen as the window shows it, in the monitor's 4:3 shape or with square pixels
  // (without the driver's pointer), into the current folder, named after the local
  // time; a second shot in the same second gets a number. While recording, the shot is
  // the screen as a script's screenshot takes it, written when the program next waits
  // for input, and the recording says so, so that a replay writes the same picture.
  void SaveScreenshot() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return;
    const std::string base = ScreenshotName(local);
    std::string name = base;
    std::error_code error;
    for (int n = 2; (std::filesystem::exists(name, error) || name == last_screenshot_) && n < 100;
         ++n)
      name = base.substr(0, base.size() - 4) + "-" + std::to_string(n) + ".png";
    last_screenshot_ = name;
    if (Recording()) {
      host::ScriptEvent event;
      event.kind = host::ScriptEvent::Kind::kScreenshot;
      event.path = name;
      recorder_->Queue(std::move(event));
      return;
    }
    ReportScreenshot(name, capture::WriteFramePng(presenter_.ShapedScreen(), name).ok());
  }

 public:
  void ReportScreenshot(const std::string& name, bool written) {
    if (written) {
      std::fprintf(stderr, "vexaplot: screenshot saved as %s\n", name.c_str());
      presenter_.FlashTitle("saved " + name);
    } else {
      std::fprintf(stderr, "vexaplot: cannot write the screenshot %s\n", name.c_str());
      presenter_.FlashTitle("cannot write " + name);
    }
  }

 private:
  pc::Machine& machine_;
  const host::Session& session_;
  int export_threads_;
  exporter::ColouringKind export_colouring_;
  WindowPresenter presenter_;
  WindowInput input_;
  std::unique_ptr<host::ScriptPlayer> script_;
  std::string script_path_;
  std::string reported_script_error_;
  host::ScriptRecorder* recorder_;
  // The name of the last screenshot, which may not be written yet while recording.
  std::string last_screenshot_;
  std::unique_ptr<exporter::BackgroundExport> export_;
  plane::View export_view_;
  std::string shown_export_status_;
  const bool mouse_enabled_;
  host::Pacer pacer_;
  // The evaluations since the last poll for input, and the count of the last one.
  int evals_since_input_poll_ = 0;
  int last_count_ = 0;
  // The count I showed, and the pixel it is for.
  struct CountNote {
    int x = 0;
    int y = 0;
    int count = 0;
  };
  std::optional<CountNote> count_note_;
  bool last_poll_was_work_ = false;

  const Clock::time_point start_;
  Clock::time_point last_idle_poll_;
  unsigned work_polls_ = 0;
  bool last_poll_was_mouse_ = false;
  MouseSample last_mouse_sample_;
};

}  // namespace

int RunWindow(const host::HostOptions& options) {
  host::Session session(options);
  pc::Machine& machine = session.machine();
  std::unique_ptr<host::ScriptPlayer> script;
  std::string text;
  if (!options.script_path.empty()) {
    Result<host::LoadedScript> loaded = host::LoadScript(options.script_path);
    if (!loaded.ok()) {
      std::fprintf(stderr, "vexaplot: %s\n", loaded.message().c_str());
      return 2;
    }
    text = std::move(loaded->text);
    script = std::make_unique<host::ScriptPlayer>(machine, std::move(loaded->events));
  }
  std::ofstream record;
  std::unique_ptr<host::ScriptRecorder> recorder;
  if (!options.record_path.empty()) {
    // Made (and checked to be a regular file, without waiting on a named pipe) before the
    // stream opens it.
    const int checked = OpenPlainOutput(options.record_path);
    if (checked >= 0) {
      ::close(checked);
      record.open(options.record_path, std::ios::binary);
    }
    record << host::RecordingHeader(options.no_mouse);
    if (script) {
      // The script is the first part of the session; the window's input follows it.
      record << "# the script " << options.script_path << ":\n" << text;
      if (!text.empty() && text.back() != '\n') record << '\n';
      record << "# the window's input:\n";
    }
    if (!record.flush()) {
      std::fprintf(stderr, "vexaplot: cannot write the recording '%s'\n",
                   options.record_path.c_str());
      return 2;
    }
    recorder = std::make_unique<host::ScriptRecorder>(machine, record);
  }

  // SDL would turn SIGINT into a quit event of its own; the host handles it itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  if (const Status driver = ChooseVideoDriver(); !driver.ok()) {
    std::fprintf(stderr, "vexaplot: %s\n%s", driver.message().c_str(), kHeadlessHint);
    return 1;
  }
  SdlSession sdl;
  if (!sdl.ok()) {
    std::fprintf(stderr, "vexaplot: cannot open a window on %s: %s\n%s", DisplayName().c_str(),
                 SDL_GetError(), kHeadlessHint);
    return 1;
  }
  WindowHost host(machine, session, options, std::move(script), options.script_path,
                  recorder.get());
  if (const Status opened = host.Open(); !opened.ok()) {
    std::fprintf(stderr, "vexaplot: %s\n", opened.message().c_str());
    return 1;
  }
  if (recorder) {
    recorder->on_output = [&host](const host::ScriptEvent& event, bool written) {
      host.ReportScreenshot(event.path, written);
    };
  }
  InterruptGuard interrupt_guard;
  // Ctrl+C also ends a wait for a folder's lock during a save or load.
  machine.file_ops().set_wait_ended([] { return g_interrupt_pending != 0; });
  const int status = session.Run(host);
  if (recorder) {
    recorder->Finish();
    if (!record.flush()) {
      std::fprintf(stderr, "vexaplot: cannot write the recording '%s'\n",
                   options.record_path.c_str());
      return status == 0 ? 1 : status;
    }
  }
  return status;
}

}  // namespace vexa::window
