/*
 * Renders a job to RGB rows, band by band, merging each square of samples into one pixel by its
 * mean in linear light. Two sets of buffers take turns: while the evaluator fills one with the
 * next band, this thread colours the other and hands its rows to the sink in order. The shared
 * control carries the cancel flag in and the count of finished rows out.
 */
#include "export/supersample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "export/band_evaluator.h"
#include "export/colouring.h"

namespace vexa::exporter {
namespace {

// The light of each level, so that a sample is decoded by a look-up.
const std::array<double, 256>& LinearTable() {
  // Built once, on first use; the language makes this safe when several threads arrive together.
  static const std::array<double, 256> table = [] {
    std::array<double, 256> t{};
    for (int level = 0; level < 256; ++level) {
      const double c = level / 255.0;
      // sRGB has a straight piece near black: level 10 (0.0392) falls on it, level 11 (0.0431) on
      // the power curve.
      t[level] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    return t;
  }();
  return table;
}

}  // namespace

double LinearFromLevel(uint8_t level) {
  return LinearTable()[level];
}

uint8_t LevelFromLinear(double light) {
  // Clamping absorbs rounding errors in a mean. Half black and half white is light 0.5, which
  // encodes to 0.7354 and so level 188, where a mean of the levels would give about 128.
  const double l = std::clamp(light, 0.0, 1.0);
  const double c = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}

bool IsTrueColour(const ExportJob& job) {
  // A job with a non-empty `drawn` is not true colour, whatever its colouring and samples.
  return job.drawn.empty() && (job.colouring.kind != ColouringKind::kProgram || job.samples > 1);
}

Result<ExportStatus> RenderRgbToSink(const ExportJob& job, RgbImageSink& sink,
                                     ExportControl& control) {
  const PixelGrid& grid = job.grid;
  const int samples = std::max(job.samples, 1);
  // The grid counts samples: 1920 x 1080 with 3 a side makes a picture of 640 x 360.
  const int width = grid.Width / samples;
  const int height = grid.Height / samples;
  ImageNotes notes = ViewNotes(job);
  for (auto& note : ColouringNotes(job.colouring, samples)) notes.push_back(std::move(note));
  VEXA_TRY(sink.Begin(width, height, notes));
  const bool smooth = job.colouring.kind != ColouringKind::kProgram;
  // As in the palette export, a band holds about a million samples.
  const int band_rows =
      std::clamp(1048576 / std::max(grid.Width * samples, 1), 1, std::max(1, 256 / samples));
  // band_rows counts picture rows. A grid 4096 wide with 2 samples a side gets 1048576 / 8192 =
  // 128 of them, that is 256 sample rows.
  const std::size_t band_samples = static_cast<std::size_t>(band_rows) * samples * grid.Width;
  std::vector<uint8_t> bands[2] = {std::vector<uint8_t>(band_samples),
                                   std::vector<uint8_t>(band_samples)};
  std::vector<float> values[2];
  if (smooth) values[0].resize(band_samples), values[1].resize(band_samples);
  BandEvaluator evaluator(grid, job.view.MaxCount, job.view.ColorOffset, job.view.adapter,
                          ThreadCountFor(job.threads), control.cancel, kernel::BestKernel(),
                          smooth);
  const std::array<uint32_t, 16> colors = DisplayColors(job.view);
  const std::array<double, 256>& linear = LinearTable();

  // The last band may be shorter: 300 rows in bands of 128 go as 128, 128 and 44.
  auto rows_of = [&](int band) { return std::min(band_rows, height - band * band_rows); };
  auto start = [&](int band) {
    evaluator.Start(band * band_rows * samples, rows_of(band) * samples, bands[band % 2].data(),
                    smooth ? values[band % 2].data() : nullptr);
  };
  const int band_count = (height + band_rows - 1) / band_rows;
  std::vector<uint8_t> row(static_cast<std::size_t>(width) * 3);
  std::vector<uint32_t> sample_rgb(static_cast<std::size_t>(grid.Width) * samples);
  const double share = 1.0 / (samples * samples);
  start(0);
  for (int band = 0; band < band_count; ++band) {
    if (!evaluator.Wait()) return ExportStatus::kCancelled;
    // The next band goes into the other buffers, so those read below stay untouched until the
    // following round.
    if (band + 1 < band_count) start(band + 1);
    const uint8_t* pixels = bands[band % 2].data();
    const float* smooth_values = smooth ? values[band % 2].data() : nullptr;
    for (int r = 0; r < rows_of(band); ++r) {
      const std::size_t first = static_cast<std::size_t>(r) * samples * grid.Width;
      for (std::size_t k = 0; k < sample_rgb.size(); ++k) {
        sample_rgb[k] = smooth ? SmoothColour(job.colouring, job.view, smooth_values[first + k])
                               : colors[pixels[first + k] & 15];
      }
      for (int x = 0; x < width; ++x) {
        // A single sample keeps its exact levels and skips the trip through linear light.
        if (samples == 1) {
          const uint32_t rgb = sample_rgb[x];
          row[x * 3] = static_cast<uint8_t>(rgb >> 16);
          row[x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
          row[x * 3 + 2] = static_cast<uint8_t>(rgb);
          continue;
        }
        double light[3] = {0.0, 0.0, 0.0};
        for (int sy = 0; sy < samples; ++sy) {
          // Sample row sy of the square, starting at the pixel's first sample; the colours are
          // packed as 0xRRGGBB.
          const uint32_t* block =
              &sample_rgb[static_cast<std::size_t>(sy) * grid.Width + x * samples];
          for (int sx = 0; sx < samples; ++sx) {
            light[0] += linear[(block[sx] >> 16) & 0xff];
            light[1] += linear[(block[sx] >> 8) & 0xff];
            light[2] += linear[block[sx] & 0xff];
          }
        }
        for (int c = 0; c < 3; ++c) row[x * 3 + c] = LevelFromLinear(light[c] * share);
      }
      if (Status written = sink.WriteRow(row.data()); !written) {
        // The evaluator may still be filling the other buffers, so it is told to stop and waited
        // for before they go out of scope.
        control.cancel.store(true);
        evaluator.Wait();
        return written;
      }
      // Counts picture rows, not sample rows, so a total to compare it with must do the same.
      control.rows_done.fetch_add(1);
    }
    // Cancelling takes effect between bands, and the sink is then left without its Finish.
    if (control.cancel.load()) {
      evaluator.Wait();
      return ExportStatus::kCancelled;
    }
  }
  VEXA_TRY(sink.Finish());
  return ExportStatus::kDone;
}

}  // namespace vexa::exporter
