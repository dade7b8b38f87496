/*
 * Runs the choice of a zoom box and its cancelling on a simulated machine and checks where the box
 * ends up, which answer comes back and which pixels change. A Scene sets the video mode, paints
 * stripes and places the cursor or pointer; the test then queues input and calls SelectZoomBox,
 * which works through it until a key or click gives an answer. Corners, size and dash pattern
 * remain in the context afterwards, and CancelZoomBox has to follow on the same context. Since the
 * outline inverts pixels, drawing it twice restores them, which the tests check by comparing whole
 * screens.
 */
#include "display/zoombox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "display/cursor.h"
#include "display/video.h"
#include "support/key_names.h"
#include "support/test_machine.h"

namespace vexa::display {
namespace {

using testing::TestMachine;

using vexa::testing::ScanCode;
const int kCtrlLeft = ScanCode("Ctrl+Left"), kCtrlRight = ScanCode("Ctrl+Right"),
          kRight = ScanCode("Right"), kF9 = ScanCode("F9"), kShiftF10 = ScanCode("Shift+F10");
const int kPgDn = ScanCode("PgDn");

struct Corners {
  // Both corners belong to the box, so a width of 15 covers 16 pixels.
  int x1, y1, x2, y2;
  bool operator==(const Corners&) const = default;
};
// GoogleTest prints the corners through this when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Corners& c) {
  return out << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
}
Corners BoxOf(const state::Context& ctx) {
  return {ctx.box.BoxX1, ctx.box.BoxY1, ctx.box.BoxX2, ctx.box.BoxY2};
}

// Follows the drawings of the outline: every pixel the box sets is recorded with the
// box corners it was drawn for, so the list of distinct boxes is the list of drawings.
class BoxWatcher : public pc::PixelObserver {
 public:
  explicit BoxWatcher(const state::Context& ctx) : ctx_(ctx) {}
  void OnSetPixel(int, int, int) override {
    const Corners corners = BoxOf(ctx_);
    // Compares with the last entry alone: the many pixels of one outline make one entry, and so
    // does redrawing an unmoved box with another pattern. A box that returns to an earlier place
    // is listed again.
    if (boxes.empty() || !(boxes.back() == corners)) boxes.push_back(corners);
  }
  std::vector<Corners> boxes;

 private:
  const state::Context& ctx_;
};

// A screen in the adapter's mode with a picture of stripes in every colour, and the
// keyboard cursor (or the mouse pointer) at the given point.
struct Scene {
  Scene(char adapter, bool mouse, int x, int y) : t(mouse) {
    state::Context& c = t.ctx;
    c.Adapter = adapter;
    c.PicHeight = adapter == 'E' ? 350 : 200;
    SetVideoMode(c);
    // The stripes start at x 170, the left limit of the box, and put changing colours under the
    // outline, so a pixel that is overwritten instead of inverted shows in the comparison.
    for (int py = 0; py < t.machine.screen_height(); ++py)
      for (int px = 170; px < 640; ++px) c.svc.SetPixel(px, py, (px / 3 + py) % 16);
    InitCursor(c);
    if (mouse) {
      t.machine.mouse.MoveTo(x, y);
    } else {
      // The first toggle takes the cursor off at its old place and the second draws it at the new
      // one. Changing the coordinates while it is still drawn would make the next toggle hit the
      // wrong pixels.
      ToggleSprite(c);
      c.cursor.CursorX = static_cast<int16_t>(x);
      c.cursor.CursorY = static_cast<int16_t>(y);
      ToggleSprite(c);
    }
  }
  // Lists the screen row by row, so pixel (x, y) is at y * 640 + x; ExpectedOutline relies on this
  // layout.
  std::vector<int> Colors() const {
    std::vector<int> colors;
    for (int py = 0; py < t.machine.screen_height(); ++py)
      for (int px = 0; px < 640; ++px) colors.push_back(t.machine.ColorNumberAt(px, py));
    return colors;
  }
  void Keys(const std::vector<int>& codes, const std::string& last) {
    // The extended keys go in first, so the plain key that normally ends the selection is read
    // after all of them.
    for (int code : codes) t.host.QueueExtended(code);
    t.host.QueueKey(last);
  }
  TestMachine t;
};

TEST(SelectZoomBox, SlidesAtTheRightEdgeWithoutShrinking) {
  // A press moves the box by 20. The second would put its left side at 640, but the right side
  // stops at 638 and the width of 15 is kept, so x1 becomes 638 - 15 = 623.
  const struct {
    int presses;
    Corners box;
  } cases[] = {{0, {600, 300, 615, 311}},
               {1, {620, 300, 635, 311}},
               {2, {623, 300, 638, 311}},
               {5, {623, 300, 638, 311}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.presses);
    Scene s('E', false, 600, 300);
    s.Keys(std::vector<int>(c.presses, kCtrlRight), "q");
    SelectZoomBox(s.t.ctx);
    EXPECT_EQ(s.t.ctx.Answer, "q");
    EXPECT_EQ(BoxOf(s.t.ctx), c.box);
    EXPECT_EQ(s.t.ctx.box.BoxWidth, 15);
    EXPECT_EQ(s.t.ctx.box.BoxHeight, 11);
  }
}

TEST(SelectZoomBox, ShrinksPastTheLeftLimitAndRecoversAtTheNextKey) {
  Scene s('E', false, 175, 100);
  s.Keys({kCtrlLeft}, "q");
  SelectZoomBox(s.t.ctx);
  // The left side would go from 175 to 155 and the right side from 190 to 170. The left side is
  // held at 170, which leaves a width of 0, and the q ends the loop before the size is restored.
  EXPECT_EQ(BoxOf(s.t.ctx), (Corners{170, 100, 170, 100}));
  EXPECT_EQ(s.t.ctx.box.BoxWidth, 0);
  EXPECT_EQ(s.t.ctx.box.BoxHeight, 0);

  Scene r('E', false, 175, 100);
  r.Keys({kCtrlLeft}, "\x1b");  // Esc neither accepts nor cancels
  r.t.host.QueueKey("Q");
  SelectZoomBox(r.t.ctx);
  EXPECT_EQ(r.t.ctx.Answer, "Q");
  // The pass that reads Esc has brought the box back to 4 by 3 before Q is read.
  EXPECT_EQ(r.t.ctx.box.BoxHeight, 3);
  EXPECT_EQ(r.t.ctx.box.BoxWidth, 4);
  EXPECT_EQ(BoxOf(r.t.ctx), (Corners{170, 100, 174, 103}));
}

TEST(SelectZoomBox, GrowsToTheBottomRightAndThenAgainstTheLeftLimit) {
  Scene s('E', false, 200, 100);
  s.Keys(std::vector<int>(22, kShiftF10), "q");
  SelectZoomBox(s.t.ctx);
  EXPECT_EQ(BoxOf(s.t.ctx), (Corners{185, 8, 638, 349}));
  // The width is the difference of the corners, 638 - 185, and the height likewise 349 - 8.
  EXPECT_EQ(s.t.ctx.box.BoxWidth, 453);
  EXPECT_EQ(s.t.ctx.box.BoxHeight, 341);

  // The 23rd press pushes the box past x 170 for one drawing; the next step shrinks it.
  Scene g('E', false, 200, 100);
  g.Keys(std::vector<int>(23, kShiftF10), "q");
  BoxWatcher watcher(g.t.ctx);
  g.t.machine.pixel_observer = &watcher;
  SelectZoomBox(g.t.ctx);
  // The watcher is destroyed before the scene, so the machine must not keep a pointer to it.
  g.t.machine.pixel_observer = nullptr;
  ASSERT_GE(watcher.boxes.size(), 3u);
  const std::vector<Corners> last(watcher.boxes.end() - 3, watcher.boxes.end());
  EXPECT_EQ(last,
            (std::vector<Corners>{{185, 8, 638, 349}, {165, 0, 629, 349}, {170, 0, 629, 345}}));
  EXPECT_EQ(g.t.ctx.box.BoxWidth, 459);
  EXPECT_EQ(g.t.ctx.box.BoxHeight, 345);

  // Further presses settle alternately at 454 by 342 and 458 by 345.
  for (int presses : {24, 25, 26, 27}) {
    SCOPED_TRACE(presses);
    Scene f('E', false, 200, 100);
    f.Keys(std::vector<int>(presses, kShiftF10), "q");
    SelectZoomBox(f.t.ctx);
    const bool even = presses % 2 == 0;
    EXPECT_EQ(BoxOf(f.t.ctx), even ? (Corners{170, 0, 624, 342}) : (Corners{170, 0, 628, 345}));
  }
}

// The outline as it must look when drawn once with a pattern: each side walked from its
// left or lower end, bit 15 of the pattern first; a pixel drawn twice is restored.
std::vector<int> ExpectedOutline(std::vector<int> colors, int height, Corners b, uint16_t style,
                                 int invert) {
  auto side = [&](int x, int y, int dx, int dy, int count) {
    for (int n = 0; n < count; ++n) {
      const int px = x + n * dx, py = y + n * dy;
      // The mask picks bit 15 after the shift, so n = 0 tests bit 15, n = 1 bit 14, and n = 16
      // starts the pattern again. Rows below the screen are skipped because the box may reach y
      // 349 while the 'C' screen has 200 rows.
      if (((style << (n % 16)) & 0x8000) && py >= 0 && py < height) colors[py * 640 + px] ^= invert;
    }
  };
  // Neighbouring sides share their corner pixel. If the pattern is set there for both, the two
  // inversions cancel out, so the sides have to be applied one after the other.
  side(b.x1, b.y1, 1, 0, b.x2 - b.x1 + 1);
  side(b.x2, b.y2, 0, -1, b.y2 - b.y1 + 1);
  side(b.x1, b.y2, 1, 0, b.x2 - b.x1 + 1);
  side(b.x1, b.y2, 0, -1, b.y2 - b.y1 + 1);
  return colors;
}

TEST(SelectZoomBox, DrawsTheDashesOfEachPatternInAllPlanes) {
  for (char adapter : {'E', 'C'}) {
    for (int idle = 0; idle < 8; ++idle) {
      SCOPED_TRACE(std::string(1, adapter) + " idle " + std::to_string(idle));
      Scene s(adapter, false, 300, 150);
      const int height = s.t.machine.screen_height();
      // The keyboard cursor is part of the pixels, so it is taken off while the picture is read
      // and put back before the selection starts.
      ToggleSprite(s.t.ctx);
      const std::vector<int> picture = s.Colors();
      ToggleSprite(s.t.ctx);
      // Whatever plane and function were left selected, the box inverts all four planes.
      s.t.ctx.svc.PortOut(0x3C4, 2);
      // This leaves plane 0 alone writable, and function 0 below replaces pixels instead of
      // inverting them. An outline drawn without selecting both again would come out wrong.
      s.t.ctx.svc.PortOut(0x3C5, 1);
      s.t.ctx.svc.PortOut(0x3CE, 3);
      s.t.ctx.svc.PortOut(0x3CF, 0);
      if (idle > 0) s.t.host.QueueIdle(idle);
      s.t.host.QueueKey("\r");
      SelectZoomBox(s.t.ctx);
      EXPECT_EQ(s.t.ctx.Answer, "\r");
      ASSERT_EQ(BoxOf(s.t.ctx), (Corners{300, 150, 315, 161}));
      // One drawing at the start, one step a pass and one after the key.
      const int style_index = (idle + 2) % 8;
      EXPECT_EQ(s.t.ctx.box.StyleIndex, style_index);
      // On 'E' the inversion flips all four bits of a colour number, on 'C' the lowest one.
      const std::vector<int> expected = ExpectedOutline(
          picture, height, BoxOf(s.t.ctx), s.t.ctx.LineStyle[style_index], adapter == 'E' ? 15 : 1);
      // Compared as a bool so that a failure doesn't print two lists of up to 224,000 numbers.
      EXPECT_TRUE(s.Colors() == expected);
    }
  }
}

TEST(CancelZoomBox, LeavesThePictureAsItWas) {
  for (char adapter : {'E', 'C'}) {
    for (bool mouse : {false, true}) {
      SCOPED_TRACE(std::string(1, adapter) + (mouse ? " mouse" : " keys"));
      Scene s(adapter, mouse, 400, 120);
      if (!mouse) ToggleSprite(s.t.ctx);
      const std::vector<int> picture = s.Colors();
      if (!mouse) ToggleSprite(s.t.ctx);
      // Resizing and moving in between makes the box redraw at many places, so an outline left
      // behind at any of them would show in the final comparison.
      s.Keys({kShiftF10, kRight, kPgDn, kShiftF10, kCtrlRight, kF9}, "q");
      SelectZoomBox(s.t.ctx);
      CancelZoomBox(s.t.ctx);
      if (mouse) {
        EXPECT_TRUE(s.t.machine.mouse.pointer_visible());
      } else {
        // The keyboard cursor comes back at the box's corner.
        EXPECT_EQ(s.t.ctx.cursor.CursorX, s.t.ctx.box.BoxX1);
        EXPECT_EQ(s.t.ctx.cursor.CursorY, s.t.ctx.box.BoxY1);
        ToggleSprite(s.t.ctx);
      }
      EXPECT_TRUE(s.Colors() == picture);
    }
  }
}

TEST(CancelZoomBox, BringsTheKeyboardCursorBackIntoItsRange) {
  for (char adapter : {'E', 'C'}) {
    SCOPED_TRACE(adapter);
    Scene s(adapter, false, 600, 180);
    ToggleSprite(s.t.ctx);
    const std::vector<int> picture = s.Colors();
    ToggleSprite(s.t.ctx);
    // The smallest box pushed into the bottom-right corner: (634, 346)-(638, 349).
    std::vector<int> keys(8, kF9);
    // The presses go past both edges; the box stops there and keeps its 4 by 3.
    keys.insert(keys.end(), 2, kCtrlRight);
    keys.insert(keys.end(), 12, kPgDn);
    s.Keys(keys, "q");
    SelectZoomBox(s.t.ctx);
    EXPECT_EQ(BoxOf(s.t.ctx), (Corners{634, 346, 638, 349}));
    CancelZoomBox(s.t.ctx);
    // The cursor's lowest line is 15 above the picture height: 350 - 15 = 335 and 200 - 15 = 185.
    // The box corner at (634, 346) lies beyond both limits, so the cursor is pulled back.
    const int16_t bottom = adapter == 'E' ? 335 : 185;
    EXPECT_EQ(s.t.ctx.cursor.CursorX, 626);
    EXPECT_EQ(s.t.ctx.cursor.CursorY, bottom);
    ToggleSprite(s.t.ctx);
    EXPECT_TRUE(s.Colors() == picture);
  }
}

TEST(SelectZoomBox, FollowsThePointerAndIgnoresAClickWhileItMovesInBothAxes) {
  // As a coordinate -1 leaves the pointer where it is, and as a button value it leaves the button
  // as it is.
  const int kNoMove = -1;
  const struct {
    const char* name;
    std::vector<std::tuple<int, int, int>> mouse;  // x, y, button
    std::string answer;
    Corners box;
  } cases[] = {
      {"click at rest", {{kNoMove, kNoMove, 1}, {kNoMove, kNoMove, 0}}, "\r", {300, 100, 315, 111}},
      {"click moving in x only",
       {{320, 100, -1}, {kNoMove, kNoMove, 1}, {kNoMove, kNoMove, 0}},
       "\r",
       {320, 100, 335, 111}},
      {"click moving in both",
       {{320, 120, -1}, {kNoMove, kNoMove, 1}, {kNoMove, kNoMove, 0}},
       "q",
       {320, 120, 335, 131}},
      {"pointer over the panel",
       {{100, 200, -1}, {kNoMove, kNoMove, -1}},
       "q",
       {170, 200, 185, 211}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s('E', true, 300, 100);
    for (const auto& [x, y, button] : c.mouse) s.t.host.QueueMouse(x, y, button);
    s.t.host.QueueIdle(1);
    // Ends the loop when the click was ignored. An answer of "\r" therefore proves that the click
    // was taken first.
    s.t.host.QueueKey("q");
    SelectZoomBox(s.t.ctx);
    EXPECT_EQ(s.t.ctx.Answer, c.answer);
    EXPECT_EQ(BoxOf(s.t.ctx), c.box);
    EXPECT_FALSE(s.t.machine.mouse.pointer_visible());
  }
}

// A box pushed against an edge keeps its distance from the pointer however still the
// hand is; a click there still accepts it.
TEST(SelectZoomBox, AClickAcceptsTheBoxPushedAgainstAnEdgeOrACorner) {
  const struct {
    const char* name;
    bool mouse;
    int x, y;               // the pointer, or the keyboard cursor
    std::vector<int> keys;  // pushes the keyboard cursor's box to the edge
    Corners box;
  } cases[] = {
      {"right edge", true, 639, 150, {}, {623, 150, 638, 161}},
      {"bottom edge", true, 400, 349, {}, {400, 338, 415, 349}},
      {"bottom right corner", true, 639, 349, {}, {623, 338, 638, 349}},
      {"top right corner", true, 639, 0, {}, {623, 0, 638, 11}},
      {"bottom left corner", true, 100, 349, {}, {170, 338, 185, 349}},
      {"keys, right edge", false, 626, 150, {kCtrlRight}, {623, 150, 638, 161}},
      {"keys, bottom edge", false, 400, 335, {kPgDn}, {400, 338, 415, 349}},
      {"keys, bottom right corner", false, 626, 335, {kCtrlRight, kPgDn}, {623, 338, 638, 349}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s('E', c.mouse, 300, 100);
    if (c.mouse) {
      s.t.host.QueueMouse(c.x, c.y);
      // The idle passes let the box come to rest against the edge before the click. The pointer at
      // x 639 is then 16 away from the box's left side at 623, a gap that must not count as
      // movement.
      s.t.host.QueueIdle(3);
      s.t.host.QueueMouse(-1, -1, 1);
      s.t.host.QueueMouse(-1, -1, 0);
      s.t.host.QueueIdle(1);
      s.t.host.QueueKey("q");
    } else {
      ToggleSprite(s.t.ctx);
      s.t.ctx.cursor.CursorX = static_cast<int16_t>(c.x);
      s.t.ctx.cursor.CursorY = static_cast<int16_t>(c.y);
      ToggleSprite(s.t.ctx);
      s.Keys(c.keys, "\r");
    }
    SelectZoomBox(s.t.ctx);
    EXPECT_EQ(s.t.ctx.Answer, "\r");
    EXPECT_EQ(BoxOf(s.t.ctx), c.box);
  }
}

TEST(SelectZoomBox, WithAMouseAnArrowKeyIsUndoneByThePointer) {
  Scene s('E', true, 300, 100);
  s.t.host.QueueExtended(kRight);
  // Read in the pass right after the arrow key, q ends the loop while the box is still one pixel
  // to the right.
  s.t.host.QueueKey("q");
  SelectZoomBox(s.t.ctx);
  EXPECT_EQ(s.t.ctx.box.BoxX1, 301);

  Scene b('E', true, 300, 100);
  b.t.host.QueueExtended(kRight);
  // The extra pass lets the box follow the unmoved pointer back to 300.
  b.t.host.QueueIdle(1);
  b.t.host.QueueKey("q");
  SelectZoomBox(b.t.ctx);
  EXPECT_EQ(b.t.ctx.box.BoxX1, 300);
}

}  // namespace
}  // namespace vexa::display
