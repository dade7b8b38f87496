#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace vexa::host {

// A PC of the program's day, by the number of escape-loop passes it made in a second.
struct PacePreset {
  std::string_view name;
  std::string_view machine;
  long passes_per_second;
};

// The machines --pace knows by name. Each rate is an estimate from the clock counts
// of the coprocessor's instructions that one pass of the loop executes (the README
// shows the sums): six loads, four multiplies, four additions or subtractions, five
// stores and a compare of doubles in memory, the status word and a few integer
// instructions for the count.
const std::vector<PacePreset>& PacePresets();

// The pace of a --pace value: a preset's name or a number of passes a second (1 to
// 10^9). On a failure the message names the value and what is allowed.
Result<long> ParsePace(const std::string& value);

// A short text of a pace for the window's title: "full speed", or the rate and, for a
// preset's rate, its name.
std::string PaceText(long passes_per_second);

// The pace one step slower or faster, for the keys that change it while the program
// runs: half or twice the rate, and full speed above the highest rate; from full speed
// the slower step is the fastest preset.
long SlowerPace(long passes_per_second);
long FasterPace(long passes_per_second);

// The passes the escape loop made for a point of this count: the count starts at -1 and
// grows by one a pass, so a point of count n took n + 1 passes.
inline int PassesFor(int count) {
  return count >= 0 ? count + 1 : 1;
}

// Keeps a drawing at a number of escape-loop passes a second: after each point the
// host asks how long to wait, so that the pixels appear as fast as they did on the
// PC, and no faster. The time a drawing spends elsewhere (the program waiting for a
// key, a machine slower than the pace) is never made up for with a burst.
class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Pacer(long passes_per_second = 0) : rate_(passes_per_second) {}

  // 0 for full speed.
  long rate() const { return rate_; }
  void set_rate(long passes_per_second);

  // The wait due after a point whose loop made `passes` passes, noted at `now`. Waits
  // shorter than a millisecond are not worth a sleep; they add up until one is.
  Clock::duration After(int passes, Clock::time_point now);

 private:
  // When the passes counted since the start are done, at the pace. Counting from one
  // start keeps the rounding of a single point's time from adding up.
  Clock::time_point Due() const;

  long rate_;
  bool started_ = false;
  Clock::time_point start_;
  long long passes_ = 0;
};

}  // namespace vexa::host
