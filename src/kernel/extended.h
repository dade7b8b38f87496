#pragma once

#include <limits>

namespace vexa::kernel {

// The x87 extended type. Every formula of the escape-time pass is evaluated in it and
// rounded to double when its result is stored, so each stored value rounds twice,
// first to 64 and then to 53 significant bits, as on the original machine.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "the escape-time loop needs the 80-bit extended type");

// One pass of the iteration from z = (zr, zi) at c = (cx, cy): z becomes z^2 + c and
// the result is whether |z|^2 before the pass reached 4. This is the definition every
// faster evaluation must reproduce.
inline bool ExtendedPass(double& zr, double& zi, double cx, double cy) {
  const double zr2 = static_cast<double>(static_cast<Extended>(zr) * zr);
  const double zi2 = static_cast<double>(static_cast<Extended>(zi) * zi);
  zi = static_cast<double>(static_cast<Extended>(cy) + static_cast<Extended>(zi) * zr * 2);
  zr = static_cast<double>(static_cast<Extended>(zr2) - zi2 + cx);
  const double mag = static_cast<double>(static_cast<Extended>(zi2) + zr2);
  return mag >= 4.0;
}

}  // namespace vexa::kernel
