#include "kernel/portable_escape.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kernel/escape.h"
#include "kernel/extended_pass.h"
#include "kernel/portable_vector.h"
#include "kernel/x87_float.h"

// The portable kernel computes the escape-time pass in plain double arithmetic and
// proves for every pass that the result equals the one the extended evaluation gives
// (ExtendedPassIn: each formula evaluated with 64-bit significands, then rounded to
// double); where it cannot, it computes that pass exactly in doubles (the exact redo,
// below) or, where that cannot hold it, in the extended type. The proof uses
// only additions, multiplications and divisions by powers of two of doubles, so that
// it needs no fused multiply-add.
//
// Tools. Dekker's product: with Veltkamp's split a = ah + al (ah = (C a) - ((C a) - a),
// C = 2^27 + 1; ah and al have at most 26 significant bits), the product p = fl(a b)
// and e = al bl - (((p - ah bh) - al bh) - ah bl) satisfy p + e = a b exactly, if no
// intermediate overflows and the product's error is not below the subnormal range.
// Knuth's two-sum: s = fl(a + b), b' = s - a, g = (a - (s - b')) + (b - b') gives
// s + g = a + b exactly for any finite doubles. (Both need every operation rounded
// once to double: contraction is off for the whole program, and FLT_EVAL_METHOD must
// be 0, which the static_assert below checks.)
//
// Ranges. The fast passes run only for |cx|, |cy| <= 4; other points (which escape at
// once) and NaNs are done wholly in the extended type. An iterate entering a pass
// follows one with |z|^2 < 4, so |z| < 4 + |c| < 10: nothing overflows. A pass runs
// fast only when zr and zi are each 0 or at least 2^-450 in magnitude, so that every
// product is 0 or at least 2^-900 and its error is exact; a non-zero result below
// 2^-450 fails its check, so the next pass starts in range too.
//
// Rounding twice. A value x rounded first to 64 bits, then to 53, gives the double r
// nearest x whenever the first rounding cannot reach a point halfway between two
// doubles. Let h be half the gap between r and its neighbour towards zero (the
// narrower side: at a power of two the gap below is half the gap above). If the exact
// x and every extended rounding on the way keep the extended value within less than h
// of r, the extended value lies strictly inside r's rounding interval and rounds to r.
// An extended rounding of a value v moves it by at most 2^-64 |v|.
// The check that a bound b (> 0) is below h: fl(|r| - K b) == |r| with K = 1 + 2^-10.
// If K b exceeded h (computed, so within a few units of 2^-53), |r| - K b would lie
// beyond the halfway point below |r| and round elsewhere; so passing means
// b <= h (1 + 2^-50) / K. The distances the bounds below stand for exceed the computed
// bounds by less than a factor 1 + 2^-48 (the bounds' own rounding errors, a few 2^-53,
// and terms 2^-64 |y| left out of them), and, for results of at least 2^-450, by
// absolute errors of a few 2^-1074 from underflow in their smallest terms, far below
// 2^-11 h >= 2^-514; so they are below h (1 - 2^-11).
//
// 1. Zr2 = dbl(ext(zr zr)), Zi2 likewise. p + e = zr^2 exactly. Let h_e be half the
//    gap on e's side of p. p + e lies in the binade of that gap (halfway above p stays
//    below the next power of two; below a power of two p, the binade is the one below),
//    where half an extended unit is 2^-11 h_e: the extended rounding moves the square by
//    at most that. The check fl(p + K e) == p (on the side of e's sign) gives
//    |e| <= h_e (1 + 2^-52) / K < h_e (1 - 2^-10 + 2^-20), and the sum of both is below
//    h_e. An exact square (e = 0) always passes.
// 2. Zi = dbl(ext(Cy + ext(zi zr) 2)). q + f = 2 zi zr exactly (the split of 2 zi is
//    twice that of zi), s + g = Cy + q by two-sum, w = fl(g + f), and the two-sum of s
//    and w gives the plain result r with remainder y: the exact value V = Cy + 2 zi zr
//    = r + y + (g + f - w), |g + f - w| <= 2^-53 |g + f|. The extended evaluation adds
//    at most e1 = 2^-64 |q + f| <= 2^-64 |q| (1 + 2^-53) for the product and
//    2^-64 |Cy + 2 ext(zi zr)| <= 2^-64 (|r| + |y| + 2^-53 |g + f| + e1) for the sum.
//    The bound is |y| + 2^-52 (|g| + |f|) + 2^-64 (1 + 2^-8) (|q| + |r|), which
//    covers V's distance from r and both of those but the 2^-64 |y|.
// 3. Zr = dbl(ext(ext(Zr2 - Zi2) + Cx)). d + dr = Zr2 - Zi2 and s + sr = d + Cx by
//    two-sums, w = fl(sr + dr), then r and y from the two-sum of s and w; the bound is
//    the same with (sr, dr, d) for (g, f, q).
//    Ties: Zr2 - Zi2 + Cx is often exactly halfway between two doubles (its terms have
//    different exponents). That is safe when the extended evaluation holds V exactly:
//    both evaluations then round the same halfway value to even. It does when w is
//    exact (sr or dr is 0, so V = r + y exactly, y being a two-sum remainder); when
//    Zr2 - Zi2 fits in 64 bits (dr = 0, or the exponents of Zr2 and Zi2 differ by at
//    most 10: its lowest bit is then no lower than the smaller one's, 52 places below
//    its exponent, and its highest no higher than the larger one's exponent, which
//    spans at most 63 bits); and V itself has 54 significant bits, as a halfway value
//    has. A tie shows as |y| equal to half a unit of r, 2^(exponent of r - 53): y has
//    that size only when V = r + y is halfway (below a power of two r, r - 2^(e - 53)
//    would itself be a double, and y would be 0).
// 4. |z|^2 = dbl(ext(Zi2 + Zr2)) is only compared with 4. Rounding is monotonic and
//    4 - 2^-52, the point halfway below 4, is an extended value that rounds to 4 (ties
//    to even), so both evaluations reach 4 exactly when Zi2 + Zr2 >= 4 - 2^-52, except
//    that the extended one may also do so for a sum within 2^-62 below it, where the
//    plain sum is 4 - 2^-51. That one value is decided in the extended type.
// Zeros. A zero result passes only with a zero bound, which means every term was 0 and
// the value is exactly 0; its sign is that of s (r = s when w = 0), which is the sign
// the extended evaluation gives, as both follow IEEE's rules for exact sums.
//
// The exact redo. Where the proof fails (about one pass in a hundred, nearly always a
// false alarm), the pass is first computed exactly in doubles, each extended rounding
// done on a value held exactly as a pair a + b of doubles with a = fl(a + b):
//    R64(a + b) = a + b64, b64 = RNE(b / s) s, where s is the 64-bit quantum of the
//      binade of a + b: ulp(a) 2^-11, or ulp(a) 2^-12 when a is a power of two and b
//      points below it. a lies on that grid, so only b is rounded; b / s is exact (s is
//      a power of two, |b / s| <= 2^11) and RNE(t) = (t + 1.5 2^52) - 1.5 2^52 for
//      |t| < 2^51.
//    R53(a + b64): a, unless |b64| is exactly half the gap on b64's side (h), a tie
//      between a and a + 2 b64 that goes to the even one: |b64| <= h as |b| <= h and h
//      lies on the grid, and a is the double nearest a + b.
//    Products: p + e = a b exactly by Dekker's product; p = fl(a b).
//    Sums: Cy + (q + f64), the extended product plus Cy, is s + g + f64 (two-sum of Cy
//      and q); when w = g + f64 is exact (its two-sum remainder is 0) the value is s + w
//      exactly, and the two-sum of s and w gives the pair. Zr's sum likewise from the
//      pair of Zr2 - Zi2.
// It needs every pair's a at least 2^-950 in magnitude, or a zero product or difference
// (so that s and 1 / s are normal doubles); an inexact w or a state outside the fast
// range leaves the pass to the extended type. A sum that is exactly 0 takes IEEE's sign
// of an exact zero sum, as both evaluations do.

static_assert(FLT_EVAL_METHOD == 0, "the portable kernel needs doubles rounded at each step");
static_assert(std::numeric_limits<double>::is_iec559);

namespace vexa::kernel {
namespace {

constexpr double kSplitter = 134217729.0;  // 2^27 + 1
constexpr double kCheck = 1.0 + 0x1p-10;
constexpr double kTiny = 0x1p-450;
constexpr double kLargestC = 4.0;
constexpr double kBelowFour = 0x1.fffffffffffffp+1;

struct Split {
  double hi;
  double lo;
};

inline Split SplitOf(double a) {
  const double t = kSplitter * a;
  const double hi = t - (t - a);
  return {hi, a - hi};
}

// The error of p = fl(a b): a b = p + error exactly.
inline double ProductError(double p, Split a, Split b) {
  return a.lo * b.lo - (((p - a.hi * b.hi) - a.lo * b.hi) - a.hi * b.lo);
}

// s = fl(a + b), a + b = s + error exactly.
inline double SumError(double a, double b, double s) {
  const double b_virtual = s - a;
  return (a - (s - b_virtual)) + (b - b_virtual);
}

inline bool InFastRange(double v) {
  return v == 0.0 || std::fabs(v) >= kTiny;
}

// Whether the square p with exact error e rounds alike in both evaluations.
inline bool SquareSafe(double p, double e) {
  return p + kCheck * e == p;
}

// Whether a result r, within `bound` of both the exact value and the extended one,
// rounds alike in both evaluations.
inline bool ResultSafe(double r, double bound) {
  if (r == 0.0) return bound == 0.0;
  const double a = std::fabs(r);
  return a >= kTiny && a - kCheck * bound == a;
}

// Half a unit in the last place of a normal r (|r| >= 2^-969).
inline double HalfUnit(double r) {
  const uint64_t exponent = __builtin_bit_cast(uint64_t, r) & 0x7ff0000000000000ULL;
  return __builtin_bit_cast(double, exponent - (uint64_t{53} << 52));
}

// One pass in plain double; false, changing nothing, when the proof fails.
template <class E>
bool FastPass(double& zr, double& zi, double cx, double cy, bool& escaped) {
  const Split r_split = SplitOf(zr);
  const Split i_split = SplitOf(zi);
  // 1. The squares.
  const double zr2 = zr * zr;
  const double zr2_error = ProductError(zr2, r_split, r_split);
  const double zi2 = zi * zi;
  const double zi2_error = ProductError(zi2, i_split, i_split);
  if (!SquareSafe(zr2, zr2_error) || !SquareSafe(zi2, zi2_error)) return false;

  // 2. Zi = Cy + Zi * Zr * 2.
  const double zi_twice = zi + zi;
  const double q = zi_twice * zr;
  const double f = ProductError(q, {2 * i_split.hi, 2 * i_split.lo}, r_split);
  const double si = cy + q;
  const double gi = SumError(cy, q, si);
  const double wi = gi + f;
  double zi_new = si;
  double zi_rem = 0.0;
  if (wi != 0.0) {
    zi_new = si + wi;
    zi_rem = SumError(si, wi, zi_new);
  }
  const double zi_bound = std::fabs(zi_rem) + 0x1p-52 * (std::fabs(gi) + std::fabs(f)) +
                          0x1.01p-64 * (std::fabs(q) + std::fabs(zi_new));
  if (!ResultSafe(zi_new, zi_bound)) return false;

  // 3. Zr = Zr2 - Zi2 + Cx.
  const double d = zr2 - zi2;
  const double dr = SumError(zr2, -zi2, d);
  const double sr = d + cx;
  const double srr = SumError(d, cx, sr);
  const double wr = srr + dr;
  double zr_new = sr;
  double zr_rem = 0.0;
  if (wr != 0.0) {
    zr_new = sr + wr;
    zr_rem = SumError(sr, wr, zr_new);
  }
  const double zr_bound = std::fabs(zr_rem) + 0x1p-52 * (std::fabs(srr) + std::fabs(dr)) +
                          0x1.01p-64 * (std::fabs(d) + std::fabs(zr_new));
  if (!ResultSafe(zr_new, zr_bound)) {
    const double larger = zr2 > zi2 ? zr2 : zi2;
    const double smaller = zr2 > zi2 ? zi2 : zr2;
    const bool tie = std::fabs(zr_new) >= kTiny && std::fabs(zr_rem) == HalfUnit(zr_new) &&
                     (srr == 0.0 || dr == 0.0) && (dr == 0.0 || larger <= 1024.0 * smaller);
    if (!tie) return false;
  }

  // 4. |z|^2 >= 4, of the z the pass began with.
  const double mag = zi2 + zr2;
  escaped = mag == kBelowFour ? static_cast<double>(static_cast<E>(zi2) + zr2) >= 4.0 : mag >= 4.0;
  zr = zr_new;
  zi = zi_new;
  return true;
}

constexpr double kPairLowest = 0x1p-950;

// R64(a + b) - a, for a = fl(a + b) with |a| >= 2^-950 (see the exact redo).
inline double Round64Part(double a, double b) {
  const uint64_t bits = __builtin_bit_cast(uint64_t, a);
  const double ulp =
      __builtin_bit_cast(double, (bits & 0x7ff0000000000000ULL) - (uint64_t{52} << 52));
  const bool below = (bits & 0x000fffffffffffffULL) == 0 && b != 0.0 && ((b < 0.0) != (a < 0.0));
  const double quantum = below ? ulp * 0x1p-12 : ulp * 0x1p-11;
  const double t = b / quantum;
  return ((t + 0x1.8p52) - 0x1.8p52) * quantum;
}

// R53(R64(a + b)) for a = fl(a + b) with |a| >= 2^-950.
inline double DoubleRound(double a, double b) {
  const double b64 = Round64Part(a, b);
  const uint64_t bits = __builtin_bit_cast(uint64_t, a);
  const double ulp =
      __builtin_bit_cast(double, (bits & 0x7ff0000000000000ULL) - (uint64_t{52} << 52));
  const bool below = (bits & 0x000fffffffffffffULL) == 0 && b != 0.0 && ((b < 0.0) != (a < 0.0));
  const double half_gap = below ? ulp * 0.25 : ulp * 0.5;
  if (std::fabs(b64) != half_gap) return a;
  return (bits & 1) == 0 ? a : a + 2.0 * b64;
}

// The extended rounding R53(R64(x)) of an exact product or sum held as a pair; false
// where the pair is out of the redo's range.
inline bool RoundedPair(double a, double b, double& result) {
  if (a == 0.0) {
    result = a;
    return b == 0.0;
  }
  if (!(std::fabs(a) >= kPairLowest)) return false;
  result = DoubleRound(a, b);
  return true;
}

// Cy + (q + f64) or Cx + (d + dr64), rounded as the extended evaluation rounds it;
// false where the redo cannot hold the sum exactly.
inline bool RoundedSum(double c, double q, double q_part, double& result) {
  const double s = c + q;
  const double g = SumError(c, q, s);
  const double w = g + q_part;
  if (SumError(g, q_part, w) != 0.0) return false;
  const double a = s + w;
  if (a == 0.0) {
    // The sum is exactly 0 (then w is 0 and s = -w): IEEE's rule gives -0 only for two
    // negative zeros, which needs q = -0, as a non-zero q has a non-zero extended value.
    result = c == 0.0 && q == 0.0 && std::signbit(c) && std::signbit(q) ? -0.0 : 0.0;
    return true;
  }
  return RoundedPair(a, SumError(s, w, a), result);
}

// One pass exactly as the extended evaluation computes it, in doubles (the exact redo
// of the proof); false, changing nothing, where it cannot.
inline bool ExactPass(double& zr, double& zi, double cx, double cy, bool& escaped) {
  if (!(std::fabs(cx) <= kLargestC && std::fabs(cy) <= kLargestC && InFastRange(zr) &&
        InFastRange(zi)))
    return false;
  const Split r_split = SplitOf(zr);
  const Split i_split = SplitOf(zi);
  double zr2 = 0.0;
  double zi2 = 0.0;
  const double pr = zr * zr;
  const double pi = zi * zi;
  if (!RoundedPair(pr, ProductError(pr, r_split, r_split), zr2) ||
      !RoundedPair(pi, ProductError(pi, i_split, i_split), zi2))
    return false;
  // Zi = Cy + Zi * Zr * 2: the extended product of Zi and Zr, doubled, is that of 2 Zi.
  const double q = (zi + zi) * zr;
  const double f = ProductError(q, {2 * i_split.hi, 2 * i_split.lo}, r_split);
  if (q != 0.0 && !(std::fabs(q) >= kPairLowest)) return false;
  const double q_part = q == 0.0 ? 0.0 : Round64Part(q, f);
  double zi_new = 0.0;
  if (!RoundedSum(cy, q, q_part, zi_new)) return false;
  // Zr = Zr2 - Zi2 + Cx.
  const double d = zr2 - zi2;
  const double dr = SumError(zr2, -zi2, d);
  if (d != 0.0 && !(std::fabs(d) >= kPairLowest)) return false;
  const double d_part = d == 0.0 ? 0.0 : Round64Part(d, dr);
  double zr_new = 0.0;
  if (!RoundedSum(cx, d, d_part, zr_new)) return false;
  // |z|^2 of the z the pass began with.
  const double m = zi2 + zr2;
  double mag = 0.0;
  if (!RoundedPair(m, SumError(zi2, zr2, m), mag)) return false;
  escaped = mag >= 4.0;
  zr = zr_new;
  zi = zi_new;
  return true;
}

// The same pass two points at a time: every operation of FastPass, lane by lane, with
// its branches as selections, so that each lane computes exactly the values FastPass
// computes and passes exactly where FastPass does; the proof above is the proof of each
// lane. The value halfway below 4, whose escape only the extended sum decides, fails
// the lane like a failed proof. Returns the lanes that passed; the others keep their
// state for the extended pass.
using portable_vector::Abs;
using portable_vector::Eq;
using portable_vector::Ge;
using portable_vector::Gt;
using portable_vector::Le;
using portable_vector::M2;
using portable_vector::Ne;
using portable_vector::Select;
using portable_vector::Splat;
using portable_vector::V2;

struct Split2 {
  V2 hi;
  V2 lo;
};

__attribute__((always_inline)) inline Split2 SplitOf2(V2 a) {
  const V2 t = Splat(kSplitter) * a;
  const V2 hi = t - (t - a);
  return {hi, a - hi};
}

__attribute__((always_inline)) inline V2 ProductError2(V2 p, Split2 a, Split2 b) {
  return a.lo * b.lo - (((p - a.hi * b.hi) - a.lo * b.hi) - a.hi * b.lo);
}

__attribute__((always_inline)) inline V2 SumError2(V2 a, V2 b, V2 s) {
  const V2 b_virtual = s - a;
  return (a - (s - b_virtual)) + (b - b_virtual);
}

__attribute__((always_inline)) inline M2 InFastRange2(V2 v) {
  return Eq(v, Splat(0.0)) | Ge(Abs(v), Splat(kTiny));
}

__attribute__((always_inline)) inline M2 ResultSafe2(V2 r, V2 bound) {
  const V2 a = Abs(r);
  const M2 zero = Eq(r, Splat(0.0));
  return (zero & Eq(bound, Splat(0.0))) |
         (~zero & Ge(a, Splat(kTiny)) & Eq(a - Splat(kCheck) * bound, a));
}

__attribute__((always_inline)) inline V2 HalfUnit2(V2 r) {
  const M2 exponent = reinterpret_cast<M2>(r) & M2{0x7ff0000000000000LL, 0x7ff0000000000000LL};
  return reinterpret_cast<V2>(exponent - M2{53LL << 52, 53LL << 52});
}

__attribute__((always_inline)) inline M2 FastPass2(V2& zr, V2& zi, V2 cx, V2 cy, M2& escaped) {
  const M2 in_range = InFastRange2(zr) & InFastRange2(zi);
  const Split2 r_split = SplitOf2(zr);
  const Split2 i_split = SplitOf2(zi);
  // 1. The squares.
  const V2 zr2 = zr * zr;
  const V2 zr2_error = ProductError2(zr2, r_split, r_split);
  const V2 zi2 = zi * zi;
  const V2 zi2_error = ProductError2(zi2, i_split, i_split);
  const M2 squares_safe =
      Eq(zr2 + Splat(kCheck) * zr2_error, zr2) & Eq(zi2 + Splat(kCheck) * zi2_error, zi2);

  // 2. Zi = Cy + Zi * Zr * 2.
  const V2 zi_twice = zi + zi;
  const V2 q = zi_twice * zr;
  const V2 f = ProductError2(q, {i_split.hi + i_split.hi, i_split.lo + i_split.lo}, r_split);
  const V2 si = cy + q;
  const V2 gi = SumError2(cy, q, si);
  const V2 wi = gi + f;
  const M2 wi_used = Ne(wi, Splat(0.0));
  const V2 zi_sum = si + wi;
  const V2 zi_new = Select(wi_used, zi_sum, si);
  const V2 zi_rem = Select(wi_used, SumError2(si, wi, zi_sum), Splat(0.0));
  const V2 zi_bound = Abs(zi_rem) + Splat(0x1p-52) * (Abs(gi) + Abs(f)) +
                      Splat(0x1.01p-64) * (Abs(q) + Abs(zi_new));
  const M2 zi_safe = ResultSafe2(zi_new, zi_bound);

  // 3. Zr = Zr2 - Zi2 + Cx.
  const V2 d = zr2 - zi2;
  const V2 dr = SumError2(zr2, -zi2, d);
  const V2 sr = d + cx;
  const V2 srr = SumError2(d, cx, sr);
  const V2 wr = srr + dr;
  const M2 wr_used = Ne(wr, Splat(0.0));
  const V2 zr_sum = sr + wr;
  const V2 zr_new = Select(wr_used, zr_sum, sr);
  const V2 zr_rem = Select(wr_used, SumError2(sr, wr, zr_sum), Splat(0.0));
  const V2 zr_bound = Abs(zr_rem) + Splat(0x1p-52) * (Abs(srr) + Abs(dr)) +
                      Splat(0x1.01p-64) * (Abs(d) + Abs(zr_new));
  const M2 zr_larger = Gt(zr2, zi2);
  const V2 larger = Select(zr_larger, zr2, zi2);
  const V2 smaller = Select(zr_larger, zi2, zr2);
  const M2 dr_zero = Eq(dr, Splat(0.0));
  const M2 tie = Ge(Abs(zr_new), Splat(kTiny)) & Eq(Abs(zr_rem), HalfUnit2(zr_new)) &
                 (Eq(srr, Splat(0.0)) | dr_zero) & (dr_zero | Le(larger, Splat(1024.0) * smaller));
  const M2 zr_safe = ResultSafe2(zr_new, zr_bound) | tie;

  // 4. |z|^2 >= 4, of the z the pass began with.
  const V2 mag = zi2 + zr2;
  const M2 passed = in_range & squares_safe & zi_safe & zr_safe & Ne(mag, Splat(kBelowFour));
  escaped = Ge(mag, Splat(4.0));
  zr = Select(passed, zr_new, zr);
  zi = Select(passed, zi_new, zi);
  return passed;
}

// The lanes whose proof failed, by the extended pass from their state before it. Out of
// line, and taking its vectors by value, so that the lanes' own loop keeps them in
// registers.
struct Redone {
  V2 zr;
  V2 zi;
  M2 escaped;
  int lanes;
};

__attribute__((noinline)) Redone RedoFailedLanes(V2 zr, V2 zi, V2 cx, V2 cy, M2 passed) {
  Redone redone{zr, zi, M2{0, 0}, 0};
  for (int l = 0; l < 2; ++l) {
    if (passed[l] != 0) continue;
    double r = zr[l];
    double i = zi[l];
    bool escaped = false;
    if (!ExactPass(r, i, cx[l], cy[l], escaped)) {
      escaped = ExtendedPassIn<PortableExtended>(r, i, cx[l], cy[l]);
      ++redone.lanes;
    }
    redone.escaped[l] = escaped ? -1 : 0;
    redone.zr[l] = r;
    redone.zi[l] = i;
  }
  return redone;
}

// The exact lanes: kVectors vectors of two points, each iterated by FastPass2 and, where
// a lane's proof fails, by the extended pass, with the cycle test of the scalar kernel.
template <int kVectors>
class ExactLanes {
 public:
  ExactLanes(const double* cx, const double* cy, int n, int max_count, int16_t* counts,
             PortableStats* stats)
      : cx_in_(cx), cy_in_(cy), n_(n), max_count_(max_count), counts_(counts), stats_(stats) {}

  void Run() {
    int live = 0;
    for (int v = 0; v < kVectors; ++v) {
      for (int l = 0; l < 2; ++l) {
        live_[v][l] = false;
        live += Refill(v, l);
      }
    }
    while (live > 0) {
      Advance();
      for (int v = 0; v < kVectors; ++v) {
        for (int l = 0; l < 2; ++l) {
          if (live_[v][l] && event_[v][l] != 0) live += Settle(v, l);
        }
      }
    }
    if (stats_ != nullptr) {
      stats_->passes += passes_;
      stats_->fallbacks += fallbacks_;
    }
  }

 private:
  // Passes until a lane has an event: an escape, the end of its countdown to the next
  // save or the count limit, or a return to its kept state.
  void Advance() {
    V2 zr[kVectors], zi[kVectors], cx[kVectors], cy[kVectors], count[kVectors];
    for (int v = 0; v < kVectors; ++v) {
      zr[v] = zr_[v];
      zi[v] = zi_[v];
      cx[v] = cx_[v];
      cy[v] = cy_[v];
      count[v] = count_[v];
    }
    M2 events[kVectors];
    M2 escapes[kVectors];
    bool any = false;
    int passes = 0;
    while (!any) {
      ++passes;
#pragma GCC unroll 8
      for (int v = 0; v < kVectors; ++v) {
        const V2 old_zr = zr[v];
        const V2 old_zi = zi[v];
        M2 escaped;
        const M2 passed = FastPass2(zr[v], zi[v], cx[v], cy[v], escaped);
        if (!portable_vector::All(passed)) {
          const Redone redone = RedoFailedLanes(old_zr, old_zi, cx[v], cy[v], passed);
          zr[v] = Select(passed, zr[v], redone.zr);
          zi[v] = Select(passed, zi[v], redone.zi);
          escaped = (passed & escaped) | (~passed & redone.escaped);
          fallbacks_ += redone.lanes;
        }
        count[v] = count[v] + Splat(1.0);
        escapes[v] = escaped;
        events[v] = escaped | Ge(count[v], event_at_[v]) |
                    (Eq(zr[v], saved_zr_[v]) & Eq(zi[v], saved_zi_[v]));
      }
      M2 all = events[0];
      for (int v = 1; v < kVectors; ++v) all |= events[v];
      any = portable_vector::Any(all);
    }
    for (int v = 0; v < kVectors; ++v) {
      zr_[v] = zr[v];
      zi_[v] = zi[v];
      count_[v] = count[v];
      // Lane by lane with constant indices, so that the compilers keep the vectors of
      // the loop in registers.
      event_[v][0] = events[v][0];
      event_[v][1] = events[v][1];
      escaped_[v] = escapes[v];
    }
    passes_ += static_cast<int64_t>(passes) * 2 * kVectors;
  }

  void Schedule(int v, int l) {
    event_at_[v][l] = next_save_[v][l] < max_count_ ? next_save_[v][l] : max_count_;
  }

  int Refill(int v, int l) {
    const bool was_live = live_[v][l];
    bool found = false;
    while (next_ < n_) {
      const int p = next_++;
      const double x = cx_in_[p];
      const double y = cy_in_[p];
      // As in the scalar kernel, points far out (which escape at once) and NaNs are
      // done wholly in the extended type.
      if (std::fabs(x) <= kLargestC && std::fabs(y) <= kLargestC) {
        cx_[v][l] = x;
        cy_[v][l] = y;
        index_[v][l] = p;
        found = true;
        break;
      }
      counts_[p] = static_cast<int16_t>(PortableEscapeCountIn<PortableExtended>(x, y, max_count_));
    }
    live_[v][l] = found;
    zr_[v][l] = 0.0;
    zi_[v][l] = 0.0;
    saved_zr_[v][l] = std::numeric_limits<double>::quiet_NaN();
    saved_zi_[v][l] = std::numeric_limits<double>::quiet_NaN();
    if (found) {
      count_[v][l] = -1.0;
      next_save_[v][l] = kFirstCycleSave;
      Schedule(v, l);
    } else {
      // An empty lane rests at c = 0, z = 0, which never escapes nor fails its proof.
      cx_[v][l] = 0.0;
      cy_[v][l] = 0.0;
      count_[v][l] = 0.0;
      event_at_[v][l] = std::numeric_limits<double>::infinity();
    }
    return static_cast<int>(found) - static_cast<int>(was_live);
  }

  int Settle(int v, int l) {
    const int count = static_cast<int>(count_[v][l]);
    if (count >= max_count_ || escaped_[v][l] != 0) return Finish(v, l, count);
    // An orbit back at a kept state repeats itself from there on and never escapes.
    if (zr_[v][l] == saved_zr_[v][l] && zi_[v][l] == saved_zi_[v][l])
      return Finish(v, l, max_count_);
    if (count == next_save_[v][l]) {
      saved_zr_[v][l] = zr_[v][l];
      saved_zi_[v][l] = zi_[v][l];
      next_save_[v][l] *= 2;
      Schedule(v, l);
    }
    return 0;
  }

  int Finish(int v, int l, int count) {
    counts_[index_[v][l]] = static_cast<int16_t>(count);
    return Refill(v, l);
  }

  const double* cx_in_;
  const double* cy_in_;
  int n_;
  int max_count_;
  int16_t* counts_;
  PortableStats* stats_;
  int next_ = 0;
  int64_t passes_ = 0;
  int64_t fallbacks_ = 0;
  V2 zr_[kVectors], zi_[kVectors], cx_[kVectors], cy_[kVectors], count_[kVectors];
  V2 event_at_[kVectors], saved_zr_[kVectors], saved_zi_[kVectors];
  M2 escaped_[kVectors];
  int64_t event_[kVectors][2];
  int next_save_[kVectors][2];
  int index_[kVectors][2];
  bool live_[kVectors][2];
};

// Vectors in flight: measured under node, two are a little faster than one or three.
constexpr int kExactVectorsInFlight = 2;

}  // namespace

template <class E>
bool PortablePassIn(double& zr, double& zi, double cx, double cy) {
  bool escaped = false;
  if (std::fabs(cx) <= kLargestC && std::fabs(cy) <= kLargestC && InFastRange(zr) &&
      InFastRange(zi) && FastPass<E>(zr, zi, cx, cy, escaped)) {
    return escaped;
  }
  if (ExactPass(zr, zi, cx, cy, escaped)) return escaped;
  return ExtendedPassIn<E>(zr, zi, cx, cy);
}

template <class E>
int PortableEscapeCountIn(double cx, double cy, int max_count, PortableStats* stats) {
  double zr = 0.0;
  double zi = 0.0;
  double saved_zr = std::numeric_limits<double>::quiet_NaN();
  double saved_zi = std::numeric_limits<double>::quiet_NaN();
  int next_save = kFirstCycleSave;
  // Points far out (which escape at once) and NaNs are done in the extended type.
  const bool fast = std::fabs(cx) <= kLargestC && std::fabs(cy) <= kLargestC;
  int64_t passes = 0;
  int64_t fallbacks = 0;
  int64_t redos = 0;
  int count = -1;
  for (;;) {
    bool escaped = false;
    if (!(fast && InFastRange(zr) && InFastRange(zi) && FastPass<E>(zr, zi, cx, cy, escaped))) {
      if (ExactPass(zr, zi, cx, cy, escaped)) {
        ++redos;
      } else {
        escaped = ExtendedPassIn<E>(zr, zi, cx, cy);
        ++fallbacks;
      }
    }
    ++passes;
    ++count;
    if (count >= max_count || escaped) break;
    // An orbit back at a kept state repeats itself from there on and never escapes.
    if (zr == saved_zr && zi == saved_zi) {
      count = max_count;
      break;
    }
    if (count == next_save) {
      saved_zr = zr;
      saved_zi = zi;
      next_save *= 2;
    }
  }
  if (stats != nullptr) {
    stats->passes += passes;
    stats->fallbacks += fallbacks;
    stats->redos += redos;
  }
  return count;
}

void PortableEscapeCounts(const double* cx, const double* cy, int n, int max_count, int16_t* counts,
                          PortableStats* stats) {
  ExactLanes<kExactVectorsInFlight> lanes(cx, cy, n, max_count, counts, stats);
  lanes.Run();
}

// Where long double is not the x87 format, only the model is the extended type.
#if LDBL_MANT_DIG == 64
template int PortableEscapeCountIn<HardwareExtended>(double, double, int, PortableStats*);
template bool PortablePassIn<HardwareExtended>(double&, double&, double, double);
#endif
template int PortableEscapeCountIn<SoftExtended>(double, double, int, PortableStats*);
template bool PortablePassIn<SoftExtended>(double&, double&, double, double);

}  // namespace vexa::kernel
