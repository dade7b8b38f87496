#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vexa::exporter {

// A view as the program draws it: the lower-left corner and side of the square of the
// plane, the iteration limit, the colour offset and the 16 palette values.
struct ExportView {
  double XCoord = -2.0;
  double YCoord = -1.25;
  double SideLength = 2.55;
  int16_t MaxCount = 100;
  int16_t ColorOffset = 0;
  std::array<int16_t, 16> PaletteMap{0, 11, 5, 4, 13, 3, 2, 7, 1, 15, 9, 10, 14, 8, 12, 6};
};

// 'E': colour numbers through the EGA palette; 'C': the CGA's black and white.
enum class ExportAdapter { kEga, kCga };

// The plane points of an image: column i stands for
//   x = XCoord + StepX * (i - LeftMargin)
// and row r (0 at the top) for
//   y = YCoord + StepY * (Height - 1 - r - BottomMargin),
// each product and sum formed in extended precision and rounded once, as the program
// computes its pixels. The margins are the columns left of and the rows below the
// view's square.
struct PixelGrid {
  int Width = 0;
  int Height = 0;
  double XCoord = 0.0;
  double YCoord = 0.0;
  double StepX = 0.0;
  double StepY = 0.0;
  int LeftMargin = 0;
  int BottomMargin = 0;

  double PointX(int column) const;
  double PointY(int row) const;
};

// The largest side an exported image may have, the PNG limit most readers accept.
inline constexpr int kMaxImageSide = 65535;

// Square pixels: the view's square spans the shorter side, StepX = StepY = SideLength /
// that side, and the longer side shows more of the plane, half of the extra on each
// side (the odd pixel on the right or at the top).
PixelGrid GridForSize(const ExportView& view, int width, int height);

// The program's own pixel grid refined `refinement` times: 465K columns and 350K (EGA)
// or 200K (CGA) rows, with StepX = SideLength / 465 and StepY = SideLength / PicHeight as
// the program computes them, each then divided by K (rounded once). Row K r + K - 1 and
// column K i hold the points of the program's row r and column i when K is a power of
// two; at K = 1 the grid is the program's, point for point.
PixelGrid GridForScreen(const ExportView& view, ExportAdapter adapter, int refinement);

// The RGB colour (0xRRGGBB) each of the 16 displayed colours shows: on the EGA palette
// value i AND 63 through the screenshot's levels, a value of -1 leaving the register at
// its power-on value as a mode switch sets it; on the CGA colour 0 black and 1 white.
std::array<uint32_t, 16> DisplayColors(const ExportView& view, ExportAdapter adapter);

// What a pixel's colour number shows as: AND 15 on the EGA, AND 1 on the CGA.
inline int DisplayedColor(int color_number, ExportAdapter adapter) {
  return color_number & (adapter == ExportAdapter::kEga ? 15 : 1);
}

// The shortest text that reads back as exactly this double.
std::string ExactText(double value);

}  // namespace vexa::exporter
