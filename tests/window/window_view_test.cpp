#include "window/window_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa::window {
namespace {

std::string Extended(int scan_code) {
  return std::string(1, '\0') + static_cast<char>(scan_code);
}

// ---- Shape and placement of the emulated screen.

TEST(WindowShape, MonitorShapeIsFourByThreeForEveryMode) {
  struct Case {
    int width, height;
    bool square;
    ViewShape expected;
  };
  const Case cases[] = {
      {640, 350, false, {640, 480}},  // EGA and text mode on a 4:3 tube
      {640, 200, false, {640, 480}},  // CGA on the same tube
      {640, 350, true, {640, 350}},
      {640, 200, true, {640, 200}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShapeFor(c.width, c.height, c.square), c.expected)
        << c.width << "x" << c.height << (c.square ? " square" : " monitor");
  }
}

TEST(WindowShape, FitShapeLetterboxesAndCentres) {
  struct Case {
    ViewShape shape;
    int output_width, output_height;
    ViewRect expected;
  };
  const Case cases[] = {
      {{640, 480}, 640, 480, {0, 0, 640, 480}},        // exact fit
      {{640, 480}, 1280, 960, {0, 0, 1280, 960}},      // exact double
      {{640, 480}, 1920, 1080, {240, 0, 1440, 1080}},  // wide: bars left and right
      {{640, 480}, 800, 1000, {0, 200, 800, 600}},     // tall: bars top and bottom
      {{640, 350}, 1280, 720, {0, 10, 1280, 700}},     // square EGA pixels, double
      {{640, 200}, 1280, 400, {0, 0, 1280, 400}},      // square CGA pixels, double
      {{640, 200}, 1000, 1000, {0, 343, 1000, 313}},   // 1000 * 200 / 640 = 312.5 rounds up
      {{640, 480}, 0, 0, {0, 0, 0, 0}},                // minimised window
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitShape(c.shape, c.output_width, c.output_height), c.expected)
        << c.shape.width << "x" << c.shape.height << " in " << c.output_width << "x"
        << c.output_height;
  }
}

TEST(WindowShape, FitShapeAlwaysLiesInsideTheOutput) {
  for (const ViewShape shape : {ViewShape{640, 480}, ViewShape{640, 350}, ViewShape{640, 200}}) {
    for (int w = 100; w <= 2000; w += 97) {
      for (int h = 100; h <= 1500; h += 89) {
        const ViewRect view = FitShape(shape, w, h);
        EXPECT_GE(view.x, 0);
        EXPECT_GE(view.y, 0);
        EXPECT_LE(view.x + view.width, w);
        EXPECT_LE(view.y + view.height, h);
        // One side fills the output; the aspect is kept to within the rounding of a pixel.
        EXPECT_TRUE(view.width == w || view.height == h);
        const double aspect = static_cast<double>(shape.width) / shape.height;
        EXPECT_NEAR(view.width, view.height * aspect, aspect / 2 + 1e-9);
      }
    }
  }
}

// ---- The window pointer and the screen pixels.

TEST(WindowPointerMapping, OutputPointsFallOnTheirPixels) {
  struct Case {
    ViewRect view;
    int screen_width, screen_height;
    double x, y;
    ScreenPoint expected;
  };
  const Case cases[] = {
      // 640 x 350 stretched to 1280 x 960: a pixel is 2 wide and 960 / 350 = 2.743 tall.
      {{0, 0, 1280, 960}, 640, 350, 0.0, 0.0, {0, 0}},
      {{0, 0, 1280, 960}, 640, 350, 1.9, 2.7, {0, 0}},
      {{0, 0, 1280, 960}, 640, 350, 2.0, 2.8, {1, 1}},
      {{0, 0, 1280, 960}, 640, 350, 640.0, 480.0, {320, 175}},
      {{0, 0, 1280, 960}, 640, 350, 1279.9, 959.9, {639, 349}},
      // Pillarboxed 640 x 200 in 1920 x 1080: the screen starts at x = 240.
      {{240, 0, 1440, 1080}, 640, 200, 240.0, 0.0, {0, 0}},
      {{240, 0, 1440, 1080}, 640, 200, 242.3, 5.5, {1, 1}},
      // Over the black bars and outside the window the pointer stays at the edge.
      {{240, 0, 1440, 1080}, 640, 200, 100.0, 540.0, {0, 100}},
      {{240, 0, 1440, 1080}, 640, 200, 1800.0, 540.0, {639, 100}},
      {{0, 10, 1280, 700}, 640, 350, -50.0, -50.0, {0, 0}},
      {{0, 10, 1280, 700}, 640, 350, 5000.0, 5000.0, {639, 349}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutputToScreen(c.view, c.screen_width, c.screen_height, c.x, c.y), c.expected)
        << "(" << c.x << ", " << c.y << ")";
  }
}

TEST(WindowPointerMapping, WarpedPointerLandsOnTheSamePixel) {
  // The host pointer goes to the centre of the pixel the program chose; mapping it
  // back must give that pixel, at integer and at stretched scales.
  struct Case {
    ViewRect view;
    int screen_width, screen_height;
  };
  const Case cases[] = {
      {{0, 0, 640, 480}, 640, 350},   {{0, 0, 1280, 960}, 640, 350},
      {{0, 0, 1280, 960}, 640, 200},  {{240, 0, 1440, 1080}, 640, 350},
      {{0, 10, 1280, 700}, 640, 350}, {{0, 0, 640, 200}, 640, 200},
  };
  for (const Case& c : cases) {
    int mismatches = 0;
    for (int y = 0; y < c.screen_height; ++y) {
      for (int x = 0; x < c.screen_width; ++x) {
        const OutputPoint point = ScreenToOutput(c.view, c.screen_width, c.screen_height, x, y);
        EXPECT_TRUE(ContainsPoint(c.view, point.x, point.y));
        const ScreenPoint back =
            OutputToScreen(c.view, c.screen_width, c.screen_height, point.x, point.y);
        if (back.x != x || back.y != y) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0) << c.view.width << "x" << c.view.height << " for " << c.screen_width
                             << "x" << c.screen_height;
  }
}

TEST(WindowPointerMapping, ContainsPointHasInclusiveTopLeftExclusiveBottomRight) {
  const ViewRect view{10, 20, 100, 50};
  EXPECT_TRUE(ContainsPoint(view, 10, 20));
  EXPECT_TRUE(ContainsPoint(view, 109.9, 69.9));
  EXPECT_FALSE(ContainsPoint(view, 110, 40));
  EXPECT_FALSE(ContainsPoint(view, 50, 70));
  EXPECT_FALSE(ContainsPoint(view, 9.9, 40));
  EXPECT_FALSE(ContainsPoint(view, 50, 19.9));
}

// ---- The driver's arrow pointer.

TEST(WindowSharpScaling, PrescaleIsTheLargestWholeFactorThatFitsEachAxis) {
  const struct {
    int screen_w, screen_h, view_w, view_h;
    Prescale prescale;
  } cases[] = {
      {640, 350, 640, 480, {1, 1}},    // the 4:3 window at scale 1: 480 / 350 = 1.37
      {640, 350, 1280, 960, {2, 2}},   // 960 / 350 = 2.74
      {640, 350, 2560, 1920, {4, 5}},  // 1920 / 350 = 5.49
      {640, 200, 1280, 960, {2, 4}},   // 960 / 200 = 4.8
      {640, 350, 1280, 700, {2, 2}},   // square pixels at scale 2: exact
      {640, 350, 320, 175, {1, 1}},    // smaller than the screen: at least once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.view_w) + "x" + std::to_string(c.view_h));
    EXPECT_EQ(SharpPrescale(c.screen_w, c.screen_h, c.view_w, c.view_h), c.prescale);
  }
}

// Two rows of one pixel each, black over white, scaled in height by hand: the position
// of output row y in the prescaled rows is (y + 0.5) * rows / height - 0.5.
TEST(WindowSharpScaling, EveryRowBecomesTheSameBlockWithASoftEdgeOnlyAtTheFraction) {
  pc::Frame two_rows{1, 2, {0x000000, 0xffffff}};
  const struct {
    int height;
    std::vector<uint32_t> column;
  } cases[] = {
      // 2 rows to 3: no whole factor; positions -0.17, 0.5, 1.17.
      {3, {0x000000, 0x808080, 0xffffff}},
      // 2 to 5: doubled to B B W W first, then positions -0.1, 0.7, 1.5, 2.3, 3.1, so
      // each row keeps two full pixels and they share the grey between them. Nearest
      // sampling would give rows 3 and 2 pixels high.
      {5, {0x000000, 0x000000, 0x808080, 0xffffff, 0xffffff}},
      // 2 to 6: a whole multiple, plain repetition.
      {6, {0x000000, 0x000000, 0x000000, 0xffffff, 0xffffff, 0xffffff}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    const pc::Frame scaled = SharpScaleFrame(two_rows, 1, c.height);
    ASSERT_EQ(scaled.width, 1);
    ASSERT_EQ(scaled.height, c.height);
    EXPECT_EQ(scaled.rgb, c.column);
  }
}

TEST(WindowSharpScaling, WholeMultiplesRepeatEveryPixelExactly) {
  pc::Frame frame{3, 2, {0x102030, 0x405060, 0x708090, 0xa0b0c0, 0xd0e0f0, 0x010203}};
  const pc::Frame scaled = SharpScaleFrame(frame, 6, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(scaled.rgb[y * 6 + x], frame.rgb[(y / 3) * 3 + x / 2]) << x << "," << y;
}

TEST(WindowArrow, PatternIsAnOutlinedArrowWithItsTipAtTheHotSpot) {
  const auto& pattern = PointerPattern();
  ASSERT_EQ(static_cast<int>(pattern.size()), kPointerHeight);
  auto at = [&](int row, int column) -> char {
    if (row < 0 || row >= kPointerHeight || column < 0 || column >= kPointerWidth) return '.';
    return pattern[row][column];
  };
  EXPECT_EQ(at(0, 0), 'B') << "the tip is the hot spot";
  int white = 0;
  for (int row = 0; row < kPointerHeight; ++row) {
    ASSERT_EQ(static_cast<int>(pattern[row].size()), kPointerWidth) << "row " << row;
    for (int column = 0; column < kPointerWidth; ++column) {
      const char dot = at(row, column);
      ASSERT_TRUE(dot == 'B' || dot == 'W' || dot == '.') << row << "," << column;
      // An arrow pointing up and left lies on or below its diagonal.
      if (dot != '.') {
        EXPECT_LE(column, row) << row << "," << column;
      }
      if (dot != 'W') continue;
      ++white;
      // The white inside is closed by the black outline: no white pixel touches the
      // transparent outside, so the arrow shows on white and on black alike.
      const int neighbours[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      for (const auto& n : neighbours) {
        EXPECT_NE(at(row + n[0], column + n[1]), '.') << "white at " << row << "," << column;
      }
    }
  }
  EXPECT_GT(white, 20);
}

pc::Frame FilledFrame(int width, int height, uint32_t rgb) {
  pc::Frame frame;
  frame.width = width;
  frame.height = height;
  frame.rgb.assign(static_cast<std::size_t>(width) * height, rgb);
  return frame;
}

TEST(WindowArrow, DrawPointerPaintsOnlyThePatternAtThePosition) {
  constexpr uint32_t kBackground = 0x123456;
  pc::Frame frame = FilledFrame(640, 350, kBackground);
  DrawPointer(frame, 100, 50);
  const auto& pattern = PointerPattern();
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const uint32_t pixel = frame.rgb[y * frame.width + x];
      const int row = y - 50;
      const int column = x - 100;
      char dot = '.';
      if (row >= 0 && row < kPointerHeight && column >= 0 && column < kPointerWidth)
        dot = pattern[row][column];
      const uint32_t expected = dot == 'B' ? 0x000000 : dot == 'W' ? 0xffffff : kBackground;
      ASSERT_EQ(pixel, expected) << x << "," << y;
    }
  }
}

TEST(WindowArrow, DrawPointerClipsAtTheScreenEdges) {
  constexpr uint32_t kBackground = 0x00aa00;
  const auto& pattern = PointerPattern();
  auto colour_of = [](char dot) -> uint32_t {
    return dot == 'B' ? 0x000000 : dot == 'W' ? 0xffffff : kBackground;
  };
  // At the bottom-right corner only the tip's first pixels are on the screen.
  pc::Frame frame = FilledFrame(640, 200, kBackground);
  DrawPointer(frame, 639, 199);
  EXPECT_EQ(frame.rgb.size(), 640u * 200u);
  EXPECT_EQ(frame.rgb[199 * 640 + 639], colour_of(pattern[0][0]));
  EXPECT_EQ(frame.rgb[199 * 640 + 638], kBackground);
  // Partly off the top-left: screen pixel (0, 0) shows pattern pixel (5, 5).
  frame = FilledFrame(640, 200, kBackground);
  DrawPointer(frame, -5, -5);
  for (int y = 0; y < kPointerHeight - 5; ++y) {
    for (int x = 0; x < kPointerWidth - 5; ++x) {
      EXPECT_EQ(frame.rgb[y * 640 + x], colour_of(pattern[y + 5][x + 5])) << x << "," << y;
    }
  }
  // Wholly off the screen: nothing changes.
  frame = FilledFrame(640, 200, kBackground);
  DrawPointer(frame, 700, 50);
  DrawPointer(frame, 10, -40);
  for (const uint32_t pixel : frame.rgb) ASSERT_EQ(pixel, kBackground);
}

// ---- Host keys and PC keys.

TEST(WindowKeys, NamedKeysGiveTheirBiosCodesWithTheStrongestModifier) {
  struct Case {
    const char* name;
    bool shift, ctrl, alt;
    std::string expected;
  };
  // The codes are those of the PC BIOS keyboard service.
  const Case cases[] = {
      {"Enter", false, false, false, "\r"},
      {"Esc", false, false, false, "\x1b"},
      {"Backspace", false, false, false, "\b"},
      {"Tab", false, false, false, "\t"},
      {"Tab", true, false, false, Extended(15)},
      {"Left", false, false, false, Extended(75)},
      {"Right", false, false, false, Extended(77)},
      {"Up", false, false, false, Extended(72)},
      {"Down", false, false, false, Extended(80)},
      {"Left", false, true, false, Extended(115)},
      {"Right", false, true, false, Extended(116)},
      {"PgUp", false, false, false, Extended(73)},
      {"PgDn", false, false, false, Extended(81)},
      {"Home", false, false, false, Extended(71)},
      {"End", false, false, false, Extended(79)},
      {"Ins", false, false, false, Extended(82)},
      {"Del", false, false, false, Extended(83)},
      {"F1", false, false, false, Extended(59)},
      {"F9", false, false, false, Extended(67)},
      {"F10", false, false, false, Extended(68)},
      {"F1", true, false, false, Extended(84)},
      {"F9", true, false, false, Extended(92)},
      {"F10", true, false, false, Extended(93)},
      {"F1", false, false, true, Extended(104)},
      {"F4", false, false, true, Extended(107)},
      {"F10", false, false, true, Extended(113)},
      // Alt ranks above Ctrl, Ctrl above Shift.
      {"Left", true, true, false, Extended(115)},
      {"F1", false, true, true, Extended(104)},
      {"F2", true, false, true, Extended(105)},
  };
  for (const Case& c : cases) {
    const KeyPress press = PcKeyForPress(c.name, c.shift, c.ctrl, c.alt);
    ASSERT_TRUE(press.key.has_value()) << c.name;
    EXPECT_EQ(*press.key, c.expected)
        << c.name << " shift " << c.shift << " ctrl " << c.ctrl << " alt " << c.alt;
    EXPECT_FALSE(press.drops_text) << c.name;
  }
}

TEST(WindowKeys, CharacterKeysComeFromTextUnlessCtrlOrAltIsHeld) {
  struct Case {
    const char* name;
    bool shift, ctrl, alt;
    std::optional<std::string> expected;
    bool drops_text;
  };
  const Case cases[] = {
      {"a", false, false, false, std::nullopt, false},  // typed: arrives as text
      {"a", true, false, false, std::nullopt, false},
      {"7", false, false, false, std::nullopt, false},
      {"Space", false, false, false, std::nullopt, false},
      {"a", false, true, false, "\x01", true},  // Ctrl+A is the control character 1
      {"z", false, true, false, "\x1a", true},
      {"c", true, true, false, "\x03", true},
      {"q", false, false, true, Extended(16), true},  // Alt+letter: the letter's scan code
      {"a", false, false, true, Extended(30), true},
      {"m", false, false, true, Extended(50), true},
      {"1", false, false, true, Extended(120), true},  // Alt+digit: 120 for 1 .. 129 for 0
      {"0", false, false, true, Extended(129), true},
      {"5", false, true, false, std::nullopt, true},  // no such PC key, and no text either
  };
  for (const Case& c : cases) {
    const KeyPress press = PcKeyForPress(c.name, c.shift, c.ctrl, c.alt);
    EXPECT_EQ(press.key, c.expected)
        << c.name << " shift " << c.shift << " ctrl " << c.ctrl << " alt " << c.alt;
    EXPECT_EQ(press.drops_text, c.drops_text) << c.name;
  }
}

TEST(WindowKeys, KeypadGivesTheCursorKeysWithoutNumLock) {
  struct Case {
    const char* label;
    bool num_lock;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {"8", false, "Up"},
      {"2", false, "Down"},
      {"4", false, "Left"},
      {"6", false, "Right"},
      {"9", false, "PgUp"},
      {"3", false, "PgDn"},
      {"7", false, "Home"},
      {"1", false, "End"},
      {"0", false, "Ins"},
      {".", false, "Del"},
      {"5", false, std::nullopt},
      {"Enter", false, "Enter"},
      {"Enter", true, "Enter"},
      {"8", true, std::nullopt},  // with Num Lock the digit is typed as
                                  // text
      {".", true, std::nullopt},
      {"0", true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeypadKeyName(c.label, c.num_lock), c.expected) << c.label << " " << c.num_lock;
  }
}

TEST(WindowKeys, TextGivesOneKeyPerPrintableAsciiOrCodePage437Character) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"e", {"e"}},
      {"-0.75", {"-", "0", ".", "7", "5"}},
      {"aB ~", {"a", "B", " ", "~"}},
      // Code page 437 above 7Fh, from the IBM table: e acute 82h, u umlaut 81h, n tilde
      // A4h, pound 9Ch, German sharp s E1h, one half ABh, full block DBh, nbsp FFh.
      {"\xc3\xa9", {"\x82"}},
      {"\xc3\xbc\xc3\xb1\xc2\xa3", {"\x81", "\xa4", "\x9c"}},
      {"\xc3\x9f\xc2\xbd\xe2\x96\x88\xc2\xa0", {"\xe1", "\xab", "\xdb", "\xff"}},
      {"x\xe2\x82\xac", {"x"}},      // the euro sign is not in the code page: dropped
      {"\xc3(", {"("}},              // a broken sequence is dropped, the rest kept
      {"\xf0\x9f\x98\x80!", {"!"}},  // a four-byte character outside the code page
      {"a\tb\x7f", {"a", "b"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PcKeysForText(c.text), c.expected) << c.text;
}

TEST(WindowScreenshot, NameCarriesTheLocalDateAndTime) {
  std::tm time{};
  time.tm_year = 2024 - 1900;
  time.tm_mon = 2;  // March
  time.tm_mday = 5;
  time.tm_hour = 7;
  time.tm_min = 8;
  time.tm_sec = 9;
  EXPECT_EQ(ScreenshotName(time), "vexaplot-20240305-070809.png");
  time.tm_year = 1987 - 1900;
  time.tm_mon = 11;
  time.tm_mday = 31;
  time.tm_hour = 23;
  time.tm_min = 59;
  time.tm_sec = 58;
  EXPECT_EQ(ScreenshotName(time), "vexaplot-19871231-235958.png");
}

// ---- The point under the pointer, the export's view line and the help.

TEST(WindowPointText, PicturePixelsGiveTheirPointWithDigitsToTellNeighboursApart) {
  plane::View deep = plane::DefaultView(100);
  deep.XCoord = -0.75;
  deep.YCoord = 0.1;
  deep.SideLength = 1e-10;
  plane::View cga = plane::DefaultView(100);
  cga.adapter = plane::Adapter::kCga;
  struct Case {
    plane::View view;
    int x;
    int y;
    std::optional<std::string> text;
  };
  // The default square: StepY = 2.55 / 350 lies between 10^-3 and 10^-2, so three
  // decimals; the bottom-left pixel is the corner itself, the top-right one is
  // (-2 + 464 * 2.55 / 465, -1.25 + 349 * 2.55 / 350) = (0.5445..., 1.2927...). On the
  // CGA the step is 2.55 / 200, also three decimals. A side of 1e-10 makes a step of
  // 2.9e-13: thirteen decimals.
  const Case cases[] = {
      {plane::DefaultView(100), 170, 349, "x -2.000 y -1.250"},
      {plane::DefaultView(100), 171, 349, "x -1.995 y -1.250"},
      {plane::DefaultView(100), 634, 0, "x 0.545 y 1.293"},
      {plane::DefaultView(100), 169, 100, std::nullopt},
      {plane::DefaultView(100), 635, 100, std::nullopt},
      {cga, 170, 199, "x -2.000 y -1.250"},
      {cga, 300, 200, std::nullopt},
      {deep, 170, 349, "x -0.7500000000000 y 0.1000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PointText(c.view, c.x, c.y), c.text) << c.x << "," << c.y;
  }
}

TEST(WindowExportLine, RenderOptionsNameTheView) {
  EXPECT_EQ(RenderOptionsFor(plane::DefaultView(100)),
            "--view -2 -1.25 2.55 --count 100 --offset 0");
  plane::View view = plane::DefaultView(250);
  view.XCoord = -0.1;
  view.ColorOffset = 7;
  view.adapter = plane::Adapter::kCga;
  EXPECT_EQ(RenderOptionsFor(view), "--view -0.1 -1.25 2.55 --count 250 --offset 7 --adapter C");
}

TEST(WindowHelp, EveryKeyHasALineThatFitsTheTextScreen) {
  const std::vector<std::string>& lines = HelpLines();
  EXPECT_LE(lines.size(), static_cast<std::size_t>(kHelpRows - 2));
  std::string all;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), static_cast<std::size_t>(kHelpColumns)) << line;
    all += line + "\n";
  }
  for (const char* key : {" Q ",    " Enter ",   " C ",     " O ",       " T ",    " I ",   " N ",
                          " L, S ", " R ",       "Palette", "F9",        "F10",    "Mouse", "wheel",
                          "F11",    "Alt+Enter", " F12 ",   "Shift+F12", "F7, F8", " F1 "}) {
    EXPECT_NE(all.find(key), std::string::npos) << key;
  }
}

TEST(WindowHelp, FrameHoldsTheLinesOnItsGroundAndTheBottomLineLast) {
  const pc::Frame empty = HelpFrame({}, "");
  ASSERT_EQ(empty.width, 640);
  ASSERT_EQ(empty.height, 350);
  const uint32_t ground = empty.rgb[0];
  for (uint32_t pixel : empty.rgb) ASSERT_EQ(pixel, ground);
  // A full block (code page 437 DBh) in the first column of the bottom line fills its
  // cell, rows 336 to 349, and nothing else.
  const pc::Frame bottom = HelpFrame({}, std::string(1, static_cast<char>(0xDB)));
  int inked = 0;
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (bottom.rgb[y * 640 + x] == ground) continue;
      ++inked;
      EXPECT_TRUE(y >= 336 && x < 8) << x << "," << y;
    }
  }
  EXPECT_GT(inked, 0);
}

}  // namespace
}  // namespace vexa::window
