#pragma once

// A software model of the x87's 80-bit extended format, for machines whose long double
// is something else (WebAssembly's is IEEE quad, ARM's is double or quad).
//
// The format. One sign bit, a 15-bit exponent field E biased by 16383 and a 64-bit
// significand m whose top bit, the integer bit, is explicit:
//   E = 1..32766   normal:    (-1)^s * m * 2^(E - 16383 - 63), with m's top bit set;
//   E = 0          denormal:  (-1)^s * m * 2^(1 - 16383 - 63) = m * 2^-16445, m < 2^63,
//                  and the zeros, m = 0, with either sign;
//   E = 32767      infinity when m = 2^63, NaN otherwise (quiet when bit 62 is set).
// The value is kept exactly in that layout (significand, then sign and exponent), so
// that its bits are the ten bytes the x87 stores. Encodings the x87 itself no longer
// accepts as operands (unnormals: E > 0 with the integer bit clear; pseudo-infinities
// and pseudo-NaNs) are taken as NaN, as the x87 does; pseudo-denormals (E = 0 with the
// integer bit set) keep their value.
//
// The rounding. Every operation computes its exact result, or enough of it: a product
// of two significands exactly in 128 bits; a sum with the smaller operand shifted into
// a 128-bit word that keeps 62 bits below the larger one's last bit, any bits shifted
// out of it being OR-ed into its lowest bit (the "sticky" bit: the exact sum then lies
// strictly between two neighbours of the computed, odd, one, so that both round
// alike); a quotient to 66 bits with the remainder's non-zeroness as the sticky bit.
// The result is then rounded once to nearest, ties to even, at the precision of the
// target: 64 significant bits for the extended format, 53 for double and 24 for float,
// with the quantum never below the target's smallest denormal (2^-16445, 2^-1074,
// 2^-149), so that tiny results are denormalised and rounded in one step, exactly as
// the x87 does with its exceptions masked and its precision control at 64 bits (the
// default on Linux, the BSDs and macOS). A result that rounds beyond the largest
// finite value becomes an infinity. This is also how the x87 stores a register to
// memory as a double or a float: one rounding of the 64-bit value, not two.
//
// Special values follow IEEE 754: x - x = +0, (+0) + (-0) = +0, the sign of a zero
// product or quotient is the exclusive or of the operands' signs; 0 * inf, inf - inf,
// 0 / 0 and inf / inf give the x87's default NaN; a NaN operand gives a NaN. NaN bit
// patterns follow the x87's rules roughly; only NaN-ness is promised.

#include <bit>
#include <cstdint>
#include <type_traits>

// The bit casts are __builtin_bit_cast (GCC 11, Clang 9 and later) rather than
// std::bit_cast, which the C++ library of older WebAssembly toolchains lacks.

namespace vexa::kernel {

class SoftExtended {
 public:
  constexpr SoftExtended() = default;

  // Exact from any arithmetic type but long double (whose format depends on the
  // machine: use FromBits). Implicit, as the conversions to long double are.
  template <class T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, long double>) constexpr SoftExtended(
      T v) {  // NOLINT(google-explicit-constructor)
    if constexpr (std::is_floating_point_v<T>) {
      *this = FromDouble(static_cast<double>(v));  // float to double is exact
    } else if constexpr (std::is_signed_v<T>) {
      const auto wide = static_cast<int64_t>(v);
      const uint64_t magnitude =
          wide < 0 ? uint64_t{0} - static_cast<uint64_t>(wide) : static_cast<uint64_t>(wide);
      *this = FromInteger(wide < 0, magnitude);
    } else {
      *this = FromInteger(false, static_cast<uint64_t>(v));
    }
  }

  // The ten bytes the x87 stores: the significand and the sign with the exponent.
  static constexpr SoftExtended FromBits(uint16_t sign_exponent, uint64_t significand) {
    SoftExtended x;
    x.significand_ = significand;
    x.sign_exponent_ = sign_exponent;
    return x;
  }
  constexpr uint64_t significand() const { return significand_; }
  constexpr uint16_t sign_exponent() const { return sign_exponent_; }

  // Rounded to nearest even, with denormal results and overflow to infinity.
  constexpr explicit operator double() const;
  constexpr explicit operator float() const;

  constexpr bool IsNaN() const { return Kind() == kNaN; }
  constexpr bool IsInf() const { return Kind() == kInf; }
  constexpr bool SignBit() const { return (sign_exponent_ >> 15) != 0; }

  friend constexpr SoftExtended operator+(SoftExtended a, SoftExtended b) {
    return Sum(a, b, false);
  }
  friend constexpr SoftExtended operator-(SoftExtended a, SoftExtended b) {
    return Sum(a, b, true);
  }
  friend constexpr SoftExtended operator*(SoftExtended a, SoftExtended b);
  friend constexpr SoftExtended operator/(SoftExtended a, SoftExtended b);
  friend constexpr SoftExtended operator-(SoftExtended a) {
    return FromBits(static_cast<uint16_t>(a.sign_exponent_ ^ 0x8000u), a.significand_);
  }
  friend constexpr SoftExtended operator+(SoftExtended a) { return a; }
  constexpr SoftExtended& operator+=(SoftExtended b) { return *this = *this + b; }
  constexpr SoftExtended& operator-=(SoftExtended b) { return *this = *this - b; }
  constexpr SoftExtended& operator*=(SoftExtended b) { return *this = *this * b; }
  constexpr SoftExtended& operator/=(SoftExtended b) { return *this = *this / b; }

  // IEEE comparisons: a NaN is unordered with everything, +0 equals -0.
  friend constexpr bool operator==(SoftExtended a, SoftExtended b) { return Compare(a, b) == 0; }
  friend constexpr bool operator<(SoftExtended a, SoftExtended b) { return Compare(a, b) == -1; }
  friend constexpr bool operator>(SoftExtended a, SoftExtended b) { return Compare(a, b) == 1; }
  friend constexpr bool operator<=(SoftExtended a, SoftExtended b) {
    const int c = Compare(a, b);
    return c == -1 || c == 0;
  }
  friend constexpr bool operator>=(SoftExtended a, SoftExtended b) {
    const int c = Compare(a, b);
    return c == 1 || c == 0;
  }

 private:
  __extension__ using U128 = unsigned __int128;

  static constexpr int kBias = 16383;
  static constexpr int kMaxField = 0x7fff;
  static constexpr uint64_t kIntegerBit = uint64_t{1} << 63;
  static constexpr uint64_t kQuietBit = uint64_t{1} << 62;
  // The exponent of a significand's lowest bit at E = 1 (and at E = 0).
  static constexpr int kLowestQuantum = 1 - kBias - 63;  // -16445

  enum Class { kZero, kFinite, kInf, kNaN };

  // A value taken apart: for kFinite, (-1)^sign * sig * 2^exp with sig's top bit set.
  struct Parts {
    Class kind;
    bool sign;
    int exp;
    uint64_t sig;
  };

  // The exact value sig * 2^exp (plus a little more when sticky), sig > 0, rounded to
  // nearest even at p bits, the quantum not below 2^qmin: kept * 2^q, kept <= 2^p.
  struct Rounded {
    uint64_t kept;
    int q;
  };

  static constexpr int Clz128(U128 v) {
    const auto high = static_cast<uint64_t>(v >> 64);
    return high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<uint64_t>(v));
  }

  static constexpr Rounded Round(U128 sig, int exp, bool sticky, int p, int qmin) {
    const int lz = Clz128(sig);
    sig <<= lz;
    exp -= lz;
    // The lowest kept bit: p bits below the leading one, or the smallest denormal's.
    const int top = exp + 127;
    const int q = top - p + 1 > qmin ? top - p + 1 : qmin;
    const int shift = q - exp;       // at least 128 - p >= 64
    if (shift > 128) return {0, q};  // below half the smallest denormal
    const U128 kept = shift == 128 ? 0 : sig >> shift;
    const U128 rest = shift == 128 ? sig : sig & ((U128{1} << shift) - 1);
    const U128 half = U128{1} << (shift - 1);
    U128 result = kept;
    if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) ++result;
    if (result >> p) return {static_cast<uint64_t>(result >> 1), q + 1};  // carried to 2^p
    return {static_cast<uint64_t>(result), q};
  }

  static constexpr SoftExtended Zero(bool sign) { return FromBits(sign ? 0x8000 : 0, 0); }
  static constexpr SoftExtended Infinity(bool sign) {
    return FromBits(static_cast<uint16_t>((sign ? 0x8000 : 0) | kMaxField), kIntegerBit);
  }
  // The x87's default NaN, the "real indefinite".
  static constexpr SoftExtended DefaultNaN() {
    return FromBits(0x8000 | kMaxField, kIntegerBit | kQuietBit);
  }
  static constexpr SoftExtended Quiet(SoftExtended nan) {
    nan.significand_ |= kIntegerBit | kQuietBit;
    return nan;
  }
  // The NaN of an operation with NaN operands: the one with the larger significand.
  static constexpr SoftExtended PropagateNaN(SoftExtended a, SoftExtended b) {
    if (!a.IsNaN()) return Quiet(b);
    if (!b.IsNaN()) return Quiet(a);
    return Quiet((a.significand_ & ~kQuietBit) >= (b.significand_ & ~kQuietBit) ? a : b);
  }

  // Rounds sig * 2^exp (and a little more when sticky), sig > 0, with the given sign.
  static constexpr SoftExtended Make(bool sign, int exp, U128 sig, bool sticky) {
    // The usual case, a normal result, directly: the top 64 bits rounded by the rest.
    const int lz = Clz128(sig);
    const U128 normal = sig << lz;
    auto high = static_cast<uint64_t>(normal >> 64);
    const auto low = static_cast<uint64_t>(normal);
    int fast_field = exp - lz + 64 - kLowestQuantum + 1;
    if (fast_field > 0 && fast_field < kMaxField) {
      if (low > kIntegerBit || (low == kIntegerBit && (sticky || (high & 1) != 0))) {
        if (++high == 0) {  // carried to the next power of two
          high = kIntegerBit;
          ++fast_field;
        }
      }
      if (fast_field < kMaxField) {
        return FromBits(static_cast<uint16_t>((sign ? 0x8000 : 0) | fast_field), high);
      }
    }
    const Rounded r = Round(sig, exp, sticky, 64, kLowestQuantum);
    if (r.kept == 0) return Zero(sign);
    const uint16_t sign_bit = sign ? 0x8000 : 0;
    if ((r.kept & kIntegerBit) == 0) return FromBits(sign_bit, r.kept);  // denormal
    const int field = r.q - kLowestQuantum + 1;
    if (field >= kMaxField) return Infinity(sign);
    return FromBits(static_cast<uint16_t>(sign_bit | field), r.kept);
  }

  constexpr Class Kind() const {
    const int field = sign_exponent_ & kMaxField;
    if (field == kMaxField) return significand_ == kIntegerBit ? kInf : kNaN;
    if (field == 0) return significand_ == 0 ? kZero : kFinite;
    return (significand_ & kIntegerBit) != 0 ? kFinite : kNaN;  // an unnormal is invalid
  }

  constexpr Parts Split() const {
    const Class kind = Kind();
    const bool sign = SignBit();
    if (kind != kFinite) return {kind, sign, 0, 0};
    const int field = sign_exponent_ & kMaxField;
    const int exp = (field == 0 ? 1 : field) + kLowestQuantum - 1;
    const int lz = std::countl_zero(significand_);
    return {kFinite, sign, exp - lz, significand_ << lz};
  }

  static constexpr SoftExtended FromDouble(double v) {
    const auto bits = __builtin_bit_cast(uint64_t, v);
    const bool sign = (bits >> 63) != 0;
    const int field = static_cast<int>((bits >> 52) & 0x7ff);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (field == 0x7ff) {
      if (fraction == 0) return Infinity(sign);
      return FromBits(static_cast<uint16_t>((sign ? 0x8000 : 0) | kMaxField),
                      kIntegerBit | kQuietBit | (fraction << 11));
    }
    if (field == 0 && fraction == 0) return Zero(sign);
    if (field != 0) {
      return FromBits(static_cast<uint16_t>((sign ? 0x8000 : 0) | (field - 1023 + kBias)),
                      kIntegerBit | (fraction << 11));
    }
    const uint64_t sig = field == 0 ? fraction : fraction | (uint64_t{1} << 52);
    return Make(sign, (field == 0 ? 1 : field) - 1075, sig, false);  // exact
  }

  static constexpr SoftExtended FromInteger(bool sign, uint64_t magnitude) {
    if (magnitude == 0) return Zero(false);
    const int lz = std::countl_zero(magnitude);  // exact: at most 64 bits
    return FromBits(static_cast<uint16_t>((sign ? 0x8000 : 0) | (kBias + 63 - lz)),
                    magnitude << lz);
  }

  static constexpr SoftExtended Sum(SoftExtended a, SoftExtended b, bool subtract) {
    Parts x = a.Split();
    Parts y = b.Split();
    if (subtract) y.sign = !y.sign;
    if (x.kind == kNaN || y.kind == kNaN) return PropagateNaN(a, b);
    if (x.kind == kInf || y.kind == kInf) {
      if (x.kind == kInf && y.kind == kInf && x.sign != y.sign) return DefaultNaN();
      return Infinity(x.kind == kInf ? x.sign : y.sign);
    }
    if (x.kind == kZero && y.kind == kZero) return Zero(x.sign && y.sign);
    if (x.kind == kZero) return Make(y.sign, y.exp, y.sig, false);
    if (y.kind == kZero) return Make(x.sign, x.exp, x.sig, false);
    if (x.exp < y.exp || (x.exp == y.exp && x.sig < y.sig)) {
      const Parts t = x;
      x = y;
      y = t;
    }
    // x's significand with 62 bits below it; y's shifted in, the bits shifted out
    // kept as the sticky lowest bit.
    const U128 large = U128{x.sig} << 62;
    const int distance = x.exp - y.exp;
    U128 small = 1;
    if (distance < 126) {
      const U128 shifted = U128{y.sig} << 62;
      small = shifted >> distance;
      if ((small << distance) != shifted) small |= 1;
    }
    if (x.sign == y.sign) return Make(x.sign, x.exp - 62, large + small, false);
    const U128 difference = large - small;
    if (difference == 0) return Zero(false);
    return Make(x.sign, x.exp - 62, difference, false);
  }

  // -1, 0 or 1 for less, equal and greater; 2 when unordered.
  static constexpr int Compare(SoftExtended a, SoftExtended b) {
    const Class ka = a.Kind();
    const Class kb = b.Kind();
    if (ka == kNaN || kb == kNaN) return 2;
    if (ka == kZero && kb == kZero) return 0;
    // Sign and magnitude: the magnitude's order is that of (E, m) for these encodings.
    const auto Key = [](SoftExtended v, Class k) {
      if (k == kZero) return U128{0};
      return (U128{static_cast<uint64_t>(v.sign_exponent_ & kMaxField)} << 64) | v.significand_;
    };
    const U128 ma = Key(a, ka);
    const U128 mb = Key(b, kb);
    const bool na = a.SignBit() && ka != kZero;
    const bool nb = b.SignBit() && kb != kZero;
    if (na != nb) return na ? -1 : 1;
    if (ma == mb) return 0;
    return (ma < mb) != na ? -1 : 1;
  }

  // Rounds to a binary format with p significant bits, exponent bias `bias` and
  // `exponent_bits` bits of exponent, as its bit pattern.
  constexpr uint64_t ToBinary(int p, int exponent_bits) const {
    const int max_field = (1 << exponent_bits) - 1;
    const int bias = max_field >> 1;
    const int fraction_bits = p - 1;
    const uint64_t sign = static_cast<uint64_t>(SignBit()) << (fraction_bits + exponent_bits);
    const uint64_t infinity = sign | (static_cast<uint64_t>(max_field) << fraction_bits);
    const Parts x = Split();
    switch (x.kind) {
      case kZero:
        return sign;
      case kInf:
        return infinity;
      case kNaN:
        return infinity | (uint64_t{1} << (fraction_bits - 1)) |
               ((significand_ & ~kIntegerBit) >> (64 - p));
      case kFinite:
        break;
    }
    const int qmin = 2 - bias - p;
    const Rounded r = Round(x.sig, x.exp, false, p, qmin);
    if (r.kept == 0) return sign;
    const uint64_t lead = uint64_t{1} << fraction_bits;
    if ((r.kept & lead) == 0) return sign | r.kept;  // denormal
    const int field = r.q - qmin + 1;
    if (field >= max_field) return infinity;
    return sign | (static_cast<uint64_t>(field) << fraction_bits) | (r.kept & (lead - 1));
  }

  uint64_t significand_ = 0;
  uint16_t sign_exponent_ = 0;
};

constexpr SoftExtended::operator double() const {
  // The usual case, a normal double, directly: 11 bits dropped, rounded to even.
  const int field = sign_exponent_ & kMaxField;
  const int double_field = field - kBias + 1023;
  if (double_field > 0 && double_field < 0x7ff && (significand_ & kIntegerBit) != 0) {
    uint64_t kept = significand_ >> 11;
    const uint64_t rest = significand_ & 0x7ff;
    if (rest > 0x400 || (rest == 0x400 && (kept & 1) != 0)) ++kept;
    // kept is now in [2^52, 2^53]: a carry to 2^53 moves into the exponent field.
    const uint64_t bits = (static_cast<uint64_t>(SignBit()) << 63) +
                          (static_cast<uint64_t>(double_field) << 52) + kept - (uint64_t{1} << 52);
    if (double_field < 0x7fe || kept < (uint64_t{1} << 53)) return __builtin_bit_cast(double, bits);
  }
  return __builtin_bit_cast(double, ToBinary(53, 11));
}

constexpr SoftExtended::operator float() const {
  return __builtin_bit_cast(float, static_cast<uint32_t>(ToBinary(24, 8)));
}

constexpr SoftExtended operator*(SoftExtended a, SoftExtended b) {
  using P = SoftExtended::Parts;
  const P x = a.Split();
  const P y = b.Split();
  const bool sign = x.sign != y.sign;
  if (x.kind == SoftExtended::kNaN || y.kind == SoftExtended::kNaN) {
    return SoftExtended::PropagateNaN(a, b);
  }
  if (x.kind == SoftExtended::kInf || y.kind == SoftExtended::kInf) {
    if (x.kind == SoftExtended::kZero || y.kind == SoftExtended::kZero) {
      return SoftExtended::DefaultNaN();
    }
    return SoftExtended::Infinity(sign);
  }
  if (x.kind == SoftExtended::kZero || y.kind == SoftExtended::kZero) {
    return SoftExtended::Zero(sign);
  }
  return SoftExtended::Make(sign, x.exp + y.exp, SoftExtended::U128{x.sig} * y.sig, false);
}

constexpr SoftExtended operator/(SoftExtended a, SoftExtended b) {
  using P = SoftExtended::Parts;
  using U128 = SoftExtended::U128;
  const P x = a.Split();
  const P y = b.Split();
  const bool sign = x.sign != y.sign;
  if (x.kind == SoftExtended::kNaN || y.kind == SoftExtended::kNaN) {
    return SoftExtended::PropagateNaN(a, b);
  }
  if (x.kind == SoftExtended::kInf) {
    return y.kind == SoftExtended::kInf ? SoftExtended::DefaultNaN() : SoftExtended::Infinity(sign);
  }
  if (y.kind == SoftExtended::kInf) return SoftExtended::Zero(sign);
  if (y.kind == SoftExtended::kZero) {
    return x.kind == SoftExtended::kZero ? SoftExtended::DefaultNaN()
                                         : SoftExtended::Infinity(sign);
  }
  if (x.kind == SoftExtended::kZero) return SoftExtended::Zero(sign);
  // 64 or 65 quotient bits, then two more by long division, the remainder sticky.
  const U128 dividend = U128{x.sig} << 64;
  U128 quotient = dividend / y.sig;
  U128 remainder = dividend - quotient * y.sig;
  for (int bit = 0; bit < 2; ++bit) {
    remainder <<= 1;
    quotient <<= 1;
    if (remainder >= y.sig) {
      remainder -= y.sig;
      quotient |= 1;
    }
  }
  return SoftExtended::Make(sign, x.exp - y.exp - 66, quotient, remainder != 0);
}

}  // namespace vexa::kernel
