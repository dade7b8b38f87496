#include "export/zoom_frames.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/thread_annotations.h"
#include "export/rgb_sink.h"
#include "export/supersample.h"
#include "kernel/escape.h"
#include "kernel/vector_escape.h"

namespace vexa::exporter {

Result<EndStyle> ParseEndStyle(const std::string& text) {
  if (text == "A" || text == "a") return EndStyle::kA;
  if (text == "B" || text == "b") return EndStyle::kB;
  if (text == "interpolate") return EndStyle::kInterpolate;
  return Status::Error("invalid end style '" + text + "' (A, B or interpolate)");
}

plane::View FrameView(const plane::View& a, const plane::View& b, const ZoomPath& path, int frame,
                      EndStyle style) {
  plane::View view = style == EndStyle::kA ? a : b;
  view.adapter = a.adapter;
  const ZoomSquare square = path.Frame(frame);
  view.XCoord = square.XCoord;
  view.YCoord = square.YCoord;
  view.SideLength = square.SideLength;
  if (style == EndStyle::kInterpolate) {
    const double t = path.frames() > 1 ? static_cast<double>(frame) / (path.frames() - 1) : 0.0;
    const double count = std::exp(std::log(static_cast<double>(a.MaxCount)) * (1 - t) +
                                  std::log(static_cast<double>(b.MaxCount)) * t);
    view.MaxCount = static_cast<int16_t>(std::clamp(std::lround(count), 1L, 32767L));
    view.ColorOffset =
        static_cast<int16_t>(std::lround(a.ColorOffset * (1 - t) + b.ColorOffset * t));
    if (path.frames() > 1 && frame == path.frames() - 1) {
      view.MaxCount = b.MaxCount;
      view.ColorOffset = b.ColorOffset;
    }
  }
  return view;
}

bool IsCompletePng(const std::string& path, int width, int height) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  unsigned char head[24];
  unsigned char tail[12];
  bool complete = std::fread(head, 1, sizeof head, file) == sizeof head &&
                  std::fseek(file, -12, SEEK_END) == 0 &&
                  std::fread(tail, 1, sizeof tail, file) == sizeof tail;
  std::fclose(file);
  if (!complete) return false;
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static constexpr unsigned char kEnd[12] = {0,   0,   0,    0,    'I',  'E',
                                             'N', 'D', 0xae, 0x42, 0x60, 0x82};
  auto big_endian = [&](int at) {
    return (static_cast<uint32_t>(head[at]) << 24) | (static_cast<uint32_t>(head[at + 1]) << 16) |
           (static_cast<uint32_t>(head[at + 2]) << 8) | head[at + 3];
  };
  return std::equal(kSignature, kSignature + 8, head) && std::equal(head + 12, head + 16, "IHDR") &&
         big_endian(16) == static_cast<uint32_t>(width) &&
         big_endian(20) == static_cast<uint32_t>(height) && std::equal(kEnd, kEnd + 12, tail);
}

double EstimatedCost(const ExportJob& job) {
  // A coarse grid of the frame's points, evaluated exactly; a point costs about its
  // count, one of the set about the count at which its orbit is found to repeat.
  constexpr int kColumns = 16;
  constexpr int kRows = 12;
  std::vector<double> cx;
  std::vector<double> cy;
  for (int r = 0; r < kRows; ++r) {
    for (int i = 0; i < kColumns; ++i) {
      cx.push_back(job.grid.PointX((2 * i + 1) * job.grid.Width / (2 * kColumns)));
      cy.push_back(job.grid.PointY((2 * r + 1) * job.grid.Height / (2 * kRows)));
    }
  }
  std::vector<int16_t> counts(cx.size());
  kernel::EscapeCounts(cx.data(), cy.data(), static_cast<int>(cx.size()), job.view.MaxCount,
                       counts.data(), kernel::BestKernel());
  double cost = 0;
  for (const int16_t count : counts)
    cost += count < job.view.MaxCount ? count : std::min<int>(count, 4 * kernel::kFirstCycleSave);
  return cost;
}

Result<ExportStatus> ExportFrames(const std::vector<int>& frames,
                                  const std::function<ExportJob(int)>& job_of,
                                  const std::function<std::string(int)>& name_of, int threads,
                                  ExportControl& control, dos::FileOps& ops) {
  if (frames.empty()) return ExportStatus::kDone;
  const int all = ThreadCountFor(threads);
  // A few threads to a frame and as many frames side by side as that leaves threads: a
  // frame on one thread alone would leave the cores idle at the end while one deep
  // frame, which may cost several times the others, is still running; all threads on
  // each frame in turn would leave them idle while each small frame is compressed.
  constexpr int kThreadsPerFrame = 2;
  const int each = std::min(all, kThreadsPerFrame);
  const int in_flight = std::min<int>((all + each - 1) / each, static_cast<int>(frames.size()));
  // The dearest frames first, so that the cheap ones fill the cores at the end instead
  // of one deep frame running on alone (the longest-first rule of scheduling). That
  // matters for a few rounds of frames only; a long sequence ends with a small share
  // of idle cores anyway and starts at once, in its order.
  constexpr int kOrderedRounds = 8;
  std::vector<std::pair<double, int>> order;
  const bool ordered = frames.size() <= static_cast<std::size_t>(kOrderedRounds * in_flight);
  for (const int frame : frames)
    order.emplace_back(ordered ? -EstimatedCost(job_of(frame)) : 0.0, frame);
  std::stable_sort(order.begin(), order.end());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> completed{0};
  Mutex failure_mutex;
  Status failure;
  auto work = [&] {
    for (;;) {
      const std::size_t k = next.fetch_add(1);
      if (k >= frames.size() || control.cancel.load()) return;
      const int frame = order[k].second;
      ExportJob job = job_of(frame);
      job.threads = each;
      const Result<ExportStatus> status = ExportPng(job, name_of(frame), control, ops);
      if (status && *status == ExportStatus::kDone) {
        control.frames_done.fetch_add(1);
        completed.fetch_add(1);
        continue;
      }
      if (!status) {
        MutexLock lock(failure_mutex);
        if (failure.ok()) failure = status.status();
        // The other frames stop too; the failure is what is reported.
        control.cancel.store(true);
      }
      return;
    }
  };
  // Frames go on on the threads that could be started, and on this one.
  std::vector<std::thread> workers;
  for (int t = 1; t < in_flight; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& worker : workers) worker.join();
  {
    MutexLock lock(failure_mutex);
    if (!failure.ok()) return failure;
  }
  return completed.load() == frames.size() ? ExportStatus::kDone : ExportStatus::kCancelled;
}

namespace {

// Keep a frame's RGB rows in memory: the program's colours through the palette, and
// true colour as it comes.
class IndexedFrame : public ImageSink {
 public:
  explicit IndexedFrame(std::vector<uint8_t>& rgb) : rgb_(rgb) {}
  Status Begin(int width, int /*height*/, const std::array<uint32_t, 16>& colors,
               int /*color_count*/, const ImageNotes& /*notes*/) override {
    width_ = width;
    colors_ = colors;
    return {};
  }
  Status WriteRow(const uint8_t* pixels) override {
    for (int x = 0; x < width_; ++x) {
      const uint32_t rgb = colors_[pixels[x] & 15];
      rgb_.push_back(static_cast<uint8_t>(rgb >> 16));
      rgb_.push_back(static_cast<uint8_t>(rgb >> 8));
      rgb_.push_back(static_cast<uint8_t>(rgb));
    }
    return {};
  }
  Status Finish() override { return {}; }

 private:
  std::vector<uint8_t>& rgb_;
  int width_ = 0;
  std::array<uint32_t, 16> colors_{};
};

class TrueColourFrame : public RgbImageSink {
 public:
  explicit TrueColourFrame(std::vector<uint8_t>& rgb) : rgb_(rgb) {}
  Status Begin(int width, int /*height*/, const ImageNotes& /*notes*/) override {
    row_bytes_ = static_cast<std::size_t>(width) * 3;
    return {};
  }
  Status WriteRow(const uint8_t* rgb) override {
    rgb_.insert(rgb_.end(), rgb, rgb + row_bytes_);
    return {};
  }
  Status Finish() override { return {}; }

 private:
  std::vector<uint8_t>& rgb_;
  std::size_t row_bytes_ = 0;
};

}  // namespace

Result<ExportStatus> StreamFrames(const std::vector<int>& frames,
                                  const std::function<ExportJob(int)>& job_of, std::FILE* pipe,
                                  int threads, ExportControl& control) {
  if (frames.empty()) return ExportStatus::kDone;
  const int all = ThreadCountFor(threads);
  constexpr int kThreadsPerFrame = 2;
  const int each = std::min(all, kThreadsPerFrame);
  const int in_flight = std::min<int>((all + each - 1) / each, static_cast<int>(frames.size()));
  const ExportJob first = job_of(frames.front());
  const std::size_t frame_bytes = static_cast<std::size_t>(first.grid.Width / first.samples) *
                                  (first.grid.Height / first.samples) * 3;
  constexpr std::size_t kMemory = std::size_t{256} << 20;
  const std::size_t ahead = std::clamp<std::size_t>(kMemory / std::max<std::size_t>(frame_bytes, 1),
                                                    1, static_cast<std::size_t>(2 * in_flight));

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<uint8_t>> done(frames.size());
  std::vector<bool> ready(frames.size(), false);
  std::size_t next = 0;     // the next frame a worker takes
  std::size_t written = 0;  // the frames the pipe has
  bool stop = false;
  Status failure;
  auto work = [&] {
    for (;;) {
      std::size_t k = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || next >= frames.size() || next < written + ahead; });
        if (stop || next >= frames.size()) return;
        k = next++;
      }
      ExportJob job = job_of(frames[k]);
      job.threads = each;
      std::vector<uint8_t> rgb;
      rgb.reserve(frame_bytes);
      Result<ExportStatus> status = ExportStatus::kDone;
      if (IsTrueColour(job)) {
        TrueColourFrame sink(rgb);
        status = RenderRgbToSink(job, sink, control);
      } else {
        IndexedFrame sink(rgb);
        status = RenderToSink(job, sink, control);
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (status && *status == ExportStatus::kDone) {
        done[k] = std::move(rgb);
        ready[k] = true;
      } else {
        if (!status && failure.ok()) failure = status.status();
        stop = true;
        // The frames in progress stop too.
        control.cancel.store(true);
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < in_flight; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (workers.empty()) return Status::Error("cannot start a thread to compute the frames");
  // This thread hands the frames to the pipe in their order.
  bool write_failed = false;
  for (;;) {
    std::vector<uint8_t> frame;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return stop || written >= frames.size() || ready[written]; });
      if (stop || written >= frames.size()) break;
      frame = std::move(done[written]);
    }
    const bool wrote = std::fwrite(frame.data(), 1, frame.size(), pipe) == frame.size();
    std::lock_guard<std::mutex> lock(mutex);
    if (!wrote) {
      write_failed = true;
      stop = true;
      control.cancel.store(true);
    } else {
      ++written;
      control.frames_done.fetch_add(1);
    }
    changed.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
  if (write_failed) return Status::Error("the video encoder stopped taking frames");
  if (!failure.ok()) return failure;
  if (written < frames.size()) return ExportStatus::kCancelled;
  if (std::fflush(pipe) != 0) return Status::Error("the video encoder stopped taking frames");
  return ExportStatus::kDone;
}

}  // namespace vexa::exporter
