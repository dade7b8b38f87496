#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "common/thread_annotations.h"
#include "dos/file_ops.h"
#include "export/export.h"

namespace vexa::exporter {

// An export of one view as a square PNG that runs on threads of its own while the
// caller goes on, as the window starts it for the view on the screen. The file gets a
// name from the local time in the given folder ("vexaplot-export-20260314-153000.png",
// with "-2" and so on added when that name is taken). Destroying the export cancels it
// and waits for its threads; a cancelled export leaves no file.
class BackgroundExport {
 public:
  static constexpr int kDefaultSize = 4096;

  // A colouring other than the program's takes the view's own gradient and interior
  // (DefaultColouring).
  BackgroundExport(const plane::View& view, const std::string& folder, int threads = 0,
                   int size = kDefaultSize, ColouringKind colouring = ColouringKind::kProgram);
  ~BackgroundExport();
  BackgroundExport(const BackgroundExport&) = delete;
  BackgroundExport& operator=(const BackgroundExport&) = delete;

  // The fraction of rows written, 0 to 1.
  double progress() const;
  bool done() const { return done_.load(); }
  // Once done: whether the image was written, and else why not.
  bool succeeded() const { return succeeded_.load(); }
  std::string error() const;
  // The path of the image: its final name, also while it is still being written.
  const std::string& path() const { return path_; }
  void Cancel() { control_.cancel.store(true); }
  // What a window title shows of the export: "exporting 42%" while it runs, then
  // "exported NAME" or "export failed: WHY".
  std::string StatusText() const;

 private:
  ExportJob job_;
  std::string path_;
  ExportControl control_;
  std::atomic<bool> done_{false};
  std::atomic<bool> succeeded_{false};
  // The export's own file operations: it writes on a thread of its own.
  dos::FileOps file_ops_;
  mutable Mutex error_mutex_;
  std::string error_ VEXA_GUARDED_BY(error_mutex_);
  std::thread thread_;
};

// A file name in folder made from the local time that no file has yet.
std::string FreeExportName(const std::string& folder);

}  // namespace vexa::exporter
