#pragma once

#include <cstdint>
#include <vector>

#include "hardware/ega_ports.h"
#include "kernel/escape.h"
#include "pc/machine.h"
#include "render/evaluate.h"
#include "state/context.h"
#include "support/test_machine.h"

namespace vexa::testing {

struct View {
  double x;
  double y;
  double side;
  int16_t max_count;
  int16_t offset = 0;
};

inline constexpr View kDefaultView{-2.0, -1.25, 2.55, 64};
// Every point of this square escapes at once: a picture of one colour.
inline constexpr View kOutsideView{10.0, 10.0, 1.0, 100};

// Puts the machine in the adapter's graphics mode and the context in the state the
// program leaves before a drawing: geometry, steps and view.
inline void PreparePicture(testing::TestMachine& tm, char adapter, const View& view, bool trace) {
  state::Context& ctx = tm.ctx;
  ctx.Adapter = adapter;
  ctx.PicHeight = adapter == 'E' ? 350 : 200;
  ctx.view.XCoord = view.x;
  ctx.view.YCoord = view.y;
  ctx.view.SideLength = view.side;
  ctx.view.MaxCount = view.max_count;
  ctx.view.ColorOffset = view.offset;
  ctx.view.TraceOn = trace ? -1 : 0;
  // The geometry as the start-up derives it: five bands, the steps in extended
  // precision.
  ctx.BandHeight = static_cast<int16_t>(ctx.PicHeight / 5);
  ctx.BandLast = static_cast<int16_t>(ctx.BandHeight - 1);
  ctx.PicLastX = static_cast<int16_t>(state::Context::PicWidth - 1);
  ctx.PicLastY = static_cast<int16_t>(ctx.PicHeight - 1);
  ctx.StepX = kernel::ExtendedQuotient(ctx.view.SideLength, state::Context::PicWidth);
  ctx.StepY = kernel::ExtendedQuotient(ctx.view.SideLength, ctx.PicHeight);
  if (adapter == 'E') {
    tm.svc.SetMode(platform::VideoMode::kEga640x350);
    // The program draws with the Graphics Controller's XOR function, so a pixel
    // plotted twice would vanish.
    tm.svc.PortOut(hardware::ega::kGraphicsIndex, hardware::ega::kGcDataRotate);
    tm.svc.PortOut(hardware::ega::kGraphicsData, hardware::ega::kFunctionXor);
  } else {
    tm.svc.SetMode(platform::VideoMode::kCga640x200);
  }
}

// Records every plot of a drawing with the colour number its band cell held.
class PlotLog : public pc::PixelObserver {
 public:
  PlotLog(testing::TestMachine& tm) : tm_(tm) { tm.machine.pixel_observer = this; }
  ~PlotLog() override { tm_.machine.pixel_observer = nullptr; }
  PlotLog(const PlotLog&) = delete;
  PlotLog& operator=(const PlotLog&) = delete;

  void OnSetPixel(int x, int y, int) override {
    const int at = y * 640 + x;
    order.push_back(at);
    ++plots[at];
    cells[at] = tm_.ctx.Cell(x - state::Context::PicLeft, y - tm_.ctx.BandTop);
  }

  std::vector<int> order;  // y * 640 + x of each plot
  std::vector<int> plots = std::vector<int>(640 * 350, 0);
  std::vector<int> cells = std::vector<int>(640 * 350, -1);

 private:
  testing::TestMachine& tm_;
};

// The screen positions of a full scan in drawing order.
inline std::vector<int> ScanOrder(int height) {
  std::vector<int> order;
  const int band = height / 5;
  for (int top = 0; top + band <= height; top += band) {
    for (int j = 0; j < band; ++j) {
      for (int i = 0; i < 465; ++i) order.push_back((top + j) * 640 + 170 + i);
    }
  }
  return order;
}

}  // namespace vexa::testing
