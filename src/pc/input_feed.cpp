/*
 * OnInputPoll first releases a left-over armed key, then, with the buffer empty, uses up an idle
 * poll or takes events from the source until one is delivered. Drawings count the armed key down
 * separately through CountDownArmedKey. Both routes push keys into the machine's keyboard buffer.
 */
#include "pc/input_feed.h"

#include <utility>

#include "common/result.h"

namespace vexa::pc {

void ApplyInput(Machine& machine, const InputEvent& event) {
  VEXA_CHECK(event.kind == InputEvent::Kind::kInput);
  if (event.x >= 0) machine.mouse.MoveTo(event.x, event.y);
  if (event.button >= 0) machine.mouse.SetLeftButton(event.button == 1);
  if (!event.key.empty()) machine.keyboard.Push(event.key);
}

void InputFeed::OnInputPoll() {
  KeepLeftOverKey();
  // A key just released also stops the poll here.
  if (machine_.keyboard.Waiting()) return;
  IdleOrDeliver();
}

void InputFeed::IdleOrDeliver() {
  if (idle_left_ > 0) {
    --idle_left_;
    return;
  }
  for (;;) {
    std::optional<InputEvent> event = source_.Next();
    if (!event) return;
    switch (event->kind) {
      case InputEvent::Kind::kKeyAfterEvaluations:
        // Arming the key is no input; the next event is delivered at this same poll.
        ArmKey(event->count, std::move(event->key));
        continue;
      case InputEvent::Kind::kIdle:
        // Count 3 leaves 2 here, so two more polls find nothing.
        VEXA_CHECK(event->count >= 1);
        // This poll is the first of the idle ones.
        idle_left_ = event->count - 1;
        return;
      case InputEvent::Kind::kInput:
        ApplyInput(machine_, *event);
        return;
    }
  }
}

void InputFeed::CountDownArmedKey() {
  drawing_begun_ = true;
  // A key armed for evaluation 1 is pushed on the first call.
  if (--evaluations_left_ > 0) return;
  machine_.keyboard.Push(std::move(*armed_key_));
  armed_key_.reset();
}

void InputFeed::KeepLeftOverKey() {
  // Polls made before the drawing's first evaluation leave the key armed for it.
  if (!armed_key_ || !drawing_begun_) return;
  machine_.keyboard.Push(std::move(*armed_key_));
  armed_key_.reset();
  drawing_begun_ = false;
}

void InputFeed::ArmKey(long evaluation, std::string key) {
  VEXA_CHECK(evaluation >= 1);
  armed_key_ = std::move(key);
  evaluations_left_ = evaluation;
  drawing_begun_ = false;
}

}  // namespace vexa::pc
