#include "pc/ega.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include "hardware/ega_colors.h"
#include "hardware/ega_ports.h"

namespace vexa::pc {

namespace {

namespace ports = hardware::ega;

// Function select, bits 3-4 of the data rotate register.
enum Function : uint8_t { kReplace = 0, kAnd = 1, kOr = 2, kXor = 3 };

// Every bit of a byte set to bit `bit` of value: how one colour bit is spread over the
// eight pixels of a byte.
uint8_t Expand(uint8_t value, int bit) {
  return ((value >> bit) & 1) ? 0xff : 0x00;
}

// The Graphics Controller's logical function between a plane's new byte and its latch.
uint8_t Combine(Function function, uint8_t source, uint8_t latch) {
  switch (function) {
    case kAnd:
      return source & latch;
    case kOr:
      return source | latch;
    case kXor:
      return source ^ latch;
    case kReplace:
      break;
  }
  return source;
}

uint8_t RotateRight(uint8_t value, int count) {
  count &= 7;
  if (count == 0) return value;
  return static_cast<uint8_t>((value >> count) | (value << (8 - count)));
}

}  // namespace

Ega::Ega() : memory_(static_cast<uint32_t*>(std::calloc(kPlaneBytes, sizeof(uint32_t)))) {
  if (!memory_) throw std::bad_alloc();
  Reset();
}

void Ega::ClearPlanes(int offsets) {
  const int end = std::min(std::max(offsets, 0), written_end_);
  if (end == 0) return;
  std::fill(memory_.get(), memory_.get() + end, 0u);
  if (end == written_end_) written_end_ = 0;
  ++changes_;
}

void Ega::Reset() {
  std::fill(memory_.get(), memory_.get() + written_end_, 0u);
  written_end_ = 0;
  latches_.fill(0);
  gc_ = GraphicsController{};
  // A mode 10h set leaves the miscellaneous register at 05h: graphics, memory mapped
  // as one 64 KB window at A000h. This card does not act on it; it is kept so the
  // register reads as the BIOS left it.
  gc_.misc = 0x05;
  seq_ = Sequencer{};
  palette_ = hardware::ega::kPowerOnPalette;
  border_ = 0;
  ++changes_;
}

void Ega::PortOut(uint16_t port, uint8_t value) {
  switch (port) {
    case ports::kSequencerIndex:
      seq_.index = value & 0x07;
      break;
    case ports::kSequencerData:
      // Of the Sequencer only the map mask matters to drawing; the clocking, character
      // map and memory mode registers keep their mode 10h values.
      if (seq_.index == ports::kSeqMapMask) seq_.map_mask = value & 0x0f;
      break;
    case ports::kGraphicsIndex:
      gc_.index = value & 0x0f;
      break;
    case ports::kGraphicsData:
      WriteGraphicsRegister(gc_.index, value);
      break;
    default:
      break;
  }
}

// Each register keeps only the bits that the EGA implements.
void Ega::WriteGraphicsRegister(uint8_t index, uint8_t value) {
  switch (index) {
    case 0:
      gc_.set_reset = value & 0x0f;
      break;
    case 1:
      gc_.enable_set_reset = value & 0x0f;
      break;
    case 2:
      gc_.color_compare = value & 0x0f;
      break;
    case 3:
      gc_.data_rotate = value & 0x1f;
      break;
    case 4:
      gc_.read_map_select = value & 0x07;
      break;
    case 5:
      gc_.mode = value & 0x3f;
      break;
    case 6:
      gc_.misc = value & 0x0f;
      break;
    case 7:
      gc_.color_dont_care = value & 0x0f;
      break;
    case 8:
      gc_.bit_mask = value;
      break;
    default:
      break;  // indexes 9-15 select no register
  }
}

// A CPU read of the A000h window first loads the four latches with the byte at that
// offset of each plane. In read mode 0 (mode register bit 3 clear) the CPU then gets
// the latch of the plane named by read map select. In read mode 1 it gets the result
// of the colour compare: a bit is 1 where the pixel's colour equals the colour compare
// register in every plane that colour don't care includes; a plane left out of colour
// don't care matches whatever its bit is.
uint8_t Ega::CpuRead(uint16_t offset) {
  for (int plane = 0; plane < kPlaneCount; ++plane) latches_[plane] = PlaneByte(plane, offset);
  if ((gc_.mode & 0x08) == 0) return latches_[gc_.read_map_select & 0x03];
  uint8_t differs = 0;
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    if (((gc_.color_dont_care >> plane) & 1) == 0) continue;
    differs |= latches_[plane] ^ Expand(gc_.color_compare, plane);
  }
  return static_cast<uint8_t>(~differs);
}

// A CPU write to the A000h window never stores the CPU byte as such. The Graphics
// Controller makes one byte for each plane from the CPU byte, the registers and the
// latches (loaded by the last read), and the Sequencer's map mask decides which planes
// take their byte; the other planes keep theirs.
//
// Write mode 0: the CPU byte is first rotated right by the rotate count (bits 0-2 of
// register 3). For each plane whose bit is set in enable set/reset, the rotated byte is
// replaced by that plane's set/reset bit spread over all eight bits. The logical
// function (bits 3-4 of register 3) then combines this byte with the plane's latch:
// replace, AND, OR or XOR. Last the bit mask chooses, bit by bit, between that result
// (mask bit 1) and the latch unchanged (mask bit 0), so that a write can change single
// pixels of a byte after a read has loaded the latches.
//
// Write mode 1: each enabled plane takes its latch as it is, which copies a byte of all
// four planes from the offset last read to the offset written. Neither the function
// nor the bit mask applies.
//
// Write mode 2: the low four bits of the CPU byte are a colour; bit k, spread over all
// eight bits, is the byte for plane k. The function and the bit mask then apply as in
// write mode 0; there is no rotation and set/reset is not used.
//
// The EGA has no write mode 3; this card ignores writes made in it.
void Ega::CpuWrite(uint16_t offset, uint8_t value) {
  const int write_mode = gc_.mode & 0x03;
  if (write_mode == 3) return;
  const uint8_t rotated = RotateRight(value, gc_.data_rotate & 0x07);
  const auto function = static_cast<Function>((gc_.data_rotate >> 3) & 0x03);
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    if (((seq_.map_mask >> plane) & 1) == 0) continue;
    const uint8_t latch = latches_[plane];
    if (write_mode == 1) {
      SetPlaneByte(plane, offset, latch);
      continue;
    }
    uint8_t source;
    if (write_mode == 2) {
      source = Expand(value, plane);
    } else if ((gc_.enable_set_reset >> plane) & 1) {
      source = Expand(gc_.set_reset, plane);
    } else {
      source = rotated;
    }
    const uint8_t combined = Combine(function, source, latch);
    SetPlaneByte(plane, offset,
                 static_cast<uint8_t>((combined & gc_.bit_mask) | (latch & ~gc_.bit_mask)));
  }
}

int Ega::ColorNumberAt(int x, int y) const {
  const int offset = y * kBytesPerRow + (x >> 3);
  const int shift = 7 - (x & 7);
  int color = 0;
  for (int plane = 0; plane < kPlaneCount; ++plane) {
    color |= ((PlaneByte(plane, offset) >> shift) & 1) << plane;
  }
  return color;
}

void Ega::LoadPalette(const std::array<uint8_t, 16>& registers, uint8_t border) {
  for (int i = 0; i < 16; ++i) palette_[i] = registers[i] & 0x3f;
  border_ = border & 0x3f;
  ++changes_;
}

}  // namespace vexa::pc
