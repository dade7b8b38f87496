/*
 * Runs RenderPicture on a test machine and checks which pixels are plotted, in what order and
 * colour, and how many points are evaluated. PreparePicture sets the adapter, the view and the
 * choice between full scan and CURVETRACE; a PlotLog is then attached, before the render, to
 * record the plots. The host counts evaluations and can deliver a key at a chosen one, which lets
 * the stop tests place a q exactly. Logged positions are y * 640 + x.
 */
#include "render/bands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kernel/escape.h"
#include "render_support.h"
#include "support/mpfr_reference.h"
#include "support/test_machine.h"

namespace vexa::render {
namespace {

using testing::kDefaultView;
using testing::kOutsideView;
using testing::PlotLog;
using testing::PreparePicture;
using testing::ScanOrder;

// Width of the picture in pixels; it covers screen columns 170 to 634 on both adapters.
constexpr int kPicture = 465;

TEST(RenderPictureTest, FullScanEvaluatesEveryPixelOnceInBandAndRowOrder) {
  for (char adapter : {'E', 'C'}) {
    SCOPED_TRACE(adapter);
    testing::TestMachine tm;
    PreparePicture(tm, adapter, kDefaultView, false);
    PlotLog log(tm);
    RenderPicture(tm.ctx);
    const int height = adapter == 'E' ? 350 : 200;
    // 465 * 350 = 162750 evaluations on the EGA and 465 * 200 = 93000 on the CGA.
    EXPECT_EQ(tm.host.evaluations(), kPicture * height);
    EXPECT_EQ(log.order, ScanOrder(height));
  }
}

TEST(RenderPictureTest, BandTops) {
  // The first plot of each band is its top-left pixel.
  const struct {
    char adapter;
    std::vector<int> tops;
  } cases[] = {{'E', {0, 70, 140, 210, 280}}, {'C', {0, 40, 80, 120, 160}}};
  for (const auto& c : cases) {
    testing::TestMachine tm;
    PreparePicture(tm, c.adapter, kOutsideView, false);
    PlotLog log(tm);
    RenderPicture(tm.ctx);
    // The first top is 0, so the second one equals the height of a band.
    const int band = c.tops[1];
    std::vector<int> firsts;
    // A full scan plots each pixel once, so every band takes 465 * band entries of the log and
    // each step lands on the first plot of the next band.
    for (std::size_t n = 0; n < log.order.size(); n += kPicture * band) {
      firsts.push_back(log.order[n]);
    }
    std::vector<int> expected;
    // Column 170 is the left edge: the band at row 70 starts at 70 * 640 + 170 = 44970.
    for (int top : c.tops) expected.push_back(top * 640 + 170);
    EXPECT_EQ(firsts, expected) << c.adapter;
    EXPECT_EQ(tm.ctx.BandTop, c.tops.back() + band) << "the loop ends past the last band";
  }
}

// Every pixel of the picture is plotted exactly once, in both modes and on both
// adapters, and the screen shows the colour number reduced to the mode's colours.
TEST(RenderPictureTest, CompleteRendersPlotEveryPixelExactlyOnce) {
  for (char adapter : {'E', 'C'}) {
    for (bool trace : {false, true}) {
      SCOPED_TRACE(std::string(1, adapter) + (trace ? " CURVETRACE" : " full scan"));
      testing::TestMachine tm;
      testing::View view = kDefaultView;
      view.max_count = 100;
      PreparePicture(tm, adapter, view, trace);
      PlotLog log(tm);
      RenderPicture(tm.ctx);
      const int height = adapter == 'E' ? 350 : 200;
      const int mask = adapter == 'E' ? 15 : 1;
      int sixteens = 0;
      // All 350 rows are visited on the CGA too, so a plot below its 200 rows would be noticed.
      for (int y = 0; y < 350; ++y) {
        for (int x = 0; x < 640; ++x) {
          const int at = y * 640 + x;
          const bool in_picture = y < height && x >= 170 && x < 170 + kPicture;
          ASSERT_EQ(log.plots[at], in_picture ? 1 : 0) << x << "," << y;
          if (!in_picture) continue;
          ASSERT_GE(log.cells[at], 0);
          // The log holds the colour number before reduction: 16 & 15 shows as 0 on the EGA, and
          // on the CGA only the lowest bit counts.
          ASSERT_EQ(tm.machine.ColorNumberAt(x, y), log.cells[at] & mask) << x << "," << y;
          sixteens += log.cells[at] == 16;
        }
      }
      // With MaxCount 100 the counts 96 to 99 give colour number 16, shown as 0 on
      // the EGA.
      EXPECT_GT(sixteens, 0);
      if (trace) {
        // CURVETRACE evaluates along borders and fills the inside, so it must need fewer than half
        // the evaluations while still plotting every pixel.
        EXPECT_LT(tm.host.evaluations(), kPicture * height / 2);
      } else {
        EXPECT_EQ(tm.host.evaluations(), kPicture * height);
      }
    }
  }
}

#if VEXAPLOT_HAVE_MPFR
TEST(RenderPictureTest, FullScanCellsAreTheColourNumbersOfTheirPoints) {
  testing::Reference reference;
  testing::TestMachine tm;
  PreparePicture(tm, 'E', kDefaultView, false);
  PlotLog log(tm);
  RenderPicture(tm.ctx);
  // A fixed seed picks the same 400 points in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int n = 0; n < 400; ++n) {
    const int i = static_cast<int>(random() % kPicture);
    const int r = static_cast<int>(random() % 350);
    const double cx = reference.Grid(-2.0, reference.Quotient(2.55, 465), i);
    // Rows count down from the top while the coordinate grows upwards, so row 0 uses step 349 and
    // row 349 uses step 0.
    const double cy = reference.Grid(-1.25, reference.Quotient(2.55, 350), 349 - r);
    const int count = reference.Count(cx, cy, 64);
    // MaxCount 64: divisor 4, colour max(1, count / 4), 0 for the set.
    const int color = count >= 64 ? 0 : std::max(1, count / 4);
    ASSERT_EQ(log.cells[r * 640 + 170 + i], color) << i << "," << r;
  }
}
#endif

TEST(RenderPictureTest, UnusualDivisorsAndOffsetsStillDraw) {
  // (20 - 10) / 15 = 0: one colour per count instead of a division error; an offset
  // of -32768 takes the colour arithmetic beyond 16 bits.
  for (int16_t offset : {int16_t{10}, int16_t{-32768}, int16_t{32767}}) {
    testing::TestMachine tm;
    testing::View view = kDefaultView;
    view.max_count = 20;
    view.offset = offset;
    PreparePicture(tm, 'C', view, false);
    PlotLog log(tm);
    RenderPicture(tm.ctx);
    // The divisors are 0 for offset 10, 32788 / 15 = 2185 for -32768 and -32747 / 15 = -2183 for
    // 32767, as integer division cuts towards zero.
    EXPECT_EQ(tm.ctx.ColorDivisor, (20 - offset) / 15);
    EXPECT_EQ(log.order.size(), static_cast<std::size_t>(kPicture * 200));
  }
}

// ---- The q stop.

class StopTest : public ::testing::Test {
 protected:
  // Evaluations of a band of one colour in CURVETRACE mode: its border.
  static constexpr long kUniformBand = 2 * 465 + 2 * 70 - 4;

  // Renders with the fixture's machine and returns the host's count of evaluations, from which the
  // tests tell where the render stopped.
  long Render() {
    RenderPicture(tm.ctx);
    return tm.host.evaluations();
  }
  // The outside view gives one colour everywhere, so in CURVETRACE mode each band costs exactly
  // kUniformBand evaluations.
  void Prepare(bool trace) { PreparePicture(tm, 'E', kOutsideView, trace); }

  testing::TestMachine tm;
};

TEST_F(StopTest, QDuringAFullScanStopsAfterThatPixel) {
  for (const char* key : {"q", "Q"}) {
    testing::TestMachine fresh;
    PreparePicture(fresh, 'E', kOutsideView, false);
    PlotLog log(fresh);
    // The key arrives during evaluation 1000 and is read after that pixel, so pixel 1000 is still
    // plotted and number 1001 is never evaluated.
    fresh.host.ArmKeyAtEvaluation(1000, key);
    RenderPicture(fresh.ctx);
    EXPECT_EQ(fresh.host.evaluations(), 1000) << key;
    std::vector<int> expected = ScanOrder(350);
    expected.resize(1000);
    EXPECT_EQ(log.order, expected);
    EXPECT_FALSE(fresh.machine.keyboard.Waiting()) << "the q is consumed";
    // 999 = 2 * 465 + 69, so the last pixel drawn is row 2, column 239. Column 240 beside it must
    // still be 0.
    EXPECT_EQ(fresh.machine.ColorNumberAt(170 + 999 % 465, 999 / 465), 1);
    EXPECT_EQ(fresh.machine.ColorNumberAt(170 + 1000 % 465, 1000 / 465), 0);
  }
}

TEST_F(StopTest, OtherKeysDoNotStopButALaterQDoes) {
  Prepare(false);
  tm.machine.keyboard.Push("x");
  // A two-byte key is read and passed over like any other, leaving the render running until the q
  // at evaluation 300.
  tm.machine.keyboard.Push(std::string("\0H", 2));
  tm.host.ArmKeyAtEvaluation(300, "q");
  EXPECT_EQ(Render(), 300);

  testing::TestMachine other;
  PreparePicture(other, 'E', kOutsideView, false);
  other.host.ArmKeyAtEvaluation(300, "w");
  RenderPicture(other.ctx);
  EXPECT_EQ(other.host.evaluations(), 465 * 350);
  EXPECT_EQ(other.ctx.RenderKey, "w");
}

TEST_F(StopTest, QReadBeforeTheRenderDoesNotStopIt) {
  Prepare(false);
  // A q left from before must be cleared when the render starts; otherwise it would stop the
  // picture at its first check.
  tm.ctx.RenderKey = "q";
  EXPECT_EQ(Render(), 465 * 350);
  EXPECT_EQ(tm.ctx.RenderKey, "");
}

TEST_F(StopTest, QTypedAheadStopsAfterTheFirstPixel) {
  Prepare(false);
  tm.machine.keyboard.Push("q");
  EXPECT_EQ(Render(), 1);
}

TEST_F(StopTest, CurvetraceFinishesTheWalkBeforeStopping) {
  // Typed ahead, during the first walk, and at the first pixel of the second band:
  // the walk from the scan's pixel always runs to its end, filling its band.
  const struct {
    long at;
    // A uniform band takes 930 + 140 - 4 = 1066 evaluations, the corners being counted once. A q
    // at 1066 still belongs to the first walk, while one at 1067 arrives in the second, which then
    // runs on to 2132.
    long evaluations;
  } cases[] = {{0, kUniformBand},
               {2, kUniformBand},
               {500, kUniformBand},
               {kUniformBand, kUniformBand},
               {kUniformBand + 1, 2 * kUniformBand}};
  for (const auto& c : cases) {
    testing::TestMachine fresh;
    PreparePicture(fresh, 'E', kOutsideView, true);
    PlotLog log(fresh);
    if (c.at == 0) {
      fresh.machine.keyboard.Push("q");
    } else {
      fresh.host.ArmKeyAtEvaluation(c.at, "q");
    }
    RenderPicture(fresh.ctx);
    EXPECT_EQ(fresh.host.evaluations(), c.evaluations) << c.at;
    const int bands = static_cast<int>(c.evaluations / kUniformBand);
    // Each finished band has all its 465 * 70 = 32550 pixels plotted, though only 1066 of them
    // were evaluated.
    EXPECT_EQ(log.order.size(), static_cast<std::size_t>(bands * 465 * 70)) << c.at;
  }
}

TEST_F(StopTest, AKeyReadLaterInTheSameWalkReplacesTheQ) {
  Prepare(true);
  tm.machine.keyboard.Push("q");
  tm.machine.keyboard.Push("x");
  // RenderKey holds just the last key read. The x overwrites the q before the walk ends, and the
  // stop is decided only after the walk, so all five bands are drawn.
  EXPECT_EQ(Render(), 5 * kUniformBand);
  EXPECT_EQ(tm.ctx.RenderKey, "x");
}

}  // namespace
}  // namespace vexa::render
