#include "render/engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "common/cores.h"
#include "common/result.h"
#include "common/thread_annotations.h"

#include "kernel/extended.h"
#include "render/evaluate.h"

namespace vexa::render {

class RenderEngine::Impl {
 public:
  Impl(int workers, kernel::EscapeKernel kernel);
  ~Impl();

  void Begin(const state::Context& ctx);
  int16_t Count(int i, int row);
  void Filled(int i, int row);
  void HelpWithBand(int band_top);
  void End();

  // Cells are handed out in blocks of up to 16 neighbours of one row: small enough that
  // the cells around a walk are shared among several workers.
  static constexpr int kColumns = state::Context::kBandColumns;
  static constexpr int kMaxRows = 350;
  static constexpr int kBlock = 16;
  static constexpr int kBlocksPerRow = (kColumns + kBlock - 1) / kBlock;
  static constexpr int kMaxBlocks = kBlocksPerRow * kMaxRows;
  // In CURVETRACE mode a coarse lattice of rows comes first, every 8th band row and the
  // band's edges.
  static constexpr int kLattice = 16;
  // A cell holds its count once known, else one of these marks. kOwn: the program is
  // evaluating the cell itself, so no worker should start it. Counts are never negative.
  static constexpr int16_t kPending = -1;
  static constexpr int16_t kFilled = -2;
  static constexpr int16_t kOwn = -3;
  // How many steps the program's own scalar evaluation of a cell takes between looks
  // at whether a worker has finished it first.
  static constexpr int kRaceCheck = 32;
  enum BlockState : uint8_t { kFree, kTaken };
  // The CURVETRACE lead: lattice rows, and the other rows where the lattice shows more
  // than one colour, marked in its list by kVaried. Then every row.
  enum Phase { kLeadRows, kAllRows, kPhases };
  static constexpr int kVaried = 1 << 30;

  // The program's own evaluations: the asked-for cell and up to kBatch - 1 pending
  // neighbours, nearest first, within the cell's band.
  static constexpr int kBatch = 12;
  struct Offset {
    int dx;
    int dy;
  };
  static constexpr Offset kNeighbours[] = {{1, 0},  {-1, 0},  {0, 1},  {0, -1},  {1, 1},  {-1, 1},
                                           {1, -1}, {-1, -1}, {2, 0},  {-2, 0},  {0, 2},  {0, -2},
                                           {2, 1},  {-2, 1},  {2, -1}, {-2, -1}, {1, 2},  {-1, 2},
                                           {1, -2}, {-1, -2}, {2, 2},  {-2, 2},  {2, -2}, {-2, -2}};

  class Feed;
  class DrawFeed;
  void WorkerLoop();
  // The next block a worker should take, or -1 when none is left; *first is the
  // column to evaluate first.
  // lead_limit >= 0: only blocks of the lead before that index in its list, and no
  // requests.
  int TakeBlock(int* first, int lead_limit = -1);
  bool TryTake(int block);
  bool IsLatticeRow(int row) const;
  // Whether the lattice rows around this block show one colour only, so that the block
  // probably lies inside a region that a walk will fill.
  bool LooksUniform(int block);
  void Request(int row, int column);
  int16_t CountWithNeighbours(int i, int row);
  std::atomic<int16_t>& Cell(int block, int column) { return cells_[block].cell[column % kBlock]; }
  static int BlockOf(int row, int column) { return row * kBlocksPerRow + column / kBlock; }

  // The threading contract. Two kinds of thread touch the engine: the program's thread
  // (the constructor, Begin, Count, Filled, HelpWithBand, End, the destructor) and the
  // workers. For each member below: who writes it, and what orders it.
  //
  //   kernel_, threads_    the program's thread, in the constructor and destructor only.
  //   rows_ .. cy_, order_, lead_end_
  //                        the program's thread in Begin, while no worker is inside a job
  //                        (End has seen busy_ == 0 under job_mutex_). Begin then starts
  //                        the job under job_mutex_, and each worker enters it under that
  //                        mutex: the unlock and lock order these plain writes before
  //                        every read. They do not change during a job.
  //   cells_, block_state_, block_first_
  //                        allocated by the first Begin, reset by every Begin as above
  //                        (relaxed stores, ordered by the mutex).
  //   cells_               During a job a cell goes from kPending to its count
  //                        (any thread, release), from kPending to kOwn and back (the
  //                        program, compare-exchange, relaxed) and to kFilled (the
  //                        program, relaxed). A count is the whole message, so readers
  //                        need no more than to see it; they load with acquire. A stale
  //                        kPending only costs a second evaluation, with the same count.
  //   block_state_         kFree to kTaken by compare-exchange (acq_rel) from whichever
  //                        thread takes the block; exactly one succeeds. Reset by Begin.
  //   block_first_         the program in Request, read by workers when they take a
  //                        requested block; both under request_mutex_. Reset by Begin.
  //   cursor_              every thread, fetch-add or compare-exchange, relaxed: a
  //                        cursor only hands out indices, blocks are claimed through
  //                        block_state_.
  //   requests_            under request_mutex_. has_requests_ is a relaxed hint that
  //                        saves workers the lock; a late view only delays a request.
  //   job_, active_, busy_, stopping_
  //                        under job_mutex_; job_start_ and job_idle_ signal changes. The
  //                        destructor sets stopping_ and wakes the workers from
  //                        job_start_, then joins them.
  //   cancel_              the program (End sets it, Begin clears it while the workers
  //                        are idle), read relaxed by workers between points: a late
  //                        view only delays their stop, and End waits for busy_ == 0
  //                        under job_mutex_, which orders all their writes before the
  //                        next Begin.
  //   running_             the program's thread only.
  kernel::EscapeKernel kernel_;
  std::vector<std::thread> threads_;

  // The picture being computed; written by Begin while the workers are idle.
  int rows_ = 0;
  int band_height_ = 0;
  bool trace_ = false;
  int16_t max_count_ = 0;
  int16_t color_offset_ = 0;
  int16_t color_divisor_ = 1;
  std::vector<double> cx_ = std::vector<double>(kColumns);
  std::vector<double> cy_ = std::vector<double>(kMaxRows);
  // A block's cells fill a cache line of their own: neighbouring blocks are usually
  // written by different workers, which would otherwise take the shared line from each
  // other at every finished point. A cell's mark and count share one word, so that the
  // drawing fetches one line from the worker's core per count, not two.
  struct alignas(64) CellLine {
    std::atomic<int16_t> cell[kBlock];
  };
  std::unique_ptr<CellLine[]> cells_;
  std::unique_ptr<std::atomic<uint8_t>[]> block_state_;
  std::unique_ptr<std::atomic<int>[]> block_first_;

  // The blocks each phase goes through, in order, and a cursor per phase. The lists hold
  // only the rows of their phase, so that a worker moves on with one atomic step per
  // block it considers instead of one per block of the picture.
  //
  // The lead goes band by band, the lattice one band ahead of the rest: the lattice of
  // bands 0 and 1, the other rows of band 0, the lattice of band 2, the other rows of
  // band 1 and so on. The drawing works on one band at a time and walks anywhere in
  // it, so its band comes first, and the lattice a row's test reads is usually known
  // by the time a worker reaches the row.
  std::vector<int> order_[kPhases];
  // For each band, the index in the lead's list just past the band's own rows.
  std::vector<int> lead_end_;
  std::atomic<int> cursor_[kPhases];
  // Requested blocks, newest last.
  Mutex request_mutex_;
  std::vector<int> requests_ VEXA_GUARDED_BY(request_mutex_);
  std::atomic<bool> has_requests_{false};

  // Job control.
  Mutex job_mutex_;
  std::condition_variable_any job_start_;
  std::condition_variable_any job_idle_;
  uint64_t job_ VEXA_GUARDED_BY(job_mutex_) = 0;       // incremented by Begin
  bool active_ VEXA_GUARDED_BY(job_mutex_) = false;    // workers may enter the job
  bool stopping_ VEXA_GUARDED_BY(job_mutex_) = false;  // the engine is being destroyed
  int busy_ VEXA_GUARDED_BY(job_mutex_) = 0;           // workers inside a job
  std::atomic<bool> cancel_{false};
  bool running_ = false;
};

// A worker's source of points: the pending cells of the blocks it takes, the
// requested cell of a block first.
class RenderEngine::Impl::Feed : public kernel::PointFeed {
 public:
  // lead_limit as for TakeBlock.
  explicit Feed(Impl& engine, int lead_limit = -1) : engine_(engine), lead_limit_(lead_limit) {}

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
  Impl& engine_;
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
class RenderEngine::Impl::DrawFeed : public kernel::PointFeed {
 public:
  DrawFeed(Impl& engine, int i, int row)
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

  Impl& engine_;
  std::atomic<int16_t>& asked_;
  int size_ = 0;
  int next_ = 0;
  int32_t id_[kBatch];
  double cx_[kBatch];
  double cy_[kBatch];
};

RenderEngine::Impl::Impl(int workers, kernel::EscapeKernel kernel) : kernel_(kernel) {
  for (std::atomic<int>& cursor : cursor_) cursor.store(0);
  for (int w = 0; w < workers; ++w) {
    threads_.emplace_back([this] { WorkerLoop(); });
  }
}

RenderEngine::Impl::~Impl() {
  End();
  // Each worker is asked to stop, which wakes it from its wait for a job, and joined
  // before the mutex and condition variables it waits on are gone. A plain flag under
  // the job mutex does this rather than stop tokens, which not every C++ library has.
  {
    MutexLock lock(job_mutex_);
    stopping_ = true;
  }
  job_start_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void RenderEngine::Impl::Begin(const state::Context& ctx) {
  End();
  rows_ = std::clamp<int>(ctx.PicHeight, 0, kMaxRows);
  band_height_ = std::max<int>(1, ctx.BandHeight);
  trace_ = ctx.view.TraceOn != 0;
  max_count_ = ctx.view.MaxCount;
  color_offset_ = ctx.view.ColorOffset;
  color_divisor_ = kernel::ColorDivisorFor(ctx.view.MaxCount, ctx.view.ColorOffset);
  // The tables come with the first picture that needs them: a program that draws only
  // full scans on its own thread never touches their 700 KB, each page of which costs
  // a page fault when first written.
  if (!cells_) {
    cells_.reset(new CellLine[kMaxBlocks]);
    block_state_.reset(new std::atomic<uint8_t>[kMaxBlocks]);
    block_first_.reset(new std::atomic<int>[kMaxBlocks]);
    for (std::vector<int>& order : order_) order.reserve(kMaxBlocks);
  }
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
  {
    MutexLock lock(request_mutex_);
    requests_.clear();
  }
  has_requests_.store(false, std::memory_order_relaxed);
  cancel_.store(false, std::memory_order_relaxed);
  {
    MutexLock lock(job_mutex_);
    ++job_;
    active_ = true;
  }
  running_ = true;
  job_start_.notify_all();
}

void RenderEngine::Impl::End() {
  if (!running_) return;
  cancel_.store(true, std::memory_order_relaxed);
  MutexLock lock(job_mutex_);
  active_ = false;
  while (busy_ != 0) job_idle_.wait(job_mutex_);
  running_ = false;
}

void RenderEngine::Impl::WorkerLoop() {
  uint64_t seen = 0;
  for (;;) {
    {
      MutexLock lock(job_mutex_);
      // A worker ends only when the engine is being destroyed.
      while (!stopping_ && !(active_ && job_ != seen)) job_start_.wait(job_mutex_);
      if (stopping_) return;
      seen = job_;
      ++busy_;
    }
    Feed feed(*this);
    kernel::EvaluateFeed(feed, max_count_, kernel_);
    {
      MutexLock lock(job_mutex_);
      --busy_;
    }
    job_idle_.notify_all();
  }
}

bool RenderEngine::Impl::TryTake(int block) {
  if (block_state_[block].load(std::memory_order_relaxed) != kFree) return false;
  uint8_t expected = kFree;
  return block_state_[block].compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel);
}

bool RenderEngine::Impl::IsLatticeRow(int row) const {
  const int j = row % band_height_;
  return j % kLattice == 0 || j == band_height_ - 1;
}

bool RenderEngine::Impl::LooksUniform(int block) {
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

int RenderEngine::Impl::TakeBlock(int* first, int lead_limit) {
  const bool helping = lead_limit >= 0;
  if (!helping && has_requests_.load(std::memory_order_relaxed)) {
    MutexLock lock(request_mutex_);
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

void RenderEngine::Impl::Request(int row, int column) {
  // A region walk goes on around the cell it asked for: the blocks of the rows above
  // and below and of the cells beside it come next, nearest last so that they are
  // taken first. The asked-for cell is evaluated first in its block.
  MutexLock lock(request_mutex_);
  auto push = [&](int r, int i) VEXA_REQUIRES(request_mutex_) {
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

int16_t RenderEngine::Impl::Count(int i, int row) {
  // A count is asked for only during a drawing, and only of a cell of its picture.
  VEXA_CHECK(running_ && i >= 0 && i < kColumns && row >= 0 && row < rows_);
  const int block = BlockOf(row, i);
  std::atomic<int16_t>& cell = Cell(block, i);
  const int16_t known = cell.load(std::memory_order_acquire);
  if (known >= 0) return known;
  // Requests tell workers where the drawing is; without workers nobody reads them.
  if (!threads_.empty() && block_state_[block].load(std::memory_order_relaxed) == kFree)
    Request(row, i);
  if (kernel_ != kernel::EscapeKernel::kScalar) return CountWithNeighbours(i, row);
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

int16_t RenderEngine::Impl::CountWithNeighbours(int i, int row) {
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

void RenderEngine::Impl::HelpWithBand(int band_top) {
  if (!trace_ || band_height_ <= 0) return;
  const int band = band_top / band_height_;
  if (band < 0 || band >= static_cast<int>(lead_end_.size())) return;
  Feed feed(*this, lead_end_[band]);
  kernel::EvaluateFeed(feed, max_count_, kernel_);
}

void RenderEngine::Impl::Filled(int i, int row) {
  VEXA_CHECK(running_ && i >= 0 && i < kColumns && row >= 0 && row < rows_);
  Cell(BlockOf(row, i), i).store(kFilled, std::memory_order_relaxed);
}

RenderEngine::RenderEngine(int workers, kernel::EscapeKernel kernel)
    : impl_(std::make_unique<Impl>(workers, kernel)) {}
RenderEngine::~RenderEngine() = default;

int RenderEngine::workers() const {
  return static_cast<int>(impl_->threads_.size());
}
kernel::EscapeKernel RenderEngine::kernel() const {
  return impl_->kernel_;
}
void RenderEngine::Begin(const state::Context& ctx) {
  impl_->Begin(ctx);
}
int16_t RenderEngine::Count(int i, int row) {
  return impl_->Count(i, row);
}
void RenderEngine::Filled(int i, int row) {
  impl_->Filled(i, row);
}
void RenderEngine::HelpWithBand(int band_top) {
  impl_->HelpWithBand(band_top);
}
void RenderEngine::End() {
  impl_->End();
}

std::unique_ptr<RenderEngine> MakeRenderEngine(int threads) {
  // The program's own thread is one of them: it draws while the workers evaluate.
  const int n = threads > 0 ? threads : common::UsableCores();
  return std::make_unique<RenderEngine>(n > 1 ? n - 1 : 0);
}

}  // namespace vexa::render
