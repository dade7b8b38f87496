/*
 * Checks pixel, line, box, image, clear, character and scroll drawing by reading a simulated
 * screen back through Machine. The tests set a video mode, or stay in the text mode a new Machine
 * starts in, draw, and compare colour numbers or memory bytes. Machine carries the state that
 * matters: the EGA registers written through PortOut steer later SetPixel calls, so a background
 * has to be painted before XOR or a map mask is selected. Whole-screen comparisons catch writes
 * that land on a wrong pixel as well as missing ones.
 */
#include "pc/graphics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "pc/font.h"
#include "pc/machine.h"

namespace vexa::pc {
namespace {

using Point = std::pair<int, int>;

// Register 3 of the graphics controller holds the logical function in bits 3 and 4, so 18h is
// function 3, XOR, with a rotate count of 0. The index register stays at 3 afterwards.
void SelectXor(Machine& machine) {
  machine.ega.PortOut(0x3ce, 3);
  machine.ega.PortOut(0x3cf, 0x18);
}

// Sequencer register 2 has one enable bit per plane: 05h lets writes through to planes 0 and 2
// only. The setting lasts until the register is written again.
void SetMapMask(Machine& machine, uint8_t value) {
  machine.ega.PortOut(0x3c4, 2);
  machine.ega.PortOut(0x3c5, value);
}

// Every pixel of the screen that is not colour 0.
std::set<Point> LitPixels(const Machine& machine) {
  std::set<Point> lit;
  for (int y = 0; y < machine.screen_height(); ++y) {
    for (int x = 0; x < machine.screen_width(); ++x) {
      if (machine.ColorNumberAt(x, y) != 0) lit.insert({x, y});
    }
  }
  return lit;
}

// A screen where neighbouring pixels differ, so that a misplaced write shows.
void FillPattern(Machine& machine) {
  // SetPixel obeys the logical function and the map mask, so call this before changing either. The
  // steps 7 and 3 are both odd, so even on the CGA, which keeps only the lowest colour bit, pixels
  // side by side or one above the other differ.
  for (int y = 0; y < machine.screen_height(); ++y) {
    for (int x = 0; x < machine.screen_width(); ++x) SetPixel(machine, x, y, x * 7 + y * 3);
  }
}

// Colours are stored row by row, so in the 640-wide graphics modes pixel (x, y) is at y * 640 + x,
// the index the tests use.
std::vector<int> Snapshot(const Machine& machine) {
  std::vector<int> colors;
  for (int y = 0; y < machine.screen_height(); ++y) {
    for (int x = 0; x < machine.screen_width(); ++x) colors.push_back(machine.ColorNumberAt(x, y));
  }
  return colors;
}

// Keeps the reported pixels in call order, with the colour as the observer received it. That makes
// it possible to tell a skipped pixel from one drawn in colour 0.
class RecordingObserver : public PixelObserver {
 public:
  void OnSetPixel(int x, int y, int color) override { pixels.emplace_back(x, y, color); }
  std::vector<std::tuple<int, int, int>> pixels;
};

TEST(SetPixel, EgaColoursAreReducedToFourBits) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kEga640x350);
  // Only the low four bits count: 16 is 10000b and shows 0, 21 is 10101b and shows 5, and -1 has
  // all bits set and shows 15.
  const struct {
    int x, y, color, shown;
  } cases[] = {
      {0, 0, 15, 15}, {639, 349, 9, 9}, {8, 1, 16, 0}, {9, 1, 21, 5}, {10, 1, -1, 15},
  };
  for (const auto& c : cases) {
    SetPixel(machine, c.x, c.y, c.color);
    EXPECT_EQ(machine.ColorNumberAt(c.x, c.y), c.shown) << c.x << "," << c.y;
  }
  // Five pixels were written, but the one given colour 16 stays black. A count of four also shows
  // that no other pixel was touched.
  EXPECT_EQ(LitPixels(machine).size(), 4u);
}

TEST(SetPixel, EgaLeavesTheProgramsRegistersAsTheyWere) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kEga640x350);
  // Pixel 0 is bit 7 of its byte, which 3ch masks out, so SetPixel has to use a bit mask of its
  // own and put the old one back. The index register is left at 5 here, and must be found there
  // again as well.
  machine.ega.PortOut(0x3ce, 8);
  machine.ega.PortOut(0x3cf, 0x3c);  // a bit mask that excludes the pixel below
  machine.ega.PortOut(0x3ce, 5);
  machine.ega.PortOut(0x3cf, 0x08);  // read mode 1
  SetPixel(machine, 0, 0, 6);
  EXPECT_EQ(machine.ColorNumberAt(0, 0), 6);
  EXPECT_EQ(machine.ega.graphics().bit_mask, 0x3c);
  EXPECT_EQ(machine.ega.graphics().mode, 0x08);
  EXPECT_EQ(machine.ega.graphics().index, 5);
}

TEST(SetPixel, EgaXorTwiceRestoresTheScreen) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kEga640x350);
  FillPattern(machine);
  const std::vector<int> before = Snapshot(machine);
  SelectXor(machine);
  SetPixel(machine, 13, 4, 10);
  // The pattern gives 13 * 7 + 4 * 3 = 103, whose low four bits are 7, so the XOR with 10 must
  // show 13.
  const int old = before[4 * 640 + 13];
  EXPECT_EQ(machine.ColorNumberAt(13, 4), old ^ 10);
  EXPECT_EQ(machine.ColorNumberAt(12, 4), before[4 * 640 + 12]);
  EXPECT_EQ(machine.ColorNumberAt(14, 4), before[4 * 640 + 14]);
  SetPixel(machine, 13, 4, 10);
  EXPECT_EQ(Snapshot(machine), before);
}

TEST(SetPixel, EgaWritesOnlyThePlanesOfTheMapMask) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kEga640x350);
  SetPixel(machine, 5, 5, 12);
  SetMapMask(machine, 0x05);
  SetPixel(machine, 5, 5, 3);   // plane 0 gets 1, plane 2 gets 0
  SetPixel(machine, 6, 5, 15);  // planes 0 and 2
  // The first write left 1100b. Through mask 0101b the colour 0011b sets plane 0 and clears plane
  // 2, while planes 1 and 3 keep 0 and 1, which makes 1001b = 9.
  EXPECT_EQ(machine.ColorNumberAt(5, 5), 9);
  EXPECT_EQ(machine.ColorNumberAt(6, 5), 5);
}

// Every logical function with every map mask: in each plane of the mask the pixel's bit
// becomes the function of the colour's bit and the old one; other planes and pixels keep
// theirs, and the latches hold the old bytes.
TEST(SetPixel, EgaFunctionsAndMapMasksPlaneByPlane) {
  for (int function = 0; function < 4; ++function) {
    for (int mask = 0; mask < 16; ++mask) {
      // A new machine for each of the 64 combinations, so that FillPattern runs before any
      // function or mask is selected.
      Machine machine;
      machine.SetVideoMode(VideoMode::kEga640x350);
      FillPattern(machine);
      const std::vector<int> before = Snapshot(machine);
      machine.ega.PortOut(0x3ce, 3);
      machine.ega.PortOut(0x3cf, static_cast<uint8_t>(function << 3));
      SetMapMask(machine, static_cast<uint8_t>(mask));
      // The pattern puts 21 * 7 + 9 * 3 = 174 here, so the old colour is 14 (1110b). With XOR and
      // mask 0011b, planes 0 and 1 become 0 and planes 2 and 3 keep their ones: 12.
      const int x = 21;
      const int y = 9;
      const int color = 0b0110;
      const int old = before[y * 640 + x];
      SetPixel(machine, x, y, color);
      int expected = 0;
      for (int plane = 0; plane < 4; ++plane) {
        const int c = (color >> plane) & 1;
        const int o = (old >> plane) & 1;
        // Indexed by the function number in bits 3 and 4 of the register: 0 replaces, 1 is AND, 2
        // is OR and 3 is XOR.
        const int results[4] = {c, c & o, c | o, c ^ o};
        expected |= (((mask >> plane) & 1) ? results[function] : o) << plane;
      }
      std::vector<int> after = before;
      after[y * 640 + x] = expected;
      EXPECT_EQ(Snapshot(machine), after) << "function " << function << ", map mask " << mask;
      // The old byte is the new one with the pixel's bit (bit 2 for x = 21) turned back.
      for (int plane = 0; plane < 4; ++plane) {
        // Snapshot has read the whole screen since the pixel was set, so this also requires that
        // ColorNumberAt leaves the latches alone. In a plane outside the mask, expected and old
        // agree and the latch must equal the byte in memory.
        EXPECT_EQ(machine.ega.latches()[plane], machine.ega.PlaneByte(plane, y * 80 + x / 8) ^
                                                    (((expected ^ old) >> plane & 1) << 2));
      }
    }
  }
}

TEST(SetPixel, PixelsOffTheScreenAreSkippedAndNotObserved) {
  for (VideoMode mode : {VideoMode::kEga640x350, VideoMode::kCga640x200}) {
    Machine machine;
    machine.SetVideoMode(mode);
    RecordingObserver observer;
    machine.pixel_observer = &observer;
    const int height = mode == VideoMode::kEga640x350 ? 350 : 200;
    // One point beyond each edge and one far outside. Without a range check, x = 640 in row 0
    // would give byte 640 / 8 = 80, which is the first byte of row 1.
    for (const auto& [x, y] : {Point{-1, 0}, {640, 0}, {0, -1}, {0, height}, {-5000, 9000}}) {
      SetPixel(machine, x, y, 1);
    }
    EXPECT_TRUE(LitPixels(machine).empty());
    EXPECT_TRUE(observer.pixels.empty());
    // The last pixel of the screen is still valid. Colour 17 reduces to 1 both with four bits and
    // with one, so the observer must be given the reduced colour in both modes.
    SetPixel(machine, 639, height - 1, 17);
    ASSERT_EQ(observer.pixels.size(), 1u);
    EXPECT_EQ(observer.pixels[0], std::make_tuple(639, height - 1, 1));
  }
}

TEST(SetPixel, TextModeDrawsNothing) {
  Machine machine;
  RecordingObserver observer;
  machine.pixel_observer = &observer;
  // No mode has been set, so the machine is still in text mode.
  SetPixel(machine, 0, 0, 15);
  EXPECT_TRUE(LitPixels(machine).empty());
  EXPECT_TRUE(observer.pixels.empty());
}

TEST(SetPixel, CgaReplacesTheBitInTheInterlacedMemory) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kCga640x200);
  const struct {
    int x, y;
    int offset;  // even rows from 0, odd rows from 2000h, 80 bytes a row
    uint8_t bit;
  } cases[] = {
      {0, 0, 0x0000, 0x80},
      {0, 1, 0x2000, 0x80},
      {9, 2, 81, 0x40},
      {15, 3, 0x2000 + 80 + 1, 0x01},
      {639, 199, 0x2000 + 99 * 80 + 79, 0x01},
  };
  for (const auto& c : cases) {
    SetPixel(machine, c.x, c.y, 3);  // odd: white
    // Comparing the whole byte shows that its other seven pixels stay dark. The black write below
    // empties the byte again, so no case depends on an earlier one.
    EXPECT_EQ(machine.cga.Byte(c.offset), c.bit) << c.x << "," << c.y;
    EXPECT_EQ(machine.ColorNumberAt(c.x, c.y), 1);
    SetPixel(machine, c.x, c.y, 2);  // even: black, replacing the white
    EXPECT_EQ(machine.cga.Byte(c.offset), 0);
  }
}

std::set<Point> LineSet(std::initializer_list<Point> points) {
  return {points};
}

// Both ends of a run belong to it: {0, 3} is four pixels. Several runs describe the dashes of a
// styled line.
std::set<Point> RunX(int y, std::initializer_list<std::pair<int, int>> runs) {
  std::set<Point> points;
  for (const auto& [from, to] : runs) {
    for (int x = from; x <= to; ++x) points.insert({x, y});
  }
  return points;
}

// The vertical counterpart of RunX, again with inclusive ends. The order of the runs does not
// matter, because the result is a set.
std::set<Point> RunY(int x, std::initializer_list<std::pair<int, int>> runs) {
  std::set<Point> points;
  for (const auto& [from, to] : runs) {
    for (int y = from; y <= to; ++y) points.insert({x, y});
  }
  return points;
}

// The style is used from bit 15 down and starts over after 16 pixels. Lines at least as wide as
// they are tall begin at the left end, taller ones at the lower end, whichever end is passed
// first. From (10, 19) upwards, ff00h lights rows 19 to 12, skips 11 to 4 and lights 3 to 0. For
// the line from x = -4, f0f0h spends its first four ones off the screen, skips 0 to 3 and lights 4
// to 7.
TEST(DrawLine, StyleWordAndDirection) {
  const struct {
    const char* what;
    int x1, y1, x2, y2;
    uint16_t style;
    std::set<Point> expected;
  } cases[] = {
      {"F0F0h over 20 pixels: bit 15 again at the 17th", 0, 5, 19, 5, 0xf0f0,
       RunX(5, {{0, 3}, {8, 11}, {16, 19}})},
      {"given right to left, still drawn from the left end", 19, 5, 0, 5, 0xff00,
       RunX(5, {{0, 7}, {16, 19}})},
      {"vertical, drawn from the lower end upwards", 10, 0, 10, 19, 0xff00,
       RunY(10, {{12, 19}, {0, 3}})},
      {"vertical given bottom to top", 10, 19, 10, 0, 0xff00, RunY(10, {{12, 19}, {0, 3}})},
      {"pixels off the screen use up style bits", -4, 0, 11, 0, 0xf0f0, RunX(0, {{4, 7}})},
      {"45 degrees down to the right", 0, 0, 5, 5, 0xffff,
       LineSet({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}})},
      {"45 degrees up to the right", 0, 5, 5, 0, 0xffff,
       LineSet({{0, 5}, {1, 4}, {2, 3}, {3, 2}, {4, 1}, {5, 0}})},
      {"45 degrees counts as wide: starts at the left end", 5, 0, 0, 5, 0x8000, LineSet({{0, 5}})},
      {"a tall line starts at its lower end", 3, 0, 4, 10, 0x8000, LineSet({{4, 10}})},
      {"a single point", 7, 7, 7, 7, 0xffff, LineSet({{7, 7}})},
      {"style 0 draws nothing", 0, 0, 30, 0, 0x0000, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new machine per case keeps the pixels of one line out of the next comparison.
    Machine machine;
    machine.SetVideoMode(VideoMode::kEga640x350);
    DrawLine(machine, c.x1, c.y1, c.x2, c.y2, 4, c.style);
    EXPECT_EQ(LitPixels(machine), c.expected);
  }
}

// Each pixel of a line whose long axis spans an odd number of steps is the one
// nearest to the true line in its column (or row); there are no ties to break.
TEST(DrawLine, PixelsAreNearestToTheTrueLine) {
  // The long axes span 7, 31, 37, 21 and 639 steps. A tie would need 2 * dy * i to be an odd
  // multiple of |dx|, and an even number cannot be that when |dx| is odd. So the expected pixels
  // do not depend on the end from which DrawLine starts.
  const struct {
    int x1, y1, x2, y2;
  } cases[] = {
      {0, 0, 7, 3}, {2, 20, 33, 9}, {100, 100, 91, 63}, {5, 0, 0, 21}, {0, 0, 639, 349},
  };
  for (const auto& c : cases) {
    Machine machine;
    machine.SetVideoMode(VideoMode::kEga640x350);
    // No style is passed: the default must be solid, since the expected set has a pixel at every
    // step of the long axis.
    DrawLine(machine, c.x1, c.y1, c.x2, c.y2, 1);
    const int dx = c.x2 - c.x1;
    const int dy = c.y2 - c.y1;
    std::set<Point> expected;
    if (std::abs(dx) >= std::abs(dy)) {
      for (int i = 0; i <= std::abs(dx); ++i) {
        const int x = c.x1 + (dx < 0 ? -i : i);
        // y = y1 + dy * i / |dx|, rounded to the nearest integer.
        const int twice = 2 * dy * i;
        const int denominator = 2 * std::abs(dx);
        // Integer division truncates towards zero, so half the denominator is added with the sign
        // of the numerator. For the line from (2, 20) to (33, 9) at i = 2, twice is -44, and (-44
        // - 31) / 62 gives -1, the nearest integer to -22 / 31.
        const int rounded =
            (twice >= 0 ? twice + std::abs(dx) : twice - std::abs(dx)) / denominator;
        expected.insert({x, c.y1 + rounded});
      }
    } else {
      // Steeper lines step along y and round x, with the roles of dx and dy exchanged.
      for (int i = 0; i <= std::abs(dy); ++i) {
        const int y = c.y1 + (dy < 0 ? -i : i);
        const int twice = 2 * dx * i;
        const int denominator = 2 * std::abs(dy);
        const int rounded =
            (twice >= 0 ? twice + std::abs(dy) : twice - std::abs(dy)) / denominator;
        expected.insert({c.x1 + rounded, y});
      }
    }
    EXPECT_EQ(LitPixels(machine), expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

TEST(DrawLine, DrawnTwiceUnderXorLeavesTheScreen) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kEga640x350);
  FillPattern(machine);
  const std::vector<int> before = Snapshot(machine);
  SelectXor(machine);
  // The two calls cancel only if both start the style at the same end and with bit 15. The line
  // has 581 pixels, so a style carried over from the first call would be out of step in the
  // second.
  DrawLine(machine, 600, 10, 20, 300, 11, 0xcccc);
  // Guards against a DrawLine that draws nothing, which would pass the last comparison too.
  EXPECT_NE(Snapshot(machine), before);
  DrawLine(machine, 600, 10, 20, 300, 11, 0xcccc);
  EXPECT_EQ(Snapshot(machine), before);
}

TEST(DrawBox, FourSidesEachStartingTheStyleAfresh) {
  // With style 8000h each side draws only its first pixel: the top from its left end,
  // the right side from its lower end, the bottom from its left end, the left side
  // from its lower end. The lower left corner is drawn twice.
  Machine machine;
  machine.SetVideoMode(VideoMode::kEga640x350);
  DrawBox(machine, 10, 10, 20, 15, 1, 0x8000);
  EXPECT_EQ(LitPixels(machine), LineSet({{10, 10}, {20, 15}, {10, 15}}));

  // Setting the mode again must blank the screen: a dot left over from the first box would be
  // toggled off by the XOR.
  machine.SetVideoMode(VideoMode::kEga640x350);
  SelectXor(machine);
  DrawBox(machine, 10, 10, 20, 15, 1, 0x8000);
  // The bottom and left sides both draw (10, 15), so XOR sets it and then clears it again.
  EXPECT_EQ(LitPixels(machine), LineSet({{10, 10}, {20, 15}}));
}

TEST(DrawBox, SolidOutline) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kCga640x200);
  // The box is 4 pixels wide and 3 high, so its outline has 2 * (4 + 3) - 4 = 10 pixels and (4, 3)
  // and (5, 3) stay dark.
  DrawBox(machine, 3, 2, 6, 4, 1);
  EXPECT_EQ(
      LitPixels(machine),
      LineSet({{3, 2}, {4, 2}, {5, 2}, {6, 2}, {6, 3}, {6, 4}, {5, 4}, {4, 4}, {3, 4}, {3, 3}}));
}

TEST(Image, GetThenPutXorTwiceRestoresOnEga) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kEga640x350);
  FillPattern(machine);
  Image image;
  // x 3..12 spans two bytes, neither of them whole. The corners may come in any order.
  ASSERT_TRUE(GetImage(machine, 12, 6, 3, 2, image));
  ASSERT_EQ(image.width, 10);
  ASSERT_EQ(image.height, 5);
  for (int row = 0; row < 5; ++row) {
    for (int column = 0; column < 10; ++column) {
      // Whatever the order of the corners, the image starts at the upper left one, (3, 2), and
      // stores its rows one after another without padding.
      EXPECT_EQ(image.colors[row * 10 + column], machine.ColorNumberAt(3 + column, 2 + row));
    }
  }

  // The program's registers: XOR selected, an odd bit mask, set/reset enabled.
  SelectXor(machine);
  machine.ega.PortOut(0x3ce, 8);
  machine.ega.PortOut(0x3cf, 0x3c);
  machine.ega.PortOut(0x3ce, 1);
  machine.ega.PortOut(0x3cf, 0x05);
  // A copy, not a reference: it has to keep the values from before the put.
  const Ega::GraphicsController registers = machine.ega.graphics();
  const std::vector<int> before = Snapshot(machine);

  // The source began at bit position 3 of a byte and x = 21 is position 5, so the rows have to be
  // shifted by two pixels to fit.
  ASSERT_TRUE(PutImageXor(machine, 21, 40, image));
  // The area checked is one pixel larger than the image on all sides, to catch writes past its
  // edges.
  for (int y = 39; y <= 45; ++y) {
    for (int x = 20; x <= 31; ++x) {
      const bool inside = x >= 21 && x <= 30 && y >= 40 && y <= 44;
      const int old = before[y * 640 + x];
      const int expected = inside ? old ^ image.colors[(y - 40) * 10 + (x - 21)] : old;
      EXPECT_EQ(machine.ColorNumberAt(x, y), expected) << x << "," << y;
    }
  }
  // The put does not restore the map mask. It leaves only plane 0 enabled, and a SetPixel that
  // follows without a new mask would write that plane alone.
  EXPECT_EQ(machine.ega.sequencer().map_mask, 0x01);
  const Ega::GraphicsController& after = machine.ega.graphics();
  EXPECT_EQ(after.data_rotate, registers.data_rotate);
  EXPECT_EQ(after.bit_mask, registers.bit_mask);
  EXPECT_EQ(after.mode, registers.mode);
  EXPECT_EQ(after.enable_set_reset, registers.enable_set_reset);
  EXPECT_EQ(after.set_reset, registers.set_reset);

  // The second put must reach all planes although the map mask was left at plane 0.
  ASSERT_TRUE(PutImageXor(machine, 21, 40, image));
  EXPECT_EQ(Snapshot(machine), before);
}

TEST(Image, GetThenPutXorTwiceRestoresOnCga) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kCga640x200);
  FillPattern(machine);
  Image image;
  ASSERT_TRUE(GetImage(machine, 0, 0, 15, 3, image));
  const std::vector<int> before = Snapshot(machine);
  // Moving by one pixel each way shifts the bits within the bytes and sends even rows to the odd
  // bank and odd rows to the even one. The target overlaps the source, which does no harm because
  // the image holds its own colours.
  ASSERT_TRUE(PutImageXor(machine, 1, 1, image));
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 16; ++column) {
      EXPECT_EQ(machine.ColorNumberAt(1 + column, 1 + row),
                before[(1 + row) * 640 + 1 + column] ^ image.colors[row * 16 + column]);
    }
  }
  ASSERT_TRUE(PutImageXor(machine, 1, 1, image));
  EXPECT_EQ(Snapshot(machine), before);
}

TEST(Image, RectanglesMustLieWhollyOnTheScreen) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kEga640x350);
  Image image;
  // Corners are inclusive, so x = 640 and y = 350 are the first positions outside. Nothing is
  // clipped: one column or row too many refuses the whole rectangle.
  EXPECT_FALSE(GetImage(machine, 630, 0, 640, 5, image));
  EXPECT_FALSE(GetImage(machine, 0, -1, 5, 5, image));
  EXPECT_FALSE(GetImage(machine, 0, 340, 5, 350, image));
  ASSERT_TRUE(GetImage(machine, 630, 340, 639, 349, image));
  EXPECT_TRUE(PutImageXor(machine, 630, 340, image));
  EXPECT_FALSE(PutImageXor(machine, 631, 340, image));
  EXPECT_FALSE(PutImageXor(machine, 630, 341, image));
  EXPECT_FALSE(PutImageXor(machine, -1, 0, image));

  machine.SetVideoMode(VideoMode::kCga640x200);
  // The 10 x 10 image taken in the EGA mode is still usable here. From y = 195 it would reach row
  // 204, past the last row 199, while from y = 190 it ends exactly there.
  EXPECT_FALSE(PutImageXor(machine, 0, 195, image));
  EXPECT_TRUE(PutImageXor(machine, 0, 190, image));
  EXPECT_FALSE(GetImage(machine, 0, 0, 1, 200, image));

  machine.SetVideoMode(VideoMode::kText80x25);
  EXPECT_FALSE(GetImage(machine, 0, 0, 1, 1, image));
}

TEST(ClearDisplay, EveryPixelOrCellBecomesBlank) {
  for (VideoMode mode : {VideoMode::kEga640x350, VideoMode::kCga640x200}) {
    Machine machine;
    machine.SetVideoMode(mode);
    FillPattern(machine);
    ClearDisplay(machine);
    EXPECT_TRUE(LitPixels(machine).empty());
  }
  // On the EGA only the screen's 28000 bytes of each plane are cleared, and a monitor
  // sees the change.
  Machine ega;
  ega.SetVideoMode(VideoMode::kEga640x350);
  // 350 rows of 80 bytes make 28000, so offset 27999 is the last byte on the screen and 28000 the
  // first one behind it.
  ega.ega.SetPlaneByte(2, 28000, 0x5a);
  ega.ega.SetPlaneByte(0, 27999, 0x01);
  // Read after the two plane writes, so that only ClearDisplay can account for the increase.
  const uint64_t before = ega.display_changes();
  ClearDisplay(ega);
  EXPECT_EQ(ega.ega.PlaneByte(0, 27999), 0);
  EXPECT_EQ(ega.ega.PlaneByte(2, 28000), 0x5a);
  EXPECT_GT(ega.display_changes(), before);
  Machine machine;
  DrawCharacter(machine, 24, 79, 'X', 7);
  ClearDisplay(machine);
  EXPECT_EQ(machine.text.At(24, 79).character, ' ');
}

// Right and bottom are included. It draws with SetPixel, so a selected function or map mask
// applies to it as well.
void FillRect(Machine& machine, int left, int top, int right, int bottom, int color) {
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) SetPixel(machine, x, y, color);
  }
}

TEST(DrawCharacter, EgaCellIsOpaqueWhateverTheRegisters) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kEga640x350);
  // Covers the character cell under test and the eight cells around it, so both the cell and its
  // neighbours start out in colour 10.
  FillRect(machine, 16, 14, 39, 55, 10);
  SelectXor(machine);
  SetMapMask(machine, 0x01);
  DrawCharacter(machine, 2, 3, 'A', 12);  // cell x 24..31, y 28..41
  const uint8_t* glyph = Glyph8x14('A');
  for (int line = 0; line < 14; ++line) {
    for (int bit = 0; bit < 8; ++bit) {
      // Unlit glyph pixels must turn 0 rather than keep the 10 beneath them. If the selected XOR
      // took effect, lit pixels would show 10 ^ 12 = 6 instead of 12.
      const int expected = (glyph[line] & (0x80 >> bit)) ? 12 : 0;
      EXPECT_EQ(machine.ColorNumberAt(24 + bit, 28 + line), expected) << bit << "," << line;
    }
  }
  // The neighbouring cells keep their pixels.
  for (int y = 27; y <= 42; ++y) {
    EXPECT_EQ(machine.ColorNumberAt(23, y), 10);
    EXPECT_EQ(machine.ColorNumberAt(32, y), 10);
  }
  EXPECT_EQ(machine.ColorNumberAt(24, 27), 10);
  EXPECT_EQ(machine.ColorNumberAt(24, 42), 10);
}

TEST(DrawCharacter, CgaCellUsesTheEightRowFont) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kCga640x200);
  FillRect(machine, 0, 0, 23, 31, 1);
  DrawCharacter(machine, 1, 1, 'M', 3);  // cell x 8..15, y 8..15
  // Only the lowest colour bit counts, so 2 draws black on black and wipes the cell, while the 3
  // above draws in white.
  DrawCharacter(machine, 3, 0, 'M', 2);  // colour 0: the cell goes black
  const uint8_t* glyph = Glyph8x8('M');
  for (int line = 0; line < 8; ++line) {
    for (int bit = 0; bit < 8; ++bit) {
      EXPECT_EQ(machine.ColorNumberAt(8 + bit, 8 + line), (glyph[line] >> (7 - bit)) & 1);
      EXPECT_EQ(machine.ColorNumberAt(bit, 24 + line), 0);
    }
  }
  EXPECT_EQ(machine.ColorNumberAt(16, 8), 1);
  EXPECT_EQ(machine.ColorNumberAt(8, 16), 1);
}

TEST(DrawCharacter, TextModeSetsTheCell) {
  Machine machine;
  DrawCharacter(machine, 24, 79, 'Q', 0x1c);
  EXPECT_EQ(machine.text.At(24, 79).character, 'Q');
  // Only the low four bits of the colour reach the attribute: 1ch is stored as 0ch.
  EXPECT_EQ(machine.text.At(24, 79).attribute, 0x0c);
}

TEST(ScrollTextUp, EgaMovesFourteenPixelRows) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kEga640x350);
  FillRect(machine, 0, 14, 7, 27, 3);        // text row 1, column 0
  FillRect(machine, 632, 336, 639, 349, 5);  // text row 24, column 79
  ScrollTextUp(machine);
  EXPECT_EQ(machine.ColorNumberAt(0, 0), 3);
  EXPECT_EQ(machine.ColorNumberAt(7, 13), 3);
  EXPECT_EQ(machine.ColorNumberAt(0, 14), 0);
  // The last text row, pixel rows 336 to 349, moves up by 14 to 322 to 335, and the rows it leaves
  // must be black.
  EXPECT_EQ(machine.ColorNumberAt(639, 322), 5);
  EXPECT_EQ(machine.ColorNumberAt(639, 335), 5);
  EXPECT_EQ(machine.ColorNumberAt(639, 336), 0);
  EXPECT_EQ(machine.ColorNumberAt(639, 349), 0);
}

TEST(ScrollTextUp, CgaMovesEightPixelRowsAcrossTheInterlace) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kCga640x200);
  SetPixel(machine, 1, 9, 1);    // odd row, moves to row 1
  SetPixel(machine, 2, 10, 1);   // even row, moves to row 2
  SetPixel(machine, 3, 199, 1);  // last row, moves to row 191
  SetPixel(machine, 4, 3, 1);    // first text row, scrolled away
  // Eight screen rows are four rows in each bank of the interlaced memory, so a pixel stays in its
  // bank: row 9 moves to row 1, both odd.
  ScrollTextUp(machine);
  EXPECT_EQ(LitPixels(machine), LineSet({{1, 1}, {2, 2}, {3, 191}}));
}

TEST(ScrollTextUp, TextModeMovesTheCells) {
  Machine machine;
  DrawCharacter(machine, 1, 5, 'x', 7);
  DrawCharacter(machine, 24, 0, 'y', 7);
  ScrollTextUp(machine);
  EXPECT_EQ(machine.text.At(0, 5).character, 'x');
  EXPECT_EQ(machine.text.At(23, 0).character, 'y');
  // The row that becomes free at the bottom is filled with blanks, so 'y' must not remain there as
  // a second copy.
  EXPECT_EQ(machine.text.At(24, 0).character, ' ');
}

}  // namespace
}  // namespace vexa::pc
