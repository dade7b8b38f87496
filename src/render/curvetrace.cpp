/*
 * Gives the region walk its two cell callbacks, one evaluating and plotting, one plotting only.
 */
#include "render/curvetrace.h"

#include "render/evaluate.h"
#include "render/walk.h"

namespace vexa::render {

void TraceRegion(state::Context& ctx, int16_t x, int16_t y) {
  TraceRegionWith(
      ctx, x, y,
      [&ctx](int16_t i, int16_t j) {
        // Evaluation comes first because PlotCell is handed no count.
        EvaluatePoint(ctx, i, j);
        PlotCell(ctx, i, j);
      },
      [&ctx](int16_t i, int16_t j) { PlotCell(ctx, i, j); });
}

}  // namespace vexa::render
