#pragma once
// Two lanes of doubles and their masks for the portable kernels, in the compilers'
// generic vectors: WebAssembly's SIMD128 where the build enables it (-msimd128), SSE2 on
// x86, pairs of scalars elsewhere. Every operation is IEEE's, rounded once per lane, as
// on scalars; only the square root and the test of a mask need the instruction set's
// own names.

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstdint>

namespace vexa::kernel::portable_vector {

using V2 = double __attribute__((vector_size(16)));
using M2 = int64_t __attribute__((vector_size(16)));

inline V2 Splat(double a) {
  return V2{a, a};
}

__attribute__((always_inline)) inline V2 Sqrt(V2 a) {
#if defined(__wasm_simd128__)
  return reinterpret_cast<V2>(wasm_f64x2_sqrt(reinterpret_cast<v128_t>(a)));
#elif defined(__SSE2__)
  return _mm_sqrt_pd(a);
#else
  return V2{std::sqrt(a[0]), std::sqrt(a[1])};
#endif
}

// Whether any lane of the mask is set.
__attribute__((always_inline)) inline bool Any(M2 m) {
#if defined(__wasm_simd128__)
  return wasm_v128_any_true(reinterpret_cast<v128_t>(m));
#elif defined(__SSE2__)
  return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) != 0;
#else
  return (m[0] | m[1]) != 0;
#endif
}

// Whether every lane of the mask is set.
__attribute__((always_inline)) inline bool All(M2 m) {
  return !Any(~m);
}

__attribute__((always_inline)) inline V2 Abs(V2 a) {
  return reinterpret_cast<V2>(reinterpret_cast<M2>(a) & M2{INT64_MAX, INT64_MAX});
}

// b where the mask is set, else a.
__attribute__((always_inline)) inline V2 Select(M2 mask, V2 b, V2 a) {
  return reinterpret_cast<V2>((mask & reinterpret_cast<M2>(b)) | (~mask & reinterpret_cast<M2>(a)));
}

// The comparisons as masks.
__attribute__((always_inline)) inline M2 Lt(V2 a, V2 b) {
  return static_cast<M2>(a < b);
}
__attribute__((always_inline)) inline M2 Le(V2 a, V2 b) {
  return static_cast<M2>(a <= b);
}
__attribute__((always_inline)) inline M2 Eq(V2 a, V2 b) {
  return static_cast<M2>(a == b);
}
__attribute__((always_inline)) inline M2 Ne(V2 a, V2 b) {
  return static_cast<M2>(a != b);
}
__attribute__((always_inline)) inline M2 Ge(V2 a, V2 b) {
  return static_cast<M2>(a >= b);
}
__attribute__((always_inline)) inline M2 Gt(V2 a, V2 b) {
  return static_cast<M2>(a > b);
}

}  // namespace vexa::kernel::portable_vector
