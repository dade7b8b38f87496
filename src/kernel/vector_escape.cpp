#include "kernel/vector_escape.h"

// The vector instructions exist on x86 only; elsewhere (WebAssembly) the vector kernel
// is not available and every evaluation takes the scalar extended loop.
#if defined(__x86_64__) || defined(__i386__)
#define VEXAPLOT_X86_KERNELS 1
#include <immintrin.h>
#else
#define VEXAPLOT_X86_KERNELS 0
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kernel/bit_cast.h"
#include "kernel/certified_escape.h"
#include "kernel/escape.h"
#include "kernel/extended.h"
#include "kernel/portable_escape.h"

// The vector kernel computes the escape-time pass in plain double arithmetic, four
// points to a register, and proves for every lane and every pass that the plain result
// equals the one the extended evaluation gives; where it cannot, it redoes that pass of
// that lane with ExtendedPass.
//
// Why plain double usually agrees: each formula of the pass is rounded twice, first to
// 64 bits, then to 53. Rounding twice differs from rounding the exact value once only
// when the first rounding lands exactly on a point halfway between two doubles, which
// needs the exact value to lie within a 64-bit half-unit of that halfway point. The
// kernel computes every formula's exact value as a double plus a small remainder with
// error-free transformations (the product error from a fused multiply-add, the sum
// error from the six-operation two-sum), together with a bound on how far the
// extended evaluation's intermediate roundings can move it. If value, remainder and
// bound stay clearly inside the rounding interval of the plain result, both
// evaluations give that result.
//
// The check for a result r with remainder y and bound e is
//     fnmadd(|y| + e, K, |r|) == |r|,   K = 1 + 2^-10,
// that is, |r| - K (|y| + e) still rounds to |r|. The interval towards zero is the
// narrower one (at a power of two it is half as wide as the other side), so passing
// the check means (|y| + e) K lies within half a unit of r on both sides, hence
// |y| + e < (1 - 2^-11) half a unit. The extended roundings move the value by at most
// e plus 2^-11 half a unit, so they cannot reach a halfway point. A NaN anywhere fails
// the check. About one lane-pass in a few hundred fails it; nearly all of those are
// false alarms, and redoing them costs little.
//
// The transformations are exact only away from underflow: every lane's c is checked
// when it enters (zero or magnitude in [2^-480, 2^500], else the whole point is done in
// extended precision), and the bound includes a floor of 2^-533 for results that
// could become tiny, so that a result below 2^-480 always fails its check. An iterate
// that continues after |z|^2 < 4 is bounded by 4 + |c|, so products cannot overflow.

namespace vexa::kernel {
namespace {

void EvaluateScalar(PointFeed& feed, int16_t max_count) {
  double cx = 0.0;
  double cy = 0.0;
  int32_t id = 0;
  while (!feed.Cancelled() && feed.Next(cx, cy, id)) {
    Orbit orbit(cx, cy, max_count);
    orbit.Run(std::numeric_limits<int>::max());
    feed.Done(id, orbit.count());
  }
}

#if VEXAPLOT_X86_KERNELS
constexpr double kLowest = 0x1p-480;
constexpr double kHighest = 0x1p500;

// Zero, or a magnitude inside the range where the transformations are exact. NaN is
// outside.
bool InExactRange(double v) {
  const double a = std::fabs(v);
  return v == 0.0 || (a >= kLowest && a <= kHighest);
}

// Finishes the iteration of one point in extended precision from its current state.
int16_t FinishExtended(double zr, double zi, double cx, double cy, int count, int max_count) {
  for (;;) {
    const bool escaped = ExtendedPass(zr, zi, cx, cy);
    ++count;
    if (count >= max_count || escaped) return static_cast<int16_t>(count);
  }
}

#pragma GCC push_options
#pragma GCC target("avx2,fma")

constexpr double kCheckFactor = 1.0 + 0x1p-10;
// Bounds of the first extended rounding inside Zi = Cy + Zi * Zr * 2 (on 2 Zi Zr)
// and inside Zr = Zr2 - Zi2 + Cx (on Zr2 - Zi2), per unit of that value: 2^-64 for
// the rounding, the rest for the error of computing the remainders, at most
// 2^-100 (|2 Zi Zr| + |Cy|) and 2^-100 (|Zr2 - Zi2| + |Cx|).
constexpr double kProductBound = 0x1p-64 + 0x1p-99;
constexpr double kDifferenceBound = 0x1p-64 + 0x1p-99;
constexpr double kRemainderSlop = 0x1p-100;
constexpr double kTinyFloor = 0x1p-533;
// The double below 4: a |z|^2 that rounds to it in plain double may still reach 4
// after the extended rounding.
constexpr double kBelowFour = 0x1.fffffffffffffp+1;

struct alignas(32) LaneArray {
  double v[4];
};

// Four lanes of iteration state.
struct Lanes {
  __m256d zr, zi, cx, cy;
  __m256d cx_slop, cy_slop;    // the bound's parts that depend on c alone
  __m256d left;                // passes until the lane's next event, less one
  __m256d saved_zr, saved_zi;  // a state of the orbit kept for the cycle test
  __m256d event_count;         // the count at which the countdown ends
  __m256d limit_ahead;         // all ones where that is the count limit
};

struct Constants {
  explicit Constants(int16_t max)
      : abs_mask(_mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL))),
        check(_mm256_set1_pd(kCheckFactor)),
        product_bound(_mm256_set1_pd(kProductBound)),
        difference_bound(_mm256_set1_pd(kDifferenceBound)),
        one(_mm256_set1_pd(1.0)),
        zero(_mm256_setzero_pd()),
        gap(_mm256_set1_pd(0x1p9)),
        lowest(_mm256_set1_pd(kLowest)),
        exponent_mask(_mm256_castsi256_pd(_mm256_set1_epi64x(0x7ff0000000000000LL))),
        below_four(_mm256_set1_pd(kBelowFour)),
        limit(_mm256_set1_pd(max)) {}
  __m256d abs_mask, check, product_bound, difference_bound, one, zero, gap, lowest, exponent_mask,
      below_four, limit;
};

__attribute__((always_inline)) inline __m256d Abs(const Constants& k, __m256d v) {
  return _mm256_and_pd(v, k.abs_mask);
}

// Whether the plain result r and the bound a on how far the exact value and the
// extended roundings lie from it may round differently in extended precision (all
// ones in such lanes).
__attribute__((always_inline)) inline __m256d Unsafe(const Constants& k, __m256d r, __m256d a) {
  const __m256d ar = Abs(k, r);
  return _mm256_cmp_pd(_mm256_fnmadd_pd(a, k.check, ar), ar, _CMP_NEQ_UQ);
}

// The same for a square r with its exact remainder y. The remainder's sign tells on
// which side of r the exact value lies, so the check looks on that side only:
// r + K y still rounding to r means the exact value lies inside r's rounding interval
// by a margin wider than the first rounding to 64 bits can cross.
__attribute__((always_inline)) inline __m256d UnsafeSquare(const Constants& k, __m256d r,
                                                           __m256d y) {
  return _mm256_cmp_pd(_mm256_fmadd_pd(y, k.check, r), r, _CMP_NEQ_UQ);
}

// One pass in all four lanes. The iterate and the countdown come in registers, the
// rest of the lane state from memory. Returns the lanes with an event: a pass that
// needs the extended evaluation (also in `unsafe`), a |z|^2 that may have reached 4,
// the end of the countdown, or a real part equal to the saved one.
__attribute__((always_inline)) inline __m256d Pass(const Constants& k, const Lanes& s,
                                                   const __m256d zr, const __m256d zi,
                                                   const __m256d left, __m256d& zr_out,
                                                   __m256d& zi_out, __m256d& left_out,
                                                   __m256d& unsafe_out) {
  // Zr2 = Zr * Zr and Zi2 = Zi * Zi, with their exact remainders.
  const __m256d zr2 = _mm256_mul_pd(zr, zr);
  const __m256d zr2_rem = _mm256_fmsub_pd(zr, zr, zr2);
  const __m256d zi2 = _mm256_mul_pd(zi, zi);
  const __m256d zi2_rem = _mm256_fmsub_pd(zi, zi, zi2);
  __m256d unsafe = _mm256_or_pd(UnsafeSquare(k, zr2, zr2_rem), UnsafeSquare(k, zi2, zi2_rem));

  // Zi = Cy + Zi * Zr * 2: twice the product and its remainder, the two-sum of Cy and
  // twice the product, and the correctly rounded result from a fused multiply-add
  // (which also gives 0 the sign the extended evaluation gives it).
  const __m256d zi_twice = _mm256_add_pd(zi, zi);
  const __m256d p2 = _mm256_mul_pd(zi_twice, zr);
  const __m256d p2_rem = _mm256_fmsub_pd(zi_twice, zr, p2);
  const __m256d si = _mm256_add_pd(s.cy, p2);
  const __m256d si_b = _mm256_sub_pd(si, s.cy);
  const __m256d si_rem =
      _mm256_add_pd(_mm256_sub_pd(s.cy, _mm256_sub_pd(si, si_b)), _mm256_sub_pd(p2, si_b));
  const __m256d ti = _mm256_add_pd(si_rem, p2_rem);
  const __m256d zi_new = _mm256_fmadd_pd(zi_twice, zr, s.cy);
  const __m256d zi_rem = _mm256_sub_pd(ti, _mm256_sub_pd(zi_new, si));
  const __m256d zi_bound = _mm256_fmadd_pd(Abs(k, p2), k.product_bound, s.cy_slop);
  unsafe = _mm256_or_pd(unsafe, Unsafe(k, zi_new, _mm256_add_pd(Abs(k, zi_rem), zi_bound)));

  // Zr = Zr2 - Zi2 + Cx: two two-sums.
  const __m256d d = _mm256_sub_pd(zr2, zi2);
  const __m256d d_b = _mm256_sub_pd(d, zr2);
  const __m256d d_rem =
      _mm256_sub_pd(_mm256_sub_pd(zr2, _mm256_sub_pd(d, d_b)), _mm256_add_pd(zi2, d_b));
  const __m256d sr = _mm256_add_pd(d, s.cx);
  const __m256d sr_b = _mm256_sub_pd(sr, d);
  const __m256d sr_rem =
      _mm256_add_pd(_mm256_sub_pd(d, _mm256_sub_pd(sr, sr_b)), _mm256_sub_pd(s.cx, sr_b));
  const __m256d tr = _mm256_add_pd(sr_rem, d_rem);
  const __m256d zr_new = _mm256_add_pd(sr, tr);
  const __m256d zr_rem = _mm256_sub_pd(tr, _mm256_sub_pd(zr_new, sr));
  const __m256d zr_bound = _mm256_fmadd_pd(Abs(k, d), k.difference_bound, s.cx_slop);
  const __m256d zr_rem_abs = Abs(k, zr_rem);
  __m256d zr_unsafe = Unsafe(k, zr_new, _mm256_add_pd(zr_rem_abs, zr_bound));
  // The terms of Zr2 - Zi2 + Cx often differ in exponent so that the exact value lies
  // exactly halfway between two doubles. Such a tie is safe when the remainder is exact
  // and the extended evaluation holds the halfway value exactly: both then round it to
  // even. That is so when one of the two two-sums was exact (so the remainder is the
  // other one's error) and Zr2 - Zi2 fits in 64 bits: trivially when it is a double,
  // and when it is within 2^9 of the result, as its remainder is then no finer than
  // 2^-63 of it. A tie shows as a remainder of exactly half a unit of the result, a
  // power of two 53 binary places below it. Results below the exact range take the
  // half unit of its lowest value, which no remainder equals there, so that they always
  // go to the fallback. (A power-of-two result rounded from below is left to the
  // fallback.)
  const __m256i half_unit = _mm256_sub_epi64(
      _mm256_castpd_si256(_mm256_and_pd(_mm256_max_pd(Abs(k, zr_new), k.lowest), k.exponent_mask)),
      _mm256_set1_epi64x(int64_t{53} << 52));
  const __m256d tie =
      _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_castpd_si256(zr_rem_abs), half_unit));
  const __m256d difference_exact = _mm256_cmp_pd(d_rem, k.zero, _CMP_EQ_OQ);
  const __m256d sum_exact =
      _mm256_and_pd(_mm256_cmp_pd(sr_rem, k.zero, _CMP_EQ_OQ),
                    _mm256_cmp_pd(Abs(k, d), _mm256_mul_pd(Abs(k, zr_new), k.gap), _CMP_LE_OQ));
  zr_unsafe =
      _mm256_andnot_pd(_mm256_and_pd(tie, _mm256_or_pd(difference_exact, sum_exact)), zr_unsafe);
  unsafe = _mm256_or_pd(unsafe, zr_unsafe);

  // Mag = Zi2 + Zr2 is only compared with 4; the two evaluations can decide that
  // differently only when the plain sum is the double just below 4, so that value
  // counts as an event too.
  const __m256d mag = _mm256_add_pd(zi2, zr2);
  const __m256d stop = _mm256_cmp_pd(mag, k.below_four, _CMP_GE_OQ);

  left_out = _mm256_sub_pd(left, k.one);
  const __m256d cycle = _mm256_cmp_pd(zr_new, s.saved_zr, _CMP_EQ_OQ);
  zr_out = zr_new;
  zi_out = zi_new;
  unsafe_out = unsafe;
  // The countdown's sign bit marks its end.
  return _mm256_or_pd(_mm256_or_pd(unsafe, stop), _mm256_or_pd(left_out, cycle));
}

// The lanes end an orbit that has settled into a cycle as Orbit does, keeping one state
// on the same schedule. Only the real part is compared in the vector; an equal real
// part is an event, and the whole state is compared then.
// A lane mask's set value.
const double kAllOnes = BitCast<double>(~uint64_t{0});

// Sets lane l of v to x. Lanes are changed in registers: a vector read right after
// scalar stores to its lanes would wait for the stores to drain.
__attribute__((always_inline)) inline void Put(__m256d& v, int l, double x) {
  const __m256i lane = _mm256_cmpeq_epi64(_mm256_set1_epi64x(l), _mm256_setr_epi64x(0, 1, 2, 3));
  v = _mm256_blendv_pd(v, _mm256_set1_pd(x), _mm256_castsi256_pd(lane));
}

// Saves the states of the lanes whose countdown has run out for a save, when that is
// the only event of the vector's pass, without leaving the registers; returns false,
// changing nothing, when the vector has other events for Settle.
__attribute__((always_inline)) inline bool SaveInVector(const Constants& k, Lanes& s, __m256d zr,
                                                        __m256d zi, __m256d zr_new, __m256d zi_new,
                                                        __m256d left_new, __m256d unsafe) {
  const __m256d countdown = _mm256_cmp_pd(left_new, k.zero, _CMP_LT_OQ);
  const __m256d mag = _mm256_add_pd(_mm256_mul_pd(zi, zi), _mm256_mul_pd(zr, zr));
  const __m256d other =
      _mm256_or_pd(_mm256_or_pd(unsafe, _mm256_cmp_pd(mag, k.below_four, _CMP_GE_OQ)),
                   _mm256_or_pd(_mm256_cmp_pd(zr_new, s.saved_zr, _CMP_EQ_OQ),
                                _mm256_and_pd(countdown, s.limit_ahead)));
  if (_mm256_movemask_pd(other) != 0) return false;
  // The count now is the one the countdown ended at; the next save comes at twice it.
  const __m256d count = s.event_count;
  const __m256d next = _mm256_min_pd(_mm256_add_pd(count, count), k.limit);
  s.saved_zr = _mm256_blendv_pd(s.saved_zr, zr_new, countdown);
  s.saved_zi = _mm256_blendv_pd(s.saved_zi, zi_new, countdown);
  s.zr = zr_new;
  s.zi = zi_new;
  s.left = _mm256_blendv_pd(left_new, _mm256_sub_pd(_mm256_sub_pd(next, k.one), count), countdown);
  s.limit_ahead =
      _mm256_blendv_pd(s.limit_ahead, _mm256_cmp_pd(next, k.limit, _CMP_GE_OQ), countdown);
  s.event_count = _mm256_blendv_pd(s.event_count, next, countdown);
  return true;
}

class VectorRun {
 public:
  VectorRun(PointFeed& feed, int16_t max_count)
      : feed_(feed), max_count_(max_count), k_(max_count) {}

  template <int kVectors>
  void Run() {
    Lanes lanes[kVectors];
    Book books[kVectors];
    int live = 0;
    for (int v = 0; v < kVectors; ++v) {
      Lanes& s = lanes[v];
      s.zr = s.zi = s.cx = s.cy = s.cx_slop = s.cy_slop = s.left = _mm256_setzero_pd();
      s.saved_zr = s.saved_zi = s.event_count = s.limit_ahead = _mm256_setzero_pd();
      for (int l = 0; l < 4; ++l) {
        books[v].live[l] = false;
        live += Refill(s, books[v], l);
      }
    }
    // The iterates and countdowns live in registers while the lanes run; the rare lanes
    // with an event are settled one by one.
    __m256d zr[kVectors], zi[kVectors], left[kVectors];
    for (int v = 0; v < kVectors; ++v) {
      zr[v] = lanes[v].zr;
      zi[v] = lanes[v].zi;
      left[v] = lanes[v].left;
    }
    const int passes_between_looks = feed_.PassesBetweenLooks();
    while (live > 0) {
      for (int pass = 0; pass < passes_between_looks && live > 0; ++pass) {
        __m256d new_zr[kVectors], new_zi[kVectors], new_left[kVectors], unsafe[kVectors];
        int events = 0;
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
          const __m256d event = Pass(k_, lanes[v], zr[v], zi[v], left[v], new_zr[v], new_zi[v],
                                     new_left[v], unsafe[v]);
          events |= _mm256_movemask_pd(event) << (4 * v);
        }
        if (events == 0) {
#pragma GCC unroll 4
          for (int v = 0; v < kVectors; ++v) {
            zr[v] = new_zr[v];
            zi[v] = new_zi[v];
            left[v] = new_left[v];
          }
          continue;
        }
        for (int v = 0; v < kVectors; ++v) {
          const int lane_events = (events >> (4 * v)) & 15;
          if (lane_events != 0 && SaveInVector(k_, lanes[v], zr[v], zi[v], new_zr[v], new_zi[v],
                                               new_left[v], unsafe[v])) {
            zr[v] = lanes[v].zr;
            zi[v] = lanes[v].zi;
            left[v] = lanes[v].left;
          } else if (lane_events != 0) {
            live += Settle(lanes[v], books[v], lane_events, zr[v], zi[v], new_zr[v], new_zi[v],
                           new_left[v], unsafe[v]);
            zr[v] = lanes[v].zr;
            zi[v] = lanes[v].zi;
            left[v] = lanes[v].left;
          } else {
            zr[v] = new_zr[v];
            zi[v] = new_zi[v];
            left[v] = new_left[v];
          }
        }
        // A finished point may be the one the feed was waiting for.
        if (finished_ && feed_.Cancelled()) return;
        finished_ = false;
      }
      if (feed_.Cancelled()) return;
    }
  }

 private:
  // What the lanes hold besides their arithmetic: the point's id, the count at which
  // the countdown ends, and whether the lane holds a point at all.
  struct Book {
    int32_t id[4];
    bool live[4];
  };

  // Starts the countdown of lane l, whose count is now `count`, towards the next save
  // or the count limit.
  void Schedule(Lanes& s, int l, int count, int next_save) {
    const int end = std::min<int>(next_save, max_count_);
    Put(s.event_count, l, end);
    Put(s.limit_ahead, l, end >= max_count_ ? kAllOnes : 0.0);
    Put(s.left, l, end - 1 - count);
  }

  // Puts the feed's next point into lane l, or empties the lane. Points whose c lies
  // outside the exact range are evaluated on the spot. Returns the change in the
  // number of live lanes.
  int Refill(Lanes& s, Book& b, int l) {
    const bool was_live = b.live[l];
    double x = 0.0;
    double y = 0.0;
    int32_t id = 0;
    bool found = false;
    while (feed_.Next(x, y, id)) {
      if (InExactRange(x) && InExactRange(y)) {
        found = true;
        break;
      }
      feed_.Done(id, EscapeCount(x, y, max_count_));
    }
    Put(s.zr, l, 0.0);
    Put(s.zi, l, 0.0);
    Put(s.saved_zr, l, std::numeric_limits<double>::quiet_NaN());
    Put(s.saved_zi, l, std::numeric_limits<double>::quiet_NaN());
    b.live[l] = found;
    if (found) {
      Put(s.cx, l, x);
      Put(s.cy, l, y);
      Put(s.cx_slop, l, std::fabs(x) * kRemainderSlop + kTinyFloor);
      // With Cy = 0 the imaginary part stays exactly 0, which the check must accept.
      Put(s.cy_slop, l, std::fabs(y) * kRemainderSlop + (y != 0.0 ? kTinyFloor : 0.0));
      b.id[l] = id;
      Schedule(s, l, -1, kFirstCycleSave);
    } else {
      // An empty lane iterates 0 at c = 0 without an event.
      Put(s.cx, l, 0.0);
      Put(s.cy, l, 0.0);
      Put(s.cx_slop, l, 0.0);
      Put(s.cy_slop, l, 0.0);
      Put(s.left, l, std::numeric_limits<double>::infinity());
    }
    return static_cast<int>(found) - static_cast<int>(was_live);
  }

  // Finishes the point of lane l with this count and refills the lane.
  int Finish(Lanes& s, Book& b, int l, int count) {
    feed_.Done(b.id[l], static_cast<int16_t>(count));
    finished_ = true;
    return Refill(s, b, l);
  }

  // Settles the lanes with an event after a pass from (zr, zi): takes the pass's new
  // values, redoes the pass in extended precision where needed, hands in finished
  // points and refills their lanes, saves states for the cycle test. Returns the change
  // in the number of live lanes.
  __attribute__((noinline)) int Settle(Lanes& s, Book& b, int lane_events, __m256d zr, __m256d zi,
                                       __m256d zr_new, __m256d zi_new, __m256d left_new,
                                       __m256d unsafe) {
    LaneArray old_zr, old_zi, cx, cy, nzr, nzi, nleft, uns, saved_zr, saved_zi, event_count;
    _mm256_store_pd(event_count.v, s.event_count);
    _mm256_store_pd(old_zr.v, zr);
    _mm256_store_pd(old_zi.v, zi);
    _mm256_store_pd(cx.v, s.cx);
    _mm256_store_pd(cy.v, s.cy);
    _mm256_store_pd(nzr.v, zr_new);
    _mm256_store_pd(nzi.v, zi_new);
    _mm256_store_pd(nleft.v, left_new);
    _mm256_store_pd(uns.v, unsafe);
    _mm256_store_pd(saved_zr.v, s.saved_zr);
    _mm256_store_pd(saved_zi.v, s.saved_zi);
    // Lanes without an event take the pass's values.
    s.zr = zr_new;
    s.zi = zi_new;
    s.left = left_new;
    int change = 0;
    for (int l = 0; l < 4; ++l) {
      if ((lane_events >> l & 1) == 0 || !b.live[l]) continue;
      // The count after this pass.
      const int n = static_cast<int>(event_count.v[l]) - 1 - static_cast<int>(nleft.v[l]);
      double r = nzr.v[l];
      double i = nzi.v[l];
      // The same Mag as the vector's.
      const double mag = old_zi.v[l] * old_zi.v[l] + old_zr.v[l] * old_zr.v[l];
      bool escaped = mag >= 4.0;
      if (uns.v[l] != 0.0 || mag == kBelowFour) {
        r = old_zr.v[l];
        i = old_zi.v[l];
        escaped = ExtendedPass(r, i, cx.v[l], cy.v[l]);
        if (!escaped && n < max_count_ && (!InExactRange(r) || !InExactRange(i))) {
          // Outside the range the rest of the point is done in extended precision.
          change += Finish(s, b, l, FinishExtended(r, i, cx.v[l], cy.v[l], n, max_count_));
          continue;
        }
        Put(s.zr, l, r);
        Put(s.zi, l, i);
      }
      if (escaped || n >= max_count_) {
        change += Finish(s, b, l, n);
      } else if (r == saved_zr.v[l] && i == saved_zi.v[l]) {
        change += Finish(s, b, l, max_count_);
      } else if (nleft.v[l] < 0.0) {
        Put(s.saved_zr, l, r);
        Put(s.saved_zi, l, i);
        Schedule(s, l, n, 2 * n);
      }
    }
    return change;
  }

  PointFeed& feed_;
  int16_t max_count_;
  Constants k_;
  bool finished_ = false;  // a point was handed in during the current pass
};

void EvaluateVector(PointFeed& feed, int16_t max_count) {
  VectorRun run(feed, max_count);
  // Two vectors in flight hide the latency of each pass; one alone advances each point
  // sooner, for a feed that waits for its first point.
  if (feed.WaitsForFirst()) {
    run.Run<1>();
  } else {
    run.Run<2>();
  }
}

void PassesVector(double* zr, double* zi, const double* cx, const double* cy, int n, bool* escaped,
                  bool* redone) {
  const Constants k(32767);
  for (int base = 0; base < n; base += 4) {
    LaneArray a[4] = {};
    LaneArray slop[2] = {};
    bool in_range[4] = {};
    for (int l = 0; l < 4 && base + l < n; ++l) {
      const int p = base + l;
      a[0].v[l] = zr[p];
      a[1].v[l] = zi[p];
      a[2].v[l] = cx[p];
      a[3].v[l] = cy[p];
      slop[0].v[l] = std::fabs(cx[p]) * kRemainderSlop + kTinyFloor;
      slop[1].v[l] = std::fabs(cy[p]) * kRemainderSlop + (cy[p] != 0.0 ? kTinyFloor : 0.0);
      // The states an iteration from 0 can reach: with Cy = 0 the imaginary part
      // stays 0.
      in_range[l] = InExactRange(zr[p]) && InExactRange(zi[p]) && InExactRange(cx[p]) &&
                    InExactRange(cy[p]) && (cy[p] != 0.0 || zi[p] == 0.0);
    }
    Lanes s;
    s.zr = _mm256_load_pd(a[0].v);
    s.zi = _mm256_load_pd(a[1].v);
    s.cx = _mm256_load_pd(a[2].v);
    s.cy = _mm256_load_pd(a[3].v);
    s.cx_slop = _mm256_load_pd(slop[0].v);
    s.cy_slop = _mm256_load_pd(slop[1].v);
    s.left = _mm256_set1_pd(1e9);
    s.saved_zr = s.saved_zi = _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN());
    __m256d zr_new, zi_new, left, unsafe;
    Pass(k, s, s.zr, s.zi, s.left, zr_new, zi_new, left, unsafe);
    LaneArray nzr, nzi, uns;
    _mm256_store_pd(nzr.v, zr_new);
    _mm256_store_pd(nzi.v, zi_new);
    _mm256_store_pd(uns.v, unsafe);
    for (int l = 0; l < 4 && base + l < n; ++l) {
      const int p = base + l;
      const double mag = zi[p] * zi[p] + zr[p] * zr[p];
      const bool redo = uns.v[l] != 0.0 || mag == kBelowFour || !in_range[l];
      if (redone != nullptr) redone[p] = redo;
      if (redo) {
        escaped[p] = ExtendedPass(zr[p], zi[p], cx[p], cy[p]);
      } else {
        zr[p] = nzr.v[l];
        zi[p] = nzi.v[l];
        escaped[p] = mag >= 4.0;
      }
    }
  }
}

#pragma GCC pop_options
#endif

class ArrayFeed : public PointFeed {
 public:
  ArrayFeed(const double* cx, const double* cy, int n, int16_t* counts)
      : cx_(cx), cy_(cy), n_(n), counts_(counts) {}
  bool Next(double& cx, double& cy, int32_t& id) override {
    if (next_ >= n_) return false;
    cx = cx_[next_];
    cy = cy_[next_];
    id = next_++;
    return true;
  }
  void Done(int32_t id, int16_t count) override { counts_[id] = count; }

 private:
  const double* cx_;
  const double* cy_;
  int n_;
  int16_t* counts_;
  int next_ = 0;
};

}  // namespace

bool VectorKernelAvailable() {
#if VEXAPLOT_X86_KERNELS
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

EscapeKernel BestKernel() {
#if VEXAPLOT_X86_KERNELS
  return VectorKernelAvailable() ? EscapeKernel::kCertified : EscapeKernel::kScalar;
#else
  return EscapeKernel::kPortable;
#endif
}

void EvaluateFeed(PointFeed& feed, int16_t max_count, EscapeKernel kernel) {
  if (kernel == EscapeKernel::kCertified && VectorKernelAvailable()) {
    EvaluateCertified(feed, max_count);
#if VEXAPLOT_X86_KERNELS
  } else if (kernel == EscapeKernel::kVector && VectorKernelAvailable()) {
    EvaluateVector(feed, max_count);
#endif
  } else if (kernel == EscapeKernel::kPortable) {
    EvaluatePortable(feed, max_count);
  } else {
    EvaluateScalar(feed, max_count);
  }
}

void VectorPasses(double* zr, double* zi, const double* cx, const double* cy, int n, bool* escaped,
                  bool* redone) {
#if VEXAPLOT_X86_KERNELS
  if (VectorKernelAvailable()) {
    PassesVector(zr, zi, cx, cy, n, escaped, redone);
    return;
  }
#endif
  for (int p = 0; p < n; ++p) {
    escaped[p] = ExtendedPass(zr[p], zi[p], cx[p], cy[p]);
    if (redone != nullptr) redone[p] = true;
  }
}

void EscapeCounts(const double* cx, const double* cy, int n, int16_t max_count, int16_t* counts,
                  EscapeKernel kernel) {
  ArrayFeed feed(cx, cy, n, counts);
  EvaluateFeed(feed, max_count, kernel);
}

}  // namespace vexa::kernel
