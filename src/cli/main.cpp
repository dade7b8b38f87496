#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/export_commands.h"
#include "cli/host_command_line.h"
#include "host/headless.h"
#include "host/host_options.h"
#if VEXAPLOT_HAVE_WINDOW
#include "window/window.h"
#endif
#ifdef VEXAPLOT_WINDOW_PROGRAM
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#endif

namespace {

#ifdef VEXAPLOT_WINDOW_PROGRAM
// The window is a program of its own beside this one, the same program built with SDL:
// the headless host and the export commands then start without loading SDL and the
// fifty or so libraries it brings, which cost most of a short run's start. The window
// program takes this process over with the same command line.
int RunWindowProgram(char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string window =
      (error ? std::filesystem::path(argv[0]).parent_path() : self.parent_path()) /
      VEXAPLOT_WINDOW_PROGRAM;
  ::execv(window.c_str(), argv);
  std::fprintf(stderr, "vexaplot: cannot start the window program '%s': %s\n", window.c_str(),
               std::strerror(errno));
  return 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace vexa::cli;
  namespace host = vexa::host;
  // A file-size limit must reach the program as a failed write, which it reports as
  // "Disk full" and undoes, rather than as the signal that ends the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // The export commands take the rest of the command line.
  // A process short of memory ends an export with a message and status 1; the image
  // under way is never named, and unwinding removes what it wrote.
  const std::string command = arguments.empty() ? "" : arguments[0];
  try {
    if (command == "render") return RunRenderCommand({arguments.begin() + 1, arguments.end()});
    if (command == "zoom") return RunZoomCommand({arguments.begin() + 1, arguments.end()});
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vexaplot %s: out of memory\n", command.c_str());
    return 1;
  }
  const std::string program_name = "vexaplot";
  const vexa::Result<host::HostOptions> parsed = ParseHostOptions(arguments);
  if (!parsed) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program_name.c_str(),
                 parsed.message().c_str(), program_name.c_str());
    return 2;
  }
  const host::HostOptions& options = *parsed;
  if (options.show_help) {
    std::fputs(HostUsage(program_name).c_str(), stdout);
    return 0;
  }
  if (options.show_version) {
    std::fputs(HostVersion().c_str(), stdout);
    return 0;
  }
  if (options.headless) return host::RunHeadless(options);
#if defined(VEXAPLOT_WINDOW_PROGRAM)
  return RunWindowProgram(argv);
#elif VEXAPLOT_HAVE_WINDOW
  return vexa::window::RunWindow(options);
#else
  std::fprintf(stderr, "%s: this build has no window; use --headless --script FILE\n",
               program_name.c_str());
  return 2;
#endif
}
