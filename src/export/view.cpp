/*
 * Turns a view into a grid of plane points and a table of display colours. The two grid builders
 * fill in a PixelGrid by different rules for the step, and PointX and PointY then derive each
 * point from its index instead of adding up steps, so rounding errors do not accumulate.
 * GridTellsPixelsApart walks those same points.
 */
#include "export/view.h"

#include <algorithm>

#include "common/float_text.h"
#include "hardware/ega_colors.h"
#include "kernel/escape.h"

namespace vexa::exporter {

double PixelGrid::PointX(int column) const {
  return kernel::ExtendedPoint(XCoord, StepX, column - LeftMargin);
}

// Rows count downwards while y grows upwards: with Height 350 and no margin, row 0 is 349 steps
// above YCoord.
double PixelGrid::PointY(int row) const {
  return kernel::ExtendedPoint(YCoord, StepY, Height - 1 - row - BottomMargin);
}

PixelGrid GridForSize(const plane::View& view, int width, int height) {
  PixelGrid grid;
  grid.Width = width;
  grid.Height = height;
  grid.XCoord = view.XCoord;
  grid.YCoord = view.YCoord;
  const int square = std::min(width, height);
  grid.StepX = kernel::ExtendedQuotient(view.SideLength, square);
  grid.StepY = grid.StepX;
  // For 1920 by 1080 the square is 1080 wide and the margin 420, so column 420 falls on XCoord.
  grid.LeftMargin = (width - square) / 2;
  grid.BottomMargin = (height - square) / 2;
  return grid;
}

PixelGrid GridForScreen(const plane::View& view, int refinement) {
  constexpr int kPicWidth = plane::kPicWidth;
  const int pic_height = plane::PicHeightFor(view.adapter);
  PixelGrid grid;
  grid.Width = kPicWidth * refinement;
  grid.Height = pic_height * refinement;
  grid.XCoord = view.XCoord;
  grid.YCoord = view.YCoord;
  grid.StepX =
      kernel::ExtendedQuotient(kernel::ExtendedQuotient(view.SideLength, kPicWidth), refinement);
  grid.StepY =
      kernel::ExtendedQuotient(kernel::ExtendedQuotient(view.SideLength, pic_height), refinement);
  return grid;
}

std::array<uint32_t, 16> DisplayColors(const plane::View& view) {
  std::array<uint32_t, 16> colors{};
  if (view.adapter == plane::Adapter::kCga) {
    for (int i = 0; i < 16; ++i) colors[i] = (i & 1) ? 0xffffffu : 0u;
    return colors;
  }
  for (int i = 0; i < 16; ++i) {
    const int16_t value = view.PaletteMap[i];
    // The test for -1 has to precede the mask, which would turn -1 into 63.
    const uint8_t register_value =
        value == -1 ? hardware::ega::kPowerOnPalette[i] : static_cast<uint8_t>(value & 63);
    colors[i] = hardware::ega::ColorToRgb(register_value);
  }
  return colors;
}

bool GridTellsPixelsApart(const PixelGrid& grid) {
  // Written as negated comparisons so that NaN steps are refused too.
  if (!(grid.StepX > 0.0) || !(grid.StepY > 0.0) || !std::isfinite(grid.StepX) ||
      !std::isfinite(grid.StepY))
    return false;
  double previous = grid.PointX(0);
  if (!std::isfinite(previous)) return false;
  // Every neighbouring pair is compared because the spacing of doubles varies with their size.
  // With XCoord 1.0, StepX 1e-17 and no margin, columns 0 and 1 both round to 1.0 and the grid
  // fails.
  for (int i = 1; i < grid.Width; ++i) {
    const double x = grid.PointX(i);
    if (!(x > previous) || !std::isfinite(x)) return false;
    previous = x;
  }
  previous = grid.PointY(0);
  if (!std::isfinite(previous)) return false;
  for (int r = 1; r < grid.Height; ++r) {
    const double y = grid.PointY(r);
    if (!(y < previous) || !std::isfinite(y)) return false;
    previous = y;
  }
  return true;
}

std::string ExactText(double value) {
  return common::ShortestGeneralText(value);
}

}  // namespace vexa::exporter
