#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

#if !VEXAPLOT_HAVE_LIBPNG
#include "common/plain_png.h"
#endif

namespace vexa::exporter {

// Key and text of a note stored with an image.
using ImageNotes = std::vector<std::pair<std::string, std::string>>;

// Takes an image row by row, top row first; a pixel is its displayed colour 0..15.
class ImageSink {
 public:
  virtual ~ImageSink() = default;
  // colors: the RGB value (0xRRGGBB) of each displayed colour; only the first
  // color_count occur.
  virtual Status Begin(int width, int height, const std::array<uint32_t, 16>& colors,
                       int color_count, const ImageNotes& notes) = 0;
  virtual Status WriteRow(const uint8_t* pixels) = 0;
  virtual Status Finish() = 0;
};

// Streams a PNG with a palette to an open file: 4 bits per pixel for 16 colours, 1 bit
// for 2, the notes as text chunks before the image data. The rows are compressed in
// segments of about 128 KB, on up to `threads` threads at once, into one zlib stream:
// each segment is deflated on its own with the 32 KB of rows before it as its dictionary
// and ends on a byte boundary, and the checksum is combined from the segments'. The
// segments and their dictionaries do not depend on the number of threads, so neither do
// the file's bytes. Memory stays at a few segments per thread. Where there is no zlib
// (the WebAssembly build) the rows go out in stored deflate blocks instead.
class PngStreamSink : public ImageSink {
 public:
  explicit PngStreamSink(std::FILE* file, int threads = 1);
  ~PngStreamSink() override;
  PngStreamSink(const PngStreamSink&) = delete;
  PngStreamSink& operator=(const PngStreamSink&) = delete;

  Status Begin(int width, int height, const std::array<uint32_t, 16>& colors, int color_count,
               const ImageNotes& notes) override;
  Status WriteRow(const uint8_t* pixels) override;
  Status Finish() override;

 private:
  class Compressor;
  std::FILE* file_;
#if VEXAPLOT_HAVE_LIBPNG
  int threads_;
  int width_ = 0;
  int height_ = 0;
  int bit_depth_ = 4;
  int rows_ = 0;
  std::unique_ptr<Compressor> compressor_;
#else
  // Without zlib the rows go out in stored deflate blocks, one at a time.
  std::unique_ptr<common::PlainPngWriter> writer_;
#endif
};

// Streams the image as raw 24-bit RGB frames, as a video encoder reads them from a pipe.
class RgbStreamSink : public ImageSink {
 public:
  explicit RgbStreamSink(std::FILE* file) : file_(file) {}
  Status Begin(int width, int height, const std::array<uint32_t, 16>& colors, int color_count,
               const ImageNotes& notes) override;
  Status WriteRow(const uint8_t* pixels) override;
  Status Finish() override;

 private:
  std::FILE* file_;
  std::array<uint32_t, 16> colors_{};
  std::vector<uint8_t> row_;
};

}  // namespace vexa::exporter
