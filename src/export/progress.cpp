/*
 * Formats the progress text of an export and keeps it current on a terminal while the work runs
 * elsewhere. A thread of the bar's own loads the counters in the shared ExportControl, has them
 * made into one line and draws it over the last one. The destructor stops and joins that thread,
 * then draws once more and ends the line. The bar holds the control by reference and the stream by
 * pointer, so both must outlive it.
 */
#include "export/progress.h"

#include <algorithm>
#include <system_error>

namespace vexa::exporter {
namespace {

std::string Duration(double seconds) {
  const auto total = static_cast<int64_t>(seconds + 0.5);
  const int64_t hours = total / 3600;
  const int64_t minutes = total / 60 % 60;
  const int64_t rest = total % 60;
  char text[32];
  if (hours > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(rest));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes),
                  static_cast<long long>(rest));
  return text;
}

}  // namespace

namespace {

// The percentage and the bar of a fraction done.
std::string Bar(double fraction) {
  constexpr int kBarWidth = 20;
  // Both casts round down, so 0.999 shows 99% and 19 marks, and the full bar waits for 1.0. The
  // fraction must lie in 0..1, as above it the count of blanks would turn negative.
  const int filled = static_cast<int>(fraction * kBarWidth);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
  return std::string(percent) + " [" + std::string(filled, '#') +
         std::string(kBarWidth - filled, ' ') + "]";
}

}  // namespace

std::string FrameProgressLine(int frames_done, int frames_total, int64_t rows_done,
                              int64_t rows_total, double elapsed_seconds) {
  // An export of no rows counts as done, which also avoids dividing by zero.
  const double fraction =
      rows_total > 0 ? std::clamp(static_cast<double>(rows_done) / rows_total, 0.0, 1.0) : 1.0;
  std::string line = Bar(fraction) + " frame " + std::to_string(frames_done) + "/" +
                     std::to_string(frames_total) + "  " + Duration(elapsed_seconds) + " elapsed";
  // Assumes the remaining rows take the mean time of those done: 12 s for 1000 of 4000 rows leaves
  // 12 * 3000 / 1000 = 36 s. Before the first row there is no pace to divide by.
  if (rows_done > 0 && rows_done < rows_total)
    line += "  " + Duration(elapsed_seconds * (rows_total - rows_done) / rows_done) + " left";
  return line;
}

std::string ProgressLine(int64_t rows_done, int64_t rows_total, double elapsed_seconds) {
  constexpr int kBarWidth = 20;
  const double fraction =
      rows_total > 0 ? std::clamp(static_cast<double>(rows_done) / rows_total, 0.0, 1.0) : 1.0;
  const int filled = static_cast<int>(fraction * kBarWidth);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
  std::string line = std::string(percent) + " [" + std::string(filled, '#') +
                     std::string(kBarWidth - filled, ' ') + "] " + std::to_string(rows_done) + "/" +
                     std::to_string(rows_total) + " rows  " + Duration(elapsed_seconds) +
                     " elapsed";
  if (rows_done > 0 && rows_done < rows_total)
    line += "  " + Duration(elapsed_seconds * (rows_total - rows_done) / rows_done) + " left";
  return line;
}

ProgressBar::ProgressBar(const ExportControl& control, int64_t rows_total, std::FILE* terminal,
                         int frames_total)
    : control_(control),
      rows_total_(rows_total),
      frames_total_(frames_total),
      terminal_(terminal),
      start_(std::chrono::steady_clock::now()) {
  // Without a thread of its own the bar is drawn once at the end only.
  try {
    // The thread starts after the members that Draw reads are set.
    thread_ = std::thread([this] {
      MutexLock lock(mutex_);
      while (!stop_) {
        Draw();
        // The mutex is given up only while waiting, so a stop cannot slip in unnoticed between the
        // test of stop_ and the wait. An early wake merely redraws.
        stop_signal_.wait_for(mutex_, std::chrono::milliseconds(250));
      }
    });
  } catch (const std::system_error&) {
  }
}

ProgressBar::~ProgressBar() {
  {
    MutexLock lock(mutex_);
    stop_ = true;
  }
  stop_signal_.notify_all();
  // The thread is not joinable when the constructor failed to start it.
  if (thread_.joinable()) thread_.join();
  // With the thread gone nothing else draws, so this needs no lock, and it shows the last counts.
  Draw();
  std::fputc('\n', terminal_);
  std::fflush(terminal_);
}

void ProgressBar::Draw() {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // The line is cleared to its end, as it may have been longer before.
  const std::string line = frames_total_ > 0
                               ? FrameProgressLine(control_.frames_done.load(), frames_total_,
                                                   control_.rows_done.load(), rows_total_, elapsed)
                               : ProgressLine(control_.rows_done.load(), rows_total_, elapsed);
  std::fprintf(terminal_, "\r%s\x1b[K", line.c_str());
  // The text has no newline, so a line-buffered stream could hold it back without the flush.
  std::fflush(terminal_);
}

}  // namespace vexa::exporter
