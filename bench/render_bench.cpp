#include <benchmark/benchmark.h>

#include <cstdint>

#include "app/context.h"
#include "pc/machine.h"
#include "platform/services.h"
#include "render/bands.h"
#include "render/escape.h"

namespace {

using namespace vexa;

struct View {
  double x;
  double y;
  double side;
  int16_t max_count;
};

constexpr View kDefaultView{-2.0, -1.25, 2.55, 1024};
constexpr View kDeepView{-0.7454, 0.1130, 0.0002, 1024};

// Adds up the escape counts of a drawing: the once-per-point keyboard poll comes right
// after each evaluation has set LastCount.
class CountingHost : public pc::HostLink {
 public:
  explicit CountingHost(const app::Context& ctx) : ctx_(ctx) {}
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
  const app::Context& ctx_;
};

// A whole picture on the EGA, drawn headless as the program draws it.
void RenderView(benchmark::State& state, View view, bool trace) {
  pc::Machine machine;
  platform::Services svc(machine);
  app::Context ctx(svc);
  CountingHost host(ctx);
  machine.set_host(&host);
  ctx.view.XCoord = view.x;
  ctx.view.YCoord = view.y;
  ctx.view.SideLength = view.side;
  ctx.view.MaxCount = view.max_count;
  ctx.view.TraceOn = trace ? -1 : 0;
  ctx.StepX = render::ExtendedQuotient(view.side, app::Context::PicWidth);
  ctx.StepY = render::ExtendedQuotient(view.side, ctx.PicHeight);
  for (auto _ : state) {
    state.PauseTiming();
    svc.SetMode(pc::VideoMode::kEga640x350);
    state.ResumeTiming();
    render::RenderPicture(ctx);
  }
  machine.set_host(nullptr);
  state.SetItemsProcessed(host.iterations);
  state.counters["evaluations"] =
      benchmark::Counter(static_cast<double>(host.evaluations) / state.iterations());
  state.counters["iterations/s"] =
      benchmark::Counter(static_cast<double>(host.iterations), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(RenderView, default_full_scan, kDefaultView, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderView, default_curvetrace, kDefaultView, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderView, deep_full_scan, kDeepView, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RenderView, deep_curvetrace, kDeepView, true)->Unit(benchmark::kMillisecond);

}  // namespace
