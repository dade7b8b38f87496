/*
 * Turns a smooth escape value into an RGB colour and describes the colouring in text notes.
 * DefaultColouring fills the gradient and interior from the view's own 16 colours, and
 * SmoothColour then maps values through them. The program's colouring has no branch of its own in
 * SmoothColour, so callers look up its colours themselves.
 */
#include "export/colouring.h"

#include <cmath>

#include "export/view.h"

namespace vexa::exporter {

std::string ColouringName(ColouringKind kind) {
  switch (kind) {
    case ColouringKind::kProgram:
      return "program";
    case ColouringKind::kSmooth:
      return "smooth";
    case ColouringKind::kCyclic:
      return "cyclic";
  }
  return "program";
}

Result<ColouringKind> ParseColouringKind(const std::string& name) {
  // The match is exact, case included, so "Smooth" is an error.
  if (name == "program") return ColouringKind::kProgram;
  if (name == "smooth") return ColouringKind::kSmooth;
  if (name == "cyclic") return ColouringKind::kCyclic;
  return Status::Error("invalid colouring '" + name + "' (program, smooth or cyclic)");
}

Colouring DefaultColouring(ColouringKind kind, const plane::View& view) {
  Colouring colouring;
  colouring.kind = kind;
  const std::array<uint32_t, 16> colors = DisplayColors(view);
  colouring.gradient = PaletteGradient(colors, view.adapter == plane::Adapter::kEga ? 15 : 1);
  colouring.interior = colors[0];
  return colouring;
}

uint32_t SmoothColour(const Colouring& colouring, const plane::View& view, double value) {
  return SmoothColour(colouring, view.MaxCount, view.ColorOffset, value);
}

uint32_t SmoothColour(const Colouring& colouring, double max_count, double color_offset,
                      double value) {
  if (value < 0.0) return colouring.interior;
  const double above_offset = value - color_offset;
  if (colouring.kind == ColouringKind::kCyclic) {
    const double turns = above_offset / colouring.cycle;
    // Taking the floor keeps f in 0 to 1 even for values below the offset. With a cycle of 64,
    // values 16 and 48 above the offset both land at 0.5, one going up and one coming back, so no
    // seam shows where a cycle ends.
    const double f = turns - std::floor(turns);
    return colouring.gradient.At(f < 0.5 ? 2 * f : 2 - 2 * f);
  }
  // The program's colour number v covers the counts from ColorOffset + v Divisor on,
  // with Divisor about (MaxCount - ColorOffset) / 15; the gradient runs from where
  // colour 1 would be to where colour 15 would be.
  const double span = std::max(1.0, max_count - color_offset);
  // With a maximum of 1000 and an offset of 100, value 580 gives number 8 and the gradient's
  // middle, 0.5. Values under number 1 give a negative position.
  const double number = 15.0 * above_offset / span;
  return colouring.gradient.At((number - 1.0) / 14.0);
}

ImageNotes ColouringNotes(const Colouring& colouring, int samples) {
  ImageNotes notes;
  if (colouring.kind == ColouringKind::kProgram && samples == 1) return notes;
  notes.emplace_back("Colouring", ColouringName(colouring.kind));
  if (colouring.kind != ColouringKind::kProgram) {
    notes.emplace_back("Gradient", colouring.gradient.Text());
    notes.emplace_back("Interior", RgbText(colouring.interior));
  }
  if (colouring.kind == ColouringKind::kCyclic)
    notes.emplace_back("Cycle", std::to_string(colouring.cycle));
  notes.emplace_back("Samples", std::to_string(samples));
  return notes;
}

}  // namespace vexa::exporter
