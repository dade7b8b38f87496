#include "cli/host_command_line.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include "host/pace.h"

namespace vexa::cli {

using host::HostOptions;
using host::MaxThreads;
using host::Scaling;
namespace {

bool ParsePositive(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value > 0;
}

}  // namespace

bool ParseHostOptions(const std::vector<std::string>& arguments, host::HostOptions& options,
                      std::string& error) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      if (i + 1 < arguments.size()) {
        error = "unexpected argument '" + arguments[i + 1] + "'";
        return false;
      }
      break;
    }
    if (argument.empty() || argument[0] != '-' || argument == "-") {
      error = "unexpected argument '" + argument + "'";
      return false;
    }
    std::string name = argument;
    std::string value;
    bool has_inline_value = false;
    if (const auto equals = argument.find('=');
        argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      has_inline_value = true;
    }
    auto take_value = [&]() -> bool {
      if (has_inline_value) return true;
      if (i + 1 >= arguments.size()) {
        error = "option '" + name + "' requires an argument";
        return false;
      }
      value = arguments[++i];
      return true;
    };
    auto takes_no_value = [&]() -> bool {
      if (!has_inline_value) return true;
      error = "option '" + name + "' doesn't allow an argument";
      return false;
    };
    if (name == "--headless") {
      if (!takes_no_value()) return false;
      options.headless = true;
    } else if (name == "--no-mouse") {
      if (!takes_no_value()) return false;
      options.no_mouse = true;
    } else if (name == "--square-pixels") {
      if (!takes_no_value()) return false;
      options.square_pixels = true;
    } else if (name == "--fullscreen") {
      if (!takes_no_value()) return false;
      options.fullscreen = true;
    } else if (name == "--help" || name == "-h") {
      if (!takes_no_value()) return false;
      options.show_help = true;
    } else if (name == "--version" || name == "-V") {
      if (!takes_no_value()) return false;
      options.show_version = true;
    } else if (name == "--script") {
      if (!take_value()) return false;
      options.script_path = value;
    } else if (name == "--record") {
      if (!take_value()) return false;
      options.record_path = value;
    } else if (name == "--threads") {
      if (!take_value()) return false;
      if (!ParsePositive(value, options.threads) || options.threads > host::MaxThreads()) {
        error = "invalid thread count '" + value + "' (1 to " + std::to_string(host::MaxThreads()) + ")";
        return false;
      }
    } else if (name == "--pace") {
      if (!take_value()) return false;
      const Result<long> pace = host::ParsePace(value);
      if (!pace) {
        error = pace.message();
        return false;
      }
      options.pace = *pace;
    } else if (name == "--scaling") {
      if (!take_value()) return false;
      if (value == "sharp") {
        options.scaling = host::Scaling::kSharp;
      } else if (value == "nearest") {
        options.scaling = host::Scaling::kNearest;
      } else if (value == "linear") {
        options.scaling = host::Scaling::kLinear;
      } else {
        error = "invalid scaling '" + value + "' (sharp, nearest or linear)";
        return false;
      }
    } else if (name == "--scale") {
      if (!take_value()) return false;
      if (!ParsePositive(value, options.scale) || options.scale > 16) {
        error = "invalid scale '" + value + "' (1 to 16)";
        return false;
      }
    } else {
      error = "unrecognized option '" + argument + "'";
      return false;
    }
  }
  if (options.headless && options.script_path.empty() && !options.show_help &&
      !options.show_version) {
    error = "--headless needs --script FILE";
    return false;
  }
  return true;
}

std::string HostUsage(const std::string& program_name) {
  return "Usage: " + program_name +
         " [OPTION]...\n"
         "   or: " + program_name + " render [OPTION]... OUT.png\n"
         "   or: " + program_name + " zoom [OPTION]... OUT-%05d.png\n"
         "An interactive Mandelbrot set explorer on a virtual EGA or CGA PC. The render\n"
         "and zoom commands export a view, or a zoom between two views, at any size with\n"
         "the program's own arithmetic (" + program_name + " render --help).\n"
         "\n"
         "  --headless         run without a window (needs --script)\n"
         "  --script FILE      feed the program the input events of FILE first\n"
         "  --record FILE      write the input of this session to FILE as a script\n"
         "  --no-mouse         run without a mouse driver (arrow keys move the cursor)\n"
         "  --threads N        evaluate points on N threads (default: one per core)\n"
         "  --pace N           draw at N escape-loop passes a second, or as a PC of the\n"
         "                     day: xt (4.77 MHz 8088 and 8087), at (8 MHz 80286 and\n"
         "                     80287), 386 (25 MHz 386 and 387); default: full speed\n"
         "  --scale N          window scale factor (default: the largest that fits the\n"
         "                     desktop; a larger one is lowered to it)\n"
         "  --scaling MODE     sharp (default), nearest or linear\n"
         "  --square-pixels    show square pixels instead of the 4:3 monitor shape\n"
         "  --fullscreen       start in fullscreen\n"
         "  -h, --help         display this help and exit\n"
         "  -V, --version      output version information and exit\n"
         "\n"
         "The program's keys, after its start-up dialogue:\n"
         "  C, O             change the maximum count, the colour offset\n"
         "  T                toggle CURVETRACE\n"
         "  I                iteration count of the point under the cursor\n"
         "  N                new coordinates and side\n"
         "  R                rotate the colours (Up, Down: speed; any other key stops)\n"
         "  S, L             save or load the screen as a picture set\n"
         "  Enter, click     on the picture: zoom box; on the colour legend: edit it\n"
         "  arrows, PgUp, PgDn, Ctrl+Left, Ctrl+Right   move the cursor (no mouse)\n"
         "  Q                quit; q stops a drawing\n"
         "  In the zoom box: arrows and PgUp, PgDn move it, F9, F10 (with Shift: by 15)\n"
         "  change its height, Enter or a click zooms, q cancels.\n"
         "\n"
         "Window keys (never seen by the program):\n"
         "  F11, Alt+Enter     toggle fullscreen\n"
         "  F12                save a PNG screenshot in the current folder\n"
         "  Shift+F12          export the picture shown at 4096 x 4096 in the current\n"
         "                     folder, in the background\n"
         "  F1                 the keys over the screen; any key closes them\n"
         "  F7, F8             draw slower, faster (the pace is shown in the title)\n"
         "  closing the window or Ctrl+C in the terminal ends the program like Ctrl+Break\n"
         "\n"
         "More in the manual page: man 6 vexaplot\n";
}

std::string HostVersion() {
  return std::string("vexaplot ") + VEXAPLOT_VERSION +
         "\nCopyright the Vexaplot authors. License GPL-3.0-or-later"
         " <https://gnu.org/licenses/gpl.html>;\nthe fonts keep their own licences"
         " (see the LICENSE file).\nThis is free software: you are free to change and redistribute "
         "it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace vexa::cli
