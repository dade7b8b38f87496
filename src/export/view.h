#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "plane/view.h"

namespace vexa::exporter {

// The count of an export that names none: its view is otherwise the start-up
// dialogue's default square, in the program's colours.
inline constexpr int16_t kDefaultExportCount = 100;
inline plane::View DefaultExportView() {
  return plane::DefaultView(kDefaultExportCount);
}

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
PixelGrid GridForSize(const plane::View& view, int width, int height);

// The program's own pixel grid refined `refinement` times: 465K columns and 350K (EGA)
// or 200K (CGA) rows, with StepX = SideLength / 465 and StepY = SideLength / PicHeight as
// the program computes them, each then divided by K (rounded once). Row K r + K - 1 and
// column K i hold the points of the program's row r and column i when K is a power of
// two; at K = 1 the grid is the program's, point for point.
PixelGrid GridForScreen(const plane::View& view, int refinement);

// The RGB colour (0xRRGGBB) each of the 16 displayed colours shows: on the EGA palette
// value i AND 63 through the screenshot's levels, a value of -1 leaving the register at
// its power-on value as a mode switch sets it; on the CGA colour 0 black and 1 white.
std::array<uint32_t, 16> DisplayColors(const plane::View& view);

// What a pixel's colour number shows as: AND 15 on the EGA, AND 1 on the CGA.
inline int DisplayedColor(int color_number, plane::Adapter adapter) {
  return color_number & (adapter == plane::Adapter::kEga ? 15 : 1);
}

// Where the two meanings of a count meet. A view is drawn with the program's own x87
// arithmetic, count for count as today, when the program could express its grid: its
// count is at most 32767, the corner and the side read as finite doubles, and every two
// neighbouring columns and every two neighbouring rows of the pixel grid (PixelGrid, as
// the program forms each point in extended precision and stores it as a double) have
// different points. Any other view is finer than doubles can hold, and its counts are
// those of the real iteration, drawn by the deep-view library.
bool GridTellsPixelsApart(const PixelGrid& grid);

// The shortest text that reads back as exactly this double.
std::string ExactText(double value);

}  // namespace vexa::exporter
