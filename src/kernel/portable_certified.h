#pragma once

#include <cstdint>
#include <vector>

#include "kernel/vector_escape.h"

namespace vexa::kernel {

// The portable certified kernel: the plain double iteration, two points to a 128-bit
// vector (WebAssembly's SIMD128, or SSE2 in the native build that tests it), with a
// rigorous bound on its distance from the orbit of the extended evaluation, as the
// native certified kernel has, but without fused multiply-adds and with a correctly
// rounded square root. Points it cannot decide go to the portable exact kernel
// (portable_escape.h) from their start. Its counts are EscapeCount's. The proof of its
// constants is written at the top of portable_certified.cpp.

// The bound's growth per pass (36 2^-53): it covers the two evaluations' rounding
// errors in one pass, the rounding of |z|^2 in both, and the rounding of the bound's
// own arithmetic.
inline constexpr double kPortablePerPass = 0x1.2p-48;

// What a portable certified evaluation did, for benchmarks and tests.
struct PortableCertifiedStats {
  int64_t points = 0;       // points taken from the feed
  int64_t lane_passes = 0;  // passes of the plain iteration, over all points
  int64_t handed_over = 0;  // points given to the portable exact kernel
  // The ids of those points, when wanted.
  std::vector<int32_t>* handed_over_ids = nullptr;
};

struct PortableCertifiedOptions {
  // Only tests change this, to show that their points notice a bound too small.
  double per_pass = kPortablePerPass;
  PortableCertifiedStats* stats = nullptr;
};

// Evaluates every point the feed gives, as EvaluateFeed does.
void EvaluatePortableCertified(PointFeed& feed, int16_t max_count,
                               const PortableCertifiedOptions& options = {});

// One lane's pass, as the lanes compute it: from the plain iterate (pr, pi) with bound
// `bound` at c = (cx, cy), the next iterate, its bound and |p|^2 before the pass. For
// the tests of the proof, which check it against exact arithmetic.
struct PortableLaneState {
  double pr = 0.0;
  double pi = 0.0;
  double bound = 0.0;
  double mag = 0.0;
};
PortableLaneState PortableLanePass(double pr, double pi, double bound, double cx, double cy,
                                   double per_pass = kPortablePerPass);

// The lanes' test that the extended orbit has certainly escaped, from |p|^2 before a
// pass and the bound after it.
bool PortableEscapeCertain(double mag, double bound);

}  // namespace vexa::kernel
