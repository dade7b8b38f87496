#pragma once

#include <array>
#include <cstdint>

// The colours of the EGA: what a 6-bit colour value looks like on the monitor, and the
// palette registers as a mode set leaves them.
namespace vexa::hardware::ega {

// A colour value's bits 0 to 2 drive blue, green and red at two thirds of full
// intensity, bits 3 to 5 the same at one third, so that each primary has the levels 0,
// 55h, AAh and FFh.
constexpr uint32_t ColorLevel(uint8_t value, int two_thirds_bit, int one_third_bit) {
  return ((value >> two_thirds_bit) & 1u) * 0xaau + ((value >> one_third_bit) & 1u) * 0x55u;
}

// The RGB colour (0xRRGGBB) of a 6-bit colour value.
constexpr uint32_t ColorToRgb(uint8_t value) {
  return (ColorLevel(value, 2, 5) << 16) | (ColorLevel(value, 1, 4) << 8) | ColorLevel(value, 0, 3);
}

// The palette registers after a mode 10h set: the 16 colours of the IBM palette (0, 1,
// 2, 3, 4, 5, 14h, 7, 38h .. 3Fh), with brown in place of dark yellow.
inline constexpr std::array<uint8_t, 16> kPowerOnPalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f,
};

static_assert(ColorToRgb(0x3f) == 0xffffffu && ColorToRgb(0x14) == 0xaa5500u,
              "white is full on every primary, and brown is red with green at one third");

}  // namespace vexa::hardware::ega
