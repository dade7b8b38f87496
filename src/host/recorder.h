#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "host/script.h"
#include "pc/machine.h"

namespace vexa::host {

// Records a session as a script that replays it exactly. A script can only say which
// poll an event arrives at (after so many idle polls, or at the n-th evaluation of a
// drawing), so the recorder is also what hands the user's input to the machine: the
// host queues every key, move, press and release here, and the recorder delivers them
// at the program's polls by the rules ScriptPlayer follows, writing a line for each.
// What the program saw is then exactly what a replay of the lines gives it.
//
// The rules, as ScriptPlayer applies them: one event at a poll for input with the
// keyboard buffer empty; while the button is held, also at the program's looks at the
// mouse from the second on, where any event can arrive (a key goes to the keyboard
// buffer as type-ahead, so that the release behind it is never held up); a key during
// a drawing at the n-th evaluation after the last of those polls. Polls that find
// nothing are counted and written as idle before the next line.
class ScriptRecorder {
 public:
  // Lines go to out, one at a time, as soon as nothing can come before them any more.
  ScriptRecorder(pc::Machine& machine, std::ostream& out);

  // The user's input, in the order it happened: keys, mouse moves, presses and releases
  // of the left button, and looks at the screen (screenshot, dump, text), which are
  // taken when the program next waits for input, as a replay takes them. A move right
  // after a move replaces it, since the program could not have seen the first.
  void Queue(ScriptEvent event);
  // Forgets the moves not yet delivered: the program has placed the pointer itself,
  // and moves from before that would pull it back.
  void DropQueuedMoves();
  // The left button as it will be once everything queued has been delivered, so that a
  // host queues a release only after a press and the other way round.
  bool button_down_after_queue() const { return button_down_after_queue_; }
  bool has_queued_input() const { return !queue_.empty(); }

  // Carries on where a script ended, in the state the player left: the lines follow the
  // script's, and a replay of both plays on without a seam. While the script's key for
  // a drawing has not arrived yet, no key of the user's is given to a drawing, since a
  // replay has only one such key at a time.
  void ContinueAfter(const ScriptPlayer& player);

  // The machine's polls, as the host's HostLink hooks see them.
  void OnInputPoll();
  void OnMousePoll();
  void OnWorkPoll();

  // Writes what is still held back, and the idle polls since the last event.
  void Finish();

  // Called after each look at the screen with its event and whether it was written.
  std::function<void(const ScriptEvent&, bool)> on_output;

 private:
  // How the last poll that took events left it, for a key that arrives in a drawing
  // after it: it delivered an event, or it found nothing (it was idle). Neither holds
  // while the script's own key for a drawing is still to come.
  enum class Anchor { kNone, kEvent, kIdle };

  void Poll();
  bool TakeOutput();
  void Deliver(const ScriptEvent& event);
  void WriteLine(const std::string& line);
  void WriteIdle();
  void WriteHeld();

  pc::Machine& machine_;
  std::ostream& out_;
  std::deque<ScriptEvent> queue_;
  bool button_down_after_queue_ = false;
  // Polls that found nothing since the last line.
  long idle_ = 0;
  // The line of the event delivered at the last poll that took events. It is written
  // at the next such poll, so that a key that arrives in a drawing between the two can
  // still be put before it, where a replay must find it.
  std::optional<std::string> held_;
  Anchor anchor_ = Anchor::kNone;
  long evals_ = 0;
  int mouse_polls_since_press_ = 0;
  const ScriptPlayer* player_ = nullptr;
};

// The comment lines a recording starts with: what wrote it and how to replay it. A
// session without a mouse driver replays only without one.
std::string RecordingHeader(bool no_mouse);

}  // namespace vexa::host
