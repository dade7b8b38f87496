#pragma once

#include <cstdint>
#include <vector>

#include "hardware/mouse_call.h"

// The values the program exchanges with its run-time services. They belong to the
// services, not to the machine behind them, so the program never names a machine type.
namespace vexa::platform {

// The screen modes the program asks for: the 80 x 25 text screen, the EGA's 640 x 350
// in 16 colours and the CGA's 640 x 200 in two.
enum class VideoMode { kText80x25, kEga640x350, kCga640x200 };

// A rectangle of colour numbers, as GET stores it.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> colors;  // row by row
};

using hardware::MouseRegisters;

// The BIOS system clock: 1193180 / 65536 = 18.20648193359375 ticks a second.
inline constexpr double kTicksPerSecond = 18.20648193359375;

}  // namespace vexa::platform
