#pragma once

#include <cstdint>

// The EGA's register ports and the registers the machine models and the program
// programs. The Sequencer and the Graphics Controller each take a register index at
// their index port and the register's value at the data port after it.
namespace vexa::hardware::ega {

inline constexpr uint16_t kSequencerIndex = 0x3C4;
inline constexpr uint16_t kSequencerData = 0x3C5;
inline constexpr uint16_t kGraphicsIndex = 0x3CE;
inline constexpr uint16_t kGraphicsData = 0x3CF;

// Sequencer registers.
inline constexpr uint8_t kSeqMapMask = 2;

// Graphics Controller registers.
inline constexpr uint8_t kGcSetReset = 0;
inline constexpr uint8_t kGcEnableSetReset = 1;
inline constexpr uint8_t kGcColorCompare = 2;
inline constexpr uint8_t kGcDataRotate = 3;  // bits 0-2 rotate count, bits 3-4 function
inline constexpr uint8_t kGcReadMapSelect = 4;
inline constexpr uint8_t kGcMode = 5;  // bits 0-1 write mode, bit 3 read mode
inline constexpr uint8_t kGcMisc = 6;
inline constexpr uint8_t kGcColorDontCare = 7;
inline constexpr uint8_t kGcBitMask = 8;

// Data rotate register values: the logical function in bits 3-4, no rotation.
inline constexpr uint8_t kFunctionReplace = 0x00;
inline constexpr uint8_t kFunctionAnd = 0x08;
inline constexpr uint8_t kFunctionOr = 0x10;
inline constexpr uint8_t kFunctionXor = 0x18;

// A map mask or set/reset enable value that selects all four planes.
inline constexpr uint8_t kAllPlanes = 0x0F;

// The CPU's window on the video memory, and the bytes of one 640-pixel row of a plane.
inline constexpr uint16_t kVideoSegment = 0xA000;
inline constexpr int kBytesPerRow = 80;

}  // namespace vexa::hardware::ega
