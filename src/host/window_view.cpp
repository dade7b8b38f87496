/*
 * Pure geometry, pixel and key-name helpers for showing an emulated screen in a host window. A
 * screen size becomes a displayed shape, the shape is fitted into the output as a centred
 * rectangle, and that rectangle then converts points between output and screen coordinates. The
 * software scaler and the pointer drawing work on frames held in memory. Key presses and typed
 * text take separate paths that complement each other, so a plain character is not delivered
 * twice. No function keeps state between calls apart from one constant table.
 */
#include "host/window_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "pc/keys.h"

namespace vexa::host {
namespace {

// Rounds a / b to the nearest integer for the non-negative sizes used here.
int RoundedQuotient(long long a, long long b) {
  // Adding half of b before dividing rounds halves up: 7 / 2 gives (14 + 2) / 4 = 4. It needs b >
  // 0.
  return static_cast<int>((2 * a + b) / (2 * b));
}

constexpr uint32_t kPointerBlack = 0x000000;
constexpr uint32_t kPointerWhite = 0xffffff;

}  // namespace

// Without square pixels the height passed in is ignored: 640x350 and 640x200 both become 640x480.
ViewShape ShapeFor(int screen_width, int screen_height, bool square_pixels) {
  if (square_pixels) return {screen_width, screen_height};
  // The monitor's 4:3 tube at the screen's width.
  return {screen_width, RoundedQuotient(3LL * screen_width, 4)};
}

// The largest rectangle of the shape's aspect that fits the output, centred. A 640x480 shape in
// 1920x1080 compares 921600 >= 691200, so the height fills and the view is 1440x1080 at x = 240.
// Any size of zero or less gives a default view.
ViewRect FitShape(ViewShape shape, int output_width, int output_height) {
  if (shape.width <= 0 || shape.height <= 0 || output_width <= 0 || output_height <= 0) return {};
  ViewRect view;
  // Compare the aspects by cross-multiplying, so that an exact fit stays exact.
  if (1LL * output_width * shape.height >= 1LL * output_height * shape.width) {
    view.height = output_height;
    view.width = RoundedQuotient(1LL * output_height * shape.width, shape.height);
  } else {
    view.width = output_width;
    view.height = RoundedQuotient(1LL * output_width * shape.height, shape.width);
  }
  // An odd leftover pixel goes to the right or bottom edge.
  view.x = (output_width - view.width) / 2;
  view.y = (output_height - view.height) / 2;
  return view;
}

// Points outside the view are clamped to the nearest edge pixel, so a drag that leaves the picture
// still yields a valid position. With a view 1440 wide at x = 240 and a 640-wide screen, output x
// 960 gives 720 * 640 / 1440 = 320.
ScreenPoint OutputToScreen(const ViewRect& view, int screen_width, int screen_height,
                           double output_x, double output_y) {
  if (view.width <= 0 || view.height <= 0) return {};
  const double sx = std::floor((output_x - view.x) * screen_width / view.width);
  const double sy = std::floor((output_y - view.y) * screen_height / view.height);
  return {static_cast<int>(std::clamp(sx, 0.0, static_cast<double>(screen_width - 1))),
          static_cast<int>(std::clamp(sy, 0.0, static_cast<double>(screen_height - 1)))};
}

// The added 0.5 aims at the middle of the screen pixel, so that converting back with
// OutputToScreen lands inside the same pixel and not on its border.
OutputPoint ScreenToOutput(const ViewRect& view, int screen_width, int screen_height, int screen_x,
                           int screen_y) {
  if (screen_width <= 0 || screen_height <= 0) return {};
  return {view.x + (screen_x + 0.5) * view.width / screen_width,
          view.y + (screen_y + 0.5) * view.height / screen_height};
}

// The right and bottom edges are exclusive, so an empty view contains no point.
bool ContainsPoint(const ViewRect& view, double x, double y) {
  return x >= view.x && x < view.x + view.width && y >= view.y && y < view.y + view.height;
}

// Whole-number factors, chosen separately for each axis and rounded down: 640x350 in 1440x1080
// gives 2 and 3. A view smaller than the screen keeps a factor of 1.
Prescale SharpPrescale(int screen_width, int screen_height, int view_width, int view_height) {
  if (screen_width <= 0 || screen_height <= 0) return {};
  return {std::max(1, view_width / screen_width), std::max(1, view_height / screen_height)};
}

// Enlarges by whole factors first and then interpolates linearly to the final size, so blending is
// confined to the borders between source pixels. Two pixels stretched to five use factor 2, a
// prescaled width of 4: outputs 0 and 1 are purely the first pixel, 3 and 4 purely the second, and
// only output 2 (position 1.5) mixes them. At an exact multiple every weight is 0 and pixels are
// copied unchanged.
pc::Frame SharpScaleFrame(const pc::Frame& frame, int width, int height) {
  pc::Frame out;
  if (frame.width <= 0 || frame.height <= 0 || width <= 0 || height <= 0) return out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<std::size_t>(width) * height);
  const Prescale prescale = SharpPrescale(frame.width, frame.height, width, height);
  // The size of the prescaled picture, which is never stored; the lambda below looks its pixels up
  // in the frame.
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
    // The half-pixel shifts line up pixel centres rather than corners, which keeps the result from
    // drifting sideways.
    const double position = (out_index + 0.5) * in_size / out_size - 0.5;
    // The outermost centres can fall just outside the picture, for example at -0.1, and would
    // otherwise index before its start or past its end.
    const double clamped = std::clamp(position, 0.0, static_cast<double>(in_size - 1));
    const int first = static_cast<int>(std::floor(clamped));
    const int second = std::min(first + 1, in_size - 1);
    return Sample{first, second, clamped - first};
  };
  for (int y = 0; y < height; ++y) {
    const Sample sy = sample(y, height, tall);
    for (int x = 0; x < width; ++x) {
      const Sample sx = sample(x, width, wide);
      const uint32_t corners[4] = {prescaled(sx.first, sy.first), prescaled(sx.second, sy.first),
                                   prescaled(sx.first, sy.second), prescaled(sx.second, sy.second)};
      uint32_t rgb = 0;
      // Each 8-bit channel is blended on its own; the top byte of the result stays 0.
      for (int shift = 0; shift <= 16; shift += 8) {
        auto channel = [&](int i) { return static_cast<double>((corners[i] >> shift) & 0xff); };
        const double top = channel(0) + (channel(1) - channel(0)) * sx.weight;
        const double bottom = channel(2) + (channel(3) - channel(2)) * sx.weight;
        const double value = top + (bottom - top) * sy.weight;
        // A blend of values from 0 to 255 stays in that range, so the rounded channel cannot spill
        // into the next one.
        rgb |= static_cast<uint32_t>(std::lround(value)) << shift;
      }
      out.rgb[static_cast<std::size_t>(y) * width + x] = rgb;
    }
  }
  return out;
}

// B is black, W is white and a dot leaves the picture as it is. The table is built once, and the
// returned reference stays valid for later calls.
const std::vector<std::string_view>& PointerPattern() {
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

// Paints into the frame in place, with the pattern's top left corner, the arrow's tip, at (x, y).
// Clipping is done per row and per dot, so the position may be negative or beyond the frame.
void DrawPointer(pc::Frame& frame, int x, int y) {
  const auto& pattern = PointerPattern();
  for (int row = 0; row < static_cast<int>(pattern.size()); ++row) {
    const int py = y + row;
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
  // Only one modifier survives, Alt before Ctrl before Shift: Ctrl+Alt+F1 is passed on as Alt with
  // F1.
  const pc::KeyModifier modifier = alt     ? pc::KeyModifier::kAlt
                                   : ctrl  ? pc::KeyModifier::kCtrl
                                   : shift ? pc::KeyModifier::kShift
                                           : pc::KeyModifier::kNone;
  const bool character_key = name.size() == 1 || name == "Space";
  if (character_key) {
    // Bytes of 80h and above are rejected whether char is signed or not: they are either negative,
    // hence below 20h, or above 7Eh.
    if (name.size() == 1 && (name[0] < 0x20 || name[0] > 0x7e)) return {};
    // Typed characters arrive as text, which knows the keyboard layout and Shift.
    if (!ctrl && !alt) return {};
    return {pc::KeyStringFor(name, modifier), true};
  }
  // Named keys produce no text, so they are reported here even without a modifier.
  return {pc::KeyStringFor(name, modifier), false};
}

std::optional<std::string_view> KeypadKeyName(std::string_view label, bool num_lock) {
  // Enter is tested before Num Lock because it means the same in both states.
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
  // The 5 has no entry and so yields nothing, like any unknown label. The returned view points at
  // a literal, not into the caller's label.
  for (const auto& [digit, key] : kKeypad) {
    if (digit == label) return key;
  }
  return std::nullopt;
}

// One single-character string per printable ASCII byte, in the order typed and with repeats kept;
// line breaks and tabs are dropped.
std::vector<std::string> PcKeysForText(std::string_view utf8) {
  std::vector<std::string> keys;
  for (const char c : utf8) {
    // Bytes of multi-byte UTF-8 sequences are all 80h or above, so they fall out here
    // along with the control characters.
    if (c >= 0x20 && c <= 0x7e) keys.emplace_back(1, c);
  }
  return keys;
}

std::string ScreenshotName(const std::tm& local_time) {
  std::array<char, 64> text{};
  // strftime returns the length without the terminating null, or 0 if the text does not fit, which
  // would give an empty name. The name resolves to seconds, so two calls within the same second
  // return the same one.
  const std::size_t length =
      std::strftime(text.data(), text.size(), "vexaplot-%Y%m%d-%H%M%S.png", &local_time);
  return std::string(text.data(), length);
}

}  // namespace vexa::host
