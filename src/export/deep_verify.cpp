#include "export/deep_verify.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace vexa::exporter {

int64_t VerifyStride(int width, int height, int64_t pixels) {
  const int64_t cells = static_cast<int64_t>(width) * height;
  if (pixels <= 0 || pixels >= cells) return 1;
  return std::max<int64_t>(1, cells / pixels);
}

deep::VerifyReport VerifyDeepSamples(const deep::DeepView& view,
                                     std::span<const DeepSample> samples, int threads,
                                     const std::atomic<bool>* cancel) {
  deep::VerifyReport report;
  std::atomic<size_t> next{0};
  std::mutex merge;
  auto work = [&] {
    deep::VerifyReport local;
    for (size_t k = next.fetch_add(1); k < samples.size(); k = next.fetch_add(1)) {
      if (cancel != nullptr && cancel->load()) break;
      const DeepSample& sample = samples[k];
      const uint32_t once = deep::DirectCount(view, sample.i, sample.j, view.precision);
      const uint32_t twice = deep::DirectCount(view, sample.i, sample.j, 2 * view.precision);
      local.checked += 1;
      if (once != twice) {
        local.undecided += 1;
      } else if (once == sample.count) {
        local.equal += 1;
      } else {
        local.differ += 1;
        local.differing.emplace_back(sample.i, sample.j);
      }
    }
    std::lock_guard<std::mutex> lock(merge);
    report.checked += local.checked;
    report.equal += local.equal;
    report.differ += local.differ;
    report.undecided += local.undecided;
    for (const auto& at : local.differing) {
      if (report.differing.size() < 32) report.differing.push_back(at);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < std::max(1, threads); ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  // The threads finish in any order; the pixels named are the first in the image.
  std::sort(report.differing.begin(), report.differing.end(), [](const auto& a, const auto& b) {
    return std::pair(a.second, a.first) < std::pair(b.second, b.first);
  });
  return report;
}

std::string VerifyReportText(const deep::VerifyReport& report) {
  std::string text = "verified " + std::to_string(report.checked) +
                     " pixels against direct MPFR iteration: " + std::to_string(report.equal) +
                     " equal, " + std::to_string(report.differ) + " differ";
  if (report.undecided > 0)
    text += ", " + std::to_string(report.undecided) +
            " where two precisions of the direct iteration disagree (any count accepted)";
  for (size_t k = 0; k < report.differing.size() && k < 8; ++k) {
    text += k == 0 ? "; first at " : ", ";
    text += "(" + std::to_string(report.differing[k].first) + ", " +
            std::to_string(report.differing[k].second) + ")";
  }
  return text;
}

}  // namespace vexa::exporter
