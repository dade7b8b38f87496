/*
 * Turns the machine's display state into 24-bit pixels, with one renderer for each video mode.
 * Each renderer first sets the frame's size and then writes all its pixels, so a caller can reuse
 * one Frame across mode changes without traces of the previous picture. The text cursor is painted
 * over the finished text and relies on the size set there. The machine itself is only read.
 */
#include "pc/monitor.h"

#include "hardware/ega_colors.h"
#include "pc/font.h"

namespace vexa::pc {

namespace {

constexpr uint32_t kWhite = 0xffffff;

// The level of one primary: the two-thirds bit counts AAh, the one-third bit 55h.
void RenderText(const Machine& machine, Frame& frame) {
  frame.width = 640;
  frame.height = TextScreen::kRows * 14;
  frame.rgb.assign(static_cast<size_t>(frame.width) * frame.height, 0);
  for (int row = 0; row < TextScreen::kRows; ++row) {
    for (int column = 0; column < TextScreen::kColumns; ++column) {
      const TextScreen::Cell& cell = machine.text.At(row, column);
      // Text mode shows attribute colours through the palette a mode set loads.
      const uint32_t foreground =
          hardware::ega::ColorToRgb(hardware::ega::kPowerOnPalette[cell.attribute & 15]);
      // The background takes bits 4 to 6 and bit 7 is ignored: attribute 1Fh gives foreground 15
      // on background 1.
      const uint32_t background =
          hardware::ega::ColorToRgb(hardware::ega::kPowerOnPalette[(cell.attribute >> 4) & 7]);
      const uint8_t* glyph = Glyph8x14(cell.character);
      for (int line = 0; line < 14; ++line) {
        uint32_t* out = &frame.rgb[static_cast<size_t>(row * 14 + line) * frame.width + column * 8];
        for (int bit = 0; bit < 8; ++bit) {
          out[bit] = (glyph[line] & (0x80 >> bit)) ? foreground : background;
        }
      }
    }
  }
}

void DrawTextCursor(const Machine& machine, Frame& frame) {
  const Machine::TextCursor cursor = machine.text_cursor;
  // The cursor position is plain public state and may lie outside the grid; it must be rejected
  // before At, which checks its arguments.
  if (cursor.row < 0 || cursor.row >= TextScreen::kRows || cursor.column < 0 ||
      cursor.column >= TextScreen::kColumns)
    return;
  const TextScreen::Cell& cell = machine.text.At(cursor.row, cursor.column);
  const uint32_t foreground =
      hardware::ega::ColorToRgb(hardware::ega::kPowerOnPalette[cell.attribute & 15]);
  for (int line = kCursorFirstLine; line <= kCursorLastLine; ++line) {
    uint32_t* out =
        &frame.rgb[static_cast<size_t>(cursor.row * 14 + line) * frame.width + cursor.column * 8];
    for (int bit = 0; bit < 8; ++bit) out[bit] = foreground;
  }
}

void RenderEga(const Ega& ega, Frame& frame) {
  frame.width = Ega::kWidth;
  frame.height = Ega::kHeight;
  frame.rgb.resize(static_cast<size_t>(frame.width) * frame.height);
  std::array<uint32_t, 16> colors;
  // The palette is converted once per frame, so the pixel loop needs only a table lookup.
  for (int i = 0; i < 16; ++i) colors[i] = hardware::ega::ColorToRgb(ega.palette()[i]);
  for (int offset = 0; offset < Ega::kBytesPerRow * Ega::kHeight; ++offset) {
    const uint8_t planes[Ega::kPlaneCount] = {ega.PlaneByte(0, offset), ega.PlaneByte(1, offset),
                                              ega.PlaneByte(2, offset), ega.PlaneByte(3, offset)};
    // Rows follow one another without gaps, so the byte offset alone locates its eight pixels.
    uint32_t* out = &frame.rgb[static_cast<size_t>(offset) * 8];
    for (int bit = 0; bit < 8; ++bit) {
      const int shift = 7 - bit;
      // Plane k supplies bit k of the colour number: a pixel set in planes 0, 2 and 3 is 1 + 4 + 8
      // = 13.
      const int color = ((planes[0] >> shift) & 1) | (((planes[1] >> shift) & 1) << 1) |
                        (((planes[2] >> shift) & 1) << 2) | (((planes[3] >> shift) & 1) << 3);
      out[bit] = colors[color];
    }
  }
}

void RenderCga(const Cga& cga, Frame& frame) {
  frame.width = Cga::kWidth;
  frame.height = Cga::kHeight;
  frame.rgb.resize(static_cast<size_t>(frame.width) * frame.height);
  for (int y = 0; y < Cga::kHeight; ++y) {
    // CGA memory does not hold the rows in screen order, so the source goes through RowOffset
    // while the output index uses y directly.
    const int row_offset = Cga::RowOffset(y);
    for (int byte = 0; byte < Cga::kWidth / 8; ++byte) {
      const uint8_t bits = cga.Byte(row_offset + byte);
      uint32_t* out = &frame.rgb[static_cast<size_t>(y) * frame.width + byte * 8];
      for (int bit = 0; bit < 8; ++bit) out[bit] = (bits & (0x80 >> bit)) ? kWhite : 0;
    }
  }
}

}  // namespace

void RenderFrame(const Machine& machine, Frame& frame, bool show_text_cursor) {
  switch (machine.video_mode()) {
    case VideoMode::kText80x25:
      RenderText(machine, frame);
      if (show_text_cursor) DrawTextCursor(machine, frame);
      break;
    case VideoMode::kEga640x350:
      RenderEga(machine.ega, frame);
      break;
    case VideoMode::kCga640x200:
      RenderCga(machine.cga, frame);
      break;
  }
}

}  // namespace vexa::pc
