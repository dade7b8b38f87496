#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "deep/deep_view.h"
#include "deep/reference.h"

namespace vexa::deep {

// The approximation table's default relative tolerance: an entry serves a delta whose
// dropped terms stay within this share of its linear part. Looser tolerances skip more
// iterations but widen the bounds, and more pixels then need the fallback.
inline constexpr double kDefaultTolerance = 0x1p-36;

// What a render did, summed over its pixels.
struct DeepStats {
  int64_t pixels = 0;
  int64_t iterations = 0;         // iterations the pixels went through, skipped ones included
  int64_t skipped = 0;            // of those, skipped by the approximation table
  int64_t interior = 0;           // pixels proven to stay on an attracting cycle
  int64_t fallback_default = 0;   // pixels the loose table left to the first one
  int64_t fallback_tight = 0;     // pixels the double kernel left to its tighter table
  int64_t fallback_extended = 0;  // pixels the double kernel left to the extended one
  int64_t fallback_direct = 0;    // pixels left to direct MPFR iteration
  int64_t direct_compared = 0;    // of those, left by its own bound to comparing precisions
  int64_t direct_unsettled = 0;   // of those, where even 16 times the precision disagreed

  void Add(const DeepStats& other);
};

struct DeepRenderOptions {
  int threads = 1;
  int band_rows = 16;
  const std::atomic<bool>* cancel = nullptr;
  bool detect_interior = true;
  // Whether the kernel may skip iterations by the reference's table.
  bool use_table = true;
  // Only tests change this: every bound of the kernels is multiplied by it.
  double slack = 1;
};

// One band of finished rows: counts and fractions of rows first_row to
// first_row + rows - 1, row after row, width values each. The smooth count of a pixel
// is count + fraction; fraction is 0 for the maximum count.
struct DeepBand {
  int first_row = 0;
  int rows = 0;
  int width = 0;
  std::span<const uint32_t> counts;
  std::span<const float> fractions;
};
using DeepBandSink = std::function<void(const DeepBand&)>;

struct DeepPixel {
  uint32_t count = 0;
  float fraction = 0;
};

// Draws a view by perturbation around a reference that serves it. Every count equals
// direct iteration at a precision where doubling it changes nothing: the kernels decide
// a pixel only where their bounds prove the decision, first with a loose table, and leave
// the rest to tighter tables (double deltas, fewer iterations skipped), then to a wider format
// (double deltas to x87 extended ones), then to direct iteration with its own bound at the view's
// precision and at twice it, and what even that leaves to direct iteration at rising precision
// until two successive ones agree.
//
// The fraction: after the exact escape at count n, the pixel's orbit is continued in
// double from z_n until |z| >= 256 (k more iterates, z_(n+k)), and
// fraction = 1 + k - log2(log2 |z_(n+k)|), clamped to [0, 1]: the normalised
// iteration count's excess over n, 1 for |z_n| just at 2 and 0 at |z_n| = 4.
class DeepRenderer {
 public:
  // The reference must serve the view (DeepReference::Serves).
  DeepRenderer(DeepView view, std::shared_ptr<const DeepReference> reference);

  // Streams the picture, top band first. Returns false when cancelled; the bands given
  // until then are complete.
  bool Render(const DeepRenderOptions& options, const DeepBandSink& sink,
              DeepStats* stats = nullptr) const;

  // One pixel (row 0 at the top).
  DeepPixel Pixel(int64_t i, int64_t j, const DeepRenderOptions& options = {},
                  DeepStats* stats = nullptr) const;

  const DeepView& view() const { return view_; }

 private:
  class Worker;
  DeepView view_;
  std::shared_ptr<const DeepReference> reference_;
  // For views below double's range: the scaled double kernel before the x87 one.
  bool scaled_first_ = true;
};

// Renders the whole view into memory, counts and fractions row after row.
struct DeepPicture {
  std::vector<uint32_t> counts;
  std::vector<float> fractions;
  DeepStats stats;
  bool complete = false;
};
DeepPicture RenderPicture(const DeepView& view, const DeepRenderOptions& options,
                          double tolerance = kDefaultTolerance);

// The comparison of counts with direct MPFR iteration at the view's precision and at
// twice it, for every stride-th pixel (row after row). Where those two disagree, any
// count is accepted.
struct VerifyReport {
  int64_t checked = 0;
  int64_t equal = 0;
  int64_t differ = 0;
  int64_t undecided = 0;                       // the two precisions disagreed
  std::vector<std::pair<int, int>> differing;  // (i, j) of the first few that differ
};
VerifyReport VerifyAgainstDirect(const DeepView& view, std::span<const uint32_t> counts,
                                 int64_t stride, int threads);

// The same comparison for any n pixels: pixel(k) gives the k-th, its column, its row
// (0 at the top) and the count to check, for k from 0 to n - 1, from any thread. A
// cancellation ends the check early; the report then holds the pixels checked so far.
// The pixels named as differing are the first in the image.
struct CheckedPixel {
  int64_t i = 0;
  int64_t j = 0;
  uint32_t count = 0;
};
VerifyReport VerifyPixels(const DeepView& view, int64_t n,
                          const std::function<CheckedPixel(int64_t k)>& pixel, int threads,
                          const std::atomic<bool>* cancel = nullptr);

// The count, settled as the fallback settles it: direct iteration at the view's
// precision, then at twice it, and so on until two successive precisions agree (at most
// 16 times the first); unsettled tells when they never did (the last one is given).
DeepPixel SettledDirect(const DeepView& view, int64_t i, int64_t j, bool* unsettled = nullptr);

}  // namespace vexa::deep
