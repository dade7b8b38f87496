#include "render/bands.h"

#include "render/escape.h"
#include "render/walk.h"

namespace vexa::render {

void RenderPicture(app::Context& ctx) {
  RenderBandsWith(
      ctx,
      [&ctx](int16_t i, int16_t j) {
        EvaluatePoint(ctx, i, j);
        PlotCell(ctx, i, j);
      },
      [&ctx](int16_t i, int16_t j) { PlotCell(ctx, i, j); });
}

}  // namespace vexa::render
