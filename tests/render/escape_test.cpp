#include "render/escape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "support/test_machine.h"

#include "mpfr_reference.h"

namespace vexa::render {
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
  test::Reference reference;
  for (const CountCase& c : kCountCases) {
    SCOPED_TRACE(c.what);
    const int expected = reference.Count(c.cx, c.cy, c.max_count);
    EXPECT_EQ(EscapeCount(c.cx, c.cy, static_cast<int16_t>(c.max_count)), expected);
    if (c.plain_differs) {
      EXPECT_NE(test::Reference::PlainCount(c.cx, c.cy, c.max_count), expected);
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
  test::Reference reference;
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
      differing_from_plain += test::Reference::PlainCount(cx, cy, 1024) != expected;
    }
  }
  // The sample is large enough to contain points where the rounding decides.
  EXPECT_GT(differing_from_plain, 0);
}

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

TEST(GeometryTest, StepsAndPointsRoundOnceFromExtendedPrecision) {
  test::Reference reference;
  testing::TestMachine tm;
  state::Context& ctx = tm.ctx;
  const struct {
    double x, y, side;
    int16_t height;
  } views[] = {{-2.0, -1.25, 2.55, 350},
               {-0.7454, 0.1130, 0.0002, 350},
               {-0.7454, 0.1130, 0.0002, 200},
               {0.3, -1e-5, 3e-13, 350}};
  for (const auto& v : views) {
    ctx.view.XCoord = v.x;
    ctx.view.YCoord = v.y;
    ctx.PicHeight = v.height;
    ctx.StepX = ExtendedQuotient(v.side, 465);
    ctx.StepY = ExtendedQuotient(v.side, v.height);
    EXPECT_EQ(ctx.StepX, reference.Quotient(v.side, 465));
    EXPECT_EQ(ctx.StepY, reference.Quotient(v.side, v.height));
    for (int16_t i : {0, 1, 77, 232, 464}) {
      EXPECT_EQ(PointX(ctx, i), reference.Grid(v.x, ctx.StepX, i)) << i;
    }
    // Screen row BandTop + j stands for the row factor PicHeight - 1 - (BandTop + j).
    for (int16_t top : {0, 70, 280}) {
      if (top >= v.height) continue;
      ctx.BandTop = top;
      for (int16_t j : {0, 1, 39}) {
        EXPECT_EQ(PointY(ctx, j), reference.Grid(v.y, ctx.StepY, v.height - 1 - top - j));
      }
    }
  }
}

#endif  // VEXAPLOT_HAVE_MPFR

TEST(GeometryTest, CornersOfThePicture) {
  testing::TestMachine tm;
  state::Context& ctx = tm.ctx;
  ctx.view.XCoord = -2.0;
  ctx.view.YCoord = -1.25;
  ctx.StepX = ExtendedQuotient(2.55, 465);
  ctx.StepY = ExtendedQuotient(2.55, 350);
  // The bottom-left pixel is the corner itself; the picture's top is screen row 0.
  ctx.BandTop = 280;
  EXPECT_EQ(PointX(ctx, 0), -2.0);
  EXPECT_EQ(PointY(ctx, 69), -1.25);
  ctx.BandTop = 0;
  EXPECT_NEAR(PointY(ctx, 0), -1.25 + 349 * 2.55 / 350, 1e-15);
  EXPECT_NEAR(PointX(ctx, 464), -2.0 + 464 * 2.55 / 465, 1e-15);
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

class EvaluatePointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.view.XCoord = -2.0;
    ctx.view.YCoord = -1.25;
    ctx.view.MaxCount = 100;
    ctx.StepX = ExtendedQuotient(2.55, 465);
    ctx.StepY = ExtendedQuotient(2.55, 350);
    ctx.ColorDivisor = 6;
  }
  testing::TestMachine tm;
  state::Context& ctx = tm.ctx;
};

TEST_F(EvaluatePointTest, StoresTheColourAndTheCount) {
  // Top-left pixel of the default view: |c|^2 >= 4.
  EvaluatePoint(ctx, 0, 0);
  EXPECT_EQ(ctx.LastCount, 1);
  EXPECT_EQ(ctx.Cell(0, 0), 1);
  // Column 200 of the middle row: (-0.903..., 0.025) lies in the set.
  ctx.BandTop = 140;
  EvaluatePoint(ctx, 200, 34);
  EXPECT_EQ(ctx.LastCount, 100);
  EXPECT_EQ(ctx.Cell(200, 34), 0);
}

TEST_F(EvaluatePointTest, CursorPositionsOutsideTheBufferKeepItUntouched) {
  // The cursor-count command passes screen rows up to 349 and columns up to 469.
  std::fill(ctx.BandColors.begin(), ctx.BandColors.end(), int16_t{-7});
  ctx.BandTop = 0;
  ctx.ColorDivisor = 1;
  for (auto [i, j] : {std::pair<int16_t, int16_t>{469, 349}, {469, 0}, {0, 70}, {-170, 16}}) {
    EvaluatePoint(ctx, i, j);
    EXPECT_GE(ctx.LastCount, 1);
  }
  EXPECT_EQ(std::count(ctx.BandColors.begin(), ctx.BandColors.end(), -7),
            static_cast<long>(ctx.BandColors.size()));
}

TEST_F(EvaluatePointTest, MaxCountZeroMakesOnePass) {
  ctx.view.MaxCount = 0;
  ctx.ColorDivisor = 1;
  EvaluatePoint(ctx, 100, 10);
  EXPECT_EQ(ctx.LastCount, 0);
  EXPECT_EQ(ctx.Cell(100, 10), 0);
}

// The colour of a count follows the view's limit, offset and divisor as they are at the
// evaluation, however they changed since the one before.
TEST_F(EvaluatePointTest, ColoursFollowChangesOfLimitOffsetAndDivisor) {
  const struct {
    int16_t max_count;
    int16_t offset;
    int16_t divisor;
  } views[] = {{100, 0, 6}, {100, 40, 4}, {100, 40, 6}, {60, 40, 1}, {300, 0, 20},
               {100, 0, 0}, {0, 0, 1},    {-5, 0, 1},   {100, 0, 6}};
  ctx.BandTop = 140;
  for (const auto& v : views) {
    ctx.view.MaxCount = v.max_count;
    ctx.view.ColorOffset = v.offset;
    ctx.ColorDivisor = v.divisor;
    for (int16_t i = 0; i < 465; i += 3) {
      EvaluatePoint(ctx, i, 30);
      ASSERT_EQ(ctx.Cell(i, 30), ColorNumber(ctx.LastCount, v.max_count, v.offset, v.divisor))
          << "column " << i << ", MaxCount " << v.max_count << ", offset " << v.offset;
    }
  }
}

TEST_F(EvaluatePointTest, ReadsAWaitingKeyAndKeepsTheLastOtherwise) {
  tm.machine.keyboard.Push("x");
  tm.machine.keyboard.Push(std::string("\0H", 2));
  EvaluatePoint(ctx, 0, 0);
  EXPECT_EQ(ctx.RenderKey, "x");
  EvaluatePoint(ctx, 1, 0);
  EXPECT_EQ(ctx.RenderKey, std::string("\0H", 2));
  EvaluatePoint(ctx, 2, 0);
  EXPECT_EQ(ctx.RenderKey, std::string("\0H", 2));
  EXPECT_FALSE(tm.machine.keyboard.Waiting());
}

}  // namespace
}  // namespace vexa::render
