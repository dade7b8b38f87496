#pragma once

#include <optional>
#include <string>

#include "pc/machine.h"

namespace vexa::pc {

// One event of a person at the PC, as a host that plays prepared input hands it over.
struct InputEvent {
  enum class Kind {
    kInput,                // a key and the pointer, each as far as given
    kIdle,                 // the next `count` polls for input find nothing
    kKeyAfterEvaluations,  // `key` arrives at the count-th evaluation of the next drawing
  };
  Kind kind = Kind::kInput;
  std::string key;  // a key for the keyboard buffer, or empty for none
  int x = -1;       // where the pointer moves (screen pixels), or -1 where it stays
  int y = -1;
  int button = -1;  // 1 the left button goes down, 0 it comes up, -1 it stays
  long count = 0;
};

// Moves the pointer, sets the left button and pushes the key of an input event, in
// that order, so that a key given with a click arrives with the button already down.
void ApplyInput(Machine& machine, const InputEvent& event);

// Delivers prepared input to a machine the way a person at its keyboard would have
// made it, whatever the host reads the events from. An event is delivered when the
// program polls for input with the keyboard buffer empty, so that the program sees
// every key in the state it reads them in; an idle event lets polls go by; a key armed
// for an evaluation arrives at that point of the next drawing, and when that drawing
// ends before it, at the program's next read instead of at a later drawing.
class InputFeed {
 public:
  // Where the events come from. The feed asks for one at the moment it delivers it, so
  // the source may act at that moment (take a look at the screen, note a press).
  class Source {
   public:
    virtual ~Source() = default;
    // The next event, or nothing when none is left.
    virtual std::optional<InputEvent> Next() = 0;
  };

  InputFeed(Machine& machine, Source& source) : machine_(machine), source_(source) {}
  InputFeed(const InputFeed&) = delete;
  InputFeed& operator=(const InputFeed&) = delete;

  // The program polls for input: the left-over key goes into the buffer, and with the
  // buffer empty the poll is idle or gets the next event.
  void OnInputPoll();
  // A poll that is idle or gets the next event whatever the keyboard buffer holds, for a
  // host that delivers at other looks outside too (a key then waits in the buffer as a
  // key typed ahead does).
  void IdleOrDeliver();
  // The once-a-point look at the keyboard of a drawing; it costs nothing while no key is
  // armed, as in most of a drawing's points.
  void OnWorkPoll() {
    if (armed_key_) CountDownArmedKey();
  }
  // A drawing looks only at the keyboard, once a point; any other look outside (for
  // input, at the mouse) means it has ended. A key armed for it that its evaluations
  // did not reach goes into the keyboard buffer then, for the program's next read.
  void KeepLeftOverKey();

  // Arms a key for the evaluation with this number, 1 for the first after this call.
  void ArmKey(long evaluation, std::string key);
  bool key_armed() const { return armed_key_.has_value(); }
  // Whether polls are still to find nothing for an idle event.
  bool idling() const { return idle_left_ > 0; }

 private:
  Machine& machine_;
  Source& source_;
  long idle_left_ = 0;
  void CountDownArmedKey();

  std::optional<std::string> armed_key_;
  long evaluations_left_ = 0;
  // Whether the drawing the armed key is for has begun.
  bool drawing_begun_ = false;
};

}  // namespace vexa::pc
