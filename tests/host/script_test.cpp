#include "host/script.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pc/machine.h"
#include "support/temp_folder.h"

namespace vexa::host {
namespace {

std::vector<ScriptEvent> Parse(std::string_view text) {
  Result<std::vector<ScriptEvent>> events = ParseScript(text);
  EXPECT_TRUE(events.ok()) << events.message();
  return events.ok() ? std::move(events).value() : std::vector<ScriptEvent>{};
}

TEST(ScriptParser, EveryCommand) {
  const std::vector<ScriptEvent> events = Parse(
      "# a comment\n"
      "\n"
      "key e\n"
      "key Ctrl+Left\r\n"
      "type ab\n"
      "line x y\n"
      "line\n"
      "mouse 10 20\n"
      "click\n"
      "click 300 100\n"
      "down\n"
      "up\n"
      "idle 5\n"
      "key-after-evals 100 q\n"
      "screenshot out.png\n"
      "dump out.pgm\n"
      "text out.txt\n");
  using Kind = ScriptEvent::Kind;
  const std::vector<std::pair<Kind, std::string>> expected = {
      {Kind::kKey, "e"},
      {Kind::kKey, std::string("\0s", 2)},
      // A typed text is one event that the player gives key by key.
      {Kind::kType, "ab"},
      {Kind::kType, "x y"},
      {Kind::kKey, "\r"},
      {Kind::kKey, "\r"},
      {Kind::kMouse, ""},
      {Kind::kClick, ""},
      {Kind::kClick, ""},
      {Kind::kButtonDown, ""},
      {Kind::kButtonUp, ""},
      {Kind::kIdle, ""},
      {Kind::kKeyAfterEvals, "q"},
      {Kind::kScreenshot, ""},
      {Kind::kDump, ""},
      {Kind::kText, ""},
  };
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, expected[i].first) << i;
    EXPECT_EQ(events[i].key, expected[i].second) << i;
  }
  EXPECT_EQ(events[6].x, 10);
  EXPECT_EQ(events[6].y, 20);
  EXPECT_EQ(events[7].x, -1);
  EXPECT_EQ(events[8].x, 300);
  EXPECT_EQ(events[11].count, 5);
  EXPECT_EQ(events[12].count, 100);
  EXPECT_EQ(events[13].path, "out.png");
}

TEST(ScriptParser, ErrorsNameTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"key\n", "line 1: key needs a key"},
      {"key e\nkey Banana\n", "line 2: unknown key 'Banana'"},
      {"mouse 10\n", "line 1: mouse needs X (0..639) and Y (0..349)"},
      {"mouse 700 10\n", "line 1: mouse needs X (0..639) and Y (0..349)"},
      {"idle many\n", "line 1: idle needs a count"},
      {"key-after-evals 0 q\n", "line 1: key-after-evals needs a count of at least 1 and a key"},
      {"jump\n", "line 1: unknown command 'jump'"},
      {"screenshot\n", "line 1: screenshot needs a file name"},
  };
  for (const auto& c : cases) {
    const Result<std::vector<ScriptEvent>> events = ParseScript(c.text);
    EXPECT_FALSE(events.ok()) << c.text;
    EXPECT_EQ(events.message(), c.error);
  }
}

TEST(ScriptParser, LinesReadBackToTheSameEvents) {
  const std::vector<ScriptEvent> events = Parse(
      "key Enter\nkey Shift+F10\nkey Alt+F4\nkey Q\nmouse 1 2\nclick\nclick 3 4\n"
      "idle 7\nkey-after-evals 3 Esc\ndown\nup\n");
  std::string text;
  for (const ScriptEvent& event : events) text += ScriptLineFor(event) + "\n";
  const std::vector<ScriptEvent> again = Parse(text);
  ASSERT_EQ(again.size(), events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(again[i].kind, events[i].kind);
    EXPECT_EQ(again[i].key, events[i].key);
    EXPECT_EQ(again[i].x, events[i].x);
    EXPECT_EQ(again[i].count, events[i].count);
  }
}

TEST(ScriptPlayer, DeliversOneEventPerPollWhenTheBufferIsEmpty) {
  pc::Machine machine;
  ScriptPlayer player(machine, Parse("type ab\nidle 2\nkey c\n"));
  player.OnInputPoll();
  EXPECT_EQ(machine.keyboard.size(), 1u);
  player.OnInputPoll();  // the buffer still holds a key: nothing more arrives
  EXPECT_EQ(machine.keyboard.Read(), "a");
  player.OnInputPoll();
  EXPECT_EQ(machine.keyboard.Read(), "b");
  player.OnInputPoll();
  player.OnInputPoll();
  EXPECT_FALSE(machine.keyboard.Waiting());  // two idle polls
  player.OnInputPoll();
  EXPECT_EQ(machine.keyboard.Read(), "c");
  EXPECT_FALSE(player.exhausted());
  player.OnInputPoll();
  EXPECT_TRUE(player.exhausted());
}

TEST(ScriptPlayer, AClickIsSeenByOneLookAtTheMouseThenReleased) {
  pc::Machine machine;
  machine.SetVideoMode(pc::VideoMode::kEga640x350);
  ScriptPlayer player(machine, Parse("click 200 100\nclick\n"));
  player.OnInputPoll();
  EXPECT_TRUE(machine.mouse.left_down());
  EXPECT_EQ(machine.mouse.x(), 200);
  EXPECT_EQ(machine.mouse.y(), 100);
  player.OnMousePoll();
  EXPECT_TRUE(machine.mouse.left_down());
  player.OnMousePoll();
  EXPECT_FALSE(machine.mouse.left_down());
  // A program that polls for keys before it looks at the mouse again lets go of it.
  player.OnInputPoll();
  EXPECT_TRUE(machine.mouse.left_down());
  player.OnMousePoll();
  player.OnInputPoll();
  EXPECT_FALSE(machine.mouse.left_down());
}

TEST(ScriptPlayer, WhileTheButtonIsHeldMovesAndReleaseArriveAtMousePolls) {
  pc::Machine machine;
  machine.SetVideoMode(pc::VideoMode::kEga640x350);
  ScriptPlayer player(machine, Parse("down\nmouse 5 6\nup\nkey x\n"));
  player.OnInputPoll();
  EXPECT_TRUE(machine.mouse.left_down());
  player.OnMousePoll();  // the program's first look sees the press alone
  EXPECT_EQ(machine.mouse.x(), 320);
  player.OnMousePoll();
  EXPECT_EQ(machine.mouse.x(), 5);
  player.OnMousePoll();
  EXPECT_FALSE(machine.mouse.left_down());
  player.OnMousePoll();  // with the button up, keys wait for an input poll
  EXPECT_FALSE(machine.keyboard.Waiting());
  player.OnInputPoll();
  EXPECT_EQ(machine.keyboard.Read(), "x");
}

TEST(ScriptPlayer, WhileTheButtonIsHeldLooksAtTheMouseCountAsIdlePolls) {
  pc::Machine machine;
  machine.SetVideoMode(pc::VideoMode::kEga640x350);
  ScriptPlayer player(machine, Parse("down\nidle 3\nup\n"));
  player.OnInputPoll();
  player.OnMousePoll();  // the first look after the press is no poll
  player.OnMousePoll();  // idle 1
  player.OnInputPoll();  // idle 2
  player.OnMousePoll();  // idle 3
  EXPECT_TRUE(machine.mouse.left_down());
  player.OnMousePoll();
  EXPECT_FALSE(machine.mouse.left_down());
}

TEST(ScriptPlayer, AKeyForADrawingIsArmedAtALookAtTheMouse) {
  pc::Machine machine;
  machine.SetVideoMode(pc::VideoMode::kEga640x350);
  ScriptPlayer player(machine, Parse("down\nkey-after-evals 2 q\nup\n"));
  player.OnInputPoll();
  player.OnMousePoll();
  player.OnMousePoll();  // arms q and releases the button
  EXPECT_FALSE(machine.mouse.left_down());
  player.OnWorkPoll();
  EXPECT_FALSE(machine.keyboard.Waiting());
  player.OnWorkPoll();
  EXPECT_EQ(machine.keyboard.Read(), "q");
}

TEST(ScriptPlayer, KeyAfterEvaluationsArrivesAtThatEvaluation) {
  pc::Machine machine;
  ScriptPlayer player(machine, Parse("key-after-evals 3 q\nkey a\n"));
  player.OnInputPoll();  // arms q and delivers a at the same poll
  EXPECT_EQ(machine.keyboard.Read(), "a");
  player.OnWorkPoll();
  player.OnWorkPoll();
  EXPECT_FALSE(machine.keyboard.Waiting());
  player.OnWorkPoll();
  EXPECT_EQ(machine.keyboard.Read(), "q");
  player.OnWorkPoll();
  EXPECT_FALSE(machine.keyboard.Waiting());
}

// A drawing is a run of work polls between two polls of another kind. The key counts
// its evaluations in the next drawing only: polls before the drawing count nothing, and
// a drawing that ends short of the count leaves the key in the keyboard buffer for the
// next read instead of carrying the count into a later drawing.
TEST(ScriptPlayer, KeyAfterEvaluationsCountsInTheNextDrawingOnly) {
  struct Case {
    const char* name;
    int evals_in_first_drawing;
    bool end_with_mouse_poll;
  };
  const Case cases[] = {
      {"the drawing ends before the count, at a poll for input", 2, false},
      {"the drawing ends before the count, at a look at the mouse", 2, true},
      {"the drawing ends after a single evaluation", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Machine machine;
    ScriptPlayer player(machine, Parse("key-after-evals 5 q\nkey a\nkey b\n"));
    player.OnInputPoll();  // arms q and delivers a
    EXPECT_EQ(machine.keyboard.Read(), "a");
    player.OnInputPoll();  // before the drawing: delivers b, q keeps waiting
    EXPECT_EQ(machine.keyboard.Read(), "b");
    for (int i = 0; i < c.evals_in_first_drawing; ++i) player.OnWorkPoll();
    EXPECT_FALSE(machine.keyboard.Waiting());
    if (c.end_with_mouse_poll) {
      player.OnMousePoll();
    } else {
      player.OnInputPoll();
    }
    EXPECT_FALSE(player.key_armed());
    ASSERT_TRUE(machine.keyboard.Waiting());
    EXPECT_EQ(machine.keyboard.Read(), "q");
    // A later drawing gets nothing from it.
    for (int i = 0; i < 10; ++i) player.OnWorkPoll();
    EXPECT_FALSE(machine.keyboard.Waiting());
  }
}

TEST(ScriptPlayer, KeyLeftOverFromADrawingIsReadBeforeTheNextEvent) {
  pc::Machine machine;
  ScriptPlayer player(machine, Parse("key-after-evals 100 q\nline\nkey c\n"));
  player.OnInputPoll();  // arms q and delivers Enter
  EXPECT_EQ(machine.keyboard.Read(), "\r");
  for (int i = 0; i < 40; ++i) player.OnWorkPoll();
  player.OnInputPoll();  // the drawing is over
  EXPECT_EQ(machine.keyboard.Read(), "q");
  EXPECT_FALSE(machine.keyboard.Waiting());
  player.OnInputPoll();
  EXPECT_EQ(machine.keyboard.Read(), "c");
}

TEST(ScriptPlayer, KeysWhileTheButtonIsHeldDoNotHoldUpTheRelease) {
  // The program waits for the release, looking at the mouse and at the keyboard (which
  // it does not read): the keys go to the keyboard buffer and the release arrives.
  pc::Machine machine;
  machine.SetVideoMode(pc::VideoMode::kEga640x350);
  ScriptPlayer player(machine, Parse("down\nkey x\nkey y\ntype ab\nmouse 10 10\nup\n"));
  player.OnInputPoll();
  ASSERT_TRUE(machine.mouse.left_down());
  int looks = 0;
  while (machine.mouse.left_down() && looks < 100) {
    player.OnMousePoll();
    player.OnInputPoll();
    ++looks;
  }
  EXPECT_FALSE(machine.mouse.left_down());
  EXPECT_EQ(machine.mouse.x(), 10);
  std::string typed;
  while (machine.keyboard.Waiting()) typed += machine.keyboard.Read();
  EXPECT_EQ(typed, "xyab");
}

class ScriptFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // A folder of its own for each test, since the tests run side by side.
  vexa::testing::TempFolder temp_{"vexaplot-script"};
  std::string folder_ = temp_.path().string();
};

TEST_F(ScriptFile, RefusedFilesEachGetTheirMessage) {
  const ScriptLimits small{10, 30};
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {folder_ + "/missing",
       "cannot read script '" + folder_ + "/missing': No such file or directory"},
      {folder_, "script '" + folder_ + "' is a folder"},
      {"/dev/zero", "script '/dev/zero' is not a regular file or a pipe"},
      {Write("long-line", "key e\nkey f\n" + std::string(11, 'x') + "\n"),
       "script '" + folder_ + "/long-line': line 3 is longer than 10 characters"},
      {Write("large", "key e\nkey e\nkey e\nkey e\nkey e\nkey e\n"),
       "script '" + folder_ + "/large' is longer than 30 characters (at line 6)"},
  };
  for (const auto& c : cases) {
    const Result<std::string> text = ReadScriptFile(c.path, small);
    EXPECT_FALSE(text.ok()) << c.path;
    EXPECT_EQ(text.message(), c.message);
  }
}

TEST_F(ScriptFile, PlainFilesAndPipesAreRead) {
  const Result<std::string> file = ReadScriptFile(Write("ok", "key e\nline 25\n"));
  ASSERT_TRUE(file.ok()) << file.message();
  EXPECT_EQ(*file, "key e\nline 25\n");

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "key q\n", 6), 6);
  ::close(ends[1]);
  const Result<std::string> pipe = ReadScriptFile("/dev/fd/" + std::to_string(ends[0]));
  ::close(ends[0]);
  ASSERT_TRUE(pipe.ok()) << pipe.message();
  EXPECT_EQ(*pipe, "key q\n");
}

}  // namespace
}  // namespace vexa::host
