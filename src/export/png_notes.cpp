/*
 * Recovers the view and colouring of an exported picture from the text notes in its PNG.
 * ReadPngNotes copies the notes out of the file, through libpng or the plain reader depending on
 * the build, and ViewFromNotes turns such a list into a PngView without touching a file. Four
 * notes that place the view and set its count are required; the others replace defaults when
 * present. The first note found unusable ends the conversion with an error that the caller gets
 * instead of a partly filled view.
 */
#include "export/png_notes.h"

#if VEXAPLOT_HAVE_LIBPNG
#include <png.h>
#else
#include "common/plain_png.h"
#endif

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "export/deep_square.h"
#include "export/view.h"

namespace vexa::exporter {
namespace {

#if VEXAPLOT_HAVE_LIBPNG
// libpng reports errors by longjmp; nothing here has a destructor. The text chunks
// before the image data are all an export writes, so reading stops at the first
// image data.
bool ReadInfo(png_structp png, png_infop info, std::FILE* file, png_textp* texts, int* count) {
  // An error in the calls below jumps back to this point, so it has to be set before the first of
  // them; without it libpng would abort the process.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  *count = png_get_text(png, info, texts, nullptr);
  return true;
}
#endif

// The first of several notes with the same key wins. The pointer leads into the list and is good
// only while the list is unchanged.
const std::string* Find(const ImageNotes& notes, const std::string& key) {
  for (const auto& note : notes) {
    if (note.first == key) return &note.second;
  }
  return nullptr;
}

// Accepts a decimal number only if it fills the whole text: "12 " and "+12" both fail. A number
// outside low to high has already been stored in value when false is returned, so callers use
// value only after true.
bool ParseWhole(const std::string& text, long low, long high, long& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end && value >= low && value <= high;
}

// Text too large for a double becomes infinity and is refused here, while text too small may
// become 0 and pass.
bool ParseReal(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value);
}

}  // namespace

Result<ImageNotes> ReadPngNotes(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Status::Error("cannot read the PNG '" + path + "': " + std::strerror(errno));
#if VEXAPLOT_HAVE_LIBPNG
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  ImageNotes notes;
  png_textp texts = nullptr;
  int count = 0;
  // The jump target lies inside ReadInfo, so an error never jumps past the destructor of notes
  // here.
  const bool read = png && info && ReadInfo(png, info, file, &texts, &count);
  if (read) {
    // The texts belong to info, so they are copied before it is destroyed below.
    for (int i = 0; i < count; ++i)
      notes.emplace_back(texts[i].key, std::string(texts[i].text, texts[i].text_length));
  }
  png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
#else
  ImageNotes notes;
  const bool read = common::ReadPlainPngNotes(file, notes);
#endif
  std::fclose(file);
  if (!read) return Status::Error("cannot read the PNG '" + path + "': not a PNG image");
  return notes;
}

Result<PngView> ViewFromNotes(const ImageNotes& notes) {
  PngView result;
  result.view = DefaultExportView();
  plane::View& view = result.view;
  const std::string* x = Find(notes, "XCoord");
  const std::string* y = Find(notes, "YCoord");
  const std::string* side = Find(notes, "SideLength");
  const std::string* count = Find(notes, "MaxCount");
  if (!x || !y || !side || !count)
    return Status::Error(
        "it holds no view (the notes XCoord, YCoord, SideLength and MaxCount "
        "of a vexaplot export)");
  long whole = 0;
  // A view of any depth: the digits are checked as a view's on the command line, and
  // the doubles are kept where they hold it.
  if (!CheckViewDigits(*x, *y, *side))
    return Status::Error("its view '" + *x + " " + *y + " " + *side + "' is not one");
  double px = 0, py = 0, pside = 0;
  // The three doubles are set together or not at all. A side of 1e-400 reads as 0 and fails the
  // last test, so the defaults stay and only the digits in square tell the view.
  if (ParseReal(*x, px) && ParseReal(*y, py) && ParseReal(*side, pside) && pside > 0.0) {
    view.XCoord = px;
    view.YCoord = py;
    view.SideLength = pside;
  }
  view.square = {*x, *y, *side};
  if (!ParseWhole(*count, 1, kLargestExportCount, whole))
    return Status::Error("its MaxCount '" + *count + "' is outside 1 to " +
                         std::to_string(kLargestExportCount));
  view.wide_count = whole;
  // A count of 40000 does not fit in 16 bits: wide_count holds it and MaxCount keeps its default.
  if (whole <= 32767) view.MaxCount = static_cast<int16_t>(whole);
  if (const std::string* offset = Find(notes, "ColorOffset")) {
    if (!ParseWhole(*offset, -32768, 32767, whole))
      return Status::Error("its ColorOffset '" + *offset + "' is outside -32768 to 32767");
    view.ColorOffset = static_cast<int16_t>(whole);
  }
  if (const std::string* palette = Find(notes, "PaletteMap")) {
    std::stringstream values(*palette);
    std::string value;
    int i = 0;
    // The test of i comes first, so a 17th value is left in the stream for the check after the
    // loop; with 15 values the loop ends at i = 15 and is refused there.
    for (; i < 16 && std::getline(values, value, ','); ++i) {
      if (!ParseWhole(value, -32768, 32767, whole))
        return Status::Error("its PaletteMap '" + *palette + "' is not 16 numbers");
      view.PaletteMap[i] = static_cast<int16_t>(whole);
    }
    if (i != 16 || std::getline(values, value, ','))
      return Status::Error("its PaletteMap '" + *palette + "' is not 16 numbers");
  }
  if (const std::string* adapter = Find(notes, "Adapter"))
    view.adapter = *adapter == "C" ? plane::Adapter::kCga : plane::Adapter::kEga;

  const std::string* kind_text = Find(notes, "Colouring");
  ColouringKind kind = ColouringKind::kProgram;
  if (kind_text) {
    VEXA_TRY_ASSIGN(parsed, ParseColouringKind(*kind_text));
    kind = parsed;
  }
  // The defaults are derived from the view, so this follows the notes that fill it and precedes
  // those that override single parts of the colouring.
  result.colouring = DefaultColouring(kind, view);
  if (const std::string* gradient = Find(notes, "Gradient")) {
    Result<Gradient> parsed = Gradient::Parse(*gradient);
    if (!parsed) return Status::Error("its Gradient: " + parsed.message());
    result.colouring.gradient = *parsed;
  }
  if (const std::string* interior = Find(notes, "Interior")) {
    const Result<uint32_t> rgb = ParseRgb(*interior);
    if (!rgb) return Status::Error("its Interior '" + *interior + "' is not #rrggbb");
    result.colouring.interior = *rgb;
  }
  if (const std::string* cycle = Find(notes, "Cycle")) {
    if (!ParseWhole(*cycle, 1, kMaxCycle, whole))
      return Status::Error("its Cycle '" + *cycle + "' is outside 1 to " +
                           std::to_string(kMaxCycle));
    result.colouring.cycle = static_cast<int>(whole);
  }
  return result;
}

}  // namespace vexa::exporter
