/*
 * Writes an RGB picture as a PNG to a stream the caller opened, through libpng or, in a build
 * without it, through PlainPngWriter. Begin creates the writer that WriteRow and Finish use, so it
 * must come first, followed by the rows from the top and then Finish. Failures come back as a
 * Status, for writes with the text of errno. The stream is flushed at the end but not closed here.
 */
#include "export/rgb_sink.h"

#if VEXAPLOT_HAVE_LIBPNG
#include <png.h>
#endif

#include <cerrno>
#include <cstring>

namespace vexa::exporter {

#if VEXAPLOT_HAVE_LIBPNG
namespace {

// libpng reports errors by longjmp; the functions that setjmp returns to hold nothing
// with a destructor.
bool WriteRgbHeader(png_structp png, png_infop info, std::FILE* file, int width, int height,
                    png_text* texts, int text_count) {
  // setjmp returns 0 when called and a nonzero value when libpng jumps back after an error. Each
  // wrapper sets the jump anew, because jumping into a function that has already returned is
  // undefined.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The texts must be set before png_write_info, which puts them ahead of the image data.
  png_set_text(png, info, texts, text_count);
  png_write_info(png, info);
  return true;
}

bool WriteRgbRow(png_structp png, const uint8_t* rgb) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_write_row(png, rgb);
  return true;
}

bool WriteRgbEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_write_end(png, info);
  return true;
}

}  // namespace

RgbPngSink::~RgbPngSink() {
  auto png = static_cast<png_structp>(png_);
  auto info = static_cast<png_infop>(info_);
  // Frees both structures; the info may be null when only the first could be created. Without a
  // Begin there is nothing to free.
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
}

Status RgbPngSink::Begin(int width, int height, const ImageNotes& notes) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Kept before the check, so that the destructor frees the first structure even if the second
  // failed.
  png_ = png;
  info_ = info;
  if (!png || !info) {
    return Status::Error("out of memory");
  }
  // The entries point into the strings of `notes` without copying them; libpng makes its own
  // copies in png_set_text.
  std::vector<png_text> texts(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = const_cast<char*>(notes[i].first.c_str());
    texts[i].text = const_cast<char*>(notes[i].second.c_str());
    texts[i].text_length = notes[i].second.size();
  }
  if (!WriteRgbHeader(png, info, file_, width, height, texts.data(),
                      static_cast<int>(texts.size()))) {
    return Status::Error(std::string("cannot write the image: ") + std::strerror(errno));
  }
  return {};
}

Status RgbPngSink::WriteRow(const uint8_t* rgb) {
  if (!WriteRgbRow(static_cast<png_structp>(png_), rgb)) {
    return Status::Error(std::string("cannot write the image: ") + std::strerror(errno));
  }
  return {};
}

Status RgbPngSink::Finish() {
  // Buffered bytes may reach the disk only at the flush, so a full disk can show up as late as
  // here. ferror also catches an earlier error on the stream.
  if (!WriteRgbEnd(static_cast<png_structp>(png_), static_cast<png_infop>(info_)) ||
      std::fflush(file_) != 0 || std::ferror(file_)) {
    return Status::Error(std::string("cannot write the image: ") + std::strerror(errno));
  }
  return {};
}

#else

// Without libpng the image goes out in stored deflate blocks, pixel for pixel the same.
RgbPngSink::~RgbPngSink() = default;

Status RgbPngSink::Begin(int width, int height, const ImageNotes& notes) {
  // WriteRow and Finish use this writer unchecked, so neither may be called before Begin.
  writer_ = std::make_unique<common::PlainPngWriter>(file_);
  if (!writer_->Begin(width, height, common::PlainPngWriter::Kind::kRgb, 8, {}, notes)) {
    return Status::Error(std::string("cannot write the image: ") + std::strerror(errno));
  }
  return {};
}

Status RgbPngSink::WriteRow(const uint8_t* rgb) {
  if (!writer_->WriteRow(rgb)) {
    return Status::Error(std::string("cannot write the image: ") + std::strerror(errno));
  }
  return {};
}

Status RgbPngSink::Finish() {
  // As with libpng, the flush and ferror bring out errors of buffered writes.
  if (!writer_->Finish() || std::fflush(file_) != 0 || std::ferror(file_)) {
    return Status::Error(std::string("cannot write the image: ") + std::strerror(errno));
  }
  return {};
}

#endif

}  // namespace vexa::exporter
