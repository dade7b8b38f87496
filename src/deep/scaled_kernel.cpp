#include "deep/scaled_kernel.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

#include "deep/mpfr_value.h"

namespace vexa::deep {
namespace {

using A = Arith<double>;

// 2^k for kPow2Low <= k <= kPow2High, built from its bits.
double Pow2(int64_t k) {
  return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

// m 2^k: exact wherever the result is normal, else correctly rounded (within half a
// subnormal below, infinite above).
double Times2(double m, int64_t k) {
  // One multiplication by a power of two rounds once, as ldexp does.
  if (k >= kPow2Low && k <= kPow2High) return m * Pow2(k);
  return std::ldexp(m, static_cast<int>(std::clamp<int64_t>(k, -100000, 100000)));
}

// value = mantissa 2^exponent in the given direction; the mantissa 0 or of modulus in
// [0.5, 1].
void Split(mpfr_srcptr value, mpfr_rnd_t rounding, double* mantissa, int32_t* exponent) {
  long exp = 0;
  *mantissa = mpfr_get_d_2exp(&exp, value, rounding);
  *exponent = static_cast<int32_t>(exp);
}

// |value - mantissa 2^exponent| rounded up.
void SplitDistanceUp(mpfr_srcptr value, double mantissa, int32_t exponent, mpfr_ptr out) {
  MpfrValue exact(64);
  mpfr_set_d(exact.get(), mantissa, MPFR_RNDN);  // exact: 64 bits hold a double
  mpfr_mul_2si(exact.get(), exact.get(), exponent, MPFR_RNDN);
  mpfr_sub(out, value, exact.get(), MPFR_RNDA);
  mpfr_abs(out, out, MPFR_RNDU);
}

// The scale's two factors, 2^e = s_hi s_lo, each a normal double or s_lo 0 (below
// 2^-2044, where the products they form are below half a subnormal).
struct Scale {
  int64_t e = 0;
  double hi = 1, lo = 1;
  void Set(int64_t exponent) {
    e = exponent;
    const int64_t high = std::max<int64_t>(e, kPow2Low);
    hi = Pow2(high);
    lo = e - high >= kPow2Low ? Pow2(e - high) : 0.0;
  }
  double Mul(double value) const { return value * hi * lo; }
};

// ilogb of a positive finite value, or a very small number for 0.
int64_t Log2Floor(double value) {
  return value > 0 ? std::ilogb(value) : int64_t{INT_MIN} / 2;
}

}  // namespace

ScaledPoint MakeScaledPoint(mpfr_srcptr zr, mpfr_srcptr zi, mpfr_srcptr error,
                            mpfr_prec_t precision) {
  ScaledPoint point;
  point.zr = mpfr_get_d(zr, MPFR_RNDN);
  point.zi = mpfr_get_d(zi, MPFR_RNDN);
  MpfrValue sum(64), part(64);
  // zeta = |zr~ - Zr| + |zi~ - Zi| + E.
  SplitDistanceUp(zr, point.zr, 0, sum.get());
  SplitDistanceUp(zi, point.zi, 0, part.get());
  mpfr_add(sum.get(), sum.get(), part.get(), MPFR_RNDU);
  mpfr_add(sum.get(), sum.get(), error, MPFR_RNDU);
  Split(sum.get(), MPFR_RNDU, &point.zeta_m, &point.zeta_exp);
  point.zeta = std::max(mpfr_get_d(sum.get(), MPFR_RNDU), A::kFloor);
  // zmax = |Z~| + E.
  mpfr_hypot(sum.get(), zr, zi, MPFR_RNDU);
  mpfr_add(sum.get(), sum.get(), error, MPFR_RNDU);
  point.zmax = mpfr_get_d(sum.get(), MPFR_RNDU);
  point.z1 = A::Up(std::abs(point.zr) + std::abs(point.zi));
  // a = |Z~|^2 - 4 with its own exponent; alpha covers its rounding to 53 bits, the three
  // roundings at P, 2^(2-P) (|Z~|_1^2 + 4), and |Z|^2 - |Z~|^2 <= E (2 |Z~|_1 + E), as the
  // reference's other formats do.
  MpfrValue magnitude(precision);
  EscapeMagnitude(zr, zi, magnitude.get());
  Split(magnitude.get(), MPFR_RNDN, &point.a, &point.a_exp);
  SplitDistanceUp(magnitude.get(), point.a, point.a_exp, sum.get());
  AddEscapeMagnitudeError(zr, zi, error, precision, sum.get());
  Split(sum.get(), MPFR_RNDU, &point.alpha, &point.alpha_exp);
  return point;
}

ScaledInput MakeScaledInput(mpfr_srcptr dcx, mpfr_srcptr dcy, mpfr_srcptr error, int exponent) {
  ScaledInput input;
  input.exponent = exponent;
  MpfrValue scaled(mpfr_get_prec(dcx));
  mpfr_mul_2si(scaled.get(), dcx, -exponent, MPFR_RNDN);  // exact
  input.dcr = mpfr_get_d(scaled.get(), MPFR_RNDN);
  mpfr_set_prec(scaled.get(), mpfr_get_prec(dcy));
  mpfr_mul_2si(scaled.get(), dcy, -exponent, MPFR_RNDN);
  input.dci = mpfr_get_d(scaled.get(), MPFR_RNDN);
  input.dc1 = A::Up(std::abs(input.dcr) + std::abs(input.dci));
  mpfr_set_prec(scaled.get(), mpfr_get_prec(error));
  mpfr_mul_2si(scaled.get(), error, -exponent, MPFR_RNDU);
  // The error of dc and the rounding of each part to double, u of it.
  input.eta_c = A::Floored(mpfr_get_d(scaled.get(), MPFR_RNDU) + A::kU * input.dc1);
  return input;
}

bool ScaledGoesFirst(const BlaTable<long double>& table, int64_t length, int64_t max_count) {
  const int64_t last = std::min(length - 1, max_count - 1);
  const int levels = static_cast<int>(table.levels.size());
  int64_t skipped = 0, steps = 0;
  // The table serves from index 1 on.
  for (int64_t m = 1; m < last;) {
    int64_t span = 1;
    for (int level = std::min(levels, std::countr_zero(static_cast<uint64_t>(m))) - 1; level >= 0;
         --level) {
      const int64_t q = m / (int64_t{2} << level);
      if (q >= static_cast<int64_t>(table.levels[level].size())) continue;
      if (m + (int64_t{2} << level) > last) continue;
      if (!(table.levels[level][q].r > 0)) continue;
      span = int64_t{2} << level;
      break;
    }
    skipped += span - 1;
    steps += span;
    m += span;
  }
  return 2 * skipped < steps;
}

KernelResult<double> RunScaledKernel(const std::vector<ScaledPoint>& ref, const ScaledInput& in,
                                     const KernelOptions& options) {
  const double kappa = A::kKappa;
  const double slack = options.slack;
  const int64_t length = static_cast<int64_t>(ref.size());
  KernelResult<double> result;
  Scale scale;
  scale.Set(std::min(in.exponent, 0));
  const int64_t e0 = in.exponent;
  double dr = 0, di = 0, eta = 0;
  int64_t m = 0, n = 0, passes = 0;
  // The pixel's dc at the current scale, and unscaled for the interior test.
  double dcr = 0, dci = 0, eta_c = 0, dc1 = 0, own = 0;
  auto rescale_dc = [&] {
    dcr = Times2(in.dcr, e0 - scale.e);
    dci = Times2(in.dci, e0 - scale.e);
    dc1 = A::Up(std::abs(dcr) + std::abs(dci));
    eta_c = A::Floored(Times2(in.eta_c, e0 - scale.e));
    own = eta_c + kappa * dc1;
  };
  rescale_dc();
  const double own_u = A::Floored(Times2(in.eta_c, e0)) + kappa * A::Floored(Times2(in.dc1, e0));
  // The interior test.
  bool testing = false;
  double ball_zr = 0, ball_zi = 0, ball_dr = 0, ball_di = 0, ball_r = 0, test_eta = 0;
  int64_t test_end = 0, next_test = 16, attempt = 0;
  double saved_r = 0, saved_i = 0;
  int64_t saved_n = 0, next_save = 1;

  const double raise = slack * A::kUp;
  // The bound (2s) for a given bound e on the scaled values (s_e, s_d1 the terms S e and
  // S |D|_1 of the quadratic terms), or on the unscaled ones with S = 1 (eta_D).
  auto step_rest = [&](double zeta, double z1, double d1, double s_d1, double own_terms) {
    return (2 * zeta * d1 + own_terms + kappa * (2 * z1 * d1 + s_d1 * d1)) * raise + A::kTiny;
  };
  auto step_bound = [&](double zeta, double w, double rest, double e, double s_e) {
    const double grow = (2 * w + 2 * zeta) * raise;
    return e * (grow + s_e * raise) + rest;
  };
  auto modulus = [](double zr, double zi, double zz) {
    return zz >= A::kFloor * 0x1p60 ? A::Up(std::sqrt(zz)) : A::Up(std::abs(zr) + std::abs(zi));
  };

  // What the escape test computes of the pixel at (m, n) serves the step from there: the
  // unscaled sum z~ + S D, its square modulus, w, |S D|^2 and the scaled |D|_1.
  double d1 = 0, dd_u = 0, sum_r = ref[0].zr, sum_i = ref[0].zi;
  double sum_zz = sum_r * sum_r + sum_i * sum_i;
  double w = modulus(sum_r, sum_i, sum_zz);
  double du_r = 0, du_i = 0;
  while (true) {
    if (options.cancel != nullptr && (++passes & 0xffff) == 0 &&
        options.cancel->load(std::memory_order_relaxed)) {
      result.outcome = Outcome::kCancelled;
      return result;
    }
    if (n >= options.max_count) break;
    // Rebase when the pixel is nearer to 0 than to the reference, or the reference ends.
    if (m > 0 && (m + 1 >= length || sum_zz < dd_u)) {
      const ScaledPoint& here = ref[m];
      const int64_t e_new = std::min<int64_t>(
          0, std::max<int64_t>(scale.e, Log2Floor(std::abs(sum_r) + std::abs(sum_i)) + 1));
      const int64_t down = scale.e - e_new;
      const double nr = Times2(here.zr, -e_new) + Times2(dr, down);
      const double ni = Times2(here.zi, -e_new) + Times2(di, down);
      const double z1 = A::Up(std::abs(nr) + std::abs(ni));
      eta = A::Floored(
          slack * (Times2(here.zeta_m, here.zeta_exp - e_new) + Times2(eta, down) + kappa * z1));
      if (testing) {
        test_eta =
            A::Floored(slack * (here.zeta + test_eta + kappa * A::Floored(Times2(z1, e_new))));
      }
      dr = nr;
      di = ni;
      d1 = z1;
      m = 0;
      if (e_new != scale.e) {
        scale.Set(e_new);
        rescale_dc();
      }
      // Now z~ = 0 exactly and the pixel is S D.
      du_r = scale.Mul(dr);
      du_i = scale.Mul(di);
      sum_r = du_r;
      sum_i = du_i;
      sum_zz = sum_r * sum_r + sum_i * sum_i;
      w = modulus(sum_r, sum_i, sum_zz);
    }
    const ScaledPoint& z = ref[m];
    const double nr = 2 * (z.zr * dr - z.zi * di) + scale.Mul(dr * dr - di * di) + dcr;
    const double ni = 2 * (z.zr * di + z.zi * dr) + scale.Mul(2 * dr * di) + dci;
    eta =
        step_bound(z.zeta, w, step_rest(z.zeta, z.z1, d1, scale.Mul(d1), own), eta, scale.Mul(eta));
    if (testing) {
      const double d1_u = A::Floored(Times2(d1, scale.e));
      test_eta =
          step_bound(z.zeta, w, step_rest(z.zeta, z.z1, d1_u, d1_u, own_u), test_eta, test_eta);
    }
    dr = nr;
    di = ni;
    ++m;
    ++n;
    if (n >= options.max_count) break;
    d1 = std::abs(dr) + std::abs(di);
    // The scale rises with the delta, up to 1.
    if (scale.e < 0 && d1 > kRiseAt) {
      const int64_t k = std::min<int64_t>(std::ilogb(d1), -scale.e);
      const double factor = Pow2(-k);
      dr *= factor;
      di *= factor;
      eta = A::Floored(eta * factor);
      d1 = std::abs(dr) + std::abs(di);
      scale.Set(scale.e + k);
      rescale_dc();
    }
    // The escape test (3s) at iterate n.
    const ScaledPoint& p = ref[m];
    const double e1 = d1;
    const double dd = dr * dr + di * di;
    du_r = scale.Mul(dr);
    du_i = scale.Mul(di);
    dd_u = du_r * du_r + du_i * du_i;
    sum_r = p.zr + du_r;
    sum_i = p.zi + du_i;
    sum_zz = sum_r * sum_r + sum_i * sum_i;
    w = modulus(sum_r, sum_i, sum_zz);
    const double t = 2 * (p.zr * dr + p.zi * di) + scale.Mul(dd);
    // tau of (3s) without its terms alpha/S and kappa |A|.
    const double tau_t =
        A::Up(slack * (2 * p.zmax * eta + 2 * p.zeta * e1 + scale.Mul(eta) * (2 * e1 + eta) +
                       kappa * (2 * p.z1 * e1 + scale.Mul(e1) * e1)));
    const int64_t a_shift = p.a_exp - scale.e;
    bool escaped = false, inside = false;
    if (a_shift > kLargestScaledExponent && p.a != 0) {
      // |a~/S| >= 2^900 and alpha <= |a~| / 2, so |(|Z|^2 - 4)/S| >= 2^899 with a~'s sign,
      // which decides where the rest is below 2^898.
      if (Times2(p.alpha, p.alpha_exp - p.a_exp) <= 0.25 && A::Up(std::abs(t) + tau_t) < 0x1p898) {
        escaped = p.a > 0;
        inside = p.a < 0;
      }
    } else {
      const double big_a = p.a == 0 ? 0.0 : Times2(p.a, a_shift);
      const double alpha = Times2(p.alpha, p.alpha_exp - scale.e);
      const double s = big_a + t;
      const double tau = A::Up(tau_t + slack * (alpha + kappa * std::abs(big_a)));
      escaped = s - tau >= 0;
      inside = s + tau < 0;
    }
    if (escaped) {
      result.outcome = Outcome::kEscaped;
      result.count = n;
      result.zr = sum_r;
      result.zi = sum_i;
      result.iterations = n;
      return result;
    }
    if (!inside) {
      result.outcome = Outcome::kUnsettled;
      result.iterations = n;
      return result;
    }
    if (testing) {
      if (!(A::Up(w + p.zeta + test_eta) < 2)) {
        testing = false;
      } else if (n == test_end) {
        testing = false;
        // |(z~ - z~_m) + (d~ - d~_0)|, its three roundings within kappa of the moduli.
        const double sr = (p.zr - ball_zr) + (du_r - ball_dr);
        const double si = (p.zi - ball_zi) + (du_i - ball_di);
        const double gap =
            A::Up(std::abs(sr) + std::abs(si) +
                  kappa * (p.z1 + std::abs(ball_zr) + std::abs(ball_zi) + std::abs(du_r) +
                           std::abs(du_i) + std::abs(ball_dr) + std::abs(ball_di)) +
                  p.zeta + test_eta);
        if (gap < ball_r) {
          result.outcome = Outcome::kMaxCount;
          result.count = options.max_count;
          result.iterations = n;
          result.interior = true;
          return result;
        }
      }
    }
    if (options.detect_interior && !testing) {
      if (n >= next_save) {
        saved_r = sum_r;
        saved_i = sum_i;
        saved_n = n;
        next_save = 2 * n + 1;
      } else if (n >= next_test) {
        const double gr = sum_r - saved_r, gi = sum_i - saved_i;
        if (gr * gr + gi * gi < sum_zz * 0x1p-20) {
          ball_r = A::Up(std::abs(sum_r) + std::abs(sum_i)) * 0.25 /
                   static_cast<double>(int64_t{1} << (3 * (attempt % 3)));
          const double eta_u = A::Up(Times2(eta, scale.e));
          const double start = A::Up(ball_r + p.zeta);
          if (ball_r > A::Up(eta_u + p.zeta) && std::isfinite(start)) {
            testing = true;
            ball_zr = p.zr;
            ball_zi = p.zi;
            ball_dr = du_r;
            ball_di = du_i;
            test_eta = start;
            test_end = n + (n - saved_n);
          }
          ++attempt;
          next_test = n + n / 2;
        }
      }
    }
  }
  result.outcome = Outcome::kMaxCount;
  result.count = options.max_count;
  result.iterations = n;
  return result;
}

}  // namespace vexa::deep
