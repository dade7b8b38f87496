// The pixel grids of an export and the colours they are shown in.
#include "export/view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/independent_escape.h"

namespace vexa::exporter {
namespace {

using testing::IndependentEgaRgb;

TEST(GridForSize, SquareFitsTheShorterSideCentred) {
  struct Case {
    int width, height;
    double step;
    int column;
    double x;
    int row;
    double y;
  };
  // View (0, 0) with side 2: the square spans the shorter side; columns left of it and
  // rows below it extend the plane, half of the extra on each side.
  const Case cases[] = {
      {2, 2, 1.0, 0, 0.0, 1, 0.0},     // the corner is the bottom-left pixel
      {2, 2, 1.0, 1, 1.0, 0, 1.0},     // one step right and up
      {4, 2, 1.0, 0, -1.0, 1, 0.0},    // one extra column on the left
      {4, 2, 1.0, 3, 2.0, 0, 1.0},     // and one on the right
      {5, 2, 1.0, 0, -1.0, 1, 0.0},    // three extra: one left, two right
      {2, 6, 1.0, 0, 0.0, 5, -2.0},    // two extra rows below
      {2, 6, 1.0, 0, 0.0, 0, 3.0},     // and two above
      {8, 8, 0.25, 7, 1.75, 0, 1.75},  // a finer grid
  };
  plane::View view = exporter::DefaultExportView();
  view.XCoord = 0.0;
  view.YCoord = 0.0;
  view.SideLength = 2.0;
  for (const Case& c : cases) {
    const PixelGrid grid = GridForSize(view, c.width, c.height);
    EXPECT_EQ(grid.StepX, c.step) << c.width << "x" << c.height;
    EXPECT_EQ(grid.StepY, c.step);
    EXPECT_EQ(grid.PointX(c.column), c.x) << c.width << "x" << c.height << " column " << c.column;
    EXPECT_EQ(grid.PointY(c.row), c.y) << c.width << "x" << c.height << " row " << c.row;
  }
}

TEST(GridForScreen, OneIsTheProgramsGridAndKRefinesIt) {
  plane::View view = exporter::DefaultExportView();  // -2, -1.25, 2.55
  for (const plane::Adapter adapter : {plane::Adapter::kEga, plane::Adapter::kCga}) {
    const int pic_height = adapter == plane::Adapter::kEga ? 350 : 200;
    // The program's steps, in extended precision and rounded.
    const double step_x = static_cast<double>(static_cast<long double>(2.55) / 465);
    const double step_y = static_cast<double>(static_cast<long double>(2.55) / pic_height);
    for (const int k : {1, 2, 3}) {
      view.adapter = adapter;
      const PixelGrid grid = GridForScreen(view, k);
      EXPECT_EQ(grid.Width, 465 * k);
      EXPECT_EQ(grid.Height, pic_height * k);
      const double refined_x = static_cast<double>(static_cast<long double>(step_x) / k);
      const double refined_y = static_cast<double>(static_cast<long double>(step_y) / k);
      EXPECT_EQ(grid.StepX, refined_x);
      EXPECT_EQ(grid.StepY, refined_y);
      for (const int i : {0, 1, 233, 465 * k - 1}) {
        EXPECT_EQ(grid.PointX(i),
                  static_cast<double>(-2.0L + static_cast<long double>(refined_x) * i));
      }
      for (const int r : {0, 1, pic_height * k - 1}) {
        EXPECT_EQ(grid.PointY(r), static_cast<double>(-1.25L + static_cast<long double>(refined_y) *
                                                                   (pic_height * k - 1 - r)));
      }
    }
    // With K = 2 every second column and row holds a point of the program's grid.
    const PixelGrid screen = GridForScreen(view, 1);
    const PixelGrid refined = GridForScreen(view, 2);
    for (const int i : {0, 7, 464}) EXPECT_EQ(refined.PointX(2 * i), screen.PointX(i));
    for (const int r : {0, 9, pic_height - 1})
      EXPECT_EQ(refined.PointY(2 * r + 1), screen.PointY(r));
  }
}

TEST(DisplayColors, EgaThroughThePaletteAndCgaBlackAndWhite) {
  plane::View view = exporter::DefaultExportView();
  view.PaletteMap[6] = -1;  // keeps the power-on register: 14h
  view.PaletteMap[3] = 64;  // shows as 0
  view.PaletteMap[4] = -2;  // shows as 62
  const std::array<uint32_t, 16> ega = DisplayColors(view);
  EXPECT_EQ(ega[0], 0x000000u);
  EXPECT_EQ(ega[1], 0x00aaffu);  // value 11: green 2, blue 3
  EXPECT_EQ(ega[2], IndependentEgaRgb(5));
  EXPECT_EQ(ega[6], IndependentEgaRgb(0x14));
  EXPECT_EQ(ega[6], 0xaa5500u);  // the power-on brown
  EXPECT_EQ(ega[3], 0x000000u);
  EXPECT_EQ(ega[4], IndependentEgaRgb(62));
  for (int i = 7; i < 16; ++i) EXPECT_EQ(ega[i], IndependentEgaRgb(view.PaletteMap[i])) << i;
  view.adapter = plane::Adapter::kCga;
  const std::array<uint32_t, 16> cga = DisplayColors(view);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(cga[i], (i & 1) ? 0xffffffu : 0u) << i;
  EXPECT_EQ(DisplayedColor(16, plane::Adapter::kEga), 0);
  EXPECT_EQ(DisplayedColor(17, plane::Adapter::kEga), 1);
  EXPECT_EQ(DisplayedColor(9, plane::Adapter::kCga), 1);
  EXPECT_EQ(DisplayedColor(8, plane::Adapter::kCga), 0);
}

TEST(ExactText, ReadsBackAsTheSameDouble) {
  for (const double value : {-2.0, -1.25, 2.55, 0.0002, -0.7454, 1.0 / 3.0, 5e-300}) {
    EXPECT_EQ(std::strtod(ExactText(value).c_str(), nullptr), value) << ExactText(value);
  }
  EXPECT_EQ(ExactText(2.55), "2.55");
}

}  // namespace
}  // namespace vexa::exporter
