#include "export/raw_exr.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "export/output_file.h"

namespace vexa::exporter {

namespace {

// OpenEXR's way to the output file's stream. The library seeks back at the end to fill
// in the table of where each block of scanlines lies.
class StreamOut : public Imf::OStream {
 public:
  StreamOut(std::FILE* stream, const std::string& name)
      : Imf::OStream(name.c_str()), stream_(stream) {}
  void write(const char c[], int n) override {
    if (std::fwrite(c, 1, static_cast<std::size_t>(n), stream_) != static_cast<std::size_t>(n))
      throw std::runtime_error(std::strerror(errno));
  }
  uint64_t tellp() override {
    const off_t position = ::ftello(stream_);
    if (position < 0) throw std::runtime_error(std::strerror(errno));
    return static_cast<uint64_t>(position);
  }
  void seekp(uint64_t position) override {
    if (::fseeko(stream_, static_cast<off_t>(position), SEEK_SET) != 0)
      throw std::runtime_error(std::strerror(errno));
  }

 private:
  std::FILE* stream_;
};

}  // namespace

// OpenEXR reports its failures as exceptions; they end at this class's edge and become
// a Status, the one error style of the export.
class RawExrWriter::File {
 public:
  File(std::unique_ptr<OutputFile> file, const std::string& path, const Imf::Header& header)
      : output_file(std::move(file)), stream(output_file->stream(), path) {
    output.emplace(stream, header);
  }
  std::unique_ptr<OutputFile> output_file;
  StreamOut stream;
  // Closing it writes the table of blocks; a write that fails there is kept by the
  // output file, which then refuses to take the name.
  std::optional<Imf::OutputFile> output;
};

RawExrWriter::RawExrWriter(std::string path, std::unique_ptr<File> file, int width, int height)
    : path_(std::move(path)), file_(std::move(file)), width_(width), height_(height) {}

// An unfinished file is closed and the output file removes it.
RawExrWriter::~RawExrWriter() = default;

Result<std::unique_ptr<RawExrWriter>> RawExrWriter::Open(dos::FileOps& ops, const std::string& path,
                                                         int width, int height,
                                                         const ImageNotes& notes) {
  VEXA_TRY_ASSIGN(output_file, OutputFile::Open(ops, path));
  try {
    Imf::Header header(width, height);
    header.compression() = Imf::ZIP_COMPRESSION;
    header.lineOrder() = Imf::INCREASING_Y;
    header.channels().insert("N", Imf::Channel(Imf::UINT));
    header.channels().insert("NF", Imf::Channel(Imf::FLOAT));
    for (const auto& [key, text] : notes) header.insert(key, Imf::StringAttribute(text));
    auto file = std::make_unique<File>(std::move(output_file), path, header);
    return std::unique_ptr<RawExrWriter>(new RawExrWriter(path, std::move(file), width, height));
  } catch (const std::exception& failure) {
    return Status::Error("cannot write the raw data '" + path + "': " + failure.what());
  }
}

Status RawExrWriter::WriteRows(const uint32_t* counts, const float* fractions, int rows) {
  VEXA_CHECK(file_ != nullptr && rows >= 0 && next_row_ + rows <= height_);
  if (rows == 0) return Status();
  const Imath::Box2i window(Imath::V2i(0, next_row_), Imath::V2i(width_ - 1, next_row_ + rows - 1));
  try {
    Imf::FrameBuffer buffer;
    buffer.insert("N", Imf::Slice::Make(Imf::UINT, counts, window, sizeof(uint32_t),
                                        sizeof(uint32_t) * static_cast<size_t>(width_)));
    buffer.insert("NF", Imf::Slice::Make(Imf::FLOAT, fractions, window, sizeof(float),
                                         sizeof(float) * static_cast<size_t>(width_)));
    file_->output->setFrameBuffer(buffer);
    file_->output->writePixels(rows);
  } catch (const std::exception& failure) {
    return Status::Error("cannot write the raw data '" + path_ + "': " + failure.what());
  }
  next_row_ += rows;
  return Status();
}

Status RawExrWriter::Finish() {
  VEXA_CHECK(file_ != nullptr && next_row_ == height_);
  try {
    file_->output.reset();
  } catch (const std::exception& failure) {
    return Status::Error("cannot write the raw data '" + path_ + "': " + failure.what());
  }
  if (const Status named = file_->output_file->Commit(); !named)
    return Status::Error("cannot write the raw data '" + path_ + "': " + named.message());
  return Status();
}

bool NamesExr(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".exr";
}

}  // namespace vexa::exporter
