#pragma once

#include <cstdint>

namespace vexa::kernel {

// Where a batch evaluation takes its points and leaves its counts. Points are named by
// an id of the feed's choosing; counts come back in any order.
class PointFeed {
 public:
  virtual ~PointFeed() = default;
  // The next point to evaluate, or false when there is none left for this call.
  virtual bool Next(double& cx, double& cy, int32_t& id) = 0;
  virtual void Done(int32_t id, int16_t count) = 0;
  // Asked now and then during long evaluations, and whenever a point has finished; true
  // abandons the points in progress.
  virtual bool Cancelled() { return false; }
  // At most how many passes an evaluation makes between two looks at Cancelled.
  virtual int PassesBetweenLooks() const { return 256; }
  // Whether the count of the first point is wanted as soon as possible, before
  // throughput.
  virtual bool WaitsForFirst() const { return false; }
};

enum class EscapeKernel {
  kScalar,  // one point after the other, in extended precision
  kVector,  // four points at a time in AVX2 registers
  // The plain double iteration with a bound on its distance from the extended one,
  // handing the points it cannot decide to kVector (see certified_escape.h).
  kCertified,
  // Plain double passes proved by Dekker products and two-sums to round as the extended
  // ones, without FMA or vector instructions (see portable_escape.h); the best kernel
  // where the vector kernels do not exist.
  kPortable,
};

// Whether the processor has the instructions of the vector kernels (AVX2 and FMA).
bool VectorKernelAvailable();
// The certified kernel when available, else the scalar one on x86 and the portable one
// elsewhere.
EscapeKernel BestKernel();

// Evaluates every point the feed gives until it runs out. Each count equals
// EscapeCount of the point, whichever kernel computes it.
void EvaluateFeed(PointFeed& feed, int16_t max_count, EscapeKernel kernel);

// The same for n points held in arrays.
void EscapeCounts(const double* cx, const double* cy, int n, int16_t max_count, int16_t* counts,
                  EscapeKernel kernel);

// One pass of the vector kernel, including its extended-precision redo of unsafe
// lanes, on n arbitrary states: z becomes z^2 + c, escaped[k] tells whether |z|^2
// reached 4 and, when wanted, redone[k] whether the pass was redone in extended
// precision (always for states an iteration from 0 cannot reach in the kernel: parts
// of z or c outside its range, or Zi not 0 with Cy = 0). Equal to
// ExtendedPass for every state; this is the kernel's exactness in its smallest unit.
// Without the vector instructions it is ExtendedPass.
void VectorPasses(double* zr, double* zi, const double* cx, const double* cy, int n, bool* escaped,
                  bool* redone = nullptr);

}  // namespace vexa::kernel
