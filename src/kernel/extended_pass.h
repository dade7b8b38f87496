#pragma once

// The escape-time pass in any extended type: the hardware's long double, the software
// model, or PortableExtended, which is the one of them the machine needs.

namespace vexa::kernel {

// One pass of the iteration from z = (zr, zi) at c = (cx, cy): z becomes z^2 + c and
// the result is whether |z|^2 before the pass reached 4. Each formula is evaluated in
// the extended type E and rounded to double when its result is stored, so each stored
// value rounds twice, first to 64 and then to 53 significant bits, as on the original
// machine. ExtendedPass in kernel/extended.h is this pass in the program's Extended.
// E is a parameter so that the tests can run the hardware and the model side by side.
template <class E>
inline bool ExtendedPassIn(double& zr, double& zi, double cx, double cy) {
  const double zr2 = static_cast<double>(static_cast<E>(zr) * zr);
  const double zi2 = static_cast<double>(static_cast<E>(zi) * zi);
  zi = static_cast<double>(static_cast<E>(cy) + static_cast<E>(zi) * zr * 2);
  zr = static_cast<double>(static_cast<E>(zr2) - zi2 + cx);
  const double mag = static_cast<double>(static_cast<E>(zi2) + zr2);
  return mag >= 4.0;
}

// The escape count of c = (cx, cy) by that pass: the smallest k >= 1 with
// |z_k|^2 >= 4, or max_count, as kernel::EscapeCount counts it.
template <class E>
inline int EscapeCountIn(double cx, double cy, int max_count) {
  double zr = 0.0;
  double zi = 0.0;
  int count = -1;
  for (;;) {
    const bool escaped = ExtendedPassIn<E>(zr, zi, cx, cy);
    ++count;
    if (count >= max_count || escaped) return count;
  }
}

}  // namespace vexa::kernel
