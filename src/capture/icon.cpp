/*
 * Draws the icon by mapping each pixel to a point of the plane, counting its iterations and
 * looking the resulting colour up in the default palette.
 */
#include "capture/icon.h"

#include <cstddef>
#include <cstdint>

#include "hardware/ega_colors.h"
#include "kernel/escape.h"
#include "plane/view.h"

namespace vexa::capture {

pc::Frame DrawIcon(int size) {
  constexpr int16_t kMaxCount = 100;
  constexpr double kLeft = -2.1;
  constexpr double kBottom = -1.3;
  constexpr double kSide = 2.6;
  pc::Frame frame;
  // A size of 0 or less gives a frame without pixels.
  if (size <= 0) return frame;
  frame.width = size;
  frame.height = size;
  frame.rgb.resize(static_cast<std::size_t>(size) * size);
  // The colours of a default picture: the divisor for a count of 100 and offset 0.
  const int divisor = kMaxCount / 15;
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const double cx = kLeft + kSide * column / size;
      // Row 0 is the top while y grows upwards: at size 32 it lies at 1.21875 and row 31 at -1.3.
      const double cy = kBottom + kSide * (size - 1 - row) / size;
      const int count = kernel::EscapeCount(cx, cy, kMaxCount);
      const int color = kernel::ColorNumber(count, kMaxCount, 0, divisor) & 15;
      frame.rgb[static_cast<std::size_t>(row) * size + column] =
          hardware::ega::ColorToRgb(static_cast<uint8_t>(plane::kDefaultPaletteMap[color]));
    }
  }
  return frame;
}

}  // namespace vexa::capture
