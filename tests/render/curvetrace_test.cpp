#include "render/curvetrace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "render/walk.h"
#include "render_support.h"
#include "support/test_machine.h"

namespace vexa::render {
namespace {

using Cell = std::pair<int, int>;

// A band whose colours come from a layout instead of the Mandelbrot set. The walk
// reaches the layout through the same seam as the program's evaluations; the fixture
// records which cells were computed and how often each was plotted.
class SyntheticBand : public ::testing::Test {
 protected:
  void UseHeight(int band_height) {
    ctx.BandHeight = static_cast<int16_t>(band_height);
    ctx.BandLast = static_cast<int16_t>(band_height - 1);
    ctx.PicHeight = static_cast<int16_t>(band_height * 5);
    ctx.PicLastY = static_cast<int16_t>(ctx.PicHeight - 1);
    layout.assign(465 * band_height, 1);
    plots.assign(465 * band_height, 0);
    std::fill(ctx.BandColors.begin(), ctx.BandColors.end(), int16_t{-1});
    computed.clear();
  }
  int16_t& At(int i, int j) { return layout[j * 465 + i]; }
  void Paint(int x1, int y1, int x2, int y2, int16_t color) {
    for (int j = y1; j <= y2; ++j) {
      for (int i = x1; i <= x2; ++i) At(i, j) = color;
    }
  }

  void Compute(int16_t i, int16_t j) {
    ASSERT_TRUE(i >= 0 && i <= 464 && j >= 0 && j <= ctx.BandLast) << i << "," << j;
    ASSERT_EQ(ctx.Cell(i, j), -1) << "computed twice: " << i << "," << j;
    ctx.Cell(i, j) = At(i, j);
    computed.emplace_back(i, j);
    ++plots[j * 465 + i];
  }
  void Plot(int16_t i, int16_t j) { ++plots[j * 465 + i]; }

  // As the scan leaves the band when it reaches (x, y): everything before it known.
  void ScanUpTo(int x, int y) {
    for (int j = 0; j <= y; ++j) {
      for (int i = 0; i < (j < y ? 465 : x); ++i) ctx.Cell(i, j) = At(i, j);
    }
  }
  void Trace(int x, int y) {
    Compute(static_cast<int16_t>(x), static_cast<int16_t>(y));
    TraceRegionWith(
        ctx, static_cast<int16_t>(x), static_cast<int16_t>(y),
        [this](int16_t i, int16_t j) { Compute(i, j); },
        [this](int16_t i, int16_t j) { Plot(i, j); });
  }
  // One band drawn in CURVETRACE mode, then checked: every cell plotted exactly once.
  void RenderBand() {
    ctx.view.TraceOn = -1;
    // A picture of one band: the scan stops after it.
    ctx.PicHeight = ctx.BandHeight;
    RenderBandsWith(
        ctx, [this](int16_t i, int16_t j) { Compute(i, j); },
        [this](int16_t i, int16_t j) { Plot(i, j); });
    for (int j = 0; j <= ctx.BandLast; ++j) {
      for (int i = 0; i < 465; ++i) {
        ASSERT_EQ(plots[j * 465 + i], 1) << i << "," << j;
        ASSERT_NE(ctx.Cell(i, j), -1);
      }
    }
  }
  bool WasComputed(int i, int j) const {
    return std::find(computed.begin(), computed.end(), Cell{i, j}) != computed.end();
  }

  testing::TestMachine tm;
  state::Context& ctx = tm.ctx;
  std::vector<int16_t> layout;
  std::vector<int> plots;
  std::vector<Cell> computed;
};

TEST_F(SyntheticBand, UniformBandCostsItsBorder) {
  for (int height : {70, 40}) {
    SCOPED_TRACE(height);
    UseHeight(height);
    RenderBand();
    EXPECT_EQ(computed.size(), static_cast<std::size_t>(2 * 465 + 2 * height - 4));
    for (const Cell& c : computed) {
      EXPECT_TRUE(c.first == 0 || c.first == 464 || c.second == 0 || c.second == height - 1)
          << c.first << "," << c.second;
    }
    // Down the left column first, along the bottom, up the right and back along the
    // top.
    ASSERT_GE(computed.size(), 3u);
    EXPECT_EQ(computed[1], (Cell{0, 1}));
    EXPECT_EQ(computed[height], (Cell{1, height - 1}));
    EXPECT_EQ(computed.back(), (Cell{1, 0}));
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < 465; ++i) ASSERT_EQ(ctx.Cell(i, j), 1);
    }
  }
}

TEST_F(SyntheticBand, EnclosedPatchIsPaintedOver) {
  UseHeight(70);
  Paint(200, 30, 204, 34, 9);
  Paint(300, 10, 300, 60, 4);  // a thin wall inside, touching neither edge
  RenderBand();
  for (int j = 0; j < 70; ++j) {
    for (int i = 0; i < 465; ++i) ASSERT_EQ(ctx.Cell(i, j), 1) << i << "," << j;
  }
  EXPECT_EQ(computed.size(), static_cast<std::size_t>(2 * 465 + 2 * 70 - 4));
}

TEST_F(SyntheticBand, NeighboursOfAnotherColourAreComputedAndNothingElse) {
  UseHeight(70);
  At(100, 20) = 3;
  ScanUpTo(100, 20);
  Trace(100, 20);
  // The left one was already known; below and right are computed, above is never
  // probed by the first move.
  EXPECT_EQ(computed, (std::vector<Cell>{{100, 20}, {100, 21}, {101, 20}}));
}

TEST_F(SyntheticBand, OnePixelWideColumnWalksDownAndBackUp) {
  UseHeight(70);
  Paint(10, 2, 10, 8, 5);
  ScanUpTo(10, 2);
  Trace(10, 2);
  // Down the column probing left (and below at the foot), then up it probing right;
  // the walk ends at the top after the right probe there fails.
  std::vector<Cell> expected = {{10, 2}, {10, 3}};
  for (int y = 3; y <= 7; ++y) {
    expected.emplace_back(9, y);
    expected.emplace_back(10, y + 1);
  }
  expected.emplace_back(9, 8);
  expected.emplace_back(10, 9);
  for (int y = 8; y >= 2; --y) expected.emplace_back(11, y);
  EXPECT_EQ(computed, expected);
  EXPECT_EQ(std::count(plots.begin(), plots.end(), 1), static_cast<long>(expected.size()))
      << "nothing is filled";
}

TEST_F(SyntheticBand, ThreePixelExample) {
  // S at (5, 3), E to its right, A below S: S -> A -> S (from below, so the walk goes
  // on) -> E -> S (by a move left), then stop.
  UseHeight(70);
  At(5, 3) = 7;
  At(6, 3) = 7;
  At(5, 4) = 7;
  ScanUpTo(5, 3);
  Trace(5, 3);
  EXPECT_EQ(computed, (std::vector<Cell>{{5, 3}, {5, 4}, {4, 4}, {5, 5}, {6, 4}, {6, 3}, {7, 3}}));
  EXPECT_EQ(std::count(plots.begin(), plots.end(), 1), 7) << "nothing is filled";
}

TEST_F(SyntheticBand, RegionCutByTheLowerEdge) {
  UseHeight(40);
  Paint(100, 25, 140, 39, 6);
  RenderBand();
  for (int j = 25; j < 40; ++j) {
    for (int i = 100; i <= 140; ++i) ASSERT_EQ(ctx.Cell(i, j), 6);
  }
  // The region's top row is computed by the walk around the colour-1 region; the scan
  // meets the region next at (101, 26). Its walk runs along the bottom row without
  // probing below the band. The fill of row 26 stops at once at the scan's own cell,
  // so the scan computes the rest of that row; the rows below are filled.
  for (int i = 100; i <= 140; ++i) EXPECT_TRUE(WasComputed(i, 39)) << i;
  for (int i = 101; i < 140; ++i) EXPECT_TRUE(WasComputed(i, 26)) << i;
  for (int j = 27; j < 39; ++j) {
    for (int i = 101; i < 140; ++i) EXPECT_FALSE(WasComputed(i, j)) << i << "," << j;
  }
}

TEST_F(SyntheticBand, ColumnAtTheLeftEdge) {
  // The left probes at column 0 are not made: down the column, then up it probing
  // right.
  UseHeight(70);
  Paint(0, 5, 0, 12, 2);
  ScanUpTo(0, 5);
  Trace(0, 5);
  std::vector<Cell> expected;
  for (int y = 5; y <= 13; ++y) expected.emplace_back(0, y);
  for (int y = 12; y >= 5; --y) expected.emplace_back(1, y);
  EXPECT_EQ(computed, expected);
}

TEST_F(SyntheticBand, ColumnAtTheRightEdge) {
  // The right probes at column 464 are not made, and its downward moves fill nothing.
  UseHeight(70);
  Paint(464, 5, 464, 12, 3);
  ScanUpTo(464, 5);
  Trace(464, 5);
  std::vector<Cell> expected = {{464, 5}, {464, 6}};
  for (int y = 6; y <= 11; ++y) {
    expected.emplace_back(463, y);
    expected.emplace_back(464, y + 1);
  }
  expected.emplace_back(463, 12);
  expected.emplace_back(464, 13);
  EXPECT_EQ(computed, expected);
  EXPECT_EQ(std::count(plots.begin(), plots.end(), 1), static_cast<long>(expected.size()));
}

TEST_F(SyntheticBand, FillsReachTheRightEdge) {
  // A region three columns wide against the right edge: its middle column is filled
  // from the left side's downward moves, never computed.
  UseHeight(70);
  Paint(462, 5, 464, 20, 8);
  ScanUpTo(462, 5);
  Trace(462, 5);
  for (int j = 5; j <= 20; ++j) {
    for (int i = 462; i <= 464; ++i) EXPECT_EQ(ctx.Cell(i, j), 8) << i << "," << j;
  }
  for (int j = 6; j < 20; ++j) {
    EXPECT_FALSE(WasComputed(463, j)) << j;
    EXPECT_EQ(plots[j * 465 + 463], 1) << j;
  }
  EXPECT_TRUE(WasComputed(464, 12)) << "the right side is walked";
}

// A comb hanging from the top edge: the region around it runs down and up beside
// every tooth, a boundary of thousands of downward steps, longer than any region of a
// usual picture. Its inside is still filled, not computed, and every cell painted once.
TEST_F(SyntheticBand, LongBoundaryIsFilledLikeAShortOne) {
  UseHeight(70);
  for (int tooth = 10; tooth < 460; tooth += 10) Paint(tooth, 0, tooth, 64, 2);
  RenderBand();
  for (int j = 0; j < 70; ++j) {
    for (int i = 0; i < 465; ++i) ASSERT_EQ(ctx.Cell(i, j), At(i, j)) << i << "," << j;
  }
  for (int tooth = 10; tooth < 450; tooth += 10) {
    for (int j = 1; j < 64; ++j) EXPECT_FALSE(WasComputed(tooth + 5, j)) << tooth + 5 << "," << j;
  }
}

TEST_F(SyntheticBand, CheckerboardComputesEveryCell) {
  UseHeight(40);
  for (int j = 0; j < 40; ++j) {
    for (int i = 0; i < 465; ++i) At(i, j) = static_cast<int16_t>((i + j) % 2);
  }
  RenderBand();
  EXPECT_EQ(computed.size(), static_cast<std::size_t>(465 * 40));
  for (int j = 0; j < 40; ++j) {
    for (int i = 0; i < 465; ++i) ASSERT_EQ(ctx.Cell(i, j), (i + j) % 2);
  }
}

TEST_F(SyntheticBand, RegionsWithoutEnclosuresAreDrawnExactly) {
  // Stripes and steps: no region surrounds another, so the picture is the layout.
  UseHeight(70);
  for (int j = 0; j < 70; ++j) {
    for (int i = 0; i < 465; ++i) At(i, j) = static_cast<int16_t>(((i + 2 * j) / 17) % 5);
  }
  RenderBand();
  for (int j = 0; j < 70; ++j) {
    for (int i = 0; i < 465; ++i) ASSERT_EQ(ctx.Cell(i, j), At(i, j)) << i << "," << j;
  }
  EXPECT_LT(computed.size(), static_cast<std::size_t>(465 * 70));
}

TEST_F(SyntheticBand, RandomBlobsArePlottedOnce) {
  // Random discs and rectangles of a few colours, many of them touching or nested:
  // every walk ends, every cell is computed at most once and plotted exactly once.
  std::mt19937 random(12345);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    UseHeight(round % 2 == 0 ? 70 : 40);
    for (int blob = 0; blob < 60; ++blob) {
      const int cx = static_cast<int>(random() % 465);
      const int cy = static_cast<int>(random() % ctx.BandHeight);
      const int r = 1 + static_cast<int>(random() % 12);
      const auto color = static_cast<int16_t>(random() % 4);
      for (int j = std::max(0, cy - r); j <= std::min<int>(ctx.BandLast, cy + r); ++j) {
        for (int i = std::max(0, cx - r); i <= std::min(464, cx + r); ++i) {
          if (blob % 3 == 0 || (i - cx) * (i - cx) + (j - cy) * (j - cy) <= r * r) {
            At(i, j) = color;
          }
        }
      }
    }
    RenderBand();
    if (HasFatalFailure()) return;
    // A computed cell holds its own colour.
    for (const Cell& c : computed) {
      ASSERT_EQ(ctx.Cell(c.first, c.second), At(c.first, c.second));
    }
  }
}

}  // namespace
}  // namespace vexa::render
