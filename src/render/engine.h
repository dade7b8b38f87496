#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kernel/vector_escape.h"
#include "state/context.h"

namespace vexa::render {

// Computes the escape counts of a picture ahead of its drawing, on worker threads.
// The drawing itself stays where it is: the band scan and the region walks run on the
// program's thread in their own order, poll the keyboard once per point and plot every
// pixel once; only where they would evaluate a point they take its count from here.
// When no worker has the count ready, or there are no workers, the program's thread
// computes it itself, with the engine's vector kernel together with the pending cells
// around it, and takes a worker's count instead should that come first. The counts are
// the exact ones of EscapeCount, so the picture is the same whatever the number of
// threads.
//
// Workers go through the picture row by row, skipping cells the walks have already
// filled; a cell the drawing asks for before they reach it is moved to the front,
// with its neighbourhood, where a region walk is likely to look next. In CURVETRACE
// mode, where the insides of regions are filled rather than evaluated, they first
// evaluate a coarse lattice of rows, then the rows where the lattice shows more than
// one colour, and only last the rest.
//
// An engine serves the drawings of one program, one drawing at a time.
class RenderEngine {
 public:
  // workers: the number of worker threads; 0 leaves every evaluation to the program.
  explicit RenderEngine(int workers, kernel::EscapeKernel kernel = kernel::BestKernel());
  ~RenderEngine();
  RenderEngine(const RenderEngine&) = delete;
  RenderEngine& operator=(const RenderEngine&) = delete;

  int workers() const { return static_cast<int>(threads_.size()); }
  kernel::EscapeKernel kernel() const { return kernel_; }

  // Starts on the picture of the context's view, geometry and count limit.
  void Begin(const state::Context& ctx);
  // The escape count of picture column i and screen row `row`, waiting for it.
  int16_t Count(int i, int row);
  // The drawing filled this cell without evaluating it.
  void Filled(int i, int row);
  // Called as the drawing of the band at screen row band_top begins. In CURVETRACE mode
  // the program's thread first evaluates alongside the workers until every block the
  // lead has for the rows up to this band's own is taken: the walks probe anywhere in
  // their band at once, and each count they find ready saves them a wait.
  void HelpWithBand(int band_top);
  // Stops the workers at once and waits until they are idle.
  void End();

 private:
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
  friend class Feed;
  class DrawFeed;
  friend class DrawFeed;
  class AheadFeed;
  friend class AheadFeed;
  // The rows CountAhead takes at once, a third of an EGA band: at the end of each call
  // the kernel's lanes run partly empty and the few points it has given to the exact
  // kernel are evaluated together, so a call should be long; a q read during the
  // drawing waits for the rest of the call.
  static constexpr int kAheadRows = 24;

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
  // Without workers a full scan needs every cell in row order: the program's thread
  // evaluates the pending cells from (i, row) to the end of a few rows of its band at
  // once, with the kernel's full throughput, and returns the asked-for count.
  int16_t CountAhead(int i, int row);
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
  //   cells_               reset by Begin as above (relaxed stores, ordered by the
  //                        mutex). During a job a cell goes from kPending to its count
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
  std::mutex request_mutex_;
  std::vector<int> requests_;
  std::atomic<bool> has_requests_{false};

  // Job control.
  std::mutex job_mutex_;
  std::condition_variable job_start_;
  std::condition_variable job_idle_;
  uint64_t job_ = 0;       // incremented by Begin
  bool active_ = false;    // workers may enter the job
  bool stopping_ = false;  // the engine is being destroyed: workers return
  int busy_ = 0;           // workers inside a job
  std::atomic<bool> cancel_{false};
  bool running_ = false;
};

// An engine with one thread per core for threads = 0, or the given number of threads
// counting the program's own; 1 gives the plain sequential drawing (no workers).
std::unique_ptr<RenderEngine> MakeRenderEngine(int threads);

}  // namespace vexa::render
