#include "export/raw_exr.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStringAttribute.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <utility>

namespace vexa::exporter {

// OpenEXR reports its failures as exceptions; they end at this class's edge and become
// a Status, the one error style of the export.
class RawExrWriter::File {
 public:
  File(const std::string& temporary, const Imf::Header& header)
      : output(temporary.c_str(), header) {}
  Imf::OutputFile output;
};

RawExrWriter::RawExrWriter(std::string path, std::string temporary, std::unique_ptr<File> file,
                           int width, int height)
    : path_(std::move(path)),
      temporary_(std::move(temporary)),
      file_(std::move(file)),
      width_(width),
      height_(height) {}

RawExrWriter::~RawExrWriter() {
  if (temporary_.empty()) return;
  try {
    file_.reset();
  } catch (const std::exception&) {
    // The file is removed below whatever closing it left.
  }
  unlink(temporary_.c_str());
}

Result<std::unique_ptr<RawExrWriter>> RawExrWriter::Open(const std::string& path, int width,
                                                         int height, const ImageNotes& notes) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0)
    return Status::Error("cannot write in the folder '" + folder.string() +
                         "': " + std::strerror(errno));
  // mkstemp makes the file readable by its owner only; raw data is for everyone.
  fchmod(fd, 0644);
  close(fd);
  try {
    Imf::Header header(width, height);
    header.compression() = Imf::ZIP_COMPRESSION;
    header.lineOrder() = Imf::INCREASING_Y;
    header.channels().insert("N", Imf::Channel(Imf::UINT));
    header.channels().insert("NF", Imf::Channel(Imf::FLOAT));
    for (const auto& [key, text] : notes) header.insert(key, Imf::StringAttribute(text));
    auto file = std::make_unique<File>(temporary, header);
    return std::unique_ptr<RawExrWriter>(
        new RawExrWriter(path, std::move(temporary), std::move(file), width, height));
  } catch (const std::exception& failure) {
    unlink(temporary.c_str());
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
    file_->output.setFrameBuffer(buffer);
    file_->output.writePixels(rows);
  } catch (const std::exception& failure) {
    return Status::Error("cannot write the raw data '" + path_ + "': " + failure.what());
  }
  next_row_ += rows;
  return Status();
}

Status RawExrWriter::Finish() {
  VEXA_CHECK(file_ != nullptr && next_row_ == height_);
  try {
    file_.reset();
  } catch (const std::exception& failure) {
    return Status::Error("cannot write the raw data '" + path_ + "': " + failure.what());
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0)
    return Status::Error("cannot name the raw data '" + path_ + "': " + std::strerror(errno));
  temporary_.clear();
  return Status();
}

bool NamesExr(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".exr";
}

}  // namespace vexa::exporter
