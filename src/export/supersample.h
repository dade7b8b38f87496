#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "export/export.h"
#include "export/rgb_sink.h"

namespace vexa::exporter {

// sRGB levels and linear light: the decoding of a level 0..255 to its light 0..1 and
// the encoding back, rounded to the nearest level, by the sRGB transfer function.
double LinearFromLevel(uint8_t level);
uint8_t LevelFromLinear(double light);

// Whether the job's image is true colour: a smooth or cyclic colouring, or more than one
// sample a pixel.
bool IsTrueColour(const ExportJob& job);

// Evaluates the job and hands its RGB rows to the sink. The job's grid is the grid of
// the samples; with S samples a pixel the image has a pixel for each S x S block of
// them, its colour the mean of theirs in linear light. Memory holds two bands of sample
// rows, not the image.
Result<ExportStatus> RenderRgbToSink(const ExportJob& job, RgbImageSink& sink,
                                     ExportControl& control);

}  // namespace vexa::exporter
