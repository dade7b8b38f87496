#pragma once

// The exact side of the certified kernels' proof tests: arithmetic in which every double
// product and sum of a pass is exact, and the pass states the proofs allow.
#if VEXAPLOT_HAVE_MPFR
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vexa::testing {

inline constexpr double kProofU = 0x1p-53;

// Exact arithmetic at 400 bits: every double product and sum of the tests is exact there.
class Exact {
 public:
  Exact() {
    for (mpfr_ptr v : {a_, b_, c_, d_}) mpfr_init2(v, 400);
  }
  ~Exact() {
    for (mpfr_ptr v : {a_, b_, c_, d_}) mpfr_clear(v);
  }
  Exact(const Exact&) = delete;
  Exact& operator=(const Exact&) = delete;

  // E' - (E (2|p| + E) + slack), its sign being what step 4 of the proof claims;
  // |p| is rounded up, so that a negative result is a true failure.
  int StepFourSign(double e_new, double pr, double pi, double e, double slack) {
    mpfr_set_d(a_, pr, MPFR_RNDN);
    mpfr_sqr(a_, a_, MPFR_RNDN);
    mpfr_set_d(b_, pi, MPFR_RNDN);
    mpfr_sqr(b_, b_, MPFR_RNDN);
    mpfr_add(a_, a_, b_, MPFR_RNDN);
    mpfr_sqrt(a_, a_, MPFR_RNDU);  // |p|
    mpfr_mul_2ui(a_, a_, 1, MPFR_RNDU);
    mpfr_add_d(a_, a_, e, MPFR_RNDU);
    mpfr_mul_d(a_, a_, e, MPFR_RNDU);
    mpfr_add_d(a_, a_, slack, MPFR_RNDU);
    mpfr_set_d(b_, e_new, MPFR_RNDN);
    return mpfr_cmp(b_, a_);
  }

  // |value - exact| / u for the real (which 0) or imaginary (1) part of p^2 + c, or for
  // |p|^2 (2).
  double Error(double value, double pr, double pi, double cx, double cy, int which) {
    mpfr_set_d(a_, pr, MPFR_RNDN);
    mpfr_set_d(b_, pi, MPFR_RNDN);
    if (which == 0) {
      mpfr_sqr(c_, a_, MPFR_RNDN);
      mpfr_sqr(d_, b_, MPFR_RNDN);
      mpfr_sub(c_, c_, d_, MPFR_RNDN);
      mpfr_add_d(c_, c_, cx, MPFR_RNDN);
    } else if (which == 1) {
      mpfr_mul(c_, a_, b_, MPFR_RNDN);
      mpfr_mul_2ui(c_, c_, 1, MPFR_RNDN);
      mpfr_add_d(c_, c_, cy, MPFR_RNDN);
    } else {
      mpfr_sqr(c_, a_, MPFR_RNDN);
      mpfr_sqr(d_, b_, MPFR_RNDN);
      mpfr_add(c_, c_, d_, MPFR_RNDN);
    }
    mpfr_set_d(d_, value, MPFR_RNDN);
    mpfr_sub(d_, d_, c_, MPFR_RNDN);
    mpfr_abs(d_, d_, MPFR_RNDN);
    return mpfr_get_d(d_, MPFR_RNDU) / kProofU;
  }

  // Whether m (1 - 4.02u) - e > 4 exactly: what an escape test that says yes must
  // guarantee, as the two roundings of |z|^2 take up to 2.01u of it each.
  bool EscapeGuaranteed(double m, double e) {
    mpfr_set_d(a_, m, MPFR_RNDN);
    mpfr_mul_d(b_, a_, 4.02 * kProofU, MPFR_RNDU);
    mpfr_sub(a_, a_, b_, MPFR_RNDD);
    mpfr_sub_d(a_, a_, e, MPFR_RNDD);
    return mpfr_cmp_d(a_, 4.0) > 0;
  }

 private:
  mpfr_t a_, b_, c_, d_;
};

// States for one pass as the proof allows them: |p| < R = 2.0001, |Cx|, |Cy| <= 2 and a
// bound below 1; the bounds span the range from none to large, where the root estimate's
// error and the second-order term E^2 weigh most, and |p| runs down to tiny values,
// where E^2 outweighs the first-order term. They are drawn from a fixed seed, so the
// tests on them are not statistical: a bound without K's margin, without E^2 or with half
// the per-pass constant fails on many of these states, not on a lucky few.
struct PassState {
  double pr, pi, e, cx, cy;
};

inline std::vector<PassState> AdversarialStates(uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double bounds[] = {0.0,    0x1p-60, 0x1p-45, 0x1p-30, 0x1p-20, 0x1p-12,
                           0x1p-8, 0x1p-6,  0x1p-4,  0.25,    0.5,     0.99};
  std::vector<PassState> states;
  for (int n = 0; n < 24000; ++n) {
    const double a = angle(random);
    // Half near the edge |p| = 2, the rest spread over decades down to 2^-30.
    const double r = n % 2 == 0 ? 2.0 - unit(random) * 1e-3 : 2.0 * std::exp2(-30.0 * unit(random));
    const double pr = r * std::cos(a);
    const double pi = r * std::sin(a);
    const double cx = std::copysign(n % 3 == 0 ? 2.0 : 2.0 * unit(random), pr * pr - pi * pi);
    const double cy = std::copysign(n % 5 == 0 ? 2.0 : 2.0 * unit(random), pr * pi);
    states.push_back({pr, pi, bounds[n % std::size(bounds)], cx, cy});
  }
  return states;
}

}  // namespace vexa::testing

#endif  // VEXAPLOT_HAVE_MPFR
