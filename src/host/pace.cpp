#include "host/pace.h"

#include <charconv>

namespace vexa::host {
namespace {

// The highest rate --pace takes; a modern core makes a few hundred million passes a
// second, so above this the pace would only be full speed.
constexpr long kMaxPace = 1'000'000'000;

// How far the drawing may fall behind its time before the lost time is written off:
// a few frames, so that a drawing that had to wait (the window was moved, the machine
// was busy) goes on at the pace rather than rushing to catch up.
constexpr auto kMaxLag = std::chrono::milliseconds(50);

}  // namespace

const std::vector<PacePreset>& PacePresets() {
  static const std::vector<PacePreset> presets = {
      {"xt", "4.77 MHz 8088 with an 8087", 1700},
      {"at", "8 MHz 80286 with an 80287", 2200},
      {"386", "25 MHz 386 with a 387", 33000},
  };
  return presets;
}

Result<long> ParsePace(const std::string& value) {
  for (const PacePreset& preset : PacePresets()) {
    if (value == preset.name) return preset.passes_per_second;
  }
  long rate = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, rate);
  if (value.empty() || ec != std::errc() || ptr != end || rate < 1 || rate > kMaxPace) {
    return Status::Error("invalid pace '" + value +
                         "' (xt, at, 386 or passes a second, 1 to 1000000000)");
  }
  return rate;
}

std::string PaceText(long passes_per_second) {
  if (passes_per_second <= 0) return "full speed";
  std::string text = "pace " + std::to_string(passes_per_second) + "/s";
  for (const PacePreset& preset : PacePresets()) {
    if (preset.passes_per_second == passes_per_second)
      return text + " (" + std::string(preset.name) + ")";
  }
  return text;
}

long SlowerPace(long passes_per_second) {
  if (passes_per_second <= 0) return PacePresets().back().passes_per_second;
  return passes_per_second > 1 ? passes_per_second / 2 : 1;
}

long FasterPace(long passes_per_second) {
  if (passes_per_second <= 0 || passes_per_second > kMaxPace / 2) return 0;
  return passes_per_second * 2;
}

Pacer::Clock::time_point Pacer::Due() const {
  return start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                      static_cast<double>(passes_) / static_cast<double>(rate_)));
}

void Pacer::set_rate(long passes_per_second) {
  rate_ = passes_per_second;
  started_ = false;
}

Pacer::Clock::duration Pacer::After(int passes, Clock::time_point now) {
  if (rate_ <= 0) return Clock::duration::zero();
  if (!started_ || now - Due() > kMaxLag) {
    start_ = now;
    passes_ = 0;
    started_ = true;
  }
  passes_ += passes;
  const Clock::duration wait = Due() - now;
  return wait >= std::chrono::milliseconds(1) ? wait : Clock::duration::zero();
}

}  // namespace vexa::host
