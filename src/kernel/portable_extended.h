#pragma once

// The x87 extended type on every machine: the 80-bit format in which every formula of
// the escape-time pass and of the view's coordinates is evaluated before its result is
// rounded to double.
//
// Where the machine's long double is that format (x86 and x86-64 with GCC or Clang),
// PortableExtended is long double and costs nothing. Elsewhere (WebAssembly, whose long
// double is IEEE quad; ARM) it is SoftExtended, the software model of the format, which
// gives the same bits. Defining VEXAPLOT_SOFT_EXTENDED (the CMake option of that name)
// forces the model on an x87 machine too, so that the program can be tested on it.
// kernel/extended.h takes its Extended from here.
//
// Both types take the operations the program uses with the same meaning:
// static_cast<E>(double), static_cast<double>(e), static_cast<float>(e), e + d, e - d,
// e * d, e / d, e * int, d * e, comparisons, and so on, each operation evaluated in
// extended precision. Narrowing to double or float must be written as a cast: the
// model, unlike long double, has no implicit conversion to double, so code that
// compiles with the model never narrows by accident.

#include <limits>
#include <type_traits>

#include "kernel/x87_float.h"

namespace vexa::kernel {

// Whether the machine's long double is the x87 extended format.
inline constexpr bool kNativeExtended = std::numeric_limits<long double>::digits == 64 &&
                                        std::numeric_limits<long double>::max_exponent == 16384;

#if defined(VEXAPLOT_SOFT_EXTENDED)
inline constexpr bool kSoftExtended = true;
#else
inline constexpr bool kSoftExtended = !kNativeExtended;
#endif

// The machine's own long double, which is the x87 format only where kNativeExtended
// holds; the tests compare the model with it there. Nothing else in the program names
// long double (the build checks that): every extended evaluation goes through
// Extended in kernel/extended.h.
using HardwareExtended = long double;

using PortableExtended = std::conditional_t<kSoftExtended, SoftExtended, HardwareExtended>;

// Whether a value of either extended type is a NaN or an infinity.
inline bool IsNaN(SoftExtended v) {
  return v.IsNaN();
}
inline bool IsInf(SoftExtended v) {
  return v.IsInf();
}
inline bool IsNaN(long double v) {
  return v != v;
}
inline bool IsInf(long double v) {
  return v == std::numeric_limits<long double>::infinity() ||
         v == -std::numeric_limits<long double>::infinity();
}

}  // namespace vexa::kernel
