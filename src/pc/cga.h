#pragma once

#include <array>
#include <cstdint>

namespace vexa::pc {

// The CGA's 640 x 200 two-colour mode (BIOS mode 6): one bit a pixel in the 16 KB
// at segment B800h, interlaced: even rows from offset 0, odd rows from 2000h, 80 bytes
// a row, leftmost pixel in the most significant bit.
class Cga {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 200;
  static constexpr int kMemoryBytes = 16384;

  void Reset() {
    memory_.fill(0);
    ++changes_;
  }
  static int RowOffset(int y) { return (y & 1) * 0x2000 + (y >> 1) * 80; }
  int PixelAt(int x, int y) const;
  void SetPixel(int x, int y, int bit);
  uint8_t Byte(int offset) const { return memory_[offset]; }
  void SetByte(int offset, uint8_t value) {
    memory_[offset] = value;
    ++changes_;
  }
  // Grows with every write to the screen memory.
  uint64_t changes() const { return changes_; }

 private:
  std::array<uint8_t, kMemoryBytes> memory_{};
  uint64_t changes_ = 0;
};

}  // namespace vexa::pc
