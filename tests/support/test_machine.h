#pragma once

#include <deque>
#include <string>
#include <utility>

#include "pc/machine.h"
#include "platform/services.h"
#include "state/context.h"

namespace vexa::testing {

// A host for tests: keys and mouse states queued by the test are delivered one at a
// time when the program polls for input with the keyboard buffer empty; a key can be
// armed to arrive at a given point evaluation of a drawing; the clock moves by one
// tick whenever the program reads it. When the queue is used up the next input poll
// requests Ctrl+Break, so a test never hangs in a wait.
class TestHost : public pc::HostLink {
 public:
  explicit TestHost(pc::Machine& machine) : machine_(machine) { machine_.set_host(this); }
  ~TestHost() override { machine_.set_host(nullptr); }

  struct Event {
    std::string key;  // a key string, or empty for a mouse event
    int mouse_x = -1;
    int mouse_y = -1;
    int button = -1;  // 1 down, 0 up, -1 unchanged
    int idle = 0;     // input polls that find nothing before this event
  };

  void QueueKey(std::string key) { events_.push_back({std::move(key)}); }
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
  void QueueMouse(int x, int y, int button = -1) { events_.push_back({"", x, y, button}); }
  void QueueIdle(int polls) { events_.push_back({"", -1, -1, -1, polls}); }
  // The key arrives in the buffer at the poll of the evaluation with this number
  // (1 for the first evaluation after this call).
  void ArmKeyAtEvaluation(long evaluation, std::string key) {
    armed_at_ = evaluation;
    armed_key_ = std::move(key);
    evaluations_ = 0;
  }

  long evaluations() const { return evaluations_total_; }
  long input_polls() const { return input_polls_; }
  bool queue_empty() const { return events_.empty(); }

  void OnInputPoll() override {
    ++input_polls_;
    if (!machine_.keyboard.Waiting()) Deliver();
  }
  void OnMousePoll() override {}
  void OnWorkPoll(int /*count*/) override {
    ++evaluations_;
    ++evaluations_total_;
    if (armed_at_ > 0 && evaluations_ == armed_at_) {
      machine_.keyboard.Push(armed_key_);
      armed_at_ = 0;
    }
  }
  void OnClockPoll() override { ++machine_.ticks; }

 private:
  void Deliver() {
    if (events_.empty()) {
      machine_.break_requested = true;
      return;
    }
    Event& event = events_.front();
    if (event.idle > 0) {
      --event.idle;
      if (event.idle == 0) events_.pop_front();
      return;
    }
    if (event.mouse_x >= 0) machine_.mouse.MoveTo(event.mouse_x, event.mouse_y);
    if (event.button >= 0) machine_.mouse.SetLeftButton(event.button == 1);
    if (!event.key.empty()) machine_.keyboard.Push(event.key);
    events_.pop_front();
  }

  pc::Machine& machine_;
  std::deque<Event> events_;
  long armed_at_ = 0;
  std::string armed_key_;
  long evaluations_ = 0;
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
