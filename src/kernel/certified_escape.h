#pragma once

#include <cstdint>
#include <vector>

#include "kernel/vector_escape.h"

namespace vexa::kernel {

// The certified kernel: the plain double iteration, four points to a register, with a
// rigorous bound on its distance from the orbit of the extended evaluation; points it
// cannot decide go to the exact vector kernel from their start. Its counts are
// EscapeCount's. The proof of its constants is written at the top of
// certified_escape.cpp.

// The bound's growth per pass: it covers the two evaluations' rounding errors in one
// pass, the rounding of |z|^2 in both, and the rounding of the bound's own arithmetic.
inline constexpr double kCertifiedPerPass = 0x1p-48;

// Which instructions the certified kernel uses.
enum class CertifiedIsa {
  kBest,    // AVX-512VL where the processor has it, else AVX2 and FMA
  kAvx2,    // AVX2 and FMA, with the single-precision square-root estimate
  kAvx512,  // AVX-512VL on 256-bit registers, with its double estimate
};

// What a certified evaluation did, for benchmarks and tests.
struct CertifiedStats {
  int64_t points = 0;       // points taken from the feed
  int64_t lane_passes = 0;  // passes of the plain iteration, over all points
  int64_t handed_over = 0;  // points given to the exact kernel
  // The ids of those points, when wanted.
  std::vector<int32_t>* handed_over_ids = nullptr;
};

struct CertifiedOptions {
  CertifiedIsa isa = CertifiedIsa::kBest;
  // Only tests change this, to show that their points notice a bound too small.
  double per_pass = kCertifiedPerPass;
  CertifiedStats* stats = nullptr;
};

// Whether the processor has the instructions of this variant.
bool CertifiedIsaAvailable(CertifiedIsa isa);

// One lane's pass, as the lanes compute it: from the plain iterate (pr, pi) with bound
// `bound` at c = (cx, cy), the next iterate, its bound and |p|^2 before the pass. For
// the tests of the proof, which check it against exact arithmetic.
struct CertifiedLaneState {
  double pr = 0.0;
  double pi = 0.0;
  double bound = 0.0;
  double mag = 0.0;
};
CertifiedLaneState CertifiedLanePass(CertifiedIsa isa, double pr, double pi, double bound,
                                     double cx, double cy, double per_pass = kCertifiedPerPass);

// The lanes' test that the extended orbit has certainly escaped, from |p|^2 before a
// pass and the bound after it.
bool CertifiedEscapeCertain(double mag, double bound);

// The lanes' cycle test: whether the iterate (pr, pi) with this bound, back at a kept
// state, proves that the extended orbit never escapes.
bool CertifiedCycleProvesNoEscape(double pr, double pi, double bound, double kept_pr,
                                  double kept_pi, double kept_bound);

// Evaluates every point the feed gives, as EvaluateFeed does. Without AVX2 and FMA it
// falls back to the scalar evaluation.
void EvaluateCertified(PointFeed& feed, int16_t max_count, const CertifiedOptions& options = {});

}  // namespace vexa::kernel
