#include "render/bands.h"

#include <algorithm>
#include <vector>

#include "render/engine.h"
#include "render/evaluate.h"
#include "render/walk.h"

namespace vexa::render {

namespace {

// The rows a full scan without workers evaluates at once, a third of an EGA band: at the
// end of each run the kernel's lanes run partly empty and the few points it has given
// to the exact kernel are evaluated together, so a run should be long; a q read during
// the drawing waits for the rest of the run.
constexpr int kAheadRows = 24;

// The points of a run of band rows in scan order, their counts into an array in the
// same order.
class RowsFeed : public kernel::PointFeed {
 public:
  RowsFeed(const double* cx, int columns, const double* cy, int rows, int16_t* counts)
      : cx_(cx), cy_(cy), columns_(columns), end_(columns * rows), counts_(counts) {}

  bool Next(double& cx, double& cy, int32_t& id) override {
    if (next_ == end_) return false;
    id = next_++;
    cx = cx_[column_];
    cy = cy_[row_];
    if (++column_ == columns_) {
      column_ = 0;
      ++row_;
    }
    return true;
  }
  void Done(int32_t id, int16_t count) override { counts_[id] = count; }

 private:
  const double* cx_;
  const double* cy_;
  int columns_;
  int end_;
  int16_t* counts_;
  int next_ = 0;
  int column_ = 0;
  int row_ = 0;
};

// A full scan needs every cell in row order. Without workers the program's thread
// evaluates a run of rows of its band at once, with the kernel's full throughput, and
// then stores and plots their cells one after the other, as the drawing of single
// evaluations does.
void RenderFullScanAhead(state::Context& ctx, kernel::EscapeKernel kernel) {
  const int columns = ctx.PicLastX + 1;
  std::vector<double> cx(columns);
  for (int i = 0; i < columns; ++i) cx[i] = PointX(ctx, static_cast<int16_t>(i));
  std::vector<double> cy(kAheadRows);
  std::vector<int16_t> counts(static_cast<size_t>(kAheadRows) * columns);
  ForEachBand(ctx, [&] {
    for (int top = 0; top <= ctx.BandLast; top += kAheadRows) {
      const int rows = std::min(kAheadRows, ctx.BandLast + 1 - top);
      for (int r = 0; r < rows; ++r) cy[r] = PointY(ctx, static_cast<int16_t>(top + r));
      RowsFeed feed(cx.data(), columns, cy.data(), rows, counts.data());
      kernel::EvaluateFeed(feed, ctx.view.MaxCount, kernel);
      for (int r = 0; r < rows; ++r) {
        if (!StoreAndPlotRow(ctx, static_cast<int16_t>(top + r), &counts[r * columns])) {
          return false;
        }
      }
    }
    return true;
  });
}

}  // namespace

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

  if (engine->workers() == 0 && ctx.view.TraceOn == 0) {
    RenderFullScanAhead(ctx, engine->kernel());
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
