#include "pc/monitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "hardware/ega_colors.h"
#include "pc/font.h"
#include "pc/graphics.h"
#include "pc/machine.h"

namespace vexa::pc {
namespace {

TEST(EgaColorToRgb, TwoThirdsAndOneThirdBitsPerPrimary) {
  const struct {
    uint8_t value;
    uint32_t rgb;
  } cases[] = {
      {0x00, 0x000000}, {0x01, 0x0000aa}, {0x02, 0x00aa00},
      {0x04, 0xaa0000}, {0x06, 0xaaaa00},  // red and green at two thirds
      {0x14, 0xaa5500},                    // red two thirds, green one third: brown
      {0x08, 0x000055}, {0x10, 0x005500}, {0x20, 0x550000},
      {0x0b, 0x00aaff},  // blue at both levels is full
      {0x38, 0x555555}, {0x3e, 0xffff55}, {0x3f, 0xffffff},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hardware::ega::ColorToRgb(c.value), c.rgb) << "value " << int{c.value};
  }
}

TEST(EgaColorToRgb, DefaultPaletteShowsTheSixteenPcColours) {
  // Black, blue, green, cyan, red, magenta, brown, light grey, and the bright eight.
  const std::array<uint32_t, 16> kPcColours = {
      0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
      0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
  };
  Machine machine;
  machine.SetVideoMode(VideoMode::kEga640x350);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(hardware::ega::ColorToRgb(machine.ega.palette()[i]), kPcColours[i])
        << "register " << i;
  }
  EXPECT_EQ(machine.ega.border(), 0);
}

uint32_t At(const Frame& frame, int x, int y) {
  return frame.rgb[y * frame.width + x];
}

TEST(RenderFrame, EgaShowsColourNumbersThroughThePaletteRegisters) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kEga640x350);
  SetPixel(machine, 0, 0, 6);
  SetPixel(machine, 639, 349, 15);
  SetPixel(machine, 9, 1, 1);
  Frame frame;
  RenderFrame(machine, frame);
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 350);
  ASSERT_EQ(frame.rgb.size(), 640u * 350u);
  EXPECT_EQ(At(frame, 0, 0), 0xaa5500u);
  EXPECT_EQ(At(frame, 639, 349), 0xffffffu);
  EXPECT_EQ(At(frame, 9, 1), 0x0000aau);
  EXPECT_EQ(At(frame, 8, 1), 0x000000u);

  std::array<uint8_t, 16> registers = hardware::ega::kPowerOnPalette;
  registers[0] = 0x01;
  registers[6] = 0x3f;
  machine.ega.LoadPalette(registers, 0x01);
  RenderFrame(machine, frame);
  EXPECT_EQ(At(frame, 0, 0), 0xffffffu);
  EXPECT_EQ(At(frame, 8, 1), 0x0000aau);
}

TEST(RenderFrame, CgaIsBlackAndWhite) {
  Machine machine;
  machine.SetVideoMode(VideoMode::kCga640x200);
  SetPixel(machine, 3, 1, 1);
  SetPixel(machine, 639, 199, 1);
  Frame frame;
  RenderFrame(machine, frame);
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 200);
  ASSERT_EQ(frame.rgb.size(), 640u * 200u);
  EXPECT_EQ(At(frame, 3, 1), 0xffffffu);
  EXPECT_EQ(At(frame, 639, 199), 0xffffffu);
  EXPECT_EQ(std::count(frame.rgb.begin(), frame.rgb.end(), 0xffffffu), 2);
  EXPECT_EQ(std::count(frame.rgb.begin(), frame.rgb.end(), 0u), 640 * 200 - 2);
}

TEST(RenderFrame, TextModeDrawsCellsWithTheDefaultColours) {
  Machine machine;
  machine.text.Set(0, 0, {'A', 0x0e});     // yellow
  machine.text.Set(24, 79, {0xdb, 0x06});  // a full block in brown
  Frame frame;
  RenderFrame(machine, frame);
  ASSERT_EQ(frame.width, 640);
  ASSERT_EQ(frame.height, 350);
  const uint8_t* glyph = Glyph8x14('A');
  for (int line = 0; line < 14; ++line) {
    for (int bit = 0; bit < 8; ++bit) {
      const uint32_t expected = (glyph[line] & (0x80 >> bit)) ? 0xffff55u : 0u;
      EXPECT_EQ(At(frame, bit, line), expected);
    }
  }
  for (int y = 336; y < 350; ++y) {
    for (int x = 632; x < 640; ++x) EXPECT_EQ(At(frame, x, y), 0xaa5500u);
  }
  // Blank cells elsewhere.
  EXPECT_EQ(At(frame, 8, 0), 0u);
  EXPECT_EQ(At(frame, 631, 340), 0u);
}

// The character generators: codes are code page 437 characters.
// The underline stands on scan lines 11 and 12 of the cursor's cell in its foreground
// colour, only when asked for, only in text mode; every other pixel is as without it.
TEST(RenderFrame, TextCursorIsAnUnderlineAtTheCursorCellOnlyInTextMode) {
  Machine machine;
  machine.text.Set(3, 10, {'A', 0x0e});  // yellow
  machine.text_cursor = {3, 10};
  Frame plain, with_cursor;
  RenderFrame(machine, plain);
  RenderFrame(machine, with_cursor, true);
  ASSERT_EQ(plain.rgb.size(), with_cursor.rgb.size());
  std::set<std::pair<int, int>> changed;
  for (int y = 0; y < plain.height; ++y)
    for (int x = 0; x < plain.width; ++x)
      if (plain.rgb[y * 640 + x] != with_cursor.rgb[y * 640 + x]) changed.insert({x, y});
  std::set<std::pair<int, int>> underline;
  for (int line : {11, 12})
    for (int x = 80; x < 88; ++x) underline.insert({x, 3 * 14 + line});
  // Where the glyph already lights a pixel of those lines, it stays lit: compare colours.
  for (const auto& [x, y] : underline) EXPECT_EQ(with_cursor.rgb[y * 640 + x], 0xffff55u);
  for (const auto& pixel : changed) EXPECT_TRUE(underline.count(pixel)) << pixel.first;

  // The blink: 8 frames on, 8 off.
  EXPECT_TRUE(CursorBlinkOn(0));
  EXPECT_TRUE(CursorBlinkOn(7));
  EXPECT_FALSE(CursorBlinkOn(8));
  EXPECT_FALSE(CursorBlinkOn(15));
  EXPECT_TRUE(CursorBlinkOn(16));

  machine.SetVideoMode(VideoMode::kEga640x350);
  Frame graphics, graphics_cursor;
  RenderFrame(machine, graphics);
  RenderFrame(machine, graphics_cursor, true);
  EXPECT_EQ(graphics.rgb, graphics_cursor.rgb);
}

// Code page 437 draws something for every code but the three blanks (00h, 20h and the
// no-break space FFh), in both character generators.
TEST(Font, BothFontsDrawAllTwoHundredFiftySixCodes) {
  for (int code = 0; code < 256; ++code) {
    const bool blank = code == 0x00 || code == 0x20 || code == 0xff;
    const uint8_t* tall = Glyph8x14(static_cast<uint8_t>(code));
    const uint8_t* small = Glyph8x8(static_cast<uint8_t>(code));
    EXPECT_EQ(std::all_of(tall, tall + 14, [](uint8_t row) { return row == 0; }), blank) << code;
    EXPECT_EQ(std::all_of(small, small + 8, [](uint8_t row) { return row == 0; }), blank) << code;
  }
  // The 8 x 8 font draws e acute (82h) with its e, and e diaeresis (89h) with the
  // Cyrillic io, the same letter.
  EXPECT_TRUE(std::equal(Glyph8x8(0x82), Glyph8x8(0x82) + 8, Glyph8x8('e')));
  EXPECT_FALSE(std::equal(Glyph8x8(0x89), Glyph8x8(0x89) + 8, Glyph8x8('e')));
}

TEST(Font, PrintableAsciiIsDrawnAndDistinct) {
  for (const auto& [name, glyph, rows] :
       {std::tuple{"8x14", &Glyph8x14, 14}, std::tuple{"8x8", &Glyph8x8, 8}}) {
    SCOPED_TRACE(name);
    std::set<std::vector<uint8_t>> seen;
    for (int code = 0x21; code <= 0x7e; ++code) {
      const uint8_t* g = glyph(static_cast<uint8_t>(code));
      std::vector<uint8_t> shape(g, g + rows);
      EXPECT_TRUE(std::any_of(shape.begin(), shape.end(), [](uint8_t row) { return row != 0; }))
          << "code " << code;
      EXPECT_TRUE(seen.insert(shape).second) << "code " << code << " repeats a glyph";
    }
    for (uint8_t blank : {0x00, 0x20, 0xff}) {
      const uint8_t* g = glyph(blank);
      EXPECT_TRUE(std::all_of(g, g + rows, [](uint8_t row) { return row == 0; }))
          << "code " << int{blank};
    }
  }
}

TEST(Font, ShapesThatCodePage437Fixes) {
  for (const auto& [name, glyph, rows] :
       {std::tuple{"8x14", &Glyph8x14, 14}, std::tuple{"8x8", &Glyph8x8, 8}}) {
    SCOPED_TRACE(name);
    const uint8_t* full = glyph(0xdb);
    EXPECT_TRUE(std::all_of(full, full + rows, [](uint8_t row) { return row == 0xff; }));
    const uint8_t* lower = glyph(0xdc);
    EXPECT_TRUE(
        std::all_of(lower + rows / 2, lower + rows, [](uint8_t row) { return row == 0xff; }));
    EXPECT_TRUE(std::all_of(lower, lower + rows / 2, [](uint8_t row) { return row == 0; }));
    // The vertical line of the box drawings runs through every row unchanged, and the
    // cross joins it with a horizontal line from edge to edge.
    const uint8_t* vertical = glyph(0xb3);
    EXPECT_NE(vertical[0], 0);
    EXPECT_TRUE(
        std::all_of(vertical, vertical + rows, [&](uint8_t row) { return row == vertical[0]; }));
    const uint8_t* cross = glyph(0xc5);
    EXPECT_EQ(cross[0], vertical[0]);
    EXPECT_EQ(cross[rows - 1], vertical[0]);
    EXPECT_TRUE(std::any_of(cross, cross + rows, [](uint8_t row) { return row == 0xff; }));
    // The double-line cross is not the single-line one.
    EXPECT_FALSE(std::equal(cross, cross + rows, glyph(0xce)));
  }
}

}  // namespace
}  // namespace vexa::pc
