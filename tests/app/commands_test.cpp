#include "app/commands.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/panel.h"
#include "app/startup.h"
#include "display/video.h"
#include "kernel/escape.h"
#include "platform/number_text.h"
#include "support/key_names.h"
#include "support/temp_folder.h"
#include "support/test_machine.h"

namespace vexa::app {
namespace {

using vexa::testing::Key;
using vexa::testing::Keys;

using namespace std::string_literals;
using testing::TextRow;

// The test host, also noting the prompt row as the program shows it at every input poll;
// the last entry is the screen as the commands left it before the queue ran out.
class PromptWatchingHost : public testing::TestHost {
 public:
  explicit PromptWatchingHost(pc::Machine& machine) : TestHost(machine), machine_(machine) {}
  void OnInputPoll() override {
    prompt_rows.push_back(TextRow(machine_, 10));
    if (queue_empty()) last_screen = Screen(machine_);
    TestHost::OnInputPoll();
  }
  // Every pixel's colour number, row by row.
  static std::vector<int> Screen(const pc::Machine& machine) {
    std::vector<int> colors;
    for (int y = 0; y < machine.screen_height(); ++y) {
      for (int x = 0; x < machine.screen_width(); ++x)
        colors.push_back(machine.ColorNumberAt(x, y));
    }
    return colors;
  }
  std::vector<std::string> prompt_rows;
  // The screen at the poll that found the queue used up.
  std::vector<int> last_screen;

 private:
  pc::Machine& machine_;
};

// A program waiting in the command loop after the default view of the start-up was
// drawn (without the picture itself, which the commands do not look at).
struct Session {
  Session(char adapter, bool mouse)
      : machine(pc::MachineOptions{mouse}), svc(machine), host(machine), ctx(svc) {
    ctx.Adapter = adapter;
    ctx.PicHeight = adapter == 'E' ? 350 : 200;
    ctx.view = plane::ViewParams{-2.0, -1.25, 2.55, 100, 0, 0};
    ComputeGeometry(ctx);
    display::SetVideoMode(ctx);
    display::ResetPalette(ctx);
    PaintPanel(ctx);
    PrepareCommands(ctx);
  }
  // Queues keys: every character is a key, except that a NUL and the character after
  // it are one extended key.
  void Keys(const std::string& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == '\0') {
        host.QueueKey(keys.substr(i, 2));
        ++i;
      } else {
        host.QueueKey(keys.substr(i, 1));
      }
    }
  }
  // Runs the command loop; nullopt when the program ended, by Q or when the queued
  // input ran out.
  std::optional<NextStep> Run() {
    try {
      return CommandLoop(ctx);
    } catch (const platform::ProgramEnd&) {
      return std::nullopt;
    }
  }
  pc::Machine machine;
  platform::Services svc;
  PromptWatchingHost host;
  state::Context ctx;
};

std::string Repeat(const std::string& key, int times) {
  std::string keys;
  for (int n = 0; n < times; ++n) keys += key;
  return keys;
}

TEST(CommandLoop, KeysAndTheirEffects) {
  struct Effect {
    int16_t max_count = 100, color_offset = 0, trace_on = 0;
    int16_t cursor_x = 0, cursor_y = 16;
  };
  const struct {
    const char* name;
    char adapter;
    bool mouse;
    std::string keys;
    Effect effect;
  } cases[] = {
      {"C without clamp", 'E', false, "C1500\r", {.max_count = 1500}},
      {"c lower case", 'E', false, "c10\r", {.max_count = 10}},
      {"C half to even down", 'E', false, "C2.5\r", {.max_count = 2}},
      {"C half to even up", 'E', false, "C3.5\r", {.max_count = 4}},
      {"C negative half", 'E', false, "C-2.5\r", {.max_count = -2}},
      {"C too large", 'E', false, "C40000\r", {.max_count = 32767}},
      {"C too small", 'C', false, "C-1E6\r", {.max_count = -32768}},
      {"C not a number", 'E', false, "Cabc\r", {.max_count = 0}},
      {"O negative", 'E', false, "O-5\r", {.color_offset = -5}},
      {"o too large", 'C', false, "o99999\r", {.color_offset = 32767}},
      {"O half to even", 'E', false, "O0.5\r", {.color_offset = 0}},
      {"O one and a half", 'E', false, "O1.5\r", {.color_offset = 2}},
      {"T", 'E', false, "T", {.trace_on = -1}},
      {"t twice", 'C', true, "tT", {.trace_on = 0}},
      {"R ended by t", 'E', false, "Rt", {}},
      {"Left at the edge", 'E', false, Key("Left"), {}},
      {"Right", 'E', false, Key("Right"), {.cursor_x = 1}},
      {"Up", 'E', false, Key("Up"), {.cursor_y = 15}},
      {"Down", 'E', false, Key("Down"), {.cursor_y = 17}},
      {"Ctrl+Right", 'E', false, Key("Ctrl+Right"), {.cursor_x = 20}},
      {"Shift+F1", 'E', false, Key("Shift+F1"), {.cursor_x = 20}},
      {"Ctrl+Left", 'E', false, Keys({"Ctrl+Right", "Ctrl+Right", "Ctrl+Left"}), {.cursor_x = 20}},
      {"Del", 'E', false, Keys({"Ctrl+Right", "Ctrl+Right", "Del"}), {.cursor_x = 20}},
      {"PgDn", 'E', false, Key("PgDn"), {.cursor_y = 31}},
      {"PgUp", 'C', false, Key("PgUp"), {.cursor_y = 1}},
      {"Alt+F4 as Left", 'E', false, Keys({"Right", "Right", "Alt+F4"}), {.cursor_x = 1}},
      {"Alt+F6 as Right", 'E', false, Key("Alt+F6"), {.cursor_x = 1}},
      {"Alt+F1 as Up", 'E', false, Key("Alt+F1"), {.cursor_y = 15}},
      {"Alt+F9 as Down", 'E', false, Key("Alt+F9"), {.cursor_y = 17}},
      {"Alt+F2 as PgUp", 'E', false, Key("Alt+F2"), {.cursor_y = 1}},
      {"Alt+F10 as PgDn", 'C', false, Key("Alt+F10"), {.cursor_y = 31}},
      {"F1 and Home", 'E', false, Keys({"F1", "Home"}), {}},
      {"32 Ctrl+Right", 'E', false, Repeat(Key("Ctrl+Right"), 32), {.cursor_x = 626}},
      {"PgDn to the EGA limit", 'E', false, Repeat(Key("PgDn"), 22), {.cursor_y = 335}},
      {"PgDn to the CGA limit", 'C', false, Repeat(Key("PgDn"), 13), {.cursor_y = 185}},
      {"arrows with a mouse", 'E', true, Keys({"Right", "Down", "Ctrl+Right", "PgDn", "Del"}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.adapter, c.mouse);
    s.Keys(c.keys);
    EXPECT_EQ(s.Run(), std::nullopt);
    EXPECT_EQ(s.ctx.view.MaxCount, c.effect.max_count);
    EXPECT_EQ(s.ctx.view.ColorOffset, c.effect.color_offset);
    EXPECT_EQ(s.ctx.view.TraceOn, c.effect.trace_on);
    EXPECT_EQ(s.ctx.cursor.CursorX, c.effect.cursor_x);
    EXPECT_EQ(s.ctx.cursor.CursorY, c.effect.cursor_y);
    EXPECT_EQ(s.ctx.view.XCoord, -2.0);
    EXPECT_EQ(s.ctx.Redraw, 0);
    if (c.mouse) {
      EXPECT_EQ(s.machine.mouse.x(), 0);
      EXPECT_EQ(s.machine.mouse.y(), 16);
    }
  }
}

TEST(CommandLoop, QEndsTheProgramAtOnce) {
  Session s('E', false);
  s.Keys("qT");
  try {
    CommandLoop(s.ctx);
    FAIL() << "the command loop returned";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.exit_status, 0);
  }
  EXPECT_FALSE(s.host.queue_empty());
  EXPECT_EQ(s.ctx.view.TraceOn, 0);
  EXPECT_EQ(s.machine.video_mode(), pc::VideoMode::kText80x25);
}

TEST(CommandLoop, NTakesTheNewViewAsTypedAndDrawsIt) {
  Session s('E', false);
  s.Keys("N0.5\r-1\r2\r");
  EXPECT_EQ(s.Run(), NextStep::kDrawView);
  EXPECT_EQ(s.ctx.view.XCoord, 0.5);
  EXPECT_EQ(s.ctx.view.YCoord, -1.0);
  EXPECT_EQ(s.ctx.view.SideLength, 2.0);

  Session z('C', true);
  z.Keys("n\r\r\r");
  EXPECT_EQ(z.Run(), NextStep::kDrawView);
  EXPECT_EQ(z.ctx.view.XCoord, 0.0);
  EXPECT_EQ(z.ctx.view.YCoord, 0.0);
  EXPECT_EQ(z.ctx.view.SideLength, 0.0);
}

TEST(CommandLoop, IShowsTheCountOfThePointUnderTheCursor) {
  const struct {
    char adapter;
    int x, y;
  } cases[] = {{'E', 170, 100}, {'E', 400, 175}, {'C', 300, 60}, {'E', 639, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    Session s(c.adapter, true);
    s.ctx.BandTop = 35;
    s.ctx.ColorDivisor = 6;
    s.host.QueueMouse(c.x, c.y);
    s.Keys("i");
    EXPECT_EQ(s.Run(), std::nullopt);
    const long double cx = -2.0L + static_cast<long double>(s.ctx.StepX) * (c.x - 170);
    const long double cy =
        -1.25L + static_cast<long double>(s.ctx.StepY) * (s.ctx.PicHeight - 1 - c.y);
    const int16_t expected =
        kernel::EscapeCount(static_cast<double>(cx), static_cast<double>(cy), 100);
    EXPECT_EQ(s.ctx.LastCount, expected);
    EXPECT_EQ(s.ctx.BandTop, 0);
    EXPECT_EQ(s.ctx.ColorDivisor, 1);
    EXPECT_EQ(s.host.prompt_rows.back(), platform::NumberScreen(expected) + " iterations");
  }

  // Left of the picture nothing is evaluated or shown.
  Session left('E', true);
  left.ctx.LastCount = -7;
  left.host.QueueMouse(169, 100);
  left.Keys("I");
  EXPECT_EQ(left.Run(), std::nullopt);
  EXPECT_EQ(left.ctx.LastCount, -7);
  EXPECT_EQ(left.host.prompt_rows.back(), "");

  Session keys('E', false);
  keys.ctx.LastCount = -7;
  keys.Keys("I");
  EXPECT_EQ(keys.Run(), std::nullopt);
  EXPECT_EQ(keys.ctx.LastCount, -7);
}

// Keys that mark the box (270, 100)-(403, 200) from its top-left corner: height
// 11 + 5 * 15 + 14 = 100, width 100 * Aspect = 132.86, rounded 133.
const std::string kBoxOf100 = "\r" + Repeat(Key("Shift+F10"), 5) + Repeat(Key("F10"), 14) + "\r";

TEST(CommandLoop, AnAcceptedBoxBecomesTheNextView) {
  for (char adapter : {'E', 'C'}) {
    for (bool mouse : {false, true}) {
      SCOPED_TRACE(std::string(1, adapter) + (mouse ? " mouse" : " keys"));
      Session s(adapter, mouse);
      const long double step_x = s.ctx.StepX, step_y = s.ctx.StepY;
      if (mouse) {
        s.host.QueueMouse(270, 100);
      } else {
        s.Keys(Repeat(Key("Ctrl+Right"), 13) + Repeat(Key("Right"), 10) + Repeat(Key("PgDn"), 5) +
               Repeat(Key("Down"), 9));
      }
      s.Keys(kBoxOf100);
      EXPECT_EQ(s.Run(), NextStep::kDrawView);
      EXPECT_EQ(s.ctx.Redraw, -1);
      EXPECT_EQ(s.ctx.box.BoxX1, 270);
      EXPECT_EQ(s.ctx.box.BoxY1, 100);
      EXPECT_EQ(s.ctx.box.BoxX2, 403);
      EXPECT_EQ(s.ctx.box.BoxY2, 200);
      // The inner width and height from the first to the last inner pixel; the corner at
      // the first inner pixel at the bottom left.
      const double width = static_cast<double>(step_x * 131);
      const double height = static_cast<double>(step_y * 98);
      EXPECT_EQ(s.ctx.view.SideLength, height < width ? width : height);
      EXPECT_EQ(s.ctx.view.XCoord, static_cast<double>(-2.0L + step_x * 101));
      EXPECT_EQ(s.ctx.view.YCoord, static_cast<double>(-1.25L + step_y * (s.ctx.PicHeight - 200)));
      if (adapter == 'E') {
        EXPECT_NEAR(s.ctx.view.SideLength, 0.71838709677419, 1e-13);
        EXPECT_NEAR(s.ctx.view.XCoord, -1.44612903225806, 1e-13);
        EXPECT_NEAR(s.ctx.view.YCoord, -0.15714285714286, 1e-13);
      }
    }
  }
}

TEST(CommandLoop, AZoomThatWouldLeaveTheDoublesSaturates) {
  // Corners at the largest double: one more step outwards is no finite number, and the
  // corner keeps the largest double of its sign instead.
  constexpr double kLargest = std::numeric_limits<double>::max();
  for (double sign : {1.0, -1.0}) {
    SCOPED_TRACE(sign);
    Session s('E', true);
    s.ctx.view.XCoord = sign * kLargest;
    s.ctx.view.YCoord = sign * kLargest;
    s.ctx.view.SideLength = sign * kLargest;
    ComputeGeometry(s.ctx);
    s.host.QueueMouse(270, 100);
    s.Keys(kBoxOf100);
    EXPECT_EQ(s.Run(), NextStep::kDrawView);
    EXPECT_EQ(s.ctx.view.XCoord, sign * kLargest);
    EXPECT_EQ(s.ctx.view.YCoord, sign * kLargest);
    EXPECT_TRUE(std::isfinite(s.ctx.view.SideLength));
  }
}

TEST(CommandLoop, ACancelledBoxKeepsTheViewAndTheLoopGoesOn) {
  // On the EGA the cursor must be over the picture; on the CGA the panel starts the box
  // too, which then begins at x 170.
  const struct {
    char adapter;
    std::string move;
    int16_t corner_x;
  } cases[] = {{'E', Repeat(Key("Ctrl+Right"), 9), 180}, {'C', "", 170}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adapter);
    Session s(c.adapter, false);
    s.Keys(c.move + "\r" + Key("Down") + "q" + "T");
    EXPECT_EQ(s.Run(), std::nullopt);
    EXPECT_EQ(s.ctx.view.TraceOn, -1);
    EXPECT_EQ(s.ctx.view.XCoord, -2.0);
    EXPECT_EQ(s.ctx.view.SideLength, 2.55);
    EXPECT_EQ(s.ctx.Redraw, 0);
    EXPECT_EQ(s.ctx.cursor.CursorX, c.corner_x);
    EXPECT_EQ(s.ctx.cursor.CursorY, 17);
    EXPECT_EQ(s.ctx.PaletteMap, plane::kDefaultPaletteMap);
  }
}

TEST(CommandLoop, EnterOnTheEgaPanelEditsThePalette) {
  // A click at (40, 230): colour number 6 on the EGA's legend; on the CGA a zoom box.
  for (char adapter : {'E', 'C'}) {
    SCOPED_TRACE(adapter);
    Session s(adapter, true);
    s.host.QueueMouse(40, 230, 1);
    s.host.QueueIdle(2);
    s.host.QueueMouse(40, 230, 0);
    s.Keys(Key("Right") + "\r");
    std::array<int16_t, 16> expected = plane::kDefaultPaletteMap;
    if (adapter == 'E') {
      EXPECT_EQ(s.Run(), std::nullopt);
      expected[6] = static_cast<int16_t>(expected[6] + 1);
    } else {
      EXPECT_EQ(s.Run(), NextStep::kDrawView);
    }
    EXPECT_EQ(s.ctx.PaletteMap, expected);
  }
}

TEST(CommandLoop, AClickCountsOnceTheButtonIsUp) {
  // Held over the picture, the click starts the box only after the release, so the box
  // is not taken as clicked at once and q cancels it.
  Session s('E', true);
  s.host.QueueMouse(300, 100, 1);
  s.host.QueueIdle(3);
  s.host.QueueMouse(300, 100, 0);
  s.Keys("qT");
  EXPECT_EQ(s.Run(), std::nullopt);
  EXPECT_EQ(s.ctx.view.TraceOn, -1);
  EXPECT_EQ(s.ctx.box.BoxX1, 300);

  // A key waiting with the button down: the key is handled, the click is not.
  Session k('E', true);
  k.machine.keyboard.Push("T");
  k.machine.mouse.MoveTo(300, 100);
  k.machine.mouse.SetLeftButton(true);
  k.host.QueueMouse(300, 100, 0);
  EXPECT_EQ(k.Run(), std::nullopt);
  EXPECT_EQ(k.ctx.view.TraceOn, -1);
  EXPECT_EQ(k.ctx.box.BoxWidth, 0);  // no box was marked
}

// Whether a text is the description of one of the run-time's file error numbers.
bool IsFileErrorText(const std::string& text) {
  for (int number : {5, 6, 53, 54, 61, 62, 67, 70, 71, 72, 75, 76})
    if (text == hardware::DosErrorText(number)) return true;
  return false;
}

TEST(CommandLoop, AFailedSaveOrLoadIsShownUntilAKeyAndTheLoopGoesOn) {
  for (const char* command : {"S", "l"}) {
    SCOPED_TRACE(command);
    Session s('E', false);
    s.Keys(std::string(command) + "/nonexistent-folder/pic\r" + "k" + "T");
    EXPECT_EQ(s.Run(), std::nullopt);
    EXPECT_EQ(s.ctx.FileName, "/nonexistent-folder/pic");
    EXPECT_EQ(s.ctx.view.TraceOn, -1);
    EXPECT_EQ(s.ctx.view.MaxCount, 100);
    EXPECT_EQ(s.ctx.view.XCoord, -2.0);
    // The message stands on row 11 while the program waits for the key, and is
    // cleared after it.
    ASSERT_GE(s.host.prompt_rows.size(), 3u);
    const auto waiting = s.host.prompt_rows.end() - 3;
    EXPECT_TRUE(IsFileErrorText(*waiting)) << *waiting;
    EXPECT_EQ(s.host.prompt_rows.back(), "");
  }
}

// The host is told while the message waits for its key, and when the key has come.
TEST(CommandLoop, AFileErrorTellsTheHostItWaitsForAKey) {
  struct WaitWatcher : state::PictureObserver {
    void PictureShown(const plane::View&) override {}
    void WaitingToGoOn(bool waiting) override { notes.push_back(waiting); }
    std::vector<bool> notes;
  };
  struct PromptAtWait : testing::TestHost {
    PromptAtWait(pc::Machine& m, WaitWatcher& w) : TestHost(m), machine(m), watcher(w) {}
    void OnInputPoll() override {
      if (!watcher.notes.empty() && watcher.notes.back())
        rows_while_waiting.push_back(TextRow(machine, 10));
      TestHost::OnInputPoll();
    }
    pc::Machine& machine;
    WaitWatcher& watcher;
    std::vector<std::string> rows_while_waiting;
  };
  Session s('E', false);
  WaitWatcher watcher;
  PromptAtWait host(s.machine, watcher);
  s.machine.set_host(&host);
  s.ctx.picture_observer = &watcher;
  host.QueueKey("l");
  for (char c : std::string("/nonexistent-folder/pic\r")) host.QueueKey(std::string(1, c));
  host.QueueKey("k");
  EXPECT_EQ(s.Run(), std::nullopt);
  EXPECT_EQ(watcher.notes, (std::vector<bool>{true, false}));
  // Every poll while the note stood saw the message.
  ASSERT_FALSE(host.rows_while_waiting.empty());
  for (const std::string& row : host.rows_while_waiting) EXPECT_TRUE(IsFileErrorText(row)) << row;
}

TEST(CommandLoop, LoadingASavedSetGoesBackToTheCursorSetUp) {
  const vexa::testing::TempFolder folder;
  const std::string base = folder / "set";
  Session s('E', false);
  s.Keys("S" + base + "\r" + "C500\r" + "L" + base + "\r");
  s.ctx.StepX = 0.0;  // recomputed by the load
  EXPECT_EQ(s.Run(), NextStep::kPrepareCommands);
  EXPECT_EQ(s.ctx.FileName, base);
  EXPECT_EQ(s.ctx.view.MaxCount, 100);
  EXPECT_EQ(s.ctx.StepX, 2.55 / 465);
  EXPECT_EQ(s.ctx.PaletteMap, plane::kDefaultPaletteMap);
}

// The screen a saved set holds: bit 7 - (x mod 8) of data byte 80y + x div 8 of plane
// file k (after its 7-byte header) is bit k of the pixel's colour.
std::vector<int> SavedScreen(const std::string& base, int height) {
  std::array<std::vector<uint8_t>, 4> planes;
  for (int k = 0; k < 4; ++k) {
    std::ifstream in(base + ".00" + std::to_string(k), std::ios::binary);
    planes[k].assign(std::istreambuf_iterator<char>(in), {});
    if (planes[k].size() < 7 + 28000) return {};
  }
  std::vector<int> colors;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < 640; ++x) {
      int color = 0;
      for (int k = 0; k < 4; ++k)
        color |= ((planes[k][7 + 80 * y + x / 8] >> (7 - x % 8)) & 1) << k;
      colors.push_back(color);
    }
  }
  return colors;
}

TEST(CommandLoop, SavedScreenHoldsNoPromptForAnyNameLength) {
  const vexa::testing::TempFolder temp;
  const std::string folder = temp.path().string() + "/";
  for (std::size_t length : {std::size_t{1}, std::size_t{18}, std::size_t{240}, std::size_t{255}}) {
    // A name of that many characters in all, the folder part included.
    std::string name = folder + "p";
    name += std::string(length > name.size() ? length - name.size() : 0, 'x');
    SCOPED_TRACE(length);
    Session s('E', true);
    // Something under every pixel the prompt and its echo can reach: text on the panel
    // rows, a pattern over the picture.
    for (int y = 140; y < 224; ++y) {
      for (int x = 0; x < 640; x += 3) s.svc.SetPixel(x, y, (x + y) % 16);
    }
    s.ctx.svc.Locate(11, 1);
    s.ctx.svc.Print("1234 iterations");
    const std::vector<int> before = PromptWatchingHost::Screen(s.machine);
    s.Keys("S" + name + "\r");
    EXPECT_EQ(s.Run(), std::nullopt);
    EXPECT_EQ(s.ctx.FileName, name.substr(0, 255));
    EXPECT_EQ(s.host.last_screen, before);
    EXPECT_EQ(SavedScreen(s.ctx.FileName, 350), before);
    for (const char* extension : {".prm", ".000", ".001", ".002", ".003"})
      std::remove((s.ctx.FileName + extension).c_str());
  }
}

}  // namespace
}  // namespace vexa::app
