#pragma once

// The points on which both certified kernels' proofs are tried whole, and the checks of
// a run over them; each kernel's test runs them with its own instructions and feeds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ios>
#include <limits>
#include <vector>

#include "point_set.h"
#include "support/independent_escape.h"

namespace vexa::testing {

// The edge of the lanes' range |Cx|, |Cy| <= 2: a point just outside, or NaN or an
// infinity, never runs a pass in the lanes; the edge itself does.
struct ProofRangeCase {
  double cx, cy;
  bool in_range;
};

inline std::vector<ProofRangeCase> ProofRangeCases() {
  const double above = std::nextafter(2.0, 3.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {2.0, 0.0, true},    {-2.0, 0.0, true},    {0.0, 2.0, true},      {0.0, -2.0, true},
      {2.0, 2.0, true},    {-2.0, -2.0, true},   {above, 0.0, false},   {-above, 0.0, false},
      {0.0, above, false}, {0.0, -above, false}, {above, above, false}, {1e300, 0.0, false},
      {nan, 0.0, false},   {0.0, nan, false},    {inf, 0.0, false},     {0.0, -inf, false},
  };
}

// A run at count 100 of the case's point alone: the extended loop's count; lane passes
// only inside the range; outside it only a NaN part, which no first test decides, goes
// to the exact kernel.
inline void ExpectProofRangeRun(const ProofRangeCase& c, int16_t count, int64_t lane_passes,
                                int64_t handed_over) {
  EXPECT_EQ(count, IndependentCount(c.cx, c.cy, 100)) << c.cx << " " << c.cy;
  if (c.in_range) {
    EXPECT_GT(lane_passes, 0) << c.cx << " " << c.cy;
  } else {
    EXPECT_EQ(lane_passes, 0) << c.cx << " " << c.cy;
    EXPECT_EQ(handed_over, std::isnan(c.cx) || std::isnan(c.cy) ? 1 : 0) << c.cx << " " << c.cy;
  }
}

// Slowly settling interior points near the cusp and the necks of the cardioid, and
// orbits near the repelling fixed point 2 of c = -2, whose |z|^2 stays within a few
// units of the last place of 4 for many passes.
inline PointSet EdgeOrbitPoints() {
  PointSet points;
  for (int k = 8; k <= 40; ++k) {
    const double d = std::ldexp(1.0, -k);
    points.Add(0.25 - d, 0.0);
    points.Add(0.25 + d, 0.0);
    points.Add(-0.75, d);
    points.Add(-0.75 + d, d);
    points.Add(-1.25 + d, 0.0);
  }
  for (int k = 1; k <= 600; ++k) {
    points.Add(-2.0 + k * 0x1p-51, 0.0);
    points.Add(-2.0 + k * 0x1p-40, k * 0x1p-60);
    points.Add(std::nextafter(-2.0, -3.0) + k * 0x1p-52, k * 0x1p-52);
  }
  return points;
}

// Every count is the extended loop's; the first few that are not are named.
inline void ExpectExtendedCounts(const PointSet& points, const std::vector<int16_t>& counts,
                                 int16_t max_count) {
  int wrong = 0;
  for (int p = 0; p < points.size(); ++p) {
    const int expected = IndependentCount(points.cx[p], points.cy[p], max_count);
    if (counts[p] != expected && ++wrong <= 5) {
      ADD_FAILURE() << std::hexfloat << "c = (" << points.cx[p] << ", " << points.cy[p]
                    << "): " << counts[p] << " instead of " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace vexa::testing
