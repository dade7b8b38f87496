#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "pc/input_feed.h"
#include "pc/machine.h"
#include "pc/monitor.h"

namespace vexa::host {

// One line of a script: an input event or a look at the screen.
struct ScriptEvent {
  enum class Kind {
    kKey,            // key K: one key pressed and released
    kType,           // type TEXT (and the text of line TEXT): its characters as keys, one by one
    kMouse,          // mouse X Y: the pointer to a screen pixel
    kClick,          // click [X Y]: the left button pressed and released
    kButtonDown,     // down
    kButtonUp,       // up
    kIdle,           // idle N: the next N input polls find nothing
    kKeyAfterEvals,  // key-after-evals N K: K arrives after the N-th evaluation
    kScreenshot,     // screenshot FILE.png
    kDump,           // dump FILE.pgm
    kText,           // text FILE
  };
  Kind kind = Kind::kKey;
  std::string key;  // the key string for kKey and kKeyAfterEvals, the text for kType
  int x = -1;
  int y = -1;
  long count = 0;
  std::string path;
  int line = 0;
};

// The longest pause a script may ask for, in polls.
inline constexpr long kMaxIdlePolls = 1'000'000'000;

// Parses a script. A failure's message names the line.
Result<std::vector<ScriptEvent>> ParseScript(std::string_view text);

// The limits of a script file, in characters: a line, and the whole file. No script
// written by hand or recorded comes near them; they stop a wrong file (a device that
// never ends, a huge file) before it takes all memory.
struct ScriptLimits {
  std::size_t line = 64 * 1024;
  std::size_t size = 64 * 1024 * 1024;
};

// Reads the text of a script file: a regular file or a pipe, within the limits. A
// failure's message names the file, and the line where a limit was passed.
Result<std::string> ReadScriptFile(const std::string& path, ScriptLimits limits = {});

// The text of one script line for an event, as ParseScript reads it back.
std::string ScriptLineFor(const ScriptEvent& event);

// Puts an input event (key, mouse move, click press, button down or up) into the
// machine; returns false for the events that are no input.
bool ApplyInputEvent(pc::Machine& machine, const ScriptEvent& event);

// Plays a script into a machine. Input events are delivered one at a time, each when the
// program polls for input with the keyboard buffer empty, or, while the left button is
// held, at the program's looks at the mouse from the second on (keys then go to the
// keyboard buffer as type-ahead); the looks at the screen are taken at the moment the
// program waits for the next event.
class ScriptPlayer : private pc::InputFeed::Source {
 public:
  ScriptPlayer(pc::Machine& machine, std::vector<ScriptEvent> events);
  ScriptPlayer(const ScriptPlayer&) = delete;
  ScriptPlayer& operator=(const ScriptPlayer&) = delete;

  void OnInputPoll();
  void OnMousePoll();
  void OnWorkPoll() { feed_.OnWorkPoll(); }
  // True when every event has been delivered and the program polls for more.
  bool exhausted() const { return exhausted_; }
  // A look at the screen that could not be written, for the host to report.
  const std::string& output_error() const { return output_error_; }
  // What a host that carries on where the script ends needs to know: whether a key is
  // still waiting for its evaluation, and how often the program has looked at the
  // mouse since the button went down.
  bool key_armed() const { return feed_.key_armed(); }
  // A key armed for a drawing that its evaluations did not reach goes into the
  // keyboard buffer when the drawing ends, for the program's next read (see
  // pc::InputFeed). The polls call this themselves; a host that carries on after the
  // script calls it at its own polls.
  void KeepLeftOverKey() { feed_.KeepLeftOverKey(); }
  int mouse_polls_since_press() const { return mouse_polls_since_click_; }

 private:
  void TakeOutputs();
  // Takes the looks at the screen up to the next event, which it gives as the feed
  // delivers it: a typed text one character each time. Nothing when the script is used
  // up.
  std::optional<pc::InputEvent> Next() override;
  void ReleaseClick();

  pc::Machine& machine_;
  std::vector<ScriptEvent> events_;
  pc::InputFeed feed_;
  std::size_t next_ = 0;
  std::size_t typed_ = 0;  // characters of the text of a kType event delivered so far
  bool release_pending_ = false;
  // Looks at the mouse since the button went down, to hold it for the first look.
  int mouse_polls_since_click_ = 0;
  bool exhausted_ = false;
  std::string output_error_;
};

}  // namespace vexa::host
