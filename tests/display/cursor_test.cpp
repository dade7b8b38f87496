#include "display/cursor.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <utility>
#include <vector>

#include "display/video.h"
#include "support/test_machine.h"

namespace vexa::display {
namespace {

using testing::TestMachine;

// A machine in the adapter's graphics mode, as after a mode switch.
struct Screen {
  explicit Screen(char adapter, bool mouse = false) : t(mouse) {
    t.ctx.Adapter = adapter;
    t.ctx.PicHeight = adapter == 'E' ? 350 : 200;
    SetVideoMode(t.ctx);
  }
  state::Context& ctx() { return t.ctx; }
  int white() const { return t.ctx.Adapter == 'E' ? 15 : 1; }
  TestMachine t;
};

// The white pixels of the arrow, by row of the 13 x 13 block: columns listed.
const std::array<std::vector<int>, 13> kArrowRows = {{
    {0, 1, 2, 3, 4, 5, 6, 7, 8},
    {0, 7},
    {0, 6},
    {0, 5},
    {0, 6},
    {0, 3, 7},
    {0, 2, 4, 8},
    {0, 1, 5, 9},
    {0, 6, 10},
    {7, 11},
    {8, 12},
    {9},
    {10, 12},
}};

std::set<std::pair<int, int>> ArrowAt(int x, int y) {
  std::set<std::pair<int, int>> pixels;
  for (int row = 0; row < 13; ++row)
    for (int column : kArrowRows[row]) pixels.insert({x + column, y + row});
  return pixels;
}

// Every pixel of the screen that is not colour 0.
std::set<std::pair<int, int>> LitPixels(const pc::Machine& machine) {
  std::set<std::pair<int, int>> pixels;
  for (int y = 0; y < machine.screen_height(); ++y)
    for (int x = 0; x < machine.screen_width(); ++x)
      if (machine.ColorNumberAt(x, y) != 0) pixels.insert({x, y});
  return pixels;
}

TEST(InitCursor, DrawsAndCapturesTheArrowWithoutAMouse) {
  for (char adapter : {'E', 'C'}) {
    SCOPED_TRACE(adapter);
    Screen s(adapter);
    InitCursor(s.ctx());
    EXPECT_EQ(s.ctx().cursor.MousePresent, 0);
    EXPECT_EQ(s.ctx().cursor.CursorX, 0);
    EXPECT_EQ(s.ctx().cursor.CursorY, 16);
    EXPECT_EQ(LitPixels(s.t.machine), ArrowAt(0, 16));
    for (const auto& [x, y] : ArrowAt(0, 16)) EXPECT_EQ(s.t.machine.ColorNumberAt(x, y), s.white());

    const platform::Image& sprite = s.ctx().cursor.CursorSprite;
    ASSERT_EQ(sprite.width, 13);
    ASSERT_EQ(sprite.height, 13);
    for (int row = 0; row < 13; ++row)
      for (int column = 0; column < 13; ++column)
        EXPECT_EQ(sprite.colors[row * 13 + column],
                  ArrowAt(0, 0).count({column, row}) ? s.white() : 0)
            << column << "," << row;
  }
}

TEST(InitCursor, DrawsTheArrowInAllPlanesAfterALoad) {
  Screen s('E');
  // A load leaves only plane 3 accepting writes.
  s.ctx().svc.PortOut(0x3C4, 2);
  s.ctx().svc.PortOut(0x3C5, 8);
  InitCursor(s.ctx());
  EXPECT_EQ(LitPixels(s.t.machine), ArrowAt(0, 16));
  for (const auto& [x, y] : ArrowAt(0, 16)) EXPECT_EQ(s.t.machine.ColorNumberAt(x, y), 15);
}

// The colour numbers of the whole screen, row by row.
std::vector<int> ScreenColors(const pc::Machine& machine) {
  std::vector<int> colors;
  for (int y = 0; y < machine.screen_height(); ++y)
    for (int x = 0; x < machine.screen_width(); ++x) colors.push_back(machine.ColorNumberAt(x, y));
  return colors;
}

// Whatever lies under the arrow's block, the sprite is the arrow alone, the screen shows
// the arrow combined with it by XOR, and the first move leaves the screen as it was.
TEST(InitCursor, CapturesTheArrowAloneOverAnyPictureAndTheFirstMoveRestoresIt) {
  const struct {
    const char* name;
    char adapter;
    bool text;        // the panel's text in rows 2 and 3 (which reach into the block)
    bool stripes;     // every colour under the block
    bool after_load;  // the map mask on plane 3 alone, as a load leaves it
  } cases[] = {
      {"EGA text", 'E', true, false, false},       {"EGA stripes", 'E', false, true, false},
      {"EGA after a load", 'E', true, true, true}, {"CGA text", 'C', true, false, false},
      {"CGA stripes", 'C', false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s(c.adapter);
    state::Context& ctx = s.ctx();
    if (c.stripes)
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x) ctx.svc.SetPixel(x, y, (x + 2 * y) % (s.white() + 1));
    if (c.text) {
      ctx.svc.Locate(2, 1);
      ctx.svc.Print("Arrow keys move");
      ctx.svc.Locate(3, 1);
      ctx.svc.Print("Enter marks pt");
    }
    if (c.after_load) {
      ctx.svc.PortOut(0x3C4, 2);
      ctx.svc.PortOut(0x3C5, 8);
    }
    const std::vector<int> before = ScreenColors(s.t.machine);

    InitCursor(ctx);
    const platform::Image& sprite = ctx.cursor.CursorSprite;
    ASSERT_EQ(sprite.width, 13);
    ASSERT_EQ(sprite.height, 13);
    int lit = 0;
    for (int row = 0; row < 13; ++row)
      for (int column = 0; column < 13; ++column) {
        const int expected = ArrowAt(0, 0).count({column, row}) ? s.white() : 0;
        EXPECT_EQ(sprite.colors[row * 13 + column], expected) << column << "," << row;
        lit += expected != 0;
      }
    EXPECT_EQ(lit, 38);  // the pixels the arrow's table lists

    std::vector<int> shown = before;
    for (const auto& [x, y] : ArrowAt(0, 16)) shown[y * 640 + x] ^= s.white();
    EXPECT_TRUE(ScreenColors(s.t.machine) == shown);
    CursorStep(ctx, 3);  // up: off at (0, 16), on at (0, 15)
    CursorStep(ctx, 1);  // down again
    EXPECT_TRUE(ScreenColors(s.t.machine) == shown);
    HideCursor(ctx);
    EXPECT_TRUE(ScreenColors(s.t.machine) == before);
  }
}

TEST(InitCursor, WithAMouseLeavesThePictureAlone) {
  for (char adapter : {'E', 'C'}) {
    SCOPED_TRACE(adapter);
    Screen s(adapter, true);
    s.ctx().svc.Locate(3, 1);
    s.ctx().svc.Print("Enter marks pt");
    const std::vector<int> before = ScreenColors(s.t.machine);
    InitCursor(s.ctx());
    EXPECT_NE(s.ctx().cursor.MousePresent, 0);
    EXPECT_TRUE(ScreenColors(s.t.machine) == before);
  }
}

TEST(InitCursor, ShowsTheMousePointerAtTheStartPosition) {
  Screen s('E', true);
  s.t.machine.mouse.MoveTo(300, 200);
  InitCursor(s.ctx());
  EXPECT_NE(s.ctx().cursor.MousePresent, 0);
  EXPECT_TRUE(s.t.machine.mouse.pointer_visible());
  EXPECT_EQ(s.t.machine.mouse.x(), 0);
  EXPECT_EQ(s.t.machine.mouse.y(), 16);
  EXPECT_TRUE(LitPixels(s.t.machine).empty());
}

TEST(CursorStep, MovesThePixelByPixelAndLeavesOnlyTheArrowBehind) {
  Screen s('E');
  InitCursor(s.ctx());
  CursorStep(s.ctx(), 0);  // already at the left edge: erased and drawn in place
  EXPECT_EQ(s.ctx().cursor.CursorX, 0);
  EXPECT_EQ(LitPixels(s.t.machine), ArrowAt(0, 16));
  CursorStep(s.ctx(), 3);
  EXPECT_EQ(s.ctx().cursor.CursorY, 15);
  CursorStep(s.ctx(), 2);
  CursorStep(s.ctx(), 1);
  CursorStep(s.ctx(), 1);
  EXPECT_EQ(s.ctx().cursor.CursorX, 1);
  EXPECT_EQ(s.ctx().cursor.CursorY, 17);
  EXPECT_EQ(LitPixels(s.t.machine), ArrowAt(1, 17));
}

TEST(CursorStep, StopsAtTheRangeLimits) {
  for (char adapter : {'E', 'C'}) {
    SCOPED_TRACE(adapter);
    Screen s(adapter);
    InitCursor(s.ctx());
    // 32 presses of Ctrl+Right are 640 single steps; the last 14 have no effect.
    for (int n = 0; n < 32 * 20; ++n) CursorStep(s.ctx(), 2);
    EXPECT_EQ(s.ctx().cursor.CursorX, 626);
    for (int n = 0; n < 400; ++n) CursorStep(s.ctx(), 1);
    EXPECT_EQ(s.ctx().cursor.CursorY, adapter == 'E' ? 335 : 185);
    EXPECT_EQ(LitPixels(s.t.machine), ArrowAt(626, s.ctx().cursor.CursorY));
    for (int n = 0; n < 700; ++n) CursorStep(s.ctx(), 0);
    for (int n = 0; n < 400; ++n) CursorStep(s.ctx(), 3);
    EXPECT_EQ(s.ctx().cursor.CursorX, 0);
    EXPECT_EQ(s.ctx().cursor.CursorY, 0);
    EXPECT_EQ(LitPixels(s.t.machine), ArrowAt(0, 0));
  }
}

TEST(CursorStep, InvertsThePictureUnderTheArrowOnlyWhileItIsThere) {
  Screen s('E');
  InitCursor(s.ctx());
  // A pixel of colour 6 just right of the arrow's top row, which ends at x 8.
  s.ctx().svc.SetPixel(10, 16, 6);
  CursorStep(s.ctx(), 2);
  EXPECT_EQ(s.t.machine.ColorNumberAt(10, 16), 6);
  CursorStep(s.ctx(), 2);
  EXPECT_EQ(s.t.machine.ColorNumberAt(10, 16), 9);  // under the arrow now
  CursorStep(s.ctx(), 1);
  EXPECT_EQ(s.t.machine.ColorNumberAt(10, 16), 6);
}

TEST(HideAndShowCursor, TakeTheArrowOffAndPutItBack) {
  Screen s('C');
  InitCursor(s.ctx());
  HideCursor(s.ctx());
  EXPECT_TRUE(LitPixels(s.t.machine).empty());
  ShowCursor(s.ctx());
  EXPECT_EQ(LitPixels(s.t.machine), ArrowAt(0, 16));

  Screen m('E', true);
  InitCursor(m.ctx());
  HideCursor(m.ctx());
  EXPECT_FALSE(m.t.machine.mouse.pointer_visible());
  ShowCursor(m.ctx());
  EXPECT_TRUE(m.t.machine.mouse.pointer_visible());
}

TEST(Mouse, ReadsThePointerAndTheLeftButtonOnlyWhenPresent) {
  Screen m('E', true);
  InitCursor(m.ctx());
  m.t.machine.mouse.MoveTo(321, 123);
  m.t.machine.mouse.SetLeftButton(true);
  EXPECT_TRUE(LeftButtonDown(m.ctx()));
  EXPECT_EQ(m.ctx().cursor.CursorX, 0);  // the button test leaves the position alone
  ReadCursor(m.ctx());
  EXPECT_EQ(m.ctx().cursor.CursorX, 321);
  EXPECT_EQ(m.ctx().cursor.CursorY, 123);

  // A machine with a driver that a reset did not detect is never asked again.
  Screen k('E', true);
  k.t.machine.mouse.MoveTo(321, 123);
  k.t.machine.mouse.SetLeftButton(true);
  k.ctx().cursor.MousePresent = 0;
  EXPECT_FALSE(LeftButtonDown(k.ctx()));
  ReadCursor(k.ctx());
  EXPECT_EQ(k.ctx().cursor.CursorX, 0);
}

}  // namespace
}  // namespace vexa::display
