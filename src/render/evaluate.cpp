#include "render/evaluate.h"

#include <algorithm>
#include <limits>

#include "kernel/escape.h"
#include "render/walk.h"

namespace vexa::render {

double PointX(const state::Context& ctx, int16_t i) {
  return kernel::ExtendedPoint(ctx.view.XCoord, ctx.StepX, i);
}

double PointY(const state::Context& ctx, int16_t j) {
  // The row factor is 16-bit integer arithmetic.
  const auto k = static_cast<int16_t>(ctx.PicHeight - j - ctx.BandTop - 1);
  return kernel::ExtendedPoint(ctx.view.YCoord, ctx.StepY, k);
}

double RowPointY(const state::Context& ctx, int row) {
  const auto k = static_cast<int16_t>(ctx.PicHeight - row - 1);
  return kernel::ExtendedPoint(ctx.view.YCoord, ctx.StepY, k);
}

namespace {

// The colour table of the current view, made anew when the view has changed.
const state::Context::ColorTable& CurrentColorTable(state::Context& ctx) {
  state::Context::ColorTable& table = ctx.color_table;
  if (table.max_count != ctx.view.MaxCount || table.offset != ctx.view.ColorOffset ||
      table.divisor != ctx.ColorDivisor) {
    table.max_count = ctx.view.MaxCount;
    table.offset = ctx.view.ColorOffset;
    table.divisor = ctx.ColorDivisor;
    table.colors = kernel::ColorNumbersUpTo(table.max_count, table.offset, table.divisor);
  }
  return table;
}

// The colour number of an escape count under the table's view.
int16_t TableColor(const state::Context::ColorTable& table, int16_t count) {
  if (count < 0 || count >= static_cast<int>(table.colors.size())) {
    return kernel::ColorNumber(count, table.max_count, table.offset, table.divisor);
  }
  return table.colors[count];
}

int16_t CountColor(state::Context& ctx, int16_t count) {
  return TableColor(CurrentColorTable(ctx), count);
}

}  // namespace

void StoreEvaluation(state::Context& ctx, int16_t i, int16_t j, int16_t count) {
  ctx.LastCount = count;
  // The cursor-count command evaluates any screen position; its colour has no cell
  // when the position lies outside the band buffer, and nothing reads it.
  if (i >= 0 && i < state::Context::kBandColumns && j >= 0 && j < state::Context::kBandRows) {
    ctx.Cell(i, j) = CountColor(ctx, count);
  }
  if (ctx.svc.KeyWaitingDuringWork(count)) ctx.RenderKey = ctx.svc.ReadKey();
}

void EvaluatePoint(state::Context& ctx, int16_t i, int16_t j) {
  kernel::Orbit orbit(PointX(ctx, i), PointY(ctx, j), ctx.view.MaxCount);
  orbit.Run(std::numeric_limits<int>::max());
  StoreEvaluation(ctx, i, j, orbit.count());
}

void PlotCell(state::Context& ctx, int16_t i, int16_t j) {
  ctx.svc.SetPixel(state::Context::PicLeft + i, ctx.BandTop + j, ctx.Cell(i, j));
}

bool StoreAndPlotRow(state::Context& ctx, int16_t j, const int16_t* counts) {
  const state::Context::ColorTable& table = CurrentColorTable(ctx);
  const int y = ctx.BandTop + j;
  for (int i = 0; i <= ctx.PicLastX; ++i) {
    const int16_t count = counts[i];
    ctx.LastCount = count;
    const int16_t color = TableColor(table, count);
    ctx.Cell(i, j) = color;
    const bool key = ctx.svc.KeyWaitingDuringWork(count);
    if (key) ctx.RenderKey = ctx.svc.ReadKey();
    ctx.svc.SetPixel(state::Context::PicLeft + i, y, color);
    if (key && StopsDrawing(ctx.RenderKey)) return false;
  }
  return true;
}

}  // namespace vexa::render
