#include "pc/ega.h"
#include "hardware/ega_colors.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace vexa::pc {
namespace {

using Planes = std::array<uint8_t, 4>;

constexpr uint16_t kSeqIndex = 0x3c4;
constexpr uint16_t kSeqData = 0x3c5;
constexpr uint16_t kGcIndex = 0x3ce;
constexpr uint16_t kGcData = 0x3cf;

void SetGraphics(Ega& ega, uint8_t index, uint8_t value) {
  ega.PortOut(kGcIndex, index);
  ega.PortOut(kGcData, value);
}

void SetMapMask(Ega& ega, uint8_t value) {
  ega.PortOut(kSeqIndex, 2);
  ega.PortOut(kSeqData, value);
}

void StorePlanes(Ega& ega, int offset, const Planes& bytes) {
  for (int plane = 0; plane < 4; ++plane) ega.SetPlaneByte(plane, offset, bytes[plane]);
}

Planes LoadPlanes(const Ega& ega, int offset) {
  return {ega.PlaneByte(0, offset), ega.PlaneByte(1, offset), ega.PlaneByte(2, offset),
          ega.PlaneByte(3, offset)};
}

// The latches are loaded from one offset and the write goes to another, whose planes
// hold different bytes: so the results show that the function and the bit mask use
// the latches, and that planes left out of the map mask keep their own bytes.
constexpr int kLatchOffset = 100;
constexpr int kTargetOffset = 7000;
constexpr Planes kLatch = {0xf0, 0xcc, 0xaa, 0x00};
constexpr Planes kTarget = {0x11, 0x22, 0x44, 0x88};

struct WriteCase {
  const char* what;
  uint8_t set_reset;
  uint8_t enable_set_reset;
  uint8_t data_rotate;  // register 3: rotate count and function
  uint8_t mode;         // register 5: write mode in bits 0-1
  uint8_t bit_mask;
  uint8_t map_mask;
  uint8_t cpu;
  Planes expected;
};

TEST(EgaWrite, RegistersLatchesAndCpuByteMakeThePlaneBytes) {
  const WriteCase cases[] = {
      // Write mode 0.
      {"replace", 0, 0, 0x00, 0, 0xff, 0x0f, 0x3c, {0x3c, 0x3c, 0x3c, 0x3c}},
      {"replace, low nibble masked in", 0, 0, 0x00, 0, 0x0f, 0x0f, 0x3c, {0xfc, 0xcc, 0xac, 0x0c}},
      {"AND", 0, 0, 0x08, 0, 0xff, 0x0f, 0x3c, {0x30, 0x0c, 0x28, 0x00}},
      {"OR", 0, 0, 0x10, 0, 0xff, 0x0f, 0x3c, {0xfc, 0xfc, 0xbe, 0x3c}},
      {"XOR", 0, 0, 0x18, 0, 0xff, 0x0f, 0x3c, {0xcc, 0xf0, 0x96, 0x3c}},
      {"rotate right by 3: 3Ch becomes 87h",
       0,
       0,
       0x03,
       0,
       0xff,
       0x0f,
       0x3c,
       {0x87, 0x87, 0x87, 0x87}},
      {"rotate, then XOR", 0, 0, 0x1b, 0, 0xff, 0x0f, 0x3c, {0x77, 0x4b, 0x2d, 0x87}},
      {"set/reset on all planes ignores the CPU byte",
       0x05,
       0x0f,
       0x00,
       0,
       0xff,
       0x0f,
       0x3c,
       {0xff, 0x00, 0xff, 0x00}},
      {"set/reset on planes 0 and 1 only",
       0x05,
       0x03,
       0x00,
       0,
       0xff,
       0x0f,
       0x3c,
       {0xff, 0x00, 0x3c, 0x3c}},
      {"set/reset on plane 3, OR", 0x08, 0x08, 0x10, 0, 0xff, 0x0f, 0x01, {0xf1, 0xcd, 0xab, 0xff}},
      {"set/reset, XOR, bit mask 81h",
       0x0f,
       0x0f,
       0x18,
       0,
       0x81,
       0x0f,
       0x00,
       {0x71, 0x4d, 0x2b, 0x81}},
      {"map mask planes 0 and 2", 0, 0, 0x00, 0, 0xff, 0x05, 0x3c, {0x3c, 0x22, 0x3c, 0x88}},
      {"map mask 0 writes nothing", 0, 0, 0x00, 0, 0xff, 0x00, 0x3c, {0x11, 0x22, 0x44, 0x88}},
      // Write mode 1: the latches, untouched by function and bit mask.
      {"latch copy", 0, 0, 0x00, 1, 0xff, 0x0f, 0x3c, {0xf0, 0xcc, 0xaa, 0x00}},
      {"latch copy ignores XOR and bit mask",
       0,
       0,
       0x18,
       1,
       0x0f,
       0x0b,
       0x3c,
       {0xf0, 0xcc, 0x44, 0x00}},
      // Write mode 2: the CPU byte's low four bits are a colour.
      {"colour 0Ah", 0, 0, 0x00, 2, 0xff, 0x0f, 0x0a, {0x00, 0xff, 0x00, 0xff}},
      {"colour ignores the high nibble", 0, 0, 0x00, 2, 0xff, 0x0f, 0xfa, {0x00, 0xff, 0x00, 0xff}},
      {"colour ignores rotate and set/reset",
       0x00,
       0x0f,
       0x03,
       2,
       0xff,
       0x0f,
       0x05,
       {0xff, 0x00, 0xff, 0x00}},
      {"colour 6, AND", 0, 0, 0x08, 2, 0xff, 0x0f, 0x06, {0x00, 0xcc, 0xaa, 0x00}},
      {"one pixel XOR colour 15 (bit mask 10h)",
       0,
       0,
       0x18,
       2,
       0x10,
       0x0f,
       0x0f,
       {0xe0, 0xdc, 0xba, 0x10}},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    Ega ega;
    StorePlanes(ega, kLatchOffset, kLatch);
    StorePlanes(ega, kTargetOffset, kTarget);
    ega.CpuRead(kLatchOffset);
    SetGraphics(ega, 0, c.set_reset);
    SetGraphics(ega, 1, c.enable_set_reset);
    SetGraphics(ega, 3, c.data_rotate);
    SetGraphics(ega, 5, c.mode);
    SetGraphics(ega, 8, c.bit_mask);
    SetMapMask(ega, c.map_mask);
    ega.CpuWrite(kTargetOffset, c.cpu);
    EXPECT_EQ(LoadPlanes(ega, kTargetOffset), c.expected);
    EXPECT_EQ(LoadPlanes(ega, kLatchOffset), kLatch);
  }
}

TEST(EgaWrite, OnlyTheMapMaskRegisterOfTheSequencerSelectsPlanes) {
  Ega ega;
  ega.PortOut(kSeqIndex, 1);  // clocking mode, not the map mask
  ega.PortOut(kSeqData, 0x00);
  ega.CpuWrite(0, 0xff);
  EXPECT_EQ(LoadPlanes(ega, 0), (Planes{0xff, 0xff, 0xff, 0xff}));
}

TEST(EgaRead, ReadMode0ReturnsTheSelectedPlaneAndLoadsAllLatches) {
  Ega ega;
  StorePlanes(ega, 27999, kLatch);  // the last byte of the 640 x 350 screen
  for (uint8_t plane = 0; plane < 4; ++plane) {
    SetGraphics(ega, 4, plane);
    EXPECT_EQ(ega.CpuRead(27999), kLatch[plane]) << "plane " << int{plane};
    EXPECT_EQ(ega.latches(), kLatch);
  }
}

TEST(EgaRead, ReadMode1ComparesColours) {
  // With planes F0h, CCh, AAh, 00h the eight pixels of the byte have, left to right,
  // the colours 7, 3, 5, 1, 6, 2, 4, 0.
  const struct {
    uint8_t compare;
    uint8_t dont_care;  // planes that take part in the compare
    uint8_t expected;
  } cases[] = {
      {5, 0x0f, 0x20},    {0, 0x0f, 0x01},
      {7, 0x0f, 0x80},    {8, 0x0f, 0x00},  // no pixel has plane 3 set
      {1, 0x01, 0xf0},                      // plane 0 alone: the odd colours
      {0x03, 0x0b, 0xc0},                   // planes 0, 1 and 3: colours 3 and 7
      {0x0e, 0x00, 0xff},                   // no plane compared: every pixel matches
  };
  for (const auto& c : cases) {
    Ega ega;
    StorePlanes(ega, 40, kLatch);
    SetGraphics(ega, 5, 0x08);
    SetGraphics(ega, 2, c.compare);
    SetGraphics(ega, 7, c.dont_care);
    EXPECT_EQ(ega.CpuRead(40), c.expected)
        << "compare " << int{c.compare} << ", don't care " << int{c.dont_care};
    EXPECT_EQ(ega.latches(), kLatch);
  }
}

TEST(EgaRead, WriteMode1CopiesAByteOfAllPlanes) {
  Ega ega;
  StorePlanes(ega, 80, kLatch);
  SetGraphics(ega, 5, 0x01);
  ega.CpuRead(80);
  ega.CpuWrite(160, 0);
  EXPECT_EQ(LoadPlanes(ega, 160), kLatch);
}

TEST(Ega, ColorNumberTakesBitKFromPlaneK) {
  Ega ega;
  // Byte 1 of row 2 holds x = 8..15 of y = 2; its leftmost pixel is bit 7.
  StorePlanes(ega, 2 * 80 + 1, {0x80, 0x00, 0x80, 0x01});
  EXPECT_EQ(ega.ColorNumberAt(8, 2), 5);
  EXPECT_EQ(ega.ColorNumberAt(15, 2), 8);
  EXPECT_EQ(ega.ColorNumberAt(9, 2), 0);
  EXPECT_EQ(ega.ColorNumberAt(8, 1), 0);
  StorePlanes(ega, 27999, {0x01, 0x01, 0x01, 0x01});
  EXPECT_EQ(ega.ColorNumberAt(639, 349), 15);
}

TEST(Ega, ResetRestoresTheModeSetState) {
  Ega ega;
  for (int offset : {0, 27999, 65535}) StorePlanes(ega, offset, {1, 2, 3, 4});
  ega.CpuRead(0);
  for (uint8_t index = 0; index <= 8; ++index) SetGraphics(ega, index, 0x55);
  SetMapMask(ega, 0x03);
  ega.LoadPalette({}, 9);

  ega.Reset();

  for (int offset : {0, 27999, 65535}) EXPECT_EQ(LoadPlanes(ega, offset), Planes{});
  EXPECT_EQ(ega.latches(), Planes{});
  const Ega::GraphicsController& gc = ega.graphics();
  EXPECT_EQ(gc.set_reset, 0);
  EXPECT_EQ(gc.enable_set_reset, 0);
  EXPECT_EQ(gc.color_compare, 0);
  EXPECT_EQ(gc.data_rotate, 0);
  EXPECT_EQ(gc.read_map_select, 0);
  EXPECT_EQ(gc.mode, 0);
  EXPECT_EQ(gc.color_dont_care, 0x0f);
  EXPECT_EQ(gc.bit_mask, 0xff);
  EXPECT_EQ(ega.sequencer().map_mask, 0x0f);
  EXPECT_EQ(ega.palette(), hardware::ega::kPowerOnPalette);
  EXPECT_EQ(ega.border(), 0);

  // And the card draws again as after a mode set: a plain write fills all planes.
  ega.CpuWrite(5, 0xa5);
  EXPECT_EQ(LoadPlanes(ega, 5), (Planes{0xa5, 0xa5, 0xa5, 0xa5}));
}

TEST(Ega, PaletteRegistersHoldSixBits) {
  Ega ega;
  std::array<uint8_t, 16> registers{};
  for (int i = 0; i < 16; ++i) registers[i] = static_cast<uint8_t>(0x30 + i);
  registers[3] = 0x40;  // bit 6 does not exist: shows as colour 0
  registers[4] = 0xfe;
  ega.LoadPalette(registers, 0x7f);
  EXPECT_EQ(ega.palette()[0], 0x30);
  EXPECT_EQ(ega.palette()[15], 0x3f);
  EXPECT_EQ(ega.palette()[3], 0x00);
  EXPECT_EQ(ega.palette()[4], 0x3e);
  EXPECT_EQ(ega.border(), 0x3f);
}

// The pixel routine writes the four plane bytes of a pixel's word at once. It must leave
// exactly what the routine's steps through the registers leave: the bit mask narrowed to
// the pixel, write mode 2, a read of the byte to load the latches, the write of the
// colour, then the mode and the bit mask put back. Both cards see the same random screen
// and the same random register states, whatever the function, map mask, set/reset,
// rotation, read mode and bit mask in force.
TEST(EgaWrite, PixelRoutineEqualsItsStepsThroughTheRegisters) {
  Ega fast;
  Ega slow;
  std::mt19937 random(23);
  for (int offset = 0; offset < 80 * 40; ++offset) {
    for (int plane = 0; plane < 4; ++plane) {
      const auto byte = static_cast<uint8_t>(random());
      fast.SetPlaneByte(plane, offset, byte);
      slow.SetPlaneByte(plane, offset, byte);
    }
  }
  for (int step = 0; step < 20000; ++step) {
    if (step % 50 == 0) {
      // Other software's register settings, the same on both cards.
      const uint8_t registers[][2] = {
          {0, static_cast<uint8_t>(random() & 0x0f)}, {1, static_cast<uint8_t>(random() & 0x0f)},
          {3, static_cast<uint8_t>(random() & 0x1f)}, {5, static_cast<uint8_t>(random() & 0x0b)},
          {8, static_cast<uint8_t>(random())},
      };
      const auto map_mask = static_cast<uint8_t>(random() & 0x0f);
      for (Ega* ega : {&fast, &slow}) {
        for (const auto& r : registers) SetGraphics(*ega, r[0], r[1]);
        SetMapMask(*ega, map_mask);
      }
    }
    const int x = static_cast<int>(random() % 640);
    const int y = static_cast<int>(random() % 40);
    const auto color = static_cast<uint8_t>(random() & 0x0f);
    const auto offset = static_cast<uint16_t>(y * 80 + x / 8);
    const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
    fast.WritePixel(offset, bit, color);
    const Ega::GraphicsController saved = slow.graphics();
    SetGraphics(slow, 8, bit);
    SetGraphics(slow, 5, static_cast<uint8_t>((saved.mode & ~0x03) | 2));
    slow.CpuRead(offset);
    slow.CpuWrite(offset, color);
    SetGraphics(slow, 5, saved.mode);
    SetGraphics(slow, 8, saved.bit_mask);
    slow.PortOut(kGcIndex, saved.index);
    ASSERT_EQ(LoadPlanes(fast, offset), LoadPlanes(slow, offset)) << "step " << step;
    ASSERT_EQ(fast.latches(), slow.latches()) << "step " << step;
  }
  for (int offset = 0; offset < 80 * 40; ++offset)
    ASSERT_EQ(LoadPlanes(fast, offset), LoadPlanes(slow, offset)) << "offset " << offset;
  EXPECT_EQ(fast.graphics().mode, slow.graphics().mode);
  EXPECT_EQ(fast.graphics().bit_mask, slow.graphics().bit_mask);
  EXPECT_EQ(fast.graphics().index, slow.graphics().index);
}

}  // namespace
}  // namespace vexa::pc
