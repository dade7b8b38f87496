/*
 * Builds colour gradients from text, files, built-in names or the screen's palette, and gives the
 * colour at a position. Text passes through ParseStop one stop at a time, and every source ends in
 * Gradient::FromStops, which checks the count, range and order of the stops. Gradient::At relies
 * on that order for its search.
 */
#include "export/gradient.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "export/view.h"

namespace vexa::exporter {
namespace {

// The whole text must be one number, so "0.5x" fails. NaN has to be refused here, because the
// comparisons in FromStops are false for it and would let it through. The range 0 to 1 is left to
// FromStops.
bool ParsePosition(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value);
}

// One stop from its words; a failure says what a stop looks like.
Result<GradientStop> ParseStop(const std::string& position, const std::string& colour) {
  GradientStop stop;
  const Result<uint32_t> rgb = ParseRgb(colour);
  if (!ParsePosition(position, stop.position) || !rgb)
    return Status::Error("expected POSITION #rrggbb, found '" + position + " " + colour + "'");
  stop.rgb = *rgb;
  return stop;
}

}  // namespace

// Takes either letter case. The length check leaves exactly six digits, so the value stays within
// 24 bits.
Result<uint32_t> ParseRgb(const std::string& text) {
  if (text.size() != 7 || text[0] != '#') return Status::Error("expected #rrggbb");
  uint32_t rgb = 0;
  for (std::size_t i = 1; i < 7; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return Status::Error("expected #rrggbb");
    }
    rgb = rgb * 16 + static_cast<uint32_t>(digit);
  }
  return rgb;
}

std::string RgbText(uint32_t rgb) {
  // Room for '#', six digits and the terminating zero; the mask below keeps a larger value from
  // needing more digits.
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", rgb & 0xffffffu);
  return text;
}

Result<Gradient> Gradient::FromStops(std::vector<GradientStop> stops) {
  if (stops.size() < 2) return Status::Error("a gradient needs at least 2 stops");
  for (std::size_t i = 0; i < stops.size(); ++i) {
    if (stops[i].position < 0.0 || stops[i].position > 1.0)
      return Status::Error("the position " + ExactText(stops[i].position) + " is outside 0 to 1");
    // Equal positions are allowed and make a sharp step between two colours.
    if (i > 0 && stops[i].position < stops[i - 1].position)
      return Status::Error("the positions must not decrease (" + ExactText(stops[i - 1].position) +
                           " before " + ExactText(stops[i].position) + ")");
  }
  Gradient gradient;
  gradient.stops_ = std::move(stops);
  return gradient;
}

uint32_t Gradient::At(double t) const {
  if (stops_.empty()) return 0;
  // Written as a negation so that a NaN also ends here and never reaches the search.
  if (!(t > stops_.front().position)) return stops_.front().rgb;
  if (t >= stops_.back().position) return stops_.back().rgb;
  // The first stop beyond t; the one before it is at or below t.
  const auto after = std::upper_bound(
      stops_.begin(), stops_.end(), t,
      [](double value, const GradientStop& stop) { return value < stop.position; });
  // The two returns above leave t strictly between the first and last positions, so both
  // neighbours exist. Since b lies beyond t and a does not, the divisor is above 0 even where
  // stops share a position; at such an inner position the later stop's colour applies.
  const GradientStop& a = *(after - 1);
  const GradientStop& b = *after;
  const double f = (t - a.position) / (b.position - a.position);
  uint32_t rgb = 0;
  // Each channel is mixed by itself, in doubles so that a falling channel gives a negative
  // difference. From #000000 at 0 to #ff8000 at 0.5, t = 0.25 gives f = 0.5: red 127.5 rounds to
  // 128, green is 64, and the result is #804000.
  for (int shift = 16; shift >= 0; shift -= 8) {
    const double from = static_cast<double>((a.rgb >> shift) & 0xff);
    const double to = static_cast<double>((b.rgb >> shift) & 0xff);
    const auto level = static_cast<uint32_t>(std::lround(from + (to - from) * f));
    rgb |= std::min(level, 255u) << shift;
  }
  return rgb;
}

std::string Gradient::Text() const {
  std::string text;
  for (const GradientStop& stop : stops_) {
    if (!text.empty()) text += ", ";
    text += ExactText(stop.position) + " " + RgbText(stop.rgb);
  }
  return text;
}

Result<Gradient> Gradient::Parse(const std::string& text) {
  std::vector<GradientStop> stops;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    std::stringstream words(item);
    std::string position;
    std::string colour;
    std::string extra;
    words >> position >> colour;
    // A missing colour needs no test here: it stays empty and ParseStop refuses it.
    if (words >> extra) return Status::Error("expected POSITION #rrggbb, found '" + item + "'");
    VEXA_TRY_ASSIGN(stop, ParseStop(position, colour));
    stops.push_back(stop);
  }
  return FromStops(std::move(stops));
}

Gradient PaletteGradient(const std::array<uint32_t, 16>& display_colors, int color_mask) {
  std::vector<GradientStop> stops;
  // Number 1 lands on 0, number 8 on 7 / 14 = 0.5 and number 15 on 1, so FromStops cannot fail.
  // The mask may fold numbers together: with mask 1 the stops alternate between colours 1 and 0.
  for (int number = 1; number <= 15; ++number)
    stops.push_back({(number - 1) / 14.0, display_colors[number & color_mask]});
  return Gradient::FromStops(std::move(stops)).value();
}

Result<Gradient> BuiltInGradient(const std::string& name,
                                 const std::array<uint32_t, 16>& display_colors, int color_mask) {
  if (name == "palette") return PaletteGradient(display_colors, color_mask);
  if (name == "ember")
    return Gradient::FromStops(
        {{0.0, 0x000000}, {0.25, 0x8b0000}, {0.5, 0xff4500}, {0.75, 0xffd700}, {1.0, 0xffffff}});
  if (name == "ocean")
    return Gradient::FromStops(
        {{0.0, 0x000010}, {0.3, 0x003a8c}, {0.6, 0x00b4d8}, {0.85, 0xcaf0f8}, {1.0, 0xffffff}});
  if (name == "grey") return Gradient::FromStops({{0.0, 0x000000}, {1.0, 0xffffff}});
  return Status::Error("invalid gradient '" + name +
                       "' (palette, ember, ocean, grey or a file: --gradient FILE)");
}

Result<Gradient> ReadGradientFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return Status::Error("cannot read the gradient '" + path + "': " + std::strerror(errno));
  std::vector<GradientStop> stops;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // The stream would skip the '\r' as white space anyway; removing it keeps it out of the
    // message that quotes the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::stringstream words(line);
    std::string position;
    std::string colour;
    std::string extra;
    // Only the first word is tested for '#', so a colour after a position is not taken for a
    // comment. Skipped lines still count towards the line number.
    if (!(words >> position) || position[0] == '#') continue;
    words >> colour;
    Result<GradientStop> stop = ParseStop(position, colour);
    // Extra words are looked for only after a valid stop, so an earlier error keeps its own
    // message.
    if (stop && (words >> extra))
      stop = Status::Error("expected POSITION #rrggbb, found '" + line + "'");
    if (!stop)
      return Status::Error("the gradient '" + path + "', line " + std::to_string(number) + ": " +
                           stop.message());
    stops.push_back(*stop);
  }
  Result<Gradient> gradient = Gradient::FromStops(std::move(stops));
  // Count, range and order concern the stops together, so this message names the file without a
  // line.
  if (!gradient) return Status::Error("the gradient '" + path + "': " + gradient.message());
  return gradient;
}

}  // namespace vexa::exporter
