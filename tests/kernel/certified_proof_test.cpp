#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kernel/certified_escape.h"
#include "point_set.h"
#include "proof_exact.h"
#include "proof_points.h"
#include "support/independent_escape.h"

#if VEXAPLOT_HAVE_MPFR
#include <mpfr.h>
#endif

// The certified kernel's own pass and escape test against the inequalities its proof
// claims for them, computed exactly; and points on the edges the proof relies on, whose
// counts come from the plain long double loop.
namespace vexa::kernel {
namespace {

constexpr double kU = 0x1p-53;

std::vector<CertifiedIsa> AvailableIsas() {
  std::vector<CertifiedIsa> isas;
  for (CertifiedIsa isa : {CertifiedIsa::kAvx2, CertifiedIsa::kAvx512}) {
    if (CertifiedIsaAvailable(isa)) isas.push_back(isa);
  }
  return isas;
}

#if VEXAPLOT_HAVE_MPFR

using testing::AdversarialStates;
using testing::Exact;
using testing::PassState;

// The pass states of these tests, from their own fixed seed.
std::vector<PassState> AdversarialStates() {
  return AdversarialStates(19);
}

TEST(CertifiedProofTest, LanePassIsThePlainPassWithinItsRoundingErrors) {
  const std::vector<CertifiedIsa> isas = AvailableIsas();
  if (isas.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  Exact exact;
  for (CertifiedIsa isa : isas) {
    double worst[3] = {};
    for (const PassState& s : AdversarialStates()) {
      const CertifiedLaneState next = CertifiedLanePass(isa, s.pr, s.pi, s.e, s.cx, s.cy);
      worst[0] = std::max(worst[0], exact.Error(next.pr, s.pr, s.pi, s.cx, s.cy, 0));
      worst[1] = std::max(worst[1], exact.Error(next.pi, s.pr, s.pi, s.cx, s.cy, 1));
      worst[2] = std::max(worst[2], exact.Error(next.mag, s.pr, s.pi, s.cx, s.cy, 2));
    }
    // The proof's step 3 (plain real 12.002u, imaginary 6.0011u) and step 5 (|p|^2
    // within 2.01u of it, at most 8.05u at |p| < R).
    EXPECT_LE(worst[0], 12.002);
    EXPECT_LE(worst[1], 6.0011);
    EXPECT_LE(worst[2], 8.05);
  }
}

// Step 4: E' >= E (2|p| + E) + 29.9u, the slack that covers both evaluations' errors in
// a pass (25.09u) and the rounding of |z|^2 (16.09u). A per-pass constant half as large,
// a bound without the root estimate's factor K or without its E^2 term fails here.
TEST(CertifiedProofTest, LanePassBoundCoversTheNextPass) {
  const std::vector<CertifiedIsa> isas = AvailableIsas();
  if (isas.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  Exact exact;
  for (CertifiedIsa isa : isas) {
    int failures = 0;
    for (const PassState& s : AdversarialStates()) {
      const CertifiedLaneState next = CertifiedLanePass(isa, s.pr, s.pi, s.e, s.cx, s.cy);
      if (exact.StepFourSign(next.bound, s.pr, s.pi, s.e, 29.9 * kU) < 0) {
        if (++failures <= 5) {
          ADD_FAILURE() << std::hexfloat << "p = (" << s.pr << ", " << s.pi << "), E = " << s.e
                        << ": E' = " << next.bound;
        }
      }
    }
    EXPECT_EQ(failures, 0) << "isa " << static_cast<int>(isa);
  }
}

// Step 4 where m falls below the normal range, or is 0: the squares in m lose their
// relative precision there, and AVX2's root is taken of m raised to 2^-120 (AVX-512VL's
// estimate turns infinite instead, which no test passes). Iterates from zero to just
// above 2^-60, where the raise ends, with c on the edge of the proof's range.
TEST(CertifiedProofTest, LanePassBoundCoversTinyIterates) {
  const std::vector<CertifiedIsa> isas = AvailableIsas();
  if (isas.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  Exact exact;
  const double parts[] = {0.0,      0x1p-1074, 0x1p-1040, 0x1p-600,     0x1p-540,
                          0x1p-100, 0x1p-61,   0x1p-60,   0x1.0001p-60, 0x1p-59};
  const double bounds[] = {0.0, 0x1p-60, 0x1p-30, 0x1p-4, 0.99};
  for (CertifiedIsa isa : isas) {
    int failures = 0;
    for (const double pr : parts) {
      for (const double pi : parts) {
        for (const double e : bounds) {
          for (const double c : {2.0, -2.0, 0x1p-1074}) {
            const CertifiedLaneState next = CertifiedLanePass(isa, pr, -pi, e, c, c);
            if (exact.StepFourSign(next.bound, pr, -pi, e, 29.9 * kU) < 0 && ++failures <= 5) {
              ADD_FAILURE() << std::hexfloat << "p = (" << pr << ", " << -pi << "), E = " << e
                            << ", c = " << c << ": E' = " << next.bound;
            }
          }
        }
      }
    }
    EXPECT_EQ(failures, 0) << "isa " << static_cast<int>(isa);
  }
}

// The bound is the kernel's claim about the extended orbit: along orbits that stay
// near the bailout circle for long, the distance between the extended orbit and the
// lane's plain one never exceeds it.
TEST(CertifiedProofTest, LaneBoundContainsTheExtendedOrbit) {
  const std::vector<CertifiedIsa> isas = AvailableIsas();
  if (isas.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  // Near the repelling fixed point z = 2 of c = -2 and near the boundary of the
  // cardioid, orbits wander close to |z| = 2 or settle slowly.
  const double points[][2] = {{-2.0 + 0x1p-40, 0.0},      {-2.0 + 0x1p-30, 0x1p-32},
                              {-1.99999, 0.00001},        {0.2500001, 0.0},
                              {-0.7500001, 0.0000001},    {-0.743643887037151, 0.131825904205330},
                              {-1.7497591451303665, 0.0}, {0.0, 1.0},
                              {-0.1011, 0.9563},          {0.37, 0.1}};
  for (CertifiedIsa isa : isas) {
    for (const auto& c : points) {
      double pr = c[0];
      double pi = c[1];
      double xr = c[0];
      double xi = c[1];
      double e = 0.0;
      for (int n = 0; n < 3000; ++n) {
        const CertifiedLaneState next = CertifiedLanePass(isa, pr, pi, e, c[0], c[1]);
        // The lanes take a pass only while m + 4 E' < 4.
        if (!(next.mag + 4.0 * next.bound < 4.0)) break;
        // The extended pass, written out from its definition.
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
}

// Step 5: a yes from the escape test must leave the extended |z|^2 at 4 or more for
// every orbit within the bound, which holds when m (1 - 4.02u) - E' > 4. The states sit
// within a few units of the last place of the test's edge, m - E' = 4.
TEST(CertifiedProofTest, EscapeCertainOnlyWhenTheRoundingCannotUndoIt) {
  Exact exact;
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int said_yes = 0;
  for (int n = 0; n < 4000; ++n) {
    // m over the range an escape can have (below 47), denser near 4.
    const double m = 4.0 + 43.0 * std::pow(unit(random), 4.0);
    const double step = std::ldexp(1.0, std::ilogb(m) - 52);  // a unit of m's last place
    for (int k = -4; k <= 40; ++k) {
      // m - e = 4 + k units exactly, when it is representable; else the nearest.
      const double e = (m - 4.0) - k * step;
      if (e < 0.0) continue;
      const bool yes = CertifiedEscapeCertain(m, e);
      said_yes += yes;
      if (yes) {
        ASSERT_TRUE(exact.EscapeGuaranteed(m, e)) << std::hexfloat << "m = " << m << ", e = " << e;
      }
    }
  }
  // And it is a test that decides: far enough from the edge it says yes.
  EXPECT_GT(said_yes, 0);
  EXPECT_TRUE(CertifiedEscapeCertain(4.5, 0.25));
  EXPECT_FALSE(CertifiedEscapeCertain(4.5, 0.5));
}

#endif  // VEXAPLOT_HAVE_MPFR

using testing::ArrayFeed;
using testing::PointSet;

struct CertifiedRun {
  std::vector<int16_t> counts;
  CertifiedStats stats;
  std::vector<int32_t> handed_over;
};

CertifiedRun RunCertified(const PointSet& points, int16_t max_count, CertifiedIsa isa) {
  CertifiedRun run;
  run.counts.assign(points.size(), -2);
  run.stats.handed_over_ids = &run.handed_over;
  ArrayFeed feed(points, run.counts);
  CertifiedOptions options;
  options.isa = isa;
  options.stats = &run.stats;
  EvaluateCertified(feed, max_count, options);
  return run;
}

// The lanes' constants hold for |Cx|, |Cy| <= 2 only. Outside the range a point escapes
// at the first test, which the lanes compute as the extended loop does.
TEST(CertifiedProofTest, OnlyPointsInTheProofsRangeEnterTheLanes) {
  const std::vector<CertifiedIsa> isas = AvailableIsas();
  if (isas.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  for (CertifiedIsa isa : isas) {
    for (const testing::ProofRangeCase& c : testing::ProofRangeCases()) {
      PointSet points;
      points.Add(c.cx, c.cy);
      const CertifiedRun run = RunCertified(points, 100, isa);
      testing::ExpectProofRangeRun(c, run.counts[0], run.stats.lane_passes, run.stats.handed_over);
    }
  }
}

// An orbit that returns to a kept state bit for bit proves nothing if its bound has
// grown meanwhile: on the repelling cycles of c = i and c = -i (Misiurewicz points,
// whose orbits are exact in double) the bound grows at every return, so the lanes
// cannot certify them, and they go to the exact kernel.
TEST(CertifiedProofTest, ACycleWithAGrownBoundIsNoProof) {
  const std::vector<CertifiedIsa> isas = AvailableIsas();
  if (isas.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  PointSet points;
  points.Add(0.0, 1.0);
  points.Add(0.0, -1.0);
  for (CertifiedIsa isa : isas) {
    const CertifiedRun run = RunCertified(points, 2000, isa);
    EXPECT_EQ(run.handed_over, (std::vector<int32_t>{0, 1}));
    for (int p = 0; p < points.size(); ++p) {
      EXPECT_EQ(run.counts[p], testing::IndependentCount(points.cx[p], points.cy[p], 2000));
    }
  }
}

// Step 6 in a table: only a return to the kept state bit for bit, with a bound no
// larger than the kept one, proves anything. The states are the fixed point 1/4 of
// c = 3/16 and its neighbours.
TEST(CertifiedProofTest, CycleTestNeedsTheSameStateAndNoLargerBound) {
  const double next = std::nextafter(0.25, 1.0);
  struct Case {
    double pr, pi, bound;
    bool proves;
  };
  const Case cases[] = {
      {0.25, 0.0, 0x1p-40, true},                        // the same bound
      {0.25, 0.0, 0x1p-41, true},                        // a smaller one
      {0.25, 0.0, std::nextafter(0x1p-40, 1.0), false},  // one unit larger
      {0.25, 0.0, 0x1p-20, false},                       // grown
      {next, 0.0, 0x1p-41, false},                       // another real part
      {0.25, 0x1p-1074, 0x1p-41, false},                 // another imaginary part
      {0.25, 0.0, std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CertifiedCycleProvesNoEscape(c.pr, c.pi, c.bound, 0.25, 0.0, 0x1p-40), c.proves)
        << std::hexfloat << c.pr << " " << c.pi << " " << c.bound;
  }
}

// The orbits of the edge (see proof_points.h).
TEST(CertifiedProofTest, EdgeOrbitsGiveTheLongDoubleLoopsCounts) {
  const std::vector<CertifiedIsa> isas = AvailableIsas();
  if (isas.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  const PointSet points = testing::EdgeOrbitPoints();
  constexpr int16_t kMax = 8000;
  for (CertifiedIsa isa : isas) {
    testing::ExpectExtendedCounts(points, RunCertified(points, kMax, isa).counts, kMax);
  }
}

}  // namespace
}  // namespace vexa::kernel
