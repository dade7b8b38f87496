// The exact kernels side by side on one thread, for the same program built natively
// and for WebAssembly (run under node): each view's grid of points evaluated by the
// best exact kernel of the build (natively the certified kernel, AVX-512 or AVX2, in WebAssembly
// the portable one) and by the scalar loop, as points per second. It prints one line
// per view and kernel, for scripts/bench-web.sh to set side by side.
// Usage: vexaplot_kernel_bench [SECONDS_PER_MEASUREMENT]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/vector_escape.h"

namespace {

using namespace vexa::kernel;

struct BenchView {
  const char* name;
  double x;
  double y;
  double side;
  int16_t max_count;
};

// The views of the kernel benchmark, and a deep one at the largest count.
const BenchView kViews[] = {
    {"whole", -2.0, -1.25, 2.55, 1024},
    {"boundary", -0.7454, 0.1130, 0.0002, 1024},
    {"inside", -0.6, -0.4, 0.6, 1024},
    {"deep", -0.74364388703, 0.13182590421, 0.00000001, 32767},
};

constexpr int kSide = 128;

const char* KernelName(EscapeKernel kernel) {
  switch (kernel) {
    case EscapeKernel::kScalar:
      return "scalar";
    case EscapeKernel::kVector:
      return "vector";
    case EscapeKernel::kCertified:
      return "certified";
    case EscapeKernel::kPortable:
      return "portable";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  std::vector<EscapeKernel> kernels = {BestKernel()};
  if (BestKernel() != EscapeKernel::kScalar) kernels.push_back(EscapeKernel::kScalar);
  const char* build = VectorKernelAvailable() ? "native" : "wasm";
  for (const BenchView& view : kViews) {
    std::vector<double> cx;
    std::vector<double> cy;
    for (int j = 0; j < kSide; ++j) {
      for (int i = 0; i < kSide; ++i) {
        cx.push_back(view.x + view.side * i / kSide);
        cy.push_back(view.y + view.side * j / kSide);
      }
    }
    std::vector<int16_t> reference;
    for (const EscapeKernel kernel : kernels) {
      std::vector<int16_t> counts(cx.size());
      double best = 0;
      double spent = 0;
      int runs = 0;
      while (spent < seconds || runs < 2) {
        const auto start = std::chrono::steady_clock::now();
        EscapeCounts(cx.data(), cy.data(), static_cast<int>(cx.size()), view.max_count,
                     counts.data(), kernel);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        spent += took;
        ++runs;
        best = std::max(best, static_cast<double>(cx.size()) / took);
      }
      // Every kernel must give the same counts; a benchmark of a wrong kernel is none.
      if (reference.empty()) reference = counts;
      if (counts != reference) {
        std::fprintf(stderr, "the %s kernel disagrees on the view %s\n", KernelName(kernel),
                     view.name);
        return 1;
      }
      int64_t sum = 0;
      for (const int16_t c : counts) sum += c;
      std::printf("%s %s %s %.0f points/s (count sum %lld)\n", build, view.name, KernelName(kernel),
                  best, static_cast<long long>(sum));
    }
  }
  return 0;
}
