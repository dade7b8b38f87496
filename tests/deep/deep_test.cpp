#include <gtest/gtest.h>
#include <mpfr.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "deep/deep_view.h"
#include "deep/fixed_direct.h"
#include "deep/kernel.h"
#include "deep/mpfr_value.h"
#include "deep/reference.h"
#include "deep/renderer.h"
#include "support/deep_corner.h"

namespace vexa::deep {
namespace {

DeepView MakeView(const std::string& x, const std::string& y, const std::string& side, int width,
                  int height, int64_t max_count) {
  Result<DeepView> parsed = ParseDeepView(x, y, side, width, height, max_count);
  EXPECT_TRUE(parsed.ok()) << parsed.message();
  return *parsed;
}

using testing::Corner;

// Every count equals direct MPFR iteration wherever the view's precision and twice it
// agree. Returns how many pixels the two precisions left open.
int64_t ExpectMatchesDirect(const DeepView& view, const DeepPicture& picture) {
  const VerifyReport report = VerifyAgainstDirect(view, picture.counts, 1, 2);
  EXPECT_EQ(report.checked, int64_t{view.width} * view.height);
  EXPECT_EQ(report.differ, 0);
  for (const auto& [i, j] : report.differing) {
    ADD_FAILURE() << "pixel (" << i << ", " << j << ") has " << picture.counts[j * view.width + i]
                  << ", direct iteration " << DirectCount(view, i, j, 2 * view.precision);
  }
  return report.undecided;
}

DeepRenderOptions TwoThreads() {
  DeepRenderOptions options;
  options.threads = 2;
  options.band_rows = 3;
  return options;
}

TEST(DeepViewTest, RefusesBadInput) {
  struct Case {
    const char* x;
    const char* y;
    const char* side;
    int width;
    int height;
    int64_t max_count;
    const char* error;
  };
  const Case cases[] = {
      {"1.5.2", "0", "1", 8, 8, 100, "the x coordinate is not a decimal number: \"1.5.2\""},
      {"0", "", "1", 8, 8, 100, "the y coordinate is not a decimal number: \"\""},
      {"0", "0", "1e", 8, 8, 100, "the side is not a decimal number: \"1e\""},
      {"0", "0", "0x10", 8, 8, 100, "the side is not a decimal number: \"0x10\""},
      {"0", "0", " 1", 8, 8, 100, "the side is not a decimal number: \" 1\""},
      {"0", "0", "1e1234567890", 8, 8, 100, "the side is not a decimal number: \"1e1234567890\""},
      {"0", "0", "0", 8, 8, 100, "the side must be greater than 0"},
      {"0", "0", "-1e-5", 8, 8, 100, "the side must be greater than 0"},
      {"0", "0", "1e-4001", 8, 8, 100,
       "the side is smaller than 1e-4000, the deepest view this renderer reaches"},
      {"1e101", "0", "1", 8, 8, 100, "the x coordinate is larger than 1e100"},
      {"0", "0", "1", 0, 8, 100, "the size must be 1 to 65536 pixels each way"},
      {"0", "0", "1", 8, 65537, 100, "the size must be 1 to 65536 pixels each way"},
      {"0", "0", "1", 8, 8, 0, "the maximum count must be 1 to 2147483647"},
      {"0", "0", "1", 8, 8, 2147483648, "the maximum count must be 1 to 2147483647"},
  };
  for (const Case& c : cases) {
    const Result<DeepView> result = ParseDeepView(c.x, c.y, c.side, c.width, c.height, c.max_count);
    EXPECT_FALSE(result.ok()) << c.error;
    EXPECT_EQ(result.message(), c.error);
  }
  EXPECT_EQ(ParseDeepView("0", "0", std::string(kLongestNumber + 1, '1'), 8, 8, 10).message(),
            "the side has more than 100000 characters");
}

TEST(DeepViewTest, PrecisionFollowsTheDepthAndTheDigitsStay) {
  const DeepView shallow = MakeView("-2", "-1.1", "2.5", 64, 64, 100);
  const DeepView deep =
      MakeView("-1.7490930187040138123456789e0", "+.5", "1e-400", 64, 64, 2147483647);
  EXPECT_EQ(deep.view.square.x, "-1.7490930187040138123456789e0");
  EXPECT_EQ(deep.view.wide_count, 2147483647);
  // The step 1e-400 / 64 lies in [2^-1335, 2^-1334), the largest coordinate below 2^2.
  EXPECT_EQ(deep.precision, 2 + 1334 + 64);
  EXPECT_GE(shallow.precision, 64);
  EXPECT_LT(shallow.precision, deep.precision);
}

TEST(DeepViewTest, GridFollowsTheCentredSquare) {
  // 6 x 4: square 4, step 1/4, left 1, bottom 0.
  const DeepView view = MakeView("1", "2", "1", 6, 4, 10);
  struct Case {
    int i, j;
    double x, y;
  };
  const Case cases[] = {{1, 3, 1.0, 2.0}, {0, 3, 0.75, 2.0}, {5, 0, 2.0, 2.75}, {3, 1, 1.5, 2.5}};
  MpfrValue x(64), y(64);
  for (const Case& c : cases) {
    PixelPoint(view, c.i, c.j, 64, x.get(), y.get());
    EXPECT_EQ(mpfr_get_d(x.get(), MPFR_RNDN), c.x);
    EXPECT_EQ(mpfr_get_d(y.get(), MPFR_RNDN), c.y);
  }
  // 4 x 6: square 4, left 0, bottom 1: the bottom row lies a step below Y.
  const DeepView tall = MakeView("1", "2", "1", 4, 6, 10);
  PixelPoint(tall, 0, 5, 64, x.get(), y.get());
  EXPECT_EQ(mpfr_get_d(y.get(), MPFR_RNDN), 1.75);
}

TEST(DeepDirectTest, CountsFollowTheDefinition) {
  // A one-pixel view is its corner. c = -2: z = -2 at n = 1, |z|^2 = 4 escapes.
  EXPECT_EQ(DirectCount(MakeView("-2", "0", "1", 1, 1, 100), 0, 0, 64), 1u);
  EXPECT_EQ(DirectCount(MakeView("0", "0", "1", 1, 1, 100), 0, 0, 64), 100u);
  // c = 1: 1, 2, 5: |z_2|^2 = 4 escapes at 2.
  EXPECT_EQ(DirectCount(MakeView("1", "0", "1", 1, 1, 100), 0, 0, 64), 2u);
  // c = 0.5: 0.5, 0.75, 1.0625, 1.62890625, 3.15...: escapes at 5, and only a count
  // above 5 sees it.
  EXPECT_EQ(DirectCount(MakeView("0.5", "0", "1", 1, 1, 100), 0, 0, 64), 5u);
  EXPECT_EQ(DirectCount(MakeView("0.5", "0", "1", 1, 1, 6), 0, 0, 64), 5u);
  EXPECT_EQ(DirectCount(MakeView("0.5", "0", "1", 1, 1, 5), 0, 0, 64), 5u);
  EXPECT_EQ(DirectCount(MakeView("0.5", "0", "1", 1, 1, 4), 0, 0, 64), 4u);
}

TEST(DeepDirectTest, ItsOwnBoundSettlesOnlyWhatItProves) {
  const DeepView spiral = MakeView("-0.743643887037158704752191506115274",
                                   "0.131825904205311970493132056384639", "1e-30", 64, 64, 50000);
  for (int k = 0; k < 6; ++k) {
    const int i = 5 + 11 * k, j = 60 - 9 * k;
    const std::optional<DirectResult> certain = CertifiedDirect(spiral, i, j, spiral.precision);
    ASSERT_TRUE(certain.has_value()) << i << ", " << j;
    EXPECT_EQ(certain->count, DirectCount(spiral, i, j, 2 * spiral.precision));
  }
  // c = -2 lies on the circle at z_1 = -2: the smallest doubt about c leaves it open.
  EXPECT_FALSE(CertifiedDirect(MakeView("-2", "0", "1", 1, 1, 10), 0, 0, 64).has_value());
  // c = 0 stays at 0.
  EXPECT_EQ(CertifiedDirect(MakeView("0", "0", "1", 1, 1, 10), 0, 0, 64)->count, 10u);
}

TEST(DeepDirectTest, FixedPointSettlesAsItsBoundProves) {
  const DeepView spiral = MakeView("-0.743643887037158704752191506115274",
                                   "0.131825904205311970493132056384639", "1e-30", 64, 64, 50000);
  for (int k = 0; k < 6; ++k) {
    const int i = 5 + 11 * k, j = 60 - 9 * k;
    bool served = false;
    const std::optional<DirectResult> fixed = FixedDirect(spiral, i, j, spiral.precision, &served);
    EXPECT_TRUE(served);
    ASSERT_TRUE(fixed.has_value()) << i << ", " << j;
    EXPECT_EQ(fixed->count, DirectCount(spiral, i, j, 2 * spiral.precision));
  }
  struct Case {
    const char* x;
    int64_t max_count;
    mpfr_prec_t precision;
    bool served;
    std::optional<uint32_t> count;
  };
  const Case cases[] = {
      // On the circle at z_1 = -2: the smallest doubt about c leaves it open.
      {"-2", 10, 64, true, std::nullopt},
      {"0", 10, 64, true, 10u},
      // 0.5, 0.75, 1.0625, 1.62890625, 3.15...: escapes at 5.
      {"0.5", 100, 64, true, 5u},
      {"0.5", 100, 246, true, 5u},
      {"-4", 10, 64, false, std::nullopt},
      {"0.5", 100, 247, false, std::nullopt},
  };
  for (const Case& c : cases) {
    bool served = false;
    const std::optional<DirectResult> fixed =
        FixedDirect(MakeView(c.x, "0", "1", 1, 1, c.max_count), 0, 0, c.precision, &served);
    EXPECT_EQ(served, c.served) << c.x << " at " << c.precision;
    EXPECT_EQ(fixed.has_value(), c.count.has_value()) << c.x;
    if (fixed.has_value() && c.count.has_value()) {
      EXPECT_EQ(fixed->count, *c.count) << c.x;
    }
  }
}

struct ViewCase {
  const char* name;
  std::string x, y, side;
  int width, height;
  int64_t max_count;
};

// Views whose every pixel is compared with direct MPFR iteration.
std::vector<ViewCase> ExactViews() {
  return {
      // Shallow enough for double deltas, on the boundary near the seahorse valley.
      {"seahorse_1e12", Corner("-0.743643887037151", "1e-12"), Corner("0.131825904205330", "1e-12"),
       "1e-12", 12, 12, 3000},
      // The deep view of side 1e-30 (lower-left corner given), a corner of it.
      {"spiral_1e30", "-0.743643887037158704752191506115274", "0.131825904205311970493132056384639",
       "1e-30", 9, 7, 50000},
      // Centred on -2 + 0i: the reference is 0, -2, 2, 2, ... on the escape circle, and dc
      // is about 1e-402.
      {"tip_1e400", Corner("-2", "1e-400"), Corner("0", "1e-400"), "1e-400", 8, 8, 5000},
      // Deeper than the double range, centred on i (0, i, -1 + i, -i, -1 + i, ...).
      {"i_1e1000", Corner("0", "1e-1000"), Corner("1", "1e-1000"), "1e-1000", 6, 6, 3000},
      // The reference c = 0.26 escapes after a few dozen iterates, while the pixels left
      // of 0.25 never do: they outlive their reference.
      {"outlive_cusp", Corner("0.26", "0.1"), Corner("0", "0.1"), "0.1", 16, 9, 400},
  };
}

class DeepExactTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(DeepExactTest, EveryCountIsDirectIteration) {
  const ViewCase& c = GetParam();
  const DeepView view = MakeView(c.x, c.y, c.side, c.width, c.height, c.max_count);
  const DeepPicture picture = RenderPicture(view, TwoThreads());
  ASSERT_TRUE(picture.complete);
  const int64_t undecided = ExpectMatchesDirect(view, picture);
  EXPECT_LT(undecided, int64_t{view.width} * view.height / 4);
  EXPECT_EQ(picture.stats.pixels, int64_t{view.width} * view.height);
  // The kernels settle most pixels themselves: a trap that sent every pixel to direct
  // iteration would still give the right counts, but not here.
  EXPECT_LE(picture.stats.fallback_direct, int64_t{view.width} * view.height / 4);
  for (size_t k = 0; k < picture.counts.size(); ++k) {
    EXPECT_GE(picture.fractions[k], 0.0f);
    EXPECT_LE(picture.fractions[k], 1.0f);
    if (picture.counts[k] == view.view.wide_count) {
      EXPECT_EQ(picture.fractions[k], 0.0f);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Views, DeepExactTest, ::testing::ValuesIn(ExactViews()),
                         [](const auto& view_info) { return std::string(view_info.param.name); });

// A view inside the main cardioid: every pixel is proven interior at once.
TEST(DeepInteriorTest, AttractingCyclesGetTheMaximumAtOnce) {
  struct Case {
    const char* centre_x;
    const char* centre_y;
    const char* side;
    int64_t max_count;
  };
  const Case cases[] = {
      {"-0.1", "0.1", "1e-20", 20000},                     // a fixed point
      {"-1.7548776662466927600495", "0", "1e-15", 20000},  // a cycle of period 3
  };
  for (const Case& c : cases) {
    const DeepView view =
        MakeView(Corner(c.centre_x, c.side), Corner(c.centre_y, c.side), c.side, 5, 5, c.max_count);
    const DeepPicture picture = RenderPicture(view, TwoThreads());
    EXPECT_EQ(picture.stats.interior, 25) << c.centre_x;
    EXPECT_LT(picture.stats.iterations, 25 * c.max_count / 10);
    ExpectMatchesDirect(view, picture);
  }
}

TEST(DeepInteriorTest, TheLargestCountIsReachedByProof) {
  // c = -0.1 + 0.1i lies in the main cardioid (|1 - sqrt(1 - 4c)| < 1): it never
  // escapes, at any count, and at 1e-400 as well.
  for (const char* side : {"1e-20", "1e-400"}) {
    const DeepView view =
        MakeView(Corner("-0.1", side), Corner("0.1", side), side, 3, 3, kLargestCount);
    const DeepPicture picture = RenderPicture(view, TwoThreads());
    EXPECT_EQ(picture.stats.interior, 9);
    for (uint32_t count : picture.counts) EXPECT_EQ(count, 2147483647u);
  }
}

// The seahorse view at a count that leaves no pixel to the fallback on its own.
DeepView Seahorse() {
  return MakeView(Corner("-0.743643887037151", "1e-12"), Corner("0.131825904205330", "1e-12"),
                  "1e-12", 10, 10, 3000);
}

TEST(DeepFallbackTest, UnsettledPixelsReachTheWiderFormatAndDirectIteration) {
  const DeepView view = Seahorse();
  // The slack multiplies the bound at every iterate, so it compounds: 1.01 leaves some
  // decisions open in double and fewer in the extended format; 2^60 leaves every one open
  // in both.
  DeepRenderOptions options = TwoThreads();
  options.slack = 1.01;
  const DeepPicture wide = RenderPicture(view, options);
  EXPECT_GT(wide.stats.fallback_direct, 0);
  EXPECT_GE(wide.stats.fallback_tight, wide.stats.fallback_extended);
  EXPECT_GT(wide.stats.fallback_extended, wide.stats.fallback_direct);
  EXPECT_LT(wide.stats.fallback_extended, 100);
  ExpectMatchesDirect(view, wide);
  options.slack = 0x1p60;
  const DeepPicture wider = RenderPicture(view, options);
  EXPECT_EQ(wider.stats.fallback_tight, 100);
  EXPECT_EQ(wider.stats.fallback_extended, 100);
  EXPECT_EQ(wider.stats.fallback_direct, 100);
  EXPECT_EQ(wider.counts, wide.counts);
  ExpectMatchesDirect(view, wider);
}

// The x87 kernel with its bounds in double, as it serves the pixels of a view whose
// deltas fit double, decides every pixel its all-extended form decides, and alike; both
// agree with direct iteration.
TEST(DeepFallbackTest, ExtendedDeltasWithDoubleBoundsDecideAsTheExtendedKernel) {
  const DeepView view = Seahorse();
  const auto reference = DeepReference::Build(view, kDefaultTolerance);
  ASSERT_TRUE(reference->uses_double());
  GridPoints grid(view, view.precision);
  MpfrValue cx(view.precision), cy(view.precision), dx(view.precision), dy(view.precision),
      error(64);
  KernelOptions options;
  options.max_count = view.view.wide_count;
  int settled = 0;
  for (int j = 0; j < view.height; ++j) {
    for (int i = 0; i < view.width; ++i) {
      grid.Point(i, j, cx.get(), cy.get(), error.get());
      mpfr_sub(dx.get(), cx.get(), reference->cx(), MPFR_RNDA);
      mpfr_sub(dy.get(), cy.get(), reference->cy(), MPFR_RNDA);
      // dc rounded to extended; its error at most the grid's and twice an ulp at the
      // view's precision of each part, far within 2^-40 of |dc~|_1 here.
      using A = Arith<long double>;
      PixelInput<long double> in;
      in.dcr = mpfr_get_ld(dx.get(), MPFR_RNDN);
      in.dci = mpfr_get_ld(dy.get(), MPFR_RNDN);
      in.dc1 = A::Up(std::abs(in.dcr) + std::abs(in.dci));
      in.eta_c = A::Floored(mpfr_get_ld(error.get(), MPFR_RNDU) + 0x1p-40L * in.dc1);
      const auto extended = RunKernel<long double>(reference->points_extended(),
                                                   &reference->table_extended(), in, options);
      const auto mixed = RunKernel<long double, double>(reference->points_extended(),
                                                        &reference->table_extended(), in, options);
      if (extended.outcome == Outcome::kUnsettled) continue;
      ++settled;
      EXPECT_EQ(mixed.outcome, extended.outcome) << i << ", " << j;
      EXPECT_EQ(mixed.count, extended.count) << i << ", " << j;
      EXPECT_EQ(mixed.count, DirectCount(view, i, j, 2 * view.precision)) << i << ", " << j;
    }
  }
  EXPECT_GT(settled, 90);
}

TEST(DeepTableTest, SkipsIterationsAndKeepsEveryCount) {
  const DeepView view = MakeView("-0.743643887037158704752191506115274",
                                 "0.131825904205311970493132056384639", "1e-30", 6, 6, 50000);
  DeepRenderOptions options = TwoThreads();
  const DeepPicture with_table = RenderPicture(view, options);
  options.use_table = false;
  const DeepPicture without = RenderPicture(view, options);
  EXPECT_GT(with_table.stats.skipped, with_table.stats.iterations / 2);
  EXPECT_EQ(without.stats.skipped, 0);
  EXPECT_EQ(with_table.counts, without.counts);
  ExpectMatchesDirect(view, with_table);
}

// A block of the spiral view (side 1e-30 / 64) that takes every table in turn. The loose
// table is tried first and settles most pixels; the first table settles some of what
// its dropped terms leave open; the tighter table settles in double some of what the
// first leaves, before the extended format; the counts are those of direct iteration.
TEST(DeepTableTest, EachTableSettlesSomeOfWhatTheOneBeforeLeaves) {
  const DeepView view = MakeView("-0.743643887037158704752191506114649",
                                 "0.131825904205311970493132056385264", "1.5625e-31", 8, 8, 50000);
  const DeepPicture picture = RenderPicture(view, TwoThreads());
  EXPECT_GT(picture.stats.fallback_default, 0);
  EXPECT_LT(picture.stats.fallback_default, picture.stats.pixels / 2);
  EXPECT_LT(picture.stats.fallback_tight, picture.stats.fallback_default);
  EXPECT_GT(picture.stats.fallback_tight, 0);
  EXPECT_LT(picture.stats.fallback_extended, picture.stats.fallback_tight);
  ExpectMatchesDirect(view, picture);
}

// Every entry of the table keeps its promise, checked by exact iteration in MPFR from
// deltas and dc on the edge of its radius: no skipped iterate leaves the circle, and the
// delta it lands on is A~ delta + B~ dc within alpha |delta| + beta |dc| + k m^2.
TEST(DeepTableTest, EntriesHoldAtTheEdgeOfTheirRadii) {
  const DeepView view = MakeView("-0.743643887037158704752191506115274",
                                 "0.131825904205311970493132056384639", "1e-30", 8, 8, 50000);
  const auto reference = DeepReference::Build(view, kDefaultTolerance);
  const BlaTable<double>& table = reference->table_double();
  const mpfr_prec_t precision = 600;
  // The exact orbit of C, far more precise than the doubles compared with it.
  MpfrValue zr(precision), zi(precision), t(precision);
  std::vector<MpfrValue> orbit_r, orbit_i;
  const int64_t length = static_cast<int64_t>(reference->points_double().size());
  mpfr_set_zero(zr.get(), 1);
  mpfr_set_zero(zi.get(), 1);
  for (int64_t n = 0; n < length; ++n) {
    orbit_r.emplace_back(precision);
    orbit_i.emplace_back(precision);
    mpfr_set(orbit_r.back().get(), zr.get(), MPFR_RNDN);
    mpfr_set(orbit_i.back().get(), zi.get(), MPFR_RNDN);
    mpfr_sqr(t.get(), zr.get(), MPFR_RNDN);
    mpfr_fms(t.get(), zi.get(), zi.get(), t.get(), MPFR_RNDN);  // zi^2 - zr^2
    mpfr_mul(zi.get(), zi.get(), zr.get(), MPFR_RNDN);
    mpfr_mul_2ui(zi.get(), zi.get(), 1, MPFR_RNDN);
    mpfr_add(zi.get(), zi.get(), reference->cy(), MPFR_RNDN);
    mpfr_sub(zr.get(), reference->cx(), t.get(), MPFR_RNDN);
  }
  int checked = 0;
  for (size_t level = 0; level < table.levels.size(); ++level) {
    const int64_t span = int64_t{2} << level;
    const auto& nodes = table.levels[level];
    for (size_t q = 0; q < nodes.size(); q += std::max<size_t>(1, nodes.size() / 6)) {
      const BlaNode<double>& node = nodes[q];
      if (!(node.r > 0)) continue;
      const int64_t start = static_cast<int64_t>(q) * span;
      for (int way = 0; way < 4; ++way) {
        // delta = r e^(i a), dc = rho e^(i b).
        const double a = 0.7 + 1.6 * way, b = 2.9 - 1.3 * way;
        const double dr = node.r * std::cos(a), di = node.r * std::sin(a);
        const double cr = table.rho * std::cos(b), ci = table.rho * std::sin(b);
        MpfrValue pr(precision), pi(precision), qr(precision), qi(precision);
        mpfr_add_d(pr.get(), orbit_r[start].get(), dr, MPFR_RNDN);
        mpfr_add_d(pi.get(), orbit_i[start].get(), di, MPFR_RNDN);
        mpfr_add_d(qr.get(), reference->cx(), cr, MPFR_RNDN);
        mpfr_add_d(qi.get(), reference->cy(), ci, MPFR_RNDN);
        for (int64_t k = 1; k <= span; ++k) {
          mpfr_sqr(t.get(), pr.get(), MPFR_RNDN);
          mpfr_fms(t.get(), pi.get(), pi.get(), t.get(), MPFR_RNDN);
          mpfr_mul(pi.get(), pi.get(), pr.get(), MPFR_RNDN);
          mpfr_mul_2ui(pi.get(), pi.get(), 1, MPFR_RNDN);
          mpfr_add(pi.get(), pi.get(), qi.get(), MPFR_RNDN);
          mpfr_sub(pr.get(), qr.get(), t.get(), MPFR_RNDN);
          if (k < span) {
            const double x = mpfr_get_d(pr.get(), MPFR_RNDN), y = mpfr_get_d(pi.get(), MPFR_RNDN);
            ASSERT_LT(x * x + y * y, 4.0) << "level " << level << " entry " << q << " at " << k;
          }
        }
        mpfr_sub(pr.get(), pr.get(), orbit_r[start + span].get(), MPFR_RNDN);
        mpfr_sub(pi.get(), pi.get(), orbit_i[start + span].get(), MPFR_RNDN);
        const double er = mpfr_get_d(pr.get(), MPFR_RNDN) -
                          (node.ar * dr - node.ai * di + node.br * cr - node.bi * ci);
        const double ei = mpfr_get_d(pi.get(), MPFR_RNDN) -
                          (node.ar * di + node.ai * dr + node.br * ci + node.bi * cr);
        const double allowed = node.alpha * node.r + node.beta * table.rho +
                               node.k1 * node.r * node.r + node.k2 * node.r * table.rho +
                               node.k3 * table.rho * table.rho;
        // The comparison itself rounds at the scale of the delta.
        const double scale = node.a_abs * node.r + node.b_abs * table.rho;
        EXPECT_LE(std::hypot(er, ei), allowed + 0x1p-48 * scale)
            << "level " << level << " entry " << q;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 40);
}

TEST(DeepReferenceTest, ServesOnlyViewsWithinItsReach) {
  const std::string side = "1e-20";
  const DeepView wide = MakeView(Corner("-1.1", side), Corner("0.02", side), side, 8, 8, 2000);
  const auto reference = DeepReference::Build(wide, kDefaultTolerance);
  EXPECT_TRUE(reference->Serves(wide));
  // A frame further in around the same centre, as a zoom sequence draws it.
  const std::string deeper_side = "2.5e-21";
  const DeepView deeper =
      MakeView(Corner("-1.1", deeper_side), Corner("0.02", deeper_side), deeper_side, 8, 8, 2000);
  EXPECT_TRUE(reference->Serves(deeper));
  // Its table's radii were proven for pixels within rho of C only.
  const DeepView wider =
      MakeView(Corner("-1.1", "1e-19"), Corner("0.02", "1e-19"), "1e-19", 8, 8, 2000);
  EXPECT_FALSE(reference->Serves(wider));
  const DeepView beside = MakeView(Corner("-1.1", side), "0.02", side, 8, 8, 2000);
  EXPECT_FALSE(reference->Serves(beside));
  // C = -1.1 + 0.02i lies in the period 2 disc: its orbit was cut by the count.
  const DeepView longer = MakeView(Corner("-1.1", side), Corner("0.02", side), side, 8, 8, 4000);
  EXPECT_FALSE(reference->Serves(longer));
  // A sequence from 1e-19 down to 1e-330 shares one reference built for its deepest
  // frame, in extended deltas, with rho for its widest.
  const DeepView deepest =
      MakeView(Corner("-1.1", "1e-330"), Corner("0.02", "1e-330"), "1e-330", 8, 8, 2000);
  const auto shared = DeepReference::Build(deepest, kDefaultTolerance, &wider);
  EXPECT_FALSE(shared->uses_double());
  for (const DeepView* frame : {&wider, &wide, &deeper, &deepest}) {
    ASSERT_TRUE(shared->Serves(*frame));
    DeepRenderer renderer(*frame, shared);
    DeepPicture picture;
    picture.counts.resize(64);
    ASSERT_TRUE(renderer.Render(TwoThreads(), [&](const DeepBand& band) {
      std::copy(band.counts.begin(), band.counts.end(),
                picture.counts.begin() + band.first_row * band.width);
    }));
    ExpectMatchesDirect(*frame, picture);
  }
}

TEST(DeepRenderTest, StreamsBandsInOrderAndStopsWhenCancelled) {
  const DeepView view = MakeView("-0.75", "0.05", "0.05", 7, 10, 300);
  const auto reference = DeepReference::Build(view, kDefaultTolerance);
  DeepRenderer renderer(view, reference);
  DeepRenderOptions options = TwoThreads();
  options.band_rows = 4;
  std::vector<int> firsts, rows;
  std::vector<uint32_t> streamed;
  ASSERT_TRUE(renderer.Render(options, [&](const DeepBand& band) {
    firsts.push_back(band.first_row);
    rows.push_back(band.rows);
    EXPECT_EQ(band.width, 7);
    EXPECT_EQ(band.counts.size(), static_cast<size_t>(band.rows) * 7);
    streamed.insert(streamed.end(), band.counts.begin(), band.counts.end());
  }));
  EXPECT_EQ(firsts, (std::vector<int>{0, 4, 8}));
  EXPECT_EQ(rows, (std::vector<int>{4, 4, 2}));
  for (int j = 0; j < view.height; ++j) {
    for (int i = 0; i < view.width; ++i) {
      EXPECT_EQ(streamed[j * 7 + i], renderer.Pixel(i, j).count);
    }
  }
  std::atomic<bool> cancel{true};
  options.cancel = &cancel;
  int bands = 0;
  EXPECT_FALSE(renderer.Render(options, [&](const DeepBand&) { ++bands; }));
  EXPECT_EQ(bands, 0);
}

// Several bands are drawn at once; a cancellation during the second band ends the
// render with the first given whole and nothing after the band that saw it, however
// the threads stand.
TEST(DeepRenderTest, ACancellationMidwayKeepsTheBandsGivenWhole) {
  const DeepView view = MakeView("-0.75", "0.05", "0.05", 9, 40, 300);
  const auto reference = DeepReference::Build(view, kDefaultTolerance);
  DeepRenderer renderer(view, reference);
  for (int threads : {1, 3, 8}) {
    DeepRenderOptions options;
    options.threads = threads;
    options.band_rows = 2;
    std::atomic<bool> cancel{false};
    options.cancel = &cancel;
    std::vector<int> firsts;
    const bool complete = renderer.Render(options, [&](const DeepBand& band) {
      firsts.push_back(band.first_row);
      ASSERT_EQ(band.rows, 2);
      for (int k = 0; k < 2 * 9; ++k) {
        EXPECT_EQ(band.counts[k], renderer.Pixel(k % 9, band.first_row + k / 9).count);
      }
      if (band.first_row == 2) cancel = true;
    });
    EXPECT_FALSE(complete) << threads;
    EXPECT_EQ(firsts, (std::vector<int>{0, 2})) << threads;
  }
}

TEST(DeepRenderTest, FractionIsTheNormalisedCountsExcess) {
  // c = 1: z = 1, 2 escapes at 2; then z = 5, 26, 677 crosses 256 after 3 more
  // iterates: 1 + 3 - log2(log2 677), about 0.767.
  const DeepView view = MakeView("1", "0", "1e-3", 1, 1, 100);
  const DeepPixel pixel =
      DeepRenderer(view, DeepReference::Build(view, kDefaultTolerance)).Pixel(0, 0);
  EXPECT_EQ(pixel.count, 2u);
  EXPECT_NEAR(pixel.fraction, 4.0 - std::log2(std::log2(677.0)), 1e-6);
  EXPECT_EQ(SettledDirect(view, 0, 0).fraction, pixel.fraction);
}

}  // namespace
}  // namespace vexa::deep
