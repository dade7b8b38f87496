#pragma once

// The scaled double kernel and its proof.
//
// Below a step of 2^-900 a pixel's difference from its reference lies below double's
// range (at a side of 1e-400 dc is about 1e-402, 2^-1335), while the reference orbit Z
// itself is of order 1. This kernel carries the difference and its bound in double,
// scaled by a power of two S = 2^e of the pixel's own (e <= 0): D = delta / S and
// H >= |delta / S - D|. As the difference grows S is raised, and from e = 0 on the kernel
// is the plain double kernel. Everything of kernel.h's proof holds with these changes;
// its equations (2) to (4) are cited by number. Symbols as there: z~ = (zr, zi) the
// stored Z_m, zeta >= |z~ - Z_m|, u = 2^-53, kappa = 5u, kUp, kTiny, kFloor of double.
//
// The step. Dividing (1) by S: delta'/S = 2 Z (delta/S) + S (delta/S)^2 + dc/S. The
// kernel computes D' = 2 z~ D + S D^2 + DC~ with DC~ ~ dc/S, EC >= |DC~ - dc/S|, and
// with E = delta/S - D
//     delta'/S - D'' = E (2 (z~ + S D) + 2 (Z - z~) + S E) + 2 (Z - z~) D + (dc/S - DC~)
// for the exact D'' = 2 z~ D + S D^2 + DC~, so with w >= |z~ + S D|, the pixel's own
// modulus,
//   |delta'/S - D'| <= H (2 w + 2 zeta + S H) + 2 zeta |D|_1 + EC
//                      + kappa (2 z1 |D|_1 + S |D|_1^2 + |DC~|_1) + underflow,      (2s)
// which is (2) in the scaled values, S kept in the quadratic terms (D reaches 2^32, and
// without S they would swamp the bound). S D^2 is formed
// as (q s_hi) s_lo, with s_hi = 2^max(e, -1022) and s_lo = 2^(e - max(e, -1022)) (0 below
// 2^-2044, where S D^2 is below half a subnormal, see Scaling): a power of two
// multiplies exactly in the normal range and errs by at most half a subnormal below, so
// the chain of roundings of every term stays kernel.h's four. The underflows of a step
// (two in S D^2, one in each sum) and of the escape test (S |D|^2 and A below) are at
// most eight halves of a subnormal, and the products by S in the bounds (S H, S |D|_1,
// formed as S D^2 is) at most eight more, within kTiny beside the bounds' own 28.
// w is kernel.h's modulus() of the rounded sum z~ + (S D), which covers its roundings;
// the product S D, exact or within half a subnormal, is within kTiny.
//
// The escape test. (|z|^2 - 4)/S = (|Z|^2 - 4)/S + 2 Re(conj(Z) delta)/S + S |delta/S|^2.
// The reference keeps a = |Z|^2 - 4 and its bound alpha with their own exponents, so
// A = a/S and alpha/S are formed exactly in the normal range and within half a
// subnormal below (ldexp rounds correctly). The kernel computes
//     s = A + 2 (zr Dr + zi Di) + S (Dr Dr + Di Di),
//   |(|z|^2 - 4)/S - s| <= alpha/S + 2 zmax H + 2 zeta |D| + S H (2 |D| + H)
//                          + kappa (|A| + 2 z1 |D|_1 + S |D|_1^2) = tau,             (3s)
// (3) in the scaled values, and decides as (3) does: the sign of |z|^2 - 4
// is that of (|z|^2 - 4)/S. Where a/S is beyond 2^900 (a of order 1 while S is tiny,
// as at Z = 0) neither it nor alpha/S is formed: a's mantissa is at least 1/2, so
// |a/S| >= 2^900, and where alpha <= |a| / 2 (alpha 2^(alpha_exp - a_exp) <= 1/4)
// |(|Z|^2 - 4)/S| >= 2^899 with a's sign. With t = s - A and tau_t = tau without alpha/S
// and kappa |A|, |(|z|^2 - 4)/S - (|Z|^2 - 4)/S| <= |t| + tau_t; if that is below 2^898
// the sign is a's. Otherwise the decision is left open.
//
// Scaling. When |D|_1 exceeds 2^32 and e < 0, e rises by k = min(ilogb |D|_1, -e):
// D <- D 2^-k, H <- max(Up(H 2^-k), kFloor) (the product exact, or within half a
// subnormal, which Up's kTiny covers), and DC~ <- DC0 2^(e0 - e) for the pixel's dc
// scaled once at e0 (DC0, EC0), with EC <- Up(EC0 2^(e0 - e)) + its rounding, within Up's
// kTiny. The rise is looked at after every step, so that while e < 0 every step starts
// from |D|_1 <= 2^35 (2^32, or after a rebase below 2^34 + 2^32); below S = 2^-2044 then
// S |D|_1^2 <= 2^-1974, below half a subnormal. H is never scaled up. A delta or bound that
// overflowed makes s or tau infinite or NaN, every comparison with them fails, and the decision is
// left open.
//
// Rebasing. As (4): the new delta z = z~ + S D is carried at e' = min(0, max(e,
// ilogb |z~ + S D|_1 + 1)): D' = z~ 2^-e' + D 2^(e - e') (the first exact, as
// |z~| <= |z~ + S D| + |S D| < 2^(e' + 34) when e' < 0, the second exact or within half a
// subnormal), and
//   H' = zeta 2^-e' + H 2^(e - e') + kappa |D'|_1,                                     (4s)
// zeta 2^-e' from zeta's own exponent (the floored zeta would grow H by 2^-1022/S).
//
// Interior. The test of kernel.h with the unscaled values, where the disc and its bound
// eta_D are of order |z|: d~ = S D rounded (within half a subnormal of S D, Up's kTiny),
// the disc taken where r_0 > Up(S H) + zeta, eta_D carried by (2) with
// |d|_1 <= d1_u = Floored(S |D|_1) and the unscaled dc and rebased by (4) with d1_u of the
// new delta, and the disc's images kept inside the circle by w + zeta + eta_D < 2 at every iterate
// of the test (|z_w| <= |z~ + S D| + zeta + eta_D), the same conclusion as kernel.h's test on (3).
//
// No approximation table: this kernel steps every iterate. It serves the views whose
// table skips little of the orbit (as where the reference sits on the escape circle, and
// no entry can promise that a skipped iterate stays inside); where the table skips most
// of it, the x87 kernel with its table is far faster and goes first (ScaledGoesFirst).
//
// Symbols and code (RunScaledKernel's locals):
//   D, H, e, S          dr/di, eta, scale.e, S as scale.hi scale.lo (Scale::Mul)
//   DC~, EC, |DC~|_1    dcr/dci, eta_c, dc1 at e;  DC0, EC0, e0: ScaledInput
//   z~, zeta, zmax, z1  ScaledPoint::zr/zi, zeta, zmax, z1
//   a, alpha, A         ScaledPoint::a/a_exp, alpha/alpha_exp;  A: big_a
//   zeta 2^-e'          ScaledPoint::zeta_m/zeta_exp
//   w, s, tau           w (modulus()), s, tau;  t, tau_t: t, tau_t
//   e', d~, d1_u        e_new; du_r/du_i, d1_u
//   D: q, r_0, eta_D    (ball_zr, ball_zi) + (ball_dr, ball_di), ball_r, test_eta

#include <mpfr.h>

#include <vector>

#include "deep/kernel.h"
#include "deep/scaled_point.h"

namespace vexa::deep {

// The exponents between which a power of two is a normal double.
inline constexpr int kPow2Low = -1022;
inline constexpr int kPow2High = 1023;
// The growth after which the scale rises, and the largest a/S formed.
inline constexpr double kRiseAt = 0x1p32;
inline constexpr int kLargestScaledExponent = 900;
static_assert(std::numeric_limits<double>::min_exponent - 1 == kPow2Low);
// kTiny covers the bounds' 28 underflows, the eight of a step and a test and the eight of
// the bounds' products by S, half a subnormal each.
static_assert((28 + 8 + 8) * Arith<double>::kUp < 2 * 64);
// With |D|_1 <= 2^35 and S below 2^-2044, S |D|_1^2 is below half a subnormal, 2^-1075.
static_assert(kRiseAt == 0x1p32);
static_assert(2 * kPow2Low + 2 * 35 < std::numeric_limits<double>::min_exponent - 54);

// The pixel's dc scaled once: dc / 2^exponent rounded, with its error bound.
struct ScaledInput {
  double dcr = 0, dci = 0;
  double eta_c = 0;  // >= |(dcr, dci) - dc / 2^exponent|
  double dc1 = 0;    // >= |dcr| + |dci|
  int exponent = 0;
};

// The pixel's input from dc in MPFR (dcx, dcy) and the bound error >= |dc - (dcx, dcy)|,
// scaled by 2^-exponent (the reference's scale_exponent(), so that |dc| < 1 scaled).
ScaledInput MakeScaledInput(mpfr_srcptr dcx, mpfr_srcptr dcy, mpfr_srcptr error, int exponent);

// Whether the scaled kernel should go first for a view below double's range: when the
// extended table, walked along the orbit as a pixel with a vanishing delta would take
// it, skips less than half of the iterates up to the count.
bool ScaledGoesFirst(const BlaTable<long double>& table, int64_t length, int64_t max_count);

// The kernel over the reference's scaled orbit (DeepReference::points_scaled()).
KernelResult<double> RunScaledKernel(const std::vector<ScaledPoint>& ref, const ScaledInput& in,
                                     const KernelOptions& options);

}  // namespace vexa::deep
