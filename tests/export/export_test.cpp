// The evaluation, streaming and file handling of an export.
#include "export/export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <thread>

#include "export/background_export.h"
#include "export/band_evaluator.h"
#include "export/export_outcome.h"
#include "support/independent_escape.h"
#include "support/png_reader.h"
#include "support/temp_folder.h"

namespace vexa::exporter {
namespace {

namespace fs = std::filesystem;
using testing::IndependentColorNumber;
using testing::IndependentCount;
using testing::IndependentEgaRgb;

// Keeps what an export hands over.
class MemorySink : public ImageSink {
 public:
  Status Begin(int width, int height, const std::array<uint32_t, 16>& colors, int color_count,
               const ImageNotes& notes) override {
    width_ = width;
    height_ = height;
    colors_ = colors;
    color_count_ = color_count;
    notes_ = notes;
    return {};
  }
  Status WriteRow(const uint8_t* pixels) override {
    if (fail_after_rows_ >= 0 && rows_ >= fail_after_rows_)
      return Status::Error("the sink is full");
    pixels_.insert(pixels_.end(), pixels, pixels + width_);
    ++rows_;
    return {};
  }
  Status Finish() override {
    finished_ = true;
    return {};
  }

  int width_ = 0;
  int height_ = 0;
  int rows_ = 0;
  int fail_after_rows_ = -1;
  int color_count_ = 0;
  bool finished_ = false;
  std::array<uint32_t, 16> colors_{};
  ImageNotes notes_;
  std::vector<uint8_t> pixels_;
};

class ExportFolder : public ::testing::Test {
 protected:
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    return names;
  }
  vexa::testing::TempFolder temp_{"vexaplot-export"};
  const fs::path& folder_ = temp_.path();
};

TEST(RenderToSink, RefinedScreenGridEqualsAnIndependentEvaluation) {
  // K = 2 on a view with detail in every colour, the offset and the divisor rule at
  // work, on several threads.
  ExportJob job;
  job.view.XCoord = -0.75;
  job.view.YCoord = 0.0625;
  job.view.SideLength = 0.125;
  job.view.MaxCount = 80;
  job.view.ColorOffset = 20;
  job.grid = GridForScreen(job.view, 2);
  job.threads = 2;
  {
    MemorySink sink;
    ExportControl control;
    ASSERT_EQ(testing::Ended(RenderToSink(job, sink, control)), "done");
    ASSERT_EQ(sink.width_, 930);
    ASSERT_EQ(sink.height_, 700);
    ASSERT_TRUE(sink.finished_);
    EXPECT_EQ(control.rows_done.load(), 700);
    // The refined steps: the program's StepX = 0.125 / 465 and StepY = 0.125 / 350, each
    // rounded, then halved.
    const long double step_x = static_cast<double>(0.125L / 465) / 2.0L;
    const long double step_y = static_cast<double>(0.125L / 350) / 2.0L;
    for (int sample = 0; sample < 400; ++sample) {
      const int i = (sample * 617) % 930;
      const int r = (sample * 389) % 700;
      const double cx = static_cast<double>(-0.75L + step_x * i);
      const double cy = static_cast<double>(0.0625L + step_y * (699 - r));
      const int expected = IndependentColorNumber(IndependentCount(cx, cy, 80), 80, 20) & 15;
      ASSERT_EQ(sink.pixels_[static_cast<std::size_t>(r) * 930 + i], expected)
          << "column " << i << " row " << r;
    }
  }
}

// Renders the job (offset 0) at each thread count and requires every pixel an
// independent evaluation gives, and every row counted.
void ExpectIndependentPixelsAtThreads(ExportJob job, std::initializer_list<int> thread_counts) {
  const int max_count = job.view.MaxCount;
  std::vector<uint8_t> expected;
  for (int r = 0; r < job.grid.Height; ++r) {
    for (int i = 0; i < job.grid.Width; ++i) {
      const int count = IndependentCount(job.grid.PointX(i), job.grid.PointY(r), max_count);
      expected.push_back(static_cast<uint8_t>(IndependentColorNumber(count, max_count, 0) & 15));
    }
  }
  for (int threads : thread_counts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    job.threads = threads;
    MemorySink sink;
    ExportControl control;
    ASSERT_EQ(testing::Ended(RenderToSink(job, sink, control)), "done");
    EXPECT_EQ(control.rows_done.load(), job.grid.Height);
    EXPECT_TRUE(sink.pixels_ == expected);
  }
}

// A narrow grid has bands of 256 rows, so this one has more bands than the export keeps
// in its queue, and the last is short: at every thread count each pixel is the one an
// independent evaluation gives.
TEST(RenderToSink, EveryPixelIsTheSameAtAnyThreadCount) {
  ExportJob job;
  job.view.XCoord = -0.7454;
  job.view.YCoord = 0.1130;
  job.view.SideLength = 0.0002;
  job.view.MaxCount = 300;
  job.grid = GridForSize(job.view, 40, 1500);
  ExpectIndependentPixelsAtThreads(job, {1, 2, 5, 16});
}

// A grid whose rows are longer than the shortest run: near the end of the bands queued
// the runs shrink towards a few dozen points, so that the workers run out together, and
// at 3 and 7 threads different workers take different pieces of the same rows. Every
// pixel is still the one an independent evaluation gives.
TEST(RenderToSink, RunsShrunkNearTheEndLeaveEveryPixelAsItIs) {
  ExportJob job;
  job.view.XCoord = -0.7454;
  job.view.YCoord = 0.1130;
  job.view.SideLength = 0.0002;
  job.view.MaxCount = 300;
  job.grid = GridForSize(job.view, 600, 700);
  ExpectIndependentPixelsAtThreads(job, {1, 3, 7});
}

// A cancel comes from another thread at any moment, also while the workers are only
// being woken for a band; Wait must return every time, with false unless the band was
// done first.
TEST(BandEvaluator, ACancelAtAnyMomentEndsTheWait) {
  plane::View view = DefaultExportView();
  view.XCoord = -0.7454;
  view.YCoord = 0.1130;
  view.SideLength = 0.0002;
  const PixelGrid grid = GridForSize(view, 64, 64);
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    std::atomic<bool> cancel{false};
    std::atomic<bool> started{false};
    BandEvaluator evaluator(grid, 2000, 0, plane::Adapter::kEga, 1 + round % 3, cancel);
    std::vector<uint8_t> pixels(static_cast<std::size_t>(64) * 32 * 2);
    // The cancel follows the start of the bands by a few microseconds, while the workers
    // are still waking up.
    const auto delay = std::chrono::nanoseconds(random() % 40000);
    std::thread canceller([&] {
      while (!started.load()) {
      }
      const auto start = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() - start < delay) {
      }
      cancel.store(true);
    });
    evaluator.Start(0, 32, pixels.data());
    evaluator.Start(32, 32, pixels.data() + 64 * 32);
    started.store(true);
    if (evaluator.Wait()) evaluator.Wait();
    canceller.join();
  }
}

TEST(RenderToSink, CgaShowsTheLowestBit) {
  ExportJob job;
  job.view.adapter = plane::Adapter::kCga;
  job.view.MaxCount = 60;
  job.grid = GridForScreen(job.view, 1);
  MemorySink sink;
  ExportControl control;
  ASSERT_EQ(testing::Ended(RenderToSink(job, sink, control)), "done");
  EXPECT_EQ(sink.color_count_, 2);
  EXPECT_EQ(sink.colors_[0], 0u);
  EXPECT_EQ(sink.colors_[1], 0xffffffu);
  const long double step_x = static_cast<double>(2.55L / 465);
  const long double step_y = static_cast<double>(2.55L / 200);
  for (int sample = 0; sample < 200; ++sample) {
    const int i = (sample * 131) % 465;
    const int r = (sample * 71) % 200;
    const double cx = static_cast<double>(-2.0L + step_x * i);
    const double cy = static_cast<double>(-1.25L + step_y * (199 - r));
    ASSERT_EQ(sink.pixels_[static_cast<std::size_t>(r) * 465 + i],
              IndependentColorNumber(IndependentCount(cx, cy, 60), 60, 0) & 1);
  }
}

TEST(RenderToSink, AFailingSinkStopsTheExportWithItsMessage) {
  ExportJob job;
  job.grid = GridForSize(job.view, 64, 300);
  MemorySink sink;
  sink.fail_after_rows_ = 70;
  ExportControl control;
  EXPECT_EQ(testing::Ended(RenderToSink(job, sink, control)), "the sink is full");
  EXPECT_FALSE(sink.finished_);
}

TEST_F(ExportFolder, PngCarriesThePaletteThePixelsAndTheView) {
  ExportJob job;
  job.view.XCoord = -0.7454;
  job.view.YCoord = 0.113;
  job.view.SideLength = 0.0002;
  job.view.MaxCount = 300;
  job.view.ColorOffset = -7;
  for (int i = 0; i < 16; ++i) job.view.PaletteMap[i] = static_cast<int16_t>((i * 5 + 3) % 64);
  job.grid = GridForSize(job.view, 37, 23);
  const std::string path = (folder_ / "view.png").string();
  ExportControl control;
  dos::FileOps ops;
  ASSERT_EQ(testing::Ended(ExportPng(job, path, control, ops)), "done");
  EXPECT_EQ(Files(), std::vector<std::string>{"view.png"});
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::others_read, fs::perms::others_read);
  const testing::DecodedPng png = testing::ReadPng(path);
  ASSERT_TRUE(png.ok);
  ASSERT_TRUE(png.indexed);
  ASSERT_EQ(png.width, 37);
  ASSERT_EQ(png.height, 23);
  ASSERT_EQ(png.palette.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(png.palette[i], IndependentEgaRgb((i * 5 + 3) % 64));
  EXPECT_EQ(png.texts.at("XCoord"), "-0.7454");
  EXPECT_EQ(png.texts.at("YCoord"), "0.113");
  EXPECT_EQ(png.texts.at("SideLength"), "0.0002");
  EXPECT_EQ(png.texts.at("MaxCount"), "300");
  EXPECT_EQ(png.texts.at("ColorOffset"), "-7");
  EXPECT_EQ(png.texts.at("PaletteMap"), "3,8,13,18,23,28,33,38,43,48,53,58,63,4,9,14");
  EXPECT_EQ(png.texts.at("Adapter"), "E");
  EXPECT_EQ(png.texts.at("Software"), std::string("vexaplot ") + VEXAPLOT_VERSION);
  // The square spans the 23 rows; 7 columns extend it on the left.
  const long double step = static_cast<double>(0.0002L / 23);
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x) {
      const double cx = static_cast<double>(-0.7454L + step * (x - 7));
      const double cy = static_cast<double>(0.113L + step * (22 - y));
      ASSERT_EQ(png.Index(x, y),
                IndependentColorNumber(IndependentCount(cx, cy, 300), 300, -7) & 15)
          << x << "," << y;
    }
  }
}

TEST_F(ExportFolder, CancelledOrFailedExportLeavesNoFile) {
  ExportJob job;
  job.grid = GridForSize(job.view, 256, 256);
  ExportControl control;
  control.cancel.store(true);
  dos::FileOps ops;
  EXPECT_EQ(testing::Ended(ExportPng(job, (folder_ / "cancelled.png").string(), control, ops)),
            "cancelled");
  EXPECT_TRUE(Files().empty());

  ExportControl fresh;
  const std::string error =
      testing::Ended(ExportPng(job, (folder_ / "missing" / "out.png").string(), fresh, ops));
  EXPECT_NE(error.find("cannot write in the folder"), std::string::npos) << error;
  EXPECT_TRUE(Files().empty());
}

TEST_F(ExportFolder, BackgroundExportWritesItsFileAndReportsProgress) {
  plane::View view = exporter::DefaultExportView();
  BackgroundExport exporting(view, folder_.string(), 2, 96);
  while (!exporting.done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(exporting.succeeded()) << exporting.error();
  EXPECT_EQ(exporting.progress(), 1.0);
  EXPECT_EQ(exporting.StatusText(), "exported " + fs::path(exporting.path()).filename().string());
  EXPECT_EQ(fs::path(exporting.path()).parent_path(), folder_);
  EXPECT_EQ(fs::path(exporting.path()).filename().string().rfind("vexaplot-export-", 0), 0u);
  const testing::DecodedPng png = testing::ReadPng(exporting.path());
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 96);
  EXPECT_EQ(png.height, 96);
  // A second export in the same second gets a name of its own; this one in the smooth
  // colours, which are true colour.
  BackgroundExport second(view, folder_.string(), 1, 8, ColouringKind::kSmooth);
  EXPECT_NE(second.path(), exporting.path());
  while (!second.done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const testing::DecodedPng smooth = testing::ReadPng(second.path());
  ASSERT_TRUE(smooth.ok);
  EXPECT_FALSE(smooth.indexed);
  EXPECT_EQ(smooth.texts.at("Colouring"), "smooth");
}

TEST_F(ExportFolder, BackgroundExportDestroyedWhileRunningLeavesNothing) {
  // A deep view at the largest count takes far longer than the test.
  plane::View view = exporter::DefaultExportView();
  view.XCoord = -0.7454;
  view.YCoord = 0.113;
  view.SideLength = 0.0002;
  view.MaxCount = 32767;
  {
    BackgroundExport exporting(view, folder_.string(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(exporting.done());
    EXPECT_LT(exporting.progress(), 1.0);
    EXPECT_EQ(exporting.StatusText().rfind("exporting ", 0), 0u) << exporting.StatusText();
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(ExportFolder, BackgroundExportIntoAMissingFolderSaysWhy) {
  BackgroundExport exporting(exporter::DefaultExportView(), (folder_ / "missing").string(), 1, 8);
  while (!exporting.done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(exporting.succeeded());
  EXPECT_EQ(exporting.StatusText().rfind("export failed: cannot write in the folder", 0), 0u)
      << exporting.StatusText();
}

}  // namespace
}  // namespace vexa::exporter
