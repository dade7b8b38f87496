/*
 * Picks what the process does from its command line and returns the exit status. A leading export
 * command bypasses the host options; otherwise the options are parsed, help or version is printed,
 * or a session is run with or without a window.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "host/export_cli.h"
#include "host/headless.h"
#include "host/options.h"
#if VEXAPLOT_HAVE_WINDOW
#include "host/window.h"
#endif

int main(int argc, char** argv) {
  using namespace vexa::host;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // The export commands take the rest of the command line.
  if (!arguments.empty() && arguments[0] == "render")
    return RunRenderCommand({arguments.begin() + 1, arguments.end()});
  // Only the first argument is tried as a command, and its own name is not passed on.
  if (!arguments.empty() && arguments[0] == "zoom")
    return RunZoomCommand({arguments.begin() + 1, arguments.end()});
  HostOptions options;
  std::string error;
  const std::string program_name = "vexaplot";
  if (!ParseHostOptions(arguments, options, error)) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program_name.c_str(),
                 error.c_str(), program_name.c_str());
    return 2;
  }
  // Help and version come before any run, because the parser lets --headless through without a
  // script when either is given.
  if (options.show_help) {
    std::fputs(HostUsage(program_name).c_str(), stdout);
    return 0;
  }
  if (options.show_version) {
    std::fputs(HostVersion().c_str(), stdout);
    return 0;
  }
  if (options.headless) return RunHeadless(options);
#if VEXAPLOT_HAVE_WINDOW
  return RunWindow(options);
#else
  std::fprintf(stderr, "%s: this build has no window; use --headless --script FILE\n",
               program_name.c_str());
  return 2;
#endif
}
