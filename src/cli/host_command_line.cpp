/*
 * Turns the main program's command line into a HostOptions value and builds the texts for help and
 * version output. One option table serves both parsing and help, so a row added to it is accepted
 * on the command line and listed in the usage text together. Parsing writes through the rows into
 * a HostOptions object owned by the caller of the table builder, then checks the rules that
 * involve more than one option. Errors travel back as Result or Status values with a message for
 * the user; nothing is printed here.
 */
#include "cli/host_command_line.h"

#include "cli/option_table.h"
#include "export/colouring.h"
#include "host/pace.h"

namespace vexa::cli {
namespace {

using host::HostOptions;

// The program's options, bound to where they are kept. The help lists them in this
// order.
OptionTable HostTable(HostOptions& options) {
  // The handlers written out below capture options by reference, so the object passed in must
  // outlive the returned table. Both callers keep it as a local declared before the table is
  // built.
  OptionTable table(21);
  table.Add(FlagRow({"--headless"}, options.headless, "--headless",
                    {"run without a window (needs --script)"}));
  table.Add(TextRow("--script", options.script_path, "--script FILE",
                    {"feed the program the input events of FILE first"}));
  table.Add(TextRow("--record", options.record_path, "--record FILE",
                    {"write the input of this session to FILE as a script"}));
  table.Add(FlagRow({"--no-mouse"}, options.no_mouse, "--no-mouse",
                    {"run without a mouse driver (arrow keys move the cursor)"}));
  table.Add(ThreadsRow(options.threads, "evaluate points on N threads (default: one per core)"));
  // ParsePace does the checking. If it fails, the macro returns its error from the handler before
  // the assignment, so options.pace keeps its earlier value.
  table.Add({{"--pace"},
             1,
             [&options](const std::vector<std::string>& values) -> Status {
               VEXA_TRY_ASSIGN(pace, host::ParsePace(values[0]));
               options.pace = pace;
               return Status();
             },
             "--pace N",
             {"draw at N escape-loop passes a second, or as a PC of the",
              "day: xt (4.77 MHz 8088 and 8087), at (8 MHz 80286 and",
              "80287), 386 (25 MHz 386 and 387); default: full speed"}});
  table.Add({{"--scale"},
             1,
             [&options](const std::vector<std::string>& values) -> Status {
               // The bounds are inclusive: 1 and 16 are accepted, while 0 or 17 produces the
               // message below, which quotes the text as typed. The narrow range also means the
               // later cast from long to int cannot lose anything.
               const Result<long> scale = WholeNumber(values[0], 1, 16);
               if (!scale) return Status::Error("invalid scale '" + values[0] + "' (1 to 16)");
               options.scale = static_cast<int>(*scale);
               return Status();
             },
             "--scale N",
             {"window scale factor (default: the largest that fits the",
              "desktop; a larger one is lowered to it)"}});
  table.Add({{"--scaling"},
             1,
             [&options](const std::vector<std::string>& values) -> Status {
               const std::string& value = values[0];
               // The comparison is exact and case-sensitive, so "Sharp" is refused. A new mode
               // needs a branch here and its name in both the error message and the help text.
               if (value == "sharp") {
                 options.scaling = host::Scaling::kSharp;
               } else if (value == "nearest") {
                 options.scaling = host::Scaling::kNearest;
               } else if (value == "linear") {
                 options.scaling = host::Scaling::kLinear;
               } else {
                 return Status::Error("invalid scaling '" + value + "' (sharp, nearest or linear)");
               }
               return Status();
             },
             "--scaling MODE",
             {"sharp (default), nearest or linear"}});
  table.Add(FlagRow({"--square-pixels"}, options.square_pixels, "--square-pixels",
                    {"show square pixels instead of the 4:3 monitor shape"}));
  table.Add(FlagRow({"--fullscreen"}, options.fullscreen, "--fullscreen", {"start in fullscreen"}));
  table.Add({{"--export-colours"},
             1,
             [&options](const std::vector<std::string>& values) -> Status {
               // The parsed kind is discarded: this call only rejects a bad name while the command
               // line is being read. What is kept is the text itself, so whoever uses it has to
               // parse it again.
               VEXA_TRY(exporter::ParseColouringKind(values[0]));
               options.export_colours = values[0];
               return Status();
             },
             "--export-colours MODE",
             {"program (default), smooth or cyclic for Shift+F12"}});
  table.Add(
      FlagRow({"--help", "-h"}, options.show_help, "-h, --help", {"display this help and exit"}));
  table.Add(FlagRow({"--version", "-V"}, options.show_version, "-V, --version",
                    {"output version information and exit"}));
  return table;
}

}  // namespace

Result<HostOptions> ParseHostOptions(const std::vector<std::string>& arguments) {
  HostOptions options;
  // Parse fills options through the table's rows and hands back the arguments that belong to no
  // option.
  VEXA_TRY_ASSIGN(operands, HostTable(options).Parse(arguments));
  // No operands are accepted here, and only the first is reported: "a b" gives "unexpected
  // argument 'a'". The words render and zoom would be refused too, so they must be dealt with
  // before this call.
  if (!operands.empty()) return Status::Error("unexpected argument '" + operands[0] + "'");
  // Tested after the whole line is parsed, so --script may come before or after --headless. An
  // empty file name counts as no script. Help and version requests are exempt, so "--headless
  // --help" succeeds.
  if (options.headless && options.script_path.empty() && !options.show_help &&
      !options.show_version)
    return Status::Error("--headless needs --script FILE");
  return options;
}

std::string HostUsage(const std::string& program_name) {
  // A throwaway object that gives the table something to bind to; no arguments are parsed into it.
  // The option list comes from the table, but the key lists below are plain text and must be
  // edited by hand when a key changes.
  HostOptions options;
  return "Usage: " + program_name +
         " [OPTION]...\n"
         "   or: " +
         program_name +
         " render [OPTION]... OUT.png\n"
         "   or: " +
         program_name +
         " zoom [OPTION]... OUT-%05d.png\n"
         "An interactive Mandelbrot set explorer on a virtual EGA or CGA PC. The render\n"
         "and zoom commands export a view, or a zoom between two views, at any size with\n"
         "the program's own arithmetic (" +
         program_name +
         " render --help).\n"
         "\n" +
         HostTable(options).Help() +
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

// Starting from a std::string makes each + a string concatenation, which two bare literals would
// not allow. The text ends with its own newline, so a caller need not add one.
std::string HostVersion() {
  return std::string("vexaplot ") + VEXAPLOT_VERSION +
         "\nCopyright the Vexaplot authors. License GPL-3.0-or-later"
         " <https://gnu.org/licenses/gpl.html>;\nthe fonts keep their own licences"
         " (see the LICENSE file).\nThis is free software: you are free to change and redistribute "
         "it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace vexa::cli
