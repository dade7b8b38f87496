#pragma once

#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace vexa::pc {

// What the monitor shows: the screen in 24-bit colour, 640 pixels wide and 350 (EGA,
// text mode) or 200 (CGA) rows high.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row
};

// The RGB colour of a 6-bit EGA colour value: bits 0-2 are blue, green and red at two
// thirds, bits 3-5 the same at one third, giving levels 0, 55h, AAh and FFh.
uint32_t EgaColorToRgb(uint8_t value);

void RenderFrame(const Machine& machine, Frame& frame);

}  // namespace vexa::pc
