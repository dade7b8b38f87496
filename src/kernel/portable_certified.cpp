#include "kernel/portable_certified.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kernel/escape.h"
#include "kernel/extended.h"
#include "kernel/portable_escape.h"
#include "kernel/portable_vector.h"

// The portable certified kernel iterates the plain double orbit p_n, each operation
// rounded once to double (no fused multiply-adds), and carries a bound E_n >= |x_n - p_n|
// on its distance from the orbit x_n of the extended evaluation (every formula in
// extended precision, rounded to double when stored). While the bound shows that the
// extended |x_n|^2 stays below 4, the plain orbit's count is the extended one; where it
// cannot decide, the point goes to the portable exact kernel from its start. The
// argument is that of the native certified kernel (certified_escape.cpp), with the
// plain pass's errors and the bound's arithmetic of a machine without fused
// multiply-adds, and a correctly rounded square root instead of an estimate.
//
// Notation: u = 2^-53 (double), v = 2^-64 (extended); |z| is the complex modulus. Every
// rounding to nearest of a value a errs by at most u |a| (v |a| in extended) plus, below
// the normal range, 2^-1075; the latter adds up to less than 2^-1060 per pass and is
// taken up by the slack's margin below. Points enter the lanes only with |Cx| <= 2 and
// |Cy| <= 2. A point with |Cx| > 2 or |Cy| > 2 has an extended |c|^2 of at least 4 (the
// square of the larger part rounds to at least 4, the other is not negative), so it
// escapes at the first test, count 1, unless a part is NaN; the kernel computes that
// test as EscapeCount does and hands only the NaN points to the exact kernel.
//
// The plain pass, from p = (pr, pi), each operation rounded to double:
//     a   = pr pr,  b = pi pi
//     m   = a + b                 |p|^2 before the pass
//     pr' = (a - b) + Cx
//     pi' = (pi + pi) pr + Cy     (pi + pi is exact)
//
// 1. The recursion. With e_n = x_n - p_n and f(z) = z^2 + c, both passes are f plus
//    their rounding errors: x' = f(x) + a, p' = f(p) + b. As f(x) - f(p) = e (2p + e),
//    e' = e (2p + e) + (a - b), so |e'| <= E (2|p| + E) + |a - b|.
//
// 2. The pass is taken only when m + 4 E' < 4 (E' the new bound, computed below; the
//    rounded sum is below 4 only if the exact one is) or, in the settling of an event,
//    when E' < 1/2 and m + E' < 4. Then: m >= |p|^2 (1 - u)^2, so |p|^2 < 4 (1 + 2.01u);
//    and |x|^2 <= |p|^2 + E (2|p| + E) <= m (1 + 2.01u) + E' - S (step 4) < 4, as S
//    exceeds 2.01u m. So |x|, |p| < R, R^2 = 4.0004, and E < 1 at every pass, as the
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
//    Plain, imaginary: the product (u |2 pi pr| <= u R^2) and the sum (below 2 + R^2):
//      |b_i| <= 10.001u.
//    Plain, real: the squares (u (pr^2 + pi^2) <= u R^2 together), their difference
//      (u R^2) and the sum with Cx (below 2 + R^2): |b_r| <= 14.002u.
//    So |a - b| <= sqrt((10.012 + 14.002)^2 + (6.006 + 10.001)^2) u <= 28.87u.
//
// 4. The bound's own arithmetic. r = fl(sqrt(m)) >= sqrt(m) (1 - u) >= |p| (1 - u)^2
//    (below the normal range the squares lose up to 2^-1074 each, and r may fall short
//    of that by 2^-536, which costs the bound less than 2^-534, as E < 1). The kernel
//    computes t = r 2K + E and E' = E t + c, each operation rounded once:
//      E' >= (1 - u)^4 2K r E + (1 - u)^3 E^2 + (1 - u) c.
//    K = 1 + 2^-48 makes K (1 - u)^6 > 1, which covers |p| <= r / (1 - u)^2 and the
//    roundings of 2K r E. It is a growth of the bound that no orbit has: over the
//    largest count, 32767 passes, it grows the bound by less than 1 + 2^-32. The square
//    loses at most 3u E^2 < 3u, c at most uc. With c = 36u:
//      E' >= E (2|p| + E) + S,  S = 32.9u.
//    A sound c needs S to cover the larger of |a - b| (28.87u, step 3) and the rounding
//    of |z|^2 (16.09u, step 5), plus 3u + uc: c >= 31.9u. The constant 36u keeps a
//    margin of a ninth.
//
// 5. The escape test. Mag = Zi2 + Zr2 in extended from the double-rounded squares lies
//    within 2.01u |x|^2 of |x|^2, and m within 2.01u |p|^2 of |p|^2: at |x|, |p| < R
//    together 16.09u. No escape: m + E' < 4 gives Mag <= (m (1 + 2.01u) + E' - S)
//    (1 + 2.01u) < 4 by step 2. Escape certain: |x|^2 >= (|p| - E)^2 >= |p|^2 - E (2|p| +
//    E) >= m (1 - 2.01u) - E' (step 4 needs E < 1 only, not |p| < R), so Mag >= 4 when
//    (m - E') - m 2^-50 > 4 in double: the subtraction errs by at most u m and the
//    scaling not at all, so m - E' > 4 + 7u m, and Mag >= (m (1 - 2.01u) - E')
//    (1 - 2.01u) >= m (1 - 4.02u) - E' > 4 + 2.9u m > 4. Anything else goes to the
//    exact kernel.
//
// 6. The cycle test. Every quantity of a pass is a monotone function of E (roundings to
//    nearest are monotone, all terms are non-negative, r does not depend on E), and
//    p_{n+1} does not depend on E. If p returns bit for bit to a kept state with a bound
//    no larger than the kept one, each later pass repeats a pass already taken with a
//    bound no larger, so each of its tests passes again: the extended orbit never
//    escapes and the count is MaxCount. A bound may always be raised; the kept bound is
//    doubled (while that stays below 1/2), so that on an attracting cycle the bounds of
//    the return fall below it.
//
// Where each symbol of the proof lives:
//     u, v            kU, kV
//     |Cx|, |Cy| <= 2 kCLimit; the test in Refill
//     R^2             kRSquared
//     K               kRootFactor; the lanes multiply r by 2K (Constants::two_k)
//     c               kPortablePerPass (portable_certified.h),
//                     PortableCertifiedOptions::per_pass
//     4 E'            kMagWeight
//     1/2             kSlowLimit, the settling and the cycle test's doubling
//     m 2^-50         kEscapeMargin, in EscapeCertain
//     step 6          CycleProvesNoEscape
//     |a - b|         kPassError (step 3)
//     |z|^2 rounding  kMagError (step 5)
//     S               kPassSlack (step 4)
//     the plain pass  Pass
// The static_asserts below are the proof's numeric obligations: a constant that breaks
// one fails the build.

static_assert(FLT_EVAL_METHOD == 0, "the portable kernels need doubles rounded at each step");
static_assert(std::numeric_limits<double>::is_iec559);

namespace vexa::kernel {
namespace {

constexpr double kU = 0x1p-53;
constexpr double kV = 0x1p-64;
constexpr double kCLimit = 2.0;
constexpr double kRSquared = 4.0004;
constexpr double kMagWeight = 4.0;
// Any limit below 1 keeps E < 1; the native kernel's 2^-4 handed over 7 % more points
// of the deep benchmark view.
constexpr double kSlowLimit = 0.5;
constexpr double kEscapeMargin = 0x1p-50;
constexpr double kRootFactor = 1.0 + 0x1p-48;
constexpr double kPassSlack = 32.9 * kU;

// Step 2: the bound of the iterates, from |p|^2 < 4 (1 + 2.01u) and |x|^2 < 4, and
// the slack exceeds the 2.01u m by which |p|^2 may exceed m.
static_assert(4.0 * (1.0 + 2.01 * kU) < kRSquared);
static_assert(kPassSlack > 2.01 * kU * 4.0);
// Step 3: each evaluation's rounding errors, for |z| < R and |Cx|, |Cy| <= 2.
constexpr double kSquareError = kU + kV + kU * kV;  // a square rounded to 64, then 53 bits
constexpr double kExtendedImag =
    kV * (kRSquared + (kCLimit + kRSquared)) + kU * (kCLimit + kRSquared) * (1.0 + kV);
constexpr double kExtendedReal = kSquareError * kRSquared + kV * kRSquared +
                                 kV * (kCLimit + kRSquared) +
                                 kU * (kCLimit + kRSquared) * (1.0 + kV);
constexpr double kPlainImag = kU * kRSquared + kU * (kCLimit + kRSquared * (1.0 + kU)) * (1.0 + kU);
constexpr double kPlainReal = kU * kRSquared + kU * kRSquared * (1.0 + kU) +
                              kU * (kCLimit + kRSquared * (1.0 + kU) * (1.0 + kU)) * (1.0 + kU);
static_assert(kExtendedImag <= 6.006 * kU && kExtendedReal <= 10.012 * kU);
static_assert(kPlainImag <= 10.001 * kU && kPlainReal <= 14.002 * kU);
constexpr double kPassError = 28.87 * kU;
static_assert((kExtendedReal + kPlainReal) * (kExtendedReal + kPlainReal) +
                  (kExtendedImag + kPlainImag) * (kExtendedImag + kPlainImag) <=
              kPassError * kPassError);
// Step 5: |z|^2 from the double-rounded squares (extended) or the rounded sum of the
// rounded squares (plain) errs by at most 2.01u of it in each, at |z| < R together
// kMagError.
static_assert(kSquareError * (1.0 + kV) * (1.0 + kU) + kV + kU <= 2.01 * kU);
static_assert(kU * (1.0 + kU) + kU <= 2.01 * kU);
constexpr double kMagError = 16.09 * kU;
static_assert(2.0 * 2.01 * kU * kRSquared <= kMagError);
// Step 4: K covers the root's two roundings below |p| and the four roundings of 2K r E,
// with room for the 2^-534 below the normal range.
static_assert(kRootFactor * (1.0 - kU) * (1.0 - kU) * (1.0 - kU) * (1.0 - kU) * (1.0 - kU) *
                  (1.0 - kU) >
              1.0 + 0x1p-50);
// The per-pass constant, less its own rounding, the 3u E^2 that the square loses (E < 1)
// and a margin for the roundings below the normal range, leaves kPassSlack, which covers
// both the pass's errors and |z|^2's.
static_assert(kPortablePerPass * (1.0 - kU) - 3.0 * kU - 0x1p-500 >= kPassSlack);
static_assert(kPassSlack >= kPassError && kPassSlack >= kMagError);
// E < 1 at every pass: m + 4 E' < 4 bounds E' by 1, and so does the settling's limit.
static_assert(kMagWeight >= 4.0 && kSlowLimit < 1.0);
// Step 5: the margin less the subtraction's rounding (u m) must exceed the 4.02u m that
// the two roundings of |z|^2 take.
static_assert(kEscapeMargin - kU > 4.02 * kU);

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

using portable_vector::Any;
using portable_vector::M2;
using portable_vector::Splat;
using portable_vector::Sqrt;
using portable_vector::V2;

struct Constants {
  explicit Constants(double per_pass_value)
      : two_k(Splat(2.0 * kRootFactor)),
        per_pass(Splat(per_pass_value)),
        four(Splat(4.0)),
        weight(Splat(kMagWeight)) {}
  V2 two_k, per_pass, four, weight;
};

// One pass in two lanes from the plain iterate p with bound e, in place: p becomes
// p^2 + c, e its next bound, and m is |p|^2 before the pass. Returns the lanes with an
// event: a pass whose escape test the bound cannot take in the vector, or a real part
// equal to the saved one. (The countdowns to the next save are counted outside, by
// the number of passes.)
__attribute__((always_inline)) inline M2 Pass(const Constants& k, V2 cx, V2 cy, V2 saved_pr, V2& pr,
                                              V2& pi, V2& e, V2& m) {
  const V2 a = pr * pr;
  const V2 b = pi * pi;
  m = a + b;
  const V2 pi_new = (pi + pi) * pr + cy;
  pr = (a - b) + cx;
  pi = pi_new;
  e = e * (Sqrt(m) * k.two_k + e) + k.per_pass;
  // m + 4 e' < 4 says at once that the extended orbit has not escaped and that the new
  // bound is below 1, which the next pass's constants need; NaN fails it.
  return ~static_cast<M2>(m + e * k.weight < k.four) | static_cast<M2>(pr == saved_pr);
}

// Enough handed-over points to keep the exact kernel's lanes busy while the longest
// orbits among them finish.
constexpr std::size_t kHandOverBatch = 64;

// The lanes of kVectors vectors, two points each.
template <int kVectors>
class PortableRun {
 public:
  PortableRun(PointFeed& feed, int16_t max_count, const PortableCertifiedOptions& options)
      : feed_(feed),
        max_count_(max_count),
        k_(options.per_pass),
        stats_(options.stats),
        hand_over_at_once_(feed.WaitsForFirst()) {}

  void Run() {
    int live = 0;
    for (int v = 0; v < kVectors; ++v) {
      for (int l = 0; l < 2; ++l) {
        live_[v][l] = false;
        m_[v][l] = 0.0;
        live += Refill(v, l);
      }
    }
    const int passes_between_looks = feed_.PassesBetweenLooks();
    while (live > 0 && !cancelled_) {
      if (!Advance(passes_between_looks)) {
        if (feed_.Cancelled()) cancelled_ = true;
        continue;
      }
      for (int v = 0; v < kVectors; ++v) {
        for (int l = 0; l < 2; ++l) {
          if (live_[v][l]) live += Settle(v, l);
        }
      }
      // A finished point may be the one the feed was waiting for.
      if (finished_ && feed_.Cancelled()) cancelled_ = true;
      finished_ = false;
    }
    if (!cancelled_) HandOverPending();
  }

 private:
  // Runs the lanes for up to `passes` passes, stopping after the first pass with an
  // event, or at the end of the first countdown; returns whether either happened. The
  // state stays in locals inside, which the compilers keep in registers.
  bool Advance(int passes) {
    double steps = passes;
    for (int v = 0; v < kVectors; ++v) {
      for (int l = 0; l < 2; ++l) steps = std::min(steps, left_[v][l] + 1.0);
    }
    const int most = static_cast<int>(steps);
    V2 pr[kVectors], pi[kVectors], e[kVectors], m[kVectors];
    V2 cx[kVectors], cy[kVectors], saved_pr[kVectors];
    for (int v = 0; v < kVectors; ++v) {
      pr[v] = pr_[v];
      pi[v] = pi_[v];
      e[v] = e_[v];
      m[v] = m_[v];
      cx[v] = cx_[v];
      cy[v] = cy_[v];
      saved_pr[v] = saved_pr_[v];
    }
    bool events = false;
    int done = 0;
    while (done < most && !events) {
      M2 any = Pass(k_, cx[0], cy[0], saved_pr[0], pr[0], pi[0], e[0], m[0]);
#pragma GCC unroll 8
      for (int v = 1; v < kVectors; ++v)
        any |= Pass(k_, cx[v], cy[v], saved_pr[v], pr[v], pi[v], e[v], m[v]);
      events = Any(any);
      ++done;
    }
    for (int v = 0; v < kVectors; ++v) {
      pr_[v] = pr[v];
      pi_[v] = pi[v];
      e_[v] = e[v];
      m_[v] = m[v];
    }
    for (int v = 0; v < kVectors; ++v) {
      for (int l = 0; l < 2; ++l) left_[v][l] -= done;
    }
    return events || done == most;
  }

  // Starts the countdown of lane l of vector v, whose count is now `count`, towards the
  // next save or the count limit.
  void Schedule(int v, int l, int count, int next_save) {
    const int end = std::min<int>(next_save, max_count_);
    event_count_[v][l] = end;
    left_[v][l] = end - 1 - count;
  }

  // Puts the feed's next point into lane l of vector v, its state after the first pass
  // (z = c, which both evaluations compute exactly, up to the sign of zeros, which no
  // count depends on), or empties the lane. Returns the change in the number of live
  // lanes.
  int Refill(int v, int l) {
    const bool was_live = live_[v][l];
    double x = 0.0;
    double y = 0.0;
    int32_t id = 0;
    bool found = false;
    while (!cancelled_ && feed_.Next(x, y, id)) {
      if (stats_ != nullptr) ++stats_->points;
      // The constants hold for |Cx|, |Cy| <= 2 only; NaN fails the test too.
      if (std::fabs(x) <= kCLimit && std::fabs(y) <= kCLimit) {
        found = true;
        break;
      }
      // Farther out the point escapes at its first test, as the proof's preamble shows,
      // unless a part is NaN.
      if (EscapesAtFirstTest(x, y)) {
        feed_.Done(id, 1);
        finished_ = true;
        continue;
      }
      HandOver(x, y, id);
    }
    saved_pr_[v][l] = std::numeric_limits<double>::quiet_NaN();
    saved_pi_[v][l] = std::numeric_limits<double>::quiet_NaN();
    saved_bound_[v][l] = 0.0;
    e_[v][l] = 0.0;
    live_[v][l] = found;
    if (found) {
      cx_[v][l] = pr_[v][l] = x;
      cy_[v][l] = pi_[v][l] = y;
      id_[v][l] = id;
      Schedule(v, l, 0, kFirstCycleSave);
    } else {
      // An empty lane rests on the attracting fixed point 1/4 of c = 3/16, where its
      // bound settles near twice the per-pass constant, without an event.
      cx_[v][l] = 0.1875;
      pr_[v][l] = 0.25;
      cy_[v][l] = pi_[v][l] = 0.0;
      left_[v][l] = std::numeric_limits<double>::infinity();
    }
    return static_cast<int>(found) - static_cast<int>(was_live);
  }

  // Gives a point to the portable exact kernel, which computes it from its start. A feed
  // that waits for its first point gets it at once, others once there are enough to
  // keep the exact kernel's lanes busy.
  void HandOver(double cx, double cy, int32_t id) {
    if (stats_ != nullptr) {
      ++stats_->handed_over;
      if (stats_->handed_over_ids != nullptr) stats_->handed_over_ids->push_back(id);
    }
    if (hand_over_at_once_) {
      feed_.Done(id, PortableEscapeCount(cx, cy, max_count_));
      finished_ = true;
      return;
    }
    pending_cx_.push_back(cx);
    pending_cy_.push_back(cy);
    pending_id_.push_back(id);
    if (pending_id_.size() >= kHandOverBatch) HandOverPending();
  }

  void HandOverPending() {
    if (pending_id_.empty()) return;
    pending_counts_.resize(pending_id_.size());
    PortableEscapeCounts(pending_cx_.data(), pending_cy_.data(),
                         static_cast<int>(pending_id_.size()), max_count_, pending_counts_.data());
    for (std::size_t p = 0; p < pending_id_.size(); ++p)
      feed_.Done(pending_id_[p], pending_counts_[p]);
    pending_cx_.clear();
    pending_cy_.clear();
    pending_id_.clear();
    finished_ = true;
  }

  int Finish(int v, int l, int count, int passes) {
    if (stats_ != nullptr) stats_->lane_passes += passes;
    feed_.Done(id_[v][l], static_cast<int16_t>(count));
    finished_ = true;
    return Refill(v, l);
  }

  int GiveUp(int v, int l, int passes) {
    if (stats_ != nullptr) stats_->lane_passes += passes;
    HandOver(cx_[v][l], cy_[v][l], id_[v][l]);
    return Refill(v, l);
  }

  // Settles a live lane after a pass that had an event in some lane; a lane without an
  // event passes every test here and stays as it is. Returns the change in the number
  // of live lanes.
  int Settle(int v, int l) {
    // This pass's count: the passes before it have been decided, and at the count
    // limit the escape test no longer matters.
    const double left = left_[v][l];
    const int n = event_count_[v][l] - 1 - static_cast<int>(left);
    if (n >= max_count_) return Finish(v, l, max_count_, n);
    const double mn = m_[v][l];
    const double en = e_[v][l];
    if (!(mn + kMagWeight * en < 4.0)) {
      if (EscapeCertain(mn, en)) return Finish(v, l, n, n);
      if (!(en < kSlowLimit && mn + en < 4.0)) return GiveUp(v, l, n);
      // Not escaped, and the bound is still small enough to go on.
    }
    const double pr = pr_[v][l];
    const double pi = pi_[v][l];
    if (CycleProvesNoEscape(pr, pi, en, saved_pr_[v][l], saved_pi_[v][l], saved_bound_[v][l]))
      return Finish(v, l, max_count_, n);
    if (left < 0.0) {
      // The kept bound is raised so that, on an attracting cycle, the bound of the
      // orbit's return falls below it (see the cycle test's proof).
      const double kept = 2.0 * en < kSlowLimit ? 2.0 * en : en;
      saved_pr_[v][l] = pr;
      saved_pi_[v][l] = pi;
      saved_bound_[v][l] = kept;
      e_[v][l] = kept;
      Schedule(v, l, n, 2 * n);
    }
    return 0;
  }

  PointFeed& feed_;
  int16_t max_count_;
  Constants k_;
  PortableCertifiedStats* stats_;
  bool hand_over_at_once_;
  bool finished_ = false;
  bool cancelled_ = false;
  // The state that changes every pass: the plain iterate, its bound, the countdown,
  // and |p|^2 before the last pass.
  V2 pr_[kVectors], pi_[kVectors], e_[kVectors], m_[kVectors];
  // The state that is read every pass but changes only at events.
  V2 cx_[kVectors], cy_[kVectors], saved_pr_[kVectors];
  // The state of the settling only, and the countdowns: the passes left before the
  // next save or the count limit, less one.
  double left_[kVectors][2];
  double saved_pi_[kVectors][2];
  double saved_bound_[kVectors][2];
  int event_count_[kVectors][2];
  int32_t id_[kVectors][2];
  bool live_[kVectors][2];
  // The points handed over, waiting for the exact kernel.
  std::vector<double> pending_cx_;
  std::vector<double> pending_cy_;
  std::vector<int32_t> pending_id_;
  std::vector<int16_t> pending_counts_;
};

// Vectors in flight. More would fill more of a pass's latency, but measured under node
// the lanes run fastest with one: the state of two vectors, their constants and their
// temporaries no longer fit the sixteen vector registers the engine has on x86-64.
constexpr int kVectorsInFlight = 1;

}  // namespace

void EvaluatePortableCertified(PointFeed& feed, int16_t max_count,
                               const PortableCertifiedOptions& options) {
  // The lanes start after the first pass, which needs a count limit of at least 1.
  if (max_count < 1) {
    double cx = 0.0;
    double cy = 0.0;
    int32_t id = 0;
    while (!feed.Cancelled() && feed.Next(cx, cy, id))
      feed.Done(id, PortableEscapeCount(cx, cy, max_count));
    return;
  }
  if (feed.WaitsForFirst()) {
    PortableRun<1> run(feed, max_count, options);
    run.Run();
  } else {
    PortableRun<kVectorsInFlight> run(feed, max_count, options);
    run.Run();
  }
}

void EvaluatePortable(PointFeed& feed, int16_t max_count) {
  EvaluatePortableCertified(feed, max_count);
}

PortableLaneState PortableLanePass(double pr, double pi, double bound, double cx, double cy,
                                   double per_pass) {
  const Constants k(per_pass);
  V2 vr = Splat(pr);
  V2 vi = Splat(pi);
  V2 e = Splat(bound);
  V2 m = Splat(0.0);
  (void)Pass(k, Splat(cx), Splat(cy), Splat(std::numeric_limits<double>::quiet_NaN()), vr, vi, e,
             m);
  return {vr[0], vi[0], e[0], m[0]};
}

bool PortableEscapeCertain(double mag, double bound) {
  return EscapeCertain(mag, bound);
}

}  // namespace vexa::kernel
