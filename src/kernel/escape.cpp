#include "kernel/escape.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/extended.h"

namespace vexa::kernel {

int16_t ColorNumber(int count, int max_count, int color_offset, int color_divisor) {
  if (count >= max_count) return 0;
  // A divisor of 0 (MaxCount - ColorOffset below 15) would stop the drawing with a
  // division error; one colour per count keeps the picture drawable instead.
  const int divisor = color_divisor == 0 ? 1 : color_divisor;
  const int v = std::max(1, (count - color_offset) / divisor);
  // Only extreme offsets give numbers beyond int16; they are kept at its largest value.
  return static_cast<int16_t>(std::min(v, static_cast<int>(std::numeric_limits<int16_t>::max())));
}

std::vector<int16_t> ColorNumbersUpTo(int max_count, int color_offset, int color_divisor) {
  std::vector<int16_t> colors(static_cast<std::size_t>(std::max(0, max_count) + 1));
  for (int c = 0; c < static_cast<int>(colors.size()); ++c)
    colors[c] = ColorNumber(c, max_count, color_offset, color_divisor);
  return colors;
}

int16_t EscapeCount(double cx, double cy, int16_t max_count) {
  double zr = 0.0;
  double zi = 0.0;
  int16_t count = -1;
  for (;;) {
    const bool escaped = ExtendedPass(zr, zi, cx, cy);
    ++count;
    if (count >= max_count || escaped) return count;
  }
}

EscapeState EscapeWithState(double cx, double cy, int16_t max_count) {
  double zr = 0.0;
  double zi = 0.0;
  int16_t count = -1;
  for (;;) {
    // The pass tests the state it starts from, so that state is kept before it moves on.
    const double last_zr = zr;
    const double last_zi = zi;
    const bool escaped = ExtendedPass(zr, zi, cx, cy);
    ++count;
    if (count >= max_count || escaped) return {count, last_zr, last_zi};
  }
}

void EscapeStates(const double* cx, const double* cy, const int16_t* counts, int n,
                  EscapeState* states) {
  constexpr int kLanes = 8;
  for (int first = 0; first < n; first += kLanes) {
    const int lanes = std::min(kLanes, n - first);
    double zr[kLanes] = {};
    double zi[kLanes] = {};
    int longest = 0;
    for (int l = 0; l < lanes; ++l) longest = std::max<int>(longest, counts[first + l]);
    for (int pass = 0; pass < longest; ++pass) {
      for (int l = 0; l < lanes; ++l) {
        if (pass < counts[first + l]) ExtendedPass(zr[l], zi[l], cx[first + l], cy[first + l]);
      }
    }
    for (int l = 0; l < lanes; ++l) states[first + l] = {counts[first + l], zr[l], zi[l]};
  }
}

double EscapeFraction(const EscapeState& state, double cx, double cy) {
  constexpr double kBailoutSquared = 4294967296.0;  // |z| = 2^16
  constexpr int kMostSteps = 8;
  double zr = state.zr;
  double zi = state.zi;
  int steps = 0;
  double magnitude = zr * zr + zi * zi;
  while (magnitude < kBailoutSquared && steps < kMostSteps) {
    const double next_zr = zr * zr - zi * zi + cx;
    zi = 2 * zr * zi + cy;
    zr = next_zr;
    magnitude = zr * zr + zi * zi;
    ++steps;
  }
  // log2 |z_count| = log2 |z_(count + steps)| / 2^steps.
  const double log2_modulus = 0.5 * std::log2(magnitude) / std::ldexp(1.0, steps);
  // Only a c so large that z overflows at once leaves no modulus to take.
  if (!(log2_modulus > 0.0) || !std::isfinite(log2_modulus)) return 0.0;
  return 1.0 - std::log2(log2_modulus);
}

Orbit::Orbit(double cx, double cy, int16_t max_count)
    : cx_(cx),
      cy_(cy),
      saved_zr_(std::numeric_limits<double>::quiet_NaN()),
      saved_zi_(std::numeric_limits<double>::quiet_NaN()),
      max_count_(max_count) {}

bool Orbit::Run(int passes) {
  for (int k = 0; k < passes && !done_; ++k) {
    const bool escaped = ExtendedPass(zr_, zi_, cx_, cy_);
    ++count_;
    if (count_ >= max_count_ || escaped) {
      done_ = true;
    } else if (zr_ == saved_zr_ && zi_ == saved_zi_) {
      count_ = max_count_;
      done_ = true;
    } else if (count_ == next_save_) {
      saved_zr_ = zr_;
      saved_zi_ = zi_;
      next_save_ *= 2;
    }
  }
  return done_;
}

double ExtendedQuotient(double a, double b) {
  return static_cast<double>(static_cast<Extended>(a) / b);
}

double ExtendedPoint(double corner, double step, int k) {
  return static_cast<double>(static_cast<Extended>(corner) + static_cast<Extended>(step) * k);
}

}  // namespace vexa::kernel
