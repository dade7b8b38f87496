#include "kernel/escape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/test_machine.h"

#include "support/mpfr_reference.h"

namespace vexa::kernel {
namespace {

#if VEXAPLOT_HAVE_MPFR

struct CountCase {
  const char* what;
  double cx;
  double cy;
  int max_count;
  bool plain_differs;  // plain double arithmetic gives another count here
};

// Points of the deep view at (-0.7454, 0.1130), side 0.0002, count 1024, on which the
// plain double loop and the extended one part: the count depends on the rounding.
const CountCase kCountCases[] = {
    {"origin, inside the cardioid", 0.0, 0.0, 1024, false},
    {"inside the cardioid", -0.25, 0.25, 1000, false},
    {"period-2 bulb", -1.0, 0.1, 500, false},
    {"top-left of the default view, |c|^2 >= 4", -2.0, 1.2927142857142857, 1024, false},
    {"far outside", 3.0, -7.0, 25, false},
    {"|z1|^2 is exactly 4 (c = -2)", -2.0, 0.0, 1024, false},
    {"|z1|^2 is exactly 4 (c = 2i)", 0.0, 2.0, 1024, false},
    {"|z2|^2 is exactly 4 (c = 1: z2 = 2)", 1.0, 0.0, 1024, false},
    {"count limit 1", 0.3, 0.0, 1, false},
    {"count limit 32767", -0.1, 0.0, 32767, false},
    {"deep view (452, 4)", -0x1.7d8b9657b3409p-1, 0x1.cfa7cea927316p-4, 1024, true},
    {"deep view (430, 27)", -0x1.7d8cd3d8cd3d8p-1, 0x1.cf9a06a6e32e4p-4, 1024, true},
    {"deep view (459, 31)", -0x1.7d8b31518813p-1, 0x1.cf97a115cc38dp-4, 1024, true},
    {"deep view (409, 52)", -0x1.7d8e02eb4ec64p-1, 0x1.cf8b0bdc13b06p-4, 1024, true},
    {"deep view (0, 57)", -0x1.7da5119ce075fp-1, 0x1.cf880ce6b6fdap-4, 1024, true},
    {"deep view (66, 65)", -0x1.7da15919927f2p-1, 0x1.cf8341c48912cp-4, 1024, true},
    {"deep view (57, 72)", -0x1.7da1dafcee953p-1, 0x1.cf7f1006a0e54p-4, 1024, true},
    {"deep view (295, 81)", -0x1.7d94702b3287dp-1, 0x1.cf79ab802d3d1p-4, 1024, true},
};

TEST(EscapeCountTest, EqualsTheExtendedPrecisionReference) {
  testing::Reference reference;
  for (const CountCase& c : kCountCases) {
    SCOPED_TRACE(c.what);
    const int expected = reference.Count(c.cx, c.cy, c.max_count);
    EXPECT_EQ(EscapeCount(c.cx, c.cy, static_cast<int16_t>(c.max_count)), expected);
    if (c.plain_differs) {
      EXPECT_NE(testing::Reference::PlainCount(c.cx, c.cy, c.max_count), expected);
    }
  }
}

TEST(EscapeCountTest, ExactBailoutValuesEscape) {
  // Worked by hand: with a strict comparison these would run one pass longer.
  EXPECT_EQ(EscapeCount(-2.0, 0.0, 1024), 1);
  EXPECT_EQ(EscapeCount(0.0, 2.0, 1024), 1);
  EXPECT_EQ(EscapeCount(1.0, 0.0, 1024), 2);
  EXPECT_EQ(EscapeCount(0.0, 0.0, 1024), 1024);
}

TEST(EscapeCountTest, MatchesTheReferenceAcrossTheDeepView) {
  // Every 7th pixel in both directions of the deep boundary view.
  testing::Reference reference;
  const double x = -0.7454;
  const double y = 0.1130;
  const double step_x = reference.Quotient(0.0002, 465);
  const double step_y = reference.Quotient(0.0002, 350);
  int differing_from_plain = 0;
  for (int k = 0; k < 350; k += 7) {
    for (int i = 0; i < 465; i += 7) {
      const double cx = reference.Grid(x, step_x, i);
      const double cy = reference.Grid(y, step_y, k);
      const int expected = reference.Count(cx, cy, 1024);
      ASSERT_EQ(EscapeCount(cx, cy, 1024), expected) << "column " << i << " row factor " << k;
      differing_from_plain += testing::Reference::PlainCount(cx, cy, 1024) != expected;
    }
  }
  // The sample is large enough to contain points where the rounding decides.
  EXPECT_GT(differing_from_plain, 0);
}

#endif  // VEXAPLOT_HAVE_MPFR

// The orbit in steps gives EscapeCount's count whatever the steps: for points that
// escape early or late, points inside the set whose orbits settle into cycles of
// several periods, fast or slowly, and points just outside that linger near a cycle.
TEST(OrbitTest, CountsAreEscapeCounts) {
  std::vector<std::pair<double, double>> points = {
      {0.0, 0.0},    {-1.0, 0.0},    {-0.1, 0.1},    {-0.122, 0.745}, {-1.755, 0.0},
      {0.2499, 0.0}, {-0.75, 0.001}, {0.28, 0.53},   {-1.3107, 0.0},  {0.2501, 0.0},
      {-0.75, 0.01}, {-1.4, 0.0},    {-2.0, 1.2927}, {0.3, 0.0},      {-0.7454, 0.1130},
      {2.0, 0.0},    {-2.0, 0.0},    {-0.5, -0.55},  {0.24, 0.0},     {-1.25, 0.001},
  };
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> x(-2.0, 0.6);
  std::uniform_real_distribution<double> y(-1.2, 1.2);
  for (int n = 0; n < 300; ++n) points.emplace_back(x(random), y(random));
  for (int16_t max_count :
       {int16_t{0}, int16_t{1}, int16_t{64}, int16_t{65}, int16_t{1000}, int16_t{32767}}) {
    for (int step : {1, 7, 32, 1 << 30}) {
      for (const auto& [cx, cy] : points) {
        Orbit orbit(cx, cy, max_count);
        int steps = 0;
        while (!orbit.Run(step)) ++steps;
        ASSERT_EQ(orbit.count(), EscapeCount(cx, cy, max_count))
            << "c = (" << cx << ", " << cy << "), limit " << max_count << ", step " << step;
        // The count is known as soon as it is known, never a step later.
        ASSERT_LE(static_cast<long>(steps) * step, orbit.count() + 1L);
      }
    }
  }
}

struct ColorCase {
  int max_count;
  int offset;
  int first_count;
  int last_count;
  int color;
};

TEST(ColorNumberTest, CountsToColourNumbers) {
  const ColorCase cases[] = {
      // MaxCount 100, offset 0: divisor 6.
      {100, 0, 1, 11, 1},
      {100, 0, 12, 17, 2},
      {100, 0, 90, 95, 15},
      {100, 0, 96, 99, 16},
      {100, 0, 100, 100, 0},
      // Offset 40: divisor 4; everything up to 47 is colour 1.
      {100, 40, 1, 47, 1},
      {100, 40, 48, 51, 2},
      {100, 40, 96, 99, 14},
      // Offset above MaxCount: a negative divisor follows the same formula.
      {100, 200, 1, 1, 33},
      {100, 200, 99, 99, 16},
  };
  for (const ColorCase& c : cases) {
    const int divisor = (c.max_count - c.offset) / 15;
    for (int n = c.first_count; n <= c.last_count; ++n) {
      EXPECT_EQ(ColorNumber(n, c.max_count, c.offset, divisor), c.color)
          << "MaxCount " << c.max_count << " offset " << c.offset << " count " << n;
    }
  }
}

TEST(ColorNumberTest, DivisorZeroIsTakenAsOne) {
  // MaxCount 20, offset 10: (20 - 10) / 15 = 0, one colour per count.
  EXPECT_EQ(ColorNumber(1, 20, 10, 0), 1);
  EXPECT_EQ(ColorNumber(13, 20, 10, 0), 3);
  EXPECT_EQ(ColorNumber(19, 20, 10, 0), 9);
  EXPECT_EQ(ColorNumber(20, 20, 10, 0), 0);
}

TEST(ColorNumberTest, ExtremeOffsetsStayDrawable) {
  // count - offset beyond int16: the colour stays at the largest int16 value.
  EXPECT_EQ(ColorNumber(1000, 32767, -32768, 1), 32767);
  EXPECT_EQ(ColorNumber(32766, 32767, -32768, (32767 + 32768) / 15), 14);
  EXPECT_EQ(ColorNumber(5, 32767, 32767, 0), 1);
  EXPECT_EQ(ColorNumber(5, 1024, 32767, (1024 - 32767) / 15), 15);
}

}  // namespace
}  // namespace vexa::kernel

namespace vexa::kernel {
namespace {

// The state of the escape test, by the definition written out again: z_k is kept
// before each pass, and the loop ends as EscapeCount's does.
EscapeState IndependentState(double cx, double cy, int max_count) {
  double zr = 0;
  double zi = 0;
  for (int count = 0;; ++count) {
    const double zr2 = static_cast<double>(static_cast<long double>(zr) * zr);
    const double zi2 = static_cast<double>(static_cast<long double>(zi) * zi);
    const double mag = static_cast<double>(static_cast<long double>(zi2) + zr2);
    if (count >= max_count || mag >= 4.0) return {static_cast<int16_t>(count), zr, zi};
    zi = static_cast<double>(static_cast<long double>(cy) + static_cast<long double>(zi) * zr * 2);
    zr = static_cast<double>(static_cast<long double>(zr2) - zi2 + cx);
  }
}

TEST(EscapeWithStateTest, CountIsEscapeCountAndStateIsTheOneThatEscaped) {
  const struct {
    double cx, cy;
    int16_t max_count;
  } cases[] = {{0.0, 0.0, 100},    {2.0, 0.0, 100},        {-2.0, 0.0, 50},
               {0.3, 0.0, 1000},   {-0.7454, 0.113, 1024}, {-0.74538, 0.11302, 1024},
               {-0.1, 0.651, 500}, {1e10, -3e9, 10},       {-0.75, 0.1, 32767}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cx) + " " + std::to_string(c.cy));
    const EscapeState state = EscapeWithState(c.cx, c.cy, c.max_count);
    const EscapeState expected = IndependentState(c.cx, c.cy, c.max_count);
    EXPECT_EQ(state.count, EscapeCount(c.cx, c.cy, c.max_count));
    EXPECT_EQ(state.count, expected.count);
    EXPECT_EQ(state.zr, expected.zr);
    EXPECT_EQ(state.zi, expected.zi);
  }
}

// Orbits run side by side, with counts of every size and a last batch that is not
// full, end in the states the one-point entry gives.
TEST(EscapeWithStateTest, BatchesGiveEachPointsState) {
  std::mt19937_64 random(20);
  std::uniform_real_distribution<double> x(-2.2, 0.7);
  std::uniform_real_distribution<double> y(-1.2, 1.2);
  std::vector<double> cx;
  std::vector<double> cy;
  std::vector<int16_t> counts;
  std::vector<EscapeState> expected;
  for (int k = 0; k < 203; ++k) {
    cx.push_back(x(random));
    cy.push_back(y(random));
    expected.push_back(EscapeWithState(cx.back(), cy.back(), 2000));
    counts.push_back(expected.back().count);
  }
  std::vector<EscapeState> states(cx.size());
  EscapeStates(cx.data(), cy.data(), counts.data(), static_cast<int>(cx.size()), states.data());
  for (std::size_t k = 0; k < cx.size(); ++k) {
    EXPECT_EQ(states[k].count, expected[k].count) << k;
    EXPECT_EQ(states[k].zr, expected[k].zr) << k;
    EXPECT_EQ(states[k].zi, expected[k].zi) << k;
  }
}

// With c = 0 the orbit only squares, so the fraction is 1 - log2(log2 |z|) exactly.
TEST(EscapeFractionTest, IsOneMinusTheLogOfTheLogOfTheModulus) {
  const struct {
    double zr, zi, fraction;
  } cases[] = {{2.0, 0.0, 1.0},
               {0.0, 4.0, 0.0},
               {2.8284271247461903, 0.0, 1.0 - std::log2(1.5)},
               {2.0, 2.0, 1.0 - std::log2(1.5)},
               {16.0, 0.0, -1.0},
               {1e300, 1e300, 0.0}};  // overflows at once: no modulus, no fraction
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.zr) + " " + std::to_string(c.zi));
    EXPECT_NEAR(EscapeFraction({5, c.zr, c.zi}, 0.0, 0.0), c.fraction, 1e-12);
  }
}

// Along the real axis beyond 1/4 the count falls step by step; count plus fraction
// must fall smoothly across every step. Where the count changes by one at a step, the
// value changes by a hundredth or so at this spacing (its slope is at most about 300 a
// unit here); a step of the count that the fraction failed to bridge would show as
// several tenths.
TEST(EscapeFractionTest, CountPlusFractionHasNoStepsWhereTheCountChanges) {
  double previous = -1;
  int steps_crossed = 0;
  int previous_count = -1;
  for (double cx = 0.3; cx < 2.0; cx += 2e-5) {
    const EscapeState state = EscapeWithState(cx, 0.0, 1000);
    const double value = state.count + EscapeFraction(state, cx, 0.0);
    if (previous >= 0) {
      EXPECT_LT(std::abs(value - previous), 0.05) << cx;
      steps_crossed += state.count != previous_count;
    }
    previous = value;
    previous_count = state.count;
  }
  EXPECT_GE(steps_crossed, 8);
}

}  // namespace
}  // namespace vexa::kernel
