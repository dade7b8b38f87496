#pragma once

#include <mpfr.h>

#include <cstdint>
#include <optional>

#include "deep/deep_view.h"

namespace vexa::deep {

// Direct iteration as CertifiedDirect does it, in fixed point on 64-bit limbs instead of
// MPFR numbers and faster. The same contract: the count when every escape test is
// settled by the running bound, nothing otherwise, and nothing for a point outside
// |x|, |y| < 4 (which escapes at once) or a precision above 246 bits (four limbs): MPFR
// serves those.
//
// A value is a sign and a magnitude M of L limbs, v = M 2^-F with F = 64 L - 10, so that
// every value the iteration forms stays below 2^10 = 1024 and F >= p for L =
// ceil((p + 10) / 64). Sums and differences are exact; a product is truncated to F
// fraction bits, an error below 2^-F; c is truncated the same way.
//
// With z~ the computed orbit, c~ the fixed c and E >= |z~ - z| for the exact orbit z of
// the decimal point:
//   re' = (zr^2 - zi^2) + cx, two truncations;  im' = 2 zr zi + cy, one,
// so |z~' - z'| <= |z~^2 - z^2| + |c~ - c| + 2^(2-F), and with
// |z~^2 - z^2| <= E (2 |z~| + E):
//   E' = E (2 |z~| + E) + e_c + 2^(1-F) + 2^(2-F),                              (F1)
// e_c the grid's bound on |c' - c| (GridPoints::Point) and 2^(1-F) the truncation of c'
// to c~. The escape test: mag = trunc(zr^2) + trunc(zi^2) lies in
// [|z~|^2 - 2^(1-F), |z~|^2], so
//   |z|^2 - 4 >= (mag - 4) - E (2 |z~| + E),
//   |z|^2 - 4 <= (mag - 4) + 2^(1-F) + E (2 |z~| + E).                          (F2)
// The test is settled when |mag - 4|, taken toward zero, is at least the margin
// (E (2 |z~| + E) + 2^(1-F)), raised. While the iteration goes on |z~|^2 < 4 + margin
// and E < 1, so |z~| < 3 and |z~'| < 9 + |c| < 15: every value is below
// 15^2 + 15^2 < 1024 and none leaves the format. The bound is carried in long double,
// every step raised by 1 + 2^-50, which covers its dozen roundings of 2^-64 each; 2^-F
// is far inside the long double range (F < 256).
//
// served, when given, tells whether the point and the precision fit the format (when
// not, the answer is always nothing).
std::optional<DirectResult> FixedDirect(const DeepView& view, int64_t i, int64_t j,
                                        mpfr_prec_t precision, bool* served = nullptr);

}  // namespace vexa::deep
