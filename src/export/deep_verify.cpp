/*
 * Picks which pixels of a deep picture are checked, runs the check and words its outcome.
 * VerifyStride sets the spacing of the pixels to keep, VerifyDeepSamples feeds the kept ones to
 * deep::VerifyPixels by index, and VerifyReportText turns the resulting counts into one line.
 */
#include "export/deep_verify.h"

#include <algorithm>
#include <atomic>

namespace vexa::exporter {

// Zero or fewer pixels also means every pixel. The division rounds down, so slightly more than
// asked may be checked: 640 x 480 with 1000 pixels gives 307200 / 1000 = 307, which keeps 1001.
int64_t VerifyStride(int width, int height, int64_t pixels) {
  const int64_t cells = static_cast<int64_t>(width) * height;
  if (pixels <= 0 || pixels >= cells) return 1;
  return std::max<int64_t>(1, cells / pixels);
}

deep::VerifyReport VerifyDeepSamples(const deep::DeepView& view,
                                     std::span<const DeepSample> samples, int threads,
                                     const std::atomic<bool>* cancel) {
  return deep::VerifyPixels(
      view, static_cast<int64_t>(samples.size()),
      [&](int64_t k) {
        const DeepSample& sample = samples[static_cast<size_t>(k)];
        return deep::CheckedPixel{sample.i, sample.j, sample.count};
      },
      threads, cancel);
}

std::string VerifyReportText(const deep::VerifyReport& report) {
  std::string text = "verified " + std::to_string(report.checked) +
                     " pixels against direct MPFR iteration: " + std::to_string(report.equal) +
                     " equal, " + std::to_string(report.differ) + " differ";
  if (report.undecided > 0)
    text += ", " + std::to_string(report.undecided) +
            " where two precisions of the direct iteration disagree (any count accepted)";
  // At most eight places are listed, however many differ.
  for (size_t k = 0; k < report.differing.size() && k < 8; ++k) {
    text += k == 0 ? "; first at " : ", ";
    text += "(" + std::to_string(report.differing[k].first) + ", " +
            std::to_string(report.differing[k].second) + ")";
  }
  return text;
}

}  // namespace vexa::exporter
