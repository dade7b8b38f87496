/*
 * Reads the command line into HostOptions and supplies the help and version texts.
 * ParseHostOptions walks the arguments once from left to right, splits off a value joined by an
 * equals sign, and lets each option either take a value or refuse one. The first error stops it
 * with a message, and a rule that involves several options is checked only after the walk.
 */
#include "host/options.h"

#include <charconv>

namespace vexa::host {
namespace {

// The whole text must be a decimal number from 1 up to the largest int: "4x", "+4", " 4" and an
// empty text are refused. A refused text can still change value, as "0" stores 0 and "4x" stores
// 4.
bool ParsePositive(const std::string& text, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value > 0;
}

}  // namespace

// Options are stored as they are met, so after a false return the structure may be partly filled
// and is not to be used. When an option that takes a value is repeated, the last value wins.
bool ParseHostOptions(const std::vector<std::string>& arguments, HostOptions& options,
                      std::string& error) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string name = argument;
    std::string value;
    bool has_inline_value = false;
    // The split is at the first equals sign, so "--script=a=b" gives the value "a=b". An argument
    // without the two leading dashes is kept whole.
    if (const auto equals = argument.find('=');
        argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      has_inline_value = true;
    }
    // Moves the loop index past a separate value so that it is not read as an option next. The
    // following argument is taken whatever it looks like: "--script --help" names a file called
    // "--help".
    auto take_value = [&]() -> bool {
      if (has_inline_value) return true;
      if (i + 1 >= arguments.size()) {
        error = "option '" + name + "' requires an argument";
        return false;
      }
      value = arguments[++i];
      return true;
    };
    // The flag is tested rather than the text, so "--headless=" is refused too, although its value
    // is empty.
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
    } else if (name == "--help") {
      if (!takes_no_value()) return false;
      options.show_help = true;
    } else if (name == "--version") {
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
      if (!ParsePositive(value, options.threads)) {
        error = "invalid thread count '" + value + "'";
        return false;
      }
    } else if (name == "--scale") {
      if (!take_value()) return false;
      // The number is already stored when the upper limit is tested, so 17 is reported as an error
      // but remains in options.scale.
      if (!ParsePositive(value, options.scale) || options.scale > 16) {
        error = "invalid scale '" + value + "' (1 to 16)";
        return false;
      }
    } else {
      error = "unrecognized option '" + argument + "'";
      return false;
    }
  }
  // Checked after the loop so that --script may come before or after --headless. An empty path, as
  // from "--script=", counts as none.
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
         "An interactive Mandelbrot set explorer on a virtual EGA or CGA PC.\n"
         "\n"
         "  --headless         run without a window (needs --script)\n"
         "  --script FILE      feed the program the input events of FILE first\n"
         "  --record FILE      write the input of this session to FILE as a script\n"
         "  --no-mouse         run without a mouse driver (arrow keys move the cursor)\n"
         "  --threads N        evaluate points on N threads (default: one per core)\n"
         "  --scale N          window scale factor (default: fit the desktop)\n"
         "  --square-pixels    show square pixels instead of the 4:3 monitor shape\n"
         "  --fullscreen       start in fullscreen\n"
         "  --help             display this help and exit\n"
         "  --version          output version information and exit\n"
         "\n"
         "Window keys (never seen by the program):\n"
         "  F11                toggle fullscreen\n"
         "  F12                save a PNG screenshot in the current folder\n"
         "  closing the window or Ctrl+C in the terminal ends the program like Ctrl+Break\n"
         "\n"
         "The program's own keys are listed in the README.\n";
}

std::string HostVersion() {
  return std::string("vexaplot ") + VEXAPLOT_VERSION +
         "\nThis is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace vexa::host
