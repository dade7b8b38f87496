/*
 * Drives the platform services through a TestMachine and checks what they leave on the machine:
 * text rows, cursor, palette registers, pixels and video mode. Each test builds its own machine,
 * and keys are queued on the host before the call that reads them. Rows and columns given to the
 * services count from 1, while the machine's cursor and TextRow count from 0. Illegal calls and
 * the end of the program arrive as C++ exceptions.
 */
#include "platform/services.h"

#include <gtest/gtest.h>

#include <string>

#include "hardware/ega_colors.h"
#include "support/test_machine.h"

namespace vexa::platform {
namespace {

using testing::TestMachine;
using testing::TextRow;

TEST(InputLine, EditingKeys) {
  // The length is given because the key starts with a zero byte; without it the string would end
  // there and be empty.
  const std::string kLeft("\0K", 2);
  const std::string kUp("\0H", 2);
  const struct {
    std::vector<std::string> keys;  // Enter is added at the end
    std::string line;
  } cases[] = {
      {{"a", "b", "c"}, "abc"},
      {{"a", "b", "\b", "c"}, "ac"},                  // Backspace deletes the last character
      {{"a", "b", kLeft, "c"}, "ac"},                 // so does Left
      {{"a", "b", "\x1b", "c"}, "c"},                 // Esc erases everything
      {{"\b", kLeft, "x"}, "x"},                      // deleting from an empty line does nothing
      {{"a", "\t", kUp, "\x01", "\x7f", "b"}, "ab"},  // other keys are ignored
      {{"1", ",", " ", "2"}, "1, 2"},
  };
  for (const auto& c : cases) {
    TestMachine t;
    for (const std::string& key : c.keys) t.host.QueueKey(key);
    t.host.QueueKey("\r");
    EXPECT_EQ(t.svc.InputLine("Prompt"), c.line);
    // InputLine adds "? " to the prompt, and the row shows the line as edited, with deleted
    // characters gone from the screen too.
    EXPECT_EQ(TextRow(t.machine, 0), "Prompt? " + c.line);
    // The input stood on row 1, so Enter leaves the cursor at the start of row 2.
    EXPECT_EQ(t.svc.cursor_row(), 2);
    EXPECT_EQ(t.svc.cursor_column(), 1);
  }
}

TEST(InputLine, TakesAtMost255Characters) {
  TestMachine t;
  // The 45 characters past the limit are dropped, and the Enter after them still ends the line.
  t.host.QueueKeys(std::string(300, 'x'));
  t.host.QueueKey("\r");
  EXPECT_EQ(t.svc.InputLine(""), std::string(255, 'x'));
}

TEST(Console, LocateOutsideTheGridIsAnIllegalCall) {
  TestMachine t;
  // One step outside each edge of the 25 by 80 grid; the corner 25,80 itself is accepted below.
  for (const auto& [row, column] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
    try {
      t.svc.Locate(row, column);
      ADD_FAILURE() << row << "," << column;
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number, 5);
    }
  }
  t.svc.Locate(25, 80);
  EXPECT_EQ(t.svc.cursor_row(), 25);
}

// The machine's cursor follows the print position (0-based), as the BIOS keeps it.
TEST(Console, TheHardwareCursorStandsAtThePrintPosition) {
  TestMachine t;
  using Cursor = pc::Machine::TextCursor;
  EXPECT_EQ(t.machine.text_cursor, (Cursor{0, 0}));
  t.svc.Locate(5, 12);
  EXPECT_EQ(t.machine.text_cursor, (Cursor{4, 11}));
  t.svc.Print("abc");
  // Column 11 plus three characters gives 14.
  EXPECT_EQ(t.machine.text_cursor, (Cursor{4, 14}));
  t.svc.LineEnd();
  EXPECT_EQ(t.machine.text_cursor, (Cursor{5, 0}));
  // A full line leaves the cursor on the last column until the next character wraps.
  t.svc.Locate(7, 78);
  // The text fills columns 78 to 80, which are 77 to 79 from 0. The cursor stays at 79 instead of
  // moving to 80.
  t.svc.Print("xyz");
  EXPECT_EQ(t.machine.text_cursor, (Cursor{6, 79}));
  t.svc.ClearScreen();
  EXPECT_EQ(t.machine.text_cursor, (Cursor{0, 0}));
}

TEST(Console, TextThatDoesNotFitStartsOnTheNextRow) {
  TestMachine t;
  // Columns 75 to 80 hold six characters and the text has eight, so all of it moves down and row 0
  // stays empty.
  t.svc.Locate(1, 75);
  t.svc.Print("abcdefgh");
  EXPECT_EQ(TextRow(t.machine, 0), "");
  EXPECT_EQ(TextRow(t.machine, 1), "abcdefgh");
  // Two characters fit exactly in columns 79 and 80, so nothing moves.
  t.svc.Locate(3, 79);
  t.svc.Print("xy");
  EXPECT_EQ(TextRow(t.machine, 2), std::string(78, ' ') + "xy");
}

TEST(Console, PrintedTextIsOpaqueInGraphicsModes) {
  TestMachine t;
  t.svc.SetMode(platform::VideoMode::kEga640x350);
  EXPECT_EQ(t.svc.text_color(), 15);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 8; ++x) t.svc.SetPixel(x, y, 6);
  t.svc.Locate(1, 1);
  // A blank must paint its whole 8 by 14 cell with colour 0, not leave the 6 showing through.
  t.svc.Print(" ");
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(t.machine.ColorNumberAt(x, y), 0) << x << "," << y;
  t.svc.SetMode(platform::VideoMode::kCga640x200);
  EXPECT_EQ(t.svc.text_color(), 1);
}

TEST(Palette, MinusOneKeepsOthersAreMaskedAndTheBorderFollowsEntryZero) {
  TestMachine t;
  t.svc.SetMode(platform::VideoMode::kEga640x350);
  std::array<int16_t, 16> values{};
  for (int i = 0; i < 16; ++i) values[i] = static_cast<int16_t>(i + 20);
  values[0] = 9;
  values[3] = -1;
  // Values other than -1 keep their low six bits: -2 gives 62, 64 gives 0 and 127 gives 63.
  values[4] = -2;
  values[5] = 64;
  values[6] = 127;
  t.svc.SetPalette(values);
  const auto& registers = t.machine.ega.palette();
  EXPECT_EQ(registers[0], 9);
  EXPECT_EQ(registers[3], hardware::ega::kPowerOnPalette[3]);
  EXPECT_EQ(registers[4], 62);
  EXPECT_EQ(registers[5], 0);
  EXPECT_EQ(registers[6], 63);
  EXPECT_EQ(registers[7], 27);
  EXPECT_EQ(t.machine.ega.border(), 9);

  values[0] = -1;
  t.svc.SetPalette(values);
  EXPECT_EQ(t.machine.ega.border(), 9);  // register 0 kept its value, and so the border
}

TEST(Palette, DoesNothingOnTheCga) {
  TestMachine t;
  t.svc.SetMode(platform::VideoMode::kCga640x200);
  std::array<int16_t, 16> values{};
  values.fill(33);
  t.svc.SetPalette(values);
  EXPECT_EQ(t.machine.ega.palette(), hardware::ega::kPowerOnPalette);
}

TEST(Modes, AModeSetResetsTheAdapterAndClearsTheScreen) {
  TestMachine t;
  t.svc.SetMode(platform::VideoMode::kEga640x350);
  // Index 3 of the EGA graphics controller is the data rotate register, and 0x18 in it selects XOR
  // for writes. The mode set has to clear this.
  t.svc.PortOut(0x3CE, 3);
  t.svc.PortOut(0x3CF, 0x18);
  t.svc.SetPixel(100, 100, 5);
  std::array<int16_t, 16> values{};
  t.svc.SetPalette(values);
  t.svc.SetMode(platform::VideoMode::kEga640x350);
  EXPECT_EQ(t.machine.ColorNumberAt(100, 100), 0);
  EXPECT_EQ(t.machine.ega.graphics().data_rotate, 0);
  EXPECT_EQ(t.machine.ega.palette(), hardware::ega::kPowerOnPalette);
  // Without the XOR function a second pixel replaces the first.
  t.svc.SetPixel(100, 100, 5);
  // With XOR still on, 5 and then 3 would give 6.
  t.svc.SetPixel(100, 100, 3);
  EXPECT_EQ(t.machine.ColorNumberAt(100, 100), 3);
}

TEST(ProgramEnd, EndReturnsToTextModeAndThrows) {
  TestMachine t;
  t.svc.SetMode(platform::VideoMode::kEga640x350);
  try {
    t.svc.End(0);
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_status, 0);
  }
  // End throws, so the text mode must already be set before the exception leaves it.
  EXPECT_EQ(t.machine.video_mode(), pc::VideoMode::kText80x25);
}

TEST(ProgramEnd, BreakEndsTheProgramAtTheNextTextOutput) {
  TestMachine t;
  // The request is only a flag; Print looks at it and throws.
  t.machine.break_requested = true;
  EXPECT_THROW(t.svc.Print("x"), ProgramEnd);
}

}  // namespace
}  // namespace vexa::platform
