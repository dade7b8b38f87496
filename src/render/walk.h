#pragma once

// The band scan and the region walk, written once for any way of getting a cell's
// colour. The program draws with EvaluatePoint followed by PlotCell; the evaluation
// engine hands in counts computed ahead on other threads; the tests hand in colour
// layouts of their own. `compute(i, j)` must give cell (i, j) of the current band its
// colour number and plot it, exactly once, and poll the keyboard as EvaluatePoint does.

#include <cstdint>
#include <string>

#include "render/evaluate.h"
#include "state/context.h"

namespace vexa::render {

// Stores the outcome of an evaluation with this escape count: LastCount, the colour
// number in cell (i, j) when that cell lies in the band buffer, and the keyboard poll.
void StoreEvaluation(state::Context& ctx, int16_t i, int16_t j, int16_t count);

namespace walk {

// The neighbour a heading probes, and the heading the walker takes when it moves
// there: left turns into right, below into above and so on.
struct Heading {
  int dx;
  int dy;
  int16_t after_move;
};
inline constexpr Heading kHeadings[4] = {{-1, 0, 2}, {0, 1, 3}, {1, 0, 0}, {0, -1, 1}};
// The downward moves a tracing walk records for its filling walk; nearly every region
// of a picture needs fewer, and a longer walk is simply walked twice.
inline constexpr int kRecordedSteps = 1024;

// A probe may look only inside the band: left needs x > 0, below y < BandLast, right
// x < PicLastX, above y > 0. Tested as the neighbour lying in range, without a branch
// per heading.
inline bool ProbeAllowed(const state::Context& ctx, int x, int y, int16_t h) {
  const int nx = x + kHeadings[h].dx;
  const int ny = y + kHeadings[h].dy;
  return static_cast<unsigned>(nx) <= static_cast<unsigned>(ctx.PicLastX) &&
         static_cast<unsigned>(ny) <= static_cast<unsigned>(ctx.BandLast);
}

// Fills row r from column x + 1 rightwards with colour t, up to the first cell that is
// already known or the picture's right edge. Only cells still -1 change, and each is
// plotted as it changes, so no pixel is drawn twice.
template <class Plot>
void FillRow(state::Context& ctx, int x, int r, int16_t t, Plot&& plot) {
  for (int k = 1; x + k <= ctx.PicLastX && ctx.Cell(x + k, r) == -1; ++k) {
    ctx.Cell(x + k, r) = t;
    plot(static_cast<int16_t>(x + k), static_cast<int16_t>(r));
  }
}

}  // namespace walk

// The region walk from cell (x, y), which must already hold its colour. `compute` is
// called for every cell the tracing walk probes while it is still -1; `plot` for every
// cell the filling walk paints.
template <class Compute, class Plot>
void TraceRegionWith(state::Context& ctx, int16_t x0, int16_t y0, Compute&& compute, Plot&& plot) {
  int x = x0;
  int y = y0;
  const int16_t t = ctx.Cell(x, y);

  // Every row above the scan's row is complete, so the climb reads known cells only.
  while (y > 0 && ctx.Cell(x, y - 1) == t) --y;
  const int sx = x;
  const int sy = y;

  // The tracing walk computes each probed neighbour the first time it looks at it.
  auto probe = [&](int16_t h) {
    if (!walk::ProbeAllowed(ctx, x, y, h)) return false;
    const int nx = x + walk::kHeadings[h].dx;
    const int ny = y + walk::kHeadings[h].dy;
    if (ctx.Cell(nx, ny) == -1) compute(static_cast<int16_t>(nx), static_cast<int16_t>(ny));
    return ctx.Cell(nx, ny) == t;
  };
  // The cells the walk leaves downwards, in order, as long as they fit: the filling
  // walk paints from exactly these.
  const int width = ctx.PicLastX + 1;
  int downs[walk::kRecordedSteps];
  int recorded = 0;
  auto move = [&](int16_t& h) {
    if (h == 1) {
      if (recorded < walk::kRecordedSteps) downs[recorded] = y * width + x;
      ++recorded;
    }
    x += walk::kHeadings[h].dx;
    y += walk::kHeadings[h].dy;
    h = walk::kHeadings[h].after_move;
  };

  // The first move tries left, below and right only: above is known to be another
  // colour after the climb.
  int16_t h = 0;
  bool moved = false;
  for (int16_t first = 0; first < 3 && !moved; ++first) {
    if (probe(first)) {
      h = first;
      move(h);
      moved = true;
    }
  }
  if (!moved) return;

  h = ctx.NextDir[h];
  bool away = true;
  bool proceed = true;
  while (proceed) {
    if (probe(h)) {
      move(h);
      away = x != sx || y != sy;
    }
    h = ctx.NextDir[h];
    if (h != 2) proceed = away;
  }

  // The filling walk takes the same path, reading only cells the tracing walk has
  // computed. Its downward moves run along the region's left side and paint the rows
  // on both sides of the step from the boundary rightwards.
  //
  // Its turns are the tracing walk's: it starts where that walk ended, on the same
  // cell, and sees the same colours, since filling changes only cells still -1 and
  // every cell a probe reads is known by now. So its downward moves are the ones
  // recorded above, and painting from them in order draws the same pixels in the same
  // order without walking the boundary a second time. Only a walk too long for the
  // record is walked again.
  if (recorded <= walk::kRecordedSteps) {
    for (int k = 0; k < recorded; ++k) {
      const int fx = downs[k] % width;
      const int fy = downs[k] / width;
      if (fx < ctx.PicLastX) {
        walk::FillRow(ctx, fx, fy, t, plot);
        walk::FillRow(ctx, fx, fy + 1, t, plot);
      }
    }
    return;
  }
  h = 0;
  away = true;
  proceed = true;
  while (proceed) {
    if (walk::ProbeAllowed(ctx, x, y, h) &&
        ctx.Cell(x + walk::kHeadings[h].dx, y + walk::kHeadings[h].dy) == t) {
      if (h == 1) {
        if (x < ctx.PicLastX) walk::FillRow(ctx, x, y, t, plot);
        ++y;
        if (x < ctx.PicLastX) walk::FillRow(ctx, x, y, t, plot);
        away = x != sx || y != sy;
        h = 3;
      } else {
        move(h);
        away = x != sx || y != sy;
      }
    }
    h = ctx.NextDir[h];
    if (h != 2) proceed = away;
  }
}

// Whether the key an evaluation read stops the drawing.
inline bool StopsDrawing(const std::string& key) {
  return key == "q" || key == "Q";
}

// The five bands in scan order, each begun with every cell -1; `band()` draws the
// current one and returns false when a key stops the drawing.
template <class Band>
void ForEachBand(state::Context& ctx, Band&& band) {
  ctx.ColorDivisor = kernel::ColorDivisorFor(ctx.view.MaxCount, ctx.view.ColorOffset);
  ctx.RenderKey.clear();
  for (ctx.BandTop = 0; ctx.BandTop <= ctx.PicHeight - ctx.BandHeight;
       ctx.BandTop = static_cast<int16_t>(ctx.BandTop + ctx.BandHeight)) {
    for (int j = 0; j <= ctx.BandLast; ++j) {
      for (int i = 0; i <= ctx.PicLastX; ++i) ctx.Cell(i, j) = -1;
    }
    if (!band()) return;
  }
}

// The bands in scan order: every cell still -1 is computed and, in CURVETRACE mode, has
// its region walked; a q or Q read by any evaluation stops the drawing after the scan's
// own cell and its walk.
template <class Compute, class Plot>
void RenderBandsWith(state::Context& ctx, Compute&& compute, Plot&& plot) {
  ForEachBand(ctx, [&] {
    for (int j = 0; j <= ctx.BandLast; ++j) {
      for (int i = 0; i <= ctx.PicLastX; ++i) {
        if (ctx.Cell(i, j) != -1) continue;
        const auto ci = static_cast<int16_t>(i);
        const auto cj = static_cast<int16_t>(j);
        compute(ci, cj);
        if (ctx.view.TraceOn != 0) TraceRegionWith(ctx, ci, cj, compute, plot);
        if (StopsDrawing(ctx.RenderKey)) return false;
      }
    }
    return true;
  });
}

}  // namespace vexa::render
