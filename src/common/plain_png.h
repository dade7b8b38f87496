#pragma once

// A PNG writer that needs no zlib, for builds without libpng (the WebAssembly build,
// whose compiler offers libpng and zlib only as ports fetched from the network). The
// image data is one zlib stream of stored deflate blocks, one or more per row, so the
// file is larger than libpng's but decodes to the same pixels. The chunks are those
// libpng writes for the same image: IHDR, PLTE for a palette image, tEXt for each
// note, IDAT and IEND.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace vexa::common {

class PlainPngWriter {
 public:
  enum class Kind { kRgb, kPalette };

  explicit PlainPngWriter(std::FILE* file) : file_(file) {}

  // The header chunks. A palette image takes bit_depth 1, 2, 4 or 8 and its colours as
  // 0xRRGGBB; an RGB image bit depth 8.
  bool Begin(int width, int height, Kind kind, int bit_depth, const std::vector<uint32_t>& palette,
             const std::vector<std::pair<std::string, std::string>>& notes) {
    width_ = width;
    kind_ = kind;
    bit_depth_ = bit_depth;
    std::vector<uint8_t> header;
    Put32(header, static_cast<uint32_t>(width));
    Put32(header, static_cast<uint32_t>(height));
    header.push_back(static_cast<uint8_t>(bit_depth));
    header.push_back(kind == Kind::kRgb ? 2 : 3);
    header.insert(header.end(), {0, 0, 0});  // deflate, adaptive filters, no interlace
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::fwrite(kSignature, 1, sizeof kSignature, file_) != sizeof kSignature) return false;
    if (!Chunk("IHDR", header)) return false;
    if (kind == Kind::kPalette) {
      std::vector<uint8_t> colors;
      for (const uint32_t rgb : palette) {
        colors.push_back(static_cast<uint8_t>(rgb >> 16));
        colors.push_back(static_cast<uint8_t>(rgb >> 8));
        colors.push_back(static_cast<uint8_t>(rgb));
      }
      if (!Chunk("PLTE", colors)) return false;
    }
    for (const auto& [key, text] : notes) {
      std::vector<uint8_t> data(key.begin(), key.end());
      data.push_back(0);
      data.insert(data.end(), text.begin(), text.end());
      if (!Chunk("tEXt", data)) return false;
    }
    return true;
  }

  // One row: three bytes a pixel for RGB, one palette index a pixel (packed here to the
  // bit depth, first pixel in the high bits) for a palette image.
  bool WriteRow(const uint8_t* samples) {
    std::vector<uint8_t> row(1, 0);  // filter type 0, none
    if (kind_ == Kind::kRgb) {
      row.insert(row.end(), samples, samples + static_cast<std::size_t>(width_) * 3);
    } else {
      const int per_byte = 8 / bit_depth_;
      row.resize(1 + (static_cast<std::size_t>(width_) + per_byte - 1) / per_byte, 0);
      for (int x = 0; x < width_; ++x) {
        const int shift = 8 - bit_depth_ * (x % per_byte + 1);
        row[1 + x / per_byte] |=
            static_cast<uint8_t>((samples[x] & ((1 << bit_depth_) - 1)) << shift);
      }
    }
    std::vector<uint8_t> data;
    if (!started_) {
      // The zlib header: deflate with a 32K window, no dictionary, fastest level; the
      // two bytes are a multiple of 31 as the format requires.
      data.insert(data.end(), {0x78, 0x01});
      started_ = true;
    }
    for (std::size_t at = 0; at < row.size();) {
      const std::size_t length = std::min<std::size_t>(row.size() - at, 65535);
      data.push_back(0);  // a stored block that is not the last
      data.push_back(static_cast<uint8_t>(length));
      data.push_back(static_cast<uint8_t>(length >> 8));
      data.push_back(static_cast<uint8_t>(~length));
      data.push_back(static_cast<uint8_t>(~length >> 8));
      data.insert(data.end(), row.begin() + static_cast<std::ptrdiff_t>(at),
                  row.begin() + static_cast<std::ptrdiff_t>(at + length));
      at += length;
    }
    for (const uint8_t byte : row) {
      adler_a_ = (adler_a_ + byte) % 65521;
      adler_b_ = (adler_b_ + adler_a_) % 65521;
    }
    return Chunk("IDAT", data);
  }

  // The last, empty stored block, the Adler-32 of the stream, and IEND.
  bool Finish() {
    std::vector<uint8_t> data;
    if (!started_) data.insert(data.end(), {0x78, 0x01});
    data.insert(data.end(), {0x01, 0x00, 0x00, 0xff, 0xff});
    Put32(data, (adler_b_ << 16) | adler_a_);
    return Chunk("IDAT", data) && Chunk("IEND", {});
  }

  // The CRC-32 of the PNG chunks (polynomial 0xEDB88320, reflected), continued from crc.
  static uint32_t Crc32(uint32_t crc, const uint8_t* data, std::size_t size) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) {
      crc ^= data[i];
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  }

 private:
  static void Put32(std::vector<uint8_t>& out, uint32_t v) {
    out.insert(out.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                           static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  }

  bool Chunk(const char (&type)[5], const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    Put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, Crc32(0, out.data() + 4, out.size() - 4));
    return std::fwrite(out.data(), 1, out.size(), file_) == out.size();
  }

  std::FILE* file_;
  int width_ = 0;
  Kind kind_ = Kind::kRgb;
  int bit_depth_ = 8;
  bool started_ = false;
  uint32_t adler_a_ = 1;
  uint32_t adler_b_ = 0;
};

// Reads the text notes (tEXt chunks) a PNG file holds before its image data, as libpng's
// png_read_info finds them, for builds without libpng. False when the file is no PNG,
// or a chunk is cut short or fails its CRC.
inline bool ReadPlainPngNotes(std::FILE* file,
                              std::vector<std::pair<std::string, std::string>>& notes) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  uint8_t signature[8];
  if (std::fread(signature, 1, 8, file) != 8 || !std::equal(signature, signature + 8, kSignature))
    return false;
  for (;;) {
    uint8_t head[8];
    if (std::fread(head, 1, 8, file) != 8) return false;
    const uint32_t length =
        (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) | (uint32_t{head[2]} << 8) | head[3];
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    if (type == "IDAT" || type == "IEND") return true;
    if (length > (1u << 24)) return false;
    std::vector<uint8_t> data(length + 4);
    if (std::fread(data.data(), 1, data.size(), file) != data.size()) return false;
    uint32_t crc = PlainPngWriter::Crc32(0, head + 4, 4);
    crc = PlainPngWriter::Crc32(crc, data.data(), length);
    const uint32_t stored = (uint32_t{data[length]} << 24) | (uint32_t{data[length + 1]} << 16) |
                            (uint32_t{data[length + 2]} << 8) | data[length + 3];
    if (crc != stored) return false;
    if (type == "tEXt") {
      const auto zero = std::find(data.begin(), data.begin() + length, uint8_t{0});
      if (zero == data.begin() + length) continue;
      notes.emplace_back(std::string(data.begin(), zero),
                         std::string(zero + 1, data.begin() + length));
    }
  }
}

}  // namespace vexa::common
