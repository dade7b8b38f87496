#include "host/pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vexa::host {
namespace {

using std::chrono::milliseconds;
using Clock = Pacer::Clock;

TEST(Pacer, WaitsAsLongAsThePassesTakeAtThePace) {
  const Clock::time_point t0{};
  Pacer pacer(1000);
  // 500 passes at 1000 a second take half a second.
  EXPECT_EQ(pacer.After(500, t0), milliseconds(500));
  // The next point is due after those: 250 passes more, noted 100 ms later.
  EXPECT_EQ(pacer.After(250, t0 + milliseconds(100)), milliseconds(650));
}

TEST(Pacer, ShortWaitsAddUpUntilOneIsWorthASleep) {
  const Clock::time_point t0{};
  Pacer pacer(1'000'000);
  // A pass takes a microsecond: 999 single-pass points wait for nothing, the thousandth
  // waits the whole millisecond.
  for (int i = 0; i < 999; ++i) ASSERT_EQ(pacer.After(1, t0), Clock::duration::zero()) << i;
  EXPECT_EQ(pacer.After(1, t0), milliseconds(1));
}

TEST(Pacer, TimeSpentElsewhereIsNotMadeUpForWithABurst) {
  const Clock::time_point t0{};
  Pacer pacer(1000);
  EXPECT_EQ(pacer.After(10, t0), milliseconds(10));
  // The program then waited a second for a key: the next drawing starts at the pace
  // again instead of running a second's worth of points at full speed.
  EXPECT_EQ(pacer.After(10, t0 + milliseconds(1000)), milliseconds(10));
}

TEST(Pacer, FullSpeedNeverWaits) {
  Pacer pacer;
  EXPECT_EQ(pacer.After(1'000'000, Clock::time_point{}), Clock::duration::zero());
  pacer.set_rate(1);
  EXPECT_EQ(pacer.After(2, Clock::time_point{}), std::chrono::seconds(2));
}

TEST(ParsePace, NamesAndNumbers) {
  // The presets are ordered by the age of the machine, so each is faster than the one
  // before it.
  const Result<long> xt = ParsePace("xt");
  const Result<long> at = ParsePace("at");
  const Result<long> i386 = ParsePace("386");
  ASSERT_TRUE(xt && at && i386);
  EXPECT_LT(*xt, *at);
  EXPECT_LT(*at, *i386);
  EXPECT_EQ(ParsePace("100000").value(), 100000);
  EXPECT_EQ(ParsePace("1").value(), 1);
  EXPECT_EQ(ParsePace("1000000000").value(), 1000000000);
  for (const char* wrong : {"", "0", "-5", "1000000001", "XT", "fast", "12x"}) {
    const Result<long> pace = ParsePace(wrong);
    EXPECT_FALSE(pace) << wrong;
    EXPECT_EQ(pace.message(), "invalid pace '" + std::string(wrong) +
                                  "' (xt, at, 386 or passes a second, 1 to 1000000000)");
  }
}

TEST(PaceSteps, SlowerAndFasterHalveAndDouble) {
  EXPECT_EQ(SlowerPace(1000), 500);
  EXPECT_EQ(FasterPace(1000), 2000);
  EXPECT_EQ(SlowerPace(1), 1);
  // From full speed the slower step is the fastest PC of the presets; doubling past
  // the highest pace is full speed.
  EXPECT_EQ(SlowerPace(0), ParsePace("386").value());
  EXPECT_EQ(FasterPace(600'000'000), 0);
  EXPECT_EQ(FasterPace(0), 0);
  EXPECT_EQ(PaceText(0), "full speed");
  EXPECT_EQ(PaceText(123), "pace 123/s");
  EXPECT_EQ(PaceText(ParsePace("at").value()),
            "pace " + std::to_string(ParsePace("at").value()) + "/s (at)");
}

}  // namespace
}  // namespace vexa::host
