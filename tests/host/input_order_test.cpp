// Input in random orders, scripted as the window's recorder hands it over: presses,
// releases, moves and keys during every wait the program has (the start-up questions,
// the command loop, a held button, the input line, the zoom box, the colour rotation,
// the palette editor, a drawing). The program must always take the script to its end.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/startup.h"
#include "host/script.h"
#include "pc/machine.h"
#include "platform/services.h"

namespace vexa::host {
namespace {

// A script player that also notices a program stuck in a wait: one whose polls go on
// and on while the script has events left.
class WatchedHost : public pc::HostLink {
 public:
  WatchedHost(pc::Machine& machine, std::vector<ScriptEvent> events)
      : machine_(machine), player_(machine, std::move(events)) {}

  void OnInputPoll() override {
    player_.OnInputPoll();
    Watch();
  }
  void OnMousePoll() override {
    player_.OnMousePoll();
    Watch();
  }
  void OnWorkPoll(int /*count*/) override { player_.OnWorkPoll(); }
  void OnClockPoll() override {
    ++machine_.ticks;
    Watch();
  }
  bool stuck() const { return stuck_; }
  bool exhausted() const { return player_.exhausted(); }

 private:
  void Watch() {
    // Far more polls than any script here needs, yet few enough to fail fast.
    constexpr long kPollLimit = 2'000'000;
    if (player_.exhausted() || ++polls_ > kPollLimit) {
      stuck_ = stuck_ || !player_.exhausted();
      machine_.break_requested = true;
    }
  }
  pc::Machine& machine_;
  ScriptPlayer player_;
  long polls_ = 0;
  bool stuck_ = false;
};

// A random input event: mostly keys the program acts on in its waits, then presses,
// releases and moves of the mouse.
std::string RandomInput(std::mt19937& random) {
  static const std::vector<std::string> kKeys = {
      "Enter", "Enter", "r",  "c",    "o",    "i", "t", "x",         "5",    "Esc",
      "Left",  "Right", "Up", "Down", "PgDn", "+", "-", "Backspace", "Space"};
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> x(0, 639);
  std::uniform_int_distribution<int> y(0, 349);
  switch (kind(random)) {
    case 0:
      return "down";
    case 1:
      return "up";
    case 2:
      return "click";
    case 3:
      return "click " + std::to_string(x(random)) + " " + std::to_string(y(random));
    case 4:
      return "mouse " + std::to_string(x(random)) + " " + std::to_string(y(random));
    default: {
      std::uniform_int_distribution<std::size_t> key(0, kKeys.size() - 1);
      return "key " + kKeys[key(random)];
    }
  }
}

// Mouse input only, for the start-up questions, whose answers must stay as given.
std::string RandomMouse(std::mt19937& random) {
  std::string line;
  do {
    line = RandomInput(random);
  } while (line.starts_with("key"));
  return line;
}

TEST(InputOrder, NoOrderOfEventsHangsTheProgram) {
  constexpr int kTrials = 40;
  constexpr int kEvents = 40;
  for (int trial = 0; trial < kTrials; ++trial) {
    std::mt19937 random(static_cast<unsigned>(trial));
    std::bernoulli_distribution sometimes(0.3);
    std::string script;
    // Trace on and the smallest count, so that each drawing is quick.
    for (const char* line : {"key e", "key n", "key y", "line 25", "line", "line", "line"}) {
      if (sometimes(random)) script += RandomMouse(random) + "\n";
      script += std::string(line) + "\n";
    }
    for (int n = 0; n < kEvents; ++n) script += RandomInput(random) + "\n";

    Result<std::vector<ScriptEvent>> parsed = ParseScript(script);
    ASSERT_TRUE(parsed.ok()) << parsed.message() << "\n" << script;
    std::vector<ScriptEvent> events = std::move(parsed).value();
    const bool mouse = trial % 4 != 3;
    pc::Machine machine(pc::MachineOptions{mouse});
    WatchedHost host(machine, std::move(events));
    machine.set_host(&host);
    platform::Services services(machine);
    app::RunProgram(services, nullptr);
    machine.set_host(nullptr);
    EXPECT_FALSE(host.stuck()) << "trial " << trial << (mouse ? "" : " without a mouse") << "\n"
                               << script;
  }
}

}  // namespace
}  // namespace vexa::host
