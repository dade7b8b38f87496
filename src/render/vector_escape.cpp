#include "render/vector_escape.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "render/escape.h"
#include "render/extended_step.h"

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

namespace vexa::render {
namespace {

constexpr double kLowest = 0x1p-480;
constexpr double kHighest = 0x1p500;

// Zero, or a magnitude inside the range where the transformations are exact. NaN is
// outside.
bool InExactRange(double v) {
  const double a = std::fabs(v);
  return v == 0.0 || (a >= kLowest && a <= kHighest);
}

void EvaluateScalar(PointFeed& feed, int16_t max_count) {
  double cx = 0.0;
  double cy = 0.0;
  int32_t id = 0;
  while (!feed.Cancelled() && feed.Next(cx, cy, id)) feed.Done(id, EscapeCount(cx, cy, max_count));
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
  __m256d cx_slop, cy_slop;  // the bound's parts that depend on c alone
  __m256d count;             // LastCount, as a double
  __m256d live;              // all ones in lanes holding a point
  int32_t id[4];
};

struct Constants {
  explicit Constants(int16_t max)
      : abs_mask(_mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL))),
        check(_mm256_set1_pd(kCheckFactor)),
        product_bound(_mm256_set1_pd(kProductBound)),
        difference_bound(_mm256_set1_pd(kDifferenceBound)),
        one(_mm256_set1_pd(1.0)),
        four(_mm256_set1_pd(4.0)),
        zero(_mm256_setzero_pd()),
        gap(_mm256_set1_pd(0x1p9)),
        lowest(_mm256_set1_pd(kLowest)),
        exponent_mask(_mm256_castsi256_pd(_mm256_set1_epi64x(0x7ff0000000000000LL))),
        below_four(_mm256_set1_pd(kBelowFour)),
        max_count(_mm256_set1_pd(max)) {}
  __m256d abs_mask, check, product_bound, difference_bound, one, four, zero, gap, lowest,
      exponent_mask, below_four, max_count;
};

__attribute__((always_inline)) inline __m256d Abs(const Constants& k, __m256d v) {
  return _mm256_and_pd(v, k.abs_mask);
}

// Whether the plain result r, the exact value's remainder y and the bound e may round
// differently in extended precision (all ones in such lanes).
__attribute__((always_inline)) inline __m256d Unsafe(const Constants& k, __m256d r, __m256d a) {
  const __m256d ar = Abs(k, r);
  return _mm256_cmp_pd(_mm256_fnmadd_pd(a, k.check, ar), ar, _CMP_NEQ_UQ);
}

// One pass in all four lanes. Returns the new iterate and count, and the lanes that
// need the extended evaluation or have finished.
// The same for a square, which is never negative.
__attribute__((always_inline)) inline __m256d UnsafeSquare(const Constants& k, __m256d r,
                                                           __m256d a) {
  return _mm256_cmp_pd(_mm256_fnmadd_pd(a, k.check, r), r, _CMP_NEQ_UQ);
}

// The iterate and the count come in registers; the rest of the lane state is read from
// memory.
__attribute__((always_inline)) inline __m256d Pass(const Constants& k, const Lanes& s,
                                                   const __m256d zr, const __m256d zi,
                                                   const __m256d count, __m256d& zr_out,
                                                   __m256d& zi_out, __m256d& count_out,
                                                   __m256d& done_out) {
  // Zr2 = Zr * Zr and Zi2 = Zi * Zi, with their exact remainders.
  const __m256d zr2 = _mm256_mul_pd(zr, zr);
  const __m256d zr2_rem = _mm256_fmsub_pd(zr, zr, zr2);
  const __m256d zi2 = _mm256_mul_pd(zi, zi);
  const __m256d zi2_rem = _mm256_fmsub_pd(zi, zi, zi2);
  __m256d unsafe = UnsafeSquare(k, zr2, Abs(k, zr2_rem));
  unsafe = _mm256_or_pd(unsafe, UnsafeSquare(k, zi2, Abs(k, zi2_rem)));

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
  // exactly halfway between two doubles. Such a tie is safe when the remainder is
  // exact and the extended evaluation holds the halfway value exactly: both then round
  // it to even. That is so when one of the two two-sums was exact (so the remainder is
  // the other one's error) and Zr2 - Zi2 fits in 64 bits: trivially when it is a
  // double, and when it is within 2^9 of the result, as its remainder is then no finer
  // than 2^-63 of it. A tie shows as a remainder of exactly half a unit of the result,
  // a power of two 53 binary places below it (a power-of-two result rounded from below
  // is left to the fallback).
  const __m256i half_unit =
      _mm256_sub_epi64(_mm256_castpd_si256(_mm256_and_pd(zr_new, k.exponent_mask)),
                       _mm256_set1_epi64x(int64_t{53} << 52));
  const __m256d tie =
      _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_castpd_si256(zr_rem_abs), half_unit));
  const __m256d difference_exact = _mm256_cmp_pd(d_rem, k.zero, _CMP_EQ_OQ);
  const __m256d sum_exact =
      _mm256_and_pd(_mm256_cmp_pd(sr_rem, k.zero, _CMP_EQ_OQ),
                    _mm256_cmp_pd(Abs(k, d), _mm256_mul_pd(Abs(k, zr_new), k.gap), _CMP_LE_OQ));
  // A tie is only taken where the result stays inside the exact range.
  const __m256d exact_difference =
      _mm256_and_pd(_mm256_or_pd(difference_exact, sum_exact),
                    _mm256_cmp_pd(Abs(k, zr_new), k.lowest, _CMP_GE_OQ));
  zr_unsafe = _mm256_andnot_pd(_mm256_and_pd(tie, exact_difference), zr_unsafe);
  unsafe = _mm256_or_pd(unsafe, zr_unsafe);

  // Mag = Zi2 + Zr2 is only compared with 4; the two evaluations can decide that
  // differently only when the plain sum is the double just below 4.
  const __m256d mag = _mm256_add_pd(zi2, zr2);
  unsafe = _mm256_or_pd(unsafe, _mm256_cmp_pd(mag, k.below_four, _CMP_EQ_OQ));

  count_out = _mm256_add_pd(count, k.one);
  done_out = _mm256_and_pd(_mm256_or_pd(_mm256_cmp_pd(mag, k.four, _CMP_GE_OQ),
                                        _mm256_cmp_pd(count_out, k.max_count, _CMP_GE_OQ)),
                           s.live);
  zr_out = zr_new;
  zi_out = zi_new;
  return _mm256_and_pd(unsafe, s.live);
}

class VectorRun {
 public:
  VectorRun(PointFeed& feed, int16_t max_count)
      : feed_(feed), max_count_(max_count), k_(max_count) {}

  template <int kVectors>
  void Run() {
    Lanes lanes[kVectors];
    int live = 0;
    for (Lanes& s : lanes) {
      Memory m{};
      for (int l = 0; l < 4; ++l) live += Refill(m, s.id, l);
      Load(m, s);
    }
    // The iterates and counts live in registers while the lanes run; the rare lanes
    // that need the fallback or have finished go through memory.
    __m256d zr[kVectors], zi[kVectors], count[kVectors];
    for (int v = 0; v < kVectors; ++v) {
      zr[v] = lanes[v].zr;
      zi[v] = lanes[v].zi;
      count[v] = lanes[v].count;
    }
    while (live > 0) {
      for (int pass = 0; pass < 256 && live > 0; ++pass) {
        __m256d new_zr[kVectors], new_zi[kVectors], new_count[kVectors], unsafe[kVectors],
            done[kVectors];
        int events = 0;
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
          unsafe[v] = Pass(k_, lanes[v], zr[v], zi[v], count[v], new_zr[v], new_zi[v], new_count[v],
                           done[v]);
          events |= _mm256_movemask_pd(_mm256_or_pd(unsafe[v], done[v])) << (4 * v);
        }
        if (events == 0) {
#pragma GCC unroll 4
          for (int v = 0; v < kVectors; ++v) {
            zr[v] = new_zr[v];
            zi[v] = new_zi[v];
            count[v] = new_count[v];
          }
          continue;
        }
        for (int v = 0; v < kVectors; ++v) {
          if (((events >> (4 * v)) & 15) != 0) {
            lanes[v].zr = zr[v];
            lanes[v].zi = zi[v];
            live += Settle(lanes[v], new_zr[v], new_zi[v], new_count[v], unsafe[v], done[v]);
            zr[v] = lanes[v].zr;
            zi[v] = lanes[v].zi;
            count[v] = lanes[v].count;
          } else {
            zr[v] = new_zr[v];
            zi[v] = new_zi[v];
            count[v] = new_count[v];
          }
        }
      }
      if (feed_.Cancelled()) return;
    }
  }

 private:
  // The state of four lanes in memory, where single lanes are changed.
  struct alignas(32) Memory {
    LaneArray zr, zi, cx, cy, cx_slop, cy_slop, count, live;
  };
  static void Store(const Lanes& s, Memory& m) {
    _mm256_store_pd(m.zr.v, s.zr);
    _mm256_store_pd(m.zi.v, s.zi);
    _mm256_store_pd(m.cx.v, s.cx);
    _mm256_store_pd(m.cy.v, s.cy);
    _mm256_store_pd(m.cx_slop.v, s.cx_slop);
    _mm256_store_pd(m.cy_slop.v, s.cy_slop);
    _mm256_store_pd(m.count.v, s.count);
    _mm256_store_pd(m.live.v, s.live);
  }
  static void Load(const Memory& m, Lanes& s) {
    s.zr = _mm256_load_pd(m.zr.v);
    s.zi = _mm256_load_pd(m.zi.v);
    s.cx = _mm256_load_pd(m.cx.v);
    s.cy = _mm256_load_pd(m.cy.v);
    s.cx_slop = _mm256_load_pd(m.cx_slop.v);
    s.cy_slop = _mm256_load_pd(m.cy_slop.v);
    s.count = _mm256_load_pd(m.count.v);
    s.live = _mm256_load_pd(m.live.v);
  }

  // Puts the feed's next point into lane l, or empties the lane. Points whose c lies
  // outside the exact range are evaluated on the spot. Returns the change in the
  // number of live lanes.
  int Refill(Memory& m, int32_t* ids, int l) {
    const bool was_live = m.live.v[l] != 0.0;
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
    m.zr.v[l] = 0.0;
    m.zi.v[l] = 0.0;
    m.count.v[l] = -1.0;
    if (found) {
      m.cx.v[l] = x;
      m.cy.v[l] = y;
      m.cx_slop.v[l] = std::fabs(x) * kRemainderSlop + kTinyFloor;
      // With Cy = 0 the imaginary part stays exactly 0, which the check must accept.
      m.cy_slop.v[l] = std::fabs(y) * kRemainderSlop + (y != 0.0 ? kTinyFloor : 0.0);
      ids[l] = id;
    } else {
      m.cx.v[l] = m.cy.v[l] = m.cx_slop.v[l] = m.cy_slop.v[l] = 0.0;
    }
    const int64_t all_ones = -1;
    const int64_t none = 0;
    __builtin_memcpy(&m.live.v[l], found ? &all_ones : &none, sizeof(double));
    return static_cast<int>(found) - static_cast<int>(was_live);
  }

  // Takes the pass's new values, redoes the unsafe lanes in extended precision, hands
  // in the finished ones and refills their lanes. Returns the change in the number of
  // live lanes.
  __attribute__((noinline)) int Settle(Lanes& s, __m256d zr_new, __m256d zi_new, __m256d count_new,
                                       __m256d unsafe, __m256d done) {
    Memory m;
    Store(s, m);
    LaneArray nzr, nzi, uns, dn;
    _mm256_store_pd(nzr.v, zr_new);
    _mm256_store_pd(nzi.v, zi_new);
    _mm256_store_pd(m.count.v, count_new);
    _mm256_store_pd(uns.v, unsafe);
    _mm256_store_pd(dn.v, done);
    int change = 0;
    for (int l = 0; l < 4; ++l) {
      const int n = static_cast<int>(m.count.v[l]);
      bool finished = dn.v[l] != 0.0;
      if (uns.v[l] != 0.0) {
        double r = m.zr.v[l];
        double i = m.zi.v[l];
        finished = ExtendedPass(r, i, m.cx.v[l], m.cy.v[l]) || n >= max_count_;
        if (!finished && (!InExactRange(r) || !InExactRange(i))) {
          // Outside the range the rest of the point is done in extended precision.
          feed_.Done(s.id[l], FinishExtended(r, i, m.cx.v[l], m.cy.v[l], n, max_count_));
          change += Refill(m, s.id, l);
          continue;
        }
        nzr.v[l] = r;
        nzi.v[l] = i;
      }
      if (finished) {
        feed_.Done(s.id[l], static_cast<int16_t>(n));
        change += Refill(m, s.id, l);
      } else {
        m.zr.v[l] = nzr.v[l];
        m.zi.v[l] = nzi.v[l];
      }
    }
    Load(m, s);
    return change;
  }

  PointFeed& feed_;
  int16_t max_count_;
  Constants k_;
};

void EvaluateVector(PointFeed& feed, int16_t max_count) {
  VectorRun run(feed, max_count);
  run.Run<2>();
}

void PassesVector(double* zr, double* zi, const double* cx, const double* cy, int n, bool* escaped,
                  bool* redone) {
  // With this limit a single pass ends only by the bailout test.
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
    s.count = _mm256_setzero_pd();
    s.live = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    __m256d zr_new, zi_new, count, done;
    const __m256d unsafe = Pass(k, s, s.zr, s.zi, s.count, zr_new, zi_new, count, done);
    LaneArray nzr, nzi, uns, dn;
    _mm256_store_pd(nzr.v, zr_new);
    _mm256_store_pd(nzi.v, zi_new);
    _mm256_store_pd(uns.v, unsafe);
    _mm256_store_pd(dn.v, done);
    for (int l = 0; l < 4 && base + l < n; ++l) {
      const int p = base + l;
      const bool redo = uns.v[l] != 0.0 || !in_range[l];
      if (redone != nullptr) redone[p] = redo;
      if (redo) {
        escaped[p] = ExtendedPass(zr[p], zi[p], cx[p], cy[p]);
      } else {
        zr[p] = nzr.v[l];
        zi[p] = nzi.v[l];
        escaped[p] = dn.v[l] != 0.0;
      }
    }
  }
}

#pragma GCC pop_options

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
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

EscapeKernel BestKernel() {
  return VectorKernelAvailable() ? EscapeKernel::kVector : EscapeKernel::kScalar;
}

void EvaluateFeed(PointFeed& feed, int16_t max_count, EscapeKernel kernel) {
  if (kernel == EscapeKernel::kVector && VectorKernelAvailable()) {
    EvaluateVector(feed, max_count);
  } else {
    EvaluateScalar(feed, max_count);
  }
}

void VectorPasses(double* zr, double* zi, const double* cx, const double* cy, int n, bool* escaped,
                  bool* redone) {
  if (VectorKernelAvailable()) {
    PassesVector(zr, zi, cx, cy, n, escaped, redone);
    return;
  }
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

}  // namespace vexa::render
