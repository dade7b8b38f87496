#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "export/view.h"
#include "kernel/vector_escape.h"

namespace vexa::exporter {

// Evaluates bands of rows of a pixel grid on worker threads through the exact batch
// kernel, leaving each pixel's displayed colour. One band at a time: Start hands a band
// to the workers and returns, Wait waits for it, so that the caller can write the
// previous band meanwhile.
class BandEvaluator {
 public:
  // With fractions, a band's values (see Start) hold each escaped point's count plus
  // kernel::EscapeFraction of it; without, the count alone.
  BandEvaluator(const PixelGrid& grid, int16_t max_count, int16_t color_offset,
                plane::Adapter adapter, int threads, const std::atomic<bool>& cancel,
                kernel::EscapeKernel kernel = kernel::BestKernel(), bool fractions = false);
  ~BandEvaluator();
  BandEvaluator(const BandEvaluator&) = delete;
  BandEvaluator& operator=(const BandEvaluator&) = delete;

  // Starts on rows first_row .. first_row + row_count - 1; pixels receives row_count *
  // Width displayed colours, row by row, and values, when given, as many smooth values
  // (-1 for a point that reached the maximum count).
  void Start(int first_row, int row_count, uint8_t* pixels, float* values = nullptr);
  // Waits until the band is done; false when it was cancelled before.
  bool Wait();

 private:
  class Feed;
  friend class Feed;

  // Points are handed to a worker in runs of this many neighbours of a row, so that
  // the shared counter is touched once per run.
  static constexpr int kRun = 64;

  void WorkerLoop();

  PixelGrid grid_;
  int16_t max_count_;
  kernel::EscapeKernel kernel_;
  bool fractions_;
  const std::atomic<bool>& cancel_;
  // The displayed colour of every escape count 0 .. max_count.
  std::vector<uint8_t> color_of_count_;
  std::vector<double> column_x_;

  // The band in progress; written by Start while the workers are idle.
  int first_row_ = 0;
  int row_count_ = 0;
  uint8_t* pixels_ = nullptr;
  float* values_ = nullptr;
  std::vector<double> row_y_;
  std::atomic<int> next_point_{0};

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable idle_;
  uint64_t job_ = 0;
  int busy_ = 0;
  bool shutdown_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vexa::exporter
