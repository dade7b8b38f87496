#pragma once

#include <limits>

#include "kernel/extended_pass.h"
#include "kernel/portable_extended.h"

namespace vexa::kernel {

// The x87 extended type: the hardware's long double where it has the x87's 64-bit
// significand, the software model of that format elsewhere (WebAssembly), with the
// same bits either way. Every formula of the escape-time pass, of the plane's points,
// of the zoom box's corner and of the palette delay is evaluated in it and rounded to
// double (or float) when its result is stored, so each stored value rounds twice, first
// to 64 and then to 53 significant bits, as on the original machine.
using Extended = PortableExtended;
static_assert(kSoftExtended || std::numeric_limits<HardwareExtended>::digits == 64,
              "the escape-time loop needs the 80-bit extended type");

// One pass of the iteration from z = (zr, zi) at c = (cx, cy): z becomes z^2 + c and
// the result is whether |z|^2 before the pass reached 4. This is the definition every
// faster evaluation must reproduce.
inline bool ExtendedPass(double& zr, double& zi, double cx, double cy) {
  return ExtendedPassIn<Extended>(zr, zi, cx, cy);
}

}  // namespace vexa::kernel
