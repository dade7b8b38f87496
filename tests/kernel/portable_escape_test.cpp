#include "kernel/portable_escape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kernel/escape.h"
#include "kernel/extended_pass.h"
#include "kernel/portable_certified.h"
#include "kernel/x87_float.h"
#include "point_set.h"

// The portable kernel against the plain extended loop, point by point, where its proof
// is hardest: orbits through |z|^2 near 4, the real and imaginary axes (where the real
// part's sums are so often exact ties), dyadic points whose arithmetic stays exact for
// many passes, the boundary, deep points, tiny and huge c, and counts up to 32767.

namespace vexa::kernel {
namespace {

#ifdef NDEBUG
constexpr int kScale = 1;
#else
constexpr int kScale = 20;  // a debug build, also run under the sanitizers, does less
#endif

struct Point {
  double cx;
  double cy;
};

// The counts of the portable certified kernel, which hands the points it cannot decide
// to the portable exact kernel, for the points in order, through a feed that wants
// throughput or one that waits for its first point.
std::vector<int16_t> CertifiedCounts(const std::vector<Point>& points, int max_count,
                                     bool waiting) {
  testing::PointSet set;
  for (const Point& c : points) set.Add(c.cx, c.cy);
  std::vector<int16_t> counts(points.size(), -2);
  if (waiting) {
    testing::WaitingFeed feed(set, counts);
    EvaluatePortableCertified(feed, static_cast<int16_t>(max_count));
  } else {
    testing::ArrayFeed feed(set, counts);
    EvaluatePortableCertified(feed, static_cast<int16_t>(max_count));
  }
  return counts;
}

// Every point's count by the portable kernel, and by the portable certified kernel in
// front of it, is the extended loop's; returns the exact kernel's statistics.
template <class E>
PortableStats ExpectSameCounts(const std::vector<Point>& points, int max_count) {
  PortableStats stats;
  std::vector<int> expected;
  for (const Point& c : points) expected.push_back(EscapeCountIn<E>(c.cx, c.cy, max_count));
  for (std::size_t p = 0; p < points.size(); ++p) {
    const Point& c = points[p];
    const int got = PortableEscapeCountIn<E>(c.cx, c.cy, max_count, &stats);
    if (got != expected[p]) {
      ADD_FAILURE() << std::hexfloat << "c = (" << c.cx << ", " << c.cy << ") at " << max_count
                    << ": portable " << got << ", extended " << expected[p];
      break;
    }
  }
  for (const bool waiting : {false, true}) {
    const std::vector<int16_t> certified = CertifiedCounts(points, max_count, waiting);
    for (std::size_t p = 0; p < points.size(); ++p) {
      if (certified[p] != expected[p]) {
        ADD_FAILURE() << std::hexfloat << "c = (" << points[p].cx << ", " << points[p].cy << ") at "
                      << max_count << ": certified " << certified[p] << ", extended " << expected[p]
                      << (waiting ? " (waiting feed)" : "");
        break;
      }
    }
  }
  return stats;
}

std::vector<Point> Grid(int side, double x0, double y0, double width) {
  std::vector<Point> points;
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      points.push_back({x0 + width * i / (side - 1), y0 + width * j / (side - 1)});
    }
  }
  return points;
}

double Unit(std::mt19937_64& rng) {
  return static_cast<double>(rng() >> 11) * 0x1p-53;
}

TEST(PortableEscape, GridOfThePlane) {
  const PortableStats stats =
      ExpectSameCounts<long double>(Grid(kScale == 1 ? 200 : 50, -2.25, -1.5, 3.0), 1000);
  // The fast passes carry nearly all the work.
  EXPECT_LT(static_cast<double>(stats.fallbacks + stats.redos),
            0.02 * static_cast<double>(stats.passes));
  std::printf("%lld passes, %lld redone exactly in doubles, %lld in extended precision\n",
              static_cast<long long>(stats.passes), static_cast<long long>(stats.redos),
              static_cast<long long>(stats.fallbacks));
}

TEST(PortableEscape, NearTheEscapeCircle) {
  // c on |c| = 2 to within a few units, so that |z_1|^2 = |c|^2 lies next to 4, and c
  // whose later iterates come near it: points just inside and outside the circle.
  std::mt19937_64 rng(11);
  std::vector<Point> points;
  for (int k = 0; k < 200'000 / kScale; ++k) {
    const double cx = -2.0 + 4.0 * Unit(rng);
    double cy = std::sqrt(4.0 - cx * cx);
    for (int step = static_cast<int>(rng() % 7) - 3; step != 0; step += step > 0 ? -1 : 1) {
      cy = std::nextafter(cy, step > 0 ? 4.0 : 0.0);
    }
    points.push_back({cx, (rng() & 1) != 0 ? cy : -cy});
    // The pre-images: c with z_2 = c^2 + c near the circle, along rays.
    const double angle = 6.283185307179586 * Unit(rng);
    const double radius = 1.0 + Unit(rng);
    points.push_back({radius * std::cos(angle), radius * std::sin(angle)});
  }
  const PortableStats stats = ExpectSameCounts<long double>(points, 200);
  EXPECT_GT(stats.passes, 0);
}

TEST(PortableEscape, MagnitudeThatOnlyTheExtendedSumBringsToFour) {
  // c = z_1 with Zr2 + Zi2 just below 4 - 2^-52, the point halfway below 4: the
  // extended sum rounds to that point and then to 4, the plain one to the double below
  // 4. Only |z_1|^2 tells whether the count is 1 or more.
  int found = 0;
  for (int k = 1; k <= 8; ++k) {
    const double cx = 2.0 - k * 0x1p-52;
    const double zr2 = static_cast<double>(static_cast<long double>(cx) * cx);
    const long double target = 4.0L - 0x1p-52L - 0x1p-64L;
    double cy = std::sqrt(static_cast<double>(target - zr2));
    for (int step = 0; step < 400; ++step, cy = std::nextafter(cy, 0.0)) {
      const double zi2 = static_cast<double>(static_cast<long double>(cy) * cy);
      const bool extended = static_cast<double>(static_cast<long double>(zi2) + zr2) >= 4.0;
      if (!extended || zi2 + zr2 >= 4.0) continue;
      ++found;
      for (const Point c : {Point{cx, cy}, Point{-cx, cy}, Point{cx, -cy}, Point{cy, cx}}) {
        ASSERT_EQ(PortableEscapeCountIn<long double>(c.cx, c.cy, 100),
                  EscapeCountIn<long double>(c.cx, c.cy, 100))
            << std::hexfloat << c.cx << " " << c.cy;
        ASSERT_EQ(PortableEscapeCountIn<SoftExtended>(c.cx, c.cy, 100),
                  EscapeCountIn<long double>(c.cx, c.cy, 100));
      }
    }
  }
  EXPECT_GT(found, 0);
  std::printf("%d points whose |z_1|^2 reaches 4 in extended precision only\n", found);
}

TEST(PortableEscape, RealAndImaginaryAxes) {
  std::mt19937_64 rng(12);
  std::vector<Point> points;
  for (int k = 0; k < 4'000 / kScale; ++k) {
    points.push_back({-2.0 + 2.25 * Unit(rng), 0.0});
    points.push_back({-2.0 + 2.25 * Unit(rng), -0.0});
    points.push_back({0.0, -1.2 + 2.4 * Unit(rng)});
  }
  for (double x :
       {-2.0, -1.75, -1.5, -1.25, -1.0, -0.75, 0.0, 0.25, 0.25 + 0x1p-52, -2.0 - 0x1p-51})
    points.push_back({x, 0.0});
  points.push_back({0.0, 1.0});
  points.push_back({0.0, -1.0});
  const PortableStats stats = ExpectSameCounts<long double>(points, 2000);
  std::printf("%lld passes, %lld in extended precision\n", static_cast<long long>(stats.passes),
              static_cast<long long>(stats.fallbacks));
}

TEST(PortableEscape, DyadicPoints) {
  // c = (i, j) 2^-k: exact sums and products for the first passes, ties afterwards.
  std::vector<Point> points;
  for (int k : {2, 4, 6, 8, 13, 26}) {
    const double unit = std::ldexp(1.0, -k);
    for (int n = 0; n < 3000 / kScale; ++n) {
      const int i = static_cast<int>((n * 7919) % 1200) - 800;
      const int j = static_cast<int>((n * 104729) % 1200) - 600;
      points.push_back({std::ldexp(i, -std::min(k, 9)) * 0.25 + unit * (n % 3),
                        std::ldexp(j, -std::min(k, 9)) * 0.25 - unit * (n % 5)});
    }
  }
  ExpectSameCounts<long double>(points, 2000);
}

TEST(PortableEscape, BoundaryAndDeepPointsAtHighCounts) {
  std::mt19937_64 rng(13);
  const Point centres[] = {{-0.743643887037151, 0.131825904205330},
                           {-1.7499576, 0.0},
                           {0.25000000000000006, 0.0},
                           {-0.75, 0.1},
                           {-1.25066, 0.02012},
                           {0.001643721971153, -0.822467633298876},
                           {-0.1011, 0.9563},
                           {-1.401155189, 0.0},
                           {0.2925755, -0.0149977}};
  std::vector<Point> points;
  for (int k = 0; k < 1500 / kScale; ++k) {
    const Point& centre = centres[k % std::size(centres)];
    const double scale = std::ldexp(1.0, -static_cast<int>(rng() % 45));
    points.push_back(
        {centre.cx + scale * (Unit(rng) - 0.5), centre.cy + scale * (Unit(rng) - 0.5)});
  }
  const PortableStats stats = ExpectSameCounts<long double>(points, 32767);
  std::printf("%lld passes, %lld in extended precision\n", static_cast<long long>(stats.passes),
              static_cast<long long>(stats.fallbacks));
}

TEST(PortableEscape, TinyHugeAndOddC) {
  std::vector<Point> points;
  const double values[] = {0.0,
                           -0.0,
                           std::numeric_limits<double>::denorm_min(),
                           -1e-310,
                           1e-300,
                           0x1p-451,
                           0x1p-450,
                           -0x1p-449,
                           0x1p-226,
                           1e-150,
                           1e-20,
                           0.5,
                           2.0,
                           -2.0,
                           4.0,
                           std::nextafter(4.0, 5.0),
                           -4.0,
                           1e10,
                           1e300,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (double x : values) {
    for (double y : values) points.push_back({x, y});
  }
  ExpectSameCounts<long double>(points, 3000);
  // The count limit's ends.
  for (int max_count : {-1, 0, 1, 2, 63, 64, 65, 128, 129}) {
    ExpectSameCounts<long double>({{0.0, 0.0}, {-0.1, 0.2}, {1.0, 1.0}, {3.0, 0.0}, {-1.0, 0.0}},
                                  max_count);
  }
}

TEST(PortableEscape, WithTheModelAsItsExtendedType) {
  // As on a machine without the x87: the fallback passes through the model.
  std::vector<Point> points = Grid(60 / (kScale > 1 ? 3 : 1), -2.25, -1.5, 3.0);
  for (int k = 0; k < 300 / kScale; ++k) points.push_back({-2.0 + 2.25 * k / 300.0, 0.0});
  ExpectSameCounts<SoftExtended>(points, 1000);
  for (const Point& c : points) {
    ASSERT_EQ(PortableEscapeCountIn<SoftExtended>(c.cx, c.cy, 1000),
              EscapeCountIn<long double>(c.cx, c.cy, 1000));
  }
}

// The portable pass against the extended one, iterate by iterate, bit for bit; false
// after reporting the first difference.
bool SameOrbit(Point c, int passes) {
  double zr = 0.0, zi = 0.0, pzr = 0.0, pzi = 0.0;
  for (int n = 0; n < passes; ++n) {
    const bool escaped = ExtendedPassIn<long double>(zr, zi, c.cx, c.cy);
    const bool portable = PortablePassIn<long double>(pzr, pzi, c.cx, c.cy);
    if (escaped != portable || std::memcmp(&zr, &pzr, sizeof zr) != 0 ||
        std::memcmp(&zi, &pzi, sizeof zi) != 0) {
      ADD_FAILURE() << std::hexfloat << "c = (" << c.cx << ", " << c.cy << "), pass " << n
                    << ": extended (" << zr << ", " << zi << "), portable (" << pzr << ", " << pzi
                    << ")";
      return false;
    }
    if (escaped) break;
  }
  return true;
}

TEST(PortableEscape, PassIsTheExtendedPassBitForBit) {
  // Among them two points whose orbits reach a halfway Zr2 - Zi2 + Cx where Zr2 - Zi2
  // does not fit in 64 bits, so that the extended evaluation rounds it off the halfway
  // point: the tie rule must refuse those.
  std::vector<Point> points = {{-0x1.0009be94baee4p+0, 0x1.d9f0c02e586bcp-11},
                               {-0x1.66b261072cf92p+0, 0x1.d2839e6308cacp-18},
                               // Signed zeros, whose signs the iterates keep.
                               {-1.5, -0.0},
                               {0.2, -0.0},
                               {-0.0, -0.0},
                               {-0.0, 0.5},
                               {0.0, -0.0},
                               {-2.0, -0.0},
                               {-1.0, -0.0}};
  std::mt19937_64 rng(15);
  const Point centres[] = {{-0.743643887037151, 0.131825904205330},
                           {-1.25066, 0.02012},
                           {-1.401155189, 0.0},
                           {-1.0, 0.0},
                           {-0.1, 0.65},
                           {0.25, 0.0}};
  for (int k = 0; k < 3000 / kScale; ++k) {
    const Point& centre = centres[k % std::size(centres)];
    const double scale = std::ldexp(1.0, -static_cast<int>(rng() % 45));
    points.push_back(
        {centre.cx + scale * (Unit(rng) - 0.5), centre.cy + scale * (Unit(rng) - 0.5)});
  }
  for (const Point& c : Grid(kScale == 1 ? 100 : 30, -2.25, -1.5, 3.0)) points.push_back(c);
  for (const Point& c : points) ASSERT_TRUE(SameOrbit(c, 5000));
}

// States where the quick proof fails most: short significands, whose products and sums
// land on or next to the points halfway between doubles, and values of every binade the
// orbits reach, signed zeros among them. Each pass must be the extended one bit for bit,
// whether the proof, the exact redo in doubles or the extended type computes it.
TEST(PortableEscape, RedoOfFailedProofsIsTheExtendedPass) {
  std::mt19937_64 rng(16);
  auto value = [&](double limit) {
    const int bits = 1 + static_cast<int>(rng() % 53);
    const double mantissa = std::ldexp(static_cast<double>(rng() >> (64 - bits)), -bits);
    const int scale =
        rng() % 8 == 0 ? -static_cast<int>(rng() % 440) : -static_cast<int>(rng() % 6);
    const double v = std::min(limit, std::ldexp(mantissa, scale + 2));
    return (rng() & 1) != 0 ? -v : v;
  };
  int differences = 0;
  for (int k = 0; k < 2'000'000 / kScale; ++k) {
    const double cx = value(4.0);
    const double cy = value(4.0);
    double zr = value(3.0);
    double zi = value(3.0);
    double ezr = zr;
    double ezi = zi;
    const bool escaped = PortablePassIn<long double>(zr, zi, cx, cy);
    const bool expected = ExtendedPassIn<long double>(ezr, ezi, cx, cy);
    if ((escaped != expected || std::memcmp(&zr, &ezr, sizeof zr) != 0 ||
         std::memcmp(&zi, &ezi, sizeof zi) != 0) &&
        ++differences <= 5) {
      ADD_FAILURE() << std::hexfloat << "c = (" << cx << ", " << cy << "): (" << zr << ", " << zi
                    << ") instead of (" << ezr << ", " << ezi << ")";
    }
  }
  EXPECT_EQ(differences, 0);
  // And the redo takes nearly all the passes whose proof fails on the plane's grid.
  PortableStats stats;
  for (const Point& c : Grid(kScale == 1 ? 100 : 30, -2.25, -1.5, 3.0))
    PortableEscapeCountIn<long double>(c.cx, c.cy, 1000, &stats);
  EXPECT_GT(stats.redos, 100 * stats.fallbacks);
}

TEST(PortableEscape, IsTheKernelsEscapeCount) {
  std::mt19937_64 rng(14);
  for (int k = 0; k < 2000 / kScale; ++k) {
    const double cx = -2.25 + 3.0 * Unit(rng);
    const double cy = -1.5 + 3.0 * Unit(rng);
    ASSERT_EQ(PortableEscapeCount(cx, cy, 3000), EscapeCount(cx, cy, 3000)) << cx << " " << cy;
  }
}

}  // namespace
}  // namespace vexa::kernel
