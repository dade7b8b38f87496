#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "pc/graphics.h"
#include "pc/machine.h"
#include "platform/types.h"

namespace vexa::platform {

// The end of the program is the one thing the program does by exception, because the
// end (Q, Ctrl+Break, an error the run-time reports) has to leave every loop and wait
// at once, from any depth, where a returned result would have to be passed up through
// every caller. Everything else that can fail returns a Status or a Result.
//
// Thrown by End: the program is over, with this exit status. The program's entry
// catches it; nothing else may.
struct ProgramEnd {
  int exit_status = 0;
};

// Thrown by RaiseError, the other way the program ends: a run-time error that no caller
// handles (5 illegal call, 6 overflow, ...), with the location it was raised at. The
// program's entry catches it, shows the error report and ends; nothing else may.
struct RunTimeError {
  int number = 0;
  int location = 0;
};

// The run-time services the program takes from its environment: console, keyboard,
// graphics, ports, mouse driver, clock, file 1 and program end. They are the only way
// the program reaches the machine.
class Services {
 public:
  explicit Services(pc::Machine& machine);

  // ---- Text console, on the 80 x 25 grid (rows and columns from 1).
  // Error 5 outside the grid.
  void Locate(int row, int column);
  // Prints at the cursor in the text colour; a text that does not fit on the rest of
  // the row starts on the next row. Nothing is printed past the end of a row.
  void Print(std::string_view text);
  void LineEnd();
  void PrintLine(std::string_view text) {
    Print(text);
    LineEnd();
  }
  // The screen form of the number text: a blank for zero or more, the digits, a blank.
  void PrintNumber(int value);
  void SetTextColor(int color);
  int text_color() const { return text_color_; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }

  // Prints the prompt and "? ", reads a line of up to 255 characters 20h..7Eh with
  // echo (Backspace or Left deletes the last, Esc erases all, Enter ends, other keys
  // are ignored), then ends the line.
  std::string InputLine(std::string_view prompt);

  // ---- Keyboard.
  // Whether a key is waiting, asked while the program waits for input.
  bool KeyWaiting();
  // The same, asked once for every point a picture drawing evaluates, with the point's
  // escape count.
  bool KeyWaitingDuringWork(int count) {
    if (pc::HostLink* host = machine_.host()) host->OnWorkPoll(count);
    CheckBreak();
    return machine_.keyboard.Waiting();
  }
  // The next key (one character, or NUL and the scan code), empty when none is waiting.
  std::string ReadKey();
  // Polls until a key is waiting, then reads it.
  std::string WaitKey();

  // ---- Graphics.
  void SetMode(VideoMode mode);
  VideoMode mode() const;
  // 15 on the EGA and in text mode, 1 on the CGA.
  int highest_color() const;
  int screen_height() const;
  // All pixels 0 (in text mode, all cells blank), text cursor to row 1, column 1.
  void ClearScreen();
  void SetPixel(int x, int y, int color) { pc::SetPixel(machine_, x, y, color); }
  // The colour number of a pixel, -1 outside the screen.
  int PointColor(int x, int y) const;
  // Lines and boxes without a colour use the highest colour number.
  void Line(int x1, int y1, int x2, int y2, std::optional<int> color = std::nullopt,
            uint16_t style = 0xffff);
  void BoxOutline(int x1, int y1, int x2, int y2, std::optional<int> color = std::nullopt,
                  uint16_t style = 0xffff);
  // Error 5 when the rectangle or the image does not fit on the screen.
  Image GetImage(int x1, int y1, int x2, int y2);
  void PutImageXor(int x, int y, const Image& image);
  // EGA only: -1 keeps the register, other values AND 63; the border takes register 0.
  void SetPalette(const std::array<int16_t, 16>& values);
  void PortOut(uint16_t port, uint8_t value);
  // CPU access to the EGA video memory at segment A000h.
  uint8_t PeekVideo(uint16_t offset);
  void PokeVideo(uint16_t offset, uint8_t value);

  // ---- Mouse driver (software interrupt 33h) and clock.
  MouseRegisters MouseCall(MouseRegisters registers);
  // The BIOS tick count, 18.20648193359375 a second.
  uint32_t TickCount();

  // ---- File 1. Each operation returns the DOS error number of a failure.
  Status OpenForOutput(const std::string& path);
  Status OpenForInput(const std::string& path);
  // Closing an output file forces it to the disk first.
  Status CloseFile();
  // The core form of the number text, a comma, CR LF; each goes to the file at once.
  Status WriteNumber(double value);
  Status WriteComma();
  Status WriteLineEnd();
  Status WriteBytes(const void* data, std::size_t size);
  // Reads the next number of an input file; error 62 when nothing is left.
  Result<double> ReadNumber();
  // True when no byte is left or the next byte is 1Ah.
  bool FileAtEnd();
  // The whole of a file, for the block image reader; errors as for opening.
  Result<std::vector<uint8_t>> ReadFileBytes(const std::string& path);

  // ---- Sets of files that are replaced and read as one (the picture files): either
  // the whole old set or the whole new one is on the disk, whatever happens.
  Status ReplaceFileSet(const std::vector<std::string>& paths,
                        const std::vector<std::vector<uint8_t>>& contents);
  Result<std::vector<std::vector<uint8_t>>> ReadFileSet(const std::vector<std::string>& paths);

  // ---- Program end.
  // Closes the file, restores the default palette and the start-up video mode, and
  // throws ProgramEnd.
  [[noreturn]] void End(int exit_status = 0);
  [[noreturn]] void RaiseError(int number, int location);
  // Shows the error report ("Error", the number, " at pgm-ctr:", the location) on the
  // screen and on standard error.
  void ReportError(const RunTimeError& error);

 private:
  void CheckBreak() {
    if (machine_.break_requested) End(0);
  }
  void AdvanceRow();

  pc::Machine& machine_;
  void ShowPrintPosition();
  int row_ = 1;
  int column_ = 1;
  int text_color_ = 7;
};

}  // namespace vexa::platform
