#include "capture/image_files.h"

#if VEXAPLOT_HAVE_LIBPNG
#include <png.h>
#else
#include "common/plain_png.h"
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "common/plain_output.h"

namespace vexa::capture {

namespace {

#if VEXAPLOT_HAVE_LIBPNG
// libpng reports errors by longjmp, so everything that setjmp returns to lives in this
// function's caller.
bool WritePng(png_structp png, png_infop info, std::FILE* file, const pc::Frame& frame,
              std::vector<uint8_t>& row) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const uint32_t rgb = frame.rgb[static_cast<std::size_t>(y) * frame.width + x];
      row[x * 3] = static_cast<uint8_t>(rgb >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(rgb);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  return true;
}
#endif

// The failure of writing a file, with the system's reason when it gave one.
Status CannotWrite(const std::string& path, int reason) {
  std::string message = "cannot write '" + path + "'";
  if (reason != 0) message += std::string(": ") + std::strerror(reason);
  return Status::Error(std::move(message));
}

// Writes the whole of data into the file at path, which it creates or empties.
Status WriteFile(const std::string& path, const std::string& data) {
  errno = 0;
  if (!WritePlainOutput(path, data)) return CannotWrite(path, errno);
  return {};
}

}  // namespace

Status WriteScreenshotPng(const pc::Machine& machine, const std::string& path) {
  pc::Frame frame;
  pc::RenderFrame(machine, frame);
  return WriteFramePng(frame, path);
}

Status WriteFramePng(const pc::Frame& frame, const std::string& path) {
  // The rows are read from the frame's pixels, which must cover its size.
  VEXA_CHECK(frame.rgb.size() == static_cast<std::size_t>(frame.width) * frame.height);
  // Only a regular file is written, and a named pipe is not waited on.
  const int fd = OpenPlainOutput(path);
  if (fd < 0) return CannotWrite(path, errno);
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    const int reason = errno;
    ::close(fd);
    return CannotWrite(path, reason);
  }
#if VEXAPLOT_HAVE_LIBPNG
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(static_cast<std::size_t>(frame.width) * 3);
  const bool encoded = png && info && WritePng(png, info, file, frame, row);
  const int encode_reason = errno;
  png_destroy_write_struct(&png, &info);
#else
  // Without libpng the screen goes out in stored deflate blocks, pixel for pixel the same.
  common::PlainPngWriter writer(file);
  std::vector<uint8_t> row(static_cast<std::size_t>(frame.width) * 3);
  bool encoded =
      writer.Begin(frame.width, frame.height, common::PlainPngWriter::Kind::kRgb, 8, {}, {});
  for (int y = 0; encoded && y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const uint32_t rgb = frame.rgb[static_cast<std::size_t>(y) * frame.width + x];
      row[x * 3] = static_cast<uint8_t>(rgb >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(rgb);
    }
    encoded = writer.WriteRow(row.data());
  }
  encoded = encoded && writer.Finish();
  const int encode_reason = errno;
#endif
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  if (!encoded) return CannotWrite(path, encode_reason);
  if (!closed) return CannotWrite(path, errno);
  return {};
}

Status WriteColorDumpPgm(const pc::Machine& machine, const std::string& path) {
  const int width = machine.screen_width();
  const int height = machine.screen_height();
  std::string data = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n15\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) data.push_back(static_cast<char>(machine.ColorNumberAt(x, y)));
  }
  return WriteFile(path, data);
}

Status WriteTextDump(const pc::Machine& machine, const std::string& path) {
  std::string data;
  for (int row = 0; row < pc::TextScreen::kRows; ++row) {
    for (int column = 0; column < pc::TextScreen::kColumns; ++column) {
      const uint8_t c = machine.text.At(row, column).character;
      // Characters outside printable ASCII have no text form; the blank glyphs 0 and
      // 255 show as blanks, the others as a dot.
      data.push_back(c >= 0x20 && c < 0x7f  ? static_cast<char>(c)
                     : (c == 0 || c == 255) ? ' '
                                            : '.');
    }
    data.push_back('\n');
  }
  return WriteFile(path, data);
}

}  // namespace vexa::capture
