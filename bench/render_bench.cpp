#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <immintrin.h>
#include <linux/perf_event.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/cores.h"
#include "kernel/certified_escape.h"
#include "kernel/vector_escape.h"
#include "pc/machine.h"
#include "platform/services.h"
#include "render/bands.h"
#include "render/engine.h"
#include "render/evaluate.h"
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

// The processor's name as the kernel reports it.
std::string CpuName() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

// The thread counts of the export benchmarks (0: one per core), in export_bench.cpp.
constexpr int kExportThreads[] = {1, 2, 4, 8, 0};

// The instructions and cycles this thread executes in user space: steadier than times
// on a shared machine. Where the kernel refuses the counters, nothing is reported. The
// process benchmark has none: inherited by the program, they made its run a tenth
// slower on a virtual machine.
class UserCounters {
 public:
  UserCounters() {
    leader_ = Open(PERF_COUNT_HW_INSTRUCTIONS, -1);
    if (leader_ >= 0) cycles_ = Open(PERF_COUNT_HW_CPU_CYCLES, leader_);
  }
  ~UserCounters() {
    if (cycles_ >= 0) close(cycles_);
    if (leader_ >= 0) close(leader_);
  }
  UserCounters(const UserCounters&) = delete;
  UserCounters& operator=(const UserCounters&) = delete;

  // The counts add up over every Start and Stop.
  void Start() {
    if (leader_ >= 0) ioctl(leader_, PERF_EVENT_IOC_ENABLE, PERF_IOC_FLAG_GROUP);
  }
  void Stop() {
    if (leader_ >= 0) ioctl(leader_, PERF_EVENT_IOC_DISABLE, PERF_IOC_FLAG_GROUP);
  }
  // Per iteration, as the counters "instructions" and "cycles".
  void Report(benchmark::State& state) const {
    if (leader_ < 0 || cycles_ < 0) return;
    uint64_t instructions = 0;
    uint64_t cycles = 0;
    if (read(leader_, &instructions, sizeof instructions) != sizeof instructions ||
        read(cycles_, &cycles, sizeof cycles) != sizeof cycles) {
      return;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["instructions"] = static_cast<double>(instructions) / n;
    state.counters["cycles"] = static_cast<double>(cycles) / n;
  }

 private:
  static int Open(uint64_t config, int group) {
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = config;
    attr.disabled = group < 0 ? 1 : 0;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, group, 0));
  }
  int leader_ = -1;
  int cycles_ = -1;
};

// ---- The points of a view, for the evaluation loops.

// The EGA picture's points, every fifth row: the slow loops need seconds per picture
// at high counts, and the rate is what is compared.
struct Points {
  std::vector<double> cx;
  std::vector<double> cy;
};

Points PointsOf(const View& view, int row_stride = 5) {
  pc::Machine machine;
  platform::Services svc(machine);
  state::Context ctx(svc);
  ctx.view.XCoord = view.x;
  ctx.view.YCoord = view.y;
  ctx.StepX = kernel::ExtendedQuotient(view.side, 465);
  ctx.StepY = kernel::ExtendedQuotient(view.side, 350);
  Points points;
  for (int row = 0; row < 350; row += row_stride) {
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
// AVX2 register, kVectors registers in flight, the bailout tested every pass, a lane
// refilled as soon as its point is done. No exactness checks, so some pixels come out
// wrong. With kCycle it ends orbits that return bit for bit to a kept state at once, on
// the schedule the exact kernels use, so that the gain of that test is not credited
// to exactness. Returns the lane-passes executed.
template <int kVectors, bool kCycle>
__attribute__((target("avx2,fma"))) int64_t PlainCounts(const Points& points, int16_t max_count,
                                                        int16_t* counts) {
  const int n = static_cast<int>(points.cx.size());
  struct alignas(32) Array {
    double v[4];
  };
  // What changes only at events, in memory; the iterate and the countdown in registers.
  struct Lanes {
    Array cx, cy, saved_pr, saved_pi, event_count;
    int id[4];
  };
  Lanes lanes[kVectors];
  __m256d pr[kVectors], pi[kVectors], left[kVectors];
  Array state_pr[kVectors], state_pi[kVectors], state_left[kVectors];
  int next = 0;
  int live = 0;
  int64_t passes = 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The lane starts after the first pass, at z = c and count 0.
  auto schedule = [&](int v, int l, int count, int save) {
    const int end = kCycle ? std::min<int>(save, max_count) : max_count;
    lanes[v].event_count.v[l] = end;
    state_left[v].v[l] = end - 1 - count;
  };
  auto refill = [&](int v, int l) {
    Lanes& s = lanes[v];
    s.saved_pr.v[l] = s.saved_pi.v[l] = nan;
    if (next < n) {
      s.cx.v[l] = state_pr[v].v[l] = points.cx[next];
      s.cy.v[l] = state_pi[v].v[l] = points.cy[next];
      s.id[l] = next++;
      ++live;
      schedule(v, l, 0, kernel::kFirstCycleSave);
    } else {
      s.cx.v[l] = s.cy.v[l] = state_pr[v].v[l] = state_pi[v].v[l] = 0.0;
      state_left[v].v[l] = std::numeric_limits<double>::infinity();
      s.id[l] = -1;
    }
  };
  for (int v = 0; v < kVectors; ++v) {
    for (int l = 0; l < 4; ++l) refill(v, l);
    pr[v] = _mm256_load_pd(state_pr[v].v);
    pi[v] = _mm256_load_pd(state_pi[v].v);
    left[v] = _mm256_load_pd(state_left[v].v);
  }
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d four = _mm256_set1_pd(4.0);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d limit = _mm256_set1_pd(max_count);
  while (live > 0) {
    __m256d m[kVectors];
    int events = 0;
    while (events == 0) {
#pragma GCC unroll 8
      for (int v = 0; v < kVectors; ++v) {
        const __m256d pi2 = _mm256_mul_pd(pi[v], pi[v]);
        m[v] = _mm256_fmadd_pd(pr[v], pr[v], pi2);
        const __m256d pr_new = _mm256_fmadd_pd(
            pr[v], pr[v], _mm256_fnmadd_pd(pi[v], pi[v], _mm256_load_pd(lanes[v].cx.v)));
        pi[v] = _mm256_fmadd_pd(_mm256_add_pd(pi[v], pi[v]), pr[v], _mm256_load_pd(lanes[v].cy.v));
        pr[v] = pr_new;
        left[v] = _mm256_sub_pd(left[v], one);
        __m256d event = _mm256_or_pd(_mm256_cmp_pd(m[v], four, _CMP_GE_OQ), left[v]);
        if constexpr (kCycle) {
          event = _mm256_or_pd(
              event, _mm256_cmp_pd(pr[v], _mm256_load_pd(lanes[v].saved_pr.v), _CMP_EQ_OQ));
        }
        events |= _mm256_movemask_pd(event) << (4 * v);
      }
      if (!kCycle || events == 0) continue;
      // Saves for the cycle test stay in the vector, as in the exact kernels.
      for (int v = 0; v < kVectors; ++v) {
        if ((events >> (4 * v) & 15) == 0) continue;
        Lanes& s = lanes[v];
        const __m256d ended = _mm256_cmp_pd(left[v], zero, _CMP_LT_OQ);
        const __m256d count = _mm256_load_pd(s.event_count.v);
        const __m256d other = _mm256_or_pd(
            _mm256_or_pd(_mm256_cmp_pd(m[v], four, _CMP_GE_OQ),
                         _mm256_cmp_pd(pr[v], _mm256_load_pd(s.saved_pr.v), _CMP_EQ_OQ)),
            _mm256_and_pd(ended, _mm256_cmp_pd(count, limit, _CMP_GE_OQ)));
        if (_mm256_movemask_pd(other) != 0) continue;
        const __m256d next_save = _mm256_min_pd(_mm256_add_pd(count, count), limit);
        _mm256_store_pd(s.saved_pr.v, _mm256_blendv_pd(_mm256_load_pd(s.saved_pr.v), pr[v], ended));
        _mm256_store_pd(s.saved_pi.v, _mm256_blendv_pd(_mm256_load_pd(s.saved_pi.v), pi[v], ended));
        _mm256_store_pd(s.event_count.v, _mm256_blendv_pd(count, next_save, ended));
        left[v] =
            _mm256_blendv_pd(left[v], _mm256_sub_pd(_mm256_sub_pd(next_save, one), count), ended);
        events &= ~(15 << (4 * v));
      }
    }
    for (int v = 0; v < kVectors; ++v) {
      if ((events >> (4 * v) & 15) == 0) continue;
      Lanes& s = lanes[v];
      Array mag;
      _mm256_store_pd(state_pr[v].v, pr[v]);
      _mm256_store_pd(state_pi[v].v, pi[v]);
      _mm256_store_pd(state_left[v].v, left[v]);
      _mm256_store_pd(mag.v, m[v]);
      for (int l = 0; l < 4; ++l) {
        if ((events >> (4 * v + l) & 1) == 0 || s.id[l] < 0) continue;
        const int count =
            static_cast<int>(s.event_count.v[l]) - 1 - static_cast<int>(state_left[v].v[l]);
        int result = -1;
        if (count >= max_count) {
          result = max_count;
        } else if (mag.v[l] >= 4.0) {
          result = count;
        } else if (state_pr[v].v[l] == s.saved_pr.v[l] && state_pi[v].v[l] == s.saved_pi.v[l]) {
          result = max_count;
        } else if (state_left[v].v[l] < 0.0) {
          s.saved_pr.v[l] = state_pr[v].v[l];
          s.saved_pi.v[l] = state_pi[v].v[l];
          schedule(v, l, count, 2 * count);
        }
        if (result >= 0) {
          counts[s.id[l]] = static_cast<int16_t>(result);
          passes += count + 1;
          --live;
          refill(v, l);
        }
      }
      pr[v] = _mm256_load_pd(state_pr[v].v);
      pi[v] = _mm256_load_pd(state_pi[v].v);
      left[v] = _mm256_load_pd(state_left[v].v);
    }
  }
  return passes;
}

// The passes an exact evaluation with the cycle test makes for a point, as Orbit and the
// exact vector kernel make them.
int64_t ExactPasses(double cx, double cy, int16_t max_count) {
  kernel::Orbit orbit(cx, cy, max_count);
  int64_t passes = 0;
  while (!orbit.Run(1)) ++passes;
  return passes + 1;
}

int64_t ExactPasses(const Points& points, int16_t max_count) {
  int64_t passes = 0;
  for (std::size_t p = 0; p < points.cx.size(); ++p) {
    passes += ExactPasses(points.cx[p], points.cy[p], max_count);
  }
  return passes;
}

// The time of one cycle, from a chain of dependent fused multiply-adds of four cycles'
// latency each (as on the processors this program is tuned for).
__attribute__((target("avx2,fma"))) double FmaChainSeconds(int chain) {
  __m128d x = _mm_set_sd(0.5);
  const __m128d a = _mm_set_sd(0.999999);
  const __m128d b = _mm_set_sd(1e-7);
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < chain; ++k) x = _mm_fmadd_sd(x, a, b);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  benchmark::DoNotOptimize(x);
  return took.count();
}

double SecondsPerCycle() {
  constexpr int kChain = 50'000'000;
  double best = 1e9;
  for (int attempt = 0; attempt < 3; ++attempt) best = std::min(best, FmaChainSeconds(kChain));
  return best / (4.0 * kChain);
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
  // The naive loop makes count + 1 passes per point.
  state.SetItemsProcessed((Sum(counts) + static_cast<int64_t>(counts.size())) * state.iterations());
}

// The exact evaluation of the points, as the workers do it.
void ExactCounts(const Points& points, int16_t max_count, int16_t* counts) {
  kernel::EscapeCounts(points.cx.data(), points.cy.data(), static_cast<int>(points.cx.size()),
                       max_count, counts, kernel::EscapeKernel::kVector);
}

bool SkippedWithoutVectorKernel(benchmark::State& state) {
  if (kernel::VectorKernelAvailable()) return false;
  state.SkipWithError("no AVX2 and FMA");
  return true;
}

template <int kVectors, bool kCycle>
void Plain(benchmark::State& state, View view) {
  if (SkippedWithoutVectorKernel(state)) return;
  const Points points = PointsOf(view);
  std::vector<int16_t> counts(points.cx.size());
  int64_t passes = 0;
  for (auto _ : state) {
    passes = PlainCounts<kVectors, kCycle>(points, view.max_count, counts.data());
    benchmark::DoNotOptimize(counts.data());
  }
  state.SetItemsProcessed(passes * state.iterations());
  // The pixels a plain double loop gets wrong.
  std::vector<int16_t> exact(counts.size());
  ExactCounts(points, view.max_count, exact.data());
  int wrong = 0;
  for (std::size_t p = 0; p < counts.size(); ++p) wrong += counts[p] != exact[p];
  state.counters["wrong_pixels"] = wrong;
  state.counters["vectors"] = kVectors;
}

void ExactVector(benchmark::State& state, View view) {
  if (SkippedWithoutVectorKernel(state)) return;
  const Points points = PointsOf(view);
  std::vector<int16_t> counts(points.cx.size());
  for (auto _ : state) {
    ExactCounts(points, view.max_count, counts.data());
    benchmark::DoNotOptimize(counts.data());
  }
  state.SetItemsProcessed(ExactPasses(points, view.max_count) * state.iterations());
}

class ArrayFeed : public kernel::PointFeed {
 public:
  ArrayFeed(const Points& points, int16_t* counts) : points_(points), counts_(counts) {}
  bool Next(double& cx, double& cy, int32_t& id) override {
    if (next_ >= points_.cx.size()) return false;
    cx = points_.cx[next_];
    cy = points_.cy[next_];
    id = static_cast<int32_t>(next_++);
    return true;
  }
  void Done(int32_t id, int16_t count) override { counts_[id] = count; }

 private:
  const Points& points_;
  int16_t* counts_;
  std::size_t next_ = 0;
};

// The certified kernel; its lane-passes are its own plain passes and those the exact
// kernel makes for the points handed to it.
void Certified(benchmark::State& state, View view, kernel::CertifiedIsa isa) {
  if (!kernel::CertifiedIsaAvailable(isa)) {
    state.SkipWithError("instructions not available");
    return;
  }
  const Points points = PointsOf(view);
  std::vector<int16_t> counts(points.cx.size());
  kernel::CertifiedOptions options;
  options.isa = isa;
  for (auto _ : state) {
    ArrayFeed feed(points, counts.data());
    kernel::EvaluateCertified(feed, view.max_count, options);
    benchmark::DoNotOptimize(counts.data());
  }
  kernel::CertifiedStats stats;
  std::vector<int32_t> handed;
  stats.handed_over_ids = &handed;
  options.stats = &stats;
  ArrayFeed feed(points, counts.data());
  kernel::EvaluateCertified(feed, view.max_count, options);
  // Each point's first pass happens as it enters its lane.
  int64_t passes = stats.lane_passes + stats.points;
  for (int32_t id : handed) passes += ExactPasses(points.cx[id], points.cy[id], view.max_count);
  state.SetItemsProcessed(passes * state.iterations());
  state.counters["handed_over"] = static_cast<double>(stats.handed_over) / stats.points;
}

// The machine's own limit for the scaling of whole pictures: a copy of the exact
// evaluation on every core, each on its own points, sharing nothing. Cores of a virtual
// machine often share physical cores, caches and memory bandwidth, so this is usually
// well below the number of cores.
void CertifiedAllCores(benchmark::State& state, View view) {
  if (SkippedWithoutVectorKernel(state)) return;
  const Points points = PointsOf(view);
  const int copies = vexa::common::UsableCores();
  std::vector<std::vector<int16_t>> counts(copies, std::vector<int16_t>(points.cx.size()));
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int c = 0; c < copies; ++c) {
      threads.emplace_back([&, c] {
        ArrayFeed feed(points, counts[c].data());
        kernel::EvaluateCertified(feed, view.max_count);
      });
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
  void OnWorkPoll(int /*count*/) override {
    iterations += ctx_.LastCount;
    ++evaluations;
  }
  void OnClockPoll() override {}

  int64_t iterations = 0;
  int64_t evaluations = 0;

 private:
  const state::Context& ctx_;
};

// threads: -1 draws sequentially with the scalar evaluation and no engine, as before the
// engine evaluated on the program's thread; otherwise the engine of `--threads threads`
// (0: one thread per core).
void Render(benchmark::State& state, View view, bool trace, int threads) {
  pc::Machine machine;
  platform::Services svc(machine);
  state::Context ctx(svc);
  CountingHost host(ctx);
  machine.set_host(&host);
  std::unique_ptr<render::RenderEngine> engine;
  if (threads >= 0) engine = render::MakeRenderEngine(threads);
  ctx.engine = engine.get();
  ctx.view.XCoord = view.x;
  ctx.view.YCoord = view.y;
  ctx.view.SideLength = view.side;
  ctx.view.MaxCount = view.max_count;
  ctx.view.TraceOn = trace ? -1 : 0;
  ctx.StepX = kernel::ExtendedQuotient(view.side, state::Context::PicWidth);
  ctx.StepY = kernel::ExtendedQuotient(view.side, ctx.PicHeight);
  // The program's thread alone: the workers started before the counters.
  UserCounters counters;
  for (auto _ : state) {
    state.PauseTiming();
    svc.SetMode(platform::VideoMode::kEga640x350);
    state.ResumeTiming();
    counters.Start();
    render::RenderPicture(ctx);
    counters.Stop();
  }
  counters.Report(state);
  machine.set_host(nullptr);
  state.SetItemsProcessed(host.iterations);
  state.counters["evaluations"] =
      benchmark::Counter(static_cast<double>(host.evaluations) / state.iterations());
  state.counters["threads"] = engine ? engine->workers() + 1 : 1;
}

// ---- The whole grid of the picture, 465 x 350, for the comparison of the drawing
// with its kernel: the certified kernel alone (the instructions it chooses) and the plain
// kernel with the cycle test, each over every point of the picture in row order.

void GridCertified(benchmark::State& state, View view) {
  if (SkippedWithoutVectorKernel(state)) return;
  const Points points = PointsOf(view, 1);
  std::vector<int16_t> counts(points.cx.size());
  UserCounters counters;
  counters.Start();
  for (auto _ : state) {
    ArrayFeed feed(points, counts.data());
    kernel::EvaluateCertified(feed, view.max_count);
    benchmark::DoNotOptimize(counts.data());
  }
  counters.Stop();
  counters.Report(state);
}

template <int kVectors>
void GridPlain(benchmark::State& state, View view) {
  if (SkippedWithoutVectorKernel(state)) return;
  const Points points = PointsOf(view, 1);
  std::vector<int16_t> counts(points.cx.size());
  UserCounters counters;
  counters.Start();
  for (auto _ : state) {
    PlainCounts<kVectors, true>(points, view.max_count, counts.data());
    benchmark::DoNotOptimize(counts.data());
  }
  counters.Stop();
  counters.Report(state);
}

// The whole program as a user meets it: one process from its start to its end, headless,
// at --threads 1, through the start-up dialogue, the panel and the drawing of the view.
// The dialogue takes counts up to 1024 only.
void Process(benchmark::State& state, View view) {
  char script_path[] = "/tmp/vexaplot-bench-XXXXXX";
  const int fd = mkstemp(script_path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  {
    std::ofstream script(script_path);
    script.precision(17);
    script << "key e\nkey n\nkey n\nline " << view.max_count << "\nline " << view.x << "\nline "
           << view.y << "\nline " << view.side << "\nkey Q\n";
  }
  std::string binary = VEXAPLOT_BINARY;
  std::string headless = "--headless";
  std::string script_option = "--script";
  std::string threads_option = "--threads";
  std::string one = "1";
  char* argv[] = {binary.data(), headless.data(),       script_option.data(),
                  script_path,   threads_option.data(), one.data(),
                  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the program did not run");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  unlink(script_path);
}

constexpr int kPlainVectors[] = {2, 3, 4, 6, 8};

template <bool kCycle>
void RegisterPlain(const std::string& name, const View& view) {
  const auto add = [&](int vectors, auto kernel) {
    benchmark::RegisterBenchmark(
        (name + "/vectors:" + std::to_string(vectors) + "/" + view.name).c_str(), kernel, view)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  };
  add(2, Plain<2, kCycle>);
  add(3, Plain<3, kCycle>);
  add(4, Plain<4, kCycle>);
  add(6, Plain<6, kCycle>);
  add(8, Plain<8, kCycle>);
}

void Register() {
  for (const View& view : kViews) {
    const std::string v = view.name;
    benchmark::RegisterBenchmark(("scalar_extended/" + v).c_str(), ScalarExtended, view)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    RegisterPlain<false>("plain", view);
    RegisterPlain<true>("plain_cycle", view);
    benchmark::RegisterBenchmark(("exact_vector/" + v).c_str(), ExactVector, view)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
    benchmark::RegisterBenchmark(("certified_avx2/" + v).c_str(), Certified, view,
                                 kernel::CertifiedIsa::kAvx2)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
    benchmark::RegisterBenchmark(("certified_avx512/" + v).c_str(), Certified, view,
                                 kernel::CertifiedIsa::kAvx512)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
    benchmark::RegisterBenchmark(("certified_all_cores/" + v).c_str(), CertifiedAllCores, view)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2)
        ->UseRealTime();
    // The best of a few runs, as for the process, so that the two are compared alike.
    benchmark::RegisterBenchmark(("grid_certified/" + v).c_str(), GridCertified, view)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.1)
        ->Repetitions(5);
    benchmark::RegisterBenchmark(("grid_plain_cycle/vectors:2/" + v).c_str(), GridPlain<2>, view)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.1)
        ->Repetitions(5);
    benchmark::RegisterBenchmark(("grid_plain_cycle/vectors:4/" + v).c_str(), GridPlain<4>, view)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.1)
        ->Repetitions(5);
    if (view.max_count <= 1024) {
      benchmark::RegisterBenchmark(("process_threads_1/" + v).c_str(), Process, view)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(7)
          ->UseRealTime();
    }
    for (bool trace : {false, true}) {
      const std::string mode = trace ? "curvetrace" : "full_scan";
      // Rates of whole pictures are per second of wall time: the program's thread waits
      // for the workers part of the time.
      if (view.max_count <= 1024) {
        benchmark::RegisterBenchmark(("render_scalar_sequential/" + mode + "/" + v).c_str(), Render,
                                     view, trace, -1)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
      }
      benchmark::RegisterBenchmark(("render_threads_1/" + mode + "/" + v).c_str(), Render, view,
                                   trace, 1)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.1)
          ->Repetitions(5)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("render_all_cores/" + mode + "/" + v).c_str(), Render, view,
                                   trace, 0)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.3)
          ->UseRealTime();
    }
  }
}

// Keeps the rates, times and counters of all runs for the summary.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // The name without the suffixes of fixed iterations, minimum times, wall time and
      // repetitions; of repeated runs the best counts, as the machine may be shared.
      std::string name = run.run_name.str();
      for (const char* suffix : {"/iter", "/min_time", "/real_time", "/repeats"}) {
        name = name.substr(0, name.find(suffix));
      }
      const auto rate = run.counters.find("items_per_second");
      if (rate != run.counters.end()) rates[name] = std::max(rates[name], double{rate->second});
      const double time = run.GetAdjustedRealTime() / 1e3;  // milliseconds to seconds
      if (seconds.count(name) == 0 || time < seconds[name]) seconds[name] = time;
      for (const auto& [key, counter] : run.counters) counters[name + "#" + key] = counter.value;
    }
  }
  std::map<std::string, double> rates;
  std::map<std::string, double> seconds;
  std::map<std::string, double> counters;
};

void PrintSummary(const CollectingReporter& r) {
  auto find = [](const std::map<std::string, double>& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? 0.0 : it->second;
  };
  auto rate = [&](const std::string& name) { return find(r.rates, name); };
  auto time = [&](const std::string& name) { return find(r.seconds, name); };
  const double cycle = SecondsPerCycle();
  // Cycles per lane-pass at a rate of lane-passes per second.
  auto cycles = [&](double lane_passes_per_second) {
    return lane_passes_per_second > 0 ? 1.0 / (lane_passes_per_second * cycle) : 0.0;
  };
  const bool avx512 = kernel::CertifiedIsaAvailable(kernel::CertifiedIsa::kAvx512);
  const bool avx2 = kernel::CertifiedIsaAvailable(kernel::CertifiedIsa::kAvx2);
  std::printf(
      "\nProcessor: %s\nInstructions: the certified kernel uses %s, the exact vector kernel %s.\n",
      CpuName().c_str(),
      avx512 ? "AVX-512VL (double root estimate)"
      : avx2 ? "AVX2 and FMA (correctly rounded double root)"
             : "none (scalar)",
      avx2 ? "AVX2 and FMA" : "none (scalar)");
  std::printf(
      "\nSummary, %d cores; cycles from a chain of dependent FMAs (4 cycles each): %.2f GHz.\n"
      "Kernels on one thread over the same points (every 5th row of the picture): millions of\n"
      "lane-passes executed per second / cycles per lane-pass; the best number of vectors in\n"
      "flight of the plain kernels in brackets. cert/plain+cyc: time of the certified kernel\n"
      "over that of the plain kernel with the cycle test, on the same points, for the\n"
      "instructions the program chooses and for AVX2 forced. handed: share of points the\n"
      "certified kernel gives to the exact one, the same two.\n",
      vexa::common::UsableCores(), 1e-9 / cycle);
  std::printf("%-14s %13s %15s %15s %13s %13s %13s %8s %8s %8s %8s\n", "view", "scalar ext",
              "plain best", "plain+cycle", "exact", "cert AVX2", "cert AVX512", "cert/p+c",
              "AVX2/p+c", "handed", "AVX2 h.");
  for (const View& view : kViews) {
    const std::string v = view.name;
    auto best = [&](const std::string& kind, int* vectors) {
      std::string best_name;
      for (int n : kPlainVectors) {
        const std::string name = kind + "/vectors:" + std::to_string(n) + "/" + v;
        if (time(name) > 0 && (best_name.empty() || time(name) < time(best_name))) {
          best_name = name;
          *vectors = n;
        }
      }
      return best_name;
    };
    int plain_vectors = 0;
    int cycle_vectors = 0;
    const std::string plain = best("plain", &plain_vectors);
    const std::string plain_cycle = best("plain_cycle", &cycle_vectors);
    const std::string cert = kernel::CertifiedIsaAvailable(kernel::CertifiedIsa::kAvx512)
                                 ? "certified_avx512/" + v
                                 : "certified_avx2/" + v;
    auto cell = [&](const std::string& name) {
      char text[32];
      std::snprintf(text, sizeof text, "%6.0f / %5.2f", rate(name) / 1e6, cycles(rate(name)));
      return std::string(text);
    };
    auto bracketed = [&](const std::string& name, int vectors) {
      return cell(name) + " [" + std::to_string(vectors) + "]";
    };
    const double ratio = time(plain_cycle) > 0 ? time(cert) / time(plain_cycle) : 0.0;
    const double avx2_ratio =
        time(plain_cycle) > 0 ? time("certified_avx2/" + v) / time(plain_cycle) : 0.0;
    std::printf("%-14s %13s %15s %15s %13s %13s %13s %8.2f %8.2f %7.2f%% %7.2f%%\n", view.name,
                cell("scalar_extended/" + v).c_str(), bracketed(plain, plain_vectors).c_str(),
                bracketed(plain_cycle, cycle_vectors).c_str(), cell("exact_vector/" + v).c_str(),
                cell("certified_avx2/" + v).c_str(), cell("certified_avx512/" + v).c_str(), ratio,
                avx2_ratio, 100.0 * find(r.counters, cert + "#handed_over"),
                100.0 * find(r.counters, "certified_avx2/" + v + "#handed_over"));
  }
  std::printf(
      "\nWhole pictures, 465 x 350, seconds per picture: the scalar sequential drawing as\n"
      "before, --threads 1 (the program's thread with the certified kernel) and all cores;\n"
      "t1 gain: scalar sequential over --threads 1. Ceiling: the certified kernel's speed-up\n"
      "with an independent copy on every core.\n");
  std::printf("%-14s %9s %9s %9s %9s %9s %9s %8s %8s %8s\n", "view", "seq full", "seq CT",
              "t1 full", "t1 CT", "all full", "all CT", "t1 gain", "CT gain", "ceiling");
  for (const View& view : kViews) {
    const std::string v = view.name;
    const double seq_full = time("render_scalar_sequential/full_scan/" + v);
    const double seq_ct = time("render_scalar_sequential/curvetrace/" + v);
    const double t1_full = time("render_threads_1/full_scan/" + v);
    const double t1_ct = time("render_threads_1/curvetrace/" + v);
    const double cert =
        time(kernel::CertifiedIsaAvailable(kernel::CertifiedIsa::kAvx512) ? "certified_avx512/" + v
                                                                          : "certified_avx2/" + v);
    const double copies = time("certified_all_cores/" + v);
    std::printf("%-14s %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %8.2f %8.2f %8.2f\n", view.name,
                seq_full, seq_ct, t1_full, t1_ct, time("render_all_cores/full_scan/" + v),
                time("render_all_cores/curvetrace/" + v), t1_full > 0 ? seq_full / t1_full : 0.0,
                t1_ct > 0 ? seq_ct / t1_ct : 0.0,
                copies > 0 ? vexa::common::UsableCores() * cert / copies : 0.0);
  }
  std::printf(
      "\nThe whole drawing against its kernel on the same grid (all 465 x 350 points), one\n"
      "thread, milliseconds per picture: the process from start to end, headless, with the\n"
      "dialogue and the panel (process); the drawing of the picture in the process\n"
      "(drawing, full scan); the certified kernel alone (kernel); the plain double kernel\n"
      "with the cycle test, the better of 2 and 4 vectors in flight (plain).\n");
  std::printf("%-14s %9s %9s %9s %9s %9s %9s %9s %9s\n", "view", "process", "drawing", "kernel",
              "plain", "proc/kern", "draw/kern", "proc/pln", "kern/pln");
  for (const View& view : kViews) {
    const std::string v = view.name;
    const double process = time("process_threads_1/" + v) * 1e3;
    const double drawing = time("render_threads_1/full_scan/" + v) * 1e3;
    const double grid = time("grid_certified/" + v) * 1e3;
    const double p2 = time("grid_plain_cycle/vectors:2/" + v);
    const double p4 = time("grid_plain_cycle/vectors:4/" + v);
    const double plain = (p2 > 0 && p4 > 0 ? std::min(p2, p4) : std::max(p2, p4)) * 1e3;
    auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : 0.0; };
    std::printf("%-14s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f\n", view.name, process,
                drawing, grid, plain, ratio(process, grid), ratio(drawing, grid),
                ratio(process, plain), ratio(grid, plain));
  }
  std::printf(
      "\nExports of 4096 x 4096 pixels into PNG (evaluation, colours and compression),\n"
      "seconds, and the speed-up over one thread. Ceiling: what the machine gives all its\n"
      "cores, the certified kernel's speed-up with an independent copy on every core, on\n"
      "the picture's points of the same view.\n");
  std::printf("%-12s", "view");
  for (int threads : kExportThreads)
    std::printf(" %13s", threads == 0
                             ? ("all " + std::to_string(vexa::common::UsableCores())).c_str()
                             : std::to_string(threads).c_str());
  std::printf(" %8s\n", "ceiling");
  const struct {
    const char* name;
    const char* kernel_view;
  } exports[] = {{"DefaultView", "default_1024"}, {"DeepView", "deep_1024"}};
  for (const auto& e : exports) {
    std::printf("%-12s", e.name);
    const double one = time(std::string("Export/") + e.name + "/4096/1");
    for (int threads : kExportThreads) {
      const double t = time(std::string("Export/") + e.name + "/4096/" + std::to_string(threads));
      std::printf("   %5.2f %5.2fx", t, t > 0 && one > 0 ? one / t : 0.0);
    }
    const std::string v = e.kernel_view;
    const double cert =
        time(kernel::CertifiedIsaAvailable(kernel::CertifiedIsa::kAvx512) ? "certified_avx512/" + v
                                                                          : "certified_avx2/" + v);
    const double copies = time("certified_all_cores/" + v);
    std::printf(" %7.2fx\n", copies > 0 ? vexa::common::UsableCores() * cert / copies : 0.0);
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
