#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "dos/file_ops.h"
#include "export/image_sink.h"

namespace vexa::exporter {

// Streams the raw data of a picture into an OpenEXR file for colouring afterwards: every
// pixel's escape count as the 32-bit unsigned channel "N" and the fraction of its smooth
// count as the 32-bit float channel "NF", in scanlines from the top row down, the
// convention of the deep-zoom programs and of the tools that colour their output. The
// notes become string attributes of the header. The rows are handed on as they come, so
// that only the library's own block of scanlines is held.
//
// The file is written as the images are (see output_file.h), through the file
// operations given, and takes its name only when complete; a writer destroyed before
// Finish removes it, so the path never holds part of a file.
class RawExrWriter {
 public:
  static Result<std::unique_ptr<RawExrWriter>> Open(dos::FileOps& ops, const std::string& path,
                                                    int width, int height, const ImageNotes& notes);
  ~RawExrWriter();
  RawExrWriter(const RawExrWriter&) = delete;
  RawExrWriter& operator=(const RawExrWriter&) = delete;

  // The next `rows` rows, width values each, row after row.
  Status WriteRows(const uint32_t* counts, const float* fractions, int rows);
  // Closes the file and gives it its name; every row must have been written.
  Status Finish();

 private:
  class File;
  RawExrWriter(std::string path, std::unique_ptr<File> file, int width, int height);

  std::string path_;
  std::unique_ptr<File> file_;
  int width_;
  int height_;
  int next_row_ = 0;
};

// Whether a file name ends in ".exr", in any letter case.
bool NamesExr(const std::string& name);

}  // namespace vexa::exporter
