#pragma once

#include <mpfr.h>

#include <cstdint>

namespace vexa::deep {

// One point Z_n of the reference orbit for the scaled double kernel (scaled_kernel.h).
// Z itself is of order 1 and is kept in double; the values the kernel divides by the
// pixel's scale, |Z_n|^2 - 4, its error and the error of Z~, may lie far below double's
// range and are kept as a double mantissa (0 or of modulus in [0.5, 1)) and a binary
// exponent: value = mantissa 2^exponent.
struct ScaledPoint {
  double zr = 0, zi = 0;  // Z_n rounded to double
  double zeta = 0;        // >= |(zr, zi) - Z_n|, at least double's smallest normal value
  double zmax = 0;        // >= |Z_n|
  double z1 = 0;          // >= |zr| + |zi|
  double a = 0;           // |Z_n|^2 - 4 = a 2^a_exp, a rounded from the high-precision orbit
  double alpha = 0;       // alpha 2^alpha_exp >= |a 2^a_exp - (|Z_n|^2 - 4)|
  double zeta_m = 0;      // zeta_m 2^zeta_exp >= |(zr, zi) - Z_n|, unfloored
  int32_t a_exp = 0, alpha_exp = 0, zeta_exp = 0;
};

// The point from the high-precision orbit (zr, zi) at precision P and the bound
// error >= |(zr, zi) - Z_n| on its own error.
ScaledPoint MakeScaledPoint(mpfr_srcptr zr, mpfr_srcptr zi, mpfr_srcptr error,
                            mpfr_prec_t precision);

}  // namespace vexa::deep
