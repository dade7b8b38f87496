// Any bytes as a parameter file: the reader must neither crash nor read out of bounds,
// must answer 0, 6 or 62, and what it accepts must come out of the writer as a file the
// reader takes back with the same values.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "picture/picture_files.h"

namespace {

using vexa::picture::FormatParameterFile;
using vexa::picture::ParseParameterFile;
using vexa::picture::PictureParameters;

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

bool SameWholeValues(const PictureParameters& a, const PictureParameters& b) {
  return a.TraceOn == b.TraceOn && a.MaxCount == b.MaxCount && a.PaletteMap == b.PaletteMap &&
         a.ColorOffset == b.ColorOffset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  PictureParameters read;
  const int error = ParseParameterFile(bytes, read);
  if (error != 0 && error != 6 && error != 62) std::abort();
  if (error != 0) return 0;

  // The whole-number fields survive a write and a read exactly. A double is written
  // with 16 digits, so its first read-back may differ in the last bit; from then on
  // the text is fixed.
  const std::string first = FormatParameterFile(read);
  PictureParameters again;
  if (ParseParameterFile(Bytes(first), again) != 0) std::abort();
  if (!SameWholeValues(read, again)) std::abort();
  const std::string second = FormatParameterFile(again);
  PictureParameters third;
  if (ParseParameterFile(Bytes(second), third) != 0) std::abort();
  if (FormatParameterFile(third) != second) std::abort();
  return 0;
}
