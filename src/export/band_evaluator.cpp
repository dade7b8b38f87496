#include "export/band_evaluator.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "kernel/escape.h"

namespace vexa::exporter {

namespace {

// The workers run a little nicer than the thread that writes the picture and the threads
// that compress it. With a worker on every core those have to take a core from a worker
// each time they wake; at equal priority they waited for it up to a time slice, the
// writer then started the next bands late and the workers ran out of points, a sixth of
// the time on 15 cores. Linux keeps a niceness for each thread.
void YieldToWriter() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  const auto thread = static_cast<id_t>(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, thread, std::min(current + BandEvaluator::kWorkerNiceness, 19));
#endif
}

}  // namespace

// A worker's source of points: runs taken from the oldest band with points left. The
// points a worker finishes are counted here and reported with its next run, or when its
// evaluation ends, so that the shared state is touched once per run and not per point.
class BandEvaluator::Feed : public kernel::PointFeed {
 public:
  explicit Feed(BandEvaluator& owner) : owner_(owner) {}
  ~Feed() override {
    FlushFractions();
    MutexLock lock(owner_.mutex_);
    Report();
  }

  bool Next(double& cx, double& cy, int32_t& id) override {
    if (next_ == end_ && !TakeRun()) return false;
    id = slot_ << kIndexBits | next_++;
    cx = owner_.column_x_[column_];
    cy = *row_y_;
    // The run goes on along its row and into the next one.
    if (++column_ == owner_.grid_.Width) {
      column_ = 0;
      ++row_y_;
    }
    return true;
  }

  void Done(int32_t id, int16_t count) override {
    const int slot = id >> kIndexBits;
    const int index = id & ((1 << kIndexBits) - 1);
    Band& band = owner_.bands_[slot];
    band.pixels[index] = owner_.color_of_count_[std::clamp<int>(count, 0, owner_.max_count_)];
    ++finished_[slot];
    if (band.values == nullptr) return;
    if (count >= owner_.max_count_ || !owner_.fractions_) {
      band.values[index] = count >= owner_.max_count_ ? -1.0f : static_cast<float>(count);
      return;
    }
    // The fraction needs the state the orbit escaped with, which the batch kernels do
    // not keep; the escaped points are iterated again by the definition, to their
    // known counts, a batch at a time, before the points are reported done.
    const int width = owner_.grid_.Width;
    pending_id_[pending_] = id;
    pending_cx_[pending_] = owner_.column_x_[index % width];
    pending_cy_[pending_] = band.row_y[index / width];
    pending_count_[pending_] = count;
    if (++pending_ == kPending) FlushFractions();
  }

  bool Cancelled() override { return owner_.cancel_.load(std::memory_order_relaxed); }

 private:
  void FlushFractions() {
    if (pending_ == 0) return;
    kernel::EscapeStates(pending_cx_, pending_cy_, pending_count_, pending_, states_);
    for (int k = 0; k < pending_; ++k) {
      const int32_t id = pending_id_[k];
      owner_.bands_[id >> kIndexBits].values[id & ((1 << kIndexBits) - 1)] = static_cast<float>(
          states_[k].count + kernel::EscapeFraction(states_[k], pending_cx_[k], pending_cy_[k]));
    }
    pending_ = 0;
  }

  bool TakeRun() {
    // A band is reported done only once the fractions of its points are written.
    FlushFractions();
    MutexLock lock(owner_.mutex_);
    Report();
    if (owner_.shutdown_ || Cancelled()) return false;
    while (owner_.HasWork()) {
      const int slot = static_cast<int>(owner_.handing_ % kMaxBands);
      Band& band = owner_.bands_[slot];
      if (band.next < band.total) {
        slot_ = slot;
        next_ = band.next;
        end_ = std::min(band.next + owner_.RunLength(), band.total);
        band.next = end_;
        column_ = next_ % owner_.grid_.Width;
        row_y_ = &band.row_y[next_ / owner_.grid_.Width];
        return true;
      }
      ++owner_.handing_;
    }
    return false;
  }

  // Adds the points finished since the last report to their bands.
  void Report() VEXA_REQUIRES(owner_.mutex_) {
    bool completed = false;
    for (int slot = 0; slot < kMaxBands; ++slot) {
      if (finished_[slot] == 0) continue;
      Band& band = owner_.bands_[slot];
      band.done += finished_[slot];
      finished_[slot] = 0;
      completed = completed || band.done == band.total;
    }
    if (completed) owner_.idle_.notify_all();
  }

  static constexpr int kPending = 64;

  BandEvaluator& owner_;
  int pending_ = 0;
  int32_t pending_id_[kPending];
  double pending_cx_[kPending];
  double pending_cy_[kPending];
  int16_t pending_count_[kPending];
  kernel::EscapeState states_[kPending];
  int slot_ = 0;
  int next_ = 0;
  int end_ = 0;
  // The column and the row's imaginary part of the point at next_.
  int column_ = 0;
  const double* row_y_ = nullptr;
  std::array<int, kMaxBands> finished_{};
};

BandEvaluator::BandEvaluator(const PixelGrid& grid, int16_t max_count, int16_t color_offset,
                             plane::Adapter adapter, int threads, const std::atomic<bool>& cancel,
                             kernel::EscapeKernel kernel, bool fractions)
    : grid_(grid),
      run_(std::clamp(grid.Width, kMinRun, kMaxRun)),
      max_count_(max_count),
      kernel_(kernel),
      fractions_(fractions),
      cancel_(cancel) {
  const int16_t divisor = kernel::ColorDivisorFor(max_count, color_offset);
  for (const int16_t color : kernel::ColorNumbersUpTo(max_count, color_offset, divisor))
    color_of_count_.push_back(static_cast<uint8_t>(DisplayedColor(color, adapter)));
  column_x_.resize(grid.Width);
  for (int i = 0; i < grid.Width; ++i) column_x_[i] = grid.PointX(i);
  // A process short of memory or of threads may not start them all: the export goes on
  // with those that did start, or on the calling thread alone.
  for (int t = 0; t < std::max(threads, 1); ++t) {
    try {
      threads_.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  MutexLock lock(mutex_);
  workers_ = std::max<int>(1, static_cast<int>(threads_.size()));
}

int BandEvaluator::RunLength() const {
  int64_t left = 0;
  for (uint64_t b = handing_; b < started_ && left < int64_t{run_} * kTailShare * workers_; ++b) {
    const Band& band = bands_[b % kMaxBands];
    left += band.total - band.next;
  }
  return static_cast<int>(
      std::clamp<int64_t>(left / (int64_t{kTailShare} * workers_), kMinRun, run_));
}

BandEvaluator::~BandEvaluator() {
  {
    MutexLock lock(mutex_);
    shutdown_ = true;
  }
  start_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void BandEvaluator::Start(int first_row, int row_count, uint8_t* pixels, float* values) {
  std::vector<double> row_y(row_count);
  for (int r = 0; r < row_count; ++r) row_y[r] = grid_.PointY(first_row + r);
  {
    MutexLock lock(mutex_);
    // A slot is free again once its band has been waited for; the caller keeps to
    // kMaxBands.
    Band& band = bands_[started_ % kMaxBands];
    band.first_row = first_row;
    band.total = row_count * grid_.Width;
    band.pixels = pixels;
    band.values = values;
    band.row_y = std::move(row_y);
    band.next = 0;
    band.done = 0;
    ++started_;
  }
  if (threads_.empty()) {
    Feed feed(*this);
    kernel::EvaluateFeed(feed, max_count_, kernel_);
    return;
  }
  start_.notify_all();
}

bool BandEvaluator::Wait() {
  MutexLock lock(mutex_);
  const Band& band = bands_[waited_ % kMaxBands];
  while (band.done != band.total && !(cancel_.load() && busy_ == 0)) idle_.wait(mutex_);
  if (band.done == band.total) ++waited_;
  if (!cancel_.load()) return true;
  // A cancel may come after the band was done, while workers are still in the next:
  // the caller may free every band once this says false, so no worker may write any
  // more by then.
  while (busy_ != 0) idle_.wait(mutex_);
  return false;
}

void BandEvaluator::WorkerLoop() {
  YieldToWriter();
  mutex_.lock();
  for (;;) {
    // The cancel flag is set from outside, without the mutex and without a notification,
    // so only a worker's evaluation may notice it: a worker woken for work always takes
    // part, and its end tells Wait. After that no worker starts again.
    while (!shutdown_ && !(HasWork() && !stopped_)) start_.wait(mutex_);
    if (shutdown_) break;
    ++busy_;
    mutex_.unlock();
    {
      Feed feed(*this);
      kernel::EvaluateFeed(feed, max_count_, kernel_);
    }
    mutex_.lock();
    if (cancel_.load()) stopped_ = true;
    if (--busy_ == 0) idle_.notify_all();
  }
  mutex_.unlock();
}

}  // namespace vexa::exporter
