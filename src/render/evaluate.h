#pragma once

#include <cstdint>

#include "kernel/escape.h"
#include "state/context.h"

namespace vexa::render {

// The plane point of picture column i and band row j of the current band.
double PointX(const state::Context& ctx, int16_t i);
double PointY(const state::Context& ctx, int16_t j);

// The plane y of screen row `row` of the picture: PointY of band row j when
// BandTop + j = row.
double RowPointY(const state::Context& ctx, int row);

// Evaluates the pixel of picture column i, band row j: LastCount, the band cell (when
// it lies in the buffer) and, when a key was waiting, RenderKey.
void EvaluatePoint(state::Context& ctx, int16_t i, int16_t j);
// Plots the pixel (PicLeft + i, BandTop + j) with the colour of its band cell.
void PlotCell(state::Context& ctx, int16_t i, int16_t j);
// Band row j of a full scan from its escape counts, one for each column: cell after
// cell, what StoreEvaluation and PlotCell do for it. Returns false when a key read at a
// cell stops the drawing there.
bool StoreAndPlotRow(state::Context& ctx, int16_t j, const int16_t* counts);

}  // namespace vexa::render
