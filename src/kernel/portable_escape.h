#pragma once

#include <cstdint>

#include "kernel/portable_extended.h"

namespace vexa::kernel {

// What the portable kernel did, for the tests and the benchmark.
struct PortableStats {
  int64_t passes = 0;     // every pass
  int64_t fallbacks = 0;  // passes redone in the extended type
  int64_t redos = 0;      // passes whose proof failed, computed exactly in doubles instead
};

// The escape count of c = (cx, cy), exactly the count that iterating ExtendedPassIn<E>
// gives (the smallest k >= 1 with |z_k|^2 >= 4, or max_count), computed in plain double
// arithmetic with a proof, pass by pass, that the extended evaluation rounds to the
// same doubles; a pass whose proof fails is computed exactly in doubles instead (each
// extended rounding done on an exact pair of doubles), and the rare pass that this
// cannot hold is redone in E. It uses neither fused multiply-adds nor vector
// instructions, so it compiles for any machine whose double
// is IEEE binary64 evaluated without excess precision (WebAssembly included). Like
// kernel::Orbit it ends an orbit early that returns exactly to an earlier state (such
// an orbit never escapes), which changes no count. E is long double or SoftExtended;
// portable_escape.cpp instantiates both.
template <class E>
int PortableEscapeCountIn(double cx, double cy, int max_count, PortableStats* stats = nullptr);

// One pass, with exactly the result of ExtendedPassIn<E> (the same doubles, bit for bit,
// and the same answer), done in plain double where the proof holds.
template <class E>
bool PortablePassIn(double& zr, double& zi, double cx, double cy);

// The counts of n points, each PortableEscapeCount's, two points at a time in 128-bit
// vectors (WebAssembly's SIMD128, or SSE2): the same pass lane by lane, a lane's pass
// whose proof fails redone as PortablePassIn redoes it. The passes counted in `stats`
// are lane passes, empty lanes' included, and its fallbacks the lane passes redone in
// the extended type.
void PortableEscapeCounts(const double* cx, const double* cy, int n, int max_count, int16_t* counts,
                          PortableStats* stats = nullptr);

class PointFeed;

// Evaluates every point the feed gives, as EvaluateFeed does, in the machine's extended
// type: the portable certified kernel (portable_certified.h) with this kernel for the
// points it cannot decide. EvaluateFeed's kPortable.
void EvaluatePortable(PointFeed& feed, int16_t max_count);

// The same in the machine's extended type.
inline int16_t PortableEscapeCount(double cx, double cy, int16_t max_count) {
  return static_cast<int16_t>(PortableEscapeCountIn<PortableExtended>(cx, cy, max_count));
}

}  // namespace vexa::kernel
