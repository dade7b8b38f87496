#include "export/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "common/cores.h"
#include "export/band_evaluator.h"
#include "export/output_file.h"
#include "export/supersample.h"

namespace vexa::exporter {

ImageNotes ViewNotes(const ExportJob& job) {
  std::string palette;
  for (int i = 0; i < 16; ++i) {
    if (i > 0) palette += ',';
    palette += std::to_string(job.view.PaletteMap[i]);
  }
  return {
      {"XCoord", ExactText(job.view.XCoord)},
      {"YCoord", ExactText(job.view.YCoord)},
      {"SideLength", ExactText(job.view.SideLength)},
      {"MaxCount", std::to_string(job.view.MaxCount)},
      {"ColorOffset", std::to_string(job.view.ColorOffset)},
      {"PaletteMap", palette},
      {"Adapter", job.view.adapter == plane::Adapter::kEga ? "E" : "C"},
      {"Software", std::string("vexaplot ") + VEXAPLOT_VERSION},
  };
}

int ThreadCountFor(int requested) {
  return requested > 0 ? requested : common::UsableCores();
}

Result<ExportStatus> RenderToSink(const ExportJob& job, ImageSink& output, ExportControl& control) {
  std::optional<VerifyingSink> checker;
  if (job.verify != nullptr) {
    checker.emplace(output, *job.verify);
    checker->SetImage(job.view, job.grid);
  }
  ImageSink& sink = checker ? *checker : output;
  const PixelGrid& grid = job.grid;
  const int color_count = job.view.adapter == plane::Adapter::kEga ? 16 : 2;
  VEXA_TRY(
      sink.Begin(grid.Width, grid.Height, DisplayColors(job.view), color_count, ViewNotes(job)));
  if (!job.drawn.empty()) {
    VEXA_CHECK(job.drawn.size() == static_cast<std::size_t>(grid.Width) * grid.Height);
    for (int r = 0; r < grid.Height; ++r) {
      VEXA_TRY(sink.WriteRow(job.drawn.data() + static_cast<std::size_t>(r) * grid.Width));
      control.rows_done.fetch_add(1);
      if (control.cancel.load()) return ExportStatus::kCancelled;
    }
    VEXA_TRY(sink.Finish());
    return ExportStatus::kDone;
  }
  // A band of about a quarter of a million pixels keeps every worker busy between two
  // hand-overs and stays small at any width.
  const int band_rows = std::clamp(1048576 / std::max(grid.Width, 1), 1, 256);
  const std::size_t band_bytes = static_cast<std::size_t>(band_rows) * grid.Width;
  // Four bands in the queue: while one is written the workers have three more to go on
  // with. With three, a band finished late (its slowest points, or the writer slowed by
  // the compressing threads beside it) now and then left every worker without points
  // until the writer had started the next.
  constexpr int kBuffers = 4;
  static_assert(kBuffers <= BandEvaluator::kMaxBands);
  std::vector<std::vector<uint8_t>> bands(kBuffers, std::vector<uint8_t>(band_bytes));
  BandEvaluator evaluator(grid, job.view.MaxCount, job.view.ColorOffset, job.view.adapter,
                          ThreadCountFor(job.threads), control.cancel);

  auto rows_of = [&](int band) { return std::min(band_rows, grid.Height - band * band_rows); };
  const int band_count = (grid.Height + band_rows - 1) / band_rows;
  for (int band = 0; band < std::min(kBuffers, band_count); ++band)
    evaluator.Start(band * band_rows, rows_of(band), bands[band].data());
  for (int band = 0; band < band_count; ++band) {
    if (!evaluator.Wait()) return ExportStatus::kCancelled;
    const uint8_t* pixels = bands[band % kBuffers].data();
    for (int r = 0; r < rows_of(band); ++r) {
      if (Status written = sink.WriteRow(pixels + static_cast<std::size_t>(r) * grid.Width);
          !written) {
        control.cancel.store(true);
        evaluator.Wait();
        return written;
      }
      control.rows_done.fetch_add(1);
    }
    if (control.cancel.load()) {
      evaluator.Wait();
      return ExportStatus::kCancelled;
    }
    // The written band's buffer takes the band kBuffers further on.
    const int next = band + kBuffers;
    if (next < band_count)
      evaluator.Start(next * band_rows, rows_of(next), bands[band % kBuffers].data());
  }
  VEXA_TRY(sink.Finish());
  return ExportStatus::kDone;
}

Result<ExportStatus> ExportPng(const ExportJob& job, const std::string& path,
                               ExportControl& control, dos::FileOps& ops) {
  // The output is written where a reader never sees part of it; see output_file.h.
  VEXA_TRY_ASSIGN(output, OutputFile::Open(ops, path));
  ExportStatus status = ExportStatus::kDone;
  if (IsTrueColour(job)) {
    RgbPngSink sink(output->stream());
    VEXA_TRY_ASSIGN(rendered, RenderRgbToSink(job, sink, control));
    status = rendered;
  } else {
    PngStreamSink sink(output->stream(), ThreadCountFor(job.threads));
    VEXA_TRY_ASSIGN(rendered, RenderToSink(job, sink, control));
    status = rendered;
  }
  if (status == ExportStatus::kDone) VEXA_TRY(output->Commit());
  return status;
}

}  // namespace vexa::exporter
