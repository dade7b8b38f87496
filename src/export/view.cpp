#include "export/view.h"

#include <algorithm>
#include <charconv>

#include "pc/monitor.h"
#include "pc/ega.h"
#include "kernel/escape.h"
#include "kernel/extended.h"

namespace vexa::exporter {

double PixelGrid::PointX(int column) const {
  return static_cast<double>(static_cast<kernel::Extended>(XCoord) +
                             static_cast<kernel::Extended>(StepX) * (column - LeftMargin));
}

double PixelGrid::PointY(int row) const {
  return static_cast<double>(static_cast<kernel::Extended>(YCoord) +
                             static_cast<kernel::Extended>(StepY) *
                                 (Height - 1 - row - BottomMargin));
}

PixelGrid GridForSize(const ExportView& view, int width, int height) {
  PixelGrid grid;
  grid.Width = width;
  grid.Height = height;
  grid.XCoord = view.XCoord;
  grid.YCoord = view.YCoord;
  const int square = std::min(width, height);
  grid.StepX = kernel::ExtendedQuotient(view.SideLength, square);
  grid.StepY = grid.StepX;
  grid.LeftMargin = (width - square) / 2;
  grid.BottomMargin = (height - square) / 2;
  return grid;
}

PixelGrid GridForScreen(const ExportView& view, ExportAdapter adapter, int refinement) {
  constexpr int kPicWidth = 465;
  const int pic_height = adapter == ExportAdapter::kEga ? 350 : 200;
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

std::array<uint32_t, 16> DisplayColors(const ExportView& view, ExportAdapter adapter) {
  std::array<uint32_t, 16> colors{};
  if (adapter == ExportAdapter::kCga) {
    for (int i = 0; i < 16; ++i) colors[i] = (i & 1) ? 0xffffffu : 0u;
    return colors;
  }
  for (int i = 0; i < 16; ++i) {
    const int16_t value = view.PaletteMap[i];
    const uint8_t register_value =
        value == -1 ? pc::Ega::kDefaultPalette[i] : static_cast<uint8_t>(value & 63);
    colors[i] = pc::EgaColorToRgb(register_value);
  }
  return colors;
}

std::string ExactText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
  return std::string(text, result.ptr);
}

}  // namespace vexa::exporter
