/*
 * Checks how scripted input events reach the machine's keyboard buffer and mouse. InputFeed pulls
 * events from a Source when the program polls for input, and counts work polls to time a key that
 * should arrive in the middle of a drawing. ListSource supplies the events and counts the
 * requests, which shows when a poll leaves the source alone. ApplyInput is tested directly,
 * without a feed.
 */
#include "pc/input_feed.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "pc/machine.h"

namespace vexa::pc {
namespace {

InputEvent Key(std::string key) {
  InputEvent event;
  event.key = std::move(key);
  return event;
}

// Here count is the number of input polls that find nothing before the next event is taken.
InputEvent Idle(long polls) {
  InputEvent event;
  event.kind = InputEvent::Kind::kIdle;
  event.count = polls;
  return event;
}

// Here count is the number of work polls after which the key arrives, not a number of input polls.
InputEvent KeyAfter(long evaluations, std::string key) {
  InputEvent event;
  event.kind = InputEvent::Kind::kKeyAfterEvaluations;
  event.key = std::move(key);
  event.count = evaluations;
  return event;
}

// Hands out its events in order and counts how often it was asked.
class ListSource : public InputFeed::Source {
 public:
  explicit ListSource(std::deque<InputEvent> events) : events_(std::move(events)) {}
  std::optional<InputEvent> Next() override {
    // Counted before the check for an empty list, so a request that gets nothing counts too.
    ++asked;
    if (events_.empty()) return std::nullopt;
    InputEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }
  int asked = 0;

 private:
  std::deque<InputEvent> events_;
};

TEST(InputFeed, AnEventArrivesOnlyWhenTheBufferIsEmpty) {
  Machine machine;
  ListSource source({Key("a"), Key("b")});
  InputFeed feed(machine, source);
  feed.OnInputPoll();
  feed.OnInputPoll();  // "a" is still waiting: the poll takes nothing
  EXPECT_EQ(machine.keyboard.size(), 1u);
  EXPECT_EQ(source.asked, 1);
  EXPECT_EQ(machine.keyboard.Read(), "a");
  feed.OnInputPoll();
  EXPECT_EQ(machine.keyboard.Read(), "b");
  feed.OnInputPoll();
  EXPECT_EQ(source.asked, 3) << "a poll with nothing left asks once more";
}

TEST(InputFeed, IdlePollsFindNothing) {
  Machine machine;
  ListSource source({Idle(3), Key("k")});
  InputFeed feed(machine, source);
  // The poll that takes the idle event is already the first of its three, so the fourth poll
  // delivers the key.
  for (int poll = 1; poll <= 3; ++poll) {
    feed.OnInputPoll();
    EXPECT_FALSE(machine.keyboard.Waiting()) << poll;
  }
  // The idle spell ends with its third poll, before the next event is asked for.
  EXPECT_FALSE(feed.idling());
  feed.OnInputPoll();
  EXPECT_EQ(machine.keyboard.Read(), "k");
}

TEST(InputFeed, AKeyArmedForAnEvaluationArrivesAtIt) {
  Machine machine;
  ListSource source({KeyAfter(3, "q"), Key("x")});
  InputFeed feed(machine, source);
  // Arming is no input: the same poll delivers the next event.
  feed.OnInputPoll();
  EXPECT_EQ(machine.keyboard.Read(), "x");
  EXPECT_TRUE(feed.key_armed());
  // The key counts evaluations only, so the input poll above has not used up any of the three.
  feed.OnWorkPoll();
  feed.OnWorkPoll();
  EXPECT_FALSE(machine.keyboard.Waiting());
  feed.OnWorkPoll();
  EXPECT_EQ(machine.keyboard.Read(), "q");
  EXPECT_FALSE(feed.key_armed());
}

TEST(InputFeed, AKeyTheDrawingDidNotReachWaitsForTheNextRead) {
  Machine machine;
  ListSource source({});
  InputFeed feed(machine, source);
  feed.ArmKey(100, "q");
  // Before its drawing has begun the key stays armed.
  feed.OnInputPoll();
  EXPECT_TRUE(feed.key_armed());
  EXPECT_FALSE(machine.keyboard.Waiting());
  feed.OnWorkPoll();
  feed.OnWorkPoll();
  // The drawing ended after two of its hundred evaluations.
  feed.OnInputPoll();
  EXPECT_FALSE(feed.key_armed());
  EXPECT_EQ(machine.keyboard.Read(), "q");
}

TEST(InputFeed, IdleOrDeliverIgnoresTheBuffer) {
  Machine machine;
  machine.keyboard.Push("typed");
  ListSource source({Idle(1), Key("k")});
  InputFeed feed(machine, source);
  // Unlike OnInputPoll, this takes an event although a key is waiting: the first call uses up the
  // idle event, the second puts "k" behind "typed".
  feed.IdleOrDeliver();
  feed.IdleOrDeliver();
  EXPECT_EQ(machine.keyboard.size(), 2u);
  EXPECT_EQ(machine.keyboard.Read(), "typed");
  EXPECT_EQ(machine.keyboard.Read(), "k");
}

TEST(InputFeed, APressArrivesBeforeItsKey) {
  Machine machine;
  InputEvent event = Key("\r");
  event.x = 100;
  event.y = 50;
  event.button = 1;
  ApplyInput(machine, event);
  EXPECT_EQ(machine.mouse.x(), 100);
  EXPECT_EQ(machine.mouse.y(), 50);
  EXPECT_TRUE(machine.mouse.left_down());
  EXPECT_EQ(machine.keyboard.Read(), "\r");

  // Only the button is set. Button 0 means released, and the missing position must not move the
  // pointer to (0, 0).
  InputEvent release;
  release.button = 0;
  ApplyInput(machine, release);
  EXPECT_FALSE(machine.mouse.left_down());
  EXPECT_EQ(machine.mouse.x(), 100) << "a release without a position leaves the pointer";
}

}  // namespace
}  // namespace vexa::pc
