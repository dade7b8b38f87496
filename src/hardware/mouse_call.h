#pragma once

#include <cstdint>

namespace vexa::hardware {

// The registers of a mouse driver call through software interrupt 33h: the function
// in AX, its arguments and results in AX, BX, CX and DX.
struct MouseRegisters {
  int16_t ax = 0;
  int16_t bx = 0;
  int16_t cx = 0;
  int16_t dx = 0;
};

}  // namespace vexa::hardware
