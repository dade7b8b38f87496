// The cost of the true-colour export beside the program's colours, and the scaling of a
// zoom of small frames over the threads. Run together, e.g.
//   vexaplot_bench --benchmark_filter='Colouring|ZoomFrames'
// so that every number comes from the same machine and the same load.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "export/export.h"
#include "export/supersample.h"
#include "export/zoom_frames.h"

namespace {

namespace exporter = vexa::exporter;
namespace plane = vexa::plane;

plane::View DeepView() {
  plane::View view = exporter::DefaultExportView();
  view.XCoord = -0.7454;
  view.YCoord = 0.1130;
  view.SideLength = 0.0002;
  view.MaxCount = 1000;
  return view;
}

// One 1024 x 1024 export of the deep view into /dev/null on every core, in a colouring
// and at a number of samples a pixel.
void Colouring(benchmark::State& state, exporter::ColouringKind kind, int samples) {
  constexpr int kSide = 1024;
  exporter::ExportJob job;
  job.view = DeepView();
  job.colouring = exporter::DefaultColouring(kind, job.view);
  job.colouring.cycle = 64;
  job.samples = samples;
  job.grid = exporter::GridForSize(job.view, kSide * samples, kSide * samples);
  for (auto _ : state) {
    std::FILE* file = std::fopen("/dev/null", "wb");
    exporter::ExportControl control;
    vexa::Result<exporter::ExportStatus> status = exporter::ExportStatus::kDone;
    if (exporter::IsTrueColour(job)) {
      exporter::RgbPngSink sink(file);
      status = exporter::RenderRgbToSink(job, sink, control);
    } else {
      exporter::PngStreamSink sink(file);
      status = exporter::RenderToSink(job, sink, control);
    }
    std::fclose(file);
    if (!status) state.SkipWithError(status.message().c_str());
  }
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(kSide) * kSide / 1e6,
                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(Colouring, program, exporter::ColouringKind::kProgram, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK_CAPTURE(Colouring, smooth, exporter::ColouringKind::kSmooth, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK_CAPTURE(Colouring, cyclic, exporter::ColouringKind::kCyclic, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK_CAPTURE(Colouring, program_samples2, exporter::ColouringKind::kProgram, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK_CAPTURE(Colouring, program_samples4, exporter::ColouringKind::kProgram, 4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK_CAPTURE(Colouring, smooth_samples2, exporter::ColouringKind::kSmooth, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// 24 frames of 320 x 240 from the start-up square into the deep view, as PNG files in a
// scratch folder, on one thread, four and every core. The gain of all threads over one
// is measured as frames per second; their ratio is what the frames side by side gain.
void ZoomFrames(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));  // 0: one per core
  char folder_template[] = "/tmp/vexaplot-bench-zoom-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (!folder) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const plane::View a = exporter::DefaultExportView();
  plane::View b = DeepView();
  b.MaxCount = a.MaxCount;
  const exporter::ZoomPath path({a.XCoord, a.YCoord, a.SideLength},
                                {b.XCoord, b.YCoord, b.SideLength}, 24);
  plane::View start = a;
  start.MaxCount = 1000;
  std::vector<int> frames;
  for (int n = 0; n < 24; ++n) frames.push_back(n);
  auto job_of = [&](int frame) {
    exporter::ExportJob job;
    job.view = exporter::FrameView(start, b, path, frame, exporter::EndStyle::kA);
    job.grid = exporter::GridForSize(job.view, 320, 240);
    return job;
  };
  auto name_of = [&](int frame) {
    return std::string(folder) + "/frame-" + std::to_string(frame) + ".png";
  };
  for (auto _ : state) {
    exporter::ExportControl control;
    vexa::dos::FileOps ops;
    const vexa::Result<exporter::ExportStatus> status =
        exporter::ExportFrames(frames, job_of, name_of, threads, control, ops);
    if (!status) state.SkipWithError(status.message().c_str());
  }
  std::filesystem::remove_all(folder);
  state.counters["threads"] = exporter::ThreadCountFor(threads);
  state.counters["frames/s"] =
      benchmark::Counter(24, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ZoomFrames)
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
