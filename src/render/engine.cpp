#include "render/engine.h"

#include <algorithm>

#include "kernel/extended.h"
#include "render/evaluate.h"

namespace vexa::render {

// A worker's source of points: the pending cells of the blocks it takes, the
// requested cell of a block first.
class RenderEngine::Feed : public kernel::PointFeed {
 public:
  // lead_limit as for TakeBlock.
  explicit Feed(RenderEngine& engine, int lead_limit = -1)
      : engine_(engine), lead_limit_(lead_limit) {}

  bool Next(double& cx, double& cy, int32_t& id) override {
    for (;;) {
      // Outwards from the first column, nearest first: a walk goes on to neighbours.
      while (step_ < steps_) {
        const int distance = (step_ + 1) / 2;
        const int column = first_ + (step_ % 2 == 1 ? -distance : distance);
        ++step_;
        if (column < begin_ || column >= end_) continue;
        if (engine_.Cell(block_, column).load(std::memory_order_relaxed) != kPending) continue;
        id = block_ * kBlock + column % kBlock;
        cx = engine_.cx_[column];
        cy = engine_.cy_[block_ / kBlocksPerRow];
        return true;
      }
      if (Cancelled()) return false;
      block_ = engine_.TakeBlock(&first_, lead_limit_);
      if (block_ < 0) return false;
      begin_ = block_ % kBlocksPerRow * kBlock;
      end_ = std::min(begin_ + kBlock, kColumns);
      step_ = 0;
      steps_ = 2 * (end_ - begin_);
    }
  }
  void Done(int32_t id, int16_t count) override {
    engine_.cells_[id / kBlock].cell[id % kBlock].store(count, std::memory_order_release);
  }
  bool Cancelled() override { return engine_.cancel_.load(std::memory_order_relaxed); }

 private:
  RenderEngine& engine_;
  int lead_limit_;
  int block_ = 0;
  int begin_ = 0;
  int end_ = 0;
  int first_ = 0;
  int step_ = 0;
  int steps_ = 0;
};

// The program's own batch: the cell the drawing asked for and pending cells around it,
// which the region walk is likely to probe next. The asked-for cell takes the first
// lane; once its count is known, from this batch or from a worker, the batch gives no
// more points and stops at the kernel's next look.
class RenderEngine::DrawFeed : public kernel::PointFeed {
 public:
  DrawFeed(RenderEngine& engine, int i, int row)
      : engine_(engine), asked_(engine.Cell(BlockOf(row, i), i)) {
    Add(i, row);
  }
  // Claims the cell for this batch unless it is known, filled or taken already.
  void Claim(int i, int row) {
    int16_t pending = kPending;
    if (engine_.Cell(BlockOf(row, i), i)
            .compare_exchange_strong(pending, kOwn, std::memory_order_relaxed))
      Add(i, row);
  }
  bool Full() const { return size_ == kBatch; }
  // Hands the cells the batch has not finished back to the workers.
  void Release() {
    for (int k = 1; k < size_; ++k) {
      int16_t own = kOwn;
      engine_.cells_[id_[k] / kBlock].cell[id_[k] % kBlock].compare_exchange_strong(
          own, kPending, std::memory_order_relaxed);
    }
  }
  int16_t Asked() const { return asked_.load(std::memory_order_acquire); }

  bool Next(double& cx, double& cy, int32_t& id) override {
    if (next_ == size_ || Cancelled()) return false;
    cx = cx_[next_];
    cy = cy_[next_];
    id = id_[next_];
    ++next_;
    return true;
  }
  void Done(int32_t id, int16_t count) override {
    engine_.cells_[id / kBlock].cell[id % kBlock].store(count, std::memory_order_release);
  }
  bool Cancelled() override {
    return Asked() >= 0 || engine_.cancel_.load(std::memory_order_relaxed);
  }
  // The drawing waits for the asked-for count, which a worker may deliver at any time.
  int PassesBetweenLooks() const override { return 16; }
  bool WaitsForFirst() const override { return true; }

 private:
  void Add(int i, int row) {
    id_[size_] = BlockOf(row, i) * kBlock + i % kBlock;
    cx_[size_] = engine_.cx_[i];
    cy_[size_] = engine_.cy_[row];
    ++size_;
  }

  RenderEngine& engine_;
  std::atomic<int16_t>& asked_;
  int size_ = 0;
  int next_ = 0;
  int32_t id_[kBatch];
  double cx_[kBatch];
  double cy_[kBatch];
};

// The program's own source in a full scan without workers: the pending cells of a run of
// rows in scan order, for throughput.
class RenderEngine::AheadFeed : public kernel::PointFeed {
 public:
  AheadFeed(RenderEngine& engine, int i, int row, int last_row)
      : engine_(engine), column_(i), row_(row), last_row_(last_row) {}

  bool Next(double& cx, double& cy, int32_t& id) override {
    while (row_ <= last_row_) {
      if (column_ >= kColumns) {
        column_ = 0;
        ++row_;
        continue;
      }
      const int column = column_++;
      const int block = BlockOf(row_, column);
      if (engine_.Cell(block, column).load(std::memory_order_relaxed) != kPending) continue;
      id = block * kBlock + column % kBlock;
      cx = engine_.cx_[column];
      cy = engine_.cy_[row_];
      return true;
    }
    return false;
  }
  void Done(int32_t id, int16_t count) override {
    engine_.cells_[id / kBlock].cell[id % kBlock].store(count, std::memory_order_relaxed);
  }

 private:
  RenderEngine& engine_;
  int column_;
  int row_;
  int last_row_;
};

RenderEngine::RenderEngine(int workers, kernel::EscapeKernel kernel)
    : kernel_(kernel),
      cells_(new CellLine[kMaxBlocks]),
      block_state_(new std::atomic<uint8_t>[kMaxBlocks]),
      block_first_(new std::atomic<int>[kMaxBlocks]) {
  for (std::vector<int>& order : order_) order.reserve(kMaxBlocks);
  for (std::atomic<int>& cursor : cursor_) cursor.store(0);
  for (int w = 0; w < workers; ++w) {
    threads_.emplace_back([this] { WorkerLoop(); });
  }
}

RenderEngine::~RenderEngine() {
  End();
  // Each worker is asked to stop, which wakes it from its wait for a job, and joined
  // before the mutex and condition variables it waits on are gone. A plain flag under
  // the job mutex does this rather than stop tokens, which not every C++ library has.
  {
    std::lock_guard<std::mutex> lock(job_mutex_);
    stopping_ = true;
  }
  job_start_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void RenderEngine::Begin(const state::Context& ctx) {
  End();
  rows_ = std::clamp<int>(ctx.PicHeight, 0, kMaxRows);
  band_height_ = std::max<int>(1, ctx.BandHeight);
  trace_ = ctx.view.TraceOn != 0;
  max_count_ = ctx.view.MaxCount;
  color_offset_ = ctx.view.ColorOffset;
  color_divisor_ = kernel::ColorDivisorFor(ctx.view.MaxCount, ctx.view.ColorOffset);
  for (int i = 0; i < kColumns; ++i) cx_[i] = PointX(ctx, static_cast<int16_t>(i));
  for (int row = 0; row < rows_; ++row) cy_[row] = RowPointY(ctx, row);
  for (int b = 0; b < rows_ * kBlocksPerRow; ++b) {
    for (std::atomic<int16_t>& cell : cells_[b].cell)
      cell.store(kPending, std::memory_order_relaxed);
    block_state_[b].store(kFree, std::memory_order_relaxed);
    block_first_[b].store(b % kBlocksPerRow * kBlock, std::memory_order_relaxed);
  }
  for (std::vector<int>& order : order_) order.clear();
  lead_end_.clear();
  for (int b = 0; b < rows_ * kBlocksPerRow; ++b) order_[kAllRows].push_back(b);
  if (trace_) {
    const int bands = (rows_ + band_height_ - 1) / band_height_;
    // The blocks of band `band` whose rows are lattice rows or not, with their marks.
    auto add = [&](int band, bool lattice) {
      if (band >= bands) return;
      const int top = band * band_height_;
      const int bottom = std::min(rows_, top + band_height_);
      for (int row = top; row < bottom; ++row) {
        if (IsLatticeRow(row) != lattice) continue;
        for (int k = 0; k < kBlocksPerRow; ++k) {
          order_[kLeadRows].push_back((row * kBlocksPerRow + k) | (lattice ? 0 : kVaried));
        }
      }
    };
    add(0, true);
    for (int band = 0; band < bands; ++band) {
      add(band + 1, true);
      add(band, false);
      lead_end_.push_back(static_cast<int>(order_[kLeadRows].size()));
    }
  }
  for (std::atomic<int>& cursor : cursor_) cursor.store(0, std::memory_order_relaxed);
  requests_.clear();
  has_requests_.store(false, std::memory_order_relaxed);
  cancel_.store(false, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(job_mutex_);
    ++job_;
    active_ = true;
  }
  running_ = true;
  job_start_.notify_all();
}

void RenderEngine::End() {
  if (!running_) return;
  cancel_.store(true, std::memory_order_relaxed);
  std::unique_lock<std::mutex> lock(job_mutex_);
  active_ = false;
  job_idle_.wait(lock, [this] { return busy_ == 0; });
  running_ = false;
}

void RenderEngine::WorkerLoop() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(job_mutex_);
      // A worker ends only when the engine is being destroyed.
      job_start_.wait(lock, [&] { return stopping_ || (active_ && job_ != seen); });
      if (stopping_) return;
      seen = job_;
      ++busy_;
    }
    Feed feed(*this);
    kernel::EvaluateFeed(feed, max_count_, kernel_);
    {
      std::lock_guard<std::mutex> lock(job_mutex_);
      --busy_;
    }
    job_idle_.notify_all();
  }
}

bool RenderEngine::TryTake(int block) {
  if (block_state_[block].load(std::memory_order_relaxed) != kFree) return false;
  uint8_t expected = kFree;
  return block_state_[block].compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel);
}

bool RenderEngine::IsLatticeRow(int row) const {
  const int j = row % band_height_;
  return j % kLattice == 0 || j == band_height_ - 1;
}

bool RenderEngine::LooksUniform(int block) {
  const int row = block / kBlocksPerRow;
  const int j = row % band_height_;
  const int top = row - j;
  const int above = top + j / kLattice * kLattice;
  const int below = std::min(above + kLattice, top + band_height_ - 1);
  const int first = std::max(0, block % kBlocksPerRow * kBlock - 1);
  const int last = std::min(kColumns - 1, block % kBlocksPerRow * kBlock + kBlock);
  int color = -1;
  for (int r : {above, below}) {
    for (int i = first; i <= last; ++i) {
      const int b = BlockOf(r, i);
      // A lattice cell not yet known, or filled by a walk, says nothing.
      const int16_t count = Cell(b, i).load(std::memory_order_acquire);
      if (count < 0) return false;
      const int c = kernel::ColorNumber(count, max_count_, color_offset_, color_divisor_);
      if (color >= 0 && c != color) return false;
      color = c;
    }
  }
  return true;
}

int RenderEngine::TakeBlock(int* first, int lead_limit) {
  const bool helping = lead_limit >= 0;
  if (!helping && has_requests_.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> lock(request_mutex_);
    while (!requests_.empty()) {
      const int block = requests_.back();
      requests_.pop_back();
      if (TryTake(block)) {
        if (requests_.empty()) has_requests_.store(false, std::memory_order_relaxed);
        *first = block_first_[block].load(std::memory_order_relaxed);
        return block;
      }
    }
    has_requests_.store(false, std::memory_order_relaxed);
  }
  // A full scan needs every cell, in row order.
  const int first_phase = trace_ ? kLeadRows : kAllRows;
  for (int phase = first_phase; phase < kPhases; ++phase) {
    if (helping && phase != kLeadRows) break;
    const std::vector<int>& order = order_[phase];
    const int size = helping ? std::min<int>(lead_limit, static_cast<int>(order.size()))
                             : static_cast<int>(order.size());
    for (;;) {
      int at = cursor_[phase].load(std::memory_order_relaxed);
      if (helping) {
        // Moves the cursor only while it lies before the limit: a block past it stays
        // for the workers.
        do {
          if (at >= size) return -1;
        } while (!cursor_[phase].compare_exchange_weak(at, at + 1, std::memory_order_relaxed));
      } else {
        at = cursor_[phase].fetch_add(1, std::memory_order_relaxed);
      }
      if (at >= size) break;
      const int block = order[at] & ~kVaried;
      if ((order[at] & kVaried) != 0 && LooksUniform(block)) continue;
      if (TryTake(block)) {
        *first = block % kBlocksPerRow * kBlock;
        return block;
      }
    }
  }
  return -1;
}

void RenderEngine::Request(int row, int column) {
  // A region walk goes on around the cell it asked for: the blocks of the rows above
  // and below and of the cells beside it come next, nearest last so that they are
  // taken first. The asked-for cell is evaluated first in its block.
  std::lock_guard<std::mutex> lock(request_mutex_);
  auto push = [&](int r, int i) {
    if (r < 0 || r >= rows_ || i < 0 || i >= kColumns) return;
    const int block = BlockOf(r, i);
    if (block_state_[block].load(std::memory_order_relaxed) != kFree) return;
    block_first_[block].store(i, std::memory_order_relaxed);
    requests_.push_back(block);
  };
  for (int distance = 3; distance >= 1; --distance) {
    push(row - distance, column);
    push(row + distance, column);
    push(row, column - distance * kBlock / 2);
    push(row, column + distance * kBlock / 2);
  }
  push(row, column);
  has_requests_.store(true, std::memory_order_relaxed);
}

int16_t RenderEngine::Count(int i, int row) {
  const int block = BlockOf(row, i);
  std::atomic<int16_t>& cell = Cell(block, i);
  const int16_t known = cell.load(std::memory_order_acquire);
  if (known >= 0) return known;
  // Requests tell workers where the drawing is; without workers nobody reads them.
  if (!threads_.empty() && block_state_[block].load(std::memory_order_relaxed) == kFree)
    Request(row, i);
  if (kernel_ != kernel::EscapeKernel::kScalar) {
    return threads_.empty() && !trace_ ? CountAhead(i, row) : CountWithNeighbours(i, row);
  }
  // A worker's lane advances a point only between the steps of its other lanes, so a
  // count it has just started is far behind one this thread computes alone. The program
  // evaluates the cell itself and takes a worker's count only when that comes first;
  // both are EscapeCount's. Claiming the cell keeps the workers from starting it; one
  // already under way may still finish it, and then its count is the same.
  int16_t pending = kPending;
  cell.compare_exchange_strong(pending, kOwn, std::memory_order_relaxed);
  kernel::Orbit orbit(cx_[i], cy_[row], max_count_);
  while (!orbit.Run(kRaceCheck)) {
    const int16_t theirs = cell.load(std::memory_order_acquire);
    if (theirs >= 0) return theirs;
  }
  cell.store(orbit.count(), std::memory_order_release);
  return orbit.count();
}

int16_t RenderEngine::CountWithNeighbours(int i, int row) {
  // The vector kernels step four points in less time than the scalar loop steps one,
  // so the cells around the asked-for one come at little extra cost. They are the
  // cells the walk probes next when no worker has reached this part of the band.
  DrawFeed feed(*this, i, row);
  const int top = row - row % band_height_;
  const int bottom = std::min(rows_, top + band_height_) - 1;
  for (const Offset& o : kNeighbours) {
    if (feed.Full()) break;
    const int c = i + o.dx;
    const int r = row + o.dy;
    if (c < 0 || c >= kColumns || r < top || r > bottom) continue;
    feed.Claim(c, r);
  }
  kernel::EvaluateFeed(feed, max_count_, kernel_);
  feed.Release();
  return feed.Asked();
}

int16_t RenderEngine::CountAhead(int i, int row) {
  const int top = row - row % band_height_;
  const int last = std::min({rows_, top + band_height_, row + kAheadRows}) - 1;
  AheadFeed feed(*this, i, row, last);
  kernel::EvaluateFeed(feed, max_count_, kernel_);
  return Cell(BlockOf(row, i), i).load(std::memory_order_relaxed);
}

void RenderEngine::HelpWithBand(int band_top) {
  if (!trace_ || band_height_ <= 0) return;
  const int band = band_top / band_height_;
  if (band < 0 || band >= static_cast<int>(lead_end_.size())) return;
  Feed feed(*this, lead_end_[band]);
  kernel::EvaluateFeed(feed, max_count_, kernel_);
}

void RenderEngine::Filled(int i, int row) {
  Cell(BlockOf(row, i), i).store(kFilled, std::memory_order_relaxed);
}

std::unique_ptr<RenderEngine> MakeRenderEngine(int threads) {
  // The program's own thread is one of them: it draws while the workers evaluate.
  const int n = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
  return std::make_unique<RenderEngine>(n > 1 ? n - 1 : 0);
}

}  // namespace vexa::render
