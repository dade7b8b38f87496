#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "common/thread_annotations.h"
#include "export/export.h"

namespace vexa::exporter {

// The progress line: percentage, a bar, rows done of all, elapsed and estimated time
// left, e.g. " 42% [########            ] 1720/4096 rows  0:12 elapsed  0:17 left".
std::string ProgressLine(int64_t rows_done, int64_t rows_total, double elapsed_seconds);
// The same for a sequence, counting frames: " 42% [########            ] frame 39/200
// 0:12 elapsed  0:17 left"; the percentage and the time left follow the rows.
std::string FrameProgressLine(int frames_done, int frames_total, int64_t rows_done,
                              int64_t rows_total, double elapsed_seconds);

// Shows the progress of an export on a terminal, redrawing one line a few times a
// second from a thread of its own, and ends the line when destroyed.
class ProgressBar {
 public:
  // With frames_total above 0 the line counts frames (FrameProgressLine).
  ProgressBar(const ExportControl& control, int64_t rows_total, std::FILE* terminal,
              int frames_total = 0);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

 private:
  void Draw();

  const ExportControl& control_;
  int64_t rows_total_;
  int frames_total_;
  std::FILE* terminal_;
  std::chrono::steady_clock::time_point start_;
  Mutex mutex_;
  std::condition_variable_any stop_signal_;
  bool stop_ VEXA_GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace vexa::exporter
