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
#include <thread>
#include <vector>

#include "export/band_evaluator.h"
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
  if (requested > 0) return requested;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

ExportStatus RenderToSink(const ExportJob& job, ImageSink& sink, ExportControl& control,
                          std::string& error) {
  const PixelGrid& grid = job.grid;
  const int color_count = job.view.adapter == plane::Adapter::kEga ? 16 : 2;
  if (!sink.Begin(grid.Width, grid.Height, DisplayColors(job.view), color_count,
                  ViewNotes(job))) {
    error = sink.Error();
    return ExportStatus::kFailed;
  }
  if (!job.drawn.empty()) {
    VEXA_CHECK(job.drawn.size() == static_cast<std::size_t>(grid.Width) * grid.Height);
    for (int r = 0; r < grid.Height; ++r) {
      if (!sink.WriteRow(job.drawn.data() + static_cast<std::size_t>(r) * grid.Width)) {
        error = sink.Error();
        return ExportStatus::kFailed;
      }
      control.rows_done.fetch_add(1);
      if (control.cancel.load()) return ExportStatus::kCancelled;
    }
    if (!sink.Finish()) {
      error = sink.Error();
      return ExportStatus::kFailed;
    }
    return ExportStatus::kDone;
  }
  // A band of about a quarter of a million pixels keeps every worker busy between two
  // hand-overs and stays small at any width.
  const int band_rows = std::clamp(1048576 / std::max(grid.Width, 1), 1, 256);
  const std::size_t band_bytes = static_cast<std::size_t>(band_rows) * grid.Width;
  std::vector<uint8_t> bands[2] = {std::vector<uint8_t>(band_bytes),
                                   std::vector<uint8_t>(band_bytes)};
  BandEvaluator evaluator(grid, job.view.MaxCount, job.view.ColorOffset, job.view.adapter,
                          ThreadCountFor(job.threads), control.cancel);

  auto rows_of = [&](int band) { return std::min(band_rows, grid.Height - band * band_rows); };
  const int band_count = (grid.Height + band_rows - 1) / band_rows;
  evaluator.Start(0, rows_of(0), bands[0].data());
  for (int band = 0; band < band_count; ++band) {
    if (!evaluator.Wait()) return ExportStatus::kCancelled;
    // The workers compute the next band while this one is compressed and written.
    if (band + 1 < band_count)
      evaluator.Start((band + 1) * band_rows, rows_of(band + 1), bands[(band + 1) % 2].data());
    const uint8_t* pixels = bands[band % 2].data();
    for (int r = 0; r < rows_of(band); ++r) {
      if (!sink.WriteRow(pixels + static_cast<std::size_t>(r) * grid.Width)) {
        control.cancel.store(true);
        evaluator.Wait();
        error = sink.Error();
        return ExportStatus::kFailed;
      }
      control.rows_done.fetch_add(1);
    }
    if (control.cancel.load()) {
      evaluator.Wait();
      return ExportStatus::kCancelled;
    }
  }
  if (!sink.Finish()) {
    error = sink.Error();
    return ExportStatus::kFailed;
  }
  return ExportStatus::kDone;
}

ExportStatus ExportPng(const ExportJob& job, const std::string& path, ExportControl& control,
                       std::string& error) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // The temporary name starts with a dot so that a listing of the folder does not show
  // an unfinished image among the pictures.
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write in the folder '" + folder.string() + "': " + std::strerror(errno);
    return ExportStatus::kFailed;
  }
  // mkstemp makes the file readable by its owner only; a picture is for everyone.
  fchmod(fd, 0644);
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    error = std::string("cannot write the image: ") + std::strerror(errno);
    close(fd);
    unlink(temporary.c_str());
    return ExportStatus::kFailed;
  }
  ExportStatus status;
  if (IsTrueColour(job)) {
    RgbPngSink sink(file);
    status = RenderRgbToSink(job, sink, control, error);
  } else {
    PngStreamSink sink(file);
    status = RenderToSink(job, sink, control, error);
  }
  if (std::fclose(file) != 0 && status == ExportStatus::kDone) {
    error = std::string("cannot write the image: ") + std::strerror(errno);
    status = ExportStatus::kFailed;
  }
  if (status == ExportStatus::kDone && std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot name the image '" + path + "': " + std::strerror(errno);
    status = ExportStatus::kFailed;
  }
  if (status != ExportStatus::kDone) unlink(temporary.c_str());
  return status;
}

}  // namespace vexa::exporter
