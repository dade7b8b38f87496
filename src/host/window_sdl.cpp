#include "host/window.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "host/recorder.h"
#include "host/script.h"
#include "host/window_view.h"
#include "pc/machine.h"
#include "pc/monitor.h"
#include "platform/services.h"
#include "render/engine.h"

namespace vexa::host {
namespace {

using Clock = std::chrono::steady_clock;

// Set by the SIGINT handler and read by the host at every poll. A signal handler can
// safely touch nothing but a flag like this, which is why it is the one piece of
// process-wide mutable state in the program.
volatile std::sig_atomic_t g_interrupt_pending = 0;

void OnInterrupt(int) {
  g_interrupt_pending = 1;
  // Should the program fail to end, a second Ctrl+C ends the process the usual way.
  std::signal(SIGINT, SIG_DFL);
}

// Installs the SIGINT handler for the lifetime of the window and puts the previous one
// back afterwards.
class InterruptGuard {
 public:
  InterruptGuard() {
    g_interrupt_pending = 0;
    previous_ = std::signal(SIGINT, OnInterrupt);
  }
  ~InterruptGuard() { std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  void (*previous_)(int) = SIG_DFL;
};

struct WindowDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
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

// The work poll runs once per evaluated point, so it looks at the clock only every
// this many calls; a mask keeps the test to one AND.
constexpr unsigned kWorkPollClockMask = 4096 - 1;
// How often a drawing in progress is shown, and how often an idle wait polls.
constexpr auto kWorkPresentInterval = std::chrono::milliseconds(16);
constexpr int kDefaultRefreshRate = 60;
// How long the button of a quick click is held for a program that has not looked.
constexpr auto kClickHoldLimit = std::chrono::milliseconds(250);
// After this many looks that found the screen unchanged, an idle wait looks only every
// kQuietSlowdown frames until something happens.
constexpr int kQuietPresents = 30;
constexpr int kQuietSlowdown = 4;
// Room left for a title bar and panel when the window is sized to fit the desktop.
constexpr int kDesktopMargin = 64;

// The host keys that stand for named PC keys.
struct NamedKey {
  SDL_Keycode key;
  std::string_view name;
};
constexpr NamedKey kNamedKeys[] = {
    {SDLK_RETURN, "Enter"}, {SDLK_ESCAPE, "Esc"},    {SDLK_BACKSPACE, "Backspace"},
    {SDLK_TAB, "Tab"},      {SDLK_SPACE, "Space"},   {SDLK_LEFT, "Left"},
    {SDLK_RIGHT, "Right"},  {SDLK_UP, "Up"},         {SDLK_DOWN, "Down"},
    {SDLK_PAGEUP, "PgUp"},  {SDLK_PAGEDOWN, "PgDn"}, {SDLK_HOME, "Home"},
    {SDLK_END, "End"},      {SDLK_INSERT, "Ins"},    {SDLK_DELETE, "Del"},
    {SDLK_F1, "F1"},        {SDLK_F2, "F2"},         {SDLK_F3, "F3"},
    {SDLK_F4, "F4"},        {SDLK_F5, "F5"},         {SDLK_F6, "F6"},
    {SDLK_F7, "F7"},        {SDLK_F8, "F8"},         {SDLK_F9, "F9"},
    {SDLK_F10, "F10"},
};

// The keypad keys, by the label KeypadKeyName knows them by.
constexpr NamedKey kKeypadKeys[] = {
    {SDLK_KP_ENTER, "Enter"}, {SDLK_KP_0, "0"}, {SDLK_KP_1, "1"}, {SDLK_KP_2, "2"},
    {SDLK_KP_3, "3"},         {SDLK_KP_4, "4"}, {SDLK_KP_5, "5"}, {SDLK_KP_6, "6"},
    {SDLK_KP_7, "7"},         {SDLK_KP_8, "8"}, {SDLK_KP_9, "9"}, {SDLK_KP_PERIOD, "."},
};

// The PC key name of an SDL key, or nothing for keys the PC keyboard does not have.
std::optional<std::string> KeyNameFor(SDL_Keycode key, bool num_lock) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.key == key) return std::string(named.name);
  }
  for (const NamedKey& keypad : kKeypadKeys) {
    if (keypad.key != key) continue;
    if (const auto name = KeypadKeyName(keypad.name, num_lock)) return std::string(*name);
    return std::nullopt;
  }
  if (key >= 0x20 && key <= 0x7e) return std::string(1, static_cast<char>(key));
  return std::nullopt;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The host of the window: it shows the machine's screen, turns the host keyboard and
// mouse into the PC's, keeps the PC clock on real time, and plays a script first when
// one is given. Everything happens on the program's thread, at the moments the machine
// calls the HostLink hooks.
class WindowHost : public pc::HostLink {
 public:
  WindowHost(pc::Machine& machine, const HostOptions& options, std::unique_ptr<ScriptPlayer> script,
             std::string script_path, ScriptRecorder* recorder)
      : machine_(machine),
        options_(options),
        mouse_enabled_(!options.no_mouse),
        script_(std::move(script)),
        script_path_(std::move(script_path)),
        recorder_(recorder),
        start_(Clock::now()),
        last_present_(start_),
        last_idle_poll_(start_) {}

  bool Open(std::string& error) {
    screen_width_ = machine_.screen_width();
    screen_height_ = machine_.screen_height();
    const ViewShape shape = CurrentShape();
    scale_ = options_.scale > 0 ? options_.scale : ScaleToFitDesktop(shape);
    // The window stays hidden and untitled until its renderer exists: an OpenGL
    // renderer may replace the window with a new one, and tools that look for the
    // window by its title must find the one that stays.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_.reset(SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   shape.width * scale_, shape.height * scale_, flags));
    if (!window_) {
      error = std::string("cannot open a window: ") + SDL_GetError();
      return false;
    }
    SDL_SetWindowMinimumSize(window_.get(), shape.width / 2, shape.height / 2);
    // A display server without a GPU (such as Xvfb) has no accelerated renderer; the
    // software one shows the same picture.
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_ACCELERATED));
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer_) {
      error = std::string("cannot create a renderer: ") + SDL_GetError();
      return false;
    }
    SDL_SetWindowTitle(window_.get(), "vexaplot");
    SDL_ShowWindow(window_.get());
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_.get());
    int refresh_rate = kDefaultRefreshRate;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
      refresh_rate = std::clamp(mode.refresh_rate, 30, 240);
    frame_interval_ =
        std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / refresh_rate;
    if (!mouse_enabled_) SDL_ShowCursor(SDL_ENABLE);
    seen_position_sets_ = machine_.mouse.position_set_count();
    SDL_StartTextInput();
    Present(true);
    return true;
  }

  void OnInputPoll() override {
    in_input_poll_ = true;
    InputPoll();
    in_input_poll_ = false;
  }

  void InputPoll() {
    last_poll_was_mouse_ = false;
    CheckInterrupt();
    PumpEvents();
    if (press_deferred_) ApplyDeferredPress();
    if (ScriptPlaying()) {
      script_->OnInputPoll();
      AfterScriptPoll();
    }
    FollowProgramPointer();
    // The poll at which the program ends is none the recording could replay.
    if (Recording() && !machine_.break_requested) recorder_->OnInputPoll();
    PresentIfDue();
    if (machine_.keyboard.Waiting() || RecordedInputWaiting()) return;
    PaceIdle();
  }

  void OnMousePoll() override {
    CheckInterrupt();
    if (release_pending_ && press_seen_) ReleaseButton();
    if (ScriptPlaying()) {
      script_->OnMousePoll();
      AfterScriptPoll();
    }
    PumpEvents();
    FollowProgramPointer();
    if (Recording() && !machine_.break_requested) recorder_->OnMousePoll();
    // A loop that only watches the mouse (waiting for the button to be released)
    // would spin between two events; from the second look that finds nothing new it
    // is paced like an idle input poll.
    const MouseSample sample = CurrentMouseSample();
    if (last_poll_was_mouse_ && sample == last_mouse_sample_ && !RecordedInputWaiting()) {
      PresentIfDue();
      PaceIdle();
    }
    last_mouse_sample_ = CurrentMouseSample();
    last_poll_was_mouse_ = true;
    // The driver call that follows this poll reports the button to the program.
    if (machine_.mouse.left_down()) press_seen_ = true;
  }

  void OnWorkPoll() override {
    last_poll_was_mouse_ = false;
    // A key the script gave to a drawing still arrives after the script's last line,
    // as it does in a headless run.
    if (script_ != nullptr && (!script_->exhausted() || script_->key_armed()))
      script_->OnWorkPoll();
    if ((++work_polls_ & kWorkPollClockMask) == 0) {
      CheckInterrupt();
      if (Clock::now() - last_present_ >= kWorkPresentInterval) {
        // Show the drawing as it grows and keep the window answering; never wait here.
        PumpEvents();
        FollowProgramPointer();
        Present(false);
      }
    }
    if (Recording()) recorder_->OnWorkPoll();
  }

  void OnClockPoll() override {
    CheckInterrupt();
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const auto ticks = static_cast<uint32_t>(seconds * pc::kTicksPerSecond);
    if (ticks == machine_.ticks) {
      // The program is waiting for the next tick (a delay or a timed loop): keep the
      // window alive and give the core away for a moment.
      if (now - last_present_ >= frame_interval_) {
        PumpEvents();
        FollowProgramPointer();
        Present(false);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    machine_.ticks = ticks;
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

  bool ScriptPlaying() const { return script_ != nullptr && !script_->exhausted(); }
  // The user's keys and mouse reach the machine only once the script is used up, so
  // that a script plays the same whatever the user does meanwhile.
  bool UserInputActive() const { return !ScriptPlaying(); }
  // While recording, the user's input goes through the recorder, which hands it to the
  // program one event at a time, as a replay of the recording will.
  bool Recording() const { return recorder_ != nullptr && UserInputActive(); }
  // Input the recorder still holds: the program gets it at its next polls, so an idle
  // wait must not hold them back. While a key waits in the buffer unread nothing more
  // can be delivered, and the waits go on as usual.
  bool RecordedInputWaiting() const {
    return Recording() && recorder_->has_queued_input() && !machine_.keyboard.Waiting();
  }

  ViewShape CurrentShape() const {
    return ShapeFor(screen_width_, screen_height_, options_.square_pixels);
  }

  int ScaleToFitDesktop(ViewShape shape) const {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    int scale = 1;
    while ((scale + 1) * shape.width <= usable.w &&
           (scale + 1) * shape.height <= usable.h - kDesktopMargin)
      ++scale;
    return scale;
  }

  void CheckInterrupt() {
    if (g_interrupt_pending) machine_.break_requested = true;
  }

  // Reports a look at the screen that could not be written, and hands over to the
  // user when the script has just been used up.
  void AfterScriptPoll() {
    const std::string& error = script_->output_error();
    if (!error.empty() && error != reported_script_error_) {
      std::fprintf(stderr, "vexaplot: %s: %s\n", script_path_.c_str(), error.c_str());
      reported_script_error_ = error;
    }
    if (script_->exhausted()) HandOverToUser();
  }

  // The script is over: from here on the user's pointer drives the mouse, starting
  // from where the script left the driver's pointer.
  void HandOverToUser() {
    drops_text_ = false;
    if (recorder_ != nullptr) recorder_->ContinueAfter(*script_);
    WarpHostPointer(machine_.mouse.x(), machine_.mouse.y());
  }

  void GiveKey(std::string key) {
    if (Recording()) {
      ScriptEvent event;
      event.kind = ScriptEvent::Kind::kKey;
      event.key = std::move(key);
      recorder_->Queue(std::move(event));
      return;
    }
    machine_.keyboard.Push(std::move(key));  // a full buffer loses the key, like the BIOS
  }

  void QueueRecorded(ScriptEvent::Kind kind, int x = -1, int y = -1) {
    ScriptEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    recorder_->Queue(std::move(event));
  }

  void ReleaseButton() {
    machine_.mouse.SetLeftButton(false);
    release_pending_ = false;
    press_deferred_ = false;
  }

  // A press that came while the program was not polling for input reaches the driver at
  // its next poll for input, as a script's click does. Every loop of the program that
  // waits on the button polls for input right before it looks at the button, so the
  // press is then held for exactly that look; taken at once, a quick click could be
  // seen first by a look at the pointer's position alone (the zoom box makes one each
  // step) and be gone by the look at the button.
  void ApplyDeferredPress() {
    machine_.mouse.SetLeftButton(true);
    press_seen_ = false;
    press_deferred_ = false;
  }

  // Handles every event that is waiting. Returns true when one of them was input the
  // program may be waiting for (a key, a button, the end of the program).
  bool PumpEvents() {
    // A click the program did not look at in time is lost, as it would be on a PC,
    // rather than be taken as a press long after it happened.
    if (release_pending_ && Clock::now() - press_time_ > kClickHoldLimit) ReleaseButton();
    bool input = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) input = HandleEvent(event) || input;
    return input;
  }

  bool HandleEvent(const SDL_Event& event) {
    quiet_presents_ = 0;
    switch (event.type) {
      case SDL_QUIT:
        // Closing the window is Ctrl+Break: the program ends at its next look outside.
        machine_.break_requested = true;
        return true;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_FOCUS_LOST:
            // The release of a button held while the focus went elsewhere is never seen.
            if (mouse_enabled_ && Recording()) {
              QueueRecorded(ScriptEvent::Kind::kButtonUp);
            } else if (mouse_enabled_ && UserInputActive()) {
              ReleaseButton();
            }
            break;
          case SDL_WINDOWEVENT_LEAVE:
            SetSystemCursorHidden(false);
            break;
          default:
            // Size changes, exposure and the like: the window needs a new frame.
            force_present_ = true;
            break;
        }
        return false;
      case SDL_KEYDOWN:
        return HandleKeyDown(event.key);
      case SDL_TEXTINPUT:
        return HandleText(event.text.text);
      case SDL_MOUSEMOTION:
        if (!mouse_enabled_ || !UserInputActive()) return false;
        MoveDriverTo(event.motion.x, event.motion.y);
        return false;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (!mouse_enabled_ || !UserInputActive() || event.button.button != SDL_BUTTON_LEFT)
          return false;
        MoveDriverTo(event.button.x, event.button.y);
        if (Recording()) {
          // The recorder holds the button down for as long as a replay will.
          QueueRecorded(event.type == SDL_MOUSEBUTTONDOWN ? ScriptEvent::Kind::kButtonDown
                                                          : ScriptEvent::Kind::kButtonUp);
        } else if (event.type == SDL_MOUSEBUTTONDOWN) {
          press_time_ = Clock::now();
          release_pending_ = false;
          press_deferred_ = true;
          if (in_input_poll_) ApplyDeferredPress();
        } else if (press_seen_ && !press_deferred_) {
          machine_.mouse.SetLeftButton(false);
        } else {
          // A click quicker than the program's look at the mouse: the button stays down
          // until the program has seen it, so that the click is not lost.
          release_pending_ = true;
        }
        return true;
      default:
        return false;
    }
  }

  bool HandleKeyDown(const SDL_KeyboardEvent& event) {
    const SDL_Keycode key = event.keysym.sym;
    // The host's own keys, which the program never sees.
    if (key == SDLK_F11) {
      if (!event.repeat) ToggleFullscreen();
      return false;
    }
    if (key == SDLK_F12) {
      if (!event.repeat) SaveScreenshot();
      return Recording();
    }
    if (!UserInputActive()) return false;
    drops_text_ = false;
    const Uint16 modifiers = event.keysym.mod;
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    bool ctrl = (modifiers & KMOD_CTRL) != 0;
    bool alt = (modifiers & KMOD_ALT) != 0;
    // AltGr types characters on many layouts; it shows as the mode key, or as Ctrl and
    // Alt together, and its text must be typed rather than taken as a combination.
    if ((modifiers & KMOD_MODE) != 0 || (ctrl && alt)) {
      ctrl = false;
      alt = false;
    }
    if (ctrl && (key == SDLK_PAUSE || key == SDLK_CANCEL)) {
      machine_.break_requested = true;  // Ctrl+Break
      return true;
    }
    const std::optional<std::string> name = KeyNameFor(key, (modifiers & KMOD_NUM) != 0);
    if (!name) return false;
    const KeyPress press = PcKeyForPress(*name, shift, ctrl, alt);
    drops_text_ = press.drops_text;
    if (!press.key) return false;
    GiveKey(std::move(*press.key));
    return true;
  }

  bool HandleText(const char* text) {
    if (!UserInputActive()) return false;
    if (drops_text_) {
      // The character of a Ctrl or Alt combination, already given as its PC key.
      drops_text_ = false;
      return false;
    }
    bool any = false;
    for (std::string& key : PcKeysForText(text)) {
      GiveKey(std::move(key));
      any = true;
    }
    return any;
  }

  // The renderer's output size over the window size: more than 1 on a high-density
  // display, where the two are counted in different pixels.
  void OutputScale(double& sx, double& sy) const {
    int window_w = 0, window_h = 0, output_w = 0, output_h = 0;
    SDL_GetWindowSize(window_.get(), &window_w, &window_h);
    SDL_GetRendererOutputSize(renderer_.get(), &output_w, &output_h);
    sx = window_w > 0 ? static_cast<double>(output_w) / window_w : 1.0;
    sy = window_h > 0 ? static_cast<double>(output_h) / window_h : 1.0;
  }

  ViewRect CurrentView() const {
    int output_w = 0, output_h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &output_w, &output_h);
    return FitShape(CurrentShape(), output_w, output_h);
  }

  // The window point (x, y) in the screen pixels of the current mode.
  void MoveDriverTo(int window_x, int window_y) {
    double sx = 1.0, sy = 1.0;
    OutputScale(sx, sy);
    const double ox = (window_x + 0.5) * sx;
    const double oy = (window_y + 0.5) * sy;
    const ViewRect view = CurrentView();
    const ScreenPoint point = OutputToScreen(view, screen_width_, screen_height_, ox, oy);
    if (Recording()) {
      QueueRecorded(ScriptEvent::Kind::kMouse, point.x, point.y);
    } else {
      machine_.mouse.MoveTo(point.x, point.y);
    }
    UpdateSystemCursor(ContainsPoint(view, ox, oy));
  }

  // Hides the system pointer over the screen while the driver draws its own, so that
  // only one pointer shows; over the black bars and without the driver's pointer the
  // system pointer is back.
  void UpdateSystemCursor(bool over_screen) {
    SetSystemCursorHidden(mouse_enabled_ && over_screen && machine_.mouse.pointer_visible());
  }

  void UpdateSystemCursorFromHost() {
    if (!mouse_enabled_) return;
    if (SDL_GetMouseFocus() != window_.get()) {
      SetSystemCursorHidden(false);
      return;
    }
    int window_x = 0, window_y = 0;
    SDL_GetMouseState(&window_x, &window_y);
    double sx = 1.0, sy = 1.0;
    OutputScale(sx, sy);
    UpdateSystemCursor(ContainsPoint(CurrentView(), (window_x + 0.5) * sx, (window_y + 0.5) * sy));
  }

  void SetSystemCursorHidden(bool hidden) {
    if (hidden == system_cursor_hidden_) return;
    SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
    system_cursor_hidden_ = hidden;
  }

  // When the program places the driver's pointer (function 4), the host pointer goes
  // there too, so that the next move of the hand continues from the same spot.
  void FollowProgramPointer() {
    const unsigned sets = machine_.mouse.position_set_count();
    if (sets == seen_position_sets_) return;
    seen_position_sets_ = sets;
    if (UserInputActive()) WarpHostPointer(machine_.mouse.x(), machine_.mouse.y());
  }

  void WarpHostPointer(int screen_x, int screen_y) {
    if (!mouse_enabled_) return;
    // Only a pointer that is over this window (or a window that has the focus) is
    // moved: taking it away from another program would surprise the user.
    const bool focused = SDL_GetMouseFocus() == window_.get() ||
                         (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_INPUT_FOCUS) != 0;
    if (!focused) return;
    double sx = 1.0, sy = 1.0;
    OutputScale(sx, sy);
    const OutputPoint point =
        ScreenToOutput(CurrentView(), screen_width_, screen_height_, screen_x, screen_y);
    SDL_WarpMouseInWindow(window_.get(), static_cast<int>(std::floor(point.x / sx)),
                          static_cast<int>(std::floor(point.y / sy)));
    // Moves from before the warp are stale now; they would pull the driver back.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_MOUSEMOTION);
    if (Recording()) recorder_->DropQueuedMoves();
  }

  // Looks at the screen once a frame. A screen that has stayed the same for a while,
  // with no input, is looked at less often: building a frame costs about as much as
  // everything else an idle wait does, and a change shows up at the next look anyway.
  void PresentIfDue() {
    const auto interval =
        quiet_presents_ >= kQuietPresents ? frame_interval_ * kQuietSlowdown : frame_interval_;
    if (force_present_ || Clock::now() - last_present_ >= interval) Present(force_present_);
  }

  // Shows the machine's screen, with the driver's pointer over it, unless it looks
  // exactly as the frame already shown.
  void Present(bool force) {
    last_present_ = Clock::now();
    pc::RenderFrame(machine_, frame_);
    if (frame_.width <= 0 || frame_.height <= 0) return;
    if (frame_.width != screen_width_ || frame_.height != screen_height_) {
      ScreenSizeChanged(frame_.width, frame_.height);
      force = true;
    }
    if (mouse_enabled_ && machine_.mouse.pointer_visible())
      DrawPointer(frame_, machine_.mouse.x(), machine_.mouse.y());
    UpdateSystemCursorFromHost();
    if (!force && frame_.width == shown_.width && frame_.height == shown_.height &&
        frame_.rgb == shown_.rgb) {
      ++quiet_presents_;
      return;
    }
    quiet_presents_ = 0;
    force_present_ = false;
    if (!EnsureTexture(frame_.width, frame_.height)) return;
    SDL_UpdateTexture(texture_.get(), nullptr, frame_.rgb.data(),
                      frame_.width * static_cast<int>(sizeof(uint32_t)));
    const ViewRect view = CurrentView();
    const SDL_Rect destination{view.x, view.y, view.width, view.height};
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer_.get());
    SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &destination);
    SDL_RenderPresent(renderer_.get());
    std::swap(frame_, shown_);
  }

  // A mode switch changed the screen's pixel size. With the 4:3 shape the window stays
  // as it is; with square pixels a window the user has not resized takes the new size.
  void ScreenSizeChanged(int width, int height) {
    const ViewShape old_shape = CurrentShape();
    screen_width_ = width;
    screen_height_ = height;
    const ViewShape shape = CurrentShape();
    if (shape == old_shape) return;
    if ((SDL_GetWindowFlags(window_.get()) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) != 0)
      return;
    int window_w = 0, window_h = 0;
    SDL_GetWindowSize(window_.get(), &window_w, &window_h);
    if (window_w == old_shape.width * scale_ && window_h == old_shape.height * scale_)
      SDL_SetWindowSize(window_.get(), shape.width * scale_, shape.height * scale_);
    SDL_SetWindowMinimumSize(window_.get(), shape.width / 2, shape.height / 2);
  }

  bool EnsureTexture(int width, int height) {
    if (texture_ && texture_width_ == width && texture_height_ == height) return true;
    texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888,
                                     SDL_TEXTUREACCESS_STREAMING, width, height));
    if (!texture_) {
      std::fprintf(stderr, "vexaplot: cannot create a texture: %s\n", SDL_GetError());
      return false;
    }
    texture_width_ = width;
    texture_height_ = height;
    return true;
  }

  // Waits, handling events meanwhile, until a frame interval has passed since the last
  // idle poll, or until input arrives. This keeps a program that polls for input in a
  // tight loop to one poll a frame.
  void PaceIdle() {
    auto now = Clock::now();
    const auto deadline = last_idle_poll_ + frame_interval_;
    while (now < deadline && !machine_.keyboard.Waiting()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      const int timeout = std::max(1, static_cast<int>(left.count()));
      SDL_Event event;
      bool input = false;
      if (SDL_WaitEventTimeout(&event, timeout) != 0) {
        input = HandleEvent(event);
        input = PumpEvents() || input;
      }
      CheckInterrupt();
      if (input || machine_.break_requested) break;
      now = Clock::now();
    }
    last_idle_poll_ = Clock::now();
  }

  void ToggleFullscreen() {
    const bool fullscreen =
        (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (!fullscreen) SDL_GetWindowSize(window_.get(), &windowed_width_, &windowed_height_);
    SDL_SetWindowFullscreen(window_.get(), fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // Back in a window, take the size it had before, whatever the desktop did meanwhile.
    if (fullscreen && windowed_width_ > 0)
      SDL_SetWindowSize(window_.get(), windowed_width_, windowed_height_);
    force_present_ = true;
  }

  // The emulated screen as the program drew it (no host pointer) into the current
  // folder, named after the local time; a second shot in the same second gets a number.
  // While recording, the shot is taken when the program next waits for input, and the
  // recording says so, so that a replay writes the same picture.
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
      ScriptEvent event;
      event.kind = ScriptEvent::Kind::kScreenshot;
      event.path = name;
      recorder_->Queue(std::move(event));
      return;
    }
    if (WriteScreenshotPng(machine_, name))
      std::fprintf(stderr, "vexaplot: screenshot saved as %s\n", name.c_str());
    else
      std::fprintf(stderr, "vexaplot: cannot write the screenshot %s\n", name.c_str());
  }

  pc::Machine& machine_;
  const HostOptions& options_;
  const bool mouse_enabled_;
  std::unique_ptr<ScriptPlayer> script_;
  std::string script_path_;
  std::string reported_script_error_;
  ScriptRecorder* recorder_;
  // The name of the last screenshot, which may not be written yet while recording.
  std::string last_screenshot_;

  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
  std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
  int texture_width_ = 0;
  int texture_height_ = 0;
  int scale_ = 1;
  int windowed_width_ = 0;
  int windowed_height_ = 0;
  int screen_width_ = 640;
  int screen_height_ = 350;
  pc::Frame frame_;
  pc::Frame shown_;
  bool force_present_ = true;
  int quiet_presents_ = 0;
  bool system_cursor_hidden_ = false;

  const Clock::time_point start_;
  Clock::duration frame_interval_ = std::chrono::milliseconds(16);
  Clock::time_point last_present_;
  Clock::time_point last_idle_poll_;
  unsigned work_polls_ = 0;

  bool last_poll_was_mouse_ = false;
  MouseSample last_mouse_sample_;
  unsigned seen_position_sets_ = 0;
  bool drops_text_ = false;
  Clock::time_point press_time_;
  bool press_seen_ = false;
  bool release_pending_ = false;
  bool press_deferred_ = false;
  bool in_input_poll_ = false;
};

}  // namespace

int RunWindow(const HostOptions& options) {
  std::unique_ptr<ScriptPlayer> script;
  pc::Machine machine(pc::MachineOptions{!options.no_mouse});
  std::optional<std::string> text;
  if (!options.script_path.empty()) {
    text = ReadWholeFile(options.script_path);
    if (!text) {
      std::fprintf(stderr, "vexaplot: cannot read script '%s'\n", options.script_path.c_str());
      return 2;
    }
    std::vector<ScriptEvent> events;
    std::string error;
    if (!ParseScript(*text, events, error)) {
      std::fprintf(stderr, "vexaplot: %s: %s\n", options.script_path.c_str(), error.c_str());
      return 2;
    }
    script = std::make_unique<ScriptPlayer>(machine, std::move(events));
  }
  std::ofstream record;
  std::unique_ptr<ScriptRecorder> recorder;
  if (!options.record_path.empty()) {
    record.open(options.record_path, std::ios::binary);
    record << RecordingHeader(options.no_mouse);
    if (text) {
      // The script is the first part of the session; the window's input follows it.
      record << "# the script " << options.script_path << ":\n" << *text;
      if (!text->empty() && text->back() != '\n') record << '\n';
      record << "# the window's input:\n";
    }
    if (!record.flush()) {
      std::fprintf(stderr, "vexaplot: cannot write the recording '%s'\n",
                   options.record_path.c_str());
      return 2;
    }
    recorder = std::make_unique<ScriptRecorder>(machine, record);
    recorder->on_output = [](const ScriptEvent& event, bool written) {
      if (written)
        std::fprintf(stderr, "vexaplot: screenshot saved as %s\n", event.path.c_str());
      else
        std::fprintf(stderr, "vexaplot: cannot write the screenshot %s\n", event.path.c_str());
    };
  }

  // SDL would turn SIGINT into a quit event of its own; the host handles it itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SdlSession sdl;
  if (!sdl.ok()) {
    std::fprintf(stderr,
                 "vexaplot: cannot start SDL: %s\n(use --headless --script FILE "
                 "to run without a display)\n",
                 SDL_GetError());
    return 1;
  }
  WindowHost host(machine, options, std::move(script), options.script_path, recorder.get());
  std::string error;
  if (!host.Open(error)) {
    std::fprintf(stderr, "vexaplot: %s\n", error.c_str());
    return 1;
  }
  InterruptGuard interrupt_guard;
  machine.set_host(&host);
  platform::Services services(machine);
  // The program evaluates every point itself until a render engine is linked in.
  const std::unique_ptr<render::RenderEngine> engine = render::MakeRenderEngine(options.threads);
  const int status = app::RunProgram(services, engine.get());
  machine.set_host(nullptr);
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

}  // namespace vexa::host
