#include "kernel/portable_certified.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "point_set.h"
#include "proof_exact.h"
#include "proof_points.h"
#include "support/independent_escape.h"

#if VEXAPLOT_HAVE_MPFR
#include <mpfr.h>
#endif

// The portable certified kernel's own pass and escape test against the inequalities its
// proof claims for them, computed exactly; and points on the edges the proof relies on,
// whose counts come from the plain long double loop. The same adversarial points as the
// portable exact kernel's go through it in portable_escape_test.cpp.
namespace vexa::kernel {
namespace {

constexpr double kU = 0x1p-53;

using testing::ArrayFeed;
using testing::PointSet;
using testing::WaitingFeed;

#if VEXAPLOT_HAVE_MPFR

using testing::AdversarialStates;
using testing::Exact;
using testing::PassState;

// The pass states of these tests, from their own fixed seed.
std::vector<PassState> AdversarialStates() {
  return AdversarialStates(23);
}

// Step 3 and 5 for the plain pass without fused multiply-adds.
TEST(PortableCertifiedProof, LanePassIsThePlainPassWithinItsRoundingErrors) {
  Exact exact;
  double worst[3] = {};
  for (const PassState& s : AdversarialStates()) {
    const PortableLaneState next = PortableLanePass(s.pr, s.pi, s.e, s.cx, s.cy);
    worst[0] = std::max(worst[0], exact.Error(next.pr, s.pr, s.pi, s.cx, s.cy, 0));
    worst[1] = std::max(worst[1], exact.Error(next.pi, s.pr, s.pi, s.cx, s.cy, 1));
    worst[2] = std::max(worst[2], exact.Error(next.mag, s.pr, s.pi, s.cx, s.cy, 2));
  }
  // Plain real 14.002u, imaginary 10.001u; |p|^2 within 2.01u of it, 8.05u at |p| < R.
  EXPECT_LE(worst[0], 14.002);
  EXPECT_LE(worst[1], 10.001);
  EXPECT_LE(worst[2], 8.05);
}

// Step 4: E' >= E (2|p| + E) + 32.9u, the slack that covers both evaluations' errors in
// a pass (28.87u) and the rounding of |z|^2 (16.09u).
TEST(PortableCertifiedProof, LanePassBoundCoversTheNextPass) {
  Exact exact;
  int failures = 0;
  for (const PassState& s : AdversarialStates()) {
    const PortableLaneState next = PortableLanePass(s.pr, s.pi, s.e, s.cx, s.cy);
    if (exact.StepFourSign(next.bound, s.pr, s.pi, s.e, 32.9 * kU) < 0 && ++failures <= 5) {
      ADD_FAILURE() << std::hexfloat << "p = (" << s.pr << ", " << s.pi << "), E = " << s.e
                    << ": E' = " << next.bound;
    }
  }
  EXPECT_EQ(failures, 0);
}

// Step 5: a yes from the escape test must leave the extended |z|^2 at 4 or more for
// every orbit within the bound, which holds when m (1 - 4.02u) - E' > 4. The states sit
// within a few units of the last place of the test's edge, m - E' = 4.
TEST(PortableCertifiedProof, EscapeCertainOnlyWhenTheRoundingCannotUndoIt) {
  Exact exact;
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int said_yes = 0;
  for (int n = 0; n < 4000; ++n) {
    const double m = 4.0 + 43.0 * std::pow(unit(random), 4.0);
    const double step = std::ldexp(1.0, std::ilogb(m) - 52);
    for (int k = -4; k <= 40; ++k) {
      const double e = (m - 4.0) - k * step;
      if (e < 0.0) continue;
      const bool yes = PortableEscapeCertain(m, e);
      said_yes += yes;
      if (yes) {
        ASSERT_TRUE(exact.EscapeGuaranteed(m, e)) << std::hexfloat << "m = " << m << ", e = " << e;
      }
    }
  }
  EXPECT_GT(said_yes, 0);
  EXPECT_TRUE(PortableEscapeCertain(4.5, 0.25));
  EXPECT_FALSE(PortableEscapeCertain(4.5, 0.5));
}

#endif  // VEXAPLOT_HAVE_MPFR

// The bound is the kernel's claim about the extended orbit: along orbits that stay near
// the bailout circle for long, or settle slowly, the distance between the extended
// orbit (the plain long double loop) and the lane's plain one never exceeds it.
TEST(PortableCertifiedProof, LaneBoundContainsTheExtendedOrbit) {
  const double points[][2] = {{-2.0 + 0x1p-40, 0.0},      {-2.0 + 0x1p-30, 0x1p-32},
                              {-1.99999, 0.00001},        {0.2500001, 0.0},
                              {-0.7500001, 0.0000001},    {-0.743643887037151, 0.131825904205330},
                              {-1.7497591451303665, 0.0}, {0.0, 1.0},
                              {-0.1011, 0.9563},          {0.37, 0.1}};
  for (const auto& c : points) {
    double pr = c[0];
    double pi = c[1];
    double xr = c[0];
    double xi = c[1];
    double e = 0.0;
    for (int n = 0; n < 3000; ++n) {
      const PortableLaneState next = PortableLanePass(pr, pi, e, c[0], c[1]);
      // The lanes take a pass only while m + 4 E' < 4.
      if (!(next.mag + 4.0 * next.bound < 4.0)) break;
      const double xr2 = static_cast<double>(static_cast<long double>(xr) * xr);
      const double xi2 = static_cast<double>(static_cast<long double>(xi) * xi);
      xi = static_cast<double>(static_cast<long double>(c[1]) +
                               static_cast<long double>(xi) * xr * 2);
      xr = static_cast<double>(static_cast<long double>(xr2) - xi2 + c[0]);
      pr = next.pr;
      pi = next.pi;
      e = next.bound;
      const long double dr = static_cast<long double>(xr) - pr;
      const long double di = static_cast<long double>(xi) - pi;
      ASSERT_LE(std::sqrt(static_cast<double>(dr * dr + di * di)), e)
          << std::hexfloat << "c = (" << c[0] << ", " << c[1] << ") pass " << n;
    }
  }
}

struct PortableRunResult {
  std::vector<int16_t> counts;
  PortableCertifiedStats stats;
  std::vector<int32_t> handed_over;
};

PortableRunResult RunPortable(const PointSet& points, int16_t max_count, bool waiting = false) {
  PortableRunResult run;
  run.counts.assign(points.size(), -2);
  run.stats.handed_over_ids = &run.handed_over;
  PortableCertifiedOptions options;
  options.stats = &run.stats;
  if (waiting) {
    WaitingFeed feed(points, run.counts);
    EvaluatePortableCertified(feed, max_count, options);
  } else {
    ArrayFeed feed(points, run.counts);
    EvaluatePortableCertified(feed, max_count, options);
  }
  return run;
}

// The lanes' constants hold for |Cx|, |Cy| <= 2 only. Outside the range a point escapes
// at the first test, which the lanes compute as the extended loop does.
TEST(PortableCertifiedProof, OnlyPointsInTheProofsRangeEnterTheLanes) {
  for (const testing::ProofRangeCase& c : testing::ProofRangeCases()) {
    PointSet points;
    points.Add(c.cx, c.cy);
    const PortableRunResult run = RunPortable(points, 100);
    testing::ExpectProofRangeRun(c, run.counts[0], run.stats.lane_passes, run.stats.handed_over);
  }
}

// An orbit that returns to a kept state bit for bit proves nothing if its bound has
// grown meanwhile: on the repelling cycles of c = i and c = -i (whose orbits are exact
// in double) the bound grows at every return, so the lanes cannot certify them, and
// they go to the exact kernel. An attracting cycle (c = -1, period 2; c = -0.1 + 0.1i, a
// fixed point) is certified by its return.
TEST(PortableCertifiedProof, ACycleWithAGrownBoundIsNoProof) {
  PointSet points;
  points.Add(0.0, 1.0);
  points.Add(0.0, -1.0);
  points.Add(-1.0, 0.0);
  points.Add(-0.1, 0.1);
  const PortableRunResult run = RunPortable(points, 30000);
  EXPECT_EQ(run.handed_over, (std::vector<int32_t>{0, 1}));
  for (int p = 0; p < points.size(); ++p) {
    EXPECT_EQ(run.counts[p], testing::IndependentCount(points.cx[p], points.cy[p], 30000));
  }
  // The cycle test ends the attracting orbits long before the count limit.
  EXPECT_LT(run.stats.lane_passes, 3 * 30000);
}

// The orbits of the edge (see proof_points.h), through both feeds, as the drawing's feed
// waits for its first point and keeps a single vector in flight.
TEST(PortableCertifiedProof, EdgeOrbitsGiveTheLongDoubleLoopsCounts) {
  const PointSet points = testing::EdgeOrbitPoints();
  constexpr int16_t kMax = 8000;
  for (const bool waiting : {false, true}) {
    testing::ExpectExtendedCounts(points, RunPortable(points, kMax, waiting).counts, kMax);
  }
}

// A feed that is cancelled after its first count: the kernel stops taking points.
class CancellingFeed : public ArrayFeed {
 public:
  using ArrayFeed::ArrayFeed;
  void Done(int32_t id, int16_t count) override {
    ArrayFeed::Done(id, count);
    ++done;
  }
  bool Cancelled() override { return done > 0; }
  int done = 0;
};

TEST(PortableCertifiedProof, StopsWhenTheFeedIsCancelled) {
  PointSet points;
  points.AddView(-2.0, -1.25, 2.5, 350, 5);
  std::vector<int16_t> counts(points.size(), -2);
  CancellingFeed feed(points, counts);
  EvaluatePortableCertified(feed, 1000);
  EXPECT_GE(feed.done, 1);
  EXPECT_LT(feed.done, 20);
}

}  // namespace
}  // namespace vexa::kernel
