#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The byte layout of the plane files, shared by the readers and writers of
// picture_files.cpp. Nothing outside the picture folder uses it.
namespace vexa::picture {

// One bit plane of the 640 x 350 screen: 350 rows of 80 bytes.
inline constexpr std::size_t kPlaneBytes = 28000;
// Marker, segment, offset and length, each word little-endian.
inline constexpr std::size_t kPlaneHeaderBytes = 7;
inline constexpr uint8_t kBlockMarker = 0xFD;
inline constexpr uint8_t kEndMarker = 0x1A;

// The part of a plane that a plane file fills: count bytes from offset on, taken from
// the file's data in order. It never reaches past the end of the plane.
struct PlaneSpan {
  std::size_t offset = 0;
  std::size_t count = 0;
};

// Where a plane file's data go, or nothing when the file is not a block image.
std::optional<PlaneSpan> FindPlaneSpan(const std::vector<uint8_t>& bytes);

}  // namespace vexa::picture
