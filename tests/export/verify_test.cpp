// The second evaluation behind --verify: it passes an image on unchanged, finds every
// pixel that is not the program's, and says where the first one is.
#include "export/verify.h"

#include <gtest/gtest.h>

#include <vector>

#include "export/export.h"
#include "export/export_outcome.h"
#include "support/independent_escape.h"

namespace vexa::exporter {
namespace {

using testing::IndependentColorNumber;
using testing::IndependentCount;

// Keeps the rows it is handed.
class RowSink : public ImageSink {
 public:
  Status Begin(int width, int, const std::array<uint32_t, 16>&, int, const ImageNotes&) override {
    width_ = width;
    return {};
  }
  Status WriteRow(const uint8_t* pixels) override {
    pixels_.insert(pixels_.end(), pixels, pixels + width_);
    return {};
  }
  Status Finish() override { return {}; }

  int width_ = 0;
  std::vector<uint8_t> pixels_;
};

// The image of a view from the long double loop, as displayed colours.
std::vector<uint8_t> IndependentImage(const plane::View& view, const PixelGrid& grid) {
  std::vector<uint8_t> pixels;
  for (int r = 0; r < grid.Height; ++r) {
    for (int i = 0; i < grid.Width; ++i) {
      const int count = IndependentCount(grid.PointX(i), grid.PointY(r), view.MaxCount);
      const int color = IndependentColorNumber(count, view.MaxCount, view.ColorOffset);
      pixels.push_back(
          static_cast<uint8_t>(color & (view.adapter == plane::Adapter::kEga ? 15 : 1)));
    }
  }
  return pixels;
}

VerifyReport Check(const plane::View& view, const PixelGrid& grid,
                   const std::vector<uint8_t>& pixels, RowSink& out) {
  VerifyReport report;
  VerifyingSink checker(out, report);
  checker.SetImage(view, grid);
  EXPECT_TRUE(checker.Begin(grid.Width, grid.Height, {}, 16, {}));
  for (int r = 0; r < grid.Height; ++r) {
    EXPECT_TRUE(checker.WriteRow(pixels.data() + static_cast<std::size_t>(r) * grid.Width));
  }
  EXPECT_TRUE(checker.Finish());
  return report;
}

struct ViewCase {
  double x, y, side;
  int16_t count, offset;
  plane::Adapter adapter;
};

const ViewCase kViews[] = {
    {-2.0, -1.25, 2.55, 100, 0, plane::Adapter::kEga},
    {-0.7454, 0.1130, 0.0002, 600, 40, plane::Adapter::kEga},
    {-1.26, 0.37, 0.02, 250, 0, plane::Adapter::kCga},
};

TEST(VerifyingSink, FindsEveryChangedPixelAndPassesTheImageOn) {
  for (const ViewCase& c : kViews) {
    plane::View view = plane::DefaultView(c.count);
    view.XCoord = c.x;
    view.YCoord = c.y;
    view.SideLength = c.side;
    view.ColorOffset = c.offset;
    view.adapter = c.adapter;
    const PixelGrid grid = GridForSize(view, 37, 23);
    std::vector<uint8_t> pixels = IndependentImage(view, grid);
    RowSink out;
    const VerifyReport clean = Check(view, grid, pixels, out);
    EXPECT_EQ(clean.pixels, 37 * 23);
    EXPECT_EQ(clean.differing, 0);
    EXPECT_EQ(out.pixels_, pixels);

    // One colour off in row 5, column 11, and another further on.
    pixels[5 * 37 + 11] ^= 1;
    pixels[20 * 37 + 3] ^= 1;
    RowSink changed_out;
    const VerifyReport changed = Check(view, grid, pixels, changed_out);
    EXPECT_EQ(changed.differing, 2);
    EXPECT_EQ(changed.first_row, 5);
    EXPECT_EQ(changed.first_column, 11);
    EXPECT_EQ(changed_out.pixels_, pixels);
    EXPECT_EQ(VerifyReportText(changed),
              "verified: 2 of 851 pixels differ (the first at column 11, row 5)");
  }
}

// An export with the check on: the fast kernels' image agrees with the second way, and
// one report adds up the images it followed.
TEST(VerifyingSink, ExportOfAViewAgreesWithItsSecondEvaluation) {
  VerifyReport report;
  for (const ViewCase& c : kViews) {
    ExportJob job;
    job.view = plane::DefaultView(c.count);
    job.view.XCoord = c.x;
    job.view.YCoord = c.y;
    job.view.SideLength = c.side;
    job.view.ColorOffset = c.offset;
    job.view.adapter = c.adapter;
    job.grid = GridForSize(job.view, 64, 40);
    job.threads = 2;
    job.verify = &report;
    RowSink out;
    ExportControl control;
    ASSERT_EQ(testing::Ended(RenderToSink(job, out, control)), "done");
    EXPECT_EQ(out.pixels_, IndependentImage(job.view, job.grid));
  }
  EXPECT_EQ(report.pixels, 3 * 64 * 40);
  EXPECT_EQ(report.differing, 0);
}

}  // namespace
}  // namespace vexa::exporter
