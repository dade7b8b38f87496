#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "export/image_sink.h"

#if !VEXAPLOT_HAVE_LIBPNG
#include "common/plain_png.h"
#endif

namespace vexa::exporter {

// Takes a true-colour image row by row, top row first, 3 bytes (red, green, blue) a
// pixel.
class RgbImageSink {
 public:
  virtual ~RgbImageSink() = default;
  virtual Status Begin(int width, int height, const ImageNotes& notes) = 0;
  virtual Status WriteRow(const uint8_t* rgb) = 0;
  virtual Status Finish() = 0;
};

// Streams an 8-bit RGB PNG to an open file, the notes as text chunks before the image
// data; one row is held at a time.
class RgbPngSink : public RgbImageSink {
 public:
  explicit RgbPngSink(std::FILE* file) : file_(file) {}
  ~RgbPngSink() override;
  RgbPngSink(const RgbPngSink&) = delete;
  RgbPngSink& operator=(const RgbPngSink&) = delete;

  Status Begin(int width, int height, const ImageNotes& notes) override;
  Status WriteRow(const uint8_t* rgb) override;
  Status Finish() override;

 private:
  std::FILE* file_;
#if VEXAPLOT_HAVE_LIBPNG
  void* png_ = nullptr;
  void* info_ = nullptr;
#else
  std::unique_ptr<common::PlainPngWriter> writer_;
#endif
};

}  // namespace vexa::exporter
