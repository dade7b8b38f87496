#pragma once

#include <cstdint>

#include "app/context.h"

namespace vexa::render {

// The colour number of an escape count: 0 for a count that reached MaxCount, else
// max(1, (count - ColorOffset) / ColorDivisor). A divisor of 0 is taken as 1.
int16_t ColorNumber(int count, int max_count, int color_offset, int color_divisor);

// The escape count of the point (cx, cy): the smallest k >= 1 with |z_k|^2 >= 4, or
// max_count. Every value is rounded to double when stored, each formula evaluated in
// extended precision.
int16_t EscapeCount(double cx, double cy, int16_t max_count);

// a / b evaluated in extended precision and rounded to double, as the program
// computes StepX = SideLength / PicWidth and StepY = SideLength / PicHeight.
double ExtendedQuotient(double a, double b);

// The plane point of picture column i and band row j of the current band.
double PointX(const app::Context& ctx, int16_t i);
double PointY(const app::Context& ctx, int16_t j);

// The plane y of screen row `row` of the picture: PointY of band row j when
// BandTop + j = row.
double RowPointY(const app::Context& ctx, int row);

// Evaluates the pixel of picture column i, band row j: LastCount, the band cell (when
// it lies in the buffer) and, when a key was waiting, RenderKey.
void EvaluatePoint(app::Context& ctx, int16_t i, int16_t j);
// Plots the pixel (PicLeft + i, BandTop + j) with the colour of its band cell.
void PlotCell(app::Context& ctx, int16_t i, int16_t j);

}  // namespace vexa::render
