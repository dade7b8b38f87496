/*
 * Both lookups return pointers into static glyph tables, which callers must not free.
 */
#include "pc/font.h"

namespace vexa::pc {
namespace {

#include "pc/font_data.inc"

}  // namespace

const uint8_t* Glyph8x14(uint8_t character) {
  return kGlyphs8x14[character];
}

const uint8_t* Glyph8x8(uint8_t character) {
  return kGlyphs8x8[character];
}

}  // namespace vexa::pc
