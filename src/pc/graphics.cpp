#include "pc/graphics.h"

#include "hardware/dos_errors.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "hardware/ega_ports.h"
#include "pc/font.h"

namespace vexa::pc {

namespace {

namespace ports = hardware::ega;

constexpr int kCgaBytesPerRow = Cga::kWidth / 8;

void WriteGraphics(Ega& ega, uint8_t index, uint8_t value) {
  ega.PortOut(ports::kGraphicsIndex, index);
  ega.PortOut(ports::kGraphicsData, value);
}

bool OnScreen(const Machine& machine, int x, int y) {
  return x >= 0 && x < machine.screen_width() && y >= 0 && y < machine.screen_height();
}

bool IsGraphicsMode(const Machine& machine) {
  return machine.video_mode() != VideoMode::kText80x25;
}

int ColorAt(const Machine& machine, int x, int y) {
  return machine.video_mode() == VideoMode::kEga640x350 ? machine.ega.ColorNumberAt(x, y)
                                                        : machine.cga.PixelAt(x, y);
}

// XORs one plane of an image into the screen through the registers: function XOR in
// write mode 0 with neither rotation nor set/reset, the bit mask limited to the pixels
// of the image in each byte, so that a byte read first (to load the latches) keeps its
// other pixels.
void XorPlane(Ega& ega, int plane, int x, int y, const Image& image) {
  for (int row = 0; row < image.height; ++row) {
    const uint8_t* colors = &image.colors[static_cast<size_t>(row) * image.width];
    const int row_offset = (y + row) * Ega::kBytesPerRow;
    int column = 0;
    while (column < image.width) {
      const int byte_column = (x + column) >> 3;
      uint8_t mask = 0;
      uint8_t data = 0;
      for (; column < image.width && ((x + column) >> 3) == byte_column; ++column) {
        const auto bit = static_cast<uint8_t>(0x80 >> ((x + column) & 7));
        mask |= bit;
        if ((colors[column] >> plane) & 1) data |= bit;
      }
      const auto offset = static_cast<uint16_t>(row_offset + byte_column);
      WriteGraphics(ega, ports::kGcBitMask, mask);
      ega.CpuRead(offset);
      ega.CpuWrite(offset, data);
    }
  }
}

void PutEgaImageXor(Ega& ega, int x, int y, const Image& image) {
  const Ega::GraphicsController saved = ega.graphics();
  WriteGraphics(ega, ports::kGcEnableSetReset, 0);
  WriteGraphics(ega, ports::kGcDataRotate, ports::kFunctionXor);
  WriteGraphics(ega, ports::kGcMode, static_cast<uint8_t>(saved.mode & ~0x03));
  for (int plane = Ega::kPlaneCount - 1; plane >= 0; --plane) {
    ega.PortOut(ports::kSequencerIndex, ports::kSeqMapMask);
    ega.PortOut(ports::kSequencerData, static_cast<uint8_t>(1 << plane));
    XorPlane(ega, plane, x, y, image);
  }
  // The map mask stays at plane 0, where the last pass left it; the Graphics
  // Controller gets its registers back.
  WriteGraphics(ega, ports::kGcEnableSetReset, saved.enable_set_reset);
  WriteGraphics(ega, ports::kGcDataRotate, saved.data_rotate);
  WriteGraphics(ega, ports::kGcMode, saved.mode);
  WriteGraphics(ega, ports::kGcBitMask, saved.bit_mask);
  ega.PortOut(ports::kGraphicsIndex, saved.index);
}

}  // namespace

// Bresenham's line: the long axis advances by one pixel each step and the short axis
// by one whenever the accumulated error passes half a pixel, so every pixel lies
// within half a pixel of the true line. Lines along an axis or at 45 degrees come out
// exact. The style word moves on by one bit for every pixel of the line, whether the
// pixel is drawn, skipped by the style or off the screen.
void DrawLine(Machine& machine, int x1, int y1, int x2, int y2, int color, uint16_t style) {
  const bool wide = std::abs(x2 - x1) >= std::abs(y2 - y1);
  // Wide lines run left to right; tall ones from the lower end (larger y) upwards.
  if (wide ? x1 > x2 : y1 < y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int dx = std::abs(x2 - x1);
  const int dy = std::abs(y2 - y1);
  const int step_x = x2 >= x1 ? 1 : -1;
  const int step_y = y2 >= y1 ? 1 : -1;
  const int length = wide ? dx : dy;
  const int across = wide ? dy : dx;
  int error = 2 * across - length;
  int x = x1;
  int y = y1;
  for (int i = 0; i <= length; ++i) {
    if (style & (0x8000 >> (i & 15))) SetPixel(machine, x, y, color);
    if (error > 0) {
      if (wide) {
        y += step_y;
      } else {
        x += step_x;
      }
      error -= 2 * length;
    }
    error += 2 * across;
    if (wide) {
      x += step_x;
    } else {
      y += step_y;
    }
  }
}

void DrawBox(Machine& machine, int x1, int y1, int x2, int y2, int color, uint16_t style) {
  DrawLine(machine, x1, y1, x2, y1, color, style);
  DrawLine(machine, x2, y1, x2, y2, color, style);
  DrawLine(machine, x2, y2, x1, y2, color, style);
  DrawLine(machine, x1, y2, x1, y1, color, style);
}

Status GetImage(const Machine& machine, int x1, int y1, int x2, int y2, Image& image) {
  if (!IsGraphicsMode(machine)) return Status::Failure(hardware::kErrIllegalCall);
  const int left = std::min(x1, x2);
  const int top = std::min(y1, y2);
  const int right = std::max(x1, x2);
  const int bottom = std::max(y1, y2);
  if (!OnScreen(machine, left, top) || !OnScreen(machine, right, bottom))
    return Status::Failure(hardware::kErrIllegalCall);
  image.width = right - left + 1;
  image.height = bottom - top + 1;
  image.colors.resize(static_cast<size_t>(image.width) * image.height);
  size_t i = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      image.colors[i++] = static_cast<uint8_t>(ColorAt(machine, x, y));
    }
  }
  return {};
}

Status PutImageXor(Machine& machine, int x, int y, const Image& image) {
  if (!IsGraphicsMode(machine)) return Status::Failure(hardware::kErrIllegalCall);
  if (image.width <= 0 || image.height <= 0 ||
      image.colors.size() != static_cast<size_t>(image.width) * image.height) {
    return Status::Failure(hardware::kErrIllegalCall);
  }
  if (!OnScreen(machine, x, y) || !OnScreen(machine, x + image.width - 1, y + image.height - 1)) {
    return Status::Failure(hardware::kErrIllegalCall);
  }
  if (machine.video_mode() == VideoMode::kEga640x350) {
    PutEgaImageXor(machine.ega, x, y, image);
    return {};
  }
  for (int row = 0; row < image.height; ++row) {
    for (int column = 0; column < image.width; ++column) {
      const int bit = image.colors[static_cast<size_t>(row) * image.width + column] & 1;
      machine.cga.SetPixel(x + column, y + row, machine.cga.PixelAt(x + column, y + row) ^ bit);
    }
  }
  return {};
}

void ClearDisplay(Machine& machine) {
  switch (machine.video_mode()) {
    case VideoMode::kText80x25:
      machine.text.Clear();
      break;
    case VideoMode::kEga640x350:
      machine.ega.ClearPlanes(Ega::kBytesPerRow * Ega::kHeight);
      break;
    case VideoMode::kCga640x200:
      for (int offset = 0; offset < Cga::kMemoryBytes; ++offset) machine.cga.SetByte(offset, 0);
      break;
  }
}

// Character cells are byte aligned in both graphics modes, so a character is drawn as
// whole bytes: on the EGA each plane gets the glyph row where the colour has that
// plane's bit and 0 elsewhere, straight into the planes, so neither the function
// select nor the map mask touches text.
void DrawCharacter(Machine& machine, int row, int column, uint8_t character, int color) {
  if (row < 0 || row >= TextScreen::kRows || column < 0 || column >= TextScreen::kColumns) {
    return;
  }
  switch (machine.video_mode()) {
    case VideoMode::kText80x25:
      machine.text.Set(row, column, {character, static_cast<uint8_t>(color & 15)});
      break;
    case VideoMode::kEga640x350: {
      const uint8_t* glyph = Glyph8x14(character);
      const int top = row * 14;
      for (int line = 0; line < 14; ++line) {
        const int offset = (top + line) * Ega::kBytesPerRow + column;
        for (int plane = 0; plane < Ega::kPlaneCount; ++plane) {
          machine.ega.SetPlaneByte(plane, offset, ((color >> plane) & 1) ? glyph[line] : 0);
        }
      }
      break;
    }
    case VideoMode::kCga640x200: {
      const uint8_t* glyph = Glyph8x8(character);
      const int top = row * 8;
      for (int line = 0; line < 8; ++line) {
        machine.cga.SetByte(Cga::RowOffset(top + line) + column, (color & 1) ? glyph[line] : 0);
      }
      break;
    }
  }
}

void ScrollTextUp(Machine& machine) {
  switch (machine.video_mode()) {
    case VideoMode::kText80x25:
      machine.text.ScrollUp();
      break;
    case VideoMode::kEga640x350: {
      constexpr int kCellBytes = 14 * Ega::kBytesPerRow;
      constexpr int kScreenBytes = Ega::kHeight * Ega::kBytesPerRow;
      constexpr int kScrolledBytes = kScreenBytes - kCellBytes;
      for (int plane = 0; plane < Ega::kPlaneCount; ++plane) {
        for (int offset = 0; offset < kScrolledBytes; ++offset) {
          machine.ega.SetPlaneByte(plane, offset,
                                   machine.ega.PlaneByte(plane, offset + kCellBytes));
        }
        for (int offset = kScrolledBytes; offset < kScreenBytes; ++offset) {
          machine.ega.SetPlaneByte(plane, offset, 0);
        }
      }
      break;
    }
    case VideoMode::kCga640x200:
      // The interlace puts neighbouring rows 8 KB apart, so the move goes row by row.
      for (int y = 0; y < Cga::kHeight; ++y) {
        const int to = Cga::RowOffset(y);
        const int from = y + 8 < Cga::kHeight ? Cga::RowOffset(y + 8) : -1;
        for (int i = 0; i < kCgaBytesPerRow; ++i) {
          machine.cga.SetByte(to + i, from >= 0 ? machine.cga.Byte(from + i) : 0);
        }
      }
      break;
  }
}

}  // namespace vexa::pc
