#include "cli/export_commands.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

#include "export/export.h"
#include "export/progress.h"
#include "export/video.h"
#include "export/zoom.h"
#include "hardware/dos_errors.h"
#include "dos/file_set.h"
#include "picture/picture_files.h"

namespace vexa::cli {
namespace {


constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// Ctrl+C, a closed terminal or a kill end an export cleanly: the signals are blocked in
// every thread and one thread waits for them and cancels the export, which then removes
// its temporary file. The thread sleeps in poll on a signalfd and an eventfd, so that the
// end of the export wakes it at once instead of at its next look.
class SignalWatcher {
 public:
  explicit SignalWatcher(exporter::ExportControl& control) : control_(control) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    signal_fd_ = signalfd(-1, &signals_, SFD_CLOEXEC);
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Watch(); });
  }
  ~SignalWatcher() {
    stop_.store(true);
    if (stop_fd_ >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = write(stop_fd_, &one, sizeof one);
    }
    thread_.join();
    if (signal_fd_ >= 0) close(signal_fd_);
    if (stop_fd_ >= 0) close(stop_fd_);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  bool interrupted() const { return interrupted_.load(); }

 private:
  void Watch() {
    if (signal_fd_ < 0 || stop_fd_ < 0) {
      // Without the descriptors the watcher falls back to looking every 100 ms.
      const timespec wait{0, 100'000'000};
      while (!stop_.load()) {
        if (sigtimedwait(&signals_, nullptr, &wait) > 0) Interrupt();
      }
      return;
    }
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if ((fds[1].revents & POLLIN) != 0) return;
      if ((fds[0].revents & POLLIN) != 0) {
        signalfd_siginfo info{};
        if (read(signal_fd_, &info, sizeof info) == sizeof info) Interrupt();
      }
    }
  }
  void Interrupt() {
    interrupted_.store(true);
    control_.cancel.store(true);
  }

  exporter::ExportControl& control_;
  sigset_t signals_;
  sigset_t previous_;
  int signal_fd_ = -1;
  int stop_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> interrupted_{false};
  std::thread thread_;
};

bool ParseInt(const std::string& text, long& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

bool ParseDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && errno == 0 && std::isfinite(value);
}

bool ParseSize(const std::string& text, int& width, int& height) {
  const std::size_t x = text.find_first_of("xX");
  long w = 0;
  long h = 0;
  if (x == std::string::npos || !ParseInt(text.substr(0, x), w) || !ParseInt(text.substr(x + 1), h))
    return false;
  if (w < 1 || h < 1 || w > exporter::kMaxImageSide || h > exporter::kMaxImageSide) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// The options both commands share, read from the command line.
struct ExportOptions {
  std::optional<std::string> from_set;
  std::optional<exporter::ZoomSquare> from_view;
  std::optional<std::string> to_set;
  std::optional<exporter::ZoomSquare> to_view;
  std::optional<long> count;
  std::optional<long> offset;
  int width = 2048;
  int height = 2048;
  bool size_given = false;
  int screen_grid = 0;
  plane::Adapter adapter = plane::Adapter::kEga;
  int threads = 0;
  bool quiet = false;
  bool help = false;
  long frames = 0;
  std::string frames_range;
  std::string video;
  long fps = 30;
  std::vector<std::string> outputs;
};

// Parses the options of either command; `zoom` admits the zoom's own.
bool ParseExportOptions(const std::vector<std::string>& arguments, bool zoom,
                        ExportOptions& options, std::string& error) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    auto value = [&](int n, std::vector<std::string>& values) -> bool {
      if (i + n >= arguments.size()) {
        error = "option '" + name + "' needs " + std::to_string(n) +
                (n == 1 ? " argument" : " arguments");
        return false;
      }
      for (int k = 0; k < n; ++k) values.push_back(arguments[++i]);
      return true;
    };
    std::vector<std::string> values;
    auto square = [&](std::optional<exporter::ZoomSquare>& target) -> bool {
      if (!value(3, values)) return false;
      exporter::ZoomSquare view;
      if (!ParseDouble(values[0], view.XCoord) || !ParseDouble(values[1], view.YCoord) ||
          !ParseDouble(values[2], view.SideLength) || view.SideLength <= 0.0) {
        error = "invalid view '" + values[0] + " " + values[1] + " " + values[2] +
                "' (X Y SIDE, with a side above 0)";
        return false;
      }
      target = view;
      return true;
    };
    auto number = [&](std::optional<long>& target, const char* what) -> bool {
      if (!value(1, values)) return false;
      long parsed = 0;
      if (!ParseInt(values[0], parsed)) {
        error = std::string("invalid ") + what + " '" + values[0] + "'";
        return false;
      }
      target = parsed;
      return true;
    };
    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--quiet" || name == "-q") {
      options.quiet = true;
    } else if (name == "--from") {
      if (!value(1, values)) return false;
      options.from_set = values[0];
    } else if (name == (zoom ? "--from-view" : "--view")) {
      if (!square(options.from_view)) return false;
    } else if (zoom && name == "--to") {
      if (!value(1, values)) return false;
      options.to_set = values[0];
    } else if (zoom && name == "--to-view") {
      if (!square(options.to_view)) return false;
    } else if (name == "--count") {
      if (!number(options.count, "count")) return false;
    } else if (name == "--offset") {
      if (!number(options.offset, "offset")) return false;
    } else if (name == "--size") {
      if (!value(1, values)) return false;
      if (!ParseSize(values[0], options.width, options.height)) {
        error = "invalid size '" + values[0] + "' (WxH, each side 1 to 65535)";
        return false;
      }
      options.size_given = true;
    } else if (!zoom && name == "--screen-grid") {
      std::optional<long> k;
      if (!number(k, "screen grid")) return false;
      if (*k < 1 || 465 * *k > exporter::kMaxImageSide) {
        error = "invalid screen grid '" + values[0] + "' (1 to 140)";
        return false;
      }
      options.screen_grid = static_cast<int>(*k);
    } else if (name == "--adapter") {
      if (!value(1, values)) return false;
      if (values[0] == "E" || values[0] == "e") {
        options.adapter = plane::Adapter::kEga;
      } else if (values[0] == "C" || values[0] == "c") {
        options.adapter = plane::Adapter::kCga;
      } else {
        error = "invalid adapter '" + values[0] + "' (E or C)";
        return false;
      }
    } else if (name == "--threads") {
      std::optional<long> n;
      if (!number(n, "thread count")) return false;
      if (*n < 1 || *n > 1024) {
        error = "invalid thread count '" + values[0] + "'";
        return false;
      }
      options.threads = static_cast<int>(*n);
    } else if (zoom && name == "--frames") {
      std::optional<long> n;
      if (!number(n, "frame count")) return false;
      if (*n < 1 || *n > 1'000'000) {
        error = "invalid frame count '" + values[0] + "' (1 to 1000000)";
        return false;
      }
      options.frames = *n;
    } else if (zoom && name == "--frames-range") {
      if (!value(1, values)) return false;
      options.frames_range = values[0];
    } else if (zoom && name == "--video") {
      if (!value(1, values)) return false;
      options.video = values[0];
    } else if (zoom && name == "--fps") {
      std::optional<long> n;
      if (!number(n, "frame rate")) return false;
      if (*n < 1 || *n > 240) {
        error = "invalid frame rate '" + values[0] + "' (1 to 240)";
        return false;
      }
      options.fps = *n;
    } else if (name.size() > 1 && name[0] == '-') {
      error = "unrecognized option '" + name + "'";
      return false;
    } else {
      options.outputs.push_back(name);
    }
  }
  return true;
}

// The view the options name: a saved set or the given square, then the count and
// offset when given.
bool ResolveView(const std::optional<std::string>& set,
                 const std::optional<exporter::ZoomSquare>& square, const ExportOptions& options,
                 plane::View& view, std::string& error) {
  if (set && square) {
    error = "give a saved set or a view, not both";
    return false;
  }
  if (set) {
    std::optional<plane::View> saved = ReadSavedView(*set, error);
    if (!saved) return false;
    view = *saved;
  } else if (square) {
    view.XCoord = square->XCoord;
    view.YCoord = square->YCoord;
    view.SideLength = square->SideLength;
  }
  if (options.count) {
    if (*options.count < 1 || *options.count > 32767) {
      error = "invalid count '" + std::to_string(*options.count) + "' (1 to 32767)";
      return false;
    }
    view.MaxCount = static_cast<int16_t>(*options.count);
  }
  if (view.MaxCount < 1) {
    error = "the set's maximum count " + std::to_string(view.MaxCount) +
            " is outside 1 to 32767; give one with --count";
    return false;
  }
  if (options.offset) {
    if (*options.offset < -32768 || *options.offset > 32767) {
      error = "invalid offset '" + std::to_string(*options.offset) + "' (-32768 to 32767)";
      return false;
    }
    view.ColorOffset = static_cast<int16_t>(*options.offset);
  }
  if (!(view.SideLength > 0.0) || !std::isfinite(view.SideLength) || !std::isfinite(view.XCoord) ||
      !std::isfinite(view.YCoord)) {
    error = "the view's side must be above 0 and its corner finite";
    return false;
  }
  return true;
}

int Fail(const std::string& command, const std::string& message, int status) {
  std::fprintf(stderr, "vexaplot %s: %s\n", command.c_str(), message.c_str());
  if (status == kExitUsage)
    std::fprintf(stderr, "Try 'vexaplot %s --help' for more information.\n", command.c_str());
  return status;
}

bool ShowsProgress(const ExportOptions& options) {
  return !options.quiet && isatty(STDERR_FILENO);
}

}  // namespace

std::optional<plane::View> ReadSavedView(const std::string& name, std::string& error) {
  std::string base = name;
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".prm") == 0)
    base.resize(base.size() - 4);
  const std::string path = base + ".prm";
  // Read as a load reads a set: under the folder's lock, after any save left unfinished
  // there has been completed, and with the name matched regardless of letter case.
  dos::FileOps file_ops;
  const auto files = dos::ReadFileSet(file_ops, {path});
  if (!files) {
    error = "cannot read the set '" + path + "': " + hardware::DosErrorText(files.error());
    return std::nullopt;
  }
  picture::PictureParameters parameters;
  if (const Status parsed = picture::ParseParameterFile(files->front(), parameters); !parsed) {
    error = "cannot read the set '" + path + "': " + hardware::DosErrorText(parsed.error());
    return std::nullopt;
  }
  return parameters.view;
}

std::string RenderUsage() {
  return "Usage: vexaplot render [OPTION]... OUT.png\n"
         "Renders one view with the program's own arithmetic into a PNG file.\n"
         "\n"
         "  --from NAME          the view of the saved set NAME (NAME.prm): corner, side,\n"
         "                       count, colour offset and palette\n"
         "  --view X Y SIDE      the square with lower-left corner (X, Y) and side SIDE\n"
         "                       (default -2 -1.25 2.55), with the default palette\n"
         "  --count N            maximum iteration count, 1 to 32767 (default 100)\n"
         "  --offset N           colour offset (default 0)\n"
         "  --size WxH           image size, square pixels (default 2048x2048); the view's\n"
         "                       square fits the shorter side, centred\n"
         "  --screen-grid K      the program's own pixel grid refined K times: 465K x 350K\n"
         "                       (465K x 200K with --adapter C); K = 1 is the screen\n"
         "  --adapter E|C        EGA colours through the palette (default) or CGA black\n"
         "                       and white\n"
         "  --threads N          evaluate on N threads (default: one per core)\n"
         "  --quiet              no progress bar\n"
         "  --help               display this help and exit\n";
}

std::string ZoomUsage() {
  return "Usage: vexaplot zoom [OPTION]... --frames N OUT-%05d.png\n"
         "Renders a steady zoom from view A to view B as numbered PNG files or a video.\n"
         "\n"
         "  --from NAME          view A from the saved set NAME (count, offset, palette too)\n"
         "  --from-view X Y SIDE view A given directly\n"
         "  --to NAME            view B from the saved set NAME\n"
         "  --to-view X Y SIDE   view B given directly\n"
         "  --frames N           number of frames; frame 0 is A, frame N-1 is B\n"
         "  --frames-range I:J   render only frames I to J (each frame depends only on its\n"
         "                       number, so a sequence can be split over machines)\n"
         "  --count N, --offset N, --size WxH, --adapter E|C, --threads N, --quiet\n"
         "                       as for vexaplot render; count and offset default to A's\n"
         "  --video OUT.mp4      encode the frames with ffmpeg (H.264, yuv420p) instead of\n"
         "                       writing PNG files\n"
         "  --fps N              frames per second of the video (default 30)\n"
         "  --help               display this help and exit\n"
         "\n"
         "The file name takes the frame number through one %d conversion, e.g. %05d.\n";
}

int RunRenderCommand(const std::vector<std::string>& arguments) {
  const std::string command = "render";
  ExportOptions options;
  std::string error;
  if (!ParseExportOptions(arguments, false, options, error))
    return Fail(command, error, kExitUsage);
  if (options.help) {
    std::fputs(RenderUsage().c_str(), stdout);
    return 0;
  }
  if (options.outputs.size() != 1)
    return Fail(command, "give exactly one output file (OUT.png)", kExitUsage);
  if (options.size_given && options.screen_grid > 0)
    return Fail(command, "give --size or --screen-grid, not both", kExitUsage);
  exporter::ExportJob job;
  if (!ResolveView(options.from_set, options.from_view, options, job.view, error))
    return Fail(command, error, kExitFailed);
  job.view.adapter = options.adapter;
  job.threads = options.threads;
  job.grid = options.screen_grid > 0
                 ? exporter::GridForScreen(job.view, options.screen_grid)
                 : exporter::GridForSize(job.view, options.width, options.height);

  exporter::ExportControl control;
  SignalWatcher watcher(control);
  exporter::ExportStatus status;
  {
    std::unique_ptr<exporter::ProgressBar> bar;
    if (ShowsProgress(options))
      bar = std::make_unique<exporter::ProgressBar>(control, job.grid.Height, stderr);
    status = exporter::ExportPng(job, options.outputs[0], control, error);
  }
  if (status == exporter::ExportStatus::kFailed) return Fail(command, error, kExitFailed);
  if (status == exporter::ExportStatus::kCancelled)
    return Fail(command, "interrupted; no image was written", kExitInterrupted);
  return 0;
}

int RunZoomCommand(const std::vector<std::string>& arguments) {
  const std::string command = "zoom";
  ExportOptions options;
  std::string error;
  if (!ParseExportOptions(arguments, true, options, error)) return Fail(command, error, kExitUsage);
  if (options.help) {
    std::fputs(ZoomUsage().c_str(), stdout);
    return 0;
  }
  if (!options.from_set && !options.from_view)
    return Fail(command, "give view A with --from NAME or --from-view X Y SIDE", kExitUsage);
  if (!options.to_set && !options.to_view)
    return Fail(command, "give view B with --to NAME or --to-view X Y SIDE", kExitUsage);
  if (options.frames < 1)
    return Fail(command, "give the number of frames with --frames N", kExitUsage);
  const bool video = !options.video.empty();
  if (video ? !options.outputs.empty() : options.outputs.size() != 1)
    return Fail(command,
                video ? "with --video the frames go to the video only; give no file pattern"
                      : "give exactly one file name pattern (OUT-%05d.png)",
                kExitUsage);
  std::optional<exporter::FramePattern> pattern;
  if (!video) {
    pattern = exporter::FramePattern::Parse(options.outputs[0]);
    if (!pattern)
      return Fail(command,
                  "the file name '" + options.outputs[0] +
                      "' needs one %d conversion for the frame number, e.g. zoom-%05d.png",
                  kExitUsage);
  }
  exporter::FrameRange range{0, static_cast<int>(options.frames) - 1};
  if (!options.frames_range.empty()) {
    error =
        exporter::ParseFrameRange(options.frames_range, static_cast<int>(options.frames), range);
    if (!error.empty()) return Fail(command, error, kExitUsage);
  }
  if (video && (options.width % 2 != 0 || options.height % 2 != 0))
    return Fail(command, "a video needs an even width and height", kExitUsage);

  plane::View first = exporter::DefaultExportView();
  if (!ResolveView(options.from_set, options.from_view, options, first, error))
    return Fail(command, error, kExitFailed);
  plane::View last = exporter::DefaultExportView();
  ExportOptions no_overrides;
  if (!ResolveView(options.to_set, options.to_view, no_overrides, last, error))
    return Fail(command, error, kExitFailed);
  const exporter::ZoomPath path({first.XCoord, first.YCoord, first.SideLength},
                                {last.XCoord, last.YCoord, last.SideLength},
                                static_cast<int>(options.frames));

  std::optional<std::string> ffmpeg;
  exporter::VideoEncoder encoder;
  if (video) {
    ffmpeg = exporter::FindOnPath("ffmpeg");
    if (!ffmpeg) return Fail(command, exporter::FfmpegMissingText(), kExitFailed);
    // A stopped encoder shows as a failed write, not as the end of this program.
    std::signal(SIGPIPE, SIG_IGN);
  }

  exporter::ExportControl control;
  SignalWatcher watcher(control);
  if (video && !encoder.Open(*ffmpeg, options.video, options.width, options.height,
                             static_cast<int>(options.fps), error))
    return Fail(command, error, kExitFailed);
  exporter::ExportStatus status = exporter::ExportStatus::kDone;
  {
    std::unique_ptr<exporter::ProgressBar> bar;
    const int64_t total = static_cast<int64_t>(range.last - range.first + 1) * options.height;
    if (ShowsProgress(options))
      bar = std::make_unique<exporter::ProgressBar>(control, total, stderr);
    for (int frame = range.first; frame <= range.last && status == exporter::ExportStatus::kDone;
         ++frame) {
      const exporter::ZoomSquare square = path.Frame(frame);
      exporter::ExportJob job;
      job.view = first;
      job.view.XCoord = square.XCoord;
      job.view.YCoord = square.YCoord;
      job.view.SideLength = square.SideLength;
      job.view.adapter = options.adapter;
      job.threads = options.threads;
      job.grid = exporter::GridForSize(job.view, options.width, options.height);
      if (video) {
        exporter::RgbStreamSink sink(encoder.frames());
        status = exporter::RenderToSink(job, sink, control, error);
      } else {
        status = exporter::ExportPng(job, pattern->Name(frame), control, error);
      }
    }
  }
  if (status == exporter::ExportStatus::kDone && video && !encoder.Finish(error))
    status = exporter::ExportStatus::kFailed;
  if (status != exporter::ExportStatus::kDone) encoder.Abandon();
  if (status == exporter::ExportStatus::kFailed) return Fail(command, error, kExitFailed);
  if (status == exporter::ExportStatus::kCancelled)
    return Fail(command, "interrupted; the frame in progress was not written", kExitInterrupted);
  return 0;
}

}  // namespace vexa::cli
