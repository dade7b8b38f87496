#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace vexa::exporter {

// A colour gradient: stops at positions from 0 to 1, in order, each with an RGB colour
// (0xRRGGBB). Between two stops the colour runs evenly in each of red, green and blue;
// before the first and after the last it stays.
struct GradientStop {
  double position = 0.0;
  uint32_t rgb = 0;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

class Gradient {
 public:
  Gradient() = default;
  // At least two stops, positions within 0 to 1 and not decreasing; else a failure
  // that says what is wrong.
  static Result<Gradient> FromStops(std::vector<GradientStop> stops);

  // The colour at position t, rounded to whole levels.
  uint32_t At(double t) const;
  const std::vector<GradientStop>& stops() const { return stops_; }

  // The stops as one line, "0 #000000, 0.5 #ff8000, 1 #ffffff", which Parse reads back
  // exactly: what a PNG's note keeps of the gradient.
  std::string Text() const;
  static Result<Gradient> Parse(const std::string& text);

  friend bool operator==(const Gradient&, const Gradient&) = default;

 private:
  std::vector<GradientStop> stops_;
};

// The gradient through the colours the screen shows for colour numbers 1 to 15, in
// that order, evenly spaced: a picture in it has the screen's colours, in the same
// order, without the steps between them.
Gradient PaletteGradient(const std::array<uint32_t, 16>& display_colors, int color_mask);

// The built-in gradients by name: "palette" (the one above, for the given colours),
// "ember", "ocean" and "grey"; a failure names the choices.
Result<Gradient> BuiltInGradient(const std::string& name,
                                 const std::array<uint32_t, 16>& display_colors, int color_mask);

// A gradient file: one stop a line, "POSITION #rrggbb" (e.g. "0.25 #ff8000"); blank
// lines and lines that begin with '#' are skipped. A failure names the file and the
// line.
Result<Gradient> ReadGradientFile(const std::string& path);

// "#rrggbb" as 0xRRGGBB, and back.
Result<uint32_t> ParseRgb(const std::string& text);
std::string RgbText(uint32_t rgb);

}  // namespace vexa::exporter
