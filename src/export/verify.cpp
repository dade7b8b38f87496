/*
 * Checks a picture on its way to another sink by computing each pixel's colour a second time and
 * tallying the differences. SetImage must come before the rows, as it supplies the grid and the
 * counting function. Rows are passed on unchanged, whether they agree or not.
 */
#include "export/verify.h"

#include "kernel/escape.h"

namespace vexa::exporter {

SecondWayCount SecondWayFor(const plane::View&) {
  return [](double cx, double cy, int16_t max_count) {
    return kernel::EscapeCount(cx, cy, max_count);
  };
}

// The tallies in report_ are not reset, so they run on over several images.
void VerifyingSink::SetImage(const plane::View& view, const PixelGrid& grid) {
  view_ = view;
  grid_ = grid;
  count_ = SecondWayFor(view);
  divisor_ = kernel::ColorDivisorFor(view.MaxCount, view.ColorOffset);
  row_ = 0;
}

Status VerifyingSink::Begin(int width, int height, const std::array<uint32_t, 16>& colors,
                            int color_count, const ImageNotes& notes) {
  row_ = 0;
  return inner_.Begin(width, height, colors, color_count, notes);
}

Status VerifyingSink::WriteRow(const uint8_t* pixels) {
  // Rows beyond the grid are passed on uncompared.
  if (row_ < grid_.Height) {
    const double y = grid_.PointY(row_);
    for (int i = 0; i < grid_.Width; ++i) {
      const int16_t count = count_(grid_.PointX(i), y, view_.MaxCount);
      // Displayed colours are compared, not counts, so differing counts that share a colour pass
      // as equal.
      const int color = DisplayedColor(
          kernel::ColorNumber(count, view_.MaxCount, view_.ColorOffset, divisor_), view_.adapter);
      ++report_.pixels;
      if (color != pixels[i]) {
        // Rows come from the top and columns from the left, so this keeps the first difference in
        // that order, counted from 0.
        if (report_.differing == 0) {
          report_.first_column = i;
          report_.first_row = row_;
        }
        ++report_.differing;
      }
    }
  }
  ++row_;
  return inner_.WriteRow(pixels);
}

std::string VerifyReportText(const VerifyReport& report) {
  std::string text = "verified: " + std::to_string(report.differing) + " of " +
                     std::to_string(report.pixels) + " pixels differ";
  if (report.differing > 0) {
    text += " (the first at column " + std::to_string(report.first_column) + ", row " +
            std::to_string(report.first_row) + ")";
  }
  return text;
}

}  // namespace vexa::exporter
