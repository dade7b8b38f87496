#pragma once

#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace vexa::pc {

// What the monitor shows: the screen in 24-bit colour, 640 pixels wide and 350 (EGA,
// text mode) or 200 (CGA) rows high.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row
};

// The text-mode cursor blinks: it is shown for 8 frames of the monitor's 60 and hidden
// for the next 8. The underline covers scan lines 11 and 12 of the 14-line cell, in the
// cell's foreground colour.
inline constexpr int kCursorBlinkFrames = 8;
inline constexpr int kCursorFirstLine = 11;
inline constexpr int kCursorLastLine = 12;

// Whether the text cursor is shown in the given frame of the monitor's 60 a second.
constexpr bool CursorBlinkOn(long long frame_number) {
  return (frame_number / kCursorBlinkFrames) % 2 == 0;
}

// The screen as the monitor shows it. With show_text_cursor, text mode shows the
// cursor at the machine's cursor position (the blink phase is the caller's, who knows
// the time); the graphics modes never show one.
void RenderFrame(const Machine& machine, Frame& frame, bool show_text_cursor = false);

}  // namespace vexa::pc
