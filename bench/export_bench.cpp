// Export speed: megapixels per second of whole PNG exports (evaluation, colours and
// compression), and the peak memory of a very large export.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "export/export.h"

namespace {

using vexa::exporter::ExportControl;
using vexa::exporter::ExportJob;
using vexa::exporter::ExportStatus;
namespace exporter = vexa::exporter;
namespace plane = vexa::plane;

plane::View DefaultView() {
  return exporter::DefaultExportView();
}

plane::View DeepView() {
  plane::View view = exporter::DefaultExportView();
  view.XCoord = -0.7454;
  view.YCoord = 0.1130;
  view.SideLength = 0.0002;
  view.MaxCount = 1024;
  return view;
}

// Exports a side x side picture of the view as a PNG into /dev/null.
void ExportOnce(benchmark::State& state, const plane::View& view, int side, int threads) {
  ExportJob job;
  job.view = view;
  job.grid = vexa::exporter::GridForSize(view, side, side);
  job.threads = threads;
  std::FILE* sink_file = std::fopen("/dev/null", "wb");
  ExportControl control;
  // The sink compresses on as many threads as the program's own export gives it.
  vexa::exporter::PngStreamSink sink(sink_file, vexa::exporter::ThreadCountFor(threads));
  if (const vexa::Result<ExportStatus> status = vexa::exporter::RenderToSink(job, sink, control);
      !status)
    state.SkipWithError(status.message().c_str());
  std::fclose(sink_file);
}

void Export(benchmark::State& state, plane::View view) {
  const int side = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));  // 0: one per core
  for (auto _ : state) ExportOnce(state, view, side, threads);
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(side) * side / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = vexa::exporter::ThreadCountFor(threads);
}

// The scaling from one thread to one per core the process may run on (0); the summary
// of render_bench.cpp prints the speed-ups from the best of three runs each, as other
// work on a shared machine only ever slows a run down.
void ExportThreadCounts(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 2, 4, 8, 0}) b->Args({4096, threads});
}
BENCHMARK_CAPTURE(Export, DefaultView, DefaultView())
    ->Apply(ExportThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK_CAPTURE(Export, DeepView, DeepView())
    ->Apply(ExportThreadCounts)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

// The peak resident memory of the whole process after a 32768 x 32768 export on every
// core: the image is streamed, so it stays at the size of a few bands of rows.
void ExportPeakMemory(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  for (auto _ : state) ExportOnce(state, DefaultView(), side, 0);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(side) * side / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ExportPeakMemory)->Arg(32768)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
