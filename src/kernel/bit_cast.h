#pragma once

// The bits of a value as another type of the same size, as std::bit_cast gives them;
// the C++ library of the WebAssembly build does not have std::bit_cast yet, while both
// compilers have the builtin behind it.

namespace vexa::kernel {

template <class To, class From>
constexpr To BitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From), "BitCast needs types of the same size");
  return __builtin_bit_cast(To, from);
}

}  // namespace vexa::kernel
