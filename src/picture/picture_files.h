#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "state/context.h"

namespace vexa::picture {

// The contents of a parameter file: the view and its colour map, and whether the file
// holds a colour offset (a 17-line file has none).
struct PictureParameters {
  plane::View view{{}, {}, plane::Adapter::kEga, {}, 0};
  bool HasColorOffset = false;

  std::optional<int16_t> StoredColorOffset() const {
    return HasColorOffset ? std::optional<int16_t>(view.ColorOffset) : std::nullopt;
  }
  void SetStoredColorOffset(std::optional<int16_t> offset) {
    HasColorOffset = offset.has_value();
    view.ColorOffset = offset.value_or(0);
  }
};

// The parameter file text: 18 lines with CR LF, numbers in the core form (17 lines when
// the record has no colour offset). A view value that is not finite has no such text:
// error 6 (overflow).
Result<std::string> FormatParameterFile(const PictureParameters& parameters);
// Reads a parameter file's bytes: error 62 for too few values, 6 for an int16 value out
// of range or a value written as an infinity or a NaN. The record changes only when
// the whole file is good.
Status ParseParameterFile(const std::vector<uint8_t>& bytes, PictureParameters& parameters);

// A plane file: a 7-byte header (FDh, segment, offset, length), the data and 1Ah.
std::vector<uint8_t> FormatPlaneFile(const std::vector<uint8_t>& plane_data);
// Places a plane file's data into a plane of 28000 bytes as its header says, never
// outside it; error 54 when the marker is wrong.
Status ParsePlaneFile(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& plane);

// The base name as DOS takes a typed name: trailing blanks dropped, and a backslash
// separating folders as the slash does. A name without a file part (empty, or only a
// folder) is error 64, bad file name; a name with a drive letter ("A:pic") is error
// 76, path not found, since the machine's files have no drives.
Result<std::string> DosBaseName(const std::string& typed);

// Writes the screen and the parameters as FileName.prm and FileName.000 to .003, all
// five replacing the old set at once. On failure the previous set is kept whole.
Status SavePicture(state::Context& ctx);
// Reads the whole set named base first; when all of it is good, switches the video
// mode, puts the screen back and sets the parameters and the palette. On failure
// nothing changes.
Status LoadPicture(state::Context& ctx, const std::string& base);

}  // namespace vexa::picture
