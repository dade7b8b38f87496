// The portable exact kernel against the scalar loops, one point after the other, over a
// few views: the loop in hardware long double (kernel::Orbit, which also ends cycles
// early), the portable kernel with either extended type for its fallback, and the loop
// in the software model, which is what a machine without the x87 would run otherwise.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "kernel/escape.h"
#include "kernel/extended_pass.h"
#include "kernel/portable_escape.h"
#include "kernel/x87_float.h"

namespace {

using namespace vexa::kernel;

struct KernelView {
  double x;
  double y;
  double side;
  int max_count;
};

const KernelView kKernelViews[] = {
    {-2.0, -1.25, 2.55, 1024},        // the whole set
    {-0.7454, 0.1130, 0.0002, 1024},  // deep at the boundary
    {-0.6, -0.4, 0.6, 1024},          // mostly inside
};

constexpr int kSide = 48;

template <class Count>
void RunView(benchmark::State& state, Count count) {
  const KernelView& v = kKernelViews[state.range(0)];
  int64_t total = 0;
  for (auto _ : state) {
    for (int j = 0; j < kSide; ++j) {
      for (int i = 0; i < kSide; ++i) {
        total += count(v.x + v.side * i / kSide, v.y + v.side * j / kSide, v.max_count);
      }
    }
  }
  benchmark::DoNotOptimize(total);
  state.counters["points/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
}

void BM_KernelOrbitLongDouble(benchmark::State& state) {
  RunView(state, [](double cx, double cy, int max_count) {
    Orbit orbit(cx, cy, static_cast<int16_t>(max_count));
    orbit.Run(std::numeric_limits<int>::max());
    return static_cast<int>(orbit.count());
  });
}

void BM_KernelPortableLongDouble(benchmark::State& state) {
  RunView(state, [](double cx, double cy, int max_count) {
    return PortableEscapeCountIn<long double>(cx, cy, max_count);
  });
}

void BM_KernelPortableModel(benchmark::State& state) {
  RunView(state, [](double cx, double cy, int max_count) {
    return PortableEscapeCountIn<SoftExtended>(cx, cy, max_count);
  });
}

void BM_KernelLoopModel(benchmark::State& state) {
  RunView(state, [](double cx, double cy, int max_count) {
    return EscapeCountIn<SoftExtended>(cx, cy, max_count);
  });
}

void BM_KernelLoopLongDouble(benchmark::State& state) {
  RunView(state, [](double cx, double cy, int max_count) {
    return EscapeCountIn<long double>(cx, cy, max_count);
  });
}

BENCHMARK(BM_KernelOrbitLongDouble)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelLoopLongDouble)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelPortableLongDouble)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelPortableModel)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KernelLoopModel)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
