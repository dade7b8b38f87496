#pragma once

#include <cstdint>
#include <vector>

#include "common/result.h"

#include "pc/machine.h"

namespace vexa::pc {

// The graphics primitives of the BIOS and the language run-time, on the current
// video mode. Colours are reduced to the mode's colours (AND 15 on the EGA, AND 1 on
// the CGA). Pixels outside the screen are left out.

// One pixel through the EGA's registers: the Graphics Controller's function (replace,
// AND, OR, XOR) and the Sequencer's map mask apply, as they do for the program's own
// drawing. On the CGA the pixel is replaced. The drawing plots every pixel of a
// picture through here, so it is inline.
//
// On the EGA this is the BIOS's pixel write: the latches are loaded by reading the
// byte, the bit mask is narrowed to the one pixel and the colour is written in write
// mode 2, so that the function select and the map mask in force apply to it; the card
// does that in one step.
inline void SetPixel(Machine& machine, int x, int y, int color) {
  if (machine.video_mode() == VideoMode::kText80x25 || x < 0 || x >= machine.screen_width() ||
      y < 0 || y >= machine.screen_height()) {
    return;
  }
  if (machine.video_mode() == VideoMode::kEga640x350) {
    color &= 15;
    machine.ega.WritePixel(static_cast<uint16_t>(y * Ega::kBytesPerRow + (x >> 3)),
                           static_cast<uint8_t>(0x80 >> (x & 7)), static_cast<uint8_t>(color));
  } else {
    color &= 1;
    machine.cga.SetPixel(x, y, color);
  }
  if (machine.pixel_observer != nullptr) machine.pixel_observer->OnSetPixel(x, y, color);
}

// A line from (x1, y1) to (x2, y2), end points included, drawn pixel by pixel with
// SetPixel. A line that is at least as wide as it is tall is drawn from its left end,
// a taller one from its lower end upwards. The style word gives, bit 15 first and one
// bit a pixel, which pixels are drawn; it starts again with bit 15 on every line.
void DrawLine(Machine& machine, int x1, int y1, int x2, int y2, int color, uint16_t style = 0xffff);

// The four sides of the box with corners (x1, y1) and (x2, y2), each drawn as DrawLine
// with the same style: top, right, bottom, left.
void DrawBox(Machine& machine, int x1, int y1, int x2, int y2, int color, uint16_t style = 0xffff);

// A rectangle of colour numbers, as GET stores it.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> colors;  // row by row
};

// Both fail with error 5 (illegal call) when the rectangle does not lie wholly on the
// screen.
Status GetImage(const Machine& machine, int x1, int y1, int x2, int y2, Image& image);
// Puts the image at (x, y) combined by XOR with the screen. On the EGA each plane is
// written in turn through the map mask, which is left selecting plane 0.
Status PutImageXor(Machine& machine, int x, int y, const Image& image);

// Sets every pixel to colour 0 (or every text cell to a blank).
void ClearDisplay(Machine& machine);

// Draws one character into text cell (row, column), both 0-based, opaque: glyph pixels
// in the colour, the rest of the cell colour 0. In text mode it sets the cell.
void DrawCharacter(Machine& machine, int row, int column, uint8_t character, int color);

// Moves the screen up by one text row and blanks the last row.
void ScrollTextUp(Machine& machine);

}  // namespace vexa::pc
