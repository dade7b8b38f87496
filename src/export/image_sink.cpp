#include "export/image_sink.h"

#if VEXAPLOT_HAVE_LIBPNG
#include <png.h>
#else
#include "common/plain_png.h"
#endif

#include <cerrno>
#include <cstring>

namespace vexa::exporter {

#if VEXAPLOT_HAVE_LIBPNG
namespace {

// libpng reports errors by longjmp; the functions that setjmp returns to hold nothing
// with a destructor.
bool WriteHeader(png_structp png, png_infop info, std::FILE* file, int width, int height,
                 int bit_depth, png_color* palette, int color_count, png_text* texts,
                 int text_count) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               bit_depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, color_count);
  png_set_text(png, info, texts, text_count);
  // Palette images compress best unfiltered.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  // Rows are handed over one byte per pixel; libpng packs them to the bit depth.
  png_set_packing(png);
  return true;
}

bool WriteOneRow(png_structp png, const uint8_t* pixels) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_write_row(png, pixels);
  return true;
}

bool WriteEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_write_end(png, info);
  return true;
}

}  // namespace

PngStreamSink::PngStreamSink(std::FILE* file) : file_(file) {}

PngStreamSink::~PngStreamSink() {
  auto png = static_cast<png_structp>(png_);
  auto info = static_cast<png_infop>(info_);
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
}

bool PngStreamSink::Begin(int width, int height, const std::array<uint32_t, 16>& colors,
                          int color_count, const ImageNotes& notes) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  png_ = png;
  info_ = info;
  if (!png || !info) {
    error_ = "out of memory";
    return false;
  }
  std::array<png_color, 16> palette{};
  for (int i = 0; i < color_count; ++i) {
    palette[i].red = static_cast<png_byte>(colors[i] >> 16);
    palette[i].green = static_cast<png_byte>(colors[i] >> 8);
    palette[i].blue = static_cast<png_byte>(colors[i]);
  }
  std::vector<png_text> texts(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<char*>(notes[i].first.c_str());
    texts[i].text = const_cast<char*>(notes[i].second.c_str());
    texts[i].text_length = notes[i].second.size();
  }
  const int bit_depth = color_count <= 2 ? 1 : color_count <= 4 ? 2 : color_count <= 16 ? 4 : 8;
  if (!WriteHeader(png, info, file_, width, height, bit_depth, palette.data(), color_count,
                   texts.data(), static_cast<int>(texts.size()))) {
    error_ = std::string("cannot write the image: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool PngStreamSink::WriteRow(const uint8_t* pixels) {
  if (!WriteOneRow(static_cast<png_structp>(png_), pixels)) {
    error_ = std::string("cannot write the image: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool PngStreamSink::Finish() {
  if (!WriteEnd(static_cast<png_structp>(png_), static_cast<png_infop>(info_)) ||
      std::fflush(file_) != 0 || std::ferror(file_)) {
    error_ = std::string("cannot write the image: ") + std::strerror(errno);
    return false;
  }
  return true;
}

#else

// Without libpng the image goes out in stored deflate blocks, pixel for pixel the same.
PngStreamSink::PngStreamSink(std::FILE* file) : file_(file) {}

PngStreamSink::~PngStreamSink() = default;

bool PngStreamSink::Begin(int width, int height, const std::array<uint32_t, 16>& colors,
                          int color_count, const ImageNotes& notes) {
  writer_ = std::make_unique<common::PlainPngWriter>(file_);
  const int bit_depth = color_count <= 2 ? 1 : color_count <= 4 ? 2 : color_count <= 16 ? 4 : 8;
  if (!writer_->Begin(width, height, common::PlainPngWriter::Kind::kPalette, bit_depth,
                      std::vector<uint32_t>(colors.begin(), colors.begin() + color_count), notes)) {
    error_ = std::string("cannot write the image: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool PngStreamSink::WriteRow(const uint8_t* pixels) {
  if (!writer_->WriteRow(pixels)) {
    error_ = std::string("cannot write the image: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool PngStreamSink::Finish() {
  if (!writer_->Finish() || std::fflush(file_) != 0 || std::ferror(file_)) {
    error_ = std::string("cannot write the image: ") + std::strerror(errno);
    return false;
  }
  return true;
}

#endif

bool RgbStreamSink::Begin(int width, int /*height*/, const std::array<uint32_t, 16>& colors,
                          int /*color_count*/, const ImageNotes& /*notes*/) {
  colors_ = colors;
  row_.resize(static_cast<std::size_t>(width) * 3);
  return true;
}

bool RgbStreamSink::WriteRow(const uint8_t* pixels) {
  const std::size_t width = row_.size() / 3;
  for (std::size_t x = 0; x < width; ++x) {
    const uint32_t rgb = colors_[pixels[x] & 15];
    row_[x * 3] = static_cast<uint8_t>(rgb >> 16);
    row_[x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
    row_[x * 3 + 2] = static_cast<uint8_t>(rgb);
  }
  if (std::fwrite(row_.data(), 1, row_.size(), file_) != row_.size()) {
    error_ = "the video encoder stopped taking frames";
    return false;
  }
  return true;
}

bool RgbStreamSink::Finish() {
  if (std::fflush(file_) != 0) {
    error_ = "the video encoder stopped taking frames";
    return false;
  }
  return true;
}

}  // namespace vexa::exporter
