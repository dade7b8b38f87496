#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "deep/deep_view.h"
#include "deep/kernel.h"
#include "deep/mpfr_value.h"
#include "deep/reference.h"
#include "deep/renderer.h"
#include "deep/scaled_kernel.h"
#include "support/deep_corner.h"

namespace vexa::deep {
namespace {

using testing::Corner;

DeepView MakeView(const std::string& x, const std::string& y, const std::string& side, int size,
                  int64_t max_count) {
  Result<DeepView> parsed = ParseDeepView(x, y, side, size, size, max_count);
  EXPECT_TRUE(parsed.ok()) << parsed.message();
  return *parsed;
}

// One pixel's dc against the reference, in both kernels' inputs.
struct PixelInputs {
  ScaledInput scaled;
  PixelInput<long double> extended;
};

PixelInputs Inputs(const DeepView& view, const DeepReference& reference, int i, int j) {
  GridPoints grid(view, view.precision);
  MpfrValue cx(view.precision), cy(view.precision), dx(view.precision), dy(view.precision),
      error(64), part(64);
  grid.Point(i, j, cx.get(), cy.get(), error.get());
  mpfr_sub(dx.get(), cx.get(), reference.cx(), MPFR_RNDN);
  mpfr_sub(dy.get(), cy.get(), reference.cy(), MPFR_RNDN);
  // The subtraction at the view's precision errs by at most 2^-p of each part.
  mpfr_abs(part.get(), dx.get(), MPFR_RNDU);
  mpfr_mul_2si(part.get(), part.get(), -static_cast<long>(view.precision), MPFR_RNDU);
  mpfr_add(error.get(), error.get(), part.get(), MPFR_RNDU);
  mpfr_abs(part.get(), dy.get(), MPFR_RNDU);
  mpfr_mul_2si(part.get(), part.get(), -static_cast<long>(view.precision), MPFR_RNDU);
  mpfr_add(error.get(), error.get(), part.get(), MPFR_RNDU);
  PixelInputs inputs;
  inputs.scaled = MakeScaledInput(dx.get(), dy.get(), error.get(), reference.scale_exponent());
  using A = Arith<long double>;
  PixelInput<long double>& in = inputs.extended;
  in.dcr = mpfr_get_ld(dx.get(), MPFR_RNDN);
  in.dci = mpfr_get_ld(dy.get(), MPFR_RNDN);
  in.dc1 = A::Up(std::abs(in.dcr) + std::abs(in.dci));
  in.eta_c = A::Floored(mpfr_get_ld(error.get(), MPFR_RNDU) + A::kU * in.dc1);
  return inputs;
}

struct DeepCase {
  const char* name;
  std::string x, y, side;
  int size;
  int64_t max_count;
  // The least share of pixels the scaled kernel settles itself.
  double settled_share;
};

std::vector<DeepCase> DeepViews() {
  return {
      // Centred on -2 + 0i: the reference 0, -2, 2, 2, ... sits on the escape circle,
      // |Z|^2 - 4 is 0 there, and dc (about 1e-402) lies below double's range.
      {"tip_1e400", Corner("-2", "1e-400"), Corner("0", "1e-400"), "1e-400", 10, 5000, 0.75},
      // Centred just left of -2: the reference escapes after about 670 iterates, and the
      // pixels right of -2 on the axis outlive it and reach the maximum count.
      {"outlive_1e400", Corner("-2." + std::string(400, '0') + "1", "1e-400"),
       Corner("0", "1e-400"), "1e-400", 8, 700, 0.9},
      // Deeper: the scale runs below 2^-3300, and the reference (0, i, -1 + i, -i, ...)
      // keeps |Z|^2 - 4 of order 1, far beyond the scale.
      {"i_1e1000", Corner("0", "1e-1000"), Corner("1", "1e-1000"), "1e-1000", 6, 3000, 0.75},
      {"tip_1e1000", Corner("-2", "1e-1000"), Corner("0", "1e-1000"), "1e-1000", 6, 5000, 0.75},
      // Off the set: every pixel escapes with the reference, and |Z_1|^2 - 4 = |C|^2 - 4,
      // of order 1 and not held by a double, lies far beyond the scale together with its
      // rounding error.
      {"escaping_1e400", Corner("-0.10109636384562", "1e-400"),
       Corner("0.95628651080914", "1e-400"), "1e-400", 6, 5000, 1.0},
  };
}

class ScaledKernelTest : public ::testing::TestWithParam<DeepCase> {};

// Every decision of the scaled kernel is that of direct MPFR iteration at the view's
// precision and at twice it where those agree, and that of the x87 kernel wherever that
// settles the pixel too.
TEST_P(ScaledKernelTest, DecidesAsDirectIterationAndTheExtendedKernel) {
  const DeepCase& c = GetParam();
  const DeepView view = MakeView(c.x, c.y, c.side, c.size, c.max_count);
  const auto reference = DeepReference::Build(view, kDefaultTolerance);
  ASSERT_FALSE(reference->uses_double());
  KernelOptions options;
  options.max_count = view.view.wide_count;
  int settled = 0, both = 0, reached_max = 0;
  for (int j = 0; j < c.size; ++j) {
    for (int i = 0; i < c.size; ++i) {
      const PixelInputs in = Inputs(view, *reference, i, j);
      const auto scaled = RunScaledKernel(reference->points_scaled(), in.scaled, options);
      const auto extended = RunKernel<long double>(
          reference->points_extended(), &reference->table_extended(), in.extended, options);
      if (scaled.outcome == Outcome::kUnsettled) continue;
      ++settled;
      if (scaled.count == view.view.wide_count) ++reached_max;
      const uint32_t once = DirectCount(view, i, j, view.precision);
      const uint32_t twice = DirectCount(view, i, j, 2 * view.precision);
      if (once == twice) {
        EXPECT_EQ(scaled.count, once) << i << ", " << j;
      }
      if (extended.outcome != Outcome::kUnsettled) {
        ++both;
        EXPECT_EQ(scaled.outcome, extended.outcome) << i << ", " << j;
        EXPECT_EQ(scaled.count, extended.count) << i << ", " << j;
      }
    }
  }
  EXPECT_GE(settled, c.settled_share * c.size * c.size);
  EXPECT_GE(both, settled * 9 / 10);
  if (std::string(c.name) == "outlive_1e400") {
    EXPECT_LT(static_cast<int64_t>(reference->points_scaled().size()), c.max_count);
    EXPECT_GT(reached_max, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Views, ScaledKernelTest, ::testing::ValuesIn(DeepViews()),
                         [](const auto& view_info) { return std::string(view_info.param.name); });

// The whole picture of the 1e-400 view at 64 x 64: every count equals direct MPFR
// iteration at the view's precision and at twice it, wherever those two agree, and the
// scaled kernel leaves only a few pixels to the x87 one.
TEST(ScaledKernelRenderTest, TheTipViewAt64IsDirectIteration) {
  const DeepView view =
      MakeView("-2." + std::string(400, '0') + "5", "-5e-401", "1e-400", 64, 5000);
  DeepRenderOptions options;
  options.threads = 2;
  const DeepPicture picture = RenderPicture(view, options);
  ASSERT_TRUE(picture.complete);
  const VerifyReport report = VerifyAgainstDirect(view, picture.counts, 1, 2);
  EXPECT_EQ(report.checked, 64 * 64);
  EXPECT_EQ(report.differ, 0);
  for (const auto& [i, j] : report.differing) ADD_FAILURE() << "pixel (" << i << ", " << j << ")";
  EXPECT_LT(picture.stats.fallback_extended, 64 * 64 / 20);
}

// The escape test on the circle: at c = -2 + dc, dc real, z_n = 2 - k_n dc with k_n
// growing fourfold, so that |z|^2 - 4 is about -4 k_n dc: 0 in double, and its sign
// only in the terms in the delta. Right of -2 the pixel stays inside for as long as
// k_n dc is small (about 1490 iterates at dc = 2.5e-901), left of it it escapes at once.
// At this depth the scale lies below 2^-2044, where S D^2 is below every subnormal.
TEST(ScaledKernelCircleTest, PixelsBesideTheTipAreDecidedOnTheCircle) {
  const std::string side = "1e-900";
  const DeepView view = MakeView(Corner("-2", side), Corner("0", side), side, 4, 1400);
  const auto reference = DeepReference::Build(view, kDefaultTolerance);
  ASSERT_LT(reference->scale_exponent(), -2044);
  KernelOptions options;
  options.max_count = view.view.wide_count;
  struct Case {
    int column;
    Outcome outcome;
  };
  // Row 1 is the real axis (the centre pixel's row), column 2 the centre, -2 itself.
  for (const Case& c : {Case{3, Outcome::kMaxCount}, Case{1, Outcome::kEscaped}}) {
    const PixelInputs in = Inputs(view, *reference, c.column, 1);
    ASSERT_EQ(in.scaled.dci, 0.0);
    const auto scaled = RunScaledKernel(reference->points_scaled(), in.scaled, options);
    EXPECT_EQ(scaled.outcome, c.outcome) << c.column;
    EXPECT_EQ(scaled.count, DirectCount(view, c.column, 1, view.precision)) << c.column;
    EXPECT_EQ(scaled.count, DirectCount(view, c.column, 1, 2 * view.precision)) << c.column;
  }
}

// Where the reference sits on the escape circle no entry of the table can promise that a
// skipped iterate stays inside, and the scaled kernel goes first; along the spiral, whose
// orbit of 32000 iterates the table skips nearly whole, the x87 kernel with its table does.
TEST(ScaledKernelDispatchTest, TheScaledKernelGoesFirstWhereTheTableSkipsLittle) {
  struct Case {
    std::string x, y;
    int64_t max_count;
    bool scaled_first;
  };
  const std::string side = "1e-400";
  const Case cases[] = {
      {Corner("-2", side), Corner("0", side), 5000, true},
      {Corner("-0.743643887037158704752191506115274", side),
       Corner("0.131825904205311970493132056384639", side), 50000, false},
  };
  for (const Case& c : cases) {
    const DeepView view = MakeView(c.x, c.y, side, 4, c.max_count);
    const auto reference = DeepReference::Build(view, kDefaultTolerance);
    EXPECT_EQ(ScaledGoesFirst(reference->table_extended(),
                              static_cast<int64_t>(reference->points_scaled().size()), c.max_count),
              c.scaled_first)
        << c.x;
  }
}

}  // namespace
}  // namespace vexa::deep
