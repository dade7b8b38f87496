/*
 * ReadPng owns the file, the libpng structures and the row buffers, and lends them to ReadRows,
 * which does the decoding that can fail. Once that has succeeded, ReadPng turns the raw rows into
 * one value per pixel. Palette images and 8-bit RGB are accepted; other formats give a result with
 * ok false.
 */
#pragma once

// Reads PNG files back for the tests: the pixels as RGB, and for palette images also
// the indices, the palette and the text chunks.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vexa::testing {

struct DecodedPng {
  // Test this first: after a failure the size and palette may already be filled in, while rgb and
  // index are empty.
  bool ok = false;
  int width = 0;
  int height = 0;
  bool indexed = false;
  std::vector<uint8_t> index;     // palette images: one index per pixel
  std::vector<uint32_t> palette;  // palette images: 0xRRGGBB per entry
  std::vector<uint32_t> rgb;      // every image: 0xRRGGBB per pixel
  std::map<std::string, std::string> texts;

  uint32_t Rgb(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
  // Only for palette images, as index stays empty for RGB ones.
  uint8_t Index(int x, int y) const { return index[static_cast<std::size_t>(y) * width + x]; }
};

namespace png_reader_detail {

// libpng's errors arrive by longjmp, so nothing here has a destructor.
inline bool ReadRows(png_structp png, png_infop info, std::FILE* file, DecodedPng* out,
                     std::vector<std::vector<uint8_t>>* rows) {
  // A libpng error in the calls below comes back here with a nonzero value. The row buffers belong
  // to the caller, so they are still freed normally.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_read_info(png, info);
  out->width = static_cast<int>(png_get_image_width(png, info));
  out->height = static_cast<int>(png_get_image_height(png, info));
  const int color_type = png_get_color_type(png, info);
  out->indexed = color_type == PNG_COLOR_TYPE_PALETTE;
  if (out->indexed) {
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &palette, &count);
    for (int i = 0; i < count; ++i)
      out->palette.push_back((static_cast<uint32_t>(palette[i].red) << 16) |
                             (static_cast<uint32_t>(palette[i].green) << 8) | palette[i].blue);
    // Spreads indices of 1, 2 or 4 bits to a byte each, so that rows[y][x] is pixel x. It must
    // precede png_read_update_info, which brings the row size up to date.
    png_set_packing(png);
  } else if (color_type != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8) {
    return false;
  }
  png_read_update_info(png, info);
  rows->resize(out->height);
  for (auto& row : *rows) row.resize(png_get_rowbytes(png, info));
  for (auto& row : *rows) png_read_row(png, row.data(), nullptr);
  // Also reads the chunks after the pixels, so texts stored there are found below.
  png_read_end(png, info);
  png_textp texts = nullptr;
  int text_count = 0;
  png_get_text(png, info, &texts, &text_count);
  for (int i = 0; i < text_count; ++i) out->texts[texts[i].key] = texts[i].text;
  return true;
}

}  // namespace png_reader_detail

inline DecodedPng ReadPng(const std::string& path) {
  DecodedPng out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<std::vector<uint8_t>> rows;
  out.ok = png_reader_detail::ReadRows(png, info, file, &out, &rows);
  // Runs before ok is looked at, so a failed read releases its structures and file too.
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  if (!out.ok) return out;
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height);
  if (out.indexed) out.index.resize(out.rgb.size());
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * out.width + x;
      if (out.indexed) {
        out.index[at] = rows[y][x];
        // An index past the palette gets a value with the top byte set, which no 0xRRGGBB colour
        // equals.
        out.rgb[at] = rows[y][x] < out.palette.size() ? out.palette[rows[y][x]] : 0xff000000u;
      } else {
        out.rgb[at] = (static_cast<uint32_t>(rows[y][x * 3]) << 16) |
                      (static_cast<uint32_t>(rows[y][x * 3 + 1]) << 8) | rows[y][x * 3 + 2];
      }
    }
  }
  return out;
}

}  // namespace vexa::testing
