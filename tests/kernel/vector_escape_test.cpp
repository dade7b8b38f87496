#include "kernel/vector_escape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "kernel/certified_escape.h"
#include "kernel/escape.h"
#include "kernel/extended.h"
#include "point_set.h"
#include "support/mpfr_reference.h"

namespace vexa::kernel {
namespace {

using testing::PointSet;

using testing::ArrayFeed;
using testing::WaitingFeed;

// Every kernel against EscapeCount, point by point, for a feed that wants throughput
// and for one that waits for its first point: the scalar one, the exact vector kernel
// and the certified one with each instruction set the processor has.
void ExpectSameCounts(const PointSet& points, int16_t max_count) {
  const int n = static_cast<int>(points.cx.size());
  std::vector<int16_t> expected(n);
  for (int p = 0; p < n; ++p) expected[p] = EscapeCount(points.cx[p], points.cy[p], max_count);
  struct Kernel {
    const char* name;
    EscapeKernel kernel;
    CertifiedIsa isa;
  };
  const Kernel kernels[] = {{"scalar", EscapeKernel::kScalar, CertifiedIsa::kBest},
                            {"exact vector", EscapeKernel::kVector, CertifiedIsa::kBest},
                            {"certified AVX2", EscapeKernel::kCertified, CertifiedIsa::kAvx2},
                            {"certified AVX-512", EscapeKernel::kCertified, CertifiedIsa::kAvx512}};
  for (const Kernel& k : kernels) {
    const bool available = k.kernel == EscapeKernel::kScalar ||
                           (k.kernel == EscapeKernel::kVector ? VectorKernelAvailable()
                                                              : CertifiedIsaAvailable(k.isa));
    if (!available) continue;
    std::vector<int16_t> counts(n, -2);
    std::vector<int16_t> waited(n, -2);
    WaitingFeed feed(points, waited);
    if (k.kernel == EscapeKernel::kScalar) {
      // One point after the other, whatever the feed wants.
      EscapeCounts(points.cx.data(), points.cy.data(), n, max_count, counts.data(), k.kernel);
      waited = counts;
    } else if (k.kernel == EscapeKernel::kVector) {
      EscapeCounts(points.cx.data(), points.cy.data(), n, max_count, counts.data(), k.kernel);
      EvaluateFeed(feed, max_count, k.kernel);
    } else {
      CertifiedOptions options;
      options.isa = k.isa;
      ArrayFeed all(points, counts);
      EvaluateCertified(all, max_count, options);
      EvaluateCertified(feed, max_count, options);
    }
    for (int p = 0; p < n; ++p) {
      ASSERT_TRUE(counts[p] == expected[p] && waited[p] == expected[p])
          << k.name << ", point " << p << " (" << std::hexfloat << points.cx[p] << ", "
          << points.cy[p] << "): " << counts[p] << " and " << waited[p] << " instead of "
          << expected[p];
    }
  }
}

// ---- Single passes from arbitrary states, against ExtendedPass bit for bit.

struct States {
  std::vector<double> zr, zi, cx, cy;
  void Add(double a, double b, double x, double y) {
    zr.push_back(a);
    zi.push_back(b);
    cx.push_back(x);
    cy.push_back(y);
  }
};

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Zero, or a magnitude in [2^-480, 2^501]: where the kernel keeps its iterates.
bool InKernelRange(double v) {
  return v == 0.0 || (std::fabs(v) >= 0x1p-480 && std::fabs(v) <= 0x1p501);
}

// Every pass equals ExtendedPass bit for bit; kept counts the passes the vector
// arithmetic kept without the fallback.
void ExpectExactPasses(const States& s, int* kept = nullptr) {
  const int n = static_cast<int>(s.zr.size());
  std::vector<double> zr = s.zr;
  std::vector<double> zi = s.zi;
  std::unique_ptr<bool[]> escaped(new bool[n]);
  std::unique_ptr<bool[]> redone(new bool[n]);
  VectorPasses(zr.data(), zi.data(), s.cx.data(), s.cy.data(), n, escaped.get(), redone.get());
  int kept_passes = 0;
  for (int p = 0; p < n; ++p) {
    double r = s.zr[p];
    double i = s.zi[p];
    const bool e = ExtendedPass(r, i, s.cx[p], s.cy[p]);
    ASSERT_TRUE(Bits(zr[p]) == Bits(r) && Bits(zi[p]) == Bits(i) && escaped[p] == e)
        << std::hexfloat << "state " << p << ": z = (" << s.zr[p] << ", " << s.zi[p] << "), c = ("
        << s.cx[p] << ", " << s.cy[p] << ") gives (" << zr[p] << ", " << zi[p] << ") instead of ("
        << r << ", " << i << ")";
    // A pass the kernel keeps leaves an iterate from which the next pass is exact
    // again, unless the point escaped.
    if (!redone[p]) {
      ++kept_passes;
      ASSERT_TRUE(escaped[p] || (InKernelRange(zr[p]) && InKernelRange(zi[p])))
          << std::hexfloat << "state " << p << " leaves (" << zr[p] << ", " << zi[p] << ")";
    }
  }
  if (kept != nullptr) *kept = kept_passes;
}

class PassTest : public ::testing::Test {
 protected:
  double Uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  }
  // A random magnitude between 2^lo and 2^hi with a random sign.
  double Scaled(int lo, int hi) {
    const double v = std::ldexp(Uniform(1.0, 2.0), static_cast<int>(Uniform(lo, hi + 1)));
    return random() % 2 ? v : -v;
  }
  // A number with few significant bits: its square or product lands exactly on, or
  // next to, a halfway point between doubles.
  double Short(int bits, int exponent) {
    const auto m = static_cast<double>((random() >> (64 - bits)) | (uint64_t{1} << (bits - 1)));
    const double v = std::ldexp(m, exponent - bits + 1);
    return random() % 2 ? v : -v;
  }
  double Nudge(double v, int ulps) {
    for (int u = 0; u < std::abs(ulps); ++u) v = std::nextafter(v, ulps > 0 ? 1e300 : -1e300);
    return v;
  }

  std::mt19937_64 random{2024};
  States states;
};

TEST_F(PassTest, OrdinaryStates) {
  for (int n = 0; n < 200000; ++n) {
    states.Add(Uniform(-2, 2), Uniform(-2, 2), Uniform(-2, 2), Uniform(-2, 2));
  }
  for (int n = 0; n < 200000; ++n) {
    states.Add(Scaled(-60, 1), Scaled(-60, 1), Scaled(-60, 1), Scaled(-60, 1));
  }
  int kept = 0;
  ExpectExactPasses(states, &kept);
  // The fallback is rare: nearly every pass is the vector arithmetic's own.
  EXPECT_GT(kept, 360000);
}

TEST_F(PassTest, CancellationInTheImaginaryPart) {
  // Cy + Zi Zr 2 cancelling by 1 to 52 bits: the first rounding of the product grows
  // against the result until the kernel must hand the pass to the fallback.
  for (int n = 0; n < 200000; ++n) {
    const double zr = Scaled(-20, 1);
    const double zi = Scaled(-20, 1);
    const double cy = -2 * zi * zr * (1 + std::ldexp(random() % 2 ? 1 : -1, -1 - n % 52));
    states.Add(zr, zi, Uniform(-2, 2), Nudge(cy, static_cast<int>(Uniform(-3, 3))));
  }
  int kept = 0;
  ExpectExactPasses(states, &kept);
  EXPECT_GT(kept, 10000);
  EXPECT_LT(kept, 190000);
}

TEST_F(PassTest, CancellationInTheRealPart) {
  // Zr2 - Zi2 + Cx cancelling by 1 to 52 bits, with Zi2 a tiny fraction of Zr2 (or
  // the other way round): Zr2 - Zi2 needs more than 64 bits, and its first rounding
  // grows against the result.
  for (int n = 0; n < 300000; ++n) {
    const double zr = Uniform(-2, 2);
    const double zi = std::ldexp(zr * Uniform(0.5, 1), -static_cast<int>(Uniform(6, 45)));
    const double big = n % 2 ? zr : zi;
    const double small = n % 2 ? zi : zr;
    const double cx =
        -(big * big - small * small) * (1 + std::ldexp(random() % 2 ? 1 : -1, -1 - (n / 2) % 52));
    states.Add(big, small, Nudge(cx, static_cast<int>(Uniform(-3, 3))), Uniform(-2, 2));
  }
  int kept = 0;
  ExpectExactPasses(states, &kept);
  EXPECT_GT(kept, 10000);
  EXPECT_LT(kept, 290000);
}

TEST_F(PassTest, ShortMantissas) {
  // Squares, products and sums that fall exactly on halfway points or next to them.
  for (int n = 0; n < 300000; ++n) {
    const int bits = 26 + static_cast<int>(random() % 8);
    const double zr = Short(bits, static_cast<int>(Uniform(-3, 1)));
    const double zi = Short(bits, static_cast<int>(Uniform(-3, 1)));
    const double cx = Short(static_cast<int>(20 + random() % 34), static_cast<int>(Uniform(-3, 1)));
    const double cy = Short(static_cast<int>(20 + random() % 34), static_cast<int>(Uniform(-3, 1)));
    states.Add(zr, zi, cx, cy);
  }
  ExpectExactPasses(states);
}

TEST_F(PassTest, MagnitudesNearFour) {
  for (int n = 0; n < 200000; ++n) {
    const double a = Uniform(0, 6.283185307179586);
    states.Add(Nudge(2 * std::cos(a), static_cast<int>(Uniform(-3, 3))),
               Nudge(2 * std::sin(a), static_cast<int>(Uniform(-3, 3))), Uniform(-2, 2),
               Uniform(-2, 2));
  }
  ExpectExactPasses(states);
}

TEST_F(PassTest, ResultsBelowTheExactRange) {
  // From iterates inside the range, results that fall below 2^-480: squares of small
  // parts, and sums that cancel almost completely.
  for (int n = 0; n < 100000; ++n) {
    const double small = Scaled(-300, -200);
    states.Add(small, Scaled(-479, -300), 0.0, Scaled(-479, -250));
    states.Add(Scaled(-479, -241), 0.0, 0.0, 0.0);
    const double zr = Uniform(-2, 2);
    states.Add(zr, 0.0, Nudge(-(zr * zr), static_cast<int>(Uniform(-3, 3))), 0.0);
    states.Add(Uniform(-2, 2), 0.0, Uniform(-2, 2), 0.0);
  }
  ExpectExactPasses(states);
}

TEST_F(PassTest, EdgesOfTheExactRange) {
  const double edges[] = {0.0,      -0.0,     0x1p-481, 0x1p-480,  0x1.fffffffffffffp-481,
                          0x1p-479, 0x1p-530, 0x1p-540, 0x1p-1000, 0x1p-1074,
                          0x1p499,  0x1p500,  0x1p501,  1e300,     0.5};
  for (double a : edges) {
    for (double b : edges) {
      for (double x : {0.0, 0x1p-480, -0.75, 0x1p-600, 0x1p500, 0x1p501}) {
        for (double y : {0.0, 0x1p-480, 0.1, -0x1p-700, 0x1p500, 0x1p502}) {
          states.Add(a, -b, x, y);
          states.Add(-a, b, -x, -y);
        }
      }
    }
  }
  ExpectExactPasses(states);
}

TEST(VectorKernelTest, RandomPointsAroundTheSet) {
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> x(-2.5, 1.0);
  std::uniform_real_distribution<double> y(-1.5, 1.5);
  PointSet points;
  for (int n = 0; n < 40000; ++n) points.Add(x(random), y(random));
  ExpectSameCounts(points, 1024);
}

TEST(VectorKernelTest, DeepBoundaryView) {
  // The deep view's pixels include hundreds on which plain double arithmetic gives
  // another count.
  PointSet points;
  points.AddView(-0.7454, 0.1130, 0.0002, 350, 2);
  ExpectSameCounts(points, 1024);
#if VEXAPLOT_HAVE_MPFR
  int differing = 0;
  for (std::size_t p = 0; p < points.cx.size(); ++p) {
    differing += testing::Reference::PlainCount(points.cx[p], points.cy[p], 1024) !=
                 EscapeCount(points.cx[p], points.cy[p], 1024);
  }
  EXPECT_GT(differing, 50);
#endif
}

TEST(VectorKernelTest, DeepZooms) {
  // Neighbouring pixels a few units of the last place apart, at high counts.
  PointSet points;
  points.AddView(-0.743643887037151, 0.131825904205330, 1e-12, 200, 3);
  points.AddView(-1.7497591451303665, -0.0000000000000001, 2e-15, 200, 4);
  points.AddView(0.25000000000000006, -1e-14, 3e-14, 200, 4);
  ExpectSameCounts(points, 4000);
}

TEST(VectorKernelTest, ChaoticOrbitsNearTheRealAxis) {
  // On the antenna the orbits wander over the real segment and pass close to 0 again
  // and again: Zr2 - Zi2 + Cx cancels, and with Zi2 a tiny fraction of Zr2 the first
  // rounding of Zr2 - Zi2 to 64 bits is large against the result. The counts there
  // depend on every rounding.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> x(-2.0, -1.4);
  std::uniform_real_distribution<double> log_y(-40.0, -8.0);
  PointSet points;
  for (int n = 0; n < 20000; ++n) points.Add(x(random), std::exp2(log_y(random)));
  ExpectSameCounts(points, 3000);
}

TEST(VectorKernelTest, AxesAndTheOrigin) {
  PointSet points;
  for (int n = -300; n <= 100; ++n) {
    points.Add(n / 128.0, 0.0);
    points.Add(0.0, n / 128.0);
    points.Add(n / 128.0, -0.0);
  }
  points.Add(0.0, 0.0);
  points.Add(-0.0, -0.0);
  ExpectSameCounts(points, 2000);
}

TEST(VectorKernelTest, TinyAndSubnormalCoordinates) {
  const double min_normal = std::numeric_limits<double>::min();
  const double min_sub = std::numeric_limits<double>::denorm_min();
  const double tiny[] = {min_sub,  3 * min_sub, min_normal, min_normal / 3, 1e-300, 0x1p-481,
                         0x1p-480, 0x1p-479,    0x1.8p-480, 0x1p-600,       1e-200, 0x1p-530,
                         0x1p-540, 0x1p-250,    1e-160,     1e-100};
  const double ordinary[] = {0.0, -0.75, 0.25, -1.5, 0.3, -2.0, -0.1, 0.4};
  PointSet points;
  for (double t : tiny) {
    for (double o : ordinary) {
      for (double sign : {1.0, -1.0}) {
        points.Add(o, sign * t);
        points.Add(sign * t, o);
        points.Add(o + sign * t, sign * t);
      }
    }
    points.Add(t, t);
    points.Add(-t, t);
  }
  ExpectSameCounts(points, 500);
}

TEST(VectorKernelTest, HugeAndNonFiniteCoordinates) {
  const double max = std::numeric_limits<double>::max();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double huge[] = {0x1p499, 0x1p500, 0x1p501, 1e200, 1e300, 1e308, max, 0x1p511,
                         0x1p512, 0x1p513, inf,     nan,   3.0,   2.0,   1e20};
  PointSet points;
  for (double h : huge) {
    for (double o : {0.0, -0.5, 0.25, 1.0}) {
      points.Add(h, o);
      points.Add(-h, o);
      points.Add(o, h);
      points.Add(o, -h);
      points.Add(h, h);
      points.Add(-h, -h);
    }
  }
  ExpectSameCounts(points, 300);
}

TEST(VectorKernelTest, PointsOnTheBailoutCircle) {
  // |c|^2 within a few units of the last place of 4: the comparison with 4 is decided
  // by the extended rounding of Mag.
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  PointSet points;
  for (int n = 0; n < 20000; ++n) {
    const double a = angle(random);
    points.Add(2.0 * std::cos(a), 2.0 * std::sin(a));
    points.Add(std::nextafter(2.0 * std::cos(a), 0.0), 2.0 * std::sin(a));
  }
  // The second iterate on the circle: c^2 + c with |c^2 + c| = 2, found along rays.
  for (int n = 0; n < 2000; ++n) {
    const double a = angle(random);
    double lo = 0.0;
    double hi = 2.0;
    for (int it = 0; it < 60; ++it) {
      const double r = (lo + hi) / 2;
      const double x = r * std::cos(a);
      const double y = r * std::sin(a);
      const double zx = x * x - y * y + x;
      const double zy = 2 * x * y + y;
      (zx * zx + zy * zy < 4.0 ? lo : hi) = r;
    }
    points.Add(lo * std::cos(a), lo * std::sin(a));
  }
  ExpectSameCounts(points, 100);
}

// Points whose second pass has Zr2 + Zi2 = 4 - 2^-52 - 2^-63 exactly: the plain sum
// rounds to the double below 4 and the point goes on, while the extended sum rounds to
// 4 - 2^-52 (the even neighbour) and then, halfway, to 4: the point escapes at once.
// Zi2 needs its last bit at 2^-63, so it lies in [2^-11, 2^-10).
PointSet HalfwayBelowFour(int wanted) {
  auto square = [](double v) { return static_cast<double>(static_cast<long double>(v) * v); };
  const long double halfway = 4.0L - 0x1p-52L;
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> y(0.0221, 0.03125);
  PointSet points;
  while (static_cast<int>(points.cx.size()) < wanted) {
    const double cy = y(random);
    const double zi2 = square(cy);
    const double zr2 = static_cast<double>(halfway - zi2);
    // Both differences are exact (Sterbenz), so this tests the sum exactly.
    if ((halfway - zr2) - zi2 != 0x1p-63L) continue;
    double cx = std::sqrt(zr2);
    for (int step = 0; step < 8 && square(cx) != zr2; ++step) {
      cx = std::nextafter(cx, square(cx) < zr2 ? 3.0 : 0.0);
    }
    if (square(cx) == zr2) points.Add(-cx, cy);
  }
  return points;
}

TEST(VectorKernelTest, SumsHalfwayBelowFour) {
  const PointSet points = HalfwayBelowFour(40);
  for (std::size_t p = 0; p < points.cx.size(); ++p) {
    const double zr2 = static_cast<double>(static_cast<long double>(points.cx[p]) * points.cx[p]);
    const double zi2 = static_cast<double>(static_cast<long double>(points.cy[p]) * points.cy[p]);
    ASSERT_LT(zi2 + zr2, 4.0) << "plain double goes on";
    ASSERT_EQ(EscapeCount(points.cx[p], points.cy[p], 100), 1);
  }
  ExpectSameCounts(points, 100);
}

TEST(VectorKernelTest, CountLimits) {
  PointSet points;
  points.AddView(-2.0, -1.25, 2.55, 350, 9);
  for (int16_t max_count : {int16_t{-5}, int16_t{0}, int16_t{1}, int16_t{2}, int16_t{25}}) {
    SCOPED_TRACE(max_count);
    ExpectSameCounts(points, max_count);
  }
  PointSet inside;
  for (int n = 0; n < 24; ++n) inside.Add(-0.1 + n / 1000.0, 0.05);
  ExpectSameCounts(inside, 32767);
}

// Orbits that settle into a cycle end at MaxCount without being iterated to the end.
// Attracting fixed points and cycles of several periods, orbits that converge slowly
// near the edge of the set, and points just outside it whose orbits linger for hundreds
// of passes near a cycle before they escape; the limits fall before, on and after the
// counts at which the lanes keep a state of their orbit.
TEST(VectorKernelTest, OrbitsThatSettleIntoCycles) {
  PointSet points;
  const double centres[][2] = {
      {0.0, 0.0},    {-1.0, 0.0},   {-0.1, 0.1},    {-0.122, 0.745},
      {-1.755, 0.0}, {0.2499, 0.0}, {-0.75, 0.001}, {-1.25, 0.001},
      {0.28, 0.53},  {-0.5, -0.55}, {-1.3107, 0.0}, {-0.1565, 1.0322},
      {0.2501, 0.0}, {-0.75, 0.01}, {-1.4, 0.0},    {0.3, 0.0},
  };
  for (const auto& c : centres) {
    for (int k = -3; k <= 3; ++k) points.Add(c[0] + k * 1e-4, c[1] - k * 1e-4);
  }
  for (int16_t max_count :
       {int16_t{63}, int16_t{64}, int16_t{65}, int16_t{129}, int16_t{1000}, int16_t{32767}}) {
    SCOPED_TRACE(max_count);
    ExpectSameCounts(points, max_count);
  }
}

// A lane that has found a cycle takes the next point with a clean slate: the kept state
// of the old orbit says nothing about the new one. Here the new points are the states of
// the old orbit's cycle, so that the first iterate of one of them equals the state its
// lane kept; they lie outside the set and escape.
TEST(VectorKernelTest, NoCycleCarriesOverToTheNextPoint) {
  const double cx = 0.24;
  const double cy = 0.0;
  double zr = 0.0;
  double zi = 0.0;
  for (int n = 0; n < 4000; ++n) ExtendedPass(zr, zi, cx, cy);
  PointSet points;
  for (int a = 0; a < 8; ++a) points.Add(cx, cy);
  for (int n = 0; n < 64; ++n) {
    points.Add(zr, zi);
    ExtendedPass(zr, zi, cx, cy);
  }
  ASSERT_LT(EscapeCount(points.cx[8], points.cy[8], 1000), 1000);
  ExpectSameCounts(points, 1000);
}

TEST(VectorKernelTest, ScalarKernelIsEscapeCount) {
  PointSet points;
  points.AddView(-0.7454, 0.1130, 0.0002, 200, 11);
  const int n = static_cast<int>(points.cx.size());
  std::vector<int16_t> counts(n);
  EscapeCounts(points.cx.data(), points.cy.data(), n, 1024, counts.data(), EscapeKernel::kScalar);
  for (int p = 0; p < n; ++p) ASSERT_EQ(counts[p], EscapeCount(points.cx[p], points.cy[p], 1024));
}

}  // namespace
}  // namespace vexa::kernel
