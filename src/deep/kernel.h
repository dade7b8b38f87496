#pragma once

// The perturbation kernel and its proof.
//
// A pixel's orbit z_n (z_0 = 0, z_(n+1) = z_n^2 + c) is followed as its difference
// delta_n = z_n - Z_m from the exact orbit Z of the reference point C, where m is the
// reference index (m = n until the first rebase), and dc = c - C. Exactly,
//     delta' = 2 Z_m delta + delta^2 + dc.                                       (1)
// The kernel computes d, an approximation of delta in the format T, and a bound
// eta >= |delta - d|. Every claim below is about the exact real numbers; |.| is the
// complex modulus, |.|_1 = |re| + |im| >= |.|.
//
// Rounding model. u is half of T's epsilon (2^-53 in double, 2^-64 in x87 extended).
// A rounded operation on values whose result is normal errs by at most u of the result;
// below the normal range by at most half the smallest subnormal. A sum of j terms, each
// the product of at most one rounded product, formed by rounding after every operation,
// errs by at most gamma_j * (sum of the terms' moduli), gamma_j = j u / (1 - j u). The
// longest chain in the kernel is four roundings, so kappa = 5u >= gamma_4 covers them.
//
// Bounds are themselves computed in a format B, rounded to nearest: B is T, or double
// for x87 extended deltas of a view whose deltas fit double (a pixel the double kernel
// left), so that the x87 unit carries the deltas only; kappa stays T's. Values of T
// enter the bounds converted to B, each conversion one rounding of at most u_B, u of B,
// and no term meets more than three. Each bound is a sum of at most 22 positive products;
// with the conversions every term passes at most 28 roundings, so evaluated in B it is
// at least (1 - 28 u_B) times its value; multiplying by kUp = 1 + 2^-46
// (kUp (1 - 28 u_B) >= 1) and adding kTiny, 64 smallest subnormals of B (more than the
// absolute underflow errors of 28 operations, times the factor kUp), gives an upper bound
// again. The radii the table's entries are compared with are rounded down by far more
// than the roundings of s (Merge's margin of 2^-40). So that no underflowed product is ever
// multiplied further, every bound that later multiplies another (eta, zeta, alpha, beta,
// the error of dc) is raised to at least B's smallest normal value, kFloor; the caller
// uses double only where every delta is far above that (step >= 2^-900) and x87
// extended below, where kFloor is 2^-16382 and the step at least 2^-13300. A stored
// bound of T (zeta, alpha) that underflows in its conversion to double errs by at most
// half a subnormal of double; multiplied by a bound up to 64 that stays within kTiny, and
// for a larger bound within the raise by kUp, which adds 2^-46 of it.
//
// The step. d' = 2 (zr, zi) d + d^2 + dc~, computed as
//     re' = 2 (zr dr - zi di) + (dr dr - di di) + dcr,
//     im' = 2 (zr di + zi dr) + 2 dr di + dci.
// With e = delta - d, zeta >= |(zr, zi) - Z| and e_c >= |dc~ - dc|, (1) gives
//     delta' - d'' = e (2 (z~ + d) + 2 (Z - z~) + e) + 2 (Z - z~) d + (dc - dc~)
// for the exact d'' = 2 z~ d + d^2 + dc~, so with w >= |z~ + d|
//   |delta' - d'| <= eta (2 w + 2 zeta + eta) + 2 zeta |d|_1 + e_c
//                    + kappa (2 z1 |d|_1 + |d|_1^2 + |dc~|_1),                    (2)
// the last term bounding the rounding of re' and im' (the sum of the moduli of their
// terms is at most 2 z1 |d|_1 + |d|_1^2 + |dc~|_1). The factor 2 w is the pixel's own
// derivative |2 z| (up to the rounding), not 2 (|Z| + |d|): where the pixel comes near 0
// while far from the reference the latter would grow the bound by far more than the
// error. w is sqrt(zr'^2 + zi'^2) of the rounded sum (zr', zi') = z~ + d, raised by kUp,
// which covers its six roundings of at most u each, where that square is at least 2^60
// times kFloor (so that its underflow is below 2^-60 of it), and |zr'| + |zi'| raised
// otherwise.
//
// The escape test at iterate n: |z_n|^2 - 4 = (|Z|^2 - 4) + 2 Re(conj(Z) delta) + |delta|^2.
// The reference gives a ~ |Z|^2 - 4 within alpha, taken from the high-precision orbit,
// so that a reference on the circle (|Z| = 2 exactly, as Z = -2, 2, 2, ... for C = -2)
// still tells the sign from the delta's terms. The kernel computes
//     s = a + 2 (zr dr + zi di) + (dr dr + di di),
//   |(|z|^2 - 4) - s| <= alpha + 2 zmax eta + 2 zeta |d| + eta (2 |d| + eta)
//                        + kappa (|a| + 2 z1 |d|_1 + |d|_1^2) = tau.              (3)
// If s - tau >= 0 the pixel escaped at n; if s + tau < 0 it did not; otherwise the
// escape decision is not settled and the pixel goes to the fallback.
//
// Rebasing. When |Z_m + d| < |d| (or the reference has no next point), the pixel
// continues from the reference's start: delta <- z, m <- 0 (Z_0 = 0 exactly). The new
// d = z~ + d rounded, and |z - d_new| <= zeta + eta + kappa |d_new|_1.              (4)
//
// The approximation table (BLA). An entry for indices n to n + l promises, for
// |delta_n| <= s <= r and |dc| <= rho: delta_(n+l) = A delta_n + B dc + e with
// |e| <= k1 s^2 + k2 s rho + k3 rho^2, |A - A~| <= alpha, |B - B~| <= beta, and |z_j| < 2
// at every skipped index n < j < n + l. The kernel takes s = |d|_1 + eta >= |delta_n|
// and d' = A~ d + B~ dc~, so
//   |delta' - d'| <= (|A~| + alpha) eta + alpha |d|_1 + (|B~| + beta) e_c + beta |dc~|_1
//                    + k1 s^2 + k2 s rho + k3 rho^2
//                    + 2 kappa (|A~| |d|_1 + |B~| |dc~|_1),                        (5)
// as |x|_1 <= sqrt(2) |x| turns the moduli of the rounded terms into |A~| and |B~|.
// Entries of one step: A~ = 2 z~, alpha = 2 zeta, B~ = 1, beta = 0, k1 = 1 (the dropped
// term delta^2), k2 = k3 = 0, r = tolerance |A~|_1 (a choice of speed, not of
// correctness). The moduli |A~|, |B~| are hypot's results raised by kUp (hypot errs by
// about an ulp).
// Merging X (n, l1) and Y (n + l1, l2): for s <= r_X the middle delta obeys
// |delta_mid| <= lin s + b rho with lin = |A~_X| + alpha_X + k1_X r_X + k2_X rho and
// b = |B~_X| + beta_X + k3_X rho. With a = |A~_Y| + alpha_Y and Y's error at
// s_Y = lin s + b rho (s_Y^2 = lin^2 s^2 + 2 lin b s rho + b^2 rho^2),
//   A = A_Y A_X, B = A_Y B_X + B_Y,
//   k1 = a k1_X + k1_Y lin^2,  k2 = a k2_X + 2 k1_Y lin b + k2_Y lin,
//   k3 = a k3_X + k1_Y b^2 + k2_Y b + k3_Y,
//   alpha = alpha_Y (|A~_X| + alpha_X) + |A~_Y| alpha_X + 2 kappa |A~_Y| |A~_X|,
//   beta = alpha_Y (|B~_X| + beta_X) + |A~_Y| beta_X + beta_Y
//          + 2 kappa (|A~_Y| |B~_X| + |B~_Y|),
//   r = min(r_X, (r_Y - b rho) / lin, (2 - zmax_mid - b rho) / lin,
//           tolerance |A~| / k1),                                                 (6)
// the second term keeping s_Y within r_Y, the third the middle iterate inside the
// circle, |z_mid| <= zmax + lin s + b rho < 2, the last one (speed only) keeping k1 s^2
// within the tolerance of |A~| s. A negative difference gives r = 0. The radii hold for
// every pixel with |dc| <= rho. An entry is used only if it ends at or before the last
// index that is still tested (max_count - 1) and inside the stored orbit.
//
// Interior (attracting cycle). A period p is guessed by close returns (Brent's way: the
// rounded point z~_s is kept at n_s = 1, 3, 7, ... and p = n - n_s once |z~_n - z~_s| is
// below 2^-10 |z~_n|). After the escape test of iterate n, at index m, the kernel then
// takes the disc
// D = {w : |w - q| <= r_0} around the exact sum q = Z~_m + d_0 (both as stored), with
// r_0 >= eta + zeta_m so that D holds the pixel. Every w in D is Z_m + delta_w with
// |delta_w - d_0| <= r_0 + zeta_m, so a second bound eta_D, started there and carried by
// (2), (4), (5) exactly as eta is (they hold for every orbit that starts within eta of
// d), bounds every orbit from D. If every escape test of the next p iterates shows
// s + tau_D < 0 (the table's entries are chosen for eta_D, so the skipped ones are inside
// the circle too), and at the p-th, at index m', |(Z~_m' - Z~_m) + (d - d_0)| (+ its
// three roundings) + zeta_m' + eta_D < r_0, then f^p(D) lies in D: by induction every
// later iterate of every point of D lies in one of the first p images of D, all inside
// the circle, so the pixel never escapes and gets the maximum count. r_0 is tried at a
// quarter of |z~| and at 8 and 64 times less, at iterates spaced by half of n.
//
// The reference's own error: the orbit is computed in MPFR at precision P with a running
// bound E_n >= |Z~_n - Z_n| (E' = E (2 |Z~| + E) + 2^(2-P) (|Z~|_1^2 + |C|_1), rounded
// up); zeta, zmax and alpha include it (reference.cpp). Moduli, not |.|_1, multiply every
// bound that is carried from iterate to iterate: the excess of |.|_1, up to sqrt(2),
// would compound.
//
// Symbols and code (the pixel's values are RunKernel's locals):
//   d, eta, m, n          dr/di, eta, m, n;  w: modulus();  s, tau: s, tau
//   Z~ (zr, zi), zeta     RefPoint::zr/zi, zeta;  zmax, z1: RefPoint::zmax, z1
//   a, alpha (escape)     RefPoint::a, alpha
//   dc~, e_c, |dc~|_1     PixelInput::dcr/dci, eta_c, dc1
//   rho, s (table)        BlaTable::rho, reach_s;  A~, B~, |A~|, |B~|, alpha, beta,
//                         k1, k2, k3, r: BlaNode (r also in BlaTable::radii)
//   lin, b, b rho, a      Merge's lin, b, off, ay1 (reference.cpp)
//   E_n, P                the error and precision of DeepReference::Build
//   kappa                 Arith<T>::kKappa, as B
//   kUp, kTiny, kFloor    Arith<B>::kUp, kTiny, kFloor;  B, conversion: B, to_b
//   D: q, r_0, eta_D      (ball_zr, ball_zi) + (ball_dr, ball_di), ball_r, test_eta

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "deep/reference.h"

namespace vexa::deep {

template <typename T>
struct Arith {
  static constexpr T kU = std::numeric_limits<T>::epsilon() / 2;
  static constexpr T kKappa = 5 * kU;
  static constexpr T kUp = 1 + T(0x1p-46);
  static constexpr T kTiny = 64 * std::numeric_limits<T>::denorm_min();
  static constexpr T kFloor = std::numeric_limits<T>::min();
  // kappa >= gamma_4 = 4u / (1 - 4u), that is 5u (1 - 4u) >= 4u.
  static_assert(kKappa * (1 - 4 * kU) >= 4 * kU);
  // kUp (1 - 28u) >= 1.
  static_assert(kUp * (1 - 28 * kU) >= 1);
  // 64 smallest subnormals cover the underflow of 28 operations, half of one each.
  static_assert(28 * kUp < 2 * 64);
  static_assert(std::numeric_limits<T>::has_denorm == std::denorm_present);
  static_assert(std::numeric_limits<T>::round_style == std::round_to_nearest);

  // The computed value of a bound, raised so that it bounds again.
  static T Up(T value) { return value * kUp + kTiny; }
  // A bound that will multiply others, kept in the normal range.
  static T Floored(T value) { return std::max(Up(value), kFloor); }
};
static_assert(Arith<double>::kU == 0x1p-53);
static_assert(Arith<long double>::kU == 0x1p-64L);

// The tail of the double range the caller stays clear of: 2^-900 leaves 2^-122 below a
// delta for kFloor and the underflow of its square.
inline constexpr int kDoubleStepExponent = -900;
static_assert(std::numeric_limits<double>::min_exponent < kDoubleStepExponent - 100);
// The deepest view's step, 1e-4000 / 65536, is above 2^-13300, which leaves the
// extended range's 2^-16382 far below.
static_assert(std::numeric_limits<long double>::min_exponent < -13300 - 2000);

template <typename T>
struct PixelInput {
  T dcr = 0, dci = 0;  // dc rounded to T
  T eta_c = 0;         // >= |dc~ - dc|, at least kFloor
  T dc1 = 0;           // |dcr| + |dci|
};

enum class Outcome { kEscaped, kMaxCount, kUnsettled, kCancelled };

template <typename T>
struct KernelResult {
  Outcome outcome = Outcome::kUnsettled;
  int64_t count = 0;
  T zr = 0, zi = 0;  // z at the escape
  int64_t iterations = 0;
  int64_t skipped = 0;  // iterations skipped by the table
  bool interior = false;
};

struct KernelOptions {
  int64_t max_count = 0;
  bool detect_interior = true;
  // Only tests change this: every bound is multiplied by it, to show that pixels whose
  // decision it unsettles reach the fallback.
  double slack = 1;
  const std::atomic<bool>* cancel = nullptr;
};

// T is the format of the deltas, B that of the bounds: T itself, or double for x87
// extended deltas of a view whose deltas fit double (DeltasFitDouble), where x87 work is
// kept to the deltas.
template <typename T, typename B = T>
KernelResult<T> RunKernel(const std::vector<RefPoint<T>>& ref, const BlaTable<T>* table,
                          const PixelInput<T>& in, const KernelOptions& options) {
  using A = Arith<B>;
  // The conversion of a value of T into the bounds' format, one of their roundings.
  auto to_b = [](T value) { return static_cast<B>(value); };
  const B kappa = static_cast<B>(Arith<T>::kKappa);
  static_assert(static_cast<T>(static_cast<B>(Arith<T>::kKappa)) == Arith<T>::kKappa);
  const B slack = static_cast<B>(options.slack);
  const int64_t length = static_cast<int64_t>(ref.size());
  const int64_t last_test = options.max_count - 1;
  KernelResult<T> result;
  T dr = 0, di = 0;
  B eta = 0;
  int64_t m = 0, n = 0, passes = 0;
  // The interior test.
  bool testing = false;
  T ball_zr = 0, ball_zi = 0, ball_dr = 0, ball_di = 0;
  B ball_r = 0, test_eta = 0;
  int64_t test_end = 0, next_test = 16, attempt = 0;
  T saved_r = 0, saved_i = 0;
  int64_t saved_n = 0, next_save = 1;
  const bool have_table = table != nullptr && !table->levels.empty();
  const B rho = have_table ? to_b(table->rho) : B(0);
  const B eta_c = to_b(in.eta_c), dc1 = to_b(in.dc1);

  // The bound (2) for a given eta, so that eta and eta_D share it.
  // The raise by kUp is applied to the terms before they meet eta, so that eta's own
  // chain from iterate to iterate is four operations: every term still passes at most 22
  // roundings, rest holds kTiny and stays above kFloor, as e_c does.
  // The pixel's own terms, e_c + kappa |dc~|_1, are summed once: another order of the
  // same positive terms, within the same count of roundings.
  const B raise = slack * A::kUp;
  const B own = eta_c + kappa * dc1;
  auto step_rest = [&](B zeta, const RefPoint<T>& z, B d1) {
    return (2 * zeta * d1 + own + kappa * (2 * to_b(z.z1) * d1 + d1 * d1)) * raise + A::kTiny;
  };
  auto step_bound = [&](B zeta, B w, B rest, B e) {
    const B grow = (2 * w + 2 * zeta) * raise;
    return e * (grow + e * raise) + rest;
  };
  // w >= |z~ + d| from the rounded sum and its rounded square.
  auto modulus = [&](T zr, T zi, T zz) {
    return zz >= Arith<T>::kFloor * T(0x1p60) ? A::Up(to_b(std::sqrt(zz)))
                                              : A::Up(to_b(std::abs(zr) + std::abs(zi)));
  };

  // What the escape test computes of the pixel at (m, n) serves the plain step from there:
  // z~ + d (sum_r, sum_i), its square modulus sum_zz, |d|^2 (dd) and |d|_1 (d1).
  B d1 = 0;
  T dd = 0, sum_r = ref[0].zr, sum_i = ref[0].zi;
  T sum_zz = sum_r * sum_r + sum_i * sum_i;
  while (true) {
    if (options.cancel != nullptr && (++passes & 0xffff) == 0 &&
        options.cancel->load(std::memory_order_relaxed)) {
      result.outcome = Outcome::kCancelled;
      return result;
    }
    if (n >= options.max_count) break;
    bool stepped = false;
    // The table, where it serves.
    if (have_table && m > 0) {
      const B reach = testing ? std::max(eta, test_eta) : eta;
      const T reach_s = static_cast<T>(d1 + reach);
      const int levels = static_cast<int>(table->levels.size());
      for (int level = std::min(levels, std::countr_zero(static_cast<uint64_t>(m))) - 1; level >= 0;
           --level) {
        const int64_t span = int64_t{2} << level;
        const int64_t q = m >> (level + 1);
        const std::vector<T>& radii = table->radii[level];
        if (q >= static_cast<int64_t>(radii.size())) continue;
        if (n + span > last_test) continue;
        if (testing && n + span > test_end) continue;
        if (!(reach_s <= radii[q])) continue;
        const BlaNode<T>& node = table->levels[level][q];
        const B a1 = to_b(node.a_abs), b1 = to_b(node.b_abs), alpha = to_b(node.alpha);
        const B beta = to_b(node.beta), k1 = to_b(node.k1), k2 = to_b(node.k2);
        const B k3 = to_b(node.k3);
        auto bla_bound = [&](B e) {
          const B se = d1 + e;
          return A::Floored(slack * ((a1 + alpha) * e + alpha * d1 + (b1 + beta) * eta_c +
                                     beta * dc1 + (k1 * se + k2 * rho) * se + k3 * rho * rho +
                                     2 * kappa * (a1 * d1 + b1 * dc1)));
        };
        const T nr = node.ar * dr - node.ai * di + (node.br * in.dcr - node.bi * in.dci);
        const T ni = node.ar * di + node.ai * dr + (node.br * in.dci + node.bi * in.dcr);
        eta = bla_bound(eta);
        if (testing) test_eta = bla_bound(test_eta);
        dr = nr;
        di = ni;
        m += span;
        n += span;
        result.skipped += span - 1;
        stepped = true;
        break;
      }
    }
    if (!stepped) {
      // Rebase when the pixel is nearer to 0 than to the reference, or the reference ends.
      const RefPoint<T>& here = ref[m];
      const T zr = sum_r, zi = sum_i;
      const T zz = sum_zz;
      B w = modulus(zr, zi, zz);
      if (m > 0 && (m + 1 >= length || zz < dd)) {
        const B z1 = to_b(std::abs(zr) + std::abs(zi));
        const B zeta = to_b(here.zeta);
        eta = A::Floored(slack * (zeta + eta + kappa * z1));
        if (testing) test_eta = A::Floored(slack * (zeta + test_eta + kappa * z1));
        dr = zr;
        di = zi;
        d1 = z1;
        m = 0;
        // Now z~ = 0 exactly and d is the rounded sum.
        w = modulus(zr, zi, zz);
      }
      const RefPoint<T>& z = ref[m];
      const T nr = 2 * (z.zr * dr - z.zi * di) + (dr * dr - di * di) + in.dcr;
      const T ni = 2 * (z.zr * di + z.zi * dr) + 2 * dr * di + in.dci;
      const B zeta = to_b(z.zeta);
      const B rest = step_rest(zeta, z, d1);
      eta = step_bound(zeta, w, rest, eta);
      if (testing) test_eta = step_bound(zeta, w, rest, test_eta);
      dr = nr;
      di = ni;
      ++m;
      ++n;
    }
    if (n >= options.max_count) break;
    // The escape test (3) at iterate n.
    const RefPoint<T>& z = ref[m];
    const B e1 = to_b(std::abs(dr) + std::abs(di));
    dd = dr * dr + di * di;
    d1 = e1;
    sum_r = z.zr + dr;
    sum_i = z.zi + di;
    sum_zz = sum_r * sum_r + sum_i * sum_i;
    const T s = z.a + 2 * (z.zr * dr + z.zi * di) + dd;
    const B zeta = to_b(z.zeta), z1 = to_b(z.z1);
    auto test_bound = [&](B e) {
      return static_cast<T>(
          A::Up(slack * (to_b(z.alpha) + 2 * to_b(z.zmax) * e + 2 * zeta * e1 + e * (2 * e1 + e) +
                         kappa * (to_b(std::abs(z.a)) + 2 * z1 * e1 + e1 * e1))));
    };
    const T tau = test_bound(eta);
    if (s - tau >= 0) {
      result.outcome = Outcome::kEscaped;
      result.count = n;
      result.zr = z.zr + dr;
      result.zi = z.zi + di;
      result.iterations = n;
      return result;
    }
    if (!(s + tau < 0)) {
      result.outcome = Outcome::kUnsettled;
      result.iterations = n;
      return result;
    }
    if (testing) {
      if (!(s + test_bound(test_eta) < 0)) {
        testing = false;
      } else if (n == test_end) {
        testing = false;
        // |(z~ - z~_m) + (d - d_0)|, its three roundings within kappa of the moduli.
        const T sr = (z.zr - ball_zr) + (dr - ball_dr), si = (z.zi - ball_zi) + (di - ball_di);
        const B gap = A::Up(to_b(std::abs(sr) + std::abs(si)) +
                            kappa * (z1 + to_b(std::abs(ball_zr) + std::abs(ball_zi)) + e1 +
                                     to_b(std::abs(ball_dr) + std::abs(ball_di))) +
                            zeta + test_eta);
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
      const T zr = sum_r, zi = sum_i;
      const T zz = sum_zz;
      if (n >= next_save) {
        saved_r = zr;
        saved_i = zi;
        saved_n = n;
        next_save = 2 * n + 1;
      } else if (n >= next_test) {
        const T gr = zr - saved_r, gi = zi - saved_i;
        if (gr * gr + gi * gi < zz * T(0x1p-20)) {
          ball_r = A::Up(to_b(std::abs(zr) + std::abs(zi))) * B(0.25) /
                   static_cast<B>(int64_t{1} << (3 * (attempt % 3)));
          const B start = A::Up(ball_r + zeta);
          if (ball_r > A::Up(eta + zeta) && std::isfinite(start)) {
            testing = true;
            ball_zr = z.zr;
            ball_zi = z.zi;
            ball_dr = dr;
            ball_di = di;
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
