#pragma once

#include <array>
#include <cstdint>
#include <string>

// A view of the plane: what the program draws, what a picture set keeps, what an export
// renders and what a window shows. The program's own record of it is ViewParams; a View
// adds the colours it is shown in and the adapter that shows it.
namespace vexa::plane {

// The picture area: 465 columns on both adapters, 350 rows on the EGA and 200 on the
// CGA. The screen's other 175 columns hold the status panel.
inline constexpr int16_t kPicWidth = 465;
inline constexpr int16_t kEgaPicHeight = 350;
inline constexpr int16_t kCgaPicHeight = 200;

// The adapter a view is shown on, by the letter the start-up dialogue takes for it.
enum class Adapter : char { kEga = 'E', kCga = 'C' };

constexpr Adapter AdapterForLetter(char letter) {
  return letter == 'C' ? Adapter::kCga : Adapter::kEga;
}
constexpr char LetterOf(Adapter adapter) {
  return static_cast<char>(adapter);
}
constexpr int16_t PicHeightFor(Adapter adapter) {
  return adapter == Adapter::kCga ? kCgaPicHeight : kEgaPicHeight;
}

// The view parameters: the lower-left corner and side of the viewed square of the
// plane, the iteration limit, the colour offset and the CURVETRACE flag.
struct ViewParams {
  double XCoord = 0.0;
  double YCoord = 0.0;
  double SideLength = 0.0;
  int16_t MaxCount = 0;
  int16_t ColorOffset = 0;
  int16_t TraceOn = 0;  // -1 draws in CURVETRACE mode, 0 scans every pixel
};

// The square the start-up dialogue offers when its answers are left empty.
inline constexpr double kDefaultXCoord = -2.0;
inline constexpr double kDefaultYCoord = -1.25;
inline constexpr double kDefaultSideLength = 2.55;

// The EGA colour value shown for each of the 16 colour numbers.
using PaletteValues = std::array<int16_t, 16>;

// The program's own colour map, which every drawing starts from: black for the
// inside of the set, then bright and dark colours in turn so that neighbouring bands
// stand apart.
inline constexpr PaletteValues kDefaultPaletteMap = {0, 11, 5, 4,  13, 3, 2,  7,
                                                     1, 15, 9, 10, 14, 8, 12, 6};

// A square of the plane as the decimal numbers that name it: the lower-left corner and
// the side, of any length and exponent.
struct DecimalSquare {
  std::string x;
  std::string y;
  std::string side;
};

// A view together with how it is shown. The exports reach views the program cannot
// hold: finer than doubles tell apart, or counting beyond 32767. Such a view keeps its
// square as it was given, digit for digit, and its count; the fields the program knows
// then hold it as far as doubles and 32767 reach.
struct View : ViewParams {
  PaletteValues PaletteMap = kDefaultPaletteMap;
  Adapter adapter = Adapter::kEga;
  DecimalSquare square;    // empty: XCoord, YCoord and SideLength are the square
  int64_t wide_count = 0;  // up to 2^31 - 1; 0: MaxCount is the count
};

// The view's count, beyond 32767 where it has one.
constexpr int64_t CountOf(const View& view) {
  return view.wide_count > 0 ? view.wide_count : view.MaxCount;
}

// The default square at the given count, in the program's colours, on the EGA.
inline View DefaultView(int16_t max_count) {
  View view;
  view.XCoord = kDefaultXCoord;
  view.YCoord = kDefaultYCoord;
  view.SideLength = kDefaultSideLength;
  view.MaxCount = max_count;
  return view;
}

}  // namespace vexa::plane
