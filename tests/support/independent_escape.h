#pragma once

// The escape count, colour number and EGA colour written out again from their
// definitions, in long double, so that the export's results can be checked against
// something that shares none of its code.
#include <cstdint>

namespace vexa::testing {

// a op b in extended precision, rounded to double once.
inline double RoundedSum(long double value) {
  return static_cast<double>(value);
}

inline int IndependentCount(double cx, double cy, int max_count) {
  double zr = 0;
  double zi = 0;
  int count = -1;
  for (;;) {
    const double zr2 = RoundedSum(static_cast<long double>(zr) * zr);
    const double zi2 = RoundedSum(static_cast<long double>(zi) * zi);
    zi = RoundedSum(static_cast<long double>(cy) + static_cast<long double>(zi) * zr * 2);
    zr = RoundedSum(static_cast<long double>(zr2) - zi2 + cx);
    const double mag = RoundedSum(static_cast<long double>(zi2) + zr2);
    ++count;
    if (count >= max_count || mag >= 4.0) return count;
  }
}

// The colour number of a count: 0 in the set, else max(1, (n - offset) / divisor)
// with the divisor (max - offset) / 15, both truncating.
inline int IndependentColorNumber(int count, int max_count, int offset) {
  if (count >= max_count) return 0;
  const int divisor = (max_count - offset) / 15;
  const int v = (count - offset) / (divisor == 0 ? 1 : divisor);
  return v < 1 ? 1 : v;
}

// An EGA colour value as RGB: per primary two thirds (AAh) from bits 2/1/0 (red, green,
// blue) and one third (55h) from bits 5/4/3.
inline uint32_t IndependentEgaRgb(int value) {
  auto level = [&](int high_bit, int low_bit) {
    return ((value >> high_bit) & 1) * 0xAAu + ((value >> low_bit) & 1) * 0x55u;
  };
  return (level(2, 5) << 16) | (level(1, 4) << 8) | level(0, 3);
}

}  // namespace vexa::testing
