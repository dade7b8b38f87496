// Draws the program's icon: the whole Mandelbrot set in the program's default colours,
// written as a PNG. The build runs it, so the icon is the program's own picture.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/video.h"
#include "host/image_files.h"
#include "pc/monitor.h"
#include "render/escape.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon SIZE FILE.png\n");
    return 2;
  }
  const int size = std::atoi(argv[1]);
  if (size < 16 || size > 1024) return 2;
  constexpr int16_t kMaxCount = 100;
  constexpr double kLeft = -2.1;
  constexpr double kBottom = -1.3;
  constexpr double kSide = 2.6;
  vexa::pc::Frame frame;
  frame.width = size;
  frame.height = size;
  frame.rgb.resize(static_cast<std::size_t>(size) * size);
  // The colours of a default picture: the divisor for a count of 100 and offset 0.
  const int divisor = kMaxCount / 15;
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      const double cx = kLeft + kSide * column / size;
      const double cy = kBottom + kSide * (size - 1 - row) / size;
      const int count = vexa::render::EscapeCount(cx, cy, kMaxCount);
      const int color = vexa::render::ColorNumber(count, kMaxCount, 0, divisor) & 15;
      frame.rgb[static_cast<std::size_t>(row) * size + column] =
          vexa::pc::EgaColorToRgb(static_cast<uint8_t>(vexa::display::kDefaultPalette[color]));
    }
  }
  return vexa::host::WriteFramePng(frame, argv[2]) ? 0 : 1;
}
