#pragma once

#include <mpfr.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "plane/view.h"

namespace vexa::deep {

// The deepest side a view may have. Below it the deltas of a pixel would leave the range
// of the x87 extended format, which carries the deepest views.
inline constexpr int kDeepestSideExponent10 = -4000;
// The largest magnitude of a corner coordinate or of the side.
inline constexpr int kLargestExponent10 = 100;
inline constexpr int64_t kLargestCount = 2147483647;  // 2^31 - 1
inline constexpr int kLargestSize = 65536;
// A number longer than this is refused rather than parsed.
inline constexpr size_t kLongestNumber = 100000;

// A view of the plane at any depth on the grid it is drawn on. The view's square is the
// decimal texts the user gave, checked (view.square), and its count is view.wide_count;
// its doubles and MaxCount hold them as far as they reach, and its palette, adapter and
// colour offset say how it is shown.
struct DeepView {
  plane::View view;
  int width = 0;
  int height = 0;
  // Enough bits for c of every pixel: the corner's magnitude over the step, and 64 more.
  mpfr_prec_t precision = 0;
  // The binary exponent of the step (SIDE / square): step lies in [2^(e-1), 2^e).
  long step_exponent = 0;
};

// Checks the decimal numbers and the grid. Numbers are an optional sign, digits with at
// most one decimal point (at least one digit), and an optional exponent (e or E, an
// optional sign and digits).
Result<DeepView> ParseDeepView(std::string_view x, std::string_view y, std::string_view side,
                               int width, int height, int64_t max_count);
// The same for a view's square and count (CountOf), keeping how the view is shown.
Result<DeepView> ParseDeepView(const plane::View& view, int width, int height);

// The grid's geometry: the viewed square is the largest centred one.
struct GridGeometry {
  int square = 0;  // min(width, height)
  int left = 0;    // (width - square) / 2
  int bottom = 0;  // (height - square) / 2
};
GridGeometry Geometry(const DeepView& view);

// The points c of the grid's pixels at one precision p, each operation rounded to
// nearest: x = X + step (i - left), y = Y + step (H - 1 - j - bottom) for pixel (i, j)
// (row 0 at the top), with step = SIDE / square. The corner and the step are rounded from
// the decimal texts once.
class GridPoints {
 public:
  GridPoints(const DeepView& view, mpfr_prec_t precision);
  ~GridPoints();
  GridPoints(const GridPoints&) = delete;
  GridPoints& operator=(const GridPoints&) = delete;

  // Sets cx, cy (already initialised at precision p). When
  // error is given (initialised, any precision), it receives an upper bound of
  // |cx - x| + |cy - y| for the exact x and y of the decimal view: every rounding at p
  // errs by at most 2^-p of its result, so the sum, the product, the step and the corner
  // together stay below 2^(3-p) (|X| + |t| + |cx|) per coordinate, t = step (i - left).
  void Point(int64_t i, int64_t j, mpfr_ptr cx, mpfr_ptr cy, mpfr_ptr error = nullptr) const;

 private:
  const DeepView* view_;
  mpfr_prec_t precision_;
  mpfr_t x_, y_, step_;
};

// One pixel's point, as GridPoints gives it.
void PixelPoint(const DeepView& view, int64_t i, int64_t j, mpfr_prec_t precision, mpfr_ptr cx,
                mpfr_ptr cy);

// What direct iteration found: the count and, on escape, the first iterate at or beyond
// the escape radius as doubles.
struct DirectResult {
  uint32_t count = 0;
  double zr = 0;
  double zi = 0;
};

// The count of pixel (i, j) by direct iteration z <- z^2 + c from z = 0 with c and every
// operation at the given precision: the first n >= 1 with |z_n|^2 >= 4, or max_count when
// there is none below max_count.
uint32_t DirectCount(const DeepView& view, int64_t i, int64_t j, mpfr_prec_t precision);
DirectResult DirectIterate(const DeepView& view, int64_t i, int64_t j, mpfr_prec_t precision);

// Direct iteration at the given precision with a running bound E_n on its distance from
// the exact orbit of the decimal view's point: the count when every escape test is
// settled by the bound (then it is the count of the exact iteration, and of direct
// iteration at every precision high enough), nothing otherwise.
//   E_0 = 0, E' = E (2 |z~| + E) + e_c + 2^(2-p) (|z~|_1^2 + |c~|_1),
// e_c the grid's bound on |c~ - c| (GridPoints::Point), the last term the three
// roundings of the longest chain of the step; the test |z~|^2 >= 4 is settled when
// |mag - 4| exceeds twice E (2 |z~| + E) + 2^(2-p) mag, mag the rounded |z~|^2.
std::optional<DirectResult> CertifiedDirect(const DeepView& view, int64_t i, int64_t j,
                                            mpfr_prec_t precision);

}  // namespace vexa::deep
