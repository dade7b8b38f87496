#include "kernel/certified_escape.h"

// The vector instructions exist on x86 only; elsewhere (WebAssembly) the certified
// kernel is not available and its callers get the exact kernels without it.
#if defined(__x86_64__) || defined(__i386__)
#define VEXAPLOT_X86_KERNELS 1
#include <immintrin.h>
#else
#define VEXAPLOT_X86_KERNELS 0
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kernel/escape.h"
#include "kernel/extended.h"

// The certified kernel iterates the plain double orbit p_n with fused multiply-adds and
// carries a bound E_n >= |x_n - p_n| on its distance from the orbit x_n that EscapeCount
// computes (every formula in extended precision, rounded to double when stored). While
// the bound shows that the extended |x_n|^2 stays below 4, the plain orbit's count is the
// extended one; where it cannot decide, the point goes to the exact vector kernel from
// its start.
//
// Notation: u = 2^-53 (double), v = 2^-64 (extended); |z| is the complex modulus. Every
// rounding to nearest of a value a errs by at most u |a| (v |a| in extended) plus, below
// the normal range, 2^-1075; the latter adds up to less than 2^-1060 per pass and is
// taken up by the slack below. Points enter the lanes only with |Cx| <= 2 and |Cy| <= 2.
// A point with |Cx| > 2 or |Cy| > 2 has an extended |c|^2 of at least 4 (the square of
// the larger part rounds to at least 4, the other is not negative), so it escapes at the
// first test, count 1, unless a part is NaN; the kernel computes that test as
// EscapeCount does and hands only the NaN points to the exact kernel.
//
// The plain pass, from p = (pr, pi):
//     m   = fma(pr, pr, pi * pi)            |p|^2 before the pass
//     pr' = fma(pr, pr, fnmadd(pi, pi, Cx)) pr^2 - pi^2 + Cx
//     pi' = fma(pi + pi, pr, Cy)            2 pi pr + Cy
//
// 1. The recursion. With e_n = x_n - p_n and f(z) = z^2 + c, both passes are f plus
//    their rounding errors: x' = f(x) + a, p' = f(p) + b. As f(x) - f(p) = e (2p + e),
//    e' = e (2p + e) + (a - b), so |e'| <= E (2|p| + E) + |a - b|.
//
// 2. The pass is taken only when m + 4 E' < 4 (E' the new bound, computed below) or, in
//    the settling of an event, when E' < 2^-4 and m + E' < 4. Then: m >= |p|^2 (1 - u)^2,
//    so |p|^2 < 4 (1 + 2.01u); and |x|^2 <= |p|^2 + E (2|p| + E) <= m (1 + 2.01u) + E'
//    - 29.9u (step 4) < 4. So |x|, |p| < R, R^2 = 4.0004, and E < 1 at every pass, as the
//    previous pass left E' < 1 (the first pass starts from x = p = c, E = 0, which both
//    evaluations compute exactly but for the sign of zeros, which no count depends on).
//
// 3. The per-pass errors, for |x|, |p| < R, |Cx|, |Cy| <= 2:
//    Extended, imaginary: the product xi xr (v), the sum with Cy (v), the rounding to
//      double (u); |2 xi xr| <= |x|^2 <= R^2, the sum at most 6.0005:
//      |a_i| <= v (4.0004 + 6.0005) + 6.001u <= 6.006u.
//    Extended, real: the squares Zr2, Zi2 are double-rounded, each within
//      (u + v + uv) <= 1.0005u of its value, together 1.0005u R^2 <= 4.003u; the
//      difference (v R^2), the sum with Cx (v 6.0005), the rounding to double (6.003u):
//      |a_r| <= 4.003u + 10.002v + 6.003u <= 10.012u.
//    Plain, imaginary: one rounding of a value below 2 + R^2: |b_i| <= 6.0011u.
//    Plain, real: Cx - pi^2 (below 6.0004) and the fused sum (below 6.001):
//      |b_r| <= 12.002u.
//    So |a - b| <= sqrt((10.012 + 12.002)^2 + (6.006 + 6.0011)^2) u <= 25.09u.
//
// 4. The bound's own arithmetic. r = RootEstimate(m) >= sqrt(m) (1 - d): with AVX2 r is
//    the square root of max(m, 2^-120), correctly rounded, so d = u (the raise only makes
//    r larger; where m, or a square in it, falls below the normal range, it keeps r at
//    2^-60 or more, above |p| (1 - 2u));
//    with AVX-512VL the estimate is within 2^-14, d = 2^-14 + 2u, and where m lies below
//    the double normal range, or is 0, it is infinite: r, and with it E', is infinite or
//    NaN, every test of it fails, and the point goes to the exact kernel. The kernel
//    computes t = fma(r, 2K, E) and E' = fma(E, t, c), c the per-pass constant, each
//    rounded once:
//      E' >= (1 - u)^2 E (2K r + E) + (1 - u) c.
//    K is 1 + 2^-15 with AVX2 and 1 + 2^-13 with AVX-512VL, above 1 / (1 - d): then
//    K (1 - d)(1 - u)^2 > 1 + 2^-16 covers both the estimate and |p| <= sqrt(m) (1 +
//    1.01u). K is a growth of the bound that no orbit has: on an orbit inside the set
//    whose multiplier is close to 1, the bound grows by K^n over n passes, at most
//    (1 + 2^-13)^32767 < 2^6 at the largest count, so that such orbits reach the count
//    limit or their cycle with a bound far below its limit. A K of 1 + 2^-9 gave up on
//    them after about 12,000 passes; AVX2's single-precision estimate of the reciprocal
//    root (1.5 2^-12) needed 1 + 13 2^-15, up to 2^19 over the largest count, which
//    still gave up on a few points of the default view there, and cost more per pass
//    than the root itself. The square loses at most 2u E^2 < 2u, c at most uc. With
//    c = 32u:
//      E' >= E (2|p| + E) + 29.9u.
//    A sound c needs 29.9u to cover the larger of |a - b| (25.09u, step 3) and the
//    rounding of |z|^2 (16.09u, step 5), plus 2u + uc: c >= 27.1u. The constant 32u
//    keeps a margin of a sixth.
//
// 5. The escape test. Mag = Zi2 + Zr2 in extended from the double-rounded squares lies
//    within 2.01u |x|^2 of |x|^2, and m within 2.01u |p|^2 of |p|^2: at |x|, |p| < R
//    together 16.09u. No escape: m + E' < 4 gives Mag <= (m (1 + 2.01u) + E' - 29.9u)
//    (1 + 2.01u) < 4 by step 2. Escape certain: |x|^2 >= (|p| - E)^2 >= |p|^2 - E (2|p| +
//    E) >= m (1 - 2.01u) - E' (step 4 needs E < 1 only, not |p| < R), so Mag >= 4 when
//    (m - E') - m 2^-50 > 4 in double: the subtraction errs by at most u m and the
//    scaling not at all, so m - E' > 4 + 7u m, and Mag >= (m (1 - 2.01u) - E')
//    (1 - 2.01u) >= m (1 - 4.02u) - E' > 4 + 2.9u m > 4. At an escape |p|^2 < 4 (1 +
//    2.01u) before the pass and |c| < 2.83, so m < 47 and the root estimate's range
//    holds. Anything else goes to the exact kernel.
//
// 6. The cycle test. Every quantity of a pass is a monotone function of E (roundings to
//    nearest are monotone, all terms are non-negative), and p_{n+1} does not depend on
//    E. If p returns bit for bit to a kept state with a bound no larger than the kept
//    one, each later pass repeats a pass already taken with a bound no larger, so each
//    of its tests passes again: the extended orbit never escapes and the count is
//    MaxCount. A bound may always be raised; the kept bound is doubled (while that stays
//    below 2^-4), so that on an attracting cycle the bounds of the return fall below it.
//    A return with a larger bound keeps the same state anew with its own bound, raised
//    in the same way: each later return is again compared with a kept state and a bound
//    that the lane carried from it.
//
// Checked independently by the tests: the error constants of step 3 and 5 against MPFR
// on states chosen to make them large, one lane's pass and the escape test against the
// inequalities of steps 4 and 5 in exact arithmetic, and the estimate's relative error
// exhaustively over every single-precision mantissa and both exponent parities.
//
// Where each symbol of the proof lives:
//     u, v            kU, kV
//     |Cx|, |Cy| <= 2 kCLimit; the test in the lanes' Refill
//     R^2             kRSquared
//     K               kRootFactor, one for each instruction set (certified_avx2 and
//                     certified_avx512 below); the kernel multiplies r by 2K
//     d               kRootEstimateAvx2, kRootEstimateAvx512
//     c               kCertifiedPerPass (certified_escape.h), CertifiedOptions::per_pass
//     4 E'            kMagWeight
//     2^-4            kSlowLimit, the settling and the cycle test's doubling
//     m 2^-50         kEscapeMargin, in EscapeCertain
//     step 6          CycleProvesNoEscape
//     |a - b|         kPassError (step 3)
//     |z|^2 rounding  kMagError (step 5)
//     29.9u           kPassSlack (step 4)
//     RootEstimate, Pass, SaveInVector, Settle, Refill: certified_kernel.inc
// The static_asserts below are the proof's numeric obligations: a constant that breaks
// one fails the build.

namespace vexa::kernel {

#if VEXAPLOT_X86_KERNELS
namespace {

constexpr double kU = 0x1p-53;
constexpr double kV = 0x1p-64;
constexpr double kCLimit = 2.0;
constexpr double kRSquared = 4.0004;
constexpr double kMagWeight = 4.0;
constexpr double kSlowLimit = 0x1p-4;
constexpr double kEscapeMargin = 0x1p-50;
// The roots' own errors: AVX2's correctly rounded root (u); AVX-512VL's estimate of the
// reciprocal root with the rounding of its product with m (u).
constexpr double kRootEstimateAvx2 = kU;
constexpr double kRootEstimateAvx512 = 0x1p-14 + kU;
constexpr double kPassSlack = 29.9 * kU;

// Step 2: the bound of the iterates, from |p|^2 < 4 (1 + 2.01u) and |x|^2 < 4.
static_assert(4.0 * (1.0 + 2.01 * kU) < kRSquared);
// Step 3: each evaluation's rounding errors, for |z| < R and |Cx|, |Cy| <= 2.
constexpr double kSquareError = kU + kV + kU * kV;  // a square rounded to 64, then 53 bits
constexpr double kExtendedImag =
    kV * (kRSquared + (kCLimit + kRSquared)) + kU * (kCLimit + kRSquared) * (1.0 + kV);
constexpr double kExtendedReal = kSquareError * kRSquared + kV * kRSquared +
                                 kV * (kCLimit + kRSquared) +
                                 kU * (kCLimit + kRSquared) * (1.0 + kV);
constexpr double kPlainImag = kU * (kCLimit + kRSquared) * (1.0 + kU);
constexpr double kPlainReal =
    kU * (kCLimit + kRSquared) + kU * (kCLimit + kRSquared) * (1.0 + kU) * (1.0 + kU);
static_assert(kExtendedImag <= 6.006 * kU && kExtendedReal <= 10.012 * kU);
static_assert(kPlainImag <= 6.0011 * kU && kPlainReal <= 12.002 * kU);
constexpr double kPassError = 25.09 * kU;
static_assert((kExtendedReal + kPlainReal) * (kExtendedReal + kPlainReal) +
                  (kExtendedImag + kPlainImag) * (kExtendedImag + kPlainImag) <=
              kPassError * kPassError);
// Step 5: |z|^2 from the double-rounded squares (extended) or the fused sum (plain)
// errs by at most 2.01u of it in each, at |z| < R together kMagError.
static_assert(kSquareError * (1.0 + kV) * (1.0 + kU) + kV + kU <= 2.01 * kU);
static_assert(kU * (1.0 + kU) + kU <= 2.01 * kU);
constexpr double kMagError = 16.09 * kU;
static_assert(2.0 * 2.01 * kU * kRSquared <= kMagError);
// Step 4: each estimate is within the d its K is made for (the K themselves, with
// their obligations, stand beside each instruction set's kernel below), and the
// margin K leaves covers |p| <= sqrt(m) (1 + 1.01u).
static_assert(kRootEstimateAvx2 <= kU);
static_assert(kRootEstimateAvx512 + kU <= 0x1p-14 + 2.0 * kU);
static_assert(1.0 + 0x1p-16 >= 1.0 + 1.01 * kU);
// The per-pass constant, less its own rounding and the 2u E^2 that the square loses
// (E < 1), leaves kPassSlack, which covers both the pass's errors and |z|^2's.
static_assert(kCertifiedPerPass * (1.0 - kU) - 2.0 * kU >= kPassSlack);
static_assert(kPassSlack >= kPassError && kPassSlack >= kMagError);
// E < 1 at every pass: m + 4 E' < 4 bounds E' by 1, and so does the settling's limit.
static_assert(kMagWeight >= 4.0 && kSlowLimit < 1.0);
// Step 5: the margin less the subtraction's rounding (u m) must exceed the 4.02u m that
// the two roundings of |z|^2 take.
static_assert(kEscapeMargin - kU > 4.02 * kU);
// At an escape |c| < 2.83 and m < 47, inside the range (64) where RootEstimate holds.
static_assert((4.0 * (1.0 + 2.01 * kU) + 1.41422 * kCLimit) *
                  (4.0 * (1.0 + 2.01 * kU) + 1.41422 * kCLimit) <
              64.0);

// Escape certain at |p|^2 = m with bound e, by step 5.
bool EscapeCertain(double m, double e) {
  return (m - e) - m * kEscapeMargin > 4.0;
}

// The cycle test of step 6: a return bit for bit to the kept state, with a bound no
// larger than the kept one.
bool CycleProvesNoEscape(double pr, double pi, double e, double kept_pr, double kept_pi,
                         double kept_bound) {
  return pr == kept_pr && pi == kept_pi && e <= kept_bound;
}

// Whether the first escape test, on z = c, finds |z|^2 >= 4: the extended pass from
// z = c says so.
bool EscapesAtFirstTest(double cx, double cy) {
  double zr = cx;
  double zi = cy;
  return ExtendedPass(zr, zi, cx, cy);
}

}  // namespace

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace certified_avx2 {
namespace {
constexpr bool kWide = false;
// The root factor K of step 4: the correctly rounded root errs by d = u. Every point
// of K above 1 / (1 - d) lets the bound of slowly settling orbits grow.
constexpr double kRootFactor = 1.0 + 0x1p-15;
static_assert(kRootFactor * (1.0 - kRootEstimateAvx2) * (1.0 - kU) * (1.0 - kU) > 1.0 + 0x1p-16);
// One vector in flight. The double root takes about 8.5 cycles of the divider per
// vector, as long as a whole pass, so a second vector adds no throughput, only its
// events, each of which leaves the registers and throws away the passes begun after it.
constexpr int kVectorsInFlight = 1;
#include "kernel/certified_kernel.inc"
}  // namespace
CertifiedLaneState LanePass(double pr, double pi, double bound, double cx, double cy,
                            double per_pass) {
  return OneLanePass(pr, pi, bound, cx, cy, per_pass);
}
}  // namespace certified_avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512vl")
namespace certified_avx512 {
namespace {
constexpr bool kWide = true;
// The root factor K of step 4: the double estimate errs by d = 2^-14 + 2u.
constexpr double kRootFactor = 1.0 + 0x1p-13;
static_assert(kRootFactor * (1.0 - kRootEstimateAvx512 - kU) * (1.0 - kU) * (1.0 - kU) >
              1.0 + 0x1p-15);
// Two vectors in flight: the estimate is pipelined, so the second vector's passes
// overlap the first's; measured on the benchmark's views, two are fastest.
constexpr int kVectorsInFlight = 2;
#include "kernel/certified_kernel.inc"
}  // namespace
CertifiedLaneState LanePass(double pr, double pi, double bound, double cx, double cy,
                            double per_pass) {
  return OneLanePass(pr, pi, bound, cx, cy, per_pass);
}
}  // namespace certified_avx512
#pragma GCC pop_options
#endif

bool CertifiedIsaAvailable(CertifiedIsa isa) {
#if VEXAPLOT_X86_KERNELS
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  const bool avx512 =
      avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  return isa == CertifiedIsa::kAvx512 ? avx512 : avx2;
#else
  (void)isa;
  return false;
#endif
}

// The narrow entries for the proof's tests exist where the lanes do.
#if VEXAPLOT_X86_KERNELS
CertifiedLaneState CertifiedLanePass(CertifiedIsa isa, double pr, double pi, double bound,
                                     double cx, double cy, double per_pass) {
  if (isa == CertifiedIsa::kBest) {
    isa =
        CertifiedIsaAvailable(CertifiedIsa::kAvx512) ? CertifiedIsa::kAvx512 : CertifiedIsa::kAvx2;
  }
  if (isa == CertifiedIsa::kAvx512)
    return certified_avx512::LanePass(pr, pi, bound, cx, cy, per_pass);
  return certified_avx2::LanePass(pr, pi, bound, cx, cy, per_pass);
}

bool CertifiedEscapeCertain(double mag, double bound) {
  return EscapeCertain(mag, bound);
}

bool CertifiedCycleProvesNoEscape(double pr, double pi, double bound, double kept_pr,
                                  double kept_pi, double kept_bound) {
  return CycleProvesNoEscape(pr, pi, bound, kept_pr, kept_pi, kept_bound);
}
#endif

void EvaluateCertified(PointFeed& feed, int16_t max_count, const CertifiedOptions& options) {
  CertifiedIsa isa = options.isa;
  if (isa == CertifiedIsa::kBest) {
    isa =
        CertifiedIsaAvailable(CertifiedIsa::kAvx512) ? CertifiedIsa::kAvx512 : CertifiedIsa::kAvx2;
  }
  // The lanes start after the first pass, which needs a count limit of at least 1.
  if (!CertifiedIsaAvailable(isa) || max_count < 1) {
    EvaluateFeed(feed, max_count,
                 VectorKernelAvailable() ? EscapeKernel::kVector : EscapeKernel::kScalar);
    return;
  }
#if VEXAPLOT_X86_KERNELS
  if (isa == CertifiedIsa::kAvx512) {
    certified_avx512::Evaluate(feed, max_count, options);
  } else {
    certified_avx2::Evaluate(feed, max_count, options);
  }
#endif
}

}  // namespace vexa::kernel
