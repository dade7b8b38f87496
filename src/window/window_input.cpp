// The window host's input room: keys, mouse and the click state machine. The features
// are listed in window_input.h.
#include "window/window_input.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "hardware/scan_codes.h"
#include "window/window_view.h"

namespace vexa::window {
namespace {

// How long the button of a quick click is held for a program that has not looked.
constexpr auto kClickHoldLimit = std::chrono::milliseconds(250);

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

}  // namespace

std::optional<HostKey> HostKeyFor(const SDL_Keysym& key) {
  const bool alt_alone = (key.mod & KMOD_ALT) != 0 && (key.mod & (KMOD_CTRL | KMOD_MODE)) == 0;
  if (key.sym == SDLK_F11) return HostKey::kToggleFullscreen;
  // The emulators' habit, taken from the window before the PC sees Alt+Enter.
  if (alt_alone && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER))
    return HostKey::kToggleFullscreen;
  const bool shift_alone =
      (key.mod & KMOD_SHIFT) != 0 && (key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_MODE)) == 0;
  if (key.sym == SDLK_F12) return shift_alone ? HostKey::kExport : HostKey::kScreenshot;
  // The program reads none of these alone (Shift+F1 it does: upper-cased, Ctrl+Right
  // gives its code, and the program moves the cursor for it).
  const bool plain = (key.mod & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT | KMOD_MODE)) == 0;
  if (plain && key.sym == SDLK_F1) return HostKey::kHelp;
  if (plain && key.sym == SDLK_F7) return HostKey::kSlower;
  if (plain && key.sym == SDLK_F8) return HostKey::kFaster;
  return std::nullopt;
}

WindowInput::WindowInput(pc::Machine& machine, WindowPresenter& presenter,
                         host::ScriptRecorder* recorder, bool mouse_enabled, WindowInputHost& host)
    : machine_(machine),
      presenter_(presenter),
      recorder_(recorder),
      mouse_enabled_(mouse_enabled),
      host_(host) {}

void WindowInput::Start() {
  seen_position_sets_ = machine_.mouse.position_set_count();
  SDL_StartTextInput();
}

void WindowInput::BeforeInputPoll() {
  if (press_deferred_) ApplyDeferredPress();
}

void WindowInput::BeforeMousePoll() {
  if (release_pending_ && press_seen_) ReleaseButton();
}

void WindowInput::AfterMousePoll() {
  // The driver call that follows this poll reports the button to the program.
  if (machine_.mouse.left_down()) press_seen_ = true;
}

void WindowInput::HandOverToUser() {
  drops_text_ = false;
  hand_moved_since_set_ = false;
}

void WindowInput::GiveKey(std::string key) {
  if (host_.Recording()) {
    host::ScriptEvent event;
    event.kind = host::ScriptEvent::Kind::kKey;
    event.key = std::move(key);
    recorder_->Queue(std::move(event));
    return;
  }
  machine_.keyboard.Push(std::move(key));  // a full buffer loses the key, like the BIOS
}

void WindowInput::QueueRecorded(host::ScriptEvent::Kind kind, int x, int y) {
  host::ScriptEvent event;
  event.kind = kind;
  event.x = x;
  event.y = y;
  recorder_->Queue(std::move(event));
}

void WindowInput::ReleaseButton() {
  machine_.mouse.SetLeftButton(false);
  release_pending_ = false;
  press_deferred_ = false;
}

// A press that came while the program was not polling for input reaches the driver at
// its next poll for input, as a script's click does. Every loop of the program that
// waits on the button polls for input right before it looks at the button, so the
// press is then held for exactly that look; taken at once, a quick click could be seen
// first by a look at the pointer's position alone (the zoom box makes one each step)
// and be gone by the look at the button.
void WindowInput::ApplyDeferredPress() {
  machine_.mouse.SetLeftButton(true);
  press_seen_ = false;
  press_deferred_ = false;
}

bool WindowInput::PumpEvents() {
  // A click the program did not look at in time is lost, as it would be on a PC, rather
  // than be taken as a press long after it happened.
  if (release_pending_ && WindowClock::now() - press_time_ > kClickHoldLimit) ReleaseButton();
  bool input = false;
  SDL_Event event;
  while (SDL_PollEvent(&event)) input = HandleEvent(event) || input;
  return input;
}

bool WindowInput::WaitForEvents(int timeout_ms) {
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, timeout_ms) == 0) return false;
  const bool input = HandleEvent(event);
  return PumpEvents() || input;
}

bool WindowInput::HandleEvent(const SDL_Event& event) {
  presenter_.NoteActivity();
  switch (event.type) {
    case SDL_QUIT:
      // Closing the window is Ctrl+Break: the program ends at its next look outside.
      machine_.break_requested = true;
      return true;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // The release of a button held while the focus went elsewhere is never seen.
          if (mouse_enabled_ && host_.Recording()) {
            QueueRecorded(host::ScriptEvent::Kind::kButtonUp);
          } else if (mouse_enabled_ && host_.UserInputActive()) {
            ReleaseButton();
          }
          break;
        case SDL_WINDOWEVENT_LEAVE:
          presenter_.SetSystemCursorHidden(false);
          break;
        default:
          // Size changes, exposure and the like: the window needs a new frame.
          presenter_.RequestPresent();
          break;
      }
      return false;
    case SDL_KEYDOWN:
      return HandleKeyDown(event.key);
    case SDL_TEXTINPUT:
      return HandleText(event.text.text);
    case SDL_MOUSEMOTION:
      if (!mouse_enabled_ || !host_.UserInputActive()) return false;
      hand_moved_since_set_ = true;
      MoveDriverTo(event.motion.x, event.motion.y);
      return false;
    case SDL_MOUSEWHEEL: {
      // While the zoom box is up, the wheel sizes it as F10 and F9 do; elsewhere the
      // program has nothing the wheel could stand for.
      if (!mouse_enabled_ || !host_.UserInputActive() || !host_.ZoomBoxUp()) return false;
      int steps = event.wheel.y;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
      if (steps == 0) return false;
      const uint8_t code = steps > 0 ? hardware::scan::kF10 : hardware::scan::kF9;
      for (int n = std::abs(steps); n > 0; --n)
        GiveKey(std::string(1, '\0') + static_cast<char>(code));
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (!mouse_enabled_ || !host_.UserInputActive() || event.button.button != SDL_BUTTON_LEFT)
        return false;
      // A click before the hand has moved since the program placed the pointer lands
      // where the program's pointer is drawn, which is where the user sees it.
      if (hand_moved_since_set_) MoveDriverTo(event.button.x, event.button.y);
      if (host_.Recording()) {
        // The recorder holds the button down for as long as a replay will.
        QueueRecorded(event.type == SDL_MOUSEBUTTONDOWN ? host::ScriptEvent::Kind::kButtonDown
                                                        : host::ScriptEvent::Kind::kButtonUp);
      } else if (event.type == SDL_MOUSEBUTTONDOWN) {
        press_time_ = WindowClock::now();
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

bool WindowInput::HandleKeyDown(const SDL_KeyboardEvent& event) {
  // Any key closes the help, and does nothing else: the user may not remember which
  // keys the program takes, and one meant only to close the help must not reach it.
  if (presenter_.help_shown()) {
    if (event.repeat == 0) presenter_.ShowHelp(false);
    drops_text_ = true;
    return false;
  }
  // The host's own keys, which the program never sees.
  if (const std::optional<HostKey> host_key = HostKeyFor(event.keysym)) {
    return host_.OnHostKey(*host_key, event.repeat != 0);
  }
  if (!host_.UserInputActive()) return false;
  drops_text_ = false;
  const SDL_Keycode key = event.keysym.sym;
  const Uint16 modifiers = event.keysym.mod;
  const bool shift = (modifiers & KMOD_SHIFT) != 0;
  bool ctrl = (modifiers & KMOD_CTRL) != 0;
  bool alt = (modifiers & KMOD_ALT) != 0;
  // AltGr types characters on many layouts; it shows as the mode key, or as Ctrl and Alt
  // together, and its text must be typed rather than taken as a combination.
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

bool WindowInput::HandleText(const char* text) {
  if (!host_.UserInputActive()) return false;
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

// The window point (x, y) in the screen pixels of the current mode.
void WindowInput::MoveDriverTo(int window_x, int window_y) {
  bool over_screen = false;
  const ScreenPoint point = presenter_.WindowToScreen(window_x, window_y, over_screen);
  if (host_.Recording()) {
    QueueRecorded(host::ScriptEvent::Kind::kMouse, point.x, point.y);
  } else {
    machine_.mouse.MoveTo(point.x, point.y);
  }
  presenter_.UpdateSystemCursor(over_screen);
}

void WindowInput::FollowProgramPointer() {
  const unsigned sets = machine_.mouse.position_set_count();
  if (sets == seen_position_sets_) return;
  seen_position_sets_ = sets;
  hand_moved_since_set_ = false;
}

}  // namespace vexa::window
