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
// taken up by the slack below. Points enter only with |Cx| <= 2 and |Cy| <= 2.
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
//    - 29.9u (step 4) < 4. So |x|, |p| < R = 2.0001, and E < 1 at every pass, as the
//    previous pass left E' < 1 (the first pass starts from x = p = c, E = 0, which both
//    evaluations compute exactly but for the sign of zeros, which no count depends on).
//
// 3. The per-pass errors, for |x|, |p| < R, |Cx|, |Cy| <= 2, R^2 <= 4.0004:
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
// 4. The bound's own arithmetic. r = RootEstimate(m) >= sqrt(m) (1 - 2^-11): with AVX2
//    max(m, 2^-120) is rounded to single precision (2^-24), its reciprocal square root
//    estimated within 1.5 2^-12 and multiplied by the raised m (u); with AVX-512VL the
//    estimate is within 2^-14, and where m lies below the double normal range, or is 0,
//    it is infinite: r, and with it E', is infinite or NaN, every test of it fails, and
//    the point goes to the exact kernel. The kernel computes t = fma(r, 2K, E) and
//    E' = fma(E, t, c), K = 1 + 2^-9, c the per-pass constant, each rounded once:
//      E' >= (1 - u)^2 E (2K r + E) + (1 - u) c.
//    K (1 - 2^-11)(1 - u)^2 > 1 + 2^-10 covers both the estimate and |p| <= sqrt(m)
//    (1 + 1.01u); the square loses at most 2u E^2 < 2u, c at most uc. With c = 32u:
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
//
// Checked independently by the tests: the error constants of step 3 and 5 against MPFR
// on states chosen to make them large, and the estimate's relative error exhaustively
// over every single-precision mantissa and both exponent parities.

namespace vexa::kernel {

#if VEXAPLOT_X86_KERNELS
namespace {

constexpr double kTwoK = 2.0 * (1.0 + 0x1p-9);
constexpr double kMagWeight = 4.0;
constexpr double kSlowLimit = 0x1p-4;

// Escape certain at |p|^2 = m with bound e, by step 5.
bool EscapeCertain(double m, double e) {
  return (m - e) - m * 0x1p-50 > 4.0;
}

}  // namespace

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace certified_avx2 {
namespace {
constexpr bool kWide = false;
// Two vectors in flight. More would hide more of a pass's latency, but every lane adds
// its events, each of which leaves the registers; measured on the benchmark's views,
// two are fastest with either instruction set.
constexpr int kVectorsInFlight = 2;
#include "kernel/certified_kernel.inc"
}  // namespace
}  // namespace certified_avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512vl")
namespace certified_avx512 {
namespace {
constexpr bool kWide = true;
constexpr int kVectorsInFlight = 2;
#include "kernel/certified_kernel.inc"
}  // namespace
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
