// Checksums of the extended arithmetic, the pass and the escape counts, in the
// machine's extended type (PortableExtended). run_wasm_smoke.sh builds this program
// for WebAssembly too, where that type is the software model and the portable kernels
// run in SIMD128 vectors, and compares the two outputs: equal checksums mean the model,
// as WebAssembly compiles it, gives the hardware's bits, and the vector kernels the
// extended loop's counts.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kernel/extended_pass.h"
#include "kernel/portable_certified.h"
#include "kernel/portable_escape.h"
#include "kernel/portable_extended.h"

namespace {

using vexa::kernel::PortableExtended;

struct Hash {
  uint64_t h = 1469598103934665603ULL;
  void Add(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    // All NaNs alike: only NaN-ness is promised.
    if (v != v) u = 0x7ff8000000000000ULL;
    h = (h ^ u) * 1099511628211ULL;
  }
  void Add(int v) { Add(static_cast<double>(v)); }
};

double Random(std::mt19937_64& rng) {
  uint64_t u = rng();
  if (rng() % 4 == 0) u >>= rng() % 12;  // now and then tiny, subnormal or zero
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

// A feed of points held in arrays.
class Feed : public vexa::kernel::PointFeed {
 public:
  Feed(const std::vector<double>& cx, const std::vector<double>& cy, std::vector<int16_t>& counts)
      : cx_(cx), cy_(cy), counts_(counts) {}
  bool Next(double& cx, double& cy, int32_t& id) override {
    if (next_ == cx_.size()) return false;
    cx = cx_[next_];
    cy = cy_[next_];
    id = static_cast<int32_t>(next_++);
    return true;
  }
  void Done(int32_t id, int16_t count) override { counts_[static_cast<std::size_t>(id)] = count; }

 private:
  const std::vector<double>& cx_;
  const std::vector<double>& cy_;
  std::vector<int16_t>& counts_;
  std::size_t next_ = 0;
};

}  // namespace

int main() {
  std::fprintf(stderr, "long double has %d digits; the extended type is %s\n",
               std::numeric_limits<long double>::digits,
               vexa::kernel::kSoftExtended ? "the software model" : "long double");
  // Operations on doubles in the extended type, each result rounded to double: the
  // forms the program uses.
  Hash ops;
  std::mt19937_64 rng(42);
  for (int k = 0; k < 300000; ++k) {
    const double a = Random(rng);
    const double b = Random(rng);
    const auto i = static_cast<int16_t>(rng());
    const PortableExtended x = static_cast<PortableExtended>(a);
    ops.Add(static_cast<double>(x * b));
    ops.Add(static_cast<double>(x + b));
    ops.Add(static_cast<double>(x - b * i));
    ops.Add(static_cast<double>(x / b));
    ops.Add(static_cast<double>(x * b * 2 + a));
    ops.Add(static_cast<double>(static_cast<float>(x + b)));
    ops.Add(static_cast<int>(x < b) + 2 * static_cast<int>(x >= b));
  }
  std::printf("operations %016llx\n", static_cast<unsigned long long>(ops.h));
  // Orbits and counts over a grid, by the extended loop and by the portable kernel.
  Hash orbits;
  Hash counts;
  Hash portable;
  for (int j = 0; j < 100; ++j) {
    for (int i = 0; i < 100; ++i) {
      const double cx = -2.25 + 3.0 * i / 99;
      const double cy = -1.5 + 3.0 * j / 99;
      double zr = 0.0;
      double zi = 0.0;
      for (int n = 0; n < 100; ++n) {
        if (vexa::kernel::ExtendedPassIn<PortableExtended>(zr, zi, cx, cy)) break;
      }
      orbits.Add(zr);
      orbits.Add(zi);
      counts.Add(vexa::kernel::EscapeCountIn<PortableExtended>(cx, cy, 1000));
      portable.Add(vexa::kernel::PortableEscapeCount(cx, cy, 1000));
    }
  }
  std::printf("orbits %016llx\ncounts %016llx\nportable %016llx\n",
              static_cast<unsigned long long>(orbits.h), static_cast<unsigned long long>(counts.h),
              static_cast<unsigned long long>(portable.h));
  // The vector kernels on the whole set and on a deep view near the boundary, where many
  // points go from the certified lanes to the exact ones, against the extended loop.
  std::vector<double> cx;
  std::vector<double> cy;
  for (int j = 0; j < 60; ++j) {
    for (int i = 0; i < 60; ++i) {
      cx.push_back(-2.25 + 3.0 * i / 59);
      cy.push_back(-1.5 + 3.0 * j / 59);
      cx.push_back(-0.74364388703 + 1e-8 * i / 60);
      cy.push_back(0.13182590421 + 1e-8 * j / 60);
    }
  }
  constexpr int kMax = 5000;
  std::vector<int16_t> certified(cx.size());
  Feed feed(cx, cy, certified);
  vexa::kernel::EvaluatePortableCertified(feed, kMax);
  std::vector<int16_t> lanes(cx.size());
  vexa::kernel::PortableEscapeCounts(cx.data(), cy.data(), static_cast<int>(cx.size()), kMax,
                                     lanes.data());
  Hash vector_counts;
  int wrong = 0;
  for (std::size_t p = 0; p < cx.size(); ++p) {
    const int expected = vexa::kernel::EscapeCountIn<PortableExtended>(cx[p], cy[p], kMax);
    wrong += certified[p] != expected;
    wrong += lanes[p] != expected;
    vector_counts.Add(static_cast<int>(certified[p]));
  }
  std::printf("vector counts %016llx\n", static_cast<unsigned long long>(vector_counts.h));
  if (wrong != 0) std::fprintf(stderr, "%d vector counts differ from the extended loop's\n", wrong);
  return counts.h == portable.h && wrong == 0 ? 0 : 1;
}
