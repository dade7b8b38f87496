#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/context.h"

namespace vexa::picture {

// The contents of a parameter file.
struct PictureParameters {
  int16_t TraceOn = 0;
  int16_t MaxCount = 0;
  double XCoord = 0.0;
  double YCoord = 0.0;
  double SideLength = 0.0;
  std::array<int16_t, 16> PaletteMap{};
  std::optional<int16_t> ColorOffset;  // absent in a 17-line file
};

// The parameter file text: 18 lines with CR LF, numbers in the core form (17 lines when
// the record has no colour offset).
std::string FormatParameterFile(const PictureParameters& parameters);
// Reads a parameter file's bytes; returns the error number (62 too few values, 6 an
// int16 value out of range) or 0.
int ParseParameterFile(const std::vector<uint8_t>& bytes, PictureParameters& parameters);

// A plane file: a 7-byte header (FDh, segment, offset, length), the data and 1Ah.
std::vector<uint8_t> FormatPlaneFile(const std::vector<uint8_t>& plane_data);
// Places a plane file's data into a plane of 28000 bytes as its header says, never
// outside it; returns 54 when the marker is wrong, else 0.
int ParsePlaneFile(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& plane);

// Writes the screen and the parameters as FileName.prm and FileName.000 to .003. On
// failure the previous set is kept and the error number is returned.
std::optional<int> SavePicture(state::Context& ctx);
// Reads the whole set named base first; when all of it is good, switches the video
// mode, puts the screen back and sets the parameters and the palette. On failure
// nothing changes and the error number is returned.
std::optional<int> LoadPicture(state::Context& ctx, const std::string& base);

}  // namespace vexa::picture
