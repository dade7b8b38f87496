#include "render/bands.h"

#include "render/engine.h"
#include "render/evaluate.h"
#include "render/walk.h"

namespace vexa::render {

void RenderPicture(state::Context& ctx) {
  render::RenderEngine* engine = ctx.engine;
  state::NotePictureShown(ctx);
  // Without workers the engine still pays: the program's thread evaluates each asked-for
  // cell together with its pending neighbours in the vector kernels. Only the scalar
  // kernel is better off without it.
  if (engine == nullptr ||
      (engine->workers() == 0 && engine->kernel() == kernel::EscapeKernel::kScalar)) {
    RenderBandsWith(
        ctx,
        [&ctx](int16_t i, int16_t j) {
          EvaluatePoint(ctx, i, j);
          PlotCell(ctx, i, j);
        },
        [&ctx](int16_t i, int16_t j) { PlotCell(ctx, i, j); });
    return;
  }

  // The same drawing with the counts computed ahead; the workers stop whichever way the
  // drawing ends, a q or an error included.
  engine->Begin(ctx);
  struct StopWorkers {
    render::RenderEngine* engine;
    ~StopWorkers() { engine->End(); }
  } stop{engine};
  RenderBandsWith(
      ctx,
      [&ctx, engine](int16_t i, int16_t j) {
        // Every band begins with the evaluation of its first cell.
        if (i == 0 && j == 0) engine->HelpWithBand(ctx.BandTop);
        StoreEvaluation(ctx, i, j, engine->Count(i, ctx.BandTop + j));
        PlotCell(ctx, i, j);
      },
      [&ctx, engine](int16_t i, int16_t j) {
        engine->Filled(i, ctx.BandTop + j);
        PlotCell(ctx, i, j);
      });
}

}  // namespace vexa::render
