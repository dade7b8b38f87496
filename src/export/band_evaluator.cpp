#include "export/band_evaluator.h"

#include <algorithm>

#include "common/result.h"
#include "kernel/escape.h"

namespace vexa::exporter {

class BandEvaluator::Feed : public kernel::PointFeed {
 public:
  explicit Feed(BandEvaluator& owner)
      : owner_(owner), total_(owner.row_count_ * owner.grid_.Width) {}

  bool Next(double& cx, double& cy, int32_t& id) override {
    if (next_ == end_) {
      if (owner_.cancel_.load(std::memory_order_relaxed)) return false;
      next_ = owner_.next_point_.fetch_add(kRun, std::memory_order_relaxed);
      if (next_ >= total_) {
        next_ = end_;
        return false;
      }
      end_ = std::min(next_ + kRun, total_);
    }
    id = next_++;
    const int width = owner_.grid_.Width;
    cx = owner_.column_x_[id % width];
    cy = owner_.row_y_[id / width];
    return true;
  }

  ~Feed() override { FlushFractions(); }

  void Done(int32_t id, int16_t count) override {
    owner_.pixels_[id] = owner_.color_of_count_[std::clamp<int>(count, 0, owner_.max_count_)];
    if (!owner_.values_) return;
    if (count >= owner_.max_count_ || !owner_.fractions_) {
      owner_.values_[id] = count >= owner_.max_count_ ? -1.0f : static_cast<float>(count);
      return;
    }
    // The fraction needs the state the orbit escaped with, which the batch kernels do
    // not keep; the escaped points are iterated again by the definition, to their
    // known counts, a batch at a time.
    const int width = owner_.grid_.Width;
    pending_id_[pending_] = id;
    pending_cx_[pending_] = owner_.column_x_[id % width];
    pending_cy_[pending_] = owner_.row_y_[id / width];
    pending_count_[pending_] = count;
    if (++pending_ == kPending) FlushFractions();
  }

  void FlushFractions() {
    kernel::EscapeStates(pending_cx_, pending_cy_, pending_count_, pending_, states_);
    for (int k = 0; k < pending_; ++k) {
      owner_.values_[pending_id_[k]] = static_cast<float>(
          states_[k].count + kernel::EscapeFraction(states_[k], pending_cx_[k], pending_cy_[k]));
    }
    pending_ = 0;
  }

  bool Cancelled() override { return owner_.cancel_.load(std::memory_order_relaxed); }

 private:
  static constexpr int kPending = 64;

  BandEvaluator& owner_;
  int pending_ = 0;
  int32_t pending_id_[kPending];
  double pending_cx_[kPending];
  double pending_cy_[kPending];
  int16_t pending_count_[kPending];
  kernel::EscapeState states_[kPending];
  int total_;
  int next_ = 0;
  int end_ = 0;
};

BandEvaluator::BandEvaluator(const PixelGrid& grid, int16_t max_count, int16_t color_offset,
                             plane::Adapter adapter, int threads, const std::atomic<bool>& cancel,
                             kernel::EscapeKernel kernel, bool fractions)
    : grid_(grid), max_count_(max_count), kernel_(kernel), fractions_(fractions), cancel_(cancel) {
  const int16_t divisor = kernel::ColorDivisorFor(max_count, color_offset);
  for (const int16_t color : kernel::ColorNumbersUpTo(max_count, color_offset, divisor))
    color_of_count_.push_back(static_cast<uint8_t>(DisplayedColor(color, adapter)));
  column_x_.resize(grid.Width);
  for (int i = 0; i < grid.Width; ++i) column_x_[i] = grid.PointX(i);
  for (int t = 0; t < std::max(threads, 1); ++t) threads_.emplace_back([this] { WorkerLoop(); });
}

BandEvaluator::~BandEvaluator() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shutdown_ = true;
  }
  start_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void BandEvaluator::Start(int first_row, int row_count, uint8_t* pixels, float* values) {
  std::lock_guard<std::mutex> lock(mutex_);
  first_row_ = first_row;
  row_count_ = row_count;
  pixels_ = pixels;
  values_ = values;
  row_y_.resize(row_count);
  for (int r = 0; r < row_count; ++r) row_y_[r] = grid_.PointY(first_row + r);
  next_point_.store(0, std::memory_order_relaxed);
  busy_ = static_cast<int>(threads_.size());
  ++job_;
  start_.notify_all();
}

bool BandEvaluator::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return busy_ == 0; });
  return !cancel_.load();
}

void BandEvaluator::WorkerLoop() {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return shutdown_ || job_ != seen; });
    if (shutdown_) return;
    seen = job_;
    lock.unlock();
    {
      Feed feed(*this);
      kernel::EvaluateFeed(feed, max_count_, kernel_);
    }
    lock.lock();
    if (--busy_ == 0) idle_.notify_all();
  }
}

}  // namespace vexa::exporter
