// The path of a zoom sequence, frame ranges and frame names.
#include "export/zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "export/export.h"
#include "export/export_outcome.h"
#include "export/progress.h"
#include "export/zoom_frames.h"
#include "support/temp_folder.h"

namespace vexa::exporter {
namespace {

TEST(ZoomPath, EndsAreTheViewsExactlyAndTheSharedPointStaysPut) {
  // A at (-2, -1.25) side 2.55 and B a small square inside it.
  const ZoomSquare a{-2.0, -1.25, 2.55};
  const ZoomSquare b{-0.7454, 0.113, 0.0002};
  const ZoomPath path(a, b, 50);
  const ZoomSquare first = path.Frame(0);
  const ZoomSquare last = path.Frame(49);
  EXPECT_EQ(first.XCoord, a.XCoord);
  EXPECT_EQ(first.YCoord, a.YCoord);
  EXPECT_EQ(first.SideLength, a.SideLength);
  EXPECT_EQ(last.XCoord, b.XCoord);
  EXPECT_EQ(last.YCoord, b.YCoord);
  EXPECT_EQ(last.SideLength, b.SideLength);
  ASSERT_TRUE(path.has_fixed_point());
  // The fixed point P lies at the same fraction u of both squares:
  // u = (b.corner - a.corner) / (a.side - b.side).
  const double ux = (b.XCoord - a.XCoord) / (a.SideLength - b.SideLength);
  const double uy = (b.YCoord - a.YCoord) / (a.SideLength - b.SideLength);
  EXPECT_NEAR(path.fixed_x(), a.XCoord + ux * a.SideLength, 1e-12);
  EXPECT_NEAR(path.fixed_y(), b.YCoord + uy * b.SideLength, 1e-12);
  // Every frame shows P at that fraction, and the side shrinks by one factor per frame.
  const double factor = std::pow(b.SideLength / a.SideLength, 1.0 / 49);
  for (int n = 1; n < 49; ++n) {
    const ZoomSquare frame = path.Frame(n);
    EXPECT_NEAR((path.fixed_x() - frame.XCoord) / frame.SideLength, ux, 1e-9) << n;
    EXPECT_NEAR((path.fixed_y() - frame.YCoord) / frame.SideLength, uy, 1e-9) << n;
    EXPECT_NEAR(frame.SideLength / path.Frame(n - 1).SideLength, factor, 1e-12) << n;
  }
}

TEST(ZoomPath, EqualSidesPanEvenly) {
  const ZoomSquare a{0.0, 0.0, 1.0};
  const ZoomSquare b{4.0, -2.0, 1.0};
  const ZoomPath path(a, b, 5);
  EXPECT_FALSE(path.has_fixed_point());
  for (int n = 0; n < 5; ++n) {
    EXPECT_DOUBLE_EQ(path.Frame(n).XCoord, n * 1.0) << n;
    EXPECT_DOUBLE_EQ(path.Frame(n).YCoord, -0.5 * n) << n;
    EXPECT_DOUBLE_EQ(path.Frame(n).SideLength, 1.0) << n;
  }
}

TEST(ZoomPath, NearlyEqualSidesMoveSmoothly) {
  // The fixed point lies some 10^12 sides away; the frames must still step evenly, to
  // well within a pixel of a 65535-pixel image.
  const ZoomSquare a{0.0, 0.0, 1.0};
  const ZoomSquare b{1.0, 0.5, 1.0 + 1e-12};
  const ZoomPath path(a, b, 11);
  for (int n = 0; n < 11; ++n) {
    const ZoomSquare frame = path.Frame(n);
    EXPECT_NEAR(frame.XCoord, n / 10.0, 1e-9) << n;
    EXPECT_NEAR(frame.YCoord, n / 20.0, 1e-9) << n;
  }
}

TEST(ZoomPath, OneFrameIsTheFirstView) {
  const ZoomPath path({1, 2, 3}, {4, 5, 6}, 1);
  EXPECT_EQ(path.Frame(0).XCoord, 1);
  EXPECT_EQ(path.Frame(0).SideLength, 3);
}

TEST(FrameRange, ReadsIToJWithinTheSequence) {
  struct Case {
    const char* text;
    bool ok;
    int first, last;
  };
  const Case cases[] = {
      {"0:9", true, 0, 9},   {"3:5", true, 3, 5}, {"4:4", true, 4, 4},  {":2", true, 0, 2},
      {"7:", true, 7, 9},    {":", true, 0, 9},   {"5:3", false, 0, 0}, {"0:10", false, 0, 0},
      {"-1:3", false, 0, 0}, {"3", false, 0, 0},  {"a:b", false, 0, 0}, {"1:2:3", false, 0, 0},
  };
  for (const Case& c : cases) {
    const Result<FrameRange> range = ParseFrameRange(c.text, 10);
    EXPECT_EQ(range.ok(), c.ok) << c.text << ": " << range.message();
    if (c.ok && range) {
      EXPECT_EQ(range->first, c.first) << c.text;
      EXPECT_EQ(range->last, c.last) << c.text;
    }
  }
}

TEST(FramePattern, OneIntegerConversionOnly) {
  struct Case {
    const char* pattern;
    int frame;
    const char* name;  // nullptr: the pattern is refused
  };
  const Case cases[] = {
      {"zoom-%05d.png", 42, "zoom-00042.png"},
      {"zoom-%d.png", 42, "zoom-42.png"},
      {"z%3d.png", 7, "z  7.png"},
      {"100%%-%04d.png", 12345, "100%-12345.png"},
      {"dir/f%02d", 3, "dir/f03"},
      {"zoom.png", 0, nullptr},
      {"%d-%d.png", 0, nullptr},
      {"%s.png", 0, nullptr},
      {"%x.png", 0, nullptr},
      {"frame%", 0, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<FramePattern> pattern = FramePattern::Parse(c.pattern);
    ASSERT_EQ(pattern.has_value(), c.name != nullptr) << c.pattern;
    if (pattern) {
      EXPECT_EQ(pattern->Name(c.frame), c.name) << c.pattern;
    }
  }
}

}  // namespace
}  // namespace vexa::exporter

namespace vexa::exporter {
namespace {

// A sequence's progress counts frames; its share and the time left follow the rows.
TEST(FrameProgress, CountsFramesAndEstimatesTheRest) {
  EXPECT_EQ(FrameProgressLine(39, 200, 1000, 4000, 30.0),
            " 25% [#####               ] frame 39/200  0:30 elapsed  1:30 left");
  EXPECT_EQ(FrameProgressLine(200, 200, 4000, 4000, 3725.0),
            "100% [####################] frame 200/200  1:02:05 elapsed");
}

// A frame whose PNG is complete is skipped by a resumed run; anything else is redone.
TEST(ResumedFrames, OnlyAWholePngOfTheFrameSizeCounts) {
  vexa::testing::TempFolder folder("vexaplot-resume");
  const std::string path = (folder.path() / "f.png").string();
  ExportJob job;
  job.grid = GridForSize(job.view, 12, 9);
  ExportControl control;
  dos::FileOps ops;
  ASSERT_EQ(testing::Ended(ExportPng(job, path, control, ops)), "done");
  EXPECT_TRUE(IsCompletePng(path, 12, 9));
  EXPECT_FALSE(IsCompletePng(path, 9, 12));
  EXPECT_FALSE(IsCompletePng((folder.path() / "none.png").string(), 12, 9));
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() - 1);
  EXPECT_FALSE(IsCompletePng(path, 12, 9));
}

// Frames side by side equal frames one after the other, and a frame that cannot be
// written stops the sequence with its message; no frame is left half written.
TEST(ExportFrames, SideBySideEqualsOneByOneAndAFailureStopsTheRest) {
  vexa::testing::TempFolder folder("vexaplot-frames");
  const ZoomPath path({-2, -1.25, 2.55}, {-0.7454, 0.113, 0.0002}, 10);
  auto job_of = [&](int frame) {
    ExportJob job;
    const ZoomSquare square = path.Frame(frame);
    job.view.XCoord = square.XCoord;
    job.view.YCoord = square.YCoord;
    job.view.SideLength = square.SideLength;
    job.view.MaxCount = 200;
    job.grid = GridForSize(job.view, 30, 20);
    return job;
  };
  auto read = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<int> frames = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const int threads : {1, 6}) {
    ExportControl control;
    dos::FileOps ops;
    ASSERT_EQ(
        testing::Ended(ExportFrames(
            frames, job_of,
            [&](int f) {
              return (folder.path() / (std::to_string(threads) + "-" + std::to_string(f) + ".png"))
                  .string();
            },
            threads, control, ops)),
        "done");
    EXPECT_EQ(control.frames_done.load(), 10);
  }
  for (const int f : frames) {
    const std::string one = read(folder.path() / ("1-" + std::to_string(f) + ".png"));
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(read(folder.path() / ("6-" + std::to_string(f) + ".png")), one) << f;
  }

  ExportControl control;
  dos::FileOps ops;
  const std::string error = testing::Ended(ExportFrames(
      frames, job_of,
      [&](int f) {
        return (folder.path() / (f == 4 ? "missing/" : "") / ("x-" + std::to_string(f) + ".png"))
            .string();
      },
      4, control, ops));
  EXPECT_NE(error.find("cannot write in the folder"), std::string::npos) << error;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// The frames reach the pipe in their order, whole, whichever thread made them: raw RGB
// of the program's colours and of a smooth colouring alike.
TEST(StreamFrames, FramesArriveInOrderWhateverTheThreads) {
  const ZoomPath path({-2, -1.25, 2.55}, {-0.7454, 0.113, 0.0002}, 9);
  for (const ColouringKind kind : {ColouringKind::kProgram, ColouringKind::kSmooth}) {
    auto job_of = [&](int frame) {
      ExportJob job;
      const ZoomSquare square = path.Frame(frame);
      job.view.XCoord = square.XCoord;
      job.view.YCoord = square.YCoord;
      job.view.SideLength = square.SideLength;
      job.view.MaxCount = 300;
      job.colouring = DefaultColouring(kind, job.view);
      job.grid = GridForSize(job.view, 20, 14);
      return job;
    };
    std::string streams[2];
    for (const int threads : {1, 6}) {
      std::FILE* file = std::tmpfile();
      ASSERT_NE(file, nullptr);
      ExportControl control;
      ASSERT_EQ(
          testing::Ended(StreamFrames({0, 1, 2, 3, 4, 5, 6, 7, 8}, job_of, file, threads, control)),
          "done");
      EXPECT_EQ(control.frames_done.load(), 9);
      std::rewind(file);
      std::string& bytes = streams[threads == 1 ? 0 : 1];
      for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<char>(c));
      std::fclose(file);
    }
    EXPECT_EQ(streams[0].size(), 9u * 20 * 14 * 3);
    EXPECT_EQ(streams[0], streams[1]);
    // The first frame is the start-up square: its top left pixel escapes at once.
    if (kind == ColouringKind::kProgram) {
      const ExportJob first = job_of(0);
      const uint32_t colour = DisplayColors(first.view)[1];
      EXPECT_EQ(static_cast<uint8_t>(streams[0][0]), colour >> 16);
      EXPECT_EQ(static_cast<uint8_t>(streams[0][1]), (colour >> 8) & 255);
      EXPECT_EQ(static_cast<uint8_t>(streams[0][2]), colour & 255);
    }
  }
}

}  // namespace
}  // namespace vexa::exporter
