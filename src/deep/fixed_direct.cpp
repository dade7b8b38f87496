#include "deep/fixed_direct.h"

#include <gmp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "deep/mpfr_value.h"

namespace vexa::deep {
namespace {

constexpr int kIntegerBits = 10;
// The format holds at most four limbs, so that its arithmetic is a few inline
// multiplications of 64 by 64 bits; a higher precision is MPFR's.
constexpr int kMostLimbs = 4;
__extension__ typedef unsigned __int128 Wide;

// A fixed-point value of N limbs: sign and magnitude, limbs least significant first.
template <int N>
struct Fixed {
  bool negative = false;
  std::array<uint64_t, N> limbs{};
};

// The arithmetic on N limbs. N is known to the compiler, so that the limb loops unroll
// and the values stay in registers.
template <int N>
class FixedArith {
 public:
  FixedArith() : fraction_(64 * N - kIntegerBits) {
    for (int k = 0; k < n_; ++k) scale_[k] = std::ldexp(1.0L, static_cast<int>(64 * k - fraction_));
    for (int k = 0; k < 64; ++k) shrink_[k] = 1.0L / static_cast<long double>(uint64_t{1} << k);
  }

  long fraction() const { return fraction_; }

  // v truncated toward zero to F fraction bits; false when |v| >= 2^kIntegerBits.
  bool FromMpfr(mpfr_srcptr value, Fixed<N>& out) const {
    out = Fixed<N>();
    if (mpfr_zero_p(value)) return true;
    MpfrValue scaled(mpfr_get_prec(value));
    mpfr_mul_2si(scaled.get(), value, fraction_, MPFR_RNDN);  // exact
    mpz_t integer;
    mpz_init(integer);
    mpfr_get_z(integer, scaled.get(), MPFR_RNDZ);
    const bool fits = mpz_sizeinbase(integer, 2) <= static_cast<size_t>(64 * n_);
    if (fits) {
      out.negative = mpz_sgn(integer) < 0;
      for (int k = 0; k < n_; ++k) out.limbs[k] = mpz_getlimbn(integer, k);
    }
    mpz_clear(integer);
    return fits;
  }

  // out = trunc(a b), or trunc(2 a b) when doubled.
  void Multiply(const Fixed<N>& a, const Fixed<N>& b, Fixed<N>& out, bool doubled = false) const {
    std::array<uint64_t, 2 * N> product{};
    for (int i = 0; i < n_; ++i) {
      uint64_t carry = 0;
      for (int j = 0; j < n_; ++j) {
        const Wide t = static_cast<Wide>(a.limbs[i]) * b.limbs[j] + product[i + j] + carry;
        product[i + j] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
      }
      product[i + n_] = carry;
    }
    // M_a M_b 2^-2F: the result's magnitude is the product shifted right by F bits (one
    // less when doubled), F = 64 (n - 1) + (64 - kIntegerBits), of which the limbs above
    // the n kept are 0 as every value stays below 2^kIntegerBits.
    const unsigned shift = 64 - kIntegerBits - (doubled ? 1 : 0);
    for (int k = 0; k < n_; ++k) {
      out.limbs[k] = (product[n_ - 1 + k] >> shift) | (product[n_ + k] << (64 - shift));
    }
    out.negative = (a.negative != b.negative) && !IsZero(out);
  }

  // out = a + b (b negated when subtract), exactly.
  void Add(const Fixed<N>& a, const Fixed<N>& b, Fixed<N>& out, bool subtract = false) const {
    const bool b_negative = subtract ? !b.negative : b.negative;
    if (a.negative == b_negative) {
      uint64_t carry = 0;
      for (int k = 0; k < n_; ++k) {
        const Wide t = static_cast<Wide>(a.limbs[k]) + b.limbs[k] + carry;
        out.limbs[k] = static_cast<uint64_t>(t);
        carry = static_cast<uint64_t>(t >> 64);
      }
      out.negative = a.negative;
    } else if (Compare(a, b) >= 0) {
      Subtract(a, b, out);
      out.negative = a.negative;
    } else {
      Subtract(b, a, out);
      out.negative = b_negative;
    }
    if (IsZero(out)) out.negative = false;
  }

  bool IsZero(const Fixed<N>& a) const {
    uint64_t any = 0;
    for (int k = 0; k < n_; ++k) any |= a.limbs[k];
    return any == 0;
  }

  // The magnitude toward zero in long double: its 64 leading bits, exact, at most |v|.
  long double MagnitudeDown(const Fixed<N>& a) const {
    int top = n_ - 1;
    while (top >= 0 && a.limbs[top] == 0) --top;
    if (top < 0) return 0;
    const int lead = std::countl_zero(a.limbs[top]);
    uint64_t bits = a.limbs[top] << lead;
    if (lead > 0 && top > 0) bits |= a.limbs[top - 1] >> (64 - lead);
    // Products by powers of two, exact.
    return static_cast<long double>(bits) * scale_[top] * shrink_[lead];
  }

  double ToDouble(const Fixed<N>& a) const {
    MpfrValue value(64 * n_);
    mpz_t integer;
    mpz_init(integer);
    mpz_import(integer, static_cast<size_t>(n_), -1, sizeof(uint64_t), 0, 0, a.limbs.data());
    mpfr_set_z_2exp(value.get(), integer, -fraction_, MPFR_RNDN);  // exact
    mpz_clear(integer);
    const double magnitude = mpfr_get_d(value.get(), MPFR_RNDN);
    return a.negative ? -magnitude : magnitude;
  }

 private:
  int Compare(const Fixed<N>& a, const Fixed<N>& b) const {
    for (int k = n_ - 1; k >= 0; --k) {
      if (a.limbs[k] != b.limbs[k]) return a.limbs[k] < b.limbs[k] ? -1 : 1;
    }
    return 0;
  }

  // out = a - b for a >= b.
  void Subtract(const Fixed<N>& a, const Fixed<N>& b, Fixed<N>& out) const {
    uint64_t borrow = 0;
    for (int k = 0; k < n_; ++k) {
      const uint64_t d = a.limbs[k] - b.limbs[k];
      const uint64_t next = (a.limbs[k] < b.limbs[k]) || (d < borrow) ? 1 : 0;
      out.limbs[k] = d - borrow;
      borrow = next;
    }
  }

  static constexpr int n_ = N;
  long fraction_;
  std::array<long double, N> scale_{};    // 2^(64 k - F)
  std::array<long double, 64> shrink_{};  // 2^-k
};

// Direct iteration on N limbs.
template <int N>
std::optional<DirectResult> Iterate(const DeepView& view, int64_t i, int64_t j,
                                    mpfr_prec_t precision, bool* served) {
  constexpr int limbs = N;
  const FixedArith<N> fixed;
  MpfrValue x(precision), y(precision), error(64);
  GridPoints(view, precision).Point(i, j, x.get(), y.get(), error.get());
  if (!(mpfr_cmpabs_ui(x.get(), 4) < 0 && mpfr_cmpabs_ui(y.get(), 4) < 0)) return std::nullopt;
  Fixed<N> cx, cy;
  if (!fixed.FromMpfr(x.get(), cx) || !fixed.FromMpfr(y.get(), cy)) return std::nullopt;
  if (served != nullptr) *served = true;
  const long double unit = std::ldexp(1.0L, -static_cast<int>(fixed.fraction()));
  const long double grid = mpfr_get_ld(error.get(), MPFR_RNDU) + 2 * unit;
  const long double up = 1 + 0x1p-50L;
  Fixed<N> zr, zi, zr2, zi2, t, magnitude, four;
  four.limbs[limbs - 1] = mp_limb_t{4} << (64 - kIntegerBits);
  long double bound = 0, z_abs = 0;
  for (int64_t n = 1; n < view.view.wide_count; ++n) {
    // (F1)
    bound = (bound * (2 * z_abs + bound) + grid + 4 * unit) * up;
    fixed.Multiply(zr, zi, t, true);
    fixed.Add(t, cy, zi);
    fixed.Add(zr2, zi2, t, true);
    fixed.Add(t, cx, zr);
    fixed.Multiply(zr, zr, zr2);
    fixed.Multiply(zi, zi, zi2);
    fixed.Add(zr2, zi2, magnitude);
    // |z~|^2 <= mag + 2^(1-F), rounded up.
    const long double z_square = (fixed.MagnitudeDown(magnitude) * (1 + 0x1p-62L) + 2 * unit) * up;
    z_abs = std::sqrt(z_square) * up;
    // (F2)
    const long double margin = (bound * (2 * z_abs + bound) + 2 * unit) * up;
    fixed.Add(magnitude, four, t, true);
    const long double over = fixed.MagnitudeDown(t);
    if (!t.negative && over >= margin) {
      DirectResult result;
      result.count = static_cast<uint32_t>(n);
      result.zr = fixed.ToDouble(zr);
      result.zi = fixed.ToDouble(zi);
      return result;
    }
    if (!(t.negative && over >= margin) || !(bound < 1)) return std::nullopt;
  }
  DirectResult result;
  result.count = static_cast<uint32_t>(view.view.wide_count);
  return result;
}

}  // namespace

std::optional<DirectResult> FixedDirect(const DeepView& view, int64_t i, int64_t j,
                                        mpfr_prec_t precision, bool* served) {
  if (served != nullptr) *served = false;
  const long limbs = (precision + kIntegerBits + 63) / 64;
  static_assert(kMostLimbs == 4);
  switch (limbs) {
    case 1:
      return Iterate<1>(view, i, j, precision, served);
    case 2:
      return Iterate<2>(view, i, j, precision, served);
    case 3:
      return Iterate<3>(view, i, j, precision, served);
    case 4:
      return Iterate<4>(view, i, j, precision, served);
    default:
      return std::nullopt;
  }
}

}  // namespace vexa::deep
