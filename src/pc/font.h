#pragma once

#include <cstdint>

namespace vexa::pc {

// The character generators: 256 glyphs of 8 x 14 pixels (EGA and text mode) and of
// 8 x 8 pixels (CGA), one byte a row, leftmost pixel in the most significant bit.
const uint8_t* Glyph8x14(uint8_t character);
const uint8_t* Glyph8x8(uint8_t character);

}  // namespace vexa::pc
