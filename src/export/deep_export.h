#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/result.h"
#include "deep/deep_view.h"
#include "deep/reference.h"
#include "deep/renderer.h"
#include "export/colouring.h"
#include "export/export.h"
#include "export/view.h"

namespace vexa::exporter {

// The program's banding rule for any count: the divisor (MaxCount - ColorOffset) / 15,
// 1 when that is 0, and the colour number 0 for the maximum count, else
// max(1, (count - ColorOffset) / divisor), kept at 32767 as the program keeps it. For
// counts up to 32767 this is kernel::ColorNumber; the arithmetic is only wider.
int ColourNumberFor(int64_t count, int64_t max_count, int64_t color_offset);

// One picture of a view finer than doubles.
struct DeepJob {
  // The view with how it is shown, on the grid of the image's pixels, not of the samples.
  deep::DeepView view;
  Colouring colouring;
  int samples = 1;
  int threads = 0;  // 0: one per core
  // A reference that serves the sample grid (deep::DeepReference::Serves); none: one is
  // built for it.
  std::shared_ptr<const deep::DeepReference> reference;
  double tolerance = deep::kDefaultTolerance;
  // Every how many-th pixel of the sample grid, row after row, is kept for
  // verification (0: none).
  int64_t verify_stride = 0;
};

// The notes of a deep picture: the corner and the side as the digits that were given,
// the count, the offset, the palette, the adapter, the program's version and the
// colouring.
ImageNotes DeepViewNotes(const DeepJob& job);

// One pixel kept for verification.
struct DeepSample {
  int i = 0;
  int j = 0;
  uint32_t count = 0;
};

struct DeepExportResult {
  ExportStatus status = ExportStatus::kDone;  // kDone or kCancelled; failures are a Status
  deep::DeepStats stats;
  deep::DeepView grid;              // the grid of the samples, as drawn
  std::vector<DeepSample> samples;  // its kept pixels, when verify_stride is given
};

// The grid the job's samples are drawn on: the image's grid refined `samples` times.
Result<deep::DeepView> SampleGrid(const DeepJob& job);

// Draws the job, streaming its rows into the PNG at png_path (none when empty) and its
// raw counts and fractions into the OpenEXR file at raw_path (none when empty). Each file
// is complete or absent. Memory holds a band of rows, the reference and its table.
Result<DeepExportResult> ExportDeep(const DeepJob& job, const std::string& png_path,
                                    const std::string& raw_path, ExportControl& control,
                                    dos::FileOps& ops);

// Draws the job as raw 24-bit RGB rows into a pipe, a video encoder's: the picture the
// PNG would hold, in RGB whatever the colouring.
Result<DeepExportResult> StreamDeep(const DeepJob& job, std::FILE* pipe, ExportControl& control);

// The raw data of a view drawn with the program's arithmetic: the x87 count of every pixel
// of the job's grid as N and its smooth fraction (kernel::EscapeFraction; 0 for the
// maximum count) as NF, into the OpenEXR file at path, complete or absent. One sample a
// pixel.
Result<ExportStatus> ExportShallowRaw(const ExportJob& job, const std::string& path,
                                      ExportControl& control, dos::FileOps& ops);

}  // namespace vexa::exporter
