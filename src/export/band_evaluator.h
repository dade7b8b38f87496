#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <thread>
#include <vector>

#include "common/thread_annotations.h"
#include "export/view.h"
#include "kernel/vector_escape.h"

namespace vexa::exporter {

// Evaluates bands of rows of a pixel grid on worker threads through the exact batch
// kernel, leaving each pixel's displayed colour. Bands are queued: Start hands a band to
// the workers and returns, Wait waits for the oldest band started. The workers go on to
// the next band queued as soon as every point of the one before has been handed out, so
// that no thread waits at the end of a band for the slowest points of the others while
// the caller writes the bands already done.
class BandEvaluator {
 public:
  // At most this many bands may be started and not yet waited for.
  static constexpr int kMaxBands = 4;
  // How much nicer the workers run than the thread that created them.
  static constexpr int kWorkerNiceness = 5;

  // With fractions, a band's values (see Start) hold each escaped point's count plus
  // kernel::EscapeFraction of it; without, the count alone.
  BandEvaluator(const PixelGrid& grid, int16_t max_count, int16_t color_offset,
                plane::Adapter adapter, int threads, const std::atomic<bool>& cancel,
                kernel::EscapeKernel kernel = kernel::BestKernel(), bool fractions = false);
  ~BandEvaluator();
  BandEvaluator(const BandEvaluator&) = delete;
  BandEvaluator& operator=(const BandEvaluator&) = delete;

  // Queues rows first_row .. first_row + row_count - 1; pixels receives row_count *
  // Width displayed colours, row by row, and values, when given, as many smooth values
  // (-1 for a point that reached the maximum count). Without a worker thread (none
  // could be started) the calling thread evaluates the band here.
  void Start(int first_row, int row_count, uint8_t* pixels, float* values = nullptr);
  // Waits until the oldest band started and not yet waited for is done; false when the
  // export was cancelled, once no worker writes any more.
  bool Wait();

 private:
  class Feed;
  friend class Feed;

  // Points are handed to a worker in runs of neighbours, a row of the grid but at
  // least 64 and at most 4096 points, so that the shared state is touched once per run
  // even where every point escapes at once. Near the end of the points queued a run is
  // at most a kTailShare-th of a worker's share of what is left, and at least kMinRun,
  // so that the workers run out of points together and none waits long for the slowest
  // run at the end of the image or of the bands started.
  static constexpr int kMinRun = 64;
  static constexpr int kMaxRun = 4096;
  static constexpr int kTailShare = 4;
  // A point's id holds its band's slot above these bits and its index below.
  static constexpr int kIndexBits = 26;

  struct Band {
    int first_row = 0;
    int total = 0;  // points
    uint8_t* pixels = nullptr;
    float* values = nullptr;
    std::vector<double> row_y;
    int next = 0;  // the first point not handed out
    int done = 0;  // points whose colour is written, as the workers have reported
  };

  void WorkerLoop();
  // Whether a queued band has points not yet handed out.
  bool HasWork() const VEXA_REQUIRES(mutex_) { return handing_ < started_; }
  // The points of the next run.
  int RunLength() const VEXA_REQUIRES(mutex_);

  PixelGrid grid_;
  int run_;
  // Threads started, or 1 for the calling thread alone.
  int workers_ VEXA_GUARDED_BY(mutex_) = 1;
  int16_t max_count_;
  kernel::EscapeKernel kernel_;
  bool fractions_;
  const std::atomic<bool>& cancel_;
  // The displayed colour of every escape count 0 .. max_count.
  std::vector<uint8_t> color_of_count_;
  std::vector<double> column_x_;

  // Everything below is under mutex_, except that a worker reads a band's row_y and
  // writes its pixels between taking a run and reporting its points done, while the
  // band's slot cannot be reused.
  Mutex mutex_;
  std::condition_variable_any start_;
  std::condition_variable_any idle_;
  std::array<Band, kMaxBands> bands_;
  uint64_t started_ VEXA_GUARDED_BY(mutex_) = 0;  // bands started
  uint64_t waited_ VEXA_GUARDED_BY(mutex_) = 0;   // bands waited for
  // The oldest band with points not yet handed out.
  uint64_t handing_ VEXA_GUARDED_BY(mutex_) = 0;
  int busy_ VEXA_GUARDED_BY(mutex_) = 0;          // workers inside an evaluation
  bool stopped_ VEXA_GUARDED_BY(mutex_) = false;  // a worker has seen the export cancelled
  bool shutdown_ VEXA_GUARDED_BY(mutex_) = false;
  std::vector<std::thread> threads_;
};

}  // namespace vexa::exporter
