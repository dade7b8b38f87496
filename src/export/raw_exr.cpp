#include "export/raw_exr.h"

#include <openexr.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "export/output_file.h"

namespace vexa::exporter {

// The file is written with OpenEXR's C library, which loads no C++ runtime of its own:
// the library's C++ interface would cost every start of the program the binding of some
// three thousand symbols, for a file only `--raw` asks for. The C library compresses one
// block of scanlines at a time (16 rows for ZIP), which this class gathers from the rows
// it is handed.
class RawExrWriter::File {
 public:
  explicit File(std::unique_ptr<OutputFile> file) : output_file(std::move(file)) {}
  ~File() {
    if (encoder_ready) exr_encoding_destroy(context, &encoder);
    // An unfinished file is given up: the output file removes it, whatever the library
    // writes on its way out.
    if (context != nullptr) exr_finish(&context);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The library's way to the output file's stream, at the offset it names: it writes the
  // blocks in order and goes back at the end to fill in the table of where each lies.
  static int64_t Write(exr_const_context_t context, void* user_data, const void* buffer,
                       uint64_t size, uint64_t offset, exr_stream_error_func_ptr_t /*report*/) {
    (void)context;
    auto& file = *static_cast<File*>(user_data);
    std::FILE* stream = file.output_file->stream();
    if (::ftello(stream) != static_cast<off_t>(offset) &&
        ::fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0) {
      file.failure = std::strerror(errno);
      return -1;
    }
    if (std::fwrite(buffer, 1, size, stream) != size) {
      file.failure = std::strerror(errno);
      return -1;
    }
    return static_cast<int64_t>(size);
  }
  // The library's messages become the Status of the call that failed, not lines on the
  // standard error.
  static void Report(exr_const_context_t context, exr_result_t code, const char* message) {
    void* user_data = nullptr;
    if (exr_get_user_data(context, &user_data) != EXR_ERR_SUCCESS || user_data == nullptr) return;
    auto& file = *static_cast<File*>(user_data);
    if (file.failure.empty())
      file.failure = message != nullptr ? message : exr_get_default_error_message(code);
  }

  Status Check(exr_result_t result, const std::string& path) {
    if (result == EXR_ERR_SUCCESS) return Status();
    const std::string why = failure.empty() ? exr_get_default_error_message(result) : failure;
    return Status::Error("cannot write the raw data '" + path + "': " + why);
  }

  // Compresses and writes the block of scanlines gathered, which starts at row `top`.
  exr_result_t WriteBlock(int top) {
    exr_chunk_info_t chunk{};
    if (const exr_result_t r = exr_write_scanline_chunk_info(context, part, top, &chunk);
        r != EXR_ERR_SUCCESS)
      return r;
    const exr_result_t prepared = encoder_ready
                                      ? exr_encoding_update(context, part, &chunk, &encoder)
                                      : exr_encoding_initialize(context, part, &chunk, &encoder);
    if (prepared != EXR_ERR_SUCCESS) return prepared;
    const bool first = !encoder_ready;
    encoder_ready = true;
    // The library keeps its channels in name order: "N", then "NF".
    for (int c = 0; c < encoder.channel_count; ++c) {
      exr_coding_channel_info_t& channel = encoder.channels[c];
      const bool counts = std::strcmp(channel.channel_name, "N") == 0;
      channel.encode_from_ptr = counts ? reinterpret_cast<const uint8_t*>(block_counts.data())
                                       : reinterpret_cast<const uint8_t*>(block_fractions.data());
      channel.user_pixel_stride = 4;
      channel.user_line_stride = 4 * width;
      channel.user_bytes_per_element = 4;
      channel.user_data_type = counts ? EXR_PIXEL_UINT : EXR_PIXEL_FLOAT;
    }
    if (first) {
      if (const exr_result_t r = exr_encoding_choose_default_routines(context, part, &encoder);
          r != EXR_ERR_SUCCESS)
        return r;
    }
    return exr_encoding_run(context, part, &encoder);
  }

  std::unique_ptr<OutputFile> output_file;
  exr_context_t context = nullptr;
  int part = 0;
  int width = 0;
  int block_height = 1;
  int block_filled = 0;
  std::vector<uint32_t> block_counts;
  std::vector<float> block_fractions;
  exr_encode_pipeline_t encoder{};
  bool encoder_ready = false;
  std::string failure;
};

RawExrWriter::RawExrWriter(std::string path, std::unique_ptr<File> file, int width, int height)
    : path_(std::move(path)), file_(std::move(file)), width_(width), height_(height) {}

RawExrWriter::~RawExrWriter() = default;

Result<std::unique_ptr<RawExrWriter>> RawExrWriter::Open(dos::FileOps& ops, const std::string& path,
                                                         int width, int height,
                                                         const ImageNotes& notes) {
  VEXA_TRY_ASSIGN(output_file, OutputFile::Open(ops, path));
  auto file = std::make_unique<File>(std::move(output_file));
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  init.user_data = file.get();
  init.write_fn = &File::Write;
  init.error_handler_fn = &File::Report;
  init.max_image_width = std::max(width, 1);
  init.max_image_height = std::max(height, 1);
  File& f = *file;
  VEXA_TRY(
      f.Check(exr_start_write(&f.context, path.c_str(), EXR_WRITE_FILE_DIRECTLY, &init), path));
  VEXA_TRY(f.Check(exr_add_part(f.context, "", EXR_STORAGE_SCANLINE, &f.part), path));
  VEXA_TRY(f.Check(
      exr_initialize_required_attr_simple(f.context, f.part, width, height, EXR_COMPRESSION_ZIP),
      path));
  VEXA_TRY(f.Check(exr_set_lineorder(f.context, f.part, EXR_LINEORDER_INCREASING_Y), path));
  VEXA_TRY(f.Check(
      exr_add_channel(f.context, f.part, "N", EXR_PIXEL_UINT, EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1),
      path));
  VEXA_TRY(f.Check(
      exr_add_channel(f.context, f.part, "NF", EXR_PIXEL_FLOAT, EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1),
      path));
  for (const auto& [key, text] : notes)
    VEXA_TRY(f.Check(exr_attr_set_string(f.context, f.part, key.c_str(), text.c_str()), path));
  VEXA_TRY(f.Check(exr_write_header(f.context), path));
  int32_t block_height = 1;
  VEXA_TRY(f.Check(exr_get_scanlines_per_chunk(f.context, f.part, &block_height), path));
  f.width = width;
  f.block_height = std::max(1, static_cast<int>(block_height));
  const size_t block = static_cast<size_t>(width) * static_cast<size_t>(f.block_height);
  f.block_counts.resize(block);
  f.block_fractions.resize(block);
  return std::unique_ptr<RawExrWriter>(new RawExrWriter(path, std::move(file), width, height));
}

Status RawExrWriter::WriteRows(const uint32_t* counts, const float* fractions, int rows) {
  VEXA_CHECK(file_ != nullptr && rows >= 0 && next_row_ + rows <= height_);
  File& f = *file_;
  const size_t row = static_cast<size_t>(width_);
  for (int r = 0; r < rows; ++r) {
    std::copy_n(counts + r * row, row, f.block_counts.data() + f.block_filled * row);
    std::copy_n(fractions + r * row, row, f.block_fractions.data() + f.block_filled * row);
    ++f.block_filled;
    ++next_row_;
    // A block is complete at its full height or at the picture's last row.
    if (f.block_filled == f.block_height || next_row_ == height_) {
      VEXA_TRY(f.Check(f.WriteBlock(next_row_ - f.block_filled), path_));
      f.block_filled = 0;
    }
  }
  return Status();
}

Status RawExrWriter::Finish() {
  VEXA_CHECK(file_ != nullptr && next_row_ == height_);
  File& f = *file_;
  if (f.encoder_ready) {
    exr_encoding_destroy(f.context, &f.encoder);
    f.encoder_ready = false;
  }
  // Finishing writes the table of blocks; a write that fails there fails the file.
  VEXA_TRY(f.Check(exr_finish(&f.context), path_));
  f.context = nullptr;
  if (!f.failure.empty())
    return Status::Error("cannot write the raw data '" + path_ + "': " + f.failure);
  if (const Status named = f.output_file->Commit(); !named)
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
