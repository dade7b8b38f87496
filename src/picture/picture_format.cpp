// The bytes of the parameter file and the plane files. These functions touch no
// machine and no file, so that any bytes can be handed to the readers, and the writer
// the fuzz targets run is the one the save uses (they link only this file and the
// number text).

#include <algorithm>
#include <cctype>
#include <cmath>
#include <span>
#include <stdexcept>

#include "hardware/dos_errors.h"
#include "hardware/ega_ports.h"
#include "picture/picture_files.h"
#include "picture/picture_format.h"
#include "platform/number_text.h"

namespace vexa::picture {

namespace {

constexpr const char* kLineEnd = "\r\n";

uint16_t Word(const std::vector<uint8_t>& bytes, std::size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

void PutWord(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value & 0xff));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Reads the parameter file's values one after another, as the data-file number
// reader walks through them.
class ValueReader {
 public:
  explicit ValueReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  bool AtEnd() const { return platform::DataAtEnd(bytes_, position_); }

  // Each returns 0 or the error number.
  int Read(double& value) {
    // An infinity or a NaN in the file (as a writer that let one through wrote it) is
    // no number a view can have; it is refused, not read as the 0 of a field without
    // a number.
    const bool not_finite = NamesNonFinite();
    if (!platform::ReadDataNumber(bytes_, position_, value)) return hardware::kErrInputPastEnd;
    return not_finite ? hardware::kErrOverflow : 0;
  }
  int Read(int16_t& value) {
    double number = 0.0;
    if (int error = Read(number)) return error;
    return platform::RoundToInt16Checked(number, value) ? 0 : hardware::kErrOverflow;
  }

 private:
  // Whether the next field begins, after blanks and a sign, with INF or NAN in any case.
  bool NamesNonFinite() const {
    std::size_t at = position_;
    while (at < bytes_.size() && bytes_[at] == ' ') ++at;
    if (at < bytes_.size() && (bytes_[at] == '+' || bytes_[at] == '-')) ++at;
    auto word_is = [&](const char* word) {
      for (std::size_t i = 0; i < 3; ++i) {
        if (at + i >= bytes_.size() || std::toupper(bytes_[at + i]) != word[i]) return false;
      }
      return true;
    };
    return word_is("INF") || word_is("NAN");
  }

  std::span<const uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace

Result<std::string> FormatParameterFile(const PictureParameters& parameters) {
  using platform::NumberCore;
  // A value that is no number (an infinity or a NaN) has no text that reads back as
  // itself; the file is not written rather than hold a view that loads as another.
  for (double value :
       {parameters.view.XCoord, parameters.view.YCoord, parameters.view.SideLength}) {
    if (!std::isfinite(value)) return Status::Failure(hardware::kErrOverflow);
  }
  std::string text = NumberCore(parameters.view.TraceOn) + "," +
                     NumberCore(parameters.view.MaxCount) + "," +
                     NumberCore(parameters.view.XCoord) + "," + NumberCore(parameters.view.YCoord) +
                     "," + NumberCore(parameters.view.SideLength) + kLineEnd;
  for (int16_t value : parameters.view.PaletteMap) text += NumberCore(value) + kLineEnd;
  // Without a colour offset the file has the 17-line form, which a reader loads
  // without touching the offset it holds.
  if (parameters.HasColorOffset) text += NumberCore(parameters.view.ColorOffset) + kLineEnd;
  return text;
}

Status ParseParameterFile(const std::vector<uint8_t>& bytes, PictureParameters& parameters) {
  // The values are converted in file order, so that the first bad one decides the
  // error, and the caller's record is left alone unless the whole file is good.
  PictureParameters read;
  ValueReader reader(bytes);
  int error = reader.Read(read.view.TraceOn);
  if (!error) error = reader.Read(read.view.MaxCount);
  if (!error) error = reader.Read(read.view.XCoord);
  if (!error) error = reader.Read(read.view.YCoord);
  if (!error) error = reader.Read(read.view.SideLength);
  for (int16_t& value : read.view.PaletteMap) {
    if (!error) error = reader.Read(value);
  }
  if (error) return Status::Failure(error);
  // The colour offset is optional: a 17-line file stops after the palette, perhaps
  // with a 1Ah end byte, and the offset then stays what the program holds.
  if (!reader.AtEnd()) {
    int16_t offset = 0;
    if (int offset_error = reader.Read(offset)) return Status::Failure(offset_error);
    read.SetStoredColorOffset(offset);
  }
  parameters = read;
  return {};
}

std::vector<uint8_t> FormatPlaneFile(const std::vector<uint8_t>& plane_data) {
  if (plane_data.size() > kPlaneBytes) {
    throw std::invalid_argument("a plane file holds at most one plane");
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(kPlaneHeaderBytes + plane_data.size() + 1);
  bytes.push_back(kBlockMarker);
  PutWord(bytes, hardware::ega::kVideoSegment);
  PutWord(bytes, 0);
  PutWord(bytes, static_cast<uint16_t>(plane_data.size()));
  bytes.insert(bytes.end(), plane_data.begin(), plane_data.end());
  bytes.push_back(kEndMarker);
  return bytes;
}

std::optional<PlaneSpan> FindPlaneSpan(const std::vector<uint8_t>& bytes) {
  // An empty file has no marker either, so it is not a block image.
  if (bytes.empty() || bytes[0] != kBlockMarker) return std::nullopt;
  // A file that ends inside its header holds no data; only the marker is tested, so
  // it loads as an empty block.
  if (bytes.size() < kPlaneHeaderBytes) return PlaneSpan{};
  const std::size_t offset = Word(bytes, 3);
  const std::size_t length = Word(bytes, 5);
  const std::size_t held = bytes.size() - kPlaneHeaderBytes;
  if (offset >= kPlaneBytes) return PlaneSpan{offset, 0};
  // The header may promise more than the file holds, and offset and length may reach
  // past the screen's plane into memory the picture does not use; both are cut off.
  const std::size_t count = std::min({length, held, kPlaneBytes - offset});
  return PlaneSpan{offset, count};
}

Status ParsePlaneFile(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& plane) {
  const std::optional<PlaneSpan> span = FindPlaneSpan(bytes);
  if (!span) return Status::Failure(hardware::kErrBadFileMode);
  plane.resize(kPlaneBytes, 0);
  if (span->count == 0) return {};
  const auto data = bytes.begin() + static_cast<std::ptrdiff_t>(kPlaneHeaderBytes);
  std::copy_n(data, span->count, plane.begin() + static_cast<std::ptrdiff_t>(span->offset));
  return {};
}

}  // namespace vexa::picture
