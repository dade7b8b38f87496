#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "export/gradient.h"
#include "export/image_sink.h"
#include "plane/view.h"

namespace vexa::exporter {

// How an export colours its pixels.
//   program: the 16 colours of the program's colour numbers, as the screen shows them.
//   smooth:  the escape count plus the fraction of kernel::EscapeFraction, through a
//            gradient: the place a colour number would have, colour 1 at the
//            gradient's start and colour 15 at its end, only without the steps.
//   cyclic:  the same value through the gradient forwards and back once every
//            `cycle` counts, so that a deep view with a high count keeps its detail.
// The count under the fraction is always the program's exact one; points of the set
// get the interior colour.
enum class ColouringKind { kProgram, kSmooth, kCyclic };

struct Colouring {
  ColouringKind kind = ColouringKind::kProgram;
  Gradient gradient;
  int cycle = 64;
  uint32_t interior = 0;
  friend bool operator==(const Colouring&, const Colouring&) = default;
};

inline constexpr int kMaxCycle = 32767;

// "program", "smooth", "cyclic" and back; a failure names the choices.
std::string ColouringName(ColouringKind kind);
Result<ColouringKind> ParseColouringKind(const std::string& name);

// The colouring of the view on its own: the palette gradient of its colours and its
// colour 0 inside, which a command line then changes.
Colouring DefaultColouring(ColouringKind kind, const plane::View& view);

// The RGB colour (0xRRGGBB) of a pixel with this smooth value (count plus fraction; below
// 0 for a point of the set) in a smooth or cyclic colouring of the view.
uint32_t SmoothColour(const Colouring& colouring, const plane::View& view, double value);
// The same for any maximum count and offset, as the views finer than doubles have them
// with counts beyond the program's.
uint32_t SmoothColour(const Colouring& colouring, double max_count, double color_offset,
                      double value);

// The notes a PNG carries of its colouring beside the view's: none for the program's
// colours on one sample a pixel, so that such a file stays what it always was; else
// "Colouring", and "Gradient", "Interior" and "Cycle" as they apply, and "Samples".
ImageNotes ColouringNotes(const Colouring& colouring, int samples);

}  // namespace vexa::exporter
