#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "pc/input_feed.h"
#include "pc/machine.h"
#include "platform/services.h"
#include "state/context.h"

namespace vexa::testing {

// A host for tests: keys and mouse states queued by the test are delivered by the
// script player's rule (pc::InputFeed), one at a time when the program polls for input
// with the keyboard buffer empty; a key can be armed to arrive at a given point
// evaluation of the next drawing, or at the program's next read when that drawing ends
// before it; the clock moves by one tick whenever the program reads it.
// When the queue is used up the next input poll requests Ctrl+Break, so a test never
// hangs in a wait.
class TestHost : public pc::HostLink, private pc::InputFeed::Source {
 public:
  explicit TestHost(pc::Machine& machine) : machine_(machine), feed_(machine, *this) {
    machine_.set_host(this);
  }
  ~TestHost() override { machine_.set_host(nullptr); }
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  void QueueKey(std::string key) {
    pc::InputEvent event;
    event.key = std::move(key);
    events_.push_back(std::move(event));
  }
  void QueueKeys(const std::string& keys) {
    for (char c : keys) QueueKey(std::string(1, c));
  }
  void QueueLine(const std::string& text) {
    QueueKeys(text);
    QueueKey("\r");
  }
  void QueueExtended(int scan_code) {
    QueueKey(std::string(1, '\0') + static_cast<char>(scan_code));
  }
  // The pointer to x, y unless x is negative; the left button down (1), up (0) or as it
  // is (-1).
  void QueueMouse(int x, int y, int button = -1) {
    pc::InputEvent event;
    event.x = x;
    event.y = y;
    event.button = button;
    events_.push_back(event);
  }
  // Input polls that find nothing; a count of 0 still takes one poll, as an event that
  // brings nothing.
  void QueueIdle(int polls) {
    pc::InputEvent event;
    if (polls > 0) {
      event.kind = pc::InputEvent::Kind::kIdle;
      event.count = polls;
    }
    events_.push_back(event);
  }
  // The key arrives in the buffer at the poll of the evaluation with this number
  // (1 for the first evaluation after this call).
  void ArmKeyAtEvaluation(long evaluation, std::string key) {
    feed_.ArmKey(evaluation, std::move(key));
  }

  long evaluations() const { return evaluations_total_; }
  long input_polls() const { return input_polls_; }
  bool queue_empty() const { return events_.empty() && !feed_.idling(); }

  void OnInputPoll() override {
    ++input_polls_;
    feed_.OnInputPoll();
  }
  void OnMousePoll() override { feed_.KeepLeftOverKey(); }
  void OnWorkPoll(int /*count*/) override {
    ++evaluations_total_;
    feed_.OnWorkPoll();
  }
  void OnClockPoll() override { ++machine_.ticks; }

 private:
  std::optional<pc::InputEvent> Next() override {
    if (events_.empty()) {
      machine_.break_requested = true;
      return std::nullopt;
    }
    pc::InputEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  pc::Machine& machine_;
  pc::InputFeed feed_;
  std::deque<pc::InputEvent> events_;
  long evaluations_total_ = 0;
  long input_polls_ = 0;
};

// The text of a row of the 80 x 25 grid (0-based), trailing blanks removed.
inline std::string TextRow(const pc::Machine& machine, int row) {
  std::string text;
  for (int column = 0; column < pc::TextScreen::kColumns; ++column)
    text.push_back(static_cast<char>(machine.text.At(row, column).character));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A whole program on a virtual PC, for tests: machine, services, host and context.
struct TestMachine {
  explicit TestMachine(bool mouse_installed = true)
      : machine(pc::MachineOptions{mouse_installed}), svc(machine), host(machine), ctx(svc) {}

  pc::Machine machine;
  platform::Services svc;
  TestHost host;
  state::Context ctx;
};

}  // namespace vexa::testing
