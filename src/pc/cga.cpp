/*
 * Maps pixel coordinates to single bits of the screen memory.
 */
#include "pc/cga.h"

namespace vexa::pc {

int Cga::PixelAt(int x, int y) const {
  const uint8_t byte = memory_[RowOffset(y) + x / 8];
  return (byte >> (7 - x % 8)) & 1;
}

void Cga::SetPixel(int x, int y, int bit) {
  uint8_t& byte = memory_[RowOffset(y) + x / 8];
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
  // Only the lowest bit of the argument counts: 2 clears the pixel.
  byte = static_cast<uint8_t>(bit & 1 ? byte | mask : byte & ~mask);
  // Counts even an unchanged pixel.
  ++changes_;
}

}  // namespace vexa::pc
