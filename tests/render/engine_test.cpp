#include "render/engine.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kernel/vector_escape.h"
#include "render/bands.h"
#include "render/evaluate.h"
#include "render_support.h"
#include "support/test_machine.h"

namespace vexa::render {
namespace {

using testing::PlotLog;
using testing::PreparePicture;

// Everything a drawing shows of itself: the plots in order with their colour numbers,
// the screen, the number of points evaluated, and the values it leaves behind.
struct Drawing {
  std::vector<int> order;
  std::vector<int> cells;
  std::vector<int> screen;
  long evaluations = 0;
  int16_t last_count = 0;
  std::string key;
};

Drawing Draw(char adapter, const testing::View& view, bool trace, render::RenderEngine* engine,
             long q_at = 0) {
  testing::TestMachine tm;
  PreparePicture(tm, adapter, view, trace);
  tm.ctx.engine = engine;
  PlotLog log(tm);
  if (q_at > 0) tm.host.ArmKeyAtEvaluation(q_at, "q");
  RenderPicture(tm.ctx);
  Drawing d;
  d.order = log.order;
  for (int at : log.order) d.cells.push_back(log.cells[at]);
  for (int y = 0; y < tm.ctx.PicHeight; ++y) {
    for (int x = 0; x < 640; ++x) d.screen.push_back(tm.machine.ColorNumberAt(x, y));
  }
  d.evaluations = tm.host.evaluations();
  d.last_count = tm.ctx.LastCount;
  d.key = tm.ctx.RenderKey;
  return d;
}

void ExpectSame(const Drawing& a, const Drawing& b) {
  EXPECT_EQ(a.evaluations, b.evaluations);
  EXPECT_EQ(a.last_count, b.last_count);
  EXPECT_EQ(a.key, b.key);
  ASSERT_EQ(a.order.size(), b.order.size());
  EXPECT_TRUE(a.order == b.order) << "plots in another order";
  EXPECT_TRUE(a.cells == b.cells) << "other colour numbers";
  EXPECT_TRUE(a.screen == b.screen) << "another screen";
}

const testing::View kViews[] = {
    {-2.0, -1.25, 2.55, 300},        // the default view
    {-0.7454, 0.1130, 0.0002, 600},  // on the boundary, deep
    {-0.2, -0.2, 0.3, 400},          // mostly inside the set
};

TEST(RenderEngineTest, SamePictureAsTheSequentialDrawing) {
  std::unique_ptr<render::RenderEngine> engine = MakeRenderEngine(7);
  ASSERT_EQ(engine->workers(), 6) << "the program's thread is one of the seven";
  for (const testing::View& view : kViews) {
    for (char adapter : {'E', 'C'}) {
      if (adapter == 'C' && view.x != kViews[0].x) continue;
      for (bool trace : {false, true}) {
        SCOPED_TRACE(std::string(1, adapter) + (trace ? " CURVETRACE " : " full scan ") +
                     std::to_string(view.x));
        ExpectSame(Draw(adapter, view, trace, nullptr), Draw(adapter, view, trace, engine.get()));
      }
    }
  }
}

// With a colour divisor of 1 every count below the limit is a colour number of its own,
// so a worker that stored a wrong count would change the picture, even by one.
TEST(RenderEngineTest, LowCountsShowEveryCountTheWorkersStore) {
  const testing::View views[] = {{-2.0, -1.25, 2.55, 16},     // counts 1 to 15 are colours 1 to 15
                                 {-0.80, 0.05, 0.1, 40, 25},  // counts 26 to 39 are colours 1 to 14
                                 {-0.7454, 0.1130, 0.0002, 30, 15}};  // deep, near the limit
  render::RenderEngine engine(6, kernel::BestKernel());
  for (const testing::View& view : views) {
    ASSERT_EQ(kernel::ColorDivisorFor(view.max_count, view.offset), 1);
    for (bool trace : {false, true}) {
      SCOPED_TRACE(std::to_string(view.x) + (trace ? " CURVETRACE" : " full scan"));
      ExpectSame(Draw('E', view, trace, nullptr), Draw('E', view, trace, &engine));
    }
  }
}

TEST(RenderEngineTest, ThreadCountsAndKernelsGiveTheSamePicture) {
  const testing::View view{-0.7454, 0.1130, 0.0002, 400};
  for (bool trace : {false, true}) {
    const Drawing reference = Draw('E', view, trace, nullptr);
    const struct {
      int workers;
      kernel::EscapeKernel kernel;
    } engines[] = {{0, kernel::EscapeKernel::kCertified},
                   {0, kernel::EscapeKernel::kVector},
                   {1, kernel::BestKernel()},
                   {2, kernel::EscapeKernel::kVector},
                   {3, kernel::EscapeKernel::kScalar},
                   {15, kernel::BestKernel()}};
    for (const auto& e : engines) {
      SCOPED_TRACE(std::to_string(e.workers) + " workers, trace " + std::to_string(trace));
      render::RenderEngine engine(e.workers, e.kernel);
      ExpectSame(reference, Draw('E', view, trace, &engine));
    }
  }
}

TEST(RenderEngineTest, QStopsAtTheSamePoint) {
  for (int threads : {1, 4}) {
    std::unique_ptr<RenderEngine> engine = MakeRenderEngine(threads);
    const testing::View view{-2.0, -1.25, 2.55, 500};
    for (bool trace : {false, true}) {
      for (long at : {1L, 777L, 4000L}) {
        SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(at) +
                     (trace ? " CURVETRACE" : " full scan"));
        const Drawing reference = Draw('E', view, trace, nullptr, at);
        EXPECT_EQ(reference.key, "q");
        ExpectSame(reference, Draw('E', view, trace, engine.get(), at));
      }
    }
    // The engine is ready for the next picture after a stop.
    ExpectSame(Draw('C', view, true, nullptr), Draw('C', view, true, engine.get()));
  }
}

// A count the drawing asks for before a worker has it is computed by the program's own
// thread, or taken from a worker that finishes first. Without workers every count is
// the program's own; with workers the two race, asked for out of the workers' order.
// With the vector kernel the program evaluates cells around the asked-for one in the
// same batch; those are asked for next, whether the batch finished them or gave them
// back unfinished.
TEST(RenderEngineTest, CountsAskedForAheadAreEscapeCounts) {
  const testing::View view{-0.7454, 0.1130, 0.0002, 700};
  for (int workers : {0, 2}) {
    for (kernel::EscapeKernel kernel :
         {kernel::EscapeKernel::kScalar, kernel::EscapeKernel::kVector,
          kernel::EscapeKernel::kCertified}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, kernel " +
                   std::to_string(static_cast<int>(kernel)));
      testing::TestMachine tm;
      PreparePicture(tm, 'E', view, true);
      render::RenderEngine engine(workers, kernel);
      engine.Begin(tm.ctx);
      for (int row = 349; row >= 0; row -= 3) {
        for (int i = (row * 7) % 11; i < 464; i += 11) {
          for (const auto& [column, r] :
               {std::pair{i, row}, std::pair{i + 1, row}, std::pair{i, std::max(0, row - 1)}}) {
            ASSERT_EQ(engine.Count(column, r),
                      kernel::EscapeCount(PointX(tm.ctx, static_cast<int16_t>(column)),
                                          RowPointY(tm.ctx, r), view.max_count))
                << "column " << column << " row " << r;
          }
        }
      }
      engine.End();
    }
  }
}

// With one thread the program's own thread evaluates every point, with the best kernel:
// the same drawing as without an engine, in its order.
// A host that exports what the screen shows is told of every drawing as it starts,
// whichever way the drawing goes.
TEST(RenderEngineTest, EveryDrawingTellsTheHostItsView) {
  struct LastShown : state::PictureObserver {
    void PictureShown(const plane::View& view) override { shown.push_back(view); }
    std::vector<plane::View> shown;
  };
  for (kernel::EscapeKernel kernel : {kernel::EscapeKernel::kScalar, kernel::BestKernel()}) {
    render::RenderEngine engine(0, kernel);
    const testing::View view{-0.75, 0.05, 0.125, 40, 3};
    testing::TestMachine tm;
    PreparePicture(tm, 'C', view, true);
    tm.ctx.engine = &engine;
    LastShown observer;
    tm.ctx.picture_observer = &observer;
    RenderPicture(tm.ctx);
    ASSERT_EQ(observer.shown.size(), 1u);
    const plane::View& drawn = observer.shown.front();
    EXPECT_EQ(drawn.XCoord, view.x);
    EXPECT_EQ(drawn.YCoord, view.y);
    EXPECT_EQ(drawn.SideLength, view.side);
    EXPECT_EQ(drawn.MaxCount, view.max_count);
    EXPECT_EQ(drawn.ColorOffset, view.offset);
    EXPECT_EQ(drawn.TraceOn, -1);
    EXPECT_EQ(drawn.adapter, plane::Adapter::kCga);
  }
}

TEST(RenderEngineTest, OneThreadIsTheSequentialDrawing) {
  const std::unique_ptr<RenderEngine> engine = MakeRenderEngine(1);
  EXPECT_EQ(engine->workers(), 0);
  EXPECT_EQ(engine->kernel(), kernel::BestKernel());
  std::vector<testing::View> views(std::begin(kViews), std::end(kViews));
  // Zoomed out, where most points lie beyond 2 and escape at their first test.
  views.push_back({-4.0, -3.0, 7.0, 200});
  for (const testing::View& view : views) {
    for (bool trace : {false, true}) {
      SCOPED_TRACE(std::to_string(view.x) + (trace ? " CURVETRACE" : " full scan"));
      ExpectSame(Draw('E', view, trace, nullptr), Draw('E', view, trace, engine.get()));
    }
  }
  // The CGA's bands of 40 rows are evaluated in runs that do not divide them evenly.
  ExpectSame(Draw('C', views[0], false, nullptr), Draw('C', views[0], false, engine.get()));
  ExpectSame(Draw('C', views[0], false, nullptr, 5000),
             Draw('C', views[0], false, engine.get(), 5000));
}

// --threads 0 gives one thread for each core the process may run on: held to one core
// (as taskset does), the program's own thread draws alone.
TEST(RenderEngineTest, ThreadCounts) {
  EXPECT_EQ(MakeRenderEngine(1)->workers(), 0);
  EXPECT_EQ(MakeRenderEngine(3)->workers(), 2);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(MakeRenderEngine(0)->workers(), CPU_COUNT(&allowed) - 1);
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int workers = MakeRenderEngine(0)->workers();
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(workers, 0);
}

}  // namespace
}  // namespace vexa::render
