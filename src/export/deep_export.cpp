/*
 * Renders views given as decimal text at any depth, and raw counts of ordinary views, into PNG
 * files, raw data files or a pipe. ExportDeep opens the outputs and StreamDeep wraps a pipe; both
 * hand their sinks to DrawDeep, which renders in bands and feeds each finished band to them.
 * ExportShallowRaw runs its own threads over a double grid instead. The ExportControl is shared
 * throughout: its cancel flag stops the work and its row counter shows progress. Sinks are begun
 * before drawing, and output files get their final names only after a complete run.
 */
#include "export/deep_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "export/image_sink.h"
#include "export/output_file.h"
#include "export/raw_exr.h"
#include "export/rgb_sink.h"
#include "export/supersample.h"
#include "kernel/escape.h"
#include "kernel/vector_escape.h"

namespace vexa::exporter {
namespace {

std::string PaletteText(const plane::View& view) {
  std::string palette;
  for (int i = 0; i < 16; ++i) {
    if (i > 0) palette += ',';
    palette += std::to_string(view.PaletteMap[i]);
  }
  return palette;
}

}  // namespace

// The divisor is cut to a whole number, so results can pass 15: with a maximum of 29 and offset 0
// it is 1, and count 28 gives 28. Callers put the number through DisplayedColor before using it as
// one of 16 colours. A count below the offset still gives 1, as 0 is kept for points that reach
// the maximum.
int ColourNumberFor(int64_t count, int64_t max_count, int64_t color_offset) {
  if (count >= max_count) return 0;
  int64_t divisor = (max_count - color_offset) / 15;
  if (divisor == 0) divisor = 1;
  const int64_t v = std::max<int64_t>(1, (count - color_offset) / divisor);
  return static_cast<int>(std::min<int64_t>(v, std::numeric_limits<int16_t>::max()));
}

// The coordinates go in as the view holds them, without a trip through double that would cost a
// deep view its digits. The maximum is wide_count, the same one DrawDeep colours by.
ImageNotes DeepViewNotes(const DeepJob& job) {
  ImageNotes notes = {
      {"XCoord", job.view.view.square.x},
      {"YCoord", job.view.view.square.y},
      {"SideLength", job.view.view.square.side},
      {"MaxCount", std::to_string(job.view.view.wide_count)},
      {"ColorOffset", std::to_string(job.view.view.ColorOffset)},
      {"PaletteMap", PaletteText(job.view.view)},
      {"Adapter", job.view.view.adapter == plane::Adapter::kEga ? "E" : "C"},
      {"Software", std::string("vexaplot ") + VEXAPLOT_VERSION},
  };
  for (auto& note : ColouringNotes(job.colouring, job.samples)) notes.push_back(std::move(note));
  return notes;
}

// A job of 1920 by 1080 with 3 samples gives a grid of 5760 by 3240. A sample number below 1
// counts as 1, as in DrawDeep.
Result<deep::DeepView> SampleGrid(const DeepJob& job) {
  const int samples = std::max(job.samples, 1);
  return deep::ParseDeepView(job.view.view, job.view.width * samples, job.view.height * samples);
}

namespace {

// Raw 24-bit RGB rows into a pipe, as a video encoder reads its frames.
class RgbPipeSink : public RgbImageSink {
 public:
  // The pipe stays the caller's: it is neither flushed nor closed here, not even by Finish.
  explicit RgbPipeSink(std::FILE* pipe) : pipe_(pipe) {}
  // Must come before the first WriteRow, which takes its row length from here. No header is
  // written, so the frames of successive sinks follow each other directly in the pipe.
  Status Begin(int width, int /*height*/, const ImageNotes& /*notes*/) override {
    row_bytes_ = static_cast<size_t>(width) * 3;
    return {};
  }
  Status WriteRow(const uint8_t* rgb) override {
    if (std::fwrite(rgb, 1, row_bytes_, pipe_) == row_bytes_) return {};
    return Status::Error(std::string("cannot write to the video encoder: ") + std::strerror(errno));
  }
  Status Finish() override { return {}; }

 private:
  std::FILE* pipe_;
  size_t row_bytes_ = 0;
};

// Draws the job into whichever of the sinks are given (none or one of the picture's,
// and the raw data), started already. The band sink runs on the calling thread, so the
// sinks need no lock.
Result<DeepExportResult> DrawDeep(const DeepJob& job, ImageSink* palette_sink,
                                  RgbImageSink* rgb_sink, RawExrWriter* raw,
                                  ExportControl& control) {
  const int samples = std::max(job.samples, 1);
  VEXA_TRY_ASSIGN(grid, SampleGrid(job));
  std::shared_ptr<const deep::DeepReference> reference = job.reference;
  // The test is against the sample grid, not the smaller image grid. A reference built here serves
  // this drawing alone and is not put back into the job.
  if (reference == nullptr || !reference->Serves(grid))
    reference = deep::DeepReference::Build(grid, job.tolerance);
  const deep::DeepRenderer renderer(grid, reference);

  const int width = job.view.width;
  const int64_t max_count = job.view.view.wide_count;
  const int64_t offset = job.view.view.ColorOffset;
  const std::array<uint32_t, 16> colors = DisplayColors(job.view.view);

  DeepExportResult result;
  result.grid = grid;
  Status failure;
  // Keeps the first failure and raises the shared cancel flag, which is how the renderer learns to
  // stop.
  auto fail = [&](Status status) {
    if (failure.ok()) failure = std::move(status);
    control.cancel.store(true);
  };
  auto colour_of = [&](uint32_t count, float fraction) -> uint32_t {
    if (job.colouring.kind == ColouringKind::kProgram)
      return colors[DisplayedColor(ColourNumberFor(count, max_count, offset),
                                   job.view.view.adapter)];
    // A negative value is SmoothColour's sign for the interior, so points at the maximum never
    // reach the gradient.
    const double value = count >= max_count ? -1.0 : count + static_cast<double>(fraction);
    return SmoothColour(job.colouring, static_cast<double>(max_count), static_cast<double>(offset),
                        value);
  };
  std::vector<uint8_t> pixels(static_cast<size_t>(width));
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
  std::vector<double> light(static_cast<size_t>(width) * 3);
  const double share = 1.0 / (samples * samples);
  auto take = [&](const deep::DeepBand& band) {
    // A band that arrives after a failure is dropped, so no sink gets rows beyond the one it
    // failed on.
    if (!failure.ok()) return;
    if (raw) {
      if (Status written = raw->WriteRows(band.counts.data(), band.fractions.data(), band.rows);
          !written)
        return fail(std::move(written));
    }
    if (job.verify_stride > 0) {
      for (int r = 0; r < band.rows; ++r) {
        for (int i = 0; i < band.width; ++i) {
          // k numbers the points of the whole sample grid row by row, so the choice does not
          // depend on the band size. With a width of 640 and a stride of 1000, the second point
          // chosen is column 360 of row 1. It is 64 bits wide because a large grid has more points
          // than an int can count.
          const int64_t k = static_cast<int64_t>(band.first_row + r) * band.width + i;
          if (k % job.verify_stride == 0)
            result.samples.push_back(
                {i, band.first_row + r, band.counts[static_cast<size_t>(r) * band.width + i]});
        }
      }
    }
    // A band holds whole image rows: its sample rows come in multiples of the samples.
    for (int r = 0; r + samples <= band.rows; r += samples) {
      if (palette_sink) {
        for (int i = 0; i < width; ++i) {
          // Indexing by the image width holds only with one sample a pixel, the one case where
          // ExportDeep makes a palette sink.
          const size_t at = static_cast<size_t>(r) * width + i;
          pixels[i] = static_cast<uint8_t>(DisplayedColor(
              ColourNumberFor(band.counts[at], max_count, offset), job.view.view.adapter));
        }
        if (Status written = palette_sink->WriteRow(pixels.data()); !written)
          return fail(std::move(written));
      } else if (rgb_sink) {
        std::fill(light.begin(), light.end(), 0.0);
        for (int sy = 0; sy < samples; ++sy) {
          for (int s = 0; s < width * samples; ++s) {
            const size_t at = static_cast<size_t>(r + sy) * band.width + s;
            const uint32_t c = colour_of(band.counts[at], band.fractions[at]);
            // One sample needs no averaging, so its bytes go straight to the row, untouched by the
            // conversion to linear light and back.
            if (samples == 1) {
              rgb[s * 3] = static_cast<uint8_t>(c >> 16);
              rgb[s * 3 + 1] = static_cast<uint8_t>(c >> 8);
              rgb[s * 3 + 2] = static_cast<uint8_t>(c);
              continue;
            }
            // Sample columns fold onto their pixel: with 3 samples, column 7 adds to pixel 2, at
            // light[6] to light[8].
            double* into = &light[static_cast<size_t>(s / samples) * 3];
            into[0] += LinearFromLevel(static_cast<uint8_t>(c >> 16));
            into[1] += LinearFromLevel(static_cast<uint8_t>(c >> 8));
            into[2] += LinearFromLevel(static_cast<uint8_t>(c));
          }
        }
        if (samples > 1) {
          // The mean is taken in linear light and converted once at the end; averaging the stored
          // levels would darken edges between light and dark.
          for (size_t k = 0; k < light.size(); ++k) rgb[k] = LevelFromLinear(light[k] * share);
        }
        if (Status written = rgb_sink->WriteRow(rgb.data()); !written)
          return fail(std::move(written));
      }
      // Counts image rows, not sample rows, also when only raw data is written.
      control.rows_done.fetch_add(1);
    }
  };

  deep::DeepRenderOptions options;
  options.threads = ThreadCountFor(job.threads);
  // A multiple of the samples, so that no pixel is split between bands: 1 sample gives 16 rows, 3
  // give 15 and 20 give 20.
  options.band_rows = samples * std::max(1, 16 / samples);
  options.cancel = &control.cancel;
  const bool complete = renderer.Render(options, take, &result.stats);
  // A failure also sets the cancel flag, so it is looked at first; otherwise a write error would
  // be returned as a cancelled export.
  if (!failure.ok()) return failure;
  if (!complete) {
    result.status = ExportStatus::kCancelled;
    return result;
  }
  if (palette_sink) VEXA_TRY(palette_sink->Finish());
  if (rgb_sink) VEXA_TRY(rgb_sink->Finish());
  return result;
}

}  // namespace

Result<DeepExportResult> ExportDeep(const DeepJob& job, const std::string& png_path,
                                    const std::string& raw_path, ExportControl& control,
                                    dos::FileOps& ops) {
  // The raw data holds one count a pixel; the samples' counts have no pixel of their own.
  VEXA_CHECK(raw_path.empty() || job.samples <= 1);
  const int width = job.view.width;
  const int height = job.view.height;
  const ImageNotes notes = DeepViewNotes(job);
  // Declared before the sinks so that it is destroyed after them on every early return, as they
  // write to its stream.
  std::unique_ptr<OutputFile> png;
  std::unique_ptr<ImageSink> palette_sink;
  std::unique_ptr<RgbImageSink> rgb_sink;
  if (!png_path.empty()) {
    VEXA_TRY_ASSIGN(output, OutputFile::Open(ops, png_path));
    png = std::move(output);
    // Averaged or gradient colours do not fit a palette of 16, so those jobs go to the RGB sink.
    if (job.colouring.kind == ColouringKind::kProgram && job.samples <= 1) {
      palette_sink = std::make_unique<PngStreamSink>(png->stream());
      VEXA_TRY(palette_sink->Begin(width, height, DisplayColors(job.view.view),
                                   job.view.view.adapter == plane::Adapter::kEga ? 16 : 2, notes));
    } else {
      rgb_sink = std::make_unique<RgbPngSink>(png->stream());
      VEXA_TRY(rgb_sink->Begin(width, height, notes));
    }
  }
  std::unique_ptr<RawExrWriter> raw;
  if (!raw_path.empty()) {
    VEXA_TRY_ASSIGN(writer, RawExrWriter::Open(ops, raw_path, width, height, notes));
    raw = std::move(writer);
  }
  VEXA_TRY_ASSIGN(result, DrawDeep(job, palette_sink.get(), rgb_sink.get(), raw.get(), control));
  // A cancelled drawing leaves before Commit and Finish.
  if (result.status != ExportStatus::kDone) return result;
  // The sinks have finished; the files get their names.
  palette_sink.reset();
  rgb_sink.reset();
  if (png) VEXA_TRY(png->Commit());
  if (raw) VEXA_TRY(raw->Finish());
  return result;
}

Result<DeepExportResult> StreamDeep(const DeepJob& job, std::FILE* pipe, ExportControl& control) {
  RgbPipeSink sink(pipe);
  VEXA_TRY(sink.Begin(job.view.width, job.view.height, {}));
  return DrawDeep(job, nullptr, &sink, nullptr, control);
}

Result<ExportStatus> ExportShallowRaw(const ExportJob& job, const std::string& path,
                                      ExportControl& control, dos::FileOps& ops) {
  VEXA_CHECK(job.samples <= 1);
  const PixelGrid& grid = job.grid;
  VEXA_TRY_ASSIGN(raw, RawExrWriter::Open(ops, path, grid.Width, grid.Height, ViewNotes(job)));
  // About a million points a band, within 1 to 256 rows: a width of 4096 gives 256 rows, 8192
  // gives 128, and anything from 1048576 up gives 1.
  const int band_rows = std::clamp(1048576 / std::max(grid.Width, 1), 1, 256);
  const size_t band_cells = static_cast<size_t>(band_rows) * grid.Width;
  std::vector<uint32_t> counts(band_cells);
  std::vector<float> fractions(band_cells);
  std::vector<double> column_x(static_cast<size_t>(grid.Width));
  for (int i = 0; i < grid.Width; ++i) column_x[i] = grid.PointX(i);
  const int16_t max_count = job.view.MaxCount;
  const kernel::EscapeKernel kernel = kernel::BestKernel();
  const int threads = ThreadCountFor(job.threads);
  for (int first = 0; first < grid.Height; first += band_rows) {
    const int rows = std::min(band_rows, grid.Height - first);
    // Hands each row of the band to one worker. Rows fill separate stretches of counts and
    // fractions, so the workers need no lock.
    std::atomic<int> next{0};
    auto work = [&] {
      std::vector<double> cy(static_cast<size_t>(grid.Width));
      std::vector<int16_t> row_counts(static_cast<size_t>(grid.Width));
      std::vector<kernel::EscapeState> states(static_cast<size_t>(grid.Width));
      for (int r = next.fetch_add(1); r < rows && !control.cancel.load(); r = next.fetch_add(1)) {
        // The kernels take an imaginary part for every point, and along a row it is the same.
        std::fill(cy.begin(), cy.end(), grid.PointY(first + r));
        kernel::EscapeCounts(column_x.data(), cy.data(), grid.Width, max_count, row_counts.data(),
                             kernel);
        // Needs the counts just found, as it iterates each point again up to its known count to
        // get the state for the fraction.
        kernel::EscapeStates(column_x.data(), cy.data(), row_counts.data(), grid.Width,
                             states.data());
        for (int i = 0; i < grid.Width; ++i) {
          const size_t at = static_cast<size_t>(r) * grid.Width + i;
          counts[at] = static_cast<uint32_t>(row_counts[i]);
          fractions[at] =
              row_counts[i] >= max_count
                  ? 0.0f
                  : static_cast<float>(kernel::EscapeFraction(states[i], column_x[i], cy[i]));
        }
      }
    };
    std::vector<std::thread> pool;
    // The calling thread works too, so one thread fewer is started, and never more than the band
    // has rows.
    for (int t = 1; t < std::min(threads, rows); ++t) pool.emplace_back(work);
    work();
    // All must have ended before the buffers are read and next goes out of scope.
    for (std::thread& thread : pool) thread.join();
    // After a cancel some rows may be unfilled or still hold the last band's data, so the band is
    // not written.
    if (control.cancel.load()) return ExportStatus::kCancelled;
    // Written by the calling thread, one band after another, which keeps the file's rows in order
    // and lets the next band reuse the buffers.
    VEXA_TRY(raw->WriteRows(counts.data(), fractions.data(), rows));
    control.rows_done.fetch_add(rows);
  }
  VEXA_TRY(raw->Finish());
  return ExportStatus::kDone;
}

}  // namespace vexa::exporter
