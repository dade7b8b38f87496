#include "kernel/certified_escape.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kernel/escape.h"
#include "kernel/extended.h"
#include "point_set.h"
#include "proof_exact.h"
#include "support/independent_escape.h"
#include "support/mpfr_reference.h"

namespace vexa::kernel {
namespace {

constexpr double kU = 0x1p-53;

using testing::PointSet;

using testing::ArrayFeed;

std::vector<CertifiedIsa> AvailableIsas() {
  std::vector<CertifiedIsa> isas;
  for (CertifiedIsa isa : {CertifiedIsa::kAvx2, CertifiedIsa::kAvx512}) {
    if (CertifiedIsaAvailable(isa)) isas.push_back(isa);
  }
  return isas;
}

// The expected counts, from the plain long double loop, which shares no code with the
// kernels.
std::vector<int16_t> Expected(const PointSet& points, int16_t max_count) {
  std::vector<int16_t> counts(points.size());
  for (int p = 0; p < points.size(); ++p) {
    counts[p] =
        static_cast<int16_t>(testing::IndependentCount(points.cx[p], points.cy[p], max_count));
  }
  return counts;
}

// The number of points whose certified count differs from the expected one.
int WrongCounts(const PointSet& points, int16_t max_count, const std::vector<int16_t>& expected,
                CertifiedIsa isa, double per_pass, CertifiedStats* stats = nullptr) {
  std::vector<int16_t> counts(points.size(), -2);
  ArrayFeed feed(points, counts);
  CertifiedOptions options;
  options.isa = isa;
  options.per_pass = per_pass;
  options.stats = stats;
  EvaluateCertified(feed, max_count, options);
  int wrong = 0;
  for (int p = 0; p < points.size(); ++p) wrong += counts[p] != expected[p];
  return wrong;
}

// Points on which the escape decision is as close as it gets: pairs of neighbouring
// doubles with different counts, found by bisection between two pixels of a boundary
// view whose counts differ. At one of the two the extended |z|^2 lies within a few
// units of the last place of 4 at the end of a long orbit.
PointSet DecisionEdges(double x, double y, double side, int pairs, int16_t max_count, int min_count,
                       uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  PointSet points;
  int tries = 0;
  while (points.size() < 2 * pairs && tries < 50 * pairs) {
    ++tries;
    double ax = x + side * unit(random);
    double ay = y + side * unit(random);
    const double step = side / 465;
    double bx = ax + step;
    double by = ay;
    const int16_t ca = EscapeCount(ax, ay, max_count);
    const int16_t cb = EscapeCount(bx, by, max_count);
    if (ca == cb || std::min(ca, cb) < min_count) continue;
    for (int k = 0; k < 60; ++k) {
      const double mx = ax + (bx - ax) / 2;
      if (mx == ax || mx == bx) break;
      (EscapeCount(mx, ay, max_count) == ca ? ax : bx) = mx;
    }
    points.Add(ax, ay);
    points.Add(bx, by);
  }
  return points;
}

// Points on the bailout circle where the extended |c|^2 reaches 4 while the fused plain
// one lies two units of the last place below it, the largest gap there is: found among
// 140 million points 2 (cos t, sin t) nudged by up to three units in the imaginary part
// (87 had it). Their first escape test is decided by the bound alone.
const double kTwoUnitsBelowFour[][2] = {
    {0x1.97fe40acb7236p-1, -0x1.d59b06b559c18p+0},  {0x1.2ff7033650a87p+0, 0x1.9c01a9060c9acp+0},
    {-0x1.9038387d73d38p-1, -0x1.d74662390d87ap+0}, {0x1.57d844af8505bp+0, -0x1.7b5c69550af67p+0},
    {0x1.2ab1b6931e415p+0, -0x1.9fd7ecb560f79p+0},  {0x1.3c5d3e16cdebcp+0, -0x1.92905a3948858p+0},
    {0x1.e8830ff293e26p-1, -0x1.c1fb2b3780508p+0},  {-0x1.5705c211714acp+0, 0x1.7c1acc78911d4p+0},
    {-0x1.3cfd079b3aedp+0, -0x1.9212944ed24cfp+0},  {0x1.f5db1d432947cp-1, 0x1.be4b80346acc5p+0},
    {-0x1.2b5d8d7f9951p+0, 0x1.9f5c48cb63557p+0},   {-0x1.16988b6c7e762p-1, 0x1.ecafc4ea19231p+0},
    {0x1.68dc158b44a2bp+0, -0x1.6b36bc790655ep+0},  {0x1.567d14e4bad4p+0, 0x1.7c95f7a624a3ap+0},
    {0x1.7e617eccc0f0bp-1, -0x1.daf6a0d052687p+0},  {-0x1.e333326493ca6p-3, -0x1.fc6cc3bfaad89p+0},
    {-0x1.36c088fee5f8fp+0, -0x1.96e965b668f5dp+0}, {-0x1.40943f1e9c67p+0, -0x1.8f372db392842p+0},
};

// The deep-zoom and boundary set that makes the bound work hard.
const PointSet& HardPoints() {
  static const PointSet points = [] {
    PointSet p;
    p.AddView(-0.743643887037151, 0.131825904205330, 1e-9, 200, 5);
    p.AddView(-0.7454, 0.1130, 0.0002, 350, 3);
    p.AddView(-1.7497591451303665, 0.0, 2e-12, 120, 6);
    p.AddView(-0.1565, 1.0322, 1e-6, 150, 5);
    for (const auto& c : kTwoUnitsBelowFour) p.Add(c[0], c[1]);
    for (const PointSet& edges :
         {DecisionEdges(-0.7454, 0.1130, 0.0002, 300, 2000, 100, 1),
          DecisionEdges(-0.745, 0.105, 0.01, 300, 2000, 100, 2),
          DecisionEdges(-1.26, 0.37, 0.02, 200, 2000, 100, 3),
          DecisionEdges(0.2501, -0.00001, 0.00002, 200, 2000, 100, 4),
          // Short orbits: there the bound is a few times the per-pass constant, and the
          // decision hangs on a unit or two of the last place.
          DecisionEdges(-2.0, -1.25, 2.55, 20000, 12, 1, 5),
          DecisionEdges(-2.0, -2.0, 4.0, 20000, 4, 1, 7),
          DecisionEdges(-0.8, -0.3, 0.6, 2000, 300, 10, 6)}) {
      for (int k = 0; k < edges.size(); ++k) p.Add(edges.cx[k], edges.cy[k]);
    }
    return p;
  }();
  return points;
}

TEST(CertifiedKernelTest, HardPointsGiveEscapeCount) {
  const std::vector<CertifiedIsa> isas = AvailableIsas();
  if (isas.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  const PointSet& points = HardPoints();
  const std::vector<int16_t> expected = Expected(points, 2000);
  for (EscapeKernel kernel : {EscapeKernel::kScalar, EscapeKernel::kVector}) {
    std::vector<int16_t> counts(points.size(), -2);
    EscapeCounts(points.cx.data(), points.cy.data(), points.size(), 2000, counts.data(), kernel);
    EXPECT_TRUE(counts == expected) << "kernel " << static_cast<int>(kernel);
  }
  for (CertifiedIsa isa : isas) {
    CertifiedStats stats;
    EXPECT_EQ(WrongCounts(points, 2000, expected, isa, kCertifiedPerPass, &stats), 0);
    EXPECT_EQ(stats.points, points.size());
    // Many points of the set lie on the escape decision to the last unit, where only the
    // exact kernel can decide; the others are the bound's own.
    EXPECT_GT(stats.handed_over, 0);
    EXPECT_LT(stats.handed_over, points.size() * 9 / 10);
  }
}

TEST(CertifiedKernelTest, TwoUnitsBelowFourAreWhatTheyClaim) {
  for (const auto& c : kTwoUnitsBelowFour) {
    const double zr2 = static_cast<double>(static_cast<long double>(c[0]) * c[0]);
    const double zi2 = static_cast<double>(static_cast<long double>(c[1]) * c[1]);
    EXPECT_GE(static_cast<double>(static_cast<long double>(zi2) + zr2), 4.0);
    EXPECT_EQ(std::fma(c[0], c[0], c[1] * c[1]), 4.0 - 8 * kU);
    EXPECT_EQ(EscapeCount(c[0], c[1], 100), 1);
  }
}

TEST(CertifiedKernelTest, MostPointsOfOrdinaryViewsNeedNoExactKernel) {
  const std::vector<CertifiedIsa> isas = AvailableIsas();
  if (isas.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  PointSet points;
  points.AddView(-2.0, -1.25, 2.55, 350, 4);  // the default view
  points.AddView(-0.6, -0.4, 0.6, 350, 4);    // mostly inside
  const std::vector<int16_t> expected = Expected(points, 1024);
  for (CertifiedIsa isa : isas) {
    CertifiedStats stats;
    EXPECT_EQ(WrongCounts(points, 1024, expected, isa, kCertifiedPerPass, &stats), 0);
    EXPECT_LT(stats.handed_over, points.size() / 100);
    // Orbits inside the set end at a cycle long before the count limit.
    EXPECT_LT(stats.lane_passes, int64_t{points.size()} * 1024 / 4);
  }
}

// A bound whose per-pass constant is too small must show as wrong counts on the hard
// points: the smallest divisor of the constant at which it does says how close the
// fixtures come to the bound's worst case. The constant is sound from 27.1u up; 32u is
// used, so that a divisor of 2 (16u) is already unsound in principle. The worst errors
// that occur in fact are about 16.4u per pass (see PassErrorsAreWithinTheProofsConstants)
// and the hard points notice a divisor of 2^3.
TEST(CertifiedKernelTest, FixturesNoticeATooSmallBound) {
  const std::vector<CertifiedIsa> isas = AvailableIsas();
  if (isas.empty()) GTEST_SKIP() << "no AVX2 and FMA on this processor";
  const PointSet& points = HardPoints();
  const std::vector<int16_t> expected = Expected(points, 2000);
  for (CertifiedIsa isa : isas) {
    int divisor_log = 1;
    while (divisor_log < 40 && WrongCounts(points, 2000, expected, isa,
                                           std::ldexp(kCertifiedPerPass, -divisor_log)) == 0) {
      ++divisor_log;
    }
    RecordProperty(isa == CertifiedIsa::kAvx2 ? "avx2_divisor_log2" : "avx512_divisor_log2",
                   divisor_log);
    std::printf("smallest divisor of the per-pass constant with a wrong count: 2^%d\n",
                divisor_log);
    EXPECT_LE(divisor_log, 3);
  }
}

// ---- The constants of the proof, checked independently.

TEST(CertifiedKernelTest, SinglePrecisionRootEstimateIsWithinItsBound) {
  if (!CertifiedIsaAvailable(CertifiedIsa::kAvx2)) GTEST_SKIP() << "no AVX2";
  // The estimate depends on the mantissa and the parity of the exponent only, so the
  // floats of [1, 4) are all there is. Bound: 1.5 2^-12 of 1/sqrt(f).
  double worst = 0.0;
  for (uint32_t bits = 0x3f800000u; bits < 0x40800000u; bits += 8) {
    alignas(16) float f[8];
    for (int k = 0; k < 8; ++k) {
      const uint32_t b = bits + static_cast<uint32_t>(k);
      std::memcpy(&f[k], &b, sizeof b);
    }
    alignas(16) float r[8];
    _mm_store_ps(r, _mm_rsqrt_ps(_mm_load_ps(f)));
    _mm_store_ps(r + 4, _mm_rsqrt_ps(_mm_load_ps(f + 4)));
    for (int k = 0; k < 8; ++k) {
      const double rel = std::fabs(static_cast<double>(r[k]) * std::sqrt(double{f[k]}) - 1.0);
      worst = std::max(worst, rel);
    }
  }
  std::printf("single-precision estimate: worst relative error %.4g 2^-12\n", worst * 0x1p12);
  EXPECT_LE(worst, 1.5 * 0x1p-12);
}

__attribute__((target("avx512f,avx512vl"))) double WideEstimate(double m) {
  alignas(32) double r[4];
  _mm256_store_pd(r, _mm256_rsqrt14_pd(_mm256_set1_pd(m)));
  return r[0];
}

__attribute__((target("avx512f,avx512vl"))) double WorstWideEstimate() {
  std::mt19937_64 random(8);
  double worst = 0.0;
  // Every 2^29th mantissa of [1, 4), and random ones.
  for (uint64_t k = 0; k < (uint64_t{1} << 24); ++k) {
    const uint64_t mantissa = k % 2 == 0 ? (k / 2) << 29 : random() >> 12;
    const uint64_t exponent = (k / 2) % 2 == 0 ? 1023 : 1024;
    const uint64_t b = exponent << 52 | (mantissa & ((uint64_t{1} << 52) - 1));
    double m;
    std::memcpy(&m, &b, sizeof m);
    alignas(32) double r[4];
    _mm256_store_pd(r, _mm256_rsqrt14_pd(_mm256_set1_pd(m)));
    worst = std::max(worst, std::fabs(r[0] * std::sqrt(m) - 1.0));
  }
  return worst;
}

TEST(CertifiedKernelTest, DoubleRootEstimateIsWithinItsBound) {
  if (!CertifiedIsaAvailable(CertifiedIsa::kAvx512)) GTEST_SKIP() << "no AVX-512VL";
  const double worst = WorstWideEstimate();
  std::printf("AVX-512 estimate: worst relative error %.4g 2^-14\n", worst * 0x1p14);
  EXPECT_LE(worst, 0x1p-14);
  // Below the normal range the kernel relies on an infinite estimate, or an accurate one.
  for (double m : {0.0, 0x1p-1074, 0x1p-1060, 0x1p-1023, 0x1p-1022}) {
    const double r = WideEstimate(m);
    EXPECT_TRUE(std::isinf(r) || std::fabs(r * std::sqrt(m) - 1.0) <= 0x1p-14)
        << m << " gives " << r;
  }
}

#if VEXAPLOT_HAVE_MPFR

// The rounding errors of one pass of each evaluation against the exact value z^2 + c
// (testing::Exact), on states with |z| just below 2 and |Cx|, |Cy| up to 2, where the
// errors are largest.
TEST(CertifiedKernelTest, PassErrorsAreWithinTheProofsConstants) {
  std::mt19937_64 random(21);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  std::uniform_real_distribution<double> radius(1.999, 2.0);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  testing::Exact exact;
  double worst[6] = {};
  for (int n = 0; n < 200000; ++n) {
    const double a = angle(random);
    const double r = radius(random);
    const double zr = r * std::cos(a);
    const double zi = r * std::sin(a);
    // Cx, Cy at or near the edges of their range, with the sign that makes sums large.
    const double cx =
        std::copysign(n % 3 == 0 ? 2.0 : 2.0 - std::fabs(unit(random)) * 1e-3, zr * zr - zi * zi);
    const double cy =
        std::copysign(n % 5 == 0 ? 2.0 : 2.0 - std::fabs(unit(random)) * 1e-3, zr * zi);
    double xr = zr;
    double xi = zi;
    ExtendedPass(xr, xi, cx, cy);
    const double zr2 = static_cast<double>(static_cast<long double>(zr) * zr);
    const double zi2 = static_cast<double>(static_cast<long double>(zi) * zi);
    const double mag_ext = static_cast<double>(static_cast<long double>(zi2) + zr2);
    // The plain pass as the kernel computes it.
    const double pr = std::fma(zr, zr, std::fma(-zi, zi, cx));
    const double pi = std::fma(zi + zi, zr, cy);
    const double m = std::fma(zr, zr, zi * zi);
    const double errors[6] = {
        exact.Error(xr, zr, zi, cx, cy, 0),      exact.Error(xi, zr, zi, cx, cy, 1),
        exact.Error(pr, zr, zi, cx, cy, 0),      exact.Error(pi, zr, zi, cx, cy, 1),
        exact.Error(mag_ext, zr, zi, cx, cy, 2), exact.Error(m, zr, zi, cx, cy, 2)};
    for (int k = 0; k < 6; ++k) worst[k] = std::max(worst[k], errors[k]);
  }
  std::printf("worst errors in u: extended %.3f %.3f, plain %.3f %.3f, |z|^2 %.3f %.3f\n", worst[0],
              worst[1], worst[2], worst[3], worst[4], worst[5]);
  // The bounds of the proof: extended real 10.012, imaginary 6.006; plain real 12.002,
  // imaginary 6.0011; |z|^2 8.04 for each.
  EXPECT_LE(worst[0], 10.012);
  EXPECT_LE(worst[1], 6.006);
  EXPECT_LE(worst[2], 12.002);
  EXPECT_LE(worst[3], 6.0011);
  EXPECT_LE(worst[4], 8.04);
  EXPECT_LE(worst[5], 8.04);
  // Together, as the proof adds them, below what the per-pass constant covers.
  EXPECT_LE(std::hypot(worst[0] + worst[2], worst[1] + worst[3]), 25.09);
  EXPECT_LE(worst[4] + worst[5], 16.08);
}

#endif  // VEXAPLOT_HAVE_MPFR

}  // namespace
}  // namespace vexa::kernel
