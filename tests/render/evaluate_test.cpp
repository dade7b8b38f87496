/*
 * Checks how a pixel position becomes a point of the plane and what evaluating one point leaves
 * behind. The tests write their inputs straight into a TestMachine's context, then call PointX,
 * PointY or EvaluatePoint on it. EvaluatePoint puts its results in that same context: the count,
 * the last key and, inside the band, a colour cell.
 */
#include "render/evaluate.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "kernel/escape.h"
#include "support/mpfr_reference.h"
#include "support/test_machine.h"

namespace vexa::render {
namespace {

using kernel::ExtendedQuotient;

#if VEXAPLOT_HAVE_MPFR

TEST(GeometryTest, StepsAndPointsRoundOnceFromExtendedPrecision) {
  testing::Reference reference;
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
    // Compared exactly: the reference divides at 64 bits and rounds once to 53, so a step off by
    // its last bit fails.
    EXPECT_EQ(ctx.StepX, reference.Quotient(v.side, 465));
    EXPECT_EQ(ctx.StepY, reference.Quotient(v.side, v.height));
    for (int16_t i : {0, 1, 77, 232, 464}) {
      EXPECT_EQ(PointX(ctx, i), reference.Grid(v.x, ctx.StepX, i)) << i;
    }
    // Screen row BandTop + j stands for the row factor PicHeight - 1 - (BandTop + j).
    for (int16_t top : {0, 70, 280}) {
      // At height 200 the band top 280 would give the row factor 200 - 1 - 280 - 0 = -81, below
      // the picture, so it is left out.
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
  // Screen row 280 + 69 = 349 has the row factor 350 - 1 - 349 = 0, so the corner must come back
  // exactly.
  EXPECT_EQ(PointY(ctx, 69), -1.25);
  ctx.BandTop = 0;
  EXPECT_NEAR(PointY(ctx, 0), -1.25 + 349 * 2.55 / 350, 1e-15);
  EXPECT_NEAR(PointX(ctx, 464), -2.0 + 464 * 2.55 / 465, 1e-15);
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
  // The first pass still sees z = 0 and counts 0; the second sees z = c, about 4 + 1.67, and stops
  // at 1. The colour 1 / 6 truncates to 0 and is raised to 1, as 0 is kept for the set.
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
  // Row 70 is the first below a band of 350 / 5 rows. Columns 469 and -170 come with rows the band
  // does have, so checking the row alone would not keep the -7 marks intact.
  for (auto [i, j] : {std::pair<int16_t, int16_t>{469, 349}, {469, 0}, {0, 70}, {-170, 16}}) {
    EvaluatePoint(ctx, i, j);
    EXPECT_GE(ctx.LastCount, 1);
  }
  EXPECT_EQ(std::count(ctx.BandColors.begin(), ctx.BandColors.end(), -7),
            static_cast<long>(ctx.BandColors.size()));
}

TEST_F(EvaluatePointTest, MaxCountZeroMakesOnePass) {
  // The limit is tested after a pass: the count goes from -1 to 0, which already reaches 0, so the
  // point gets the set's colour.
  ctx.view.MaxCount = 0;
  ctx.ColorDivisor = 1;
  EvaluatePoint(ctx, 100, 10);
  EXPECT_EQ(ctx.LastCount, 0);
  EXPECT_EQ(ctx.Cell(100, 10), 0);
}

// The colour of a count follows the view's limit, offset and divisor as they are at the
// evaluation, however they changed since the one before.
TEST_F(EvaluatePointTest, ColoursFollowChangesOfLimitOffsetAndDivisor) {
  // The order matters, as each row is a change from the one before: the third differs from the
  // second in the divisor alone.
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
      ASSERT_EQ(ctx.Cell(i, 30),
                kernel::ColorNumber(ctx.LastCount, v.max_count, v.offset, v.divisor))
          << "column " << i << ", MaxCount " << v.max_count << ", offset " << v.offset;
    }
  }
}

TEST_F(EvaluatePointTest, ReadsAWaitingKeyAndKeepsTheLastOtherwise) {
  tm.machine.keyboard.Push("x");
  // The explicit length keeps the leading NUL, which would otherwise end the string. Each
  // evaluation takes one key, so this one waits for the second call.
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
