#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "dos/file_ops.h"
#include "export/colouring.h"
#include "export/image_sink.h"
#include "export/verify.h"
#include "export/view.h"

namespace vexa::exporter {

// One image to export: the view, the pixel grid it is evaluated on and the colours.
// With more than one sample a pixel the grid is that of the samples, `samples` times
// finer in each direction than the image (an image of W x H pixels at S samples has
// the grid of an S W x S H image), and a pixel shows the mean of its S x S samples.
struct ExportJob {
  plane::View view = exporter::DefaultExportView();
  PixelGrid grid;
  int threads = 0;  // evaluation threads; 0: one per core
  Colouring colouring;
  int samples = 1;
  // A picture already drawn, one displayed colour a pixel of the grid, row by row: the
  // screen as the program itself draws it, which no evaluation of single points gives
  // for a CURVETRACE drawing (its walks fill regions without evaluating them). Written
  // as it is when given, in the program's colours.
  std::vector<uint8_t> drawn;
  // When set, every pixel is computed a second way as it is written and the pixels that
  // differ are counted here (see verify.h).
  VerifyReport* verify = nullptr;
};

inline constexpr int kMaxSamples = 16;

// Shared between an export and whoever watches it; every member may be touched from
// any thread.
struct ExportControl {
  std::atomic<bool> cancel{false};
  // Rows handed to the image so far; an export adds its rows to what is there, so one
  // control can follow a whole sequence of images.
  std::atomic<int64_t> rows_done{0};
  // Images complete, for a sequence's progress.
  std::atomic<int> frames_done{0};
};

// How an export ended that did not fail: a failure is the Result's error instead.
enum class ExportStatus { kDone, kCancelled };

// The notes an exported PNG carries: the view's corner, side, count, offset, palette,
// the adapter and the program version, each as text that reads back exactly.
ImageNotes ViewNotes(const ExportJob& job);

// Evaluates every pixel of the job with the program's escape count and colour rule and
// hands the rows to the sink as they are done. Memory holds a few bands of rows (those
// queued for the workers), not the image.
Result<ExportStatus> RenderToSink(const ExportJob& job, ImageSink& sink, ExportControl& control);

// Writes the job as a PNG at path: with a palette in the program's colours, else (see
// IsTrueColour) in RGB. The image is written under a temporary name in the
// same folder and renamed to path only when complete, so path never holds part of an
// image; on cancellation or failure the temporary file is removed. Every file operation
// goes through ops.
Result<ExportStatus> ExportPng(const ExportJob& job, const std::string& path,
                               ExportControl& control, dos::FileOps& ops);

// The number of evaluation threads for a requested count: 0 means one per core.
int ThreadCountFor(int requested);

}  // namespace vexa::exporter
