#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace vexa::pc {

// The Enhanced Graphics Adapter with 256 KB: four bit planes of 64 KB each, seen by
// the CPU through the window at segment A000h. In BIOS mode 10h (640 x 350, 16
// colours) a screen row is 80 bytes; the colour number of a pixel is made of one
// bit from each plane (plane k gives bit value 2^k), the leftmost pixel of a byte in
// its most significant bit.
//
// The CPU never touches the planes directly. A read loads all four latches and
// returns one plane's byte (read mode 0, plane chosen by read map select) or a
// colour-compare result (read mode 1). A write goes through the Graphics Controller
// (write mode, set/reset, data rotate and function select, bit mask) and reaches only
// the planes that the Sequencer's map mask enables.
class Ega {
 public:
  static constexpr int kPlaneCount = 4;
  static constexpr int kPlaneBytes = 65536;
  static constexpr int kBytesPerRow = 80;
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 350;

  // Graphics Controller registers, indexed through port 3CEh, data at 3CFh.
  struct GraphicsController {
    uint8_t index = 0;
    uint8_t set_reset = 0;           // register 0
    uint8_t enable_set_reset = 0;    // register 1
    uint8_t color_compare = 0;       // register 2
    uint8_t data_rotate = 0;         // register 3: bits 0-2 rotate count, bits 3-4 function
    uint8_t read_map_select = 0;     // register 4
    uint8_t mode = 0;                // register 5: bits 0-1 write mode, bit 3 read mode
    uint8_t misc = 0;                // register 6
    uint8_t color_dont_care = 0x0f;  // register 7
    uint8_t bit_mask = 0xff;         // register 8
  };

  // Sequencer registers, indexed through port 3C4h, data at 3C5h.
  struct Sequencer {
    uint8_t index = 0;
    uint8_t map_mask = 0x0f;  // register 2
  };

  Ega();

  // What a BIOS mode set does to the card: registers and palette to their defaults
  // and all video memory cleared.
  void Reset();

  // Port output to 3C4h, 3C5h, 3CEh or 3CFh. Other ports are ignored.
  void PortOut(uint16_t port, uint8_t value);

  // CPU access through the A000h window (offset within the segment).
  uint8_t CpuRead(uint16_t offset);
  void CpuWrite(uint16_t offset, uint8_t value);

  // What the BIOS pixel routine leaves behind: the byte at offset read (loading the
  // latches), then the colour written in write mode 2 with the bit mask narrowed to the
  // one pixel bit, through the function select and map mask in force. The routine puts
  // the registers it borrows back as they were, so they are not touched here at all.
  // The drawing plots every pixel of a picture through here, so it is inline, and all
  // four planes are written at once with one logical function.
  void WritePixel(uint16_t offset, uint8_t pixel_bit, uint8_t color) {
    uint32_t& word = memory_[offset];
    const uint32_t latch = word;
    ++changes_;
    written_end_ = std::max(written_end_, offset + 1);
    for (int plane = 0; plane < kPlaneCount; ++plane) {
      latches_[plane] = static_cast<uint8_t>(latch >> (8 * plane));
    }
    const uint32_t source = kPlaneBytesOf[color & 0x0f];
    uint32_t combined = source;
    switch ((gc_.data_rotate >> 3) & 0x03) {
      case 1:  // AND
        combined = source & latch;
        break;
      case 2:  // OR
        combined = source | latch;
        break;
      case 3:  // XOR
        combined = source ^ latch;
        break;
      default:  // replace
        break;
    }
    const uint32_t bits = pixel_bit * 0x01010101u;
    const uint32_t written = (combined & bits) | (latch & ~bits);
    const uint32_t planes = kPlaneBytesOf[seq_.map_mask & 0x0f];
    word = (written & planes) | (latch & ~planes);
  }

  // Direct access for the BIOS text drawing and for showing the screen; these bypass
  // the registers and leave the latches alone.
  uint8_t PlaneByte(int plane, int offset) const {
    return static_cast<uint8_t>(memory_[offset] >> (8 * plane));
  }
  void SetPlaneByte(int plane, int offset, uint8_t value) {
    const int shift = 8 * plane;
    memory_[offset] = (memory_[offset] & ~(uint32_t{0xff} << shift)) | (uint32_t{value} << shift);
    ++changes_;
    written_end_ = std::max(written_end_, offset + 1);
  }
  int ColorNumberAt(int x, int y) const;
  // Sets the first `offsets` bytes of every plane to zero, as SetPlaneByte would one
  // by one.
  void ClearPlanes(int offsets);

  // The Attribute Controller's 16 palette registers and the overscan (border)
  // register, each a 6-bit EGA colour value.
  const std::array<uint8_t, 16>& palette() const { return palette_; }
  // Grows with every write to the screen memory or the palette.
  uint64_t changes() const { return changes_; }
  uint8_t border() const { return border_; }
  void LoadPalette(const std::array<uint8_t, 16>& registers, uint8_t border);

  const GraphicsController& graphics() const { return gc_; }
  const Sequencer& sequencer() const { return seq_; }
  const std::array<uint8_t, 4>& latches() const { return latches_; }

 private:
  void WriteGraphicsRegister(uint8_t index, uint8_t value);

  // Each bit of a four-bit value spread over the byte of its plane in a memory word.
  static constexpr std::array<uint32_t, 16> kPlaneBytesOf = [] {
    std::array<uint32_t, 16> table{};
    for (int v = 0; v < 16; ++v) {
      for (int plane = 0; plane < 4; ++plane) {
        if ((v >> plane) & 1) table[v] |= uint32_t{0xff} << (8 * plane);
      }
    }
    return table;
  }();

  // The four planes side by side: the byte of plane p at an offset is byte p of that
  // offset's word, so that a pixel's four bits are read and written together. The
  // block comes from calloc, which maps pages that are zero already for a block this
  // large: the pages the screen never shows are never touched, and each first touch of
  // a page costs a page fault.
  struct FreeMemory {
    void operator()(uint32_t* memory) const { std::free(memory); }
  };
  std::unique_ptr<uint32_t[], FreeMemory> memory_;
  // The memory from this offset on is still zero: clearing stops here.
  int written_end_ = 0;
  // Counts the writes to the memory and the palette, so that a monitor can tell that
  // nothing it shows has changed without looking at the pixels.
  uint64_t changes_ = 0;
  std::array<uint8_t, 4> latches_{};
  GraphicsController gc_;
  Sequencer seq_;
  std::array<uint8_t, 16> palette_{};
  uint8_t border_ = 0;
};

}  // namespace vexa::pc
