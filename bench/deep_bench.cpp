// Deep views: the exact renderer against the usual uncertified perturbation with a
// bilinear approximation table, on the same views, machine and threads. The usual method
// is built here only, for the comparison: it iterates the same reference's deltas
// without any bound, takes the table entries by the common radius rule and tests the
// escape on |Z + d|^2 in the delta's format.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/cores.h"
#include "deep/deep_view.h"
#include "deep/mpfr_value.h"
#include "deep/reference.h"
#include "deep/renderer.h"

namespace {

using namespace vexa::deep;

struct BenchView {
  std::string x;
  std::string y;
  std::string side;
  int width;
  int height;
  int64_t max_count;
};

// The side 1e-30 view is given by its lower-left corner; the 1e-400 one is centred on
// -2 + 0i: its corner is -2 - 5e-401, -5e-401.
const BenchView kSpiral = {"-0.743643887037158704752191506115274",
                           "0.131825904205311970493132056384639",
                           "1e-30",
                           512,
                           512,
                           50000};
const BenchView kSpiralHd = {"-0.743643887037158704752191506115274",
                             "0.131825904205311970493132056384639",
                             "1e-30",
                             1920,
                             1080,
                             50000};
const BenchView kTip = {"-2." + std::string(400, '0') + "5", "-5e-401", "1e-400", 64, 64, 5000};
const BenchView kTip256 = {
    "-2." + std::string(400, '0') + "5", "-5e-401", "1e-400", 256, 256, 5000};
// The same view where double's own exponent suffices: side 1e-250, step 4e-253 above
// 2^-900, drawn by the double kernel. The 1e-400 view's scaled double kernel is measured
// against it.
const BenchView kTip250 = {"-2." + std::string(250, '0') + "5", "-5e-251", "1e-250", 64, 64, 5000};
const BenchView kTip250x256 = {
    "-2." + std::string(250, '0') + "5", "-5e-251", "1e-250", 256, 256, 5000};

// The usual method's table tolerance, its common choice: about a tenth of the 1e-30
// view's pixels come out wrong.
constexpr double kUsualTolerance = 0x1p-24;
// The usual method at its strict tolerance, where about 0.4% of the 1e-30 view's sampled
// pixels are wrong (16 of 4298 at 2^-53, 87 at 2^-36): the share of the careful
// prototypes it is compared with.
constexpr double kStrictTolerance = 0x1p-53;

DeepView Parse(const BenchView& v) {
  return *ParseDeepView(v.x, v.y, v.side, v.width, v.height, v.max_count);
}

// The usual table: the same coefficients, radii by the common rule r = eps |A| for one
// step and r = min(r_x, max(0, (r_y - |B_x| rho) / |A_x|)) for a merge.
template <typename T>
struct UsualNode {
  T ar, ai, br, bi, r;
};

template <typename T>
std::vector<std::vector<UsualNode<T>>> UsualTable(const std::vector<RefPoint<T>>& points, T rho,
                                                  T eps) {
  std::vector<std::vector<UsualNode<T>>> levels;
  const int64_t last = static_cast<int64_t>(points.size()) - 1;
  std::vector<UsualNode<T>> below;
  for (int64_t n = 0; n < last; ++n) {
    const T ar = 2 * points[n].zr, ai = 2 * points[n].zi;
    below.push_back({ar, ai, 1, 0, eps * std::hypot(ar, ai)});
  }
  for (int64_t span = 2; span <= last; span *= 2) {
    std::vector<UsualNode<T>> level;
    for (int64_t q = 0; (q + 1) * span <= last; ++q) {
      const UsualNode<T>& x = below[2 * q];
      const UsualNode<T>& y = below[2 * q + 1];
      UsualNode<T> node;
      node.ar = y.ar * x.ar - y.ai * x.ai;
      node.ai = y.ar * x.ai + y.ai * x.ar;
      node.br = y.ar * x.br - y.ai * x.bi + y.br;
      node.bi = y.ar * x.bi + y.ai * x.br + y.bi;
      const T ax = std::hypot(x.ar, x.ai), bx = std::hypot(x.br, x.bi);
      node.r = std::min(x.r, std::max(T(0), (y.r - bx * rho) / ax));
      if (!std::isfinite(node.r)) node.r = 0;
      level.push_back(node);
    }
    levels.push_back(level);
    below = std::move(level);
  }
  return levels;
}

struct UsualStats {
  int64_t iterations = 0;
  int64_t skipped = 0;
};

template <typename T>
uint32_t UsualPixel(const std::vector<RefPoint<T>>& ref,
                    const std::vector<std::vector<UsualNode<T>>>& table, T dcr, T dci,
                    int64_t max_count, UsualStats& stats) {
  T dr = 0, di = 0;
  int64_t m = 0, n = 0;
  const int64_t length = static_cast<int64_t>(ref.size());
  while (n < max_count) {
    bool stepped = false;
    if (m > 0) {
      const T mag = std::hypot(dr, di);
      const int levels = static_cast<int>(table.size());
      for (int level = std::min(levels, std::countr_zero(static_cast<uint64_t>(m))) - 1; level >= 0;
           --level) {
        const int64_t span = int64_t{2} << level;
        const int64_t q = m / span;
        if (q >= static_cast<int64_t>(table[level].size()) || n + span > max_count - 1) continue;
        const UsualNode<T>& node = table[level][q];
        if (!(mag < node.r)) continue;
        const T nr = node.ar * dr - node.ai * di + node.br * dcr - node.bi * dci;
        di = node.ar * di + node.ai * dr + node.br * dci + node.bi * dcr;
        dr = nr;
        m += span;
        n += span;
        stats.skipped += span - 1;
        stepped = true;
        break;
      }
    }
    if (!stepped) {
      const RefPoint<T>& here = ref[m];
      const T zr = here.zr + dr, zi = here.zi + di;
      if (m > 0 && (m + 1 >= length || zr * zr + zi * zi < dr * dr + di * di)) {
        dr = zr;
        di = zi;
        m = 0;
      }
      const RefPoint<T>& z = ref[m];
      const T nr = 2 * (z.zr * dr - z.zi * di) + (dr * dr - di * di) + dcr;
      di = 2 * (z.zr * di + z.zi * dr) + 2 * dr * di + dci;
      dr = nr;
      ++m;
      ++n;
    }
    if (n >= max_count) break;
    const T zr = ref[m].zr + dr, zi = ref[m].zi + di;
    if (zr * zr + zi * zi >= 4) break;
  }
  stats.iterations += n;
  return static_cast<uint32_t>(std::min(n, max_count));
}

template <typename T>
std::vector<uint32_t> UsualRender(const DeepView& view, const DeepReference& reference,
                                  const std::vector<RefPoint<T>>& points, double tolerance,
                                  UsualStats& total) {
  MpfrValue rho(64);
  const GridGeometry geometry = Geometry(view);
  const T eps = static_cast<T>(tolerance);
  // The same rho as the exact table's.
  const T rho_t = static_cast<T>(reference.table_extended().rho);
  mpfr_set_ld(rho.get(), rho_t, MPFR_RNDN);
  const auto table = UsualTable<T>(points, rho_t, eps);
  std::vector<uint32_t> counts(static_cast<size_t>(view.width) * view.height);
  std::atomic<int64_t> next{0};
  std::vector<UsualStats> stats(vexa::common::UsableCores());
  auto work = [&](int t) {
    GridPoints grid(view, view.precision);
    MpfrValue cx(view.precision), cy(view.precision), dx(view.precision), dy(view.precision);
    while (true) {
      const int64_t k = next.fetch_add(1);
      if (k >= static_cast<int64_t>(counts.size())) break;
      grid.Point(k % view.width, k / view.width, cx.get(), cy.get());
      mpfr_sub(dx.get(), cx.get(), reference.cx(), MPFR_RNDN);
      mpfr_sub(dy.get(), cy.get(), reference.cy(), MPFR_RNDN);
      T dcr, dci;
      if constexpr (sizeof(T) == sizeof(double)) {
        dcr = mpfr_get_d(dx.get(), MPFR_RNDN);
        dci = mpfr_get_d(dy.get(), MPFR_RNDN);
      } else {
        dcr = mpfr_get_ld(dx.get(), MPFR_RNDN);
        dci = mpfr_get_ld(dy.get(), MPFR_RNDN);
      }
      counts[k] = UsualPixel<T>(points, table, dcr, dci, view.view.wide_count, stats[t]);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < vexa::common::UsableCores(); ++t) pool.emplace_back(work, t);
  work(0);
  for (auto& thread : pool) thread.join();
  for (const auto& s : stats) {
    total.iterations += s.iterations;
    total.skipped += s.skipped;
  }
  (void)geometry;
  return counts;
}

// The reference orbit and its tables alone, one thread: the part of every exact render
// that the pixels' threads wait for.
void BM_DeepReference(benchmark::State& state, const BenchView* v) {
  const DeepView view = Parse(*v);
  size_t bytes = 0;
  for (auto _ : state) {
    const auto reference = DeepReference::Build(view, kDefaultTolerance);
    bytes = reference->bytes();
  }
  state.counters["reference_MB"] = bytes / 1e6;
}

// The exact renderer, all cores, the reference and its table included in the time.
void BM_DeepExact(benchmark::State& state, const BenchView* v) {
  const DeepView view = Parse(*v);
  DeepStats stats;
  size_t bytes = 0;
  for (auto _ : state) {
    DeepRenderOptions options;
    options.threads = vexa::common::UsableCores();
    const auto reference = DeepReference::Build(view, kDefaultTolerance);
    bytes = reference->bytes();
    DeepRenderer renderer(view, reference);
    stats = DeepStats();
    renderer.Render(
        options, [](const DeepBand& band) { benchmark::DoNotOptimize(band.counts); }, &stats);
  }
  const double pixels = static_cast<double>(stats.pixels);
  state.counters["ns_per_pixel"] = benchmark::Counter(
      pixels * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["skipped_share"] = static_cast<double>(stats.skipped) / stats.iterations;
  // Passes of the kernels' loops a pixel took: plain steps and table entries.
  state.counters["passes_per_pixel"] = (stats.iterations - stats.skipped) / pixels;
  state.counters["interior_share"] = stats.interior / pixels;
  state.counters["default_share"] = stats.fallback_default / pixels;
  state.counters["tight_share"] = stats.fallback_tight / pixels;
  state.counters["extended_share"] = stats.fallback_extended / pixels;
  state.counters["direct_share"] = stats.fallback_direct / pixels;
  state.counters["compared_share"] = stats.direct_compared / pixels;
  state.counters["reference_MB"] = bytes / 1e6;
  state.counters["threads"] = vexa::common::UsableCores();
}

// The usual method on the same view; a sample of its pixels is checked against direct
// MPFR iteration after the timing, to show what the bounds buy.
void BM_DeepUsual(benchmark::State& state, const BenchView* v, double tolerance) {
  const DeepView view = Parse(*v);
  UsualStats stats;
  std::vector<uint32_t> counts;
  for (auto _ : state) {
    const auto reference = DeepReference::Build(view, 0);
    stats = UsualStats();
    if (reference->uses_double()) {
      counts = UsualRender<double>(view, *reference, reference->points_double(), tolerance, stats);
    } else {
      counts = UsualRender<long double>(view, *reference, reference->points_extended(), tolerance,
                                        stats);
    }
    benchmark::DoNotOptimize(counts.data());
  }
  const double pixels = static_cast<double>(counts.size());
  state.counters["ns_per_pixel"] = benchmark::Counter(
      pixels * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["skipped_share"] = static_cast<double>(stats.skipped) / stats.iterations;
  // About 4300 pixels are sampled whatever the size, so that the check of a large view
  // stays short beside its rendering.
  const int64_t stride = std::max<int64_t>(61, static_cast<int64_t>(pixels) / 4300);
  const VerifyReport report =
      VerifyAgainstDirect(view, counts, stride, vexa::common::UsableCores());
  state.counters["sampled"] = static_cast<double>(report.checked);
  state.counters["sampled_wrong"] = static_cast<double>(report.differ);
  state.counters["threads"] = vexa::common::UsableCores();
}

BENCHMARK_CAPTURE(BM_DeepReference, spiral_1e30, &kSpiral)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DeepExact, spiral_1e30_512, &kSpiral)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DeepUsual, spiral_1e30_512, &kSpiral, kUsualTolerance)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DeepUsual, spiral_1e30_512_strict, &kSpiral, kStrictTolerance)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DeepExact, spiral_1e30_1920x1080, &kSpiralHd)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DeepUsual, spiral_1e30_1920x1080, &kSpiralHd, kUsualTolerance)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DeepUsual, spiral_1e30_1920x1080_strict, &kSpiralHd, kStrictTolerance)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DeepExact, tip_1e400_64, &kTip)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DeepUsual, tip_1e400_64, &kTip, kUsualTolerance)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK_CAPTURE(BM_DeepExact, tip_1e250_64, &kTip250)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DeepExact, tip_1e250_256, &kTip250x256)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DeepExact, tip_1e400_256, &kTip256)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DeepUsual, tip_1e400_256, &kTip256, kUsualTolerance)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
