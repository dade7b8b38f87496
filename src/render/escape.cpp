#include "render/escape.h"

#include <algorithm>
#include <limits>

#include "render/extended_step.h"
#include "render/walk.h"

namespace vexa::render {

int16_t ColorNumber(int count, int max_count, int color_offset, int color_divisor) {
  if (count >= max_count) return 0;
  // A divisor of 0 (MaxCount - ColorOffset below 15) would stop the drawing with a
  // division error; one colour per count keeps the picture drawable instead.
  const int divisor = color_divisor == 0 ? 1 : color_divisor;
  const int v = std::max(1, (count - color_offset) / divisor);
  // Only extreme offsets give numbers beyond int16; they are kept at its largest value.
  return static_cast<int16_t>(std::min(v, static_cast<int>(std::numeric_limits<int16_t>::max())));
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

double PointX(const state::Context& ctx, int16_t i) {
  return static_cast<double>(static_cast<Extended>(ctx.view.XCoord) +
                             static_cast<Extended>(ctx.StepX) * i);
}

double PointY(const state::Context& ctx, int16_t j) {
  // The row factor is 16-bit integer arithmetic.
  const auto k = static_cast<int16_t>(ctx.PicHeight - j - ctx.BandTop - 1);
  return static_cast<double>(static_cast<Extended>(ctx.view.YCoord) +
                             static_cast<Extended>(ctx.StepY) * k);
}

double RowPointY(const state::Context& ctx, int row) {
  const auto k = static_cast<int16_t>(ctx.PicHeight - row - 1);
  return static_cast<double>(static_cast<Extended>(ctx.view.YCoord) +
                             static_cast<Extended>(ctx.StepY) * k);
}

std::vector<int16_t> ColorNumbersUpTo(int max_count, int color_offset, int color_divisor) {
  std::vector<int16_t> colors(static_cast<std::size_t>(std::max(0, max_count) + 1));
  for (int c = 0; c < static_cast<int>(colors.size()); ++c)
    colors[c] = ColorNumber(c, max_count, color_offset, color_divisor);
  return colors;
}

namespace {

// The colour number of an escape count under the current view, from the colour table.
int16_t CountColor(state::Context& ctx, int16_t count) {
  state::Context::ColorTable& table = ctx.color_table;
  const int16_t max_count = ctx.view.MaxCount;
  if (table.max_count != max_count || table.offset != ctx.view.ColorOffset ||
      table.divisor != ctx.ColorDivisor) {
    table.max_count = max_count;
    table.offset = ctx.view.ColorOffset;
    table.divisor = ctx.ColorDivisor;
    table.colors = ColorNumbersUpTo(max_count, table.offset, table.divisor);
  }
  if (count < 0 || count >= static_cast<int>(table.colors.size())) {
    return ColorNumber(count, max_count, ctx.view.ColorOffset, ctx.ColorDivisor);
  }
  return table.colors[count];
}

}  // namespace

void StoreEvaluation(state::Context& ctx, int16_t i, int16_t j, int16_t count) {
  ctx.LastCount = count;
  // The cursor-count command evaluates any screen position; its colour has no cell
  // when the position lies outside the band buffer, and nothing reads it.
  if (i >= 0 && i < state::Context::kBandColumns && j >= 0 && j < state::Context::kBandRows) {
    ctx.Cell(i, j) = CountColor(ctx, count);
  }
  if (ctx.svc.KeyWaitingDuringWork()) ctx.RenderKey = ctx.svc.ReadKey();
}

void EvaluatePoint(state::Context& ctx, int16_t i, int16_t j) {
  Orbit orbit(PointX(ctx, i), PointY(ctx, j), ctx.view.MaxCount);
  orbit.Run(std::numeric_limits<int>::max());
  StoreEvaluation(ctx, i, j, orbit.count());
}

void PlotCell(state::Context& ctx, int16_t i, int16_t j) {
  ctx.svc.SetPixel(state::Context::PicLeft + i, ctx.BandTop + j, ctx.Cell(i, j));
}

}  // namespace vexa::render
