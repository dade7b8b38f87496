/*
 * Runs a PNG export on its own thread while the owner polls its progress. The constructor picks a
 * file name and fills the job before the thread starts; the thread then leaves its outcome in
 * flags and a locked message, from which the status text is built.
 */
#include "export/background_export.h"

#include <ctime>
#include <filesystem>

namespace vexa::exporter {

std::string FreeExportName(const std::string& folder) {
  namespace fs = std::filesystem;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "vexaplot-export-%Y%m%d-%H%M%S", &local);
  const fs::path base = fs::path(folder.empty() ? "." : folder) / stamp;
  std::string name = base.string() + ".png";
  std::error_code error;
  // If the stamped name is taken, "-2" is tried, then "-3"; an error from exists counts as free.
  for (int n = 2; fs::exists(name, error) && n < 1000; ++n)
    name = base.string() + "-" + std::to_string(n) + ".png";
  return name;
}

BackgroundExport::BackgroundExport(const plane::View& view, const std::string& folder, int threads,
                                   int size, ColouringKind colouring)
    : path_(FreeExportName(folder)) {
  job_.view = view;
  job_.colouring = DefaultColouring(colouring, view);
  job_.grid = GridForSize(view, size, size);
  job_.threads = threads;
  thread_ = std::thread([this] {
    const Result<ExportStatus> status = ExportPng(job_, path_, control_, file_ops_);
    {
      MutexLock lock(error_mutex_);
      if (!status) error_ = status.message();
      if (status && *status == ExportStatus::kCancelled) error_ = "cancelled";
    }
    succeeded_.store(status && *status == ExportStatus::kDone);
    // Stored last, so that whoever sees it true finds succeeded_ and error_ settled.
    done_.store(true);
  });
}

BackgroundExport::~BackgroundExport() {
  Cancel();
  // The thread uses this object's members, so they must outlive it.
  thread_.join();
}

double BackgroundExport::progress() const {
  const double rows = static_cast<double>(control_.rows_done.load());
  // With 270 of 1080 rows done this gives 0.25, shown as 25%.
  return job_.grid.Height > 0 ? rows / job_.grid.Height : 1.0;
}

std::string BackgroundExport::StatusText() const {
  if (!done()) return "exporting " + std::to_string(static_cast<int>(progress() * 100)) + "%";
  if (succeeded()) return "exported " + std::filesystem::path(path_).filename().string();
  return "export failed: " + error();
}

std::string BackgroundExport::error() const {
  MutexLock lock(error_mutex_);
  return error_;
}

}  // namespace vexa::exporter
