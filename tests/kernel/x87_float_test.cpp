#include "kernel/x87_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/extended.h"
#include "kernel/extended_pass.h"
#include "kernel/portable_extended.h"

// The software model of the x87 extended format against the hardware's long double,
// bit for bit, on millions of random operations and on the cases where rounding is
// hardest; then the escape-time pass over the model against the pass over the hardware.
// The tests need the hardware format, so they run on x86 only; that is where the
// program is built today.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the model is tested against the x87's long double");

namespace vexa::kernel {
namespace {

__extension__ using U128 = unsigned __int128;

// The random counts are for an optimised build; a debug build, which also runs under
// the sanitizers, does a fiftieth of them.
#ifdef NDEBUG
constexpr int kScale = 50;
#else
constexpr int kScale = 1;
#endif
constexpr int Count(int release_count) {
  return release_count / 50 * kScale;
}

using Soft = SoftExtended;

struct HwBits {
  uint64_t significand;
  uint16_t sign_exponent;
};

HwBits BitsOf(long double v) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &v, sizeof v);
  HwBits b{};
  std::memcpy(&b.significand, bytes, 8);
  std::memcpy(&b.sign_exponent, bytes + 8, 2);
  return b;
}

long double HwOf(uint16_t sign_exponent, uint64_t significand) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &sign_exponent, 2);
  long double v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

Soft SoftOf(long double v) {
  const HwBits b = BitsOf(v);
  return Soft::FromBits(b.sign_exponent, b.significand);
}

// Keeps the compiler from evaluating the hardware's operations at compile time.
long double Opaque(long double v) {
  volatile long double held = v;
  return held;
}

std::string Describe(long double v) {
  const HwBits b = BitsOf(v);
  char text[96];
  std::snprintf(text, sizeof text, "%04x:%016llx (%La)", b.sign_exponent,
                static_cast<unsigned long long>(b.significand), v);
  return text;
}

std::string Describe(Soft v) {
  return Describe(HwOf(v.sign_exponent(), v.significand()));
}

// The model's result is the hardware's: the same bits, or both a NaN.
::testing::AssertionResult Same(long double hw, Soft soft) {
  if (std::isnan(hw) && soft.IsNaN()) return ::testing::AssertionSuccess();
  const HwBits b = BitsOf(hw);
  if (b.sign_exponent == soft.sign_exponent() && b.significand == soft.significand()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "hardware " << Describe(hw) << ", model " << Describe(soft);
}

::testing::AssertionResult SameDouble(double hw, double soft) {
  if (std::isnan(hw) && std::isnan(soft)) return ::testing::AssertionSuccess();
  if (std::bit_cast<uint64_t>(hw) == std::bit_cast<uint64_t>(soft)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "hardware " << hw << " (" << std::hexfloat << hw << "), model " << soft;
}

::testing::AssertionResult SameFloat(float hw, float soft) {
  if (std::isnan(hw) && std::isnan(soft)) return ::testing::AssertionSuccess();
  if (std::bit_cast<uint32_t>(hw) == std::bit_cast<uint32_t>(soft)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "hardware " << std::hexfloat << hw << ", model " << soft;
}

enum Op { kAdd, kSub, kMul, kDiv };
const char* const kOpNames[] = {"+", "-", "*", "/"};

long double HwApply(Op op, long double a, long double b) {
  switch (op) {
    case kAdd:
      return Opaque(a) + Opaque(b);
    case kSub:
      return Opaque(a) - Opaque(b);
    case kMul:
      return Opaque(a) * Opaque(b);
    case kDiv:
      return Opaque(a) / Opaque(b);
  }
  return 0;
}

Soft SoftApply(Op op, Soft a, Soft b) {
  switch (op) {
    case kAdd:
      return a + b;
    case kSub:
      return a - b;
    case kMul:
      return a * b;
    case kDiv:
      return a / b;
  }
  return 0;
}

// Every operation, conversion and comparison of a and b in both, the first
// difference reported; returns false after a difference.
bool CheckPair(long double a, long double b) {
  const Soft sa = SoftOf(a);
  const Soft sb = SoftOf(b);
  for (Op op : {kAdd, kSub, kMul, kDiv}) {
    const auto same = Same(HwApply(op, a, b), SoftApply(op, sa, sb));
    if (!same) {
      ADD_FAILURE() << Describe(a) << " " << kOpNames[op] << " " << Describe(b) << ": "
                    << same.message();
      return false;
    }
  }
  const long double x = Opaque(a);
  const long double y = Opaque(b);
  const bool hw[6] = {x == y, x != y, x<y, x <= y, x> y, x >= y};
  const bool soft[6] = {sa == sb, sa != sb, sa<sb, sa <= sb, sa> sb, sa >= sb};
  for (int c = 0; c < 6; ++c) {
    if (hw[c] != soft[c]) {
      ADD_FAILURE() << "comparison " << c << " of " << Describe(a) << " and " << Describe(b);
      return false;
    }
  }
  return true;
}

// The conversions of one value to double and to float.
bool CheckNarrowing(long double a) {
  const Soft s = SoftOf(a);
  const auto d = SameDouble(static_cast<double>(Opaque(a)), static_cast<double>(s));
  const auto f = SameFloat(static_cast<float>(Opaque(a)), static_cast<float>(s));
  if (!d) ADD_FAILURE() << "to double of " << Describe(a) << ": " << d.message();
  if (!f) ADD_FAILURE() << "to float of " << Describe(a) << ": " << f.message();
  return d && f;
}

// Random values of the format, each encoding a valid one.
class Values {
 public:
  explicit Values(uint64_t seed) : rng_(seed) {}

  uint64_t Bits() { return rng_(); }
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Coin() { return (rng_() & 1) != 0; }

  // A value with the given biased exponent field and random sign and significand, the
  // significand cut to `bits` significant bits.
  long double WithField(int field, int bits = 64) {
    uint64_t m = rng_();
    if (bits < 64) m &= ~uint64_t{0} << (64 - bits);
    m = field == 0 ? m >> 1 : m | (uint64_t{1} << 63);
    return HwOf(static_cast<uint16_t>((Coin() ? 0x8000 : 0) | field), m);
  }

  // Anything: every exponent, now and then a denormal, a zero, an infinity or a NaN.
  long double Any() {
    switch (rng_() % 64) {
      case 0:
        return HwOf(Coin() ? 0x8000 : 0, 0);
      case 1:
        return Coin() ? std::numeric_limits<long double>::infinity()
                      : -std::numeric_limits<long double>::infinity();
      case 2:
        return std::numeric_limits<long double>::quiet_NaN();
      case 3:
      case 4:
        return WithField(0);
      default:
        return WithField(Uniform(1, 0x7ffe), Uniform(1, 64));
    }
  }

  // Near 1 in magnitude, within 2^±80: where sums cancel and interact.
  long double Near(int field) { return WithField(field + Uniform(-80, 80), Uniform(1, 64)); }

 private:
  std::mt19937_64 rng_;
};

constexpr int kOne = 16383;  // the exponent field of 1

TEST(SoftExtended, RandomOperandsOfEveryExponent) {
  Values v(1);
  for (int k = 0; k < Count(2'000'000); ++k) {
    if (!CheckPair(v.Any(), v.Any())) return;
  }
}

TEST(SoftExtended, RandomOperandsOfNearbyExponents) {
  // Sums that cancel and sums whose operands overlap in part, at ordinary magnitudes,
  // near the denormals and near overflow.
  Values v(2);
  for (int k = 0; k < Count(2'000'000); ++k) {
    const int centre = k % 8 == 0   ? v.Uniform(1, 100)
                       : k % 8 == 1 ? 0x7ffe - v.Uniform(0, 100)
                                    : kOne + v.Uniform(-200, 200);
    const long double a = v.Near(std::min(std::max(centre, 81), 0x7ffe - 80));
    long double b = v.Near(std::min(std::max(centre, 81), 0x7ffe - 80));
    if (k % 3 == 0) {
      // b shares a's leading bits: a - b cancels, a + b (of opposite signs) too.
      const HwBits ab = BitsOf(a);
      const int keep = v.Uniform(1, 63);
      const uint64_t mask = ~uint64_t{0} << (64 - keep);
      b = HwOf(static_cast<uint16_t>(ab.sign_exponent ^ (v.Coin() ? 0x8000 : 0)),
               (ab.significand & mask) | (v.Bits() & ~mask) | (uint64_t{1} << 63));
    }
    if (!CheckPair(a, b)) return;
  }
}

TEST(SoftExtended, ProductsAndQuotientsNearTheDenormals) {
  // Products whose exponent falls below the normal range, into the denormals and below
  // them; quotients likewise.
  Values v(3);
  for (int k = 0; k < Count(1'000'000); ++k) {
    const int ea = v.Uniform(1, kOne);
    const int eb = std::max(1, std::min(0x7ffe, kOne - ea + v.Uniform(-80, 2)));
    const long double a = v.WithField(ea, v.Uniform(1, 64));
    const long double b = v.WithField(eb, v.Uniform(1, 64));
    if (!CheckPair(a, b)) return;
    // a / c with c = 1 / b, near the same place.
    if (!CheckPair(a, v.WithField(std::min(0x7ffe, 2 * kOne - eb), v.Uniform(1, 64)))) return;
    if (!CheckPair(v.WithField(v.Uniform(0, 70)), v.WithField(v.Uniform(0, 70)))) return;
  }
}

TEST(SoftExtended, ExactTiesOfProducts) {
  // a b with exactly 65 significant bits lies halfway between two extended values;
  // with 66 or 67 it lies a quarter or an eighth from one.
  Values v(4);
  int ties = 0;
  for (int k = 0; k < Count(1'000'000); ++k) {
    const int length = 65 + (k % 4 == 0 ? v.Uniform(1, 2) : 0);
    const int i = v.Uniform(length - 64, 64);
    const int j = length - i + v.Uniform(0, 1);
    if (j < 1 || j > 64) continue;
    const uint64_t a = ((v.Bits() | 1) << (64 - i)) | (uint64_t{1} << 63);
    const uint64_t b = ((v.Bits() | 1) << (64 - j)) | (uint64_t{1} << 63);
    // Odd parts of i and j bits, placed at the top of the significand.
    const U128 product = U128{a >> (64 - i)} * (b >> (64 - j));
    const int bits = 128 - (static_cast<uint64_t>(product >> 64) != 0
                                ? std::countl_zero(static_cast<uint64_t>(product >> 64))
                                : 64 + std::countl_zero(static_cast<uint64_t>(product)));
    if (bits == 65) ++ties;
    const long double x = HwOf(static_cast<uint16_t>(kOne + v.Uniform(-20, 20)), a);
    const long double y = HwOf(static_cast<uint16_t>(0x8000 * v.Uniform(0, 1) + kOne), b);
    if (!CheckPair(x, y)) return;
  }
  EXPECT_GT(ties, Count(1'000'000) / 4);
}

TEST(SoftExtended, ExactTiesOfSums) {
  // x plus or minus k half-units of x's last place, and plus a sliver of one: the exact
  // halfway sums, and sums just off them.
  Values v(5);
  for (int k = 0; k < Count(1'000'000); ++k) {
    const int field = k % 5 == 0 ? v.Uniform(2, 70) : kOne + v.Uniform(-1000, 1000);
    const long double x = v.WithField(field);
    const int half_unit = field - 64;
    const int multiple = v.Uniform(1, 7);
    for (int sliver : {0, 1}) {
      long double y = 0;
      if (half_unit >= 1) {
        y = HwOf(static_cast<uint16_t>(half_unit + 2 * v.Uniform(0, 1)), uint64_t{1} << 63);
        y = Opaque(y) * multiple;
      } else {
        y = HwOf(0, (uint64_t{1} << 63) >> (1 - half_unit));
      }
      if (sliver == 1) y = Opaque(y) + HwOf(0, 1);
      if (v.Coin()) y = -y;
      if (!CheckPair(x, y)) return;
    }
  }
}

TEST(SoftExtended, NarrowingToDoubleAndFloat) {
  Values v(6);
  for (int k = 0; k < Count(4'000'000); ++k) {
    long double a = 0;
    switch (k % 6) {
      case 0:  // anything
        a = v.Any();
        break;
      case 1:  // tiny in double: subnormal, below half the least, near the least normal
        a = v.WithField(kOne - 1022 + v.Uniform(-60, 2), v.Uniform(1, 64));
        break;
      case 2:  // near double's overflow
        a = v.WithField(kOne + 1023 + v.Uniform(-1, 1));
        break;
      case 3:  // tiny in float, or near float's overflow
        a = v.Coin() ? v.WithField(kOne - 126 + v.Uniform(-30, 2), v.Uniform(1, 64))
                     : v.WithField(kOne + 127 + v.Uniform(-1, 1));
        break;
      default: {  // a tie in double or in float, or one off it
        const int low = v.Coin() ? 11 : 40;
        const uint64_t bit = uint64_t{1} << (low - 1);
        uint64_t m = (v.Bits() | (uint64_t{1} << 63)) & ~((bit << 1) - 1);
        m |= bit;
        if (v.Uniform(0, 3) == 0) m += v.Coin() ? 1 : -1;
        a = HwOf(static_cast<uint16_t>(kOne + v.Uniform(-1100, 1100)), m);
        break;
      }
    }
    if (!CheckNarrowing(a)) return;
  }
}

TEST(SoftExtended, WideningFromDoubleFloatAndIntegers) {
  Values v(7);
  for (int k = 0; k < Count(2'000'000); ++k) {
    const double d = std::bit_cast<double>(v.Bits() >> (k % 3 == 0 ? v.Uniform(0, 12) : 0));
    if (!Same(Opaque(d), Soft(d))) {
      ADD_FAILURE() << "from double " << std::hexfloat << d << ": "
                    << Same(Opaque(d), Soft(d)).message();
      return;
    }
    const float f = std::bit_cast<float>(static_cast<uint32_t>(v.Bits()));
    ASSERT_TRUE(Same(Opaque(f), Soft(f))) << f;
    const auto i = static_cast<int64_t>(v.Bits() >> v.Uniform(0, 63));
    ASSERT_TRUE(Same(Opaque(static_cast<long double>(i)), Soft(i))) << i;
    ASSERT_TRUE(Same(Opaque(static_cast<long double>(-i)), Soft(-i))) << -i;
    const auto u = v.Bits() >> v.Uniform(0, 63);
    ASSERT_TRUE(Same(Opaque(static_cast<long double>(u)), Soft(u))) << u;
    const auto s = static_cast<int16_t>(v.Bits());
    ASSERT_TRUE(Same(Opaque(static_cast<long double>(s)), Soft(s))) << s;
  }
  const int64_t lowest = std::numeric_limits<int64_t>::min();
  EXPECT_TRUE(
      Same(static_cast<long double>(Opaque(static_cast<long double>(lowest))), Soft(lowest)));
  EXPECT_TRUE(Same(Opaque(0.0L), Soft(0)));
  EXPECT_FALSE(Soft(0).SignBit());
}

// Values at the ends of every range, each with each of the others.
std::vector<long double> Specials() {
  using L = std::numeric_limits<long double>;
  using D = std::numeric_limits<double>;
  using F = std::numeric_limits<float>;
  std::vector<long double> magnitudes = {
      0.0L,
      L::denorm_min(),
      2 * L::denorm_min(),
      3 * L::denorm_min(),
      L::min() - L::denorm_min(),
      L::min(),
      L::min() + L::denorm_min(),
      0.5L,
      1.0L,
      1.0L + L::epsilon(),
      1.5L,
      2.0L,
      3.0L,
      4.0L - 4 * L::epsilon(),
      4.0L,
      L::max(),
      L::max() / 2,
      L::infinity(),
      D::denorm_min(),
      D::denorm_min() / 2,
      D::denorm_min() * 1.5L,
      D::min(),
      D::max(),
      static_cast<long double>(D::max()) * (1.0L + D::epsilon() / 2),
      static_cast<long double>(D::max()) * (1.0L + D::epsilon() / 4),
      static_cast<long double>(D::max()) * (1.0L + D::epsilon() / 2 - L::epsilon()),
      F::denorm_min(),
      F::denorm_min() / 2,
      F::min(),
      F::max(),
      0x1p-8223L,
      0x1p8191L,
      0x1.0000000000000008p0L,
      0x1.0000000000000018p0L,
      0x1.ffffffffffffffffp-1L,
      HwOf(0, uint64_t{1} << 62),
      HwOf(0, ~uint64_t{0} >> 1),
      HwOf(1, uint64_t{1} << 63),
      HwOf(0x7ffe, ~uint64_t{0}),
      HwOf(0x7ffe, uint64_t{1} << 63),
      L::quiet_NaN(),
      HwOf(0x7fff, (uint64_t{3} << 62) | 12345)};
  std::vector<long double> all;
  for (long double m : magnitudes) {
    all.push_back(m);
    all.push_back(-m);
  }
  return all;
}

TEST(SoftExtended, EverySpecialWithEveryOther) {
  const std::vector<long double> specials = Specials();
  for (long double a : specials) {
    ASSERT_TRUE(CheckNarrowing(a));
    for (long double b : specials) ASSERT_TRUE(CheckPair(a, b));
  }
}

TEST(SoftExtended, SignedZerosInfinitiesAndNaN) {
  const Soft zero(0.0);
  const Soft negative_zero(-0.0);
  const Soft one(1.0);
  const Soft inf(std::numeric_limits<double>::infinity());
  const Soft nan(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE((zero + negative_zero).SignBit());
  EXPECT_TRUE((negative_zero + negative_zero).SignBit());
  EXPECT_TRUE((negative_zero - zero).SignBit());
  EXPECT_FALSE((one - one).SignBit());
  EXPECT_FALSE((-one + one).SignBit());
  EXPECT_TRUE((negative_zero * one).SignBit());
  EXPECT_TRUE((zero * -one).SignBit());
  EXPECT_TRUE((one / -inf).SignBit());
  EXPECT_TRUE(std::signbit(static_cast<double>(negative_zero)));
  EXPECT_EQ(zero, negative_zero);
  EXPECT_FALSE(zero < negative_zero);
  EXPECT_TRUE((inf - inf).IsNaN());
  EXPECT_TRUE((inf * zero).IsNaN());
  EXPECT_TRUE((zero / zero).IsNaN());
  EXPECT_TRUE((inf / inf).IsNaN());
  EXPECT_TRUE((one / zero).IsInf());
  EXPECT_TRUE((-one / zero).SignBit());
  EXPECT_TRUE((inf + one).IsInf());
  EXPECT_TRUE((nan + one).IsNaN());
  EXPECT_TRUE((one * nan).IsNaN());
  EXPECT_TRUE(std::isnan(static_cast<double>(nan)));
  EXPECT_TRUE(std::isnan(static_cast<float>(nan)));
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(nan != nan);
  EXPECT_FALSE(nan < one || nan > one || nan <= one || nan >= one);
  // The largest finite value doubled overflows; half the least denormal is a zero
  // (a tie, to even), three quarters of it the least denormal.
  const Soft largest = Soft::FromBits(0x7ffe, ~uint64_t{0});
  EXPECT_TRUE((largest * 2).IsInf());
  const Soft least = Soft::FromBits(0, 1);
  EXPECT_EQ((least / 2).significand(), 0u);
  EXPECT_EQ((least * 0.75).significand(), 1u);
  // An unnormal, which the x87 no longer takes, is a NaN.
  EXPECT_TRUE(Soft::FromBits(0x3fff, 1).IsNaN());
}

TEST(SoftExtended, MixedOperandsAsTheProgramWritesThem) {
  // The forms the program uses, each against long double.
  Values v(8);
  for (int k = 0; k < Count(200'000); ++k) {
    const double a = std::ldexp(static_cast<double>(v.Bits() >> 11), v.Uniform(-80, 10));
    const double b = std::ldexp(static_cast<double>(v.Bits() >> 11), v.Uniform(-80, 10));
    const auto i = static_cast<int16_t>(v.Bits());
    ASSERT_TRUE(SameDouble(static_cast<double>(Opaque(a) + Opaque(b) * i),
                           static_cast<double>(Soft(a) + Soft(b) * i)));
    ASSERT_TRUE(SameDouble(static_cast<double>(Opaque(a) / b), static_cast<double>(Soft(a) / b)));
    ASSERT_TRUE(
        SameDouble(static_cast<double>(Opaque(a) * b * 2), static_cast<double>(Soft(a) * b * 2)));
    ASSERT_TRUE(
        SameDouble(static_cast<double>(2 * Opaque(a) - b), static_cast<double>(2 * Soft(a) - b)));
    const auto f = static_cast<float>(a);
    ASSERT_TRUE(SameFloat(static_cast<float>(Opaque(f) + static_cast<long double>(b)),
                          static_cast<float>(Soft(f) + Soft(b))));
    ASSERT_EQ(Opaque(a) < b, Soft(a) < b);
    ASSERT_EQ(Opaque(a) >= 4.0, Soft(a) >= 4.0);
  }
}

TEST(SoftExtended, IsUsableInConstantExpressions) {
  constexpr Soft third = Soft(1) / 3;
  static_assert(static_cast<double>(third * 3) == 1.0);
  static_assert(static_cast<double>(Soft(0.5) + 0.25) == 0.75);
  EXPECT_TRUE(
      SameDouble(static_cast<double>(Opaque(0.1) + 0.2), static_cast<double>(Soft(0.1) + 0.2)));
  EXPECT_TRUE(Same(Opaque(1.0L) / 3, third));
}

TEST(PortableExtended, IsTheHardwareTypeUnlessTheModelIsForced) {
#if defined(VEXAPLOT_SOFT_EXTENDED)
  static_assert(std::is_same_v<PortableExtended, SoftExtended>);
#else
  static_assert(std::is_same_v<PortableExtended, long double>);
#endif
  EXPECT_TRUE(kNativeExtended);
  EXPECT_TRUE(IsNaN(static_cast<PortableExtended>(std::nan(""))));
  EXPECT_TRUE(IsInf(static_cast<PortableExtended>(1.0) / 0.0));
  EXPECT_FALSE(IsInf(static_cast<PortableExtended>(1.0)));
  EXPECT_FALSE(IsNaN(static_cast<long double>(1.0)));
  EXPECT_TRUE(IsInf(-std::numeric_limits<long double>::infinity()));
}

// Points of the plane, and a pass that compares every iterate of the two types.

struct Point {
  double cx;
  double cy;
};

// Runs both passes side by side from z = 0; on the first differing iterate reports
// and returns false.
bool SameOrbit(Point c, int max_count, long long& passes) {
  double hw_zr = 0.0, hw_zi = 0.0, soft_zr = 0.0, soft_zi = 0.0;
  for (int count = 0; count < max_count; ++count) {
    const bool hw_escaped = ExtendedPassIn<long double>(hw_zr, hw_zi, c.cx, c.cy);
    const bool soft_escaped = ExtendedPassIn<SoftExtended>(soft_zr, soft_zi, c.cx, c.cy);
    ++passes;
    const bool same =
        hw_escaped == soft_escaped && SameDouble(hw_zr, soft_zr) && SameDouble(hw_zi, soft_zi);
    if (!same) {
      ADD_FAILURE() << std::hexfloat << "c = (" << c.cx << ", " << c.cy << "), pass " << count
                    << ": hardware (" << hw_zr << ", " << hw_zi << ") " << hw_escaped << ", model ("
                    << soft_zr << ", " << soft_zi << ") " << soft_escaped;
      return false;
    }
    if (hw_escaped) break;
  }
  return true;
}

TEST(ExtendedPass, ModelFollowsTheHardwareOverAGrid) {
#ifdef NDEBUG
  const int side = 200;
#else
  const int side = 40;
#endif
  long long passes = 0;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      const Point c{-2.25 + 3.0 * i / (side - 1), -1.5 + 3.0 * j / (side - 1)};
      ASSERT_TRUE(SameOrbit(c, 1000, passes));
      EXPECT_EQ(EscapeCountIn<long double>(c.cx, c.cy, 1000),
                EscapeCountIn<SoftExtended>(c.cx, c.cy, 1000));
    }
  }
  std::printf("%lld passes compared\n", passes);
}

TEST(ExtendedPass, ModelFollowsTheHardwareAtDeepAndOddPoints) {
  Values v(9);
  const Point centres[] = {{-0.743643887037151, 0.131825904205330},
                           {-1.7499576, 0.0},
                           {0.25000000000000006, 0.0},
                           {-0.75, 0.1},
                           {-1.25066, 0.02012},
                           {0.001643721971153, -0.822467633298876},
                           {-0.1011, 0.9563}};
  long long passes = 0;
  for (int k = 0; k < Count(5'000); ++k) {
    const Point& centre = centres[k % std::size(centres)];
    const double scale = std::ldexp(1.0, -v.Uniform(4, 45));
    const auto offset = [&] {
      return scale * (static_cast<double>(v.Bits() >> 11) * 0x1p-53 - 0.5);
    };
    const Point c{centre.cx + offset(), centre.cy + offset()};
    ASSERT_TRUE(SameOrbit(c, 5000, passes));
  }
  // The ends of double's range, signed zeros, infinities and NaN.
  const double odd[] = {0.0,
                        -0.0,
                        1e-320,
                        -1e-310,
                        1e-160,
                        1e-300,
                        2.0,
                        -2.0,
                        1e150,
                        1e300,
                        std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()};
  for (double x : odd) {
    for (double y : odd) ASSERT_TRUE(SameOrbit({x, y}, 200, passes));
  }
  std::printf("%lld passes compared\n", passes);
}

TEST(ExtendedPass, IsTheKernelsPass) {
  // The pass in the portable type is kernel::ExtendedPass, pass for pass.
  Values v(10);
  for (int k = 0; k < Count(20'000); ++k) {
    const double cx = -2.0 + 2.5 * static_cast<double>(v.Bits() >> 11) * 0x1p-53;
    const double cy = -1.25 + 2.5 * static_cast<double>(v.Bits() >> 11) * 0x1p-53;
    double zr = 0.0, zi = 0.0, rzr = 0.0, rzi = 0.0;
    for (int count = 0; count < 300; ++count) {
      const bool escaped = ExtendedPassIn<PortableExtended>(zr, zi, cx, cy);
      ASSERT_EQ(escaped, ExtendedPass(rzr, rzi, cx, cy));
      ASSERT_TRUE(SameDouble(rzr, zr));
      ASSERT_TRUE(SameDouble(rzi, zi));
      if (escaped) break;
    }
  }
}

TEST(ExtendedPass, SpeedOfTheModel) {
  // Not a check: the time of one pass over each type, for the record.
  const auto time = [](auto pass) {
    double total = 0.0;
    long long n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int j = 0; j < 100; ++j) {
      for (int i = 0; i < 100; ++i) {
        double zr = 0.0, zi = 0.0;
        const double cx = -2.0 + 0.025 * i;
        const double cy = -1.25 + 0.025 * j;
        for (int count = 0; count < 200; ++count, ++n) {
          if (pass(zr, zi, cx, cy)) break;
        }
        total += zr;
      }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    volatile double sink = total;
    (void)sink;
    return seconds / static_cast<double>(n) * 1e9;
  };
  const double hw = time(ExtendedPassIn<long double>);
  const double soft = time(ExtendedPassIn<SoftExtended>);
  std::printf("ns per pass: long double %.2f, model %.2f (%.1f times)\n", hw, soft, soft / hw);
}

}  // namespace
}  // namespace vexa::kernel
