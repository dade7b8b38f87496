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
  return a.view.TraceOn == b.view.TraceOn && a.view.MaxCount == b.view.MaxCount &&
         a.view.PaletteMap == b.view.PaletteMap && a.StoredColorOffset() == b.StoredColorOffset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  PictureParameters read;
  const int error = ParseParameterFile(bytes, read).error();
  if (error != 0 && error != 6 && error != 62) std::abort();
  if (error != 0) return 0;

  // The whole-number fields survive a write and a read exactly. A double is written
  // with 16 digits, so its first read-back may differ in the last bit; from then on
  // the text is fixed.
  // A value the reader accepts is finite, so the writer takes it.
  const vexa::Result<std::string> written = FormatParameterFile(read);
  if (!written) std::abort();
  const std::string first = *written;
  PictureParameters again;
  if (ParseParameterFile(Bytes(first), again).error() != 0) std::abort();
  if (!SameWholeValues(read, again)) std::abort();
  const std::string second = FormatParameterFile(again).value();
  PictureParameters third;
  if (ParseParameterFile(Bytes(second), third).error() != 0) std::abort();
  if (FormatParameterFile(third).value() != second) std::abort();
  return 0;
}
