/*
 * Carries out a program's screen, keyboard, mouse, clock and file calls on a pc::Machine. The
 * print position in row_ and column_ counts from 1 and is shared by the text calls, while the
 * machine's text cells count from 0. After a full line column_ stands one past the last column,
 * and the wrap waits for the next character. Key, mouse and clock polls give the host, if there is
 * one, a turn before the machine's state is read. Locate and the image calls report failure by
 * throwing RunTimeError; the file calls return a Status or Result.
 */
#include "platform/services.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "dos/file_set.h"
#include "hardware/dos_errors.h"
#include "hardware/scan_codes.h"
#include "pc/graphics.h"
#include "platform/number_text.h"

namespace vexa::platform {
namespace {

// Location numbers for the error report: the service that raised the error.
enum Location : int {
  kAtLocate = 1010,
  kAtGetImage = 1020,
  kAtPutImage = 1030,
};

// Further printable keys are ignored at this length, neither stored nor echoed; erasing and Enter
// still work.
constexpr std::size_t kInputLineLimit = 255;

}  // namespace

Services::Services(pc::Machine& machine) : machine_(machine) {}

// ---- Text console.

void Services::Locate(int row, int column) {
  // RaiseError throws, so a refused position leaves row_ and column_ as they were.
  if (row < 1 || row > pc::TextScreen::kRows || column < 1 || column > pc::TextScreen::kColumns)
    RaiseError(hardware::kErrIllegalCall, kAtLocate);
  row_ = row;
  column_ = column;
  ShowPrintPosition();
}

// The BIOS keeps the CRT controller's cursor where the next character goes; a line
// that is full leaves it on the last column until the next character wraps.
void Services::ShowPrintPosition() {
  machine_.text_cursor = {row_ - 1, std::min(column_, pc::TextScreen::kColumns) - 1};
}

// On the last row row_ stays put and the contents move up instead.
void Services::AdvanceRow() {
  column_ = 1;
  if (row_ < pc::TextScreen::kRows) {
    ++row_;
    ShowPrintPosition();
    return;
  }
  ShowPrintPosition();
  pc::ScrollTextUp(machine_);
  // Print records characters in machine_.text in every mode, so in the graphics modes that record
  // has to scroll along with the picture.
  if (machine_.video_mode() != pc::VideoMode::kText80x25) machine_.text.ScrollUp();
}

void Services::LineEnd() {
  CheckBreak();
  AdvanceRow();
}

void Services::Print(std::string_view text) {
  CheckBreak();
  // With 80 columns and column_ at 78, room is 3: a text of four characters starts on the next row
  // instead of being split. At column 1 a new row would gain nothing, so a longer text is wrapped
  // by the loop below.
  const int room = pc::TextScreen::kColumns - column_ + 1;
  if (static_cast<int>(text.size()) > room && column_ > 1) AdvanceRow();
  for (char c : text) {
    // Wrapping before a character is drawn, not after, keeps a text that exactly fills the last
    // row from scrolling the screen.
    if (column_ > pc::TextScreen::kColumns) AdvanceRow();
    const auto character = static_cast<uint8_t>(c);
    pc::DrawCharacter(machine_, row_ - 1, column_ - 1, character, text_color_);
    machine_.text.Set(row_ - 1, column_ - 1, {character, static_cast<uint8_t>(text_color_ & 0x0f)});
    ++column_;
  }
  ShowPrintPosition();
}

void Services::PrintNumber(int value) {
  Print(NumberScreen(value));
}

void Services::SetTextColor(int color) {
  text_color_ = color;
}

std::string Services::InputLine(std::string_view prompt) {
  Print(prompt);
  Print("? ");
  std::string line;
  // Callers must check that line is not empty, since pop_back needs a character. At column 1 the
  // last character stands at the end of the row above, so the step back crosses the wrap.
  auto erase_last = [&] {
    line.pop_back();
    if (column_ > 1) {
      --column_;
    } else if (row_ > 1) {
      --row_;
      column_ = pc::TextScreen::kColumns;
    }
    // Printing the blank moves the print position on, so it is saved and put back for the next key
    // to land on the erased cell.
    const int row = row_;
    const int column = column_;
    Print(" ");
    row_ = row;
    column_ = column;
    ShowPrintPosition();
  };
  for (;;) {
    const std::string key = WaitKey();
    if (key.size() == 1) {
      const char c = key[0];
      if (c == '\r') break;
      if (c == '\b') {
        if (!line.empty()) erase_last();
      } else if (c == 27) {
        while (!line.empty()) erase_last();
      } else if (c >= 0x20 && c <= 0x7e && line.size() < kInputLineLimit) {
        line.push_back(c);
        Print(key);
      }
    } else if (hardware::IsExtended(key) && hardware::ExtendedCode(key) == hardware::scan::kLeft) {
      // The left arrow erases just as backspace does; it does not move within the line.
      if (!line.empty()) erase_last();
    }
  }
  LineEnd();
  return line;
}

// ---- Keyboard.

bool Services::KeyWaiting() {
  CheckBreak();
  if (pc::HostLink* host = machine_.host()) host->OnInputPoll();
  // The second check catches a break that came up during the host's poll, before the caller acts
  // on the answer.
  CheckBreak();
  return machine_.keyboard.Waiting();
}

std::string Services::ReadKey() {
  return machine_.keyboard.Read();
}

std::string Services::WaitKey() {
  // The body is empty because KeyWaiting does the work, polling the host on each turn.
  while (!KeyWaiting()) {
  }
  return ReadKey();
}

// ---- Graphics.

namespace {

pc::VideoMode MachineMode(VideoMode mode) {
  switch (mode) {
    case VideoMode::kEga640x350:
      return pc::VideoMode::kEga640x350;
    case VideoMode::kCga640x200:
      return pc::VideoMode::kCga640x200;
    case VideoMode::kText80x25:
      break;
  }
  return pc::VideoMode::kText80x25;
}

}  // namespace

void Services::SetMode(VideoMode mode) {
  machine_.SetVideoMode(MachineMode(mode));
  // This must follow the mode change, because highest_color reads the machine's current mode: 1 on
  // the CGA, otherwise 15. A colour set earlier with SetTextColor is lost.
  text_color_ = highest_color();
  row_ = 1;
  column_ = 1;
  ShowPrintPosition();
}

VideoMode Services::mode() const {
  switch (machine_.video_mode()) {
    case pc::VideoMode::kEga640x350:
      return VideoMode::kEga640x350;
    case pc::VideoMode::kCga640x200:
      return VideoMode::kCga640x200;
    case pc::VideoMode::kText80x25:
      break;
  }
  return VideoMode::kText80x25;
}

int Services::highest_color() const {
  return machine_.video_mode() == pc::VideoMode::kCga640x200 ? 1 : 15;
}

int Services::screen_height() const {
  return machine_.screen_height();
}

void Services::ClearScreen() {
  pc::ClearDisplay(machine_);
  machine_.text.Clear();
  row_ = 1;
  column_ = 1;
  ShowPrintPosition();
}

int Services::PointColor(int x, int y) const {
  if (x < 0 || x >= machine_.screen_width() || y < 0 || y >= machine_.screen_height()) return -1;
  return machine_.ColorNumberAt(x, y);
}

void Services::Line(int x1, int y1, int x2, int y2, std::optional<int> color, uint16_t style) {
  pc::DrawLine(machine_, x1, y1, x2, y2, color.value_or(highest_color()), style);
}

void Services::BoxOutline(int x1, int y1, int x2, int y2, std::optional<int> color,
                          uint16_t style) {
  pc::DrawBox(machine_, x1, y1, x2, y2, color.value_or(highest_color()), style);
}

Image Services::GetImage(int x1, int y1, int x2, int y2) {
  pc::Image stored;
  if (Status got = pc::GetImage(machine_, x1, y1, x2, y2, stored); !got)
    RaiseError(got.error(), kAtGetImage);
  return Image{stored.width, stored.height, std::move(stored.colors)};
}

void Services::PutImageXor(int x, int y, const Image& image) {
  const pc::Image stored{image.width, image.height, image.colors};
  if (Status put = pc::PutImageXor(machine_, x, y, stored); !put)
    RaiseError(put.error(), kAtPutImage);
}

void Services::SetPalette(const std::array<int16_t, 16>& values) {
  if (machine_.video_mode() != pc::VideoMode::kEga640x350) return;
  // Starting from the current registers lets -1 mean "keep this entry". Other values are cut to
  // six bits, so 64 becomes 0.
  std::array<uint8_t, 16> registers = machine_.ega.palette();
  for (int i = 0; i < 16; ++i) {
    if (values[i] != -1) registers[i] = static_cast<uint8_t>(values[i] & 63);
  }
  machine_.ega.LoadPalette(registers, registers[0]);
}

void Services::PortOut(uint16_t port, uint8_t value) {
  machine_.ega.PortOut(port, value);
}

uint8_t Services::PeekVideo(uint16_t offset) {
  return machine_.ega.CpuRead(offset);
}

void Services::PokeVideo(uint16_t offset, uint8_t value) {
  machine_.ega.CpuWrite(offset, value);
}

// ---- Mouse and clock.

MouseRegisters Services::MouseCall(MouseRegisters registers) {
  // Only a call with ax 3 polls the host first; other calls go straight to the mouse.
  if (registers.ax == 3) {
    if (pc::HostLink* host = machine_.host()) host->OnMousePoll();
    CheckBreak();
  }
  return machine_.mouse.Call(registers);
}

uint32_t Services::TickCount() {
  if (pc::HostLink* host = machine_.host()) host->OnClockPoll();
  CheckBreak();
  return machine_.ticks;
}

// ---- File 1.

Status Services::OpenForOutput(const std::string& path) {
  return machine_.file1.OpenForOutput(path);
}

Status Services::OpenForInput(const std::string& path) {
  return machine_.file1.OpenForInput(path);
}

Status Services::CloseFile() {
  return machine_.file1.Close();
}

Status Services::WriteBytes(const void* data, std::size_t size) {
  return machine_.file1.Write(data, size);
}

Status Services::WriteNumber(double value) {
  const std::string text = NumberCore(value);
  return WriteBytes(text.data(), text.size());
}

Status Services::WriteComma() {
  return WriteBytes(",", 1);
}

Status Services::WriteLineEnd() {
  return WriteBytes("\r\n", 2);
}

Result<double> Services::ReadNumber() {
  const std::vector<uint8_t>& bytes = machine_.file1.contents();
  std::size_t position = machine_.file1.position();
  double value = 0.0;
  if (!ReadDataNumber(bytes, position, value)) return Status::Failure(hardware::kErrInputPastEnd);
  // The position moves only after a successful read. From "12,7" the first call gives 12 and
  // leaves the position at 3, past the comma.
  machine_.file1.Seek(position);
  return value;
}

bool Services::FileAtEnd() {
  return DataAtEnd(machine_.file1.contents(), machine_.file1.position());
}

Result<std::vector<uint8_t>> Services::ReadFileBytes(const std::string& path) {
  // A separate DosFile is used, so file 1 and its read position are not disturbed.
  dos::DosFile file(&machine_.file_ops());
  if (Status opened = file.OpenForInput(path); !opened) return opened;
  std::vector<uint8_t> bytes = file.contents();
  if (Status closed = file.Close(); !closed) return closed;
  return bytes;
}

Status Services::ReplaceFileSet(const std::vector<std::string>& paths,
                                const std::vector<std::vector<uint8_t>>& contents) {
  return dos::ReplaceFileSet(machine_.file_ops(), paths, contents);
}

Result<std::vector<std::vector<uint8_t>>> Services::ReadFileSet(
    const std::vector<std::string>& paths) {
  return dos::ReadFileSet(machine_.file_ops(), paths);
}

// ---- Program end.

void Services::End(int exit_status) {
  // The program is ending; a file that cannot be closed cleanly is left as it is.
  (void)machine_.file1.Close();
  // Back to the text mode the program started in, which also restores the default
  // palette and clears the screen.
  machine_.SetVideoMode(pc::VideoMode::kText80x25);
  // The mode was set on the machine directly, not through SetMode, so the print state is reset
  // here, with colour 7 instead of 15.
  text_color_ = 7;
  row_ = 1;
  column_ = 1;
  ShowPrintPosition();
  // End leaves by this exception, so nothing after a call to it runs.
  throw ProgramEnd{exit_status};
}

void Services::RaiseError(int number, int location) {
  throw RunTimeError{number, location};
}

void Services::ReportError(const RunTimeError& error) {
  // NumberScreen puts a blank on both sides of a number that is not negative: number 6 at location
  // 1010 gives "Error 6  at pgm-ctr: 1010 ", with two blanks before "at".
  const std::string report =
      "Error" + NumberScreen(error.number) + " at pgm-ctr:" + NumberScreen(error.location);
  std::fprintf(stderr, "vexaplot: %s\n", report.c_str());
  LineEnd();
  Print(report);
}

}  // namespace vexa::platform
