#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

#include "kernel/certified_escape.h"
#include "kernel/escape.h"
#include "point_set.h"
#include "support/independent_escape.h"

namespace vexa::kernel {
namespace {

using testing::ArrayFeed;
using testing::PointSet;

std::vector<CertifiedIsa> AvailableIsas() {
  std::vector<CertifiedIsa> isas;
  for (CertifiedIsa isa : {CertifiedIsa::kAvx2, CertifiedIsa::kAvx512}) {
    if (CertifiedIsaAvailable(isa)) isas.push_back(isa);
  }
  return isas;
}

std::vector<int16_t> Certified(const PointSet& points, int16_t max_count, CertifiedIsa isa,
                               CertifiedStats& stats) {
  std::vector<int16_t> counts(points.size(), -2);
  ArrayFeed feed(points, counts);
  CertifiedOptions options;
  options.isa = isa;
  options.stats = &stats;
  EvaluateCertified(feed, max_count, options);
  return counts;
}

// Beyond |Cx| <= 2 and |Cy| <= 2 a point's |c|^2 is at least 4, so the first escape
// test ends it at count 1; only a NaN part keeps the orbit going, to the count limit.
TEST(CertifiedReachTest, PointsBeyondTwoEscapeAtTheFirstTestWithoutTheExactKernel) {
  const std::vector<CertifiedIsa> isas = AvailableIsas();
  if (isas.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  const double just_beyond = std::nextafter(2.0, 3.0);
  struct Case {
    double cx, cy;
    int16_t count;  // at a count limit of 500
  };
  const Case cases[] = {
      {just_beyond, 0.0, 1},    {-just_beyond, 0.0, 1}, {0.0, just_beyond, 1},
      {0.0, -just_beyond, 1},   {2.5, 1.5, 1},          {-3.0, -3.0, 1},
      {1e300, -1e300, 1},       {kInf, 0.0, 1},         {-kInf, kInf, 1},
      {0x1p1023, 0x1p-1074, 1}, {kNan, 3.0, 500},       {3.0, kNan, 500},
  };
  PointSet points;
  for (const Case& c : cases) points.Add(c.cx, c.cy);
  // A wide view, most of whose points lie beyond 2.
  points.AddView(-6.0, -6.0, 12.0, 350, 7);
  std::vector<int16_t> expected;
  for (int p = 0; p < points.size(); ++p)
    expected.push_back(EscapeCount(points.cx[p], points.cy[p], 500));
  for (std::size_t k = 0; k < std::size(cases); ++k)
    ASSERT_EQ(expected[k], cases[k].count) << "case " << k;
  for (CertifiedIsa isa : isas) {
    CertifiedStats stats;
    std::vector<int32_t> handed;
    stats.handed_over_ids = &handed;
    EXPECT_TRUE(Certified(points, 500, isa, stats) == expected) << static_cast<int>(isa);
    EXPECT_EQ(stats.points, points.size());
    // Of the points beyond 2 the two NaN points are the only ones the exact kernel gets.
    int beyond = 0;
    for (const int32_t id : handed) {
      beyond += !(std::fabs(points.cx[id]) <= 2.0 && std::fabs(points.cy[id]) <= 2.0);
    }
    EXPECT_EQ(beyond, 2) << static_cast<int>(isa);
  }
}

// Inside the main cardioid, c = l/2 - l^2/4 has an attracting fixed point with the
// multiplier l. With |l| just below 1 the orbit settles slowly, over many thousand
// passes, and a bound that grows faster than the orbit's own errors passes its limit
// before the orbit returns to a kept state; such points must stay in the lanes up to
// the largest count limit.
TEST(CertifiedReachTest, SlowlySettlingInteriorPointsStayInTheLanesAtTheLargestCount) {
  const std::vector<CertifiedIsa> isas = AvailableIsas();
  if (isas.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  PointSet points;
  for (const double radius : {1.0 - 0x1p-7, 1.0 - 0x1p-9, 1.0 - 0x1p-11}) {
    for (const double angle : {0.3, 1.1, 2.0, 2.9, -0.7, -2.4}) {
      const std::complex<double> l = std::polar(radius, angle);
      const std::complex<double> c = l / 2.0 - l * l / 4.0;
      points.Add(c.real(), c.imag());
    }
  }
  constexpr int16_t kLimit = 32767;
  std::vector<int16_t> expected;
  for (int p = 0; p < points.size(); ++p) {
    expected.push_back(EscapeCount(points.cx[p], points.cy[p], kLimit));
    ASSERT_EQ(expected.back(), kLimit) << "point " << p << " is not inside";
  }
  for (CertifiedIsa isa : isas) {
    CertifiedStats stats;
    EXPECT_TRUE(Certified(points, kLimit, isa, stats) == expected) << static_cast<int>(isa);
    EXPECT_EQ(stats.handed_over, 0) << static_cast<int>(isa);
  }
}

// Closer still to a multiplier of 1, on the main cardioid (c = l/2 - l^2/4) and on the
// disc of period 2 (c = l/4 - 1, the multiplier of the 2-cycle being l): the orbits do
// not settle within the largest count, and the bound grows with every pass at the root
// factor K; with AVX2's K of 1 + 2^-15 (and AVX-512VL's 1 + 2^-13) it stays far below
// its limit, so the points reach the count limit in the lanes. Their counts come from
// the long double loop.
TEST(CertifiedReachTest, OrbitsWithMultipliersNearOneReachTheLargestCountInTheLanes) {
  const std::vector<CertifiedIsa> isas = AvailableIsas();
  if (isas.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  PointSet points;
  for (const double radius : {1.0 - 0x1p-13, 1.0 - 0x1p-15, 1.0 - 0x1p-17}) {
    for (const double angle : {0.05, 0.8, 1.9, -1.3, -2.7}) {
      const std::complex<double> l = std::polar(radius, angle);
      const std::complex<double> cardioid = l / 2.0 - l * l / 4.0;
      const std::complex<double> disc = l / 4.0 - 1.0;
      points.Add(cardioid.real(), cardioid.imag());
      points.Add(disc.real(), disc.imag());
    }
  }
  constexpr int16_t kLimit = 32767;
  std::vector<int16_t> expected;
  for (int p = 0; p < points.size(); ++p) {
    expected.push_back(testing::IndependentCount(points.cx[p], points.cy[p], kLimit));
    ASSERT_EQ(expected.back(), kLimit) << "point " << p << " is not inside";
  }
  for (CertifiedIsa isa : isas) {
    CertifiedStats stats;
    EXPECT_TRUE(Certified(points, kLimit, isa, stats) == expected) << static_cast<int>(isa);
    EXPECT_EQ(stats.handed_over, 0) << static_cast<int>(isa);
  }
}

// An orbit that reaches its attracting cycle while its bound is still growing returns
// to the kept state with a larger bound, which proves nothing; the state is kept anew
// and a later return proves the cycle. Points inside the components of period 1 to 4
// near the real axis and on their discs, at counts where the saves come early and late:
// the counts are the long double loop's, and none needs the exact kernel.
TEST(CertifiedReachTest, CyclesReachedWithAGrowingBoundAreStillProved) {
  const std::vector<CertifiedIsa> isas = AvailableIsas();
  if (isas.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  PointSet points;
  // Near the centres of the components of period 1, 2, 3 and 4 on the real axis, each
  // with its rough size, and between them and their edges. Not at the centres 0 and -1
  // themselves, whose orbits pass through 0, where AVX-512VL's estimate gives up.
  const struct {
    double centre, size;
  } components[] = {
      {0.0, 0.1}, {-1.0, 0.05}, {-1.7548776662466927, 0.005}, {-1.9407998065294847, 0.0002}};
  for (const auto& [centre, size] : components) {
    for (const double d : {0.02, 0.3, -0.5}) {
      points.Add(centre + d * size, 0.0);
      points.Add(centre + d * size, 0.2 * size);
    }
  }
  for (const double radius : {0.5, 0.9, 0.99, 0.999}) {
    for (const double angle : {0.4, 2.2, -1.6}) {
      const std::complex<double> l = std::polar(radius, angle);
      const std::complex<double> cardioid = l / 2.0 - l * l / 4.0;
      const std::complex<double> disc = l / 4.0 - 1.0;
      points.Add(cardioid.real(), cardioid.imag());
      points.Add(disc.real(), disc.imag());
    }
  }
  for (const int16_t limit : {int16_t{300}, int16_t{5000}, int16_t{32767}}) {
    std::vector<int16_t> expected;
    for (int p = 0; p < points.size(); ++p) {
      expected.push_back(testing::IndependentCount(points.cx[p], points.cy[p], limit));
      ASSERT_EQ(expected.back(), limit) << "point " << p << " is not inside";
    }
    for (CertifiedIsa isa : isas) {
      CertifiedStats stats;
      EXPECT_TRUE(Certified(points, limit, isa, stats) == expected)
          << static_cast<int>(isa) << " at " << limit;
      EXPECT_EQ(stats.handed_over, 0) << static_cast<int>(isa) << " at " << limit;
    }
  }
}

}  // namespace
}  // namespace vexa::kernel
