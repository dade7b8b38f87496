#include "cli/export_commands.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "cli/option_table.h"
#include "dos/file_ops.h"
#include "dos/file_set.h"
#include "export/deep_square.h"
#include "export/export.h"
#include "export/png_notes.h"
#include "export/progress.h"
#include "export/supersample.h"
#include "export/video.h"
#include "export/zoom.h"
#include "export/zoom_frames.h"
#include "hardware/dos_errors.h"
#include "host/screen_picture.h"
#include "picture/picture_files.h"

// The views finer than doubles, counts beyond the program's and their raw data need
// MPFR and OpenEXR, which the native build has and the WebAssembly build has not.
#if VEXAPLOT_HAVE_DEEP
#include "deep/deep_view.h"
#include "export/deep_export.h"
#include "export/deep_verify.h"
#include "export/deep_zoom.h"
#include "export/raw_exr.h"
#endif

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
#ifndef __EMSCRIPTEN__
    // WebAssembly has neither; the watcher there looks every 100 ms.
    signal_fd_ = signalfd(-1, &signals_, SFD_CLOEXEC);
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
#endif
    // Without a thread to wait for them the signals keep their usual effect; an image
    // being written leaves nothing behind then either (see output_file.h).
    try {
      thread_ = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
      if (signal_fd_ >= 0) close(signal_fd_);
      if (stop_fd_ >= 0) close(stop_fd_);
      signal_fd_ = stop_fd_ = -1;
      pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
  }
  ~SignalWatcher() {
    if (!thread_.joinable()) return;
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
  bool interrupted() const {
    return interrupted_.load();
  }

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

bool ParseDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && errno == 0 && std::isfinite(value);
}

bool ParseSize(const std::string& text, int& width, int& height) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  const Result<long> w = WholeNumber(text.substr(0, x), 1, exporter::kMaxImageSide);
  const Result<long> h = WholeNumber(text.substr(x + 1), 1, exporter::kMaxImageSide);
  if (!w || !h) return false;
  width = static_cast<int>(*w);
  height = static_cast<int>(*h);
  return true;
}

// The largest count the program's own arithmetic takes; larger ones are counted by the
// deep-view library.
constexpr long kProgramCount = 32767;

// The options both commands share, read from the command line.
struct ExportOptions {
  std::optional<std::string> from_set;
  std::optional<plane::DecimalSquare> from_view;
  std::optional<std::string> to_set;
  std::optional<plane::DecimalSquare> to_view;
  std::optional<long> count;
  std::optional<long> offset;
  int width = 2048;
  int height = 2048;
  bool size_given = false;
  int screen_grid = 0;
  plane::Adapter adapter = plane::Adapter::kEga;
  bool adapter_given = false;
  int threads = 0;
  bool quiet = false;
  bool help = false;
  long frames = 0;
  std::string frames_range;
  std::string video;
  long fps = 30;
  bool resume = false;
  exporter::EndStyle end_style = exporter::EndStyle::kA;
  std::optional<std::string> from_png;
  std::optional<exporter::ColouringKind> colouring;
  std::optional<std::string> gradient;
  std::optional<long> cycle;
  std::optional<uint32_t> interior;
  int samples = 1;
  bool print_view = false;
  std::string raw;
  // How many pixels are checked a second way: 0 for none, -1 for all (--verify), or
  // as many spread over a view finer than doubles (--verify-pixels).
  int64_t verify = 0;
};

// A whole number within [low, high]; the message names what it is and the range.
OptionRow Number(std::string name, long low, long high, const std::string& what,
                 std::function<void(long)> store, std::string label,
                 std::vector<std::string> help) {
  return {{std::move(name)},
          1,
          [=](const std::vector<std::string>& values) -> Status {
            const Result<long> n = WholeNumber(values[0], low, high);
            if (!n)
              return Status::Error("invalid " + what + " '" + values[0] + "' (" +
                                   std::to_string(low) + " to " + std::to_string(high) + ")");
            store(*n);
            return Status();
          },
          std::move(label),
          std::move(help)};
}

// A view as decimal numbers of any length and exponent, kept as the digits given: the
// deep-view library's own check of them (their form, a side above 0, the magnitudes and
// the depth it reaches) on a grid of one pixel; the size is checked once it is known.
OptionRow Square(std::string name, std::optional<plane::DecimalSquare>& target, std::string label,
                 std::vector<std::string> help) {
  return {{std::move(name)},
          3,
          [&target](const std::vector<std::string>& values) -> Status {
            if (const Status digits = exporter::CheckViewDigits(values[0], values[1], values[2]);
                !digits) {
              return Status::Error("invalid view '" + values[0] + " " + values[1] + " " +
                                   values[2] + "': " + digits.message());
            }
            target = plane::DecimalSquare{values[0], values[1], values[2]};
            return Status();
          },
          std::move(label),
          std::move(help)};
}

// The options of either command, bound to where they are kept; `zoom` admits the
// zoom's own. The help lists them in this order.
OptionTable ExportTable(bool zoom, ExportOptions& options) {
  OptionTable table(23);
  if (!zoom) {
    table.Add(TextRow("--from", options.from_set, "--from NAME",
                      {"the view of the saved set NAME (NAME.prm): corner, side,",
                       "count, colour offset and palette"}));
    table.Add(Square("--view", options.from_view, "--view X Y SIDE",
                     {"the square with lower-left corner (X, Y) and side SIDE",
                      "(default -2 -1.25 2.55), with the default palette"}));
    table.Add(TextRow("--from-png", options.from_png, "--from-png FILE",
                      {"the view and the colouring of a PNG this command wrote"}));
  } else {
    table.Add(TextRow("--from", options.from_set, "--from NAME",
                      {"view A from the saved set NAME (count, offset, palette too)"}));
    table.Add(Square("--from-view", options.from_view, "--from-view X Y SIDE",
                     {"view A given directly"}));
    table.Add(TextRow("--to", options.to_set, "--to NAME", {"view B from the saved set NAME"}));
    table.Add(
        Square("--to-view", options.to_view, "--to-view X Y SIDE", {"view B given directly"}));
    table.Add(Number("--frames", 1, 1'000'000, "frame count",
                     [&options](long n) { options.frames = n; }, "--frames N",
                     {"number of frames; frame 0 is A, frame N-1 is B"}));
    table.Add(TextRow("--frames-range", options.frames_range, "--frames-range I:J",
                      {"render only frames I to J (each frame depends only on its",
                       "number, so a sequence can be split over machines)"}));
  }
  const std::string shared_label =
      zoom ? "--count N, --offset N, --size WxH, --adapter E|C, --threads N, --verify, --quiet"
           : "";
  table.Add(Number(
      "--count", 1, exporter::kLargestExportCount, "count",
      [&options](long n) { options.count = n; }, zoom ? shared_label : "--count N",
      zoom ? std::vector<std::string>{"as for vexaplot render; count and offset "
                                      "default to A's"}
           : std::vector<std::string>{"maximum iteration count, 1 to 2147483647 (default",
                                      "100); above 32767 the real iteration counts"}));
  table.Add(Number("--offset", -32768, 32767, "offset", [&options](long n) { options.offset = n; },
                   zoom ? "" : "--offset N", {"colour offset (default 0)"}));
  table.Add({{"--size"},
             1,
             [&options](const std::vector<std::string>& values) -> Status {
               if (!ParseSize(values[0], options.width, options.height))
                 return Status::Error("invalid size '" + values[0] +
                                      "' (WxH, each side 1 to 65535)");
               options.size_given = true;
               return Status();
             },
             zoom ? "" : "--size WxH",
             {"image size, square pixels (default 2048x2048); the view's",
              "square fits the shorter side, centred"}});
  if (!zoom) {
    table.Add(Number("--screen-grid", 1, exporter::kMaxImageSide / plane::kPicWidth, "screen grid",
                     [&options](long k) { options.screen_grid = static_cast<int>(k); },
                     "--screen-grid K",
                     {"the program's own pixel grid refined K times: 465K x 350K",
                      "(465K x 200K with --adapter C); K = 1 is the screen"}));
  }
  table.Add({{"--adapter"},
             1,
             [&options](const std::vector<std::string>& values) -> Status {
               options.adapter_given = true;
               if (values[0] == "E" || values[0] == "e") {
                 options.adapter = plane::Adapter::kEga;
               } else if (values[0] == "C" || values[0] == "c") {
                 options.adapter = plane::Adapter::kCga;
               } else {
                 return Status::Error("invalid adapter '" + values[0] + "' (E or C)");
               }
               return Status();
             },
             zoom ? "" : "--adapter E|C",
             {"EGA colours through the palette (default) or CGA black", "and white"}});
  table.Add({{"--colours"},
             1,
             [&options](const std::vector<std::string>& values) -> Status {
               VEXA_TRY_ASSIGN(kind, exporter::ParseColouringKind(values[0]));
               options.colouring = kind;
               return Status();
             },
             "--colours MODE",
             {"program (default): the screen's 16 colours; smooth: the",
              "count and a fraction through a gradient; cyclic: the",
              "same, the gradient forwards and back every --cycle N"}});
  table.Add(TextRow("--gradient", options.gradient, "--gradient NAME|FILE",
                    {"palette (default: the view's own colours), ember, ocean,",
                     "grey, or a file of stops, one \"POSITION #rrggbb\" a line"}));
  table.Add(Number("--cycle", 1, exporter::kMaxCycle, "cycle",
                   [&options](long n) { options.cycle = n; }, "--cycle N",
                   {"counts per repeat of a cyclic colouring (default 64)"}));
  table.Add({{"--interior"},
             1,
             [&options](const std::vector<std::string>& values) -> Status {
               const Result<uint32_t> rgb = exporter::ParseRgb(values[0]);
               if (!rgb) return Status::Error("invalid colour '" + values[0] + "' (#rrggbb)");
               options.interior = *rgb;
               return Status();
             },
             "--interior #rrggbb",
             {"the colour of the set (default: the view's colour 0)"}});
  table.Add(Number("--samples", 1, exporter::kMaxSamples, "sample count",
                   [&options](long n) { options.samples = static_cast<int>(n); }, "--samples N",
                   {"N x N samples a pixel, averaged in linear light (1 to 16)"}));
  table.Add(TextRow("--raw", options.raw, zoom ? "--raw RAW-%05d.exr" : "--raw FILE.exr",
                    zoom ? std::vector<std::string>{"each frame's raw data too, as for vexaplot "
                                                    "render"}
                         : std::vector<std::string>{"the raw data too: each pixel's count (channel "
                                                    "N, 32-bit",
                                                    "unsigned) and smooth fraction (NF, float) in "
                                                    "OpenEXR"}));
  table.Add({{"--verify-pixels"},
             1,
             [&options](const std::vector<std::string>& values) -> Status {
               const Result<long> n = WholeNumber(values[0], 1, 1'000'000'000);
               if (!n)
                 return Status::Error("invalid pixel count '" + values[0] +
                                      "' for --verify-pixels (1 to 1000000000)");
               options.verify = *n;
               return Status();
             },
             "--verify-pixels N",
             {"check N pixels spread over a view finer than doubles",
              "against direct MPFR iteration; exit 1 if any differ"}});
  table.Add(FlagRow({"--print-view"}, options.print_view, "--print-view",
                    {"print the view as options for another command"}));
  OptionRow threads = ThreadsRow(options.threads, "evaluate on N threads (default: one per core)");
  if (zoom) threads.label.clear();
  table.Add(std::move(threads));
  table.Add({{"--verify"},
             0,
             [&options](const std::vector<std::string>&) {
               options.verify = -1;
               return Status();
             },
             zoom ? "" : "--verify",
             {"compute every pixel a second way (the straight loop of",
              "the program's arithmetic, or direct MPFR iteration for a",
              "view finer than doubles) and report how many differ; exit", "1 if any does"}});
  table.Add(FlagRow({"--quiet", "-q"}, options.quiet, zoom ? "" : "--quiet", {"no progress bar"}));
  if (zoom) {
    table.Add(TextRow("--video", options.video, "--video OUT.mp4",
                      {"encode the frames with ffmpeg (H.264, yuv420p; yuv444p",
                       "for smooth colours or samples) instead of PNG files"}));
    table.Add(Number("--fps", 1, 240, "frame rate", [&options](long n) { options.fps = n; },
                     "--fps N", {"frames per second of the video (default 30)"}));
    table.Add(FlagRow({"--resume"}, options.resume, "--resume",
                      {"skip the frames whose PNG files are already complete"}));
    table.Add(
        {{"--end-style"},
         1,
         [&options](const std::vector<std::string>& values) -> Status {
           VEXA_TRY_ASSIGN(style, exporter::ParseEndStyle(values[0]));
           options.end_style = style;
           return Status();
         },
         "--end-style STYLE",
         {"count, offset and palette of every frame: A's (default),",
          "B's, or interpolate: the count and offset going from A's", "to B's, with B's palette"}});
  }
  table.Add(FlagRow({"--help", "-h"}, options.help, "--help", {"display this help and exit"}));
  return table;
}

// The view the options name: a saved set or the given square, then the count and
// offset when given. The options themselves are already checked; what fails here is a
// set that cannot be read or holds values the export cannot use.
// The square as the doubles the program would read it as; nothing when a number is beyond
// double's range or the side is not a normal double above 0.
std::optional<exporter::ZoomSquare> SquareInDoubles(const plane::DecimalSquare& square) {
  exporter::ZoomSquare doubles;
  if (!ParseDouble(square.x, doubles.XCoord) || !ParseDouble(square.y, doubles.YCoord) ||
      !ParseDouble(square.side, doubles.SideLength) || !std::isnormal(doubles.SideLength) ||
      doubles.SideLength <= 0.0)
    return std::nullopt;
  return doubles;
}

// A view the options name, with everything the program's arithmetic and the deep-view
// library need of it: the view in doubles (its palette, adapter and offset always
// count), with its square as its decimal digits and its count, which may exceed the
// program's. in_doubles tells whether the square reads as doubles at all.
struct NamedView {
  plane::View view;
  bool in_doubles = true;
};

// The view the options name: a saved set or the given square, then the count and
// offset when given. The options themselves are already checked; what fails here is a
// set that cannot be read or holds values the export cannot use.
Result<NamedView> ResolveView(const std::optional<std::string>& set,
                              const std::optional<plane::DecimalSquare>& given,
                              const std::optional<long>& count, const std::optional<long>& offset,
                              plane::View view) {
  NamedView named;
  std::optional<exporter::ZoomSquare> square;
  if (given) {
    square = SquareInDoubles(*given);
    named.in_doubles = square.has_value();
  }
  if (set) {
    VEXA_TRY_ASSIGN(saved, ReadSavedView(*set));
    view = saved;
  } else if (square) {
    view.XCoord = square->XCoord;
    view.YCoord = square->YCoord;
    view.SideLength = square->SideLength;
  }
  view.wide_count = count ? *count : view.MaxCount;
  if (count && *count <= kProgramCount) view.MaxCount = static_cast<int16_t>(*count);
  if (!count && view.MaxCount < 1) {
    return Status::Error("the set's maximum count " + std::to_string(view.MaxCount) +
                         " is outside 1 to 32767; give one with --count");
  }
  if (offset) view.ColorOffset = static_cast<int16_t>(*offset);
  if (!(view.SideLength > 0.0) || !std::isfinite(view.SideLength) || !std::isfinite(view.XCoord) ||
      !std::isfinite(view.YCoord)) {
    return Status::Error("the view's side must be above 0 and its corner finite");
  }
  view.square = given && !set ? *given
                              : plane::DecimalSquare{exporter::ExactText(view.XCoord),
                                                     exporter::ExactText(view.YCoord),
                                                     exporter::ExactText(view.SideLength)};
  named.view = view;
  return named;
}

// The wrong uses the options cannot see one by one; each is a usage error.
Status CheckCombination(const ExportOptions& options, const char* view_option) {
  if (options.from_set && options.from_view)
    return Status::Error(std::string("give --from NAME or ") + view_option + " X Y SIDE, not both");
  if (options.to_set && options.to_view)
    return Status::Error("give --to NAME or --to-view X Y SIDE, not both");
  if (int(options.from_set.has_value()) + int(options.from_view.has_value()) +
          int(options.from_png.has_value()) >
      1)
    return Status::Error(std::string("give one of --from NAME, --from-png FILE and ") +
                         view_option + " X Y SIDE");
  // A PNG's own colouring may be smooth or cyclic; that is checked once it is read.
  if (!options.from_png) {
    const auto kind = options.colouring.value_or(exporter::ColouringKind::kProgram);
    if ((options.gradient || options.interior) && kind == exporter::ColouringKind::kProgram)
      return Status::Error("--gradient and --interior need --colours smooth or cyclic");
    if (options.cycle && kind != exporter::ColouringKind::kCyclic)
      return Status::Error("--cycle needs --colours cyclic");
  }
  // An offset above the count leaves no count for any colour but 1; given on the
  // command line it is a slip. A saved set keeps whatever the program let it have.
  if (options.count && options.offset && *options.offset > *options.count)
    return Status::Error("the offset " + std::to_string(*options.offset) +
                         " is larger than the count " + std::to_string(*options.count));
  return Status();
}

// The colouring the options give for the view; the gradient file is read here.
Result<exporter::Colouring> ResolveColouring(const ExportOptions& options, const plane::View& view,
                                             const exporter::Colouring* from_png = nullptr) {
  exporter::Colouring colouring =
      from_png && (!options.colouring || *options.colouring == from_png->kind)
          ? *from_png
          : exporter::DefaultColouring(
                options.colouring.value_or(exporter::ColouringKind::kProgram), view);
  if (options.gradient) {
    const std::string& name = *options.gradient;
    if (name == "palette" || name == "ember" || name == "ocean" || name == "grey") {
      VEXA_TRY_ASSIGN(gradient,
                      exporter::BuiltInGradient(name, exporter::DisplayColors(view),
                                                view.adapter == plane::Adapter::kEga ? 15 : 1));
      colouring.gradient = gradient;
    } else {
      VEXA_TRY_ASSIGN(gradient, exporter::ReadGradientFile(name));
      colouring.gradient = gradient;
    }
  }
  if (options.cycle) colouring.cycle = static_cast<int>(*options.cycle);
  if (options.interior) colouring.interior = *options.interior;
  return colouring;
}

// The view as options another command takes.
std::string ViewLine(const plane::View& view) {
  return "--view " + exporter::ExactText(view.XCoord) + " " + exporter::ExactText(view.YCoord) +
         " " + exporter::ExactText(view.SideLength) + " --count " + std::to_string(view.MaxCount) +
         " --offset " + std::to_string(view.ColorOffset);
}

// Whether a file name ends in ".png", in any letter case: the only format written.
bool NamesPng(const std::string& name) {
  if (name.size() < 4) return false;
  std::string end = name.substr(name.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png";
}

#if !VEXAPLOT_HAVE_DEEP
constexpr const char* kNoDeepViews =
    "views finer than doubles and counts beyond 32767 need the native build, with MPFR";
constexpr const char* kNoRawData = "--raw writes OpenEXR, which only the native build has";
#endif

int Fail(const std::string& command, const std::string& message, int status) {
  std::fprintf(stderr, "vexaplot %s: %s\n", command.c_str(), message.c_str());
  if (status == kExitUsage)
    std::fprintf(stderr, "Try 'vexaplot %s --help' for more information.\n", command.c_str());
  return status;
}

bool ShowsProgress(const ExportOptions& options) {
  return !options.quiet && isatty(STDERR_FILENO);
}

// The outcome of --verify: its report on the standard output, and failure when any
// pixel differs.
int VerifyOutcome(const std::string& command, const exporter::VerifyReport& report) {
  std::printf("%s\n", exporter::VerifyReportText(report).c_str());
  std::fflush(stdout);
  if (report.differing > 0) {
    return Fail(command, "the image differs from its second evaluation", kExitFailed);
  }
  return 0;
}

#if VEXAPLOT_HAVE_DEEP
// The view as options another command takes, with the digits it was given.
std::string DeepViewLine(const plane::DecimalSquare& square, int64_t count, int offset) {
  return "--view " + square.x + " " + square.y + " " + square.side + " --count " +
         std::to_string(count) + " --offset " + std::to_string(offset);
}

// The verification of a deep picture's kept pixels, reported on standard output; the
// exit status when it ends the command (1 when any pixel differs, 130 when interrupted),
// 0 when all agree.
int ReportVerification(const std::string& command, const exporter::DeepExportResult& result,
                       const ExportOptions& options, const exporter::ExportControl& control,
                       const SignalWatcher& watcher) {
  const deep::VerifyReport report = exporter::VerifyDeepSamples(
      result.grid, result.samples, exporter::ThreadCountFor(options.threads), &control.cancel);
  if (watcher.interrupted())
    return Fail(command, "interrupted while verifying; the image was written", kExitInterrupted);
  std::printf("%s\n", exporter::VerifyReportText(report).c_str());
  return report.differ > 0 ? kExitFailed : 0;
}

// `render` of a view finer than doubles, or with a count beyond the program's: the
// deep-view library draws it, in the colours the options give.
int RenderDeep(const std::string& command, const ExportOptions& options, const NamedView& named,
               const exporter::ExportJob& shallow, const std::string& output) {
  // The shallow job's view is the named one as it is shown: its digits, count, palette,
  // adapter and offset.
  const Result<deep::DeepView> checked =
      deep::ParseDeepView(shallow.view, options.width, options.height);
  if (!checked) return Fail(command, checked.message(), kExitUsage);
  exporter::DeepJob job;
  job.view = *checked;
  job.colouring = shallow.colouring;
  job.samples = options.samples;
  job.threads = options.threads;
  if (options.verify != 0) {
    job.verify_stride = options.verify < 0 ? 1
                                           : exporter::VerifyStride(
                                                 options.width * options.samples,
                                                 options.height * options.samples, options.verify);
  }
  if (options.print_view)
    std::printf(
        "%s\n",
        DeepViewLine(named.view.square, named.view.wide_count, job.view.view.ColorOffset).c_str());
  // The grid of the samples must be one the library can draw too.
  if (const Result<deep::DeepView> grid = exporter::SampleGrid(job); !grid)
    return Fail(command, grid.message(), kExitUsage);

  exporter::ExportControl control;
  SignalWatcher watcher(control);
  dos::FileOps file_ops;
  Result<exporter::DeepExportResult> result = Status::Error("not drawn");
  {
    std::unique_ptr<exporter::ProgressBar> bar;
    if (ShowsProgress(options))
      bar = std::make_unique<exporter::ProgressBar>(control, options.height, stderr);
    result = exporter::ExportDeep(job, output, options.raw, control, file_ops);
  }
  if (!result) return Fail(command, result.message(), kExitFailed);
  if (result->status == exporter::ExportStatus::kCancelled)
    return Fail(command, "interrupted; no image was written", kExitInterrupted);
  if (job.verify_stride > 0) return ReportVerification(command, *result, options, control, watcher);
  return 0;
}

// One end of a zoom: the view the options name, with the adapter the frames show.
struct ZoomEnd {
  NamedView named;
  plane::View look;
};

// The count, offset and palette of a frame at t (0 at A, 1 at B), as FrameView gives them
// for the program's zooms, with counts of any size.
std::pair<plane::View, int64_t> FrameLook(const ZoomEnd& a, const ZoomEnd& b, double t, bool last,
                                          exporter::EndStyle style) {
  plane::View look = style == exporter::EndStyle::kA ? a.look : b.look;
  look.adapter = a.look.adapter;
  int64_t count =
      style == exporter::EndStyle::kA ? a.named.view.wide_count : b.named.view.wide_count;
  if (style == exporter::EndStyle::kInterpolate && !last) {
    const double geometric =
        std::exp(std::log(static_cast<double>(a.named.view.wide_count)) * (1 - t) +
                 std::log(static_cast<double>(b.named.view.wide_count)) * t);
    count = std::clamp<int64_t>(std::llround(geometric), 1, exporter::kLargestExportCount);
    look.ColorOffset =
        static_cast<int16_t>(std::lround(a.look.ColorOffset * (1 - t) + b.look.ColorOffset * t));
  }
  return {look, count};
}

// `zoom` beyond doubles: the frames equally spaced in log(side) along the path in MPFR,
// one after another on all threads. The frames the program can express are drawn with
// its arithmetic; the others by the deep-view library, around one reference orbit and
// table built for the deepest of them and wide enough for the widest, wherever it serves.
int ZoomDeep(const std::string& command, const ExportOptions& options, const ZoomEnd& a,
             const ZoomEnd& b, const exporter::Colouring& colouring, const std::vector<int>& frames,
             const std::optional<exporter::FramePattern>& pattern,
             const std::optional<exporter::FramePattern>& raw_pattern) {
  const int width = options.width * options.samples;
  const int height = options.height * options.samples;
  mpfr_prec_t precision = 64;
  for (const ZoomEnd* end : {&a, &b}) {
    const Result<deep::DeepView> checked = deep::ParseDeepView(end->named.view, width, height);
    if (!checked) return Fail(command, checked.message(), kExitUsage);
    precision = std::max(precision, checked->precision);
  }
  const int frame_count = static_cast<int>(options.frames);
  const exporter::DeepZoomPath path(a.named.view.square, b.named.view.square, frame_count,
                                    precision + 64);

  // What each frame is: its look, and either the program's job or the library's.
  struct Frame {
    int number = 0;
    std::optional<exporter::ExportJob> shallow;
    std::optional<exporter::DeepJob> deep;
  };
  std::vector<Frame> plan;
  for (const int number : frames) {
    const double t = frame_count > 1 ? static_cast<double>(number) / (frame_count - 1) : 0.0;
    const auto [look, count] =
        FrameLook(a, b, t, frame_count > 1 && number == frame_count - 1, options.end_style);
    const plane::DecimalSquare square = path.Frame(number);
    Frame frame;
    frame.number = number;
    const std::optional<exporter::ZoomSquare> doubles = SquareInDoubles(square);
    if (doubles && count <= kProgramCount) {
      exporter::ExportJob job;
      job.view = look;
      job.view.XCoord = doubles->XCoord;
      job.view.YCoord = doubles->YCoord;
      job.view.SideLength = doubles->SideLength;
      job.view.MaxCount = static_cast<int16_t>(count);
      job.threads = options.threads;
      job.colouring = colouring;
      job.samples = options.samples;
      job.grid = exporter::GridForSize(job.view, width, height);
      if (exporter::GridTellsPixelsApart(job.grid)) frame.shallow = job;
    }
    if (!frame.shallow) {
      plane::View shown = look;
      shown.square = square;
      shown.wide_count = count;
      const Result<deep::DeepView> checked =
          deep::ParseDeepView(shown, options.width, options.height);
      if (!checked) return Fail(command, checked.message(), kExitUsage);
      exporter::DeepJob job;
      job.view = *checked;
      job.colouring = colouring;
      job.samples = options.samples;
      job.threads = options.threads;
      if (options.verify != 0)
        job.verify_stride =
            options.verify < 0 ? 1 : exporter::VerifyStride(width, height, options.verify);
      frame.deep = job;
    }
    if (options.print_view) {
      std::printf("frame %d: %s\n", number, DeepViewLine(square, count, look.ColorOffset).c_str());
    }
    plan.push_back(std::move(frame));
  }

  // The sides shrink or grow steadily along the path, so the deepest and the widest of
  // the library's frames are at its ends.
  std::shared_ptr<const deep::DeepReference> reference;
  {
    const Frame* deepest = nullptr;
    const Frame* widest = nullptr;
    for (const Frame& frame : plan) {
      if (!frame.deep) continue;
      if (!deepest || frame.deep->view.step_exponent < deepest->deep->view.step_exponent)
        deepest = &frame;
      if (!widest || frame.deep->view.step_exponent > widest->deep->view.step_exponent)
        widest = &frame;
    }
    if (deepest && widest != deepest) {
      const Result<deep::DeepView> deep_grid = exporter::SampleGrid(*deepest->deep);
      const Result<deep::DeepView> wide_grid = exporter::SampleGrid(*widest->deep);
      if (!deep_grid) return Fail(command, deep_grid.message(), kExitUsage);
      if (!wide_grid) return Fail(command, wide_grid.message(), kExitUsage);
      reference = deep::DeepReference::Build(*deep_grid, deepest->deep->tolerance, &*wide_grid);
    }
  }

  // Without a file pattern the frames go to the video, in their order.
  std::optional<std::string> ffmpeg;
  exporter::VideoEncoder encoder;
  std::string error;
  if (!pattern) {
    ffmpeg = exporter::FindOnPath("ffmpeg");
    if (!ffmpeg) return Fail(command, exporter::FfmpegMissingText(), kExitFailed);
    // A stopped encoder shows as a failed write, not as the end of this program.
    std::signal(SIGPIPE, SIG_IGN);
  }
  exporter::ExportControl control;
  SignalWatcher watcher(control);
  const bool true_colour =
      colouring.kind != exporter::ColouringKind::kProgram || options.samples > 1;
  if (!pattern) {
    if (const Status opened = encoder.Open(*ffmpeg, options.video, options.width, options.height,
                                           static_cast<int>(options.fps), true_colour);
        !opened)
      return Fail(command, opened.message(), kExitFailed);
  }
  dos::FileOps file_ops;
  std::unique_ptr<exporter::ProgressBar> bar;
  if (ShowsProgress(options)) {
    const int64_t rows = static_cast<int64_t>(plan.size()) * options.height * (raw_pattern ? 2 : 1);
    bar = std::make_unique<exporter::ProgressBar>(control, rows, stderr,
                                                  static_cast<int>(plan.size()));
  }
  int64_t differ = 0;
  for (Frame& frame : plan) {
    const std::string raw_name = raw_pattern ? raw_pattern->Name(frame.number) : "";
    if (frame.shallow) {
      Result<exporter::ExportStatus> status = exporter::ExportStatus::kDone;
      if (pattern) {
        status =
            exporter::ExportPng(*frame.shallow, pattern->Name(frame.number), control, file_ops);
        control.frames_done.fetch_add(1);
      } else {
        // One frame at a time: the sequence adds the frame to the progress itself.
        status = exporter::StreamFrames(
            {frame.number}, [&](int) { return *frame.shallow; }, encoder.frames(), options.threads,
            control);
      }
      if (status && *status == exporter::ExportStatus::kDone && raw_pattern)
        status = exporter::ExportShallowRaw(*frame.shallow, raw_name, control, file_ops);
      if (!status) {
        encoder.Abandon();
        return Fail(command, status.message(), kExitFailed);
      }
      if (*status == exporter::ExportStatus::kCancelled) break;
      continue;
    }
    frame.deep->reference = reference;
    Result<exporter::DeepExportResult> result =
        pattern ? exporter::ExportDeep(*frame.deep, pattern->Name(frame.number), raw_name, control,
                                       file_ops)
                : exporter::StreamDeep(*frame.deep, encoder.frames(), control);
    if (result && result->status == exporter::ExportStatus::kDone && raw_pattern) {
      if (pattern) {
        // Both files came from one pass; the progress counts the raw data's rows too.
        control.rows_done.fetch_add(options.height);
      } else {
        // The video took the picture; the raw data is a pass of its own.
        result = exporter::ExportDeep(*frame.deep, "", raw_name, control, file_ops);
      }
    }
    if (!result) {
      encoder.Abandon();
      return Fail(command, result.message(), kExitFailed);
    }
    if (result->status == exporter::ExportStatus::kCancelled) break;
    control.frames_done.fetch_add(1);
    if (frame.deep->verify_stride > 0) {
      const deep::VerifyReport report =
          exporter::VerifyDeepSamples(result->grid, result->samples,
                                      exporter::ThreadCountFor(options.threads), &control.cancel);
      if (watcher.interrupted()) break;
      std::printf("frame %d: %s\n", frame.number, exporter::VerifyReportText(report).c_str());
      differ += report.differ;
    }
  }
  bar.reset();
  if (watcher.interrupted() || control.cancel.load()) {
    encoder.Abandon();
    return Fail(command,
                pattern ? "interrupted; the frame in progress was not written (--resume goes "
                          "on from there)"
                        : "interrupted; no video was written",
                kExitInterrupted);
  }
  if (!pattern) {
    if (const Status finished = encoder.Finish(); !finished)
      return Fail(command, finished.message(), kExitFailed);
  }
  return differ > 0 ? kExitFailed : 0;
}

#endif  // VEXAPLOT_HAVE_DEEP

}  // namespace

Result<plane::View> ReadSavedView(const std::string& name) {
  std::string base = name;
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".prm") == 0)
    base.resize(base.size() - 4);
  const std::string path = base + ".prm";
  // Read as a load reads a set: under the folder's lock, after any save left unfinished
  // there has been completed, and with the name matched regardless of letter case.
  dos::FileOps file_ops;
  const auto files = dos::ReadFileSet(file_ops, {path});
  if (!files)
    return Status::Error("cannot read the set '" + path +
                         "': " + hardware::DosErrorText(files.error()));
  picture::PictureParameters parameters;
  if (const Status parsed = picture::ParseParameterFile(files->front(), parameters); !parsed)
    return Status::Error("cannot read the set '" + path +
                         "': " + hardware::DosErrorText(parsed.error()));
  return parameters.view;
}

std::string RenderUsage() {
  ExportOptions options;
  return "Usage: vexaplot render [OPTION]... OUT.png\n"
         "Renders one view with the program's own arithmetic into a PNG file.\n"
         "\n" +
         ExportTable(false, options).Help();
}

std::string ZoomUsage() {
  ExportOptions options;
  return "Usage: vexaplot zoom [OPTION]... --frames N OUT-%05d.png\n"
         "Renders a steady zoom from view A to view B as numbered PNG files or a video.\n"
         "\n" +
         ExportTable(true, options).Help() +
         "\n"
         "The file name takes the frame number through one %d conversion, e.g. %05d.\n";
}

int RunRenderCommand(const std::vector<std::string>& arguments) {
  const std::string command = "render";
  ExportOptions options;
  const Result<std::vector<std::string>> outputs = ExportTable(false, options).Parse(arguments);
  if (!outputs) return Fail(command, outputs.message(), kExitUsage);
  if (options.help) {
    std::fputs(RenderUsage().c_str(), stdout);
    return 0;
  }
  if (outputs->size() != 1)
    return Fail(command, "give exactly one output file (OUT.png)", kExitUsage);
  const std::string& output = outputs->front();
  if (!NamesPng(output))
    return Fail(command,
                "the output '" + output +
                    "' is not a .png file name; PNG is the "
                    "only format written",
                kExitUsage);
  if (options.size_given && options.screen_grid > 0)
    return Fail(command, "give --size or --screen-grid, not both", kExitUsage);
  if (const Status combination = CheckCombination(options, "--view"); !combination)
    return Fail(command, combination.message(), kExitUsage);
  std::optional<exporter::PngView> png_view;
  if (options.from_png) {
    const Result<exporter::ImageNotes> notes = exporter::ReadPngNotes(*options.from_png);
    if (!notes) return Fail(command, notes.message(), kExitFailed);
    Result<exporter::PngView> read = exporter::ViewFromNotes(*notes);
    if (!read)
      return Fail(command, "cannot take a view from '" + *options.from_png + "': " + read.message(),
                  kExitFailed);
    png_view = *read;
  }
  // A PNG's view keeps its digits and its count, as the command line would give them.
  std::optional<plane::DecimalSquare> square = options.from_view;
  std::optional<long> count = options.count;
  if (png_view) {
    square = png_view->view.square;
    if (!count) count = static_cast<long>(plane::CountOf(png_view->view));
  }
  const Result<NamedView> named =
      ResolveView(options.from_set, square, count, options.offset,
                  png_view ? png_view->view : exporter::DefaultExportView());
  if (!named) return Fail(command, named.message(), kExitFailed);
  exporter::ExportJob job;
  job.view = named->view;
  job.view.adapter = options.adapter_given || !png_view ? options.adapter : png_view->view.adapter;
  job.threads = options.threads;
  const Result<exporter::Colouring> colouring =
      ResolveColouring(options, job.view, png_view ? &png_view->colouring : nullptr);
  if (colouring && options.from_png) {
    if ((options.gradient || options.interior) &&
        colouring->kind == exporter::ColouringKind::kProgram)
      return Fail(command, "--gradient and --interior need --colours smooth or cyclic", kExitUsage);
    if (options.cycle && colouring->kind != exporter::ColouringKind::kCyclic)
      return Fail(command, "--cycle needs --colours cyclic", kExitUsage);
  }
  if (!colouring) return Fail(command, colouring.message(), kExitFailed);
  job.colouring = *colouring;
  job.samples = options.samples;
#if !VEXAPLOT_HAVE_DEEP
  if (!options.raw.empty()) return Fail(command, kNoRawData, kExitUsage);
#else
  if (!options.raw.empty()) {
    if (!exporter::NamesExr(options.raw))
      return Fail(command,
                  "the raw data '" + options.raw +
                      "' is not an .exr file name; OpenEXR is the only raw format written",
                  kExitUsage);
    if (options.samples > 1)
      return Fail(command, "--raw writes one count a pixel; give it without --samples", kExitUsage);
  }
#endif
  // The samples are the pixels of the image that many times larger.
  job.grid = options.screen_grid > 0
                 ? exporter::GridForScreen(job.view, options.screen_grid * options.samples)
                 : exporter::GridForSize(job.view, options.width * options.samples,
                                         options.height * options.samples);
  const bool deep = !named->in_doubles || named->view.wide_count > kProgramCount ||
                    !exporter::GridTellsPixelsApart(job.grid);
  if (deep) {
    if (options.screen_grid > 0)
      return Fail(command,
                  "--screen-grid draws the program's own grid, and this view is finer than "
                  "doubles or counts beyond 32767; give --size",
                  kExitUsage);
#if VEXAPLOT_HAVE_DEEP
    return RenderDeep(command, options, *named, job, output);
#else
    return Fail(command, kNoDeepViews, kExitUsage);
#endif
  }
  if (options.verify > 0)
    return Fail(command,
                "--verify-pixels checks views finer than doubles; this one is drawn with the "
                "program's own arithmetic, which --verify checks",
                kExitUsage);
  // A set drawn with CURVETRACE looks, on its own screen, the way the walks fill it;
  // on the screen's own grid it is drawn the same way, by the program's drawing. Finer
  // grids and other sizes have no screen to equal and keep the band evaluation.
  if (job.view.TraceOn != 0 && options.screen_grid == 1 && options.samples == 1 &&
      job.colouring.kind == exporter::ColouringKind::kProgram)
    job.drawn = host::DrawScreenPicture(job.view, options.threads);
  // The second way computes each pixel's count on its own, in the program's colours:
  // a picture coloured otherwise, averaged from samples or filled by the walks of a
  // traced drawing has no such pixel to compare with.
  exporter::VerifyReport report;
  if (options.verify) {
    if (job.colouring.kind != exporter::ColouringKind::kProgram || job.samples != 1 ||
        !job.drawn.empty())
      return Fail(command,
                  "--verify checks the program's colours of evaluated pixels: it needs "
                  "--colours program and --samples 1, and no CURVETRACE set at --screen-grid 1",
                  kExitUsage);
    job.verify = &report;
  }
  if (options.print_view) std::printf("%s\n", ViewLine(job.view).c_str());

  exporter::ExportControl control;
  SignalWatcher watcher(control);
  dos::FileOps file_ops;
  Result<exporter::ExportStatus> status = exporter::ExportStatus::kDone;
  bool image_written = false;
  {
    std::unique_ptr<exporter::ProgressBar> bar;
    const int64_t image_rows = job.grid.Height / job.samples;
    if (ShowsProgress(options))
      bar = std::make_unique<exporter::ProgressBar>(
          control, options.raw.empty() ? image_rows : 2 * image_rows, stderr);
    status = exporter::ExportPng(job, output, control, file_ops);
    image_written = status && *status == exporter::ExportStatus::kDone;
    if (image_written && !options.raw.empty()) {
#if VEXAPLOT_HAVE_DEEP
      status = exporter::ExportShallowRaw(job, options.raw, control, file_ops);
#else
      status = Status::Error(kNoRawData);
#endif
    }
  }
  if (!status) return Fail(command, status.message(), kExitFailed);
  if (*status == exporter::ExportStatus::kCancelled)
    return Fail(command,
                image_written ? "interrupted; the raw data was not written"
                              : "interrupted; no image was written",
                kExitInterrupted);
  return options.verify != 0 ? VerifyOutcome(command, report) : 0;
}

int RunZoomCommand(const std::vector<std::string>& arguments) {
  const std::string command = "zoom";
  ExportOptions options;
  const Result<std::vector<std::string>> outputs = ExportTable(true, options).Parse(arguments);
  if (!outputs) return Fail(command, outputs.message(), kExitUsage);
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
  if (const Status combination = CheckCombination(options, "--from-view"); !combination)
    return Fail(command, combination.message(), kExitUsage);
  const bool video = !options.video.empty();
  if (video ? !outputs->empty() : outputs->size() != 1)
    return Fail(command,
                video ? "with --video the frames go to the video only; give no file pattern"
                      : "give exactly one file name pattern (OUT-%05d.png)",
                kExitUsage);
  std::optional<exporter::FramePattern> pattern;
  if (!video) {
    const std::string& output = outputs->front();
    pattern = exporter::FramePattern::Parse(output);
    if (!pattern)
      return Fail(command,
                  "the file name '" + output +
                      "' needs one %d conversion for the frame number, e.g. zoom-%05d.png",
                  kExitUsage);
    if (!NamesPng(output))
      return Fail(command,
                  "the file name '" + output +
                      "' is not a .png file name; PNG is the "
                      "only format written",
                  kExitUsage);
  }
  exporter::FrameRange range{0, static_cast<int>(options.frames) - 1};
  if (!options.frames_range.empty()) {
    const Result<exporter::FrameRange> parsed =
        exporter::ParseFrameRange(options.frames_range, static_cast<int>(options.frames));
    if (!parsed) return Fail(command, parsed.message(), kExitUsage);
    range = *parsed;
  }
  if (video && options.resume)
    return Fail(command, "--resume goes on with PNG frames; a video is made whole", kExitUsage);
  if (video && (options.width % 2 != 0 || options.height % 2 != 0))
    return Fail(command, "a video needs an even width and height", kExitUsage);

  std::optional<exporter::FramePattern> raw_pattern;
#if !VEXAPLOT_HAVE_DEEP
  if (!options.raw.empty()) return Fail(command, kNoRawData, kExitUsage);
#else
  if (!options.raw.empty()) {
    raw_pattern = exporter::FramePattern::Parse(options.raw);
    if (!raw_pattern || !exporter::NamesExr(options.raw))
      return Fail(command,
                  "the raw data name '" + options.raw +
                      "' needs one %d conversion for the frame number and the ending .exr, "
                      "e.g. raw-%05d.exr",
                  kExitUsage);
    if (options.samples > 1)
      return Fail(command, "--raw writes one count a pixel; give it without --samples", kExitUsage);
  }
#endif

  const Result<NamedView> first = ResolveView(options.from_set, options.from_view, options.count,
                                              options.offset, exporter::DefaultExportView());
  if (!first) return Fail(command, first.message(), kExitFailed);
  const Result<NamedView> last = ResolveView(options.to_set, options.to_view, std::nullopt,
                                             std::nullopt, exporter::DefaultExportView());
  if (!last) return Fail(command, last.message(), kExitFailed);
  plane::View start = first->view;
  plane::View end = last->view;
  start.adapter = options.adapter;
  end.adapter = options.adapter;
  // A zoom whose ends the program can express is its zoom in doubles, frame for frame as
  // it always was; one that reaches finer, or counts beyond 32767, follows its path in
  // MPFR, and each frame is drawn by whichever arithmetic its own grid needs.
  const bool counts_beyond =
      first->view.wide_count > kProgramCount ||
      (options.end_style != exporter::EndStyle::kA && last->view.wide_count > kProgramCount);
  const bool deep =
      !first->in_doubles || !last->in_doubles || counts_beyond ||
      !exporter::GridTellsPixelsApart(exporter::GridForSize(start, options.width * options.samples,
                                                            options.height * options.samples)) ||
      !exporter::GridTellsPixelsApart(exporter::GridForSize(end, options.width * options.samples,
                                                            options.height * options.samples));
  if (!deep && options.verify > 0)
    return Fail(command,
                "--verify-pixels checks views finer than doubles; this zoom is drawn with the "
                "program's own arithmetic, which --verify checks",
                kExitUsage);
  const exporter::ZoomPath path({start.XCoord, start.YCoord, start.SideLength},
                                {end.XCoord, end.YCoord, end.SideLength},
                                static_cast<int>(options.frames));
  // The colouring's own colours come from the palette the frames show.
  const Result<exporter::Colouring> colouring =
      ResolveColouring(options, options.end_style == exporter::EndStyle::kA ? start : end);
  if (!colouring) return Fail(command, colouring.message(), kExitFailed);
  // Frames are computed side by side, so each checks into a report of its own; they
  // are added up at the end.
  if (options.verify &&
      (colouring->kind != exporter::ColouringKind::kProgram || options.samples != 1))
    return Fail(command,
                "--verify checks the program's colours of evaluated pixels: it needs "
                "--colours program and --samples 1",
                kExitUsage);
  std::vector<exporter::VerifyReport> frame_reports(
      options.verify ? static_cast<std::size_t>(range.last + 1) : 0);
  auto job_of = [&](int frame) {
    exporter::ExportJob job;
    job.view = exporter::FrameView(start, end, path, frame, options.end_style);
    job.threads = options.threads;
    job.colouring = *colouring;
    job.samples = options.samples;
    job.grid = exporter::GridForSize(job.view, options.width * options.samples,
                                     options.height * options.samples);
    if (options.verify) job.verify = &frame_reports[static_cast<std::size_t>(frame)];
    return job;
  };

  std::vector<int> frames;
  for (int frame = range.first; frame <= range.last; ++frame) {
    // The raw data, like the PNG, is complete or absent, so that it exists is enough.
    if (options.resume && !video &&
        exporter::IsCompletePng(pattern->Name(frame), options.width, options.height) &&
        (!raw_pattern || std::filesystem::exists(raw_pattern->Name(frame))))
      continue;
    frames.push_back(frame);
  }
  if (deep) {
    const Result<exporter::Colouring> deep_colouring =
        ResolveColouring(options, options.end_style == exporter::EndStyle::kA ? start : end);
    if (!deep_colouring) return Fail(command, deep_colouring.message(), kExitFailed);
#if VEXAPLOT_HAVE_DEEP
    return ZoomDeep(command, options, {*first, start}, {*last, end}, *deep_colouring, frames,
                    pattern, raw_pattern);
#else
    return Fail(command, kNoDeepViews, kExitUsage);
#endif
  }
  if (options.print_view) {
    for (const int frame : frames)
      std::printf("frame %d: %s\n", frame, ViewLine(job_of(frame).view).c_str());
  }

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
  const bool true_colour = frames.empty() || exporter::IsTrueColour(job_of(frames.front()));
  if (video) {
    if (const Status opened = encoder.Open(*ffmpeg, options.video, options.width, options.height,
                                           static_cast<int>(options.fps), true_colour);
        !opened)
      return Fail(command, opened.message(), kExitFailed);
  }
  dos::FileOps file_ops;
  Result<exporter::ExportStatus> status = exporter::ExportStatus::kDone;
  {
    std::unique_ptr<exporter::ProgressBar> bar;
    const int64_t total = static_cast<int64_t>(frames.size()) * options.height;
    if (ShowsProgress(options))
      bar = std::make_unique<exporter::ProgressBar>(control, total, stderr,
                                                    static_cast<int>(frames.size()));
    if (video) {
      status = exporter::StreamFrames(frames, job_of, encoder.frames(), options.threads, control);
    } else {
      status = exporter::ExportFrames(
          frames, job_of, [&](int frame) { return pattern->Name(frame); }, options.threads, control,
          file_ops);
    }
  }
  if (status && *status == exporter::ExportStatus::kDone && video) {
    if (const Status finished = encoder.Finish(); !finished) status = finished;
  }
  for (size_t k = 0;
       k < frames.size() && raw_pattern && status && *status == exporter::ExportStatus::kDone;
       ++k) {
#if VEXAPLOT_HAVE_DEEP
    status = exporter::ExportShallowRaw(job_of(frames[k]), raw_pattern->Name(frames[k]), control,
                                        file_ops);
#else
    status = Status::Error(kNoRawData);
#endif
  }
  if (!status || *status != exporter::ExportStatus::kDone) encoder.Abandon();
  if (!status) return Fail(command, status.message(), kExitFailed);
  if (*status == exporter::ExportStatus::kCancelled)
    return Fail(command,
                video ? "interrupted; no video was written"
                      : "interrupted; the frames in progress were not written (--resume goes "
                        "on from there)",
                kExitInterrupted);
  if (!options.verify) return 0;
  exporter::VerifyReport report;
  for (const int frame : frames) {
    const exporter::VerifyReport& part = frame_reports[static_cast<std::size_t>(frame)];
    if (part.differing > 0 && report.differing == 0) {
      report.first_column = part.first_column;
      report.first_row = part.first_row;
    }
    report.pixels += part.pixels;
    report.differing += part.differing;
  }
  return VerifyOutcome(command, report);
}

}  // namespace vexa::cli
