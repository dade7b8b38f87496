#include "pc/machine.h"

#include "pc/font.h"

namespace vexa::pc {

Machine::Machine(MachineOptions options) : mouse(options.mouse_installed) {
  SetVideoMode(VideoMode::kText80x25);
}

void Machine::SetVideoMode(VideoMode mode) {
  mode_ = mode;
  ++mode_sets_;
  // A mode set reprograms the whole adapter: registers and palette go back to their
  // defaults and the screen memory is cleared, whatever mode was there before.
  ega.Reset();
  cga.Reset();
  text.Clear();
  mouse.SetScreenSize(screen_width(), mode == VideoMode::kCga640x200 ? 200 : screen_height());
}

int Machine::ColorNumberAt(int x, int y) const {
  if (x < 0 || x >= screen_width() || y < 0 || y >= screen_height()) return 0;
  switch (mode_) {
    case VideoMode::kEga640x350:
      return ega.ColorNumberAt(x, y);
    case VideoMode::kCga640x200:
      return cga.PixelAt(x, y);
    case VideoMode::kText80x25: {
      // The text screen as the monitor shows it: 8 x 14 character cells.
      const TextScreen::Cell& cell = text.At(y / 14, x / 8);
      const uint8_t row_bits = Glyph8x14(cell.character)[y % 14];
      return (row_bits >> (7 - x % 8)) & 1 ? (cell.attribute & 0x0f) : 0;
    }
  }
  return 0;
}

}  // namespace vexa::pc
