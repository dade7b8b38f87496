#include "export/image_sink.h"

#if VEXAPLOT_HAVE_LIBPNG
#include <zlib.h>
#else
#include "common/plain_png.h"
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/result.h"
#include "common/thread_annotations.h"

namespace vexa::exporter {

#if VEXAPLOT_HAVE_LIBPNG
namespace {

// The filtered rows of one segment: a segment ends with the first row that brings it
// to this size, or with the image's last row.
constexpr std::size_t kSegmentBytes = std::size_t{1} << 17;
// Deflate looks back at most this far, so a segment needs only this much of the rows
// before it to compress as well as one stream would.
constexpr std::size_t kWindow = 32768;
// The zlib header of a deflate stream with a 32 KB window at the default level.
constexpr uint8_t kZlibHeader[2] = {0x78, 0x9c};
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

void PutBigEndian(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

struct Piece {
  const uint8_t* data;
  std::size_t size;
};

// Writes one chunk made of the pieces in order; its CRC covers the type and the data.
// The failure of a write to the file, with the system's reason.
Status WriteFailure() {
  return Status::Error(std::string("cannot write the image: ") + std::strerror(errno));
}

Status WriteChunk(std::FILE* file, const char* type, std::initializer_list<Piece> pieces) {
  std::size_t size = 0;
  for (const Piece& p : pieces) size += p.size;
  std::vector<uint8_t> head;
  PutBigEndian(head, static_cast<uint32_t>(size));
  head.insert(head.end(), type, type + 4);
  uLong crc = crc32(0L, head.data() + 4, 4);
  for (const Piece& p : pieces) {
    if (p.size > 0) crc = crc32_z(crc, p.data, p.size);
  }
  std::vector<uint8_t> tail;
  PutBigEndian(tail, static_cast<uint32_t>(crc));
  if (std::fwrite(head.data(), 1, head.size(), file) != head.size()) return WriteFailure();
  for (const Piece& p : pieces) {
    if (p.size > 0 && std::fwrite(p.data, 1, p.size, file) != p.size) return WriteFailure();
  }
  if (std::fwrite(tail.data(), 1, tail.size(), file) != tail.size()) return WriteFailure();
  return {};
}

// A segment of filtered rows, deflated on its own as raw deflate with the end of the
// previous segment as its dictionary. All but the last end with a sync flush, which
// leaves the output on a byte boundary, so that the segments join into one stream.
struct Segment {
  std::vector<uint8_t> input;
  std::vector<uint8_t> dictionary;
  bool last = false;
  std::vector<uint8_t> output;
  uLong adler = 1;
  bool done = false;
  bool failed = false;
};

// A raw deflate stream kept for many segments: its window and tables, a quarter of a
// megabyte, are allocated once per thread and reset for each segment.
class Deflater {
 public:
  Deflater() {
    ok_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ok_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void Compress(Segment& s) {
    s.adler = adler32_z(1L, s.input.data(), s.input.size());
    bool ok = ok_ && deflateReset(&z_) == Z_OK &&
              (s.dictionary.empty() ||
               deflateSetDictionary(&z_, s.dictionary.data(),
                                    static_cast<uInt>(s.dictionary.size())) == Z_OK);
    // The bound covers a finished stream; a sync flush adds an empty stored block. A
    // process short of memory fails the image rather than the whole process, whichever
    // thread asks.
    try {
      s.output.resize(deflateBound(&z_, static_cast<uLong>(s.input.size())) + 16);
    } catch (const std::bad_alloc&) {
      s.output.clear();
      s.failed = true;
      return;
    }
    z_.next_in = s.input.data();
    z_.avail_in = static_cast<uInt>(s.input.size());
    z_.next_out = s.output.data();
    z_.avail_out = static_cast<uInt>(s.output.size());
    if (ok) {
      const int result = deflate(&z_, s.last ? Z_FINISH : Z_SYNC_FLUSH);
      ok = z_.avail_in == 0 &&
           (s.last ? result == Z_STREAM_END : result == Z_OK && z_.avail_out > 0);
    }
    s.output.resize(ok ? s.output.size() - z_.avail_out : 0);
    s.failed = !ok;
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

}  // namespace

// Compresses segments on worker threads and writes them in order as IDAT chunks. With
// one thread the caller compresses each segment itself; the bytes are the same.
class PngStreamSink::Compressor {
 public:
  Compressor(std::FILE* file, int threads) : file_(file), threads_(std::max(threads, 1)) {
    // A process short of threads compresses on those it could start, or on the
    // caller's; the bytes are the same.
    if (threads_ > 1) {
      for (int t = 0; t < threads_; ++t) {
        try {
          workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
          break;
        }
      }
    }
  }
  ~Compressor() {
    {
      MutexLock lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  std::vector<uint8_t>& current() { return current_; }

  // Hands the current segment over, and writes those that are done.
  Status Submit(bool last) {
    // Segments are used again rather than freed: buffers of this size come from mmap,
    // and every munmap would stop all the export's threads to flush their TLBs.
    std::unique_ptr<Segment> segment;
    if (spare_.empty()) {
      segment = std::make_unique<Segment>();
    } else {
      segment = std::move(spare_.back());
      spare_.pop_back();
    }
    segment->input.swap(current_);
    current_.clear();
    segment->dictionary = tail_;
    segment->last = last;
    segment->done = false;
    segment->failed = false;
    // The dictionary of the next segment: the last 32 KB of all input so far.
    if (segment->input.size() >= kWindow) {
      tail_.assign(segment->input.end() - kWindow, segment->input.end());
    } else {
      tail_.insert(tail_.end(), segment->input.begin(), segment->input.end());
      if (tail_.size() > kWindow) tail_.erase(tail_.begin(), tail_.end() - kWindow);
    }
    current_.reserve(kSegmentBytes + kSegmentBytes / 8);
    if (workers_.empty()) {
      deflater_.Compress(*segment);
      Status written = Write(*segment);
      spare_.push_back(std::move(segment));
      return written;
    }
    Segment* raw = segment.get();
    {
      MutexLock lock(mutex_);
      in_order_.push_back(std::move(segment));
      queue_.push_back(raw);
    }
    work_.notify_one();
    // Two segments per thread keep every thread busy while the oldest is written.
    for (;;) {
      const std::size_t submitted = Submitted();
      if (submitted <= 2 * static_cast<std::size_t>(threads_) && !(last && submitted > 0)) break;
      VEXA_TRY(WriteOldest());
    }
    return {};
  }

 private:
  // The segments handed over and not yet written.
  std::size_t Submitted() {
    MutexLock lock(mutex_);
    return in_order_.size();
  }

  void Work() {
    Deflater deflater;
    mutex_.lock();
    for (;;) {
      while (!stop_ && queue_.empty()) work_.wait(mutex_);
      if (stop_) break;
      Segment* segment = queue_.front();
      queue_.pop_front();
      mutex_.unlock();
      deflater.Compress(*segment);
      mutex_.lock();
      segment->done = true;
      done_.notify_all();
    }
    mutex_.unlock();
  }

  Status WriteOldest() {
    std::unique_ptr<Segment> oldest;
    {
      MutexLock lock(mutex_);
      while (!in_order_.front()->done) done_.wait(mutex_);
      oldest = std::move(in_order_.front());
      in_order_.pop_front();
    }
    Status written = Write(*oldest);
    spare_.push_back(std::move(oldest));
    return written;
  }

  Status Write(const Segment& s) {
    if (s.failed) return Status::Error("cannot compress the image: out of memory");
    adler_ = adler32_combine(adler_, s.adler, static_cast<z_off_t>(s.input.size()));
    std::vector<uint8_t> trailer;
    if (s.last) PutBigEndian(trailer, static_cast<uint32_t>(adler_));
    const Piece header{kZlibHeader, first_ ? sizeof kZlibHeader : 0};
    first_ = false;
    return WriteChunk(
        file_, "IDAT",
        {header, {s.output.data(), s.output.size()}, {trailer.data(), trailer.size()}});
  }

  std::FILE* file_;
  int threads_;
  std::vector<uint8_t> current_;
  std::vector<uint8_t> tail_;
  // The stream of the writing thread, when it compresses itself.
  Deflater deflater_;
  // Written segments, for the next ones; only the writing thread touches them.
  std::vector<std::unique_ptr<Segment>> spare_;
  uLong adler_ = 1;
  bool first_ = true;

  Mutex mutex_;
  std::condition_variable_any work_;
  std::condition_variable_any done_;
  bool stop_ VEXA_GUARDED_BY(mutex_) = false;
  // Submitted, oldest first; a segment's done flag is under the mutex too.
  std::deque<std::unique_ptr<Segment>> in_order_ VEXA_GUARDED_BY(mutex_);
  std::deque<Segment*> queue_ VEXA_GUARDED_BY(mutex_);  // waiting for a thread
  std::vector<std::thread> workers_;
};

PngStreamSink::PngStreamSink(std::FILE* file, int threads) : file_(file), threads_(threads) {}

PngStreamSink::~PngStreamSink() = default;

Status PngStreamSink::Begin(int width, int height, const std::array<uint32_t, 16>& colors,
                            int color_count, const ImageNotes& notes) {
  width_ = width;
  height_ = height;
  rows_ = 0;
  bit_depth_ = color_count <= 2 ? 1 : color_count <= 4 ? 2 : color_count <= 16 ? 4 : 8;
  std::vector<uint8_t> header;
  PutBigEndian(header, static_cast<uint32_t>(width));
  PutBigEndian(header, static_cast<uint32_t>(height));
  // Bit depth, colour type 3 (palette), deflate, adaptive filtering (every row takes
  // filter 0, none: palette images compress best unfiltered), no interlace.
  header.insert(header.end(), {static_cast<uint8_t>(bit_depth_), 3, 0, 0, 0});
  std::vector<uint8_t> palette;
  for (int i = 0; i < color_count; ++i) {
    palette.insert(palette.end(),
                   {static_cast<uint8_t>(colors[i] >> 16), static_cast<uint8_t>(colors[i] >> 8),
                    static_cast<uint8_t>(colors[i])});
  }
  Status written = std::fwrite(kSignature, 1, sizeof kSignature, file_) == sizeof kSignature
                       ? WriteChunk(file_, "IHDR", {{header.data(), header.size()}})
                       : WriteFailure();
  if (written) written = WriteChunk(file_, "PLTE", {{palette.data(), palette.size()}});
  static constexpr uint8_t kSeparator = 0;
  for (const auto& [key, text] : notes) {
    if (!written) break;
    written = WriteChunk(file_, "tEXt",
                         {{reinterpret_cast<const uint8_t*>(key.data()), key.size()},
                          {&kSeparator, 1},
                          {reinterpret_cast<const uint8_t*>(text.data()), text.size()}});
  }
  if (!written) {
    return Status::Error(written.message());
  }
  compressor_ = std::make_unique<Compressor>(file_, threads_);
  return {};
}

Status PngStreamSink::WriteRow(const uint8_t* pixels) {
  if (!compressor_ || rows_ >= height_) {
    return Status::Error("cannot write the image: more rows than its height");
  }
  std::vector<uint8_t>& out = compressor_->current();
  // Filter type 0, then the pixels packed from the most significant bit.
  out.push_back(0);
  const int per_byte = 8 / bit_depth_;
  const uint8_t mask = static_cast<uint8_t>((1 << bit_depth_) - 1);
  int x = 0;
  if (bit_depth_ == 4) {
    // Two pixels a byte, the common case, without the general loop's tests: the writing
    // thread packs every row of the image while the others compute.
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(width_ / 2));
    uint8_t* packed = out.data() + start;
    for (; x + 1 < width_; x += 2)
      *packed++ = static_cast<uint8_t>((pixels[x] & 15) << 4 | (pixels[x + 1] & 15));
  }
  for (; x < width_; x += per_byte) {
    uint8_t byte = 0;
    for (int k = 0; k < per_byte; ++k) {
      const uint8_t v = x + k < width_ ? pixels[x + k] & mask : 0;
      byte = static_cast<uint8_t>(byte | v << (8 - bit_depth_ * (k + 1)));
    }
    out.push_back(byte);
  }
  ++rows_;
  const bool last = rows_ == height_;
  if (last || out.size() >= kSegmentBytes) {
    if (Status submitted = compressor_->Submit(last); !submitted) {
      return Status::Error(submitted.message());
    }
  }
  return {};
}

Status PngStreamSink::Finish() {
  if (!compressor_ || rows_ != height_) {
    return Status::Error("cannot write the image: fewer rows than its height");
  }
  compressor_.reset();
  Status written = WriteChunk(file_, "IEND", {});
  if (written && (std::fflush(file_) != 0 || std::ferror(file_))) written = WriteFailure();
  if (!written) {
    return Status::Error(written.message());
  }
  return {};
}

#else

// Without libpng the image goes out in stored deflate blocks, pixel for pixel the same.
PngStreamSink::PngStreamSink(std::FILE* file, int /*threads*/) : file_(file) {}

PngStreamSink::~PngStreamSink() = default;

Status PngStreamSink::Begin(int width, int height, const std::array<uint32_t, 16>& colors,
                            int color_count, const ImageNotes& notes) {
  writer_ = std::make_unique<common::PlainPngWriter>(file_);
  const int bit_depth = color_count <= 2 ? 1 : color_count <= 4 ? 2 : color_count <= 16 ? 4 : 8;
  if (!writer_->Begin(width, height, common::PlainPngWriter::Kind::kPalette, bit_depth,
                      std::vector<uint32_t>(colors.begin(), colors.begin() + color_count), notes)) {
    return Status::Error(std::string("cannot write the image: ") + std::strerror(errno));
  }
  return {};
}

Status PngStreamSink::WriteRow(const uint8_t* pixels) {
  if (!writer_->WriteRow(pixels)) {
    return Status::Error(std::string("cannot write the image: ") + std::strerror(errno));
  }
  return {};
}

Status PngStreamSink::Finish() {
  if (!writer_->Finish() || std::fflush(file_) != 0 || std::ferror(file_)) {
    return Status::Error(std::string("cannot write the image: ") + std::strerror(errno));
  }
  return {};
}

#endif

Status RgbStreamSink::Begin(int width, int /*height*/, const std::array<uint32_t, 16>& colors,
                            int /*color_count*/, const ImageNotes& /*notes*/) {
  colors_ = colors;
  row_.resize(static_cast<std::size_t>(width) * 3);
  return {};
}

Status RgbStreamSink::WriteRow(const uint8_t* pixels) {
  const std::size_t width = row_.size() / 3;
  for (std::size_t x = 0; x < width; ++x) {
    const uint32_t rgb = colors_[pixels[x] & 15];
    row_[x * 3] = static_cast<uint8_t>(rgb >> 16);
    row_[x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
    row_[x * 3 + 2] = static_cast<uint8_t>(rgb);
  }
  if (std::fwrite(row_.data(), 1, row_.size(), file_) != row_.size()) {
    return Status::Error("the video encoder stopped taking frames");
  }
  return {};
}

Status RgbStreamSink::Finish() {
  if (std::fflush(file_) != 0) {
    return Status::Error("the video encoder stopped taking frames");
  }
  return {};
}

}  // namespace vexa::exporter
