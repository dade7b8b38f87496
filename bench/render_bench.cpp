#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pc/machine.h"
#include "platform/services.h"
#include "render/bands.h"
#include "render/engine.h"
#include "render/escape.h"
#include "render/vector_escape.h"
#include "state/context.h"

namespace {

using namespace vexa;

struct View {
  const char* name;
  double x;
  double y;
  double side;
  int16_t max_count;
};

const View kViews[] = {
    {"default_1024", -2.0, -1.25, 2.55, 1024},
    {"default_32767", -2.0, -1.25, 2.55, 32767},
    {"deep_1024", -0.7454, 0.1130, 0.0002, 1024},
    {"inside_1024", -0.6, -0.4, 0.6, 1024},
};

int Cores() {
  return static_cast<int>(std::thread::hardware_concurrency());
}

// ---- The points of a view, for the evaluation loops.

// The EGA picture's points, every fifth row: the slow loops need seconds per picture
// at high counts, and the rate is what is compared.
struct Points {
  std::vector<double> cx;
  std::vector<double> cy;
};

Points PointsOf(const View& view) {
  pc::Machine machine;
  platform::Services svc(machine);
  state::Context ctx(svc);
  ctx.view.XCoord = view.x;
  ctx.view.YCoord = view.y;
  ctx.StepX = render::ExtendedQuotient(view.side, 465);
  ctx.StepY = render::ExtendedQuotient(view.side, 350);
  Points points;
  for (int row = 0; row < 350; row += 5) {
    for (int i = 0; i < 465; ++i) {
      points.cx.push_back(render::PointX(ctx, static_cast<int16_t>(i)));
      points.cy.push_back(render::RowPointY(ctx, row));
    }
  }
  return points;
}

// Baseline 1: the faithful naive program, one point after the other, every formula
// in extended precision and rounded to double when stored.
int ScalarExtendedCount(double cx, double cy, int max_count) {
  double zr = 0.0;
  double zi = 0.0;
  int count = -1;
  for (;;) {
    const double zr2 = static_cast<double>(static_cast<long double>(zr) * zr);
    const double zi2 = static_cast<double>(static_cast<long double>(zi) * zi);
    zi = static_cast<double>(static_cast<long double>(cy) + static_cast<long double>(zi) * zr * 2);
    zr = static_cast<double>(static_cast<long double>(zr2) - zi2 + cx);
    const double mag = static_cast<double>(static_cast<long double>(zi2) + zr2);
    ++count;
    if (count >= max_count || mag >= 4.0) return count;
  }
}

// Baseline 2: what a fast explorer does: plain double arithmetic, four points to an
// AVX2 register, three registers in flight, a lane refilled as soon as its point is
// done. No exactness checks, so some pixels come out wrong.
__attribute__((target("avx2,fma"))) void PlainSimdCounts(const Points& points, int max_count,
                                                         int16_t* counts) {
  constexpr int kVectors = 3;
  const int n = static_cast<int>(points.cx.size());
  struct alignas(32) Lanes {
    double zr[4], zi[4], cx[4], cy[4], count[4];
    int id[4];
  };
  Lanes lanes[kVectors];
  int next = 0;
  int live = 0;
  auto refill = [&](Lanes& s, int l) {
    s.zr[l] = s.zi[l] = 0.0;
    s.count[l] = -1.0;
    if (next < n) {
      s.cx[l] = points.cx[next];
      s.cy[l] = points.cy[next];
      s.id[l] = next++;
      ++live;
    } else {
      s.cx[l] = s.cy[l] = 0.0;
      s.count[l] = -1e9;  // never reaches the limit
      s.id[l] = -1;
    }
  };
  for (Lanes& s : lanes) {
    for (int l = 0; l < 4; ++l) refill(s, l);
  }
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d four = _mm256_set1_pd(4.0);
  const __m256d limit = _mm256_set1_pd(max_count);
  while (live > 0) {
    for (Lanes& s : lanes) {
      const __m256d zr = _mm256_load_pd(s.zr);
      const __m256d zi = _mm256_load_pd(s.zi);
      const __m256d zr2 = _mm256_mul_pd(zr, zr);
      const __m256d zi2 = _mm256_mul_pd(zi, zi);
      _mm256_store_pd(s.zi, _mm256_fmadd_pd(_mm256_add_pd(zi, zi), zr, _mm256_load_pd(s.cy)));
      _mm256_store_pd(s.zr, _mm256_add_pd(_mm256_sub_pd(zr2, zi2), _mm256_load_pd(s.cx)));
      const __m256d count = _mm256_add_pd(_mm256_load_pd(s.count), one);
      _mm256_store_pd(s.count, count);
      const int done =
          _mm256_movemask_pd(_mm256_or_pd(_mm256_cmp_pd(_mm256_add_pd(zi2, zr2), four, _CMP_GE_OQ),
                                          _mm256_cmp_pd(count, limit, _CMP_GE_OQ)));
      if (done == 0) continue;
      for (int l = 0; l < 4; ++l) {
        if ((done >> l & 1) == 0) continue;
        if (s.id[l] >= 0) {
          counts[s.id[l]] = static_cast<int16_t>(s.count[l]);
          --live;
        }
        refill(s, l);
      }
    }
  }
}

int64_t Sum(const std::vector<int16_t>& counts) {
  int64_t sum = 0;
  for (int16_t c : counts) sum += c;
  return sum;
}

void ScalarExtended(benchmark::State& state, View view) {
  const Points points = PointsOf(view);
  std::vector<int16_t> counts(points.cx.size());
  for (auto _ : state) {
    for (std::size_t p = 0; p < counts.size(); ++p) {
      counts[p] =
          static_cast<int16_t>(ScalarExtendedCount(points.cx[p], points.cy[p], view.max_count));
    }
    benchmark::DoNotOptimize(counts.data());
  }
  state.SetItemsProcessed(Sum(counts) * state.iterations());
}

// The exact evaluation of the points, as the workers do it.
void ExactCounts(const Points& points, int16_t max_count, int16_t* counts) {
  render::EscapeCounts(points.cx.data(), points.cy.data(), static_cast<int>(points.cx.size()),
                       max_count, counts, render::EscapeKernel::kVector);
}

bool SkippedWithoutVectorKernel(benchmark::State& state) {
  if (render::VectorKernelAvailable()) return false;
  state.SkipWithError("no AVX2 and FMA");
  return true;
}

void PlainSimd(benchmark::State& state, View view) {
  if (SkippedWithoutVectorKernel(state)) return;
  const Points points = PointsOf(view);
  std::vector<int16_t> counts(points.cx.size());
  for (auto _ : state) {
    PlainSimdCounts(points, view.max_count, counts.data());
    benchmark::DoNotOptimize(counts.data());
  }
  state.SetItemsProcessed(Sum(counts) * state.iterations());
  // The pixels a plain double loop gets wrong.
  std::vector<int16_t> exact(counts.size());
  ExactCounts(points, view.max_count, exact.data());
  int wrong = 0;
  for (std::size_t p = 0; p < counts.size(); ++p) wrong += counts[p] != exact[p];
  state.counters["wrong_pixels"] = wrong;
}

void ExactVector(benchmark::State& state, View view) {
  if (SkippedWithoutVectorKernel(state)) return;
  const Points points = PointsOf(view);
  std::vector<int16_t> counts(points.cx.size());
  for (auto _ : state) {
    ExactCounts(points, view.max_count, counts.data());
    benchmark::DoNotOptimize(counts.data());
  }
  state.SetItemsProcessed(Sum(counts) * state.iterations());
}

// The machine's own limit for the scaling of whole pictures: a copy of the exact
// evaluation on every core, each on its own points, sharing nothing. Cores of a virtual
// machine often share physical cores, caches and memory bandwidth, so this is usually
// well below the number of cores.
void ExactVectorAllCores(benchmark::State& state, View view) {
  if (SkippedWithoutVectorKernel(state)) return;
  const Points points = PointsOf(view);
  const int copies = Cores();
  std::vector<std::vector<int16_t>> counts(copies, std::vector<int16_t>(points.cx.size()));
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int c = 0; c < copies; ++c) {
      threads.emplace_back([&, c] { ExactCounts(points, view.max_count, counts[c].data()); });
    }
    for (std::thread& t : threads) t.join();
    benchmark::DoNotOptimize(counts.data());
  }
  state.SetItemsProcessed(Sum(counts[0]) * copies * state.iterations());
  state.counters["threads"] = copies;
}

// ---- Whole pictures, drawn headless as the program draws them.

// Adds up the escape counts of a drawing: the once-per-point keyboard poll comes right
// after each evaluation has set LastCount.
class CountingHost : public pc::HostLink {
 public:
  explicit CountingHost(const state::Context& ctx) : ctx_(ctx) {}
  void OnInputPoll() override {}
  void OnMousePoll() override {}
  void OnWorkPoll() override {
    iterations += ctx_.LastCount;
    ++evaluations;
  }
  void OnClockPoll() override {}

  int64_t iterations = 0;
  int64_t evaluations = 0;

 private:
  const state::Context& ctx_;
};

// workers: 0 draws sequentially with the scalar evaluation; otherwise an engine with
// that many worker threads.
void Render(benchmark::State& state, View view, bool trace, int workers) {
  pc::Machine machine;
  platform::Services svc(machine);
  state::Context ctx(svc);
  CountingHost host(ctx);
  machine.set_host(&host);
  std::unique_ptr<render::RenderEngine> engine;
  if (workers > 0) engine = std::make_unique<render::RenderEngine>(workers);
  ctx.engine = engine.get();
  ctx.view.XCoord = view.x;
  ctx.view.YCoord = view.y;
  ctx.view.SideLength = view.side;
  ctx.view.MaxCount = view.max_count;
  ctx.view.TraceOn = trace ? -1 : 0;
  ctx.StepX = render::ExtendedQuotient(view.side, state::Context::PicWidth);
  ctx.StepY = render::ExtendedQuotient(view.side, ctx.PicHeight);
  for (auto _ : state) {
    state.PauseTiming();
    svc.SetMode(platform::VideoMode::kEga640x350);
    state.ResumeTiming();
    render::RenderPicture(ctx);
  }
  machine.set_host(nullptr);
  state.SetItemsProcessed(host.iterations);
  state.counters["evaluations"] =
      benchmark::Counter(static_cast<double>(host.evaluations) / state.iterations());
  state.counters["threads"] = workers;
}

void Register() {
  for (const View& view : kViews) {
    const std::string v = view.name;
    benchmark::RegisterBenchmark(("scalar_extended/" + v).c_str(), ScalarExtended, view)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark(("plain_simd/" + v).c_str(), PlainSimd, view)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("exact_vector/" + v).c_str(), ExactVector, view)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("exact_vector_all_cores/" + v).c_str(), ExactVectorAllCores, view)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (bool trace : {false, true}) {
      const std::string mode = trace ? "curvetrace" : "full_scan";
      if (view.max_count <= 1024) {
        benchmark::RegisterBenchmark(("render_sequential/" + mode + "/" + v).c_str(), Render, view,
                                     trace, 0)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
      }
      // Rates of whole pictures are per second of wall time: the program's thread waits
      // for the workers part of the time.
      benchmark::RegisterBenchmark(("render_1_worker/" + mode + "/" + v).c_str(), Render, view,
                                   trace, 1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      // The program's thread draws while the others evaluate.
      benchmark::RegisterBenchmark(("render_all_cores/" + mode + "/" + v).c_str(), Render, view,
                                   trace, Cores() - 1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

// Keeps the rates and times of all runs for the summary.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const auto rate = run.counters.find("items_per_second");
      // The name without the "/iterations:1" of the slow runs and the suffixes of
      // repetitions; of repeated runs the best counts, as the machine may be shared.
      std::string name = run.run_name.str();
      name = name.substr(0, std::min(name.find("/iter"), name.find("/repeats")));
      name = name.substr(0, name.find("/real_time"));
      if (rate != run.counters.end()) rates[name] = std::max(rates[name], double{rate->second});
      const double time = run.GetAdjustedRealTime();
      if (seconds.count(name) == 0 || time < seconds[name]) seconds[name] = time;
    }
  }
  std::map<std::string, double> rates;
  std::map<std::string, double> seconds;
};

void PrintSummary(const CollectingReporter& r) {
  auto rate = [&](const std::string& name) {
    const auto it = r.rates.find(name);
    return it == r.rates.end() ? 0.0 : it->second;
  };
  auto time = [&](const std::string& name) {
    const auto it = r.seconds.find(name);
    return it == r.seconds.end() ? 0.0 : it->second;
  };
  std::printf(
      "\nSummary, %d cores (iterations per second in millions). Scale: all cores against the\n"
      "exact evaluation on one thread; ceiling: a copy of that evaluation on every core.\n",
      Cores());
  std::printf("%-14s %8s %8s %8s %6s %6s | %8s %9s %6s %7s | %9s %9s\n", "view", "scalar", "plain",
              "exact", "ex/sc", "pl/ex", "1 worker", "all cores", "scale", "ceiling", "CT/full 1",
              "CT/full N");
  for (const View& view : kViews) {
    const std::string v = view.name;
    const double scalar = rate("scalar_extended/" + v);
    const double plain = rate("plain_simd/" + v);
    const double exact = rate("exact_vector/" + v);
    const double copies = rate("exact_vector_all_cores/" + v);
    const double one = rate("render_1_worker/full_scan/" + v);
    const double all = rate("render_all_cores/full_scan/" + v);
    const double ct_one = time("render_1_worker/curvetrace/" + v);
    const double full_one = time("render_1_worker/full_scan/" + v);
    const double ct = time("render_all_cores/curvetrace/" + v);
    const double full = time("render_all_cores/full_scan/" + v);
    std::printf("%-14s %8.1f %8.1f %8.1f %6.2f %6.2f | %8.1f %9.1f %6.2f %7.2f | %9.2f %9.2f\n",
                view.name, scalar / 1e6, plain / 1e6, exact / 1e6, exact / scalar, plain / exact,
                one / 1e6, all / 1e6, all / exact, copies / exact, ct_one / full_one, ct / full);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register();
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
