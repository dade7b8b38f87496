// Any bytes as a plane file: the reader must neither crash nor write outside the
// plane, must answer 0 or 54, and must place exactly the file's data bytes that its
// header's offset and length select within the plane.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "picture/picture_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  constexpr std::size_t kPlane = 28000;
  const std::vector<uint8_t> bytes(data, data + size);

  // The plane starts filled with A5h; afterwards every byte is checked against what
  // it must hold.
  std::vector<uint8_t> plane(kPlane, 0xA5);
  const int error = vexa::picture::ParsePlaneFile(bytes, plane).error();
  if (plane.size() != kPlane) std::abort();
  if (error == 54) {
    if (!bytes.empty() && bytes[0] == 0xFD) std::abort();
    if (std::any_of(plane.begin(), plane.end(), [](uint8_t b) { return b != 0xA5; })) std::abort();
    return 0;
  }
  if (error != 0 || bytes.empty() || bytes[0] != 0xFD) std::abort();

  // The same rule worked out here from the header.
  std::size_t first = 0;
  std::size_t count = 0;
  if (size >= 7) {
    first = static_cast<std::size_t>(bytes[3] | bytes[4] << 8);
    const std::size_t length = static_cast<std::size_t>(bytes[5] | bytes[6] << 8);
    if (first < kPlane) count = std::min({length, size - 7, kPlane - first});
  }
  for (std::size_t i = 0; i < kPlane; ++i) {
    const bool filled = i >= first && i < first + count;
    if (plane[i] != (filled ? bytes[7 + i - first] : 0xA5)) std::abort();
  }

  // An empty buffer is made a whole plane.
  std::vector<uint8_t> empty;
  if (vexa::picture::ParsePlaneFile(bytes, empty).error() != 0 || empty.size() != kPlane)
    std::abort();
  return 0;
}
