#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "common/result.h"
#include "export/image_sink.h"
#include "export/view.h"
#include "plane/view.h"

namespace vexa::exporter {

// The escape count of a point computed a second way, with none of the fast kernels'
// code, for checking an image after the fact.
using SecondWayCount = std::function<int16_t(double cx, double cy, int16_t max_count)>;

// The second way for a view. Every view the program can express, a corner and a side
// in doubles, is checked with the straight extended loop (kernel::EscapeCount), which
// is the count's definition. Views deeper than doubles reach are evaluated by their own
// library and are to be checked with direct high-precision arithmetic; this is the
// place where that method is chosen.
SecondWayCount SecondWayFor(const plane::View& view);

// What a check found.
struct VerifyReport {
  int64_t pixels = 0;
  int64_t differing = 0;
  // The first pixel that differs, column and row from the top, when one does.
  int first_column = -1;
  int first_row = -1;
};

// Passes an image on to another sink unchanged and recomputes every pixel of every row
// it passes the second way, counting the pixels whose displayed colour differs. One
// checker may follow several images (the frames of a zoom); the report adds them up.
class VerifyingSink : public ImageSink {
 public:
  VerifyingSink(ImageSink& inner, VerifyReport& report) : inner_(inner), report_(report) {}
  // The image that follows: its view and grid. Call before each image.
  void SetImage(const plane::View& view, const PixelGrid& grid);

  Status Begin(int width, int height, const std::array<uint32_t, 16>& colors, int color_count,
               const ImageNotes& notes) override;
  Status WriteRow(const uint8_t* pixels) override;
  Status Finish() override { return inner_.Finish(); }

 private:
  ImageSink& inner_;
  VerifyReport& report_;
  plane::View view_;
  PixelGrid grid_;
  SecondWayCount count_;
  int16_t divisor_ = 0;
  int row_ = 0;
};

// The report as a line for the user: how many pixels of how many differ.
std::string VerifyReportText(const VerifyReport& report);

}  // namespace vexa::exporter
