/*
 * Turns plain sizes, points, key names and view values into what the window needs, without keeping
 * anything between calls except constant tables. The shape from ShapeFor goes to FitShape, and the
 * rectangle that gives is the input for the point mappings and the hit test. SharpScaleFrame and
 * DrawPointer work on finished frames, one making a new frame and the other changing its argument.
 * Keyboard input takes two separate routes: PcKeyForPress handles named keys and Ctrl or Alt
 * combinations, PcKeysForText handles typed characters. HelpFrame depends on the way HelpLines
 * lays out its lines.
 */
#include "window/window_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "common/result.h"
#include "export/view.h"
#include "pc/font.h"
#include "pc/keys.h"
#include "pc/text_screen.h"

namespace vexa::window {
namespace {

// Rounds a / b to the nearest integer for the non-negative sizes used here.
int RoundedQuotient(long long a, long long b) {
  // Adding half the divisor before dividing rounds halves up, and doubling both sides keeps that
  // half whole: 1926 / 4 is 481.5 and gives (3852 + 4) / 8 = 482. b must be positive.
  return static_cast<int>((2 * a + b) / (2 * b));
}

constexpr uint32_t kPointerBlack = 0x000000;
constexpr uint32_t kPointerWhite = 0xffffff;

}  // namespace

// The height of the screen plays no part in the 4:3 case: a width of 640 gives 1920 / 4 = 480 for
// every mode.
ViewShape ShapeFor(int screen_width, int screen_height, bool square_pixels) {
  if (square_pixels) return {screen_width, screen_height};
  // The monitor's 4:3 tube at the screen's width.
  return {screen_width, RoundedQuotient(3LL * screen_width, 4)};
}

ViewRect FitShape(ViewShape shape, int output_width, int output_height) {
  // An empty rectangle stands for "nothing to show"; OutputToScreen and ContainsPoint both accept
  // it. The test also keeps the divisors below from being zero.
  if (shape.width <= 0 || shape.height <= 0 || output_width <= 0 || output_height <= 0) return {};
  ViewRect view;
  // Compare the aspects by cross-multiplying, so that an exact fit stays exact.
  if (1LL * output_width * shape.height >= 1LL * output_height * shape.width) {
    // The output is at least as wide as the shape, so the height is filled. A 640 x 480 shape in
    // 1920 x 1200 compares 921600 with 768000, gets 1600 x 1200 and leaves a bar of 160 on each
    // side.
    view.height = output_height;
    view.width = RoundedQuotient(1LL * output_height * shape.width, shape.height);
  } else {
    // The output is narrower than the shape, so the width is filled: 640 x 480 in 1000 x 1000
    // becomes 1000 x 750 with y = 125.
    view.width = output_width;
    view.height = RoundedQuotient(1LL * output_width * shape.height, shape.width);
  }
  // An odd remainder leaves the extra pixel on the right or at the bottom.
  view.x = (output_width - view.width) / 2;
  view.y = (output_height - view.height) / 2;
  return view;
}

ScreenPoint OutputToScreen(const ViewRect& view, int screen_width, int screen_height,
                           double output_x, double output_y) {
  if (view.width <= 0 || view.height <= 0) return {};
  // Output pixels are measured from the view's corner and scaled down to screen pixels: with a 640
  // pixel screen in a view 960 wide at x = 0, output 100 gives 66.67, hence pixel 66.
  const double sx = std::floor((output_x - view.x) * screen_width / view.width);
  const double sy = std::floor((output_y - view.y) * screen_height / view.height);
  // The clamp comes before the conversion because a double outside the range of int has no defined
  // int value. The screen sizes must be at least 1 for the bounds to be in order.
  return {static_cast<int>(std::clamp(sx, 0.0, static_cast<double>(screen_width - 1))),
          static_cast<int>(std::clamp(sy, 0.0, static_cast<double>(screen_height - 1)))};
}

OutputPoint ScreenToOutput(const ViewRect& view, int screen_width, int screen_height, int screen_x,
                           int screen_y) {
  if (screen_width <= 0 || screen_height <= 0) return {};
  // The half pixel aims at the middle of the pixel's block, away from the borders where rounding
  // could tip the way back to a neighbour. At 960 / 640, pixel 66 goes to 99.75, which maps back
  // to 66.5 and floors to 66.
  return {view.x + (screen_x + 0.5) * view.width / screen_width,
          view.y + (screen_y + 0.5) * view.height / screen_height};
}

bool ContainsPoint(const ViewRect& view, double x, double y) {
  // The right and bottom edges are outside, so a view 960 wide at x = 0 ends before 960, and an
  // empty view contains no point.
  return x >= view.x && x < view.x + view.width && y >= view.y && y < view.y + view.height;
}

Prescale SharpPrescale(int screen_width, int screen_height, int view_width, int view_height) {
  if (screen_width <= 0 || screen_height <= 0) return {};
  // Integer division gives the largest whole factor that fits: 640 x 350 in 1280 x 960 gives 2 and
  // 2, since 960 / 350 is 2.74. A view smaller than the screen would give 0, which the lower limit
  // raises to 1.
  return {std::max(1, view_width / screen_width), std::max(1, view_height / screen_height)};
}

pc::Frame SharpScaleFrame(const pc::Frame& frame, int width, int height) {
  // The samples are read from the frame's pixels, which must cover its size.
  VEXA_CHECK(frame.rgb.size() == static_cast<std::size_t>(std::max(frame.width, 0)) *
                                     static_cast<std::size_t>(std::max(frame.height, 0)));
  pc::Frame out;
  // Empty input or an empty target gives a frame without pixels.
  if (frame.width <= 0 || frame.height <= 0 || width <= 0 || height <= 0) return out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<std::size_t>(width) * height);
  const Prescale prescale = SharpPrescale(frame.width, frame.height, width, height);
  // The size of the prescaled picture, which is never built: the lambda below finds its pixels in
  // the source frame by dividing the position.
  const int wide = frame.width * prescale.x;
  const int tall = frame.height * prescale.y;
  // The prescaled picture's pixel at (x, y) is the frame's at (x / factor, y / factor).
  auto prescaled = [&](int x, int y) {
    return frame.rgb[static_cast<std::size_t>(y / prescale.y) * frame.width + x / prescale.x];
  };
  // The position in the prescaled picture that an output pixel centre falls on, as the
  // two neighbours and the weight of the second.
  struct Sample {
    int first, second;
    double weight;
  };
  auto sample = [](int out_index, int out_size, int in_size) {
    // Pixel centres lie at half positions, so both sizes are compared at + 0.5 and the result is
    // moved back to an index. For 350 rows prescaled to 700 and shown at 960, output row 2 gives
    // 2.5 * 700 / 960 - 0.5 = 1.32: prescaled rows 1 and 2, which are frame rows 0 and 1, mixed
    // with weight 0.32.
    const double position = (out_index + 0.5) * in_size / out_size - 0.5;
    // Output row 0 in the same example falls at -0.14; clamping makes it the edge row itself
    // instead of a read before the picture.
    const double clamped = std::clamp(position, 0.0, static_cast<double>(in_size - 1));
    const int first = static_cast<int>(std::floor(clamped));
    // At the last position there is no next pixel, so both neighbours are the same one.
    const int second = std::min(first + 1, in_size - 1);
    return Sample{first, second, clamped - first};
  };
  for (int y = 0; y < height; ++y) {
    const Sample sy = sample(y, height, tall);
    for (int x = 0; x < width; ++x) {
      const Sample sx = sample(x, width, wide);
      // The order matters to the mixing below: 0 and 1 are the upper pair, 2 and 3 the lower pair,
      // left before right.
      const uint32_t corners[4] = {prescaled(sx.first, sy.first), prescaled(sx.second, sy.first),
                                   prescaled(sx.first, sy.second), prescaled(sx.second, sy.second)};
      uint32_t rgb = 0;
      // Each 8-bit channel is mixed on its own, so that no carry passes from one colour to
      // another; the bits above the third channel stay zero.
      for (int shift = 0; shift <= 16; shift += 8) {
        auto channel = [&](int i) { return static_cast<double>((corners[i] >> shift) & 0xff); };
        const double top = channel(0) + (channel(1) - channel(0)) * sx.weight;
        const double bottom = channel(2) + (channel(3) - channel(2)) * sx.weight;
        const double value = top + (bottom - top) * sy.weight;
        // The weights lie between 0 and 1, so the value stays within 0 to 255 and fits its byte
        // after rounding.
        rgb |= static_cast<uint32_t>(std::lround(value)) << shift;
      }
      out.rgb[static_cast<std::size_t>(y) * width + x] = rgb;
    }
  }
  return out;
}

const std::vector<std::string_view>& PointerPattern() {
  // Built at the first call and kept for the whole run, so callers may hold the reference.
  static const std::vector<std::string_view> kPattern = {
      "B..........",  //
      "BB.........",  //
      "BWB........",  //
      "BWWB.......",  //
      "BWWWB......",  //
      "BWWWWB.....",  //
      "BWWWWWB....",  //
      "BWWWWWWB...",  //
      "BWWWWWWWB..",  //
      "BWWWWWWWWB.",  //
      "BWWWWWBBBBB",  //
      "BWWBWWB....",  //
      "BWB.BWWB...",  //
      "BB..BWWB...",  //
      "B....BWWB..",  //
      ".....BWWB..",  //
      "......BB...",  //
  };
  return kPattern;
}

void DrawPointer(pc::Frame& frame, int x, int y) {
  const auto& pattern = PointerPattern();
  for (int row = 0; row < static_cast<int>(pattern.size()); ++row) {
    const int py = y + row;
    // Clipping is done dot by dot, so a tip outside the frame still shows the part of the arrow
    // that reaches in. With the tip at x = 638 on a 640 pixel frame, only columns 0 and 1 are
    // drawn.
    if (py < 0 || py >= frame.height) continue;
    for (int column = 0; column < static_cast<int>(pattern[row].size()); ++column) {
      const int px = x + column;
      if (px < 0 || px >= frame.width) continue;
      const char dot = pattern[row][column];
      if (dot == 'B' || dot == 'W') {
        frame.rgb[static_cast<std::size_t>(py) * frame.width + px] =
            dot == 'B' ? kPointerBlack : kPointerWhite;
      }
    }
  }
}

KeyPress PcKeyForPress(std::string_view name, bool shift, bool ctrl, bool alt) {
  // The order of the tests is the ranking: Ctrl and Shift together give Ctrl, and Alt wins over
  // both.
  const pc::KeyModifier modifier = alt     ? pc::KeyModifier::kAlt
                                   : ctrl  ? pc::KeyModifier::kCtrl
                                   : shift ? pc::KeyModifier::kShift
                                           : pc::KeyModifier::kNone;
  // "Space" is the one longer name that types a character, so it must follow the text route too,
  // or a plain space would arrive twice.
  const bool character_key = name.size() == 1 || name == "Space";
  if (character_key) {
    // Bytes above 7Eh are refused whether char is signed or not: they are then either negative or
    // too large.
    if (name.size() == 1 && (name[0] < 0x20 || name[0] > 0x7e)) return {};
    // Typed characters arrive as text, which knows the keyboard layout and Shift.
    if (!ctrl && !alt) return {};
    return {pc::KeyStringFor(name, modifier), true};
  }
  return {pc::KeyStringFor(name, modifier), false};
}

std::optional<std::string_view> KeypadKeyName(std::string_view label, bool num_lock) {
  // Tested before Num Lock, because Enter types no digit and is the same key in both states.
  if (label == "Enter") return "Enter";
  if (num_lock) return std::nullopt;
  // The cursor keys printed under the keypad digits.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kKeypad = {{
      {"0", "Ins"},
      {"1", "End"},
      {"2", "Down"},
      {"3", "PgDn"},
      {"4", "Left"},
      {"6", "Right"},
      {"7", "Home"},
      {"8", "Up"},
      {"9", "PgUp"},
      {".", "Del"},
  }};
  for (const auto& [digit, key] : kKeypad) {
    // The "5" has no entry, so it gives no name even with Num Lock off. The names are literals and
    // stay valid after the call.
    if (digit == label) return key;
  }
  return std::nullopt;
}

namespace {

// The characters of code page 437 from 80h to FFh, as Unicode code points: the accented
// letters, the box drawing, Greek and mathematical signs of the PC's character set.
constexpr std::array<char32_t, 128> kCodePage437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

// Decodes one UTF-8 sequence at the start of text and removes it; a malformed byte
// decodes as U+FFFD, which no PC key has.
char32_t TakeCodePoint(std::string_view& text) {
  // The text must not be empty. At least one byte is removed on each path, which is what ends the
  // loop in PcKeysForText.
  const auto lead = static_cast<unsigned char>(text.front());
  // The leading one bits of the first byte tell the length of the sequence; 0 marks a continuation
  // byte or another value that cannot start one.
  const int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xe  ? 3
                     : (lead >> 3) == 0x1e ? 4
                                           : 0;
  if (length == 0 || static_cast<int>(text.size()) < length) {
    text.remove_prefix(1);
    return 0xfffd;
  }
  // The shift leaves just the payload bits of the lead byte: 1Fh for two bytes, 0Fh for three and
  // 07h for four.
  char32_t code = length == 1 ? lead : lead & (0x7f >> length);
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0) != 0x80) {
      // Only the lead byte is dropped, so the byte that broke the sequence is decoded afresh: C3h
      // 41h gives U+FFFD and then "A".
      text.remove_prefix(1);
      return 0xfffd;
    }
    // Each continuation byte adds six bits: for C3h A9h, 3 shifted by six is C0h, and with 29h
    // that makes E9h.
    code = (code << 6) | (next & 0x3f);
  }
  text.remove_prefix(length);
  return code;
}

}  // namespace

std::vector<std::string> PcKeysForText(std::string_view utf8) {
  std::vector<std::string> keys;
  while (!utf8.empty()) {
    const char32_t code = TakeCodePoint(utf8);
    // Control characters and 7Fh fail this test and are not in the table either, so a line break
    // in the text gives no key.
    if (code >= 0x20 && code <= 0x7e) {
      keys.emplace_back(1, static_cast<char>(code));
      continue;
    }
    // A character the PC's code page has reaches the buffer as its code, as the
    // keyboard of a PC with that layout gives it; the others have no key and are dropped.
    for (std::size_t i = 0; i < kCodePage437High.size(); ++i) {
      if (kCodePage437High[i] == code) {
        // The table starts at code 80h, so the index is the distance from there: U+00E9 stands at
        // index 2 and gives 82h.
        keys.emplace_back(1, static_cast<char>(0x80 + i));
        break;
      }
    }
  }
  return keys;
}

std::string ScreenshotName(const std::tm& local_time) {
  std::array<char, 64> text{};
  // The length leaves out the closing NUL; it would be 0, and the name empty, if the text did not
  // fit. A four-digit year makes 28 characters. The name goes no finer than seconds, so two calls
  // within one second give the same one.
  const std::size_t length =
      std::strftime(text.data(), text.size(), "vexaplot-%Y%m%d-%H%M%S.png", &local_time);
  return std::string(text.data(), length);
}

}  // namespace vexa::window

namespace vexa::window {

// The panel and the picture share the 640 columns of the screen.
static_assert(kPictureLeft + plane::kPicWidth <= 640);

std::optional<std::string> PointText(const plane::View& view, int screen_x, int screen_y) {
  const int column = screen_x - kPictureLeft;
  const int pic_height = plane::PicHeightFor(view.adapter);
  if (column < 0 || column >= plane::kPicWidth || screen_y < 0 || screen_y >= pic_height)
    return std::nullopt;
  const exporter::PixelGrid grid = exporter::GridForScreen(view, 1);
  // Neighbouring pixels lie a step apart; with 10^-d no larger than the smaller step
  // the two round to different texts.
  const double step = std::min(std::fabs(grid.StepX), std::fabs(grid.StepY));
  // A step of 0.0055 has -log10 = 2.26, rounded up to 3 decimals. Steps of 1 or more need none,
  // and the clamp removes the negative counts they would give. A zero or non-finite step has no
  // usable logarithm and keeps 0.
  int decimals = 0;
  if (step > 0.0 && std::isfinite(step))
    decimals = std::clamp(static_cast<int>(std::ceil(-std::log10(step))), 0, 17);
  char text[128];
  std::snprintf(text, sizeof text, "x %.*f y %.*f", decimals, grid.PointX(column), decimals,
                grid.PointY(screen_y));
  return std::string(text);
}

std::string RenderOptionsFor(const plane::View& view) {
  std::string options =
      "--view " + exporter::ExactText(view.XCoord) + " " + exporter::ExactText(view.YCoord) + " " +
      exporter::ExactText(view.SideLength) + " --count " + std::to_string(view.MaxCount) +
      " --offset " + std::to_string(view.ColorOffset);
  // Any other adapter adds no option, so the command's own default applies to it.
  if (view.adapter == plane::Adapter::kCga) options += " --adapter C";
  return options;
}

const std::vector<std::string>& HelpLines() {
  // The first character carries meaning: HelpFrame draws a line that starts without a space as a
  // heading. The 21 lines here fit the 23 rows it has for them; further lines beyond that would
  // not be shown.
  static const std::vector<std::string> lines = {
      "The program's keys, after the start-up dialogue:",
      " Q          quit (at a drawing, q stops it)",
      " Enter      on the picture: zoom box; on the colour legend: edit that colour",
      " C          change the maximum count (used from the next drawing)",
      " O          change the colour offset (used from the next drawing)",
      " T          toggle CURVETRACE (used from the next drawing)",
      " I          the iteration count of the point under the cursor",
      " N          new corner and side, then draw",
      " L, S       load or save the screen as a picture set NAME.prm, NAME.000-.003",
      " R          rotate the colours; Up, Down: speed; any other key stops",
      " Palette    Left, Down lower the colour, Right, Up raise it; Enter ends",
      " Zoom box   arrows, PgUp, PgDn move it; F9, F10 one row lower, higher",
      "            (Shift: 15 rows); Enter zooms, q cancels",
      " Mouse      moves the cursor and the box; a click is Enter; wheel: box size",
      "The window's keys, never seen by the program:",
      " F11        fullscreen on or off (Alt+Enter too)",
      " F12        screenshot of the screen as shown, into the current folder",
      " Shift+F12  export the picture shown at 4096 x 4096, in the background",
      " F7, F8     draw slower or faster: the pace of a PC of the day, or full speed",
      " F1         this help; any key closes it",
      " Ctrl+C in the terminal, or closing the window, ends the program",
  };
  return lines;
}

pc::Frame HelpFrame(const std::vector<std::string>& lines, const std::string& bottom_line) {
  constexpr int kCellWidth = 8;
  constexpr int kCellHeight = 14;
  // The help covers the EGA screen exactly, in the text screen's grid.
  static_assert(kHelpColumns == pc::TextScreen::kColumns && kHelpRows == pc::TextScreen::kRows);
  static_assert(kHelpColumns * kCellWidth == 640 && kHelpRows * kCellHeight == 350);
  constexpr uint32_t kGround = 0x000040;
  constexpr uint32_t kInk = 0xffffff;
  constexpr uint32_t kHeading = 0xffff55;
  pc::Frame frame;
  frame.width = kHelpColumns * kCellWidth;
  frame.height = kHelpRows * kCellHeight;
  frame.rgb.assign(static_cast<std::size_t>(frame.width) * frame.height, kGround);
  auto draw_line = [&](int row, const std::string& text, uint32_t ink) {
    // Text past the last column is cut, since its pixels would otherwise run on into the left edge
    // of the following pixel rows.
    const int count = std::min(static_cast<int>(text.size()), kHelpColumns);
    for (int column = 0; column < count; ++column) {
      // The conversion keeps characters from 80h up from becoming negative where char is signed.
      const uint8_t* glyph = pc::Glyph8x14(static_cast<uint8_t>(text[column]));
      for (int y = 0; y < kCellHeight; ++y) {
        for (int x = 0; x < kCellWidth; ++x) {
          // The highest bit of a glyph row is its leftmost pixel. Clear bits are skipped and leave
          // the ground colour.
          if ((glyph[y] & (0x80 >> x)) == 0) continue;
          frame.rgb[static_cast<std::size_t>(row * kCellHeight + y) * frame.width +
                    column * kCellWidth + x] = ink;
        }
      }
    }
  };
  // Two rows are kept back: row 0 stays blank as a margin and the last row belongs to the bottom
  // line.
  const int shown = std::min(static_cast<int>(lines.size()), kHelpRows - 2);
  for (int row = 0; row < shown; ++row) {
    const std::string& line = lines[row];
    draw_line(row + 1, line, !line.empty() && line[0] != ' ' ? kHeading : kInk);
  }
  draw_line(kHelpRows - 1, bottom_line, kHeading);
  return frame;
}

}  // namespace vexa::window
