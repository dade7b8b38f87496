// Writes the program's icon (the whole Mandelbrot set in the program's default colours)
// as a PNG. The build runs it for every installed size, so the icon is the program's own
// picture.
#include <cstdio>
#include <cstdlib>

#include "capture/icon.h"
#include "capture/image_files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon SIZE FILE.png\n");
    return 2;
  }
  const int size = std::atoi(argv[1]);
  if (size < 16 || size > 1024) return 2;
  return vexa::capture::WriteFramePng(vexa::capture::DrawIcon(size), argv[2]) ? 0 : 1;
}
