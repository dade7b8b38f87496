#pragma once

#include <cstdint>
#include <string_view>

// The PC keyboard's extended keys as the BIOS reports them: a NUL character followed
// by the key's scan code (for a modified key, the code the BIOS gives that combination).
// The machine's keyboard and the program's commands name them here, once.
namespace vexa::hardware {

namespace scan {
inline constexpr uint8_t kF1 = 59;
inline constexpr uint8_t kF9 = 67;
inline constexpr uint8_t kF10 = 68;
inline constexpr uint8_t kHome = 71;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kPgUp = 73;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kEnd = 79;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kPgDn = 81;
inline constexpr uint8_t kIns = 82;
inline constexpr uint8_t kDel = 83;
inline constexpr uint8_t kShiftF1 = 84;
inline constexpr uint8_t kShiftF9 = 92;
inline constexpr uint8_t kShiftF10 = 93;
inline constexpr uint8_t kCtrlLeft = 115;
inline constexpr uint8_t kCtrlRight = 116;
inline constexpr uint8_t kCtrlEnd = 117;
inline constexpr uint8_t kCtrlPgDn = 118;
inline constexpr uint8_t kCtrlHome = 119;
inline constexpr uint8_t kCtrlPgUp = 132;
inline constexpr uint8_t kF11 = 133;
inline constexpr uint8_t kF12 = 134;
}  // namespace scan

// Whether a key text is an extended key: NUL and a scan code.
constexpr bool IsExtended(std::string_view key) {
  return key.size() == 2 && key[0] == '\0';
}
// The scan code of an extended key text.
constexpr int ExtendedCode(std::string_view key) {
  return static_cast<unsigned char>(key[1]);
}

}  // namespace vexa::hardware
