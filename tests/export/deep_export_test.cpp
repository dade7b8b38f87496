// The export of views finer than doubles: where the switch from the program's arithmetic
// lies, the banding of large counts, the zoom's path in MPFR, the raw OpenEXR data and
// the verification, each against a computation of its own.
#include "export/deep_export.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStringAttribute.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "export/deep_verify.h"
#include "export/deep_zoom.h"
#include "export/raw_exr.h"
#include "support/fault_file_ops.h"
#include "support/independent_escape.h"
#include "support/temp_folder.h"

namespace vexa::exporter {
namespace {

using testing::IndependentColorNumber;
using testing::IndependentCount;

// The count of pixel (i, j) by the definition: c on the grid from the decimal corner and
// side, z_0 = 0, z_(n+1) = z_n^2 + c, the first n >= 1 with |z_n|^2 >= 4 or max_count,
// every operation in MPFR at the given precision.
uint32_t DefinitionCount(const std::string& x, const std::string& y, const std::string& side,
                         int width, int height, int i, int j, uint32_t max_count,
                         mpfr_prec_t precision) {
  mpfr_t cx, cy, step, zr, zi, zr2, zi2, t;
  mpfr_inits2(precision, cx, cy, step, zr, zi, zr2, zi2, t, static_cast<mpfr_ptr>(nullptr));
  const int square = std::min(width, height);
  const int left = (width - square) / 2;
  const int bottom = (height - square) / 2;
  mpfr_set_str(step, side.c_str(), 10, MPFR_RNDN);
  mpfr_div_si(step, step, square, MPFR_RNDN);
  mpfr_set_str(cx, x.c_str(), 10, MPFR_RNDN);
  mpfr_mul_si(t, step, i - left, MPFR_RNDN);
  mpfr_add(cx, cx, t, MPFR_RNDN);
  mpfr_set_str(cy, y.c_str(), 10, MPFR_RNDN);
  mpfr_mul_si(t, step, height - 1 - j - bottom, MPFR_RNDN);
  mpfr_add(cy, cy, t, MPFR_RNDN);
  mpfr_set_zero(zr, 1);
  mpfr_set_zero(zi, 1);
  uint32_t count = max_count;
  for (uint32_t n = 1; n < max_count; ++n) {
    mpfr_sqr(zr2, zr, MPFR_RNDN);
    mpfr_sqr(zi2, zi, MPFR_RNDN);
    mpfr_mul(zi, zi, zr, MPFR_RNDN);
    mpfr_mul_2ui(zi, zi, 1, MPFR_RNDN);
    mpfr_add(zi, zi, cy, MPFR_RNDN);
    mpfr_sub(zr, zr2, zi2, MPFR_RNDN);
    mpfr_add(zr, zr, cx, MPFR_RNDN);
    mpfr_sqr(zr2, zr, MPFR_RNDN);
    mpfr_sqr(zi2, zi, MPFR_RNDN);
    mpfr_add(t, zr2, zi2, MPFR_RNDN);
    if (mpfr_cmp_ui(t, 4) >= 0) {
      count = n;
      break;
    }
  }
  mpfr_clears(cx, cy, step, zr, zi, zr2, zi2, t, static_cast<mpfr_ptr>(nullptr));
  return count;
}

struct RawData {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> counts;
  std::vector<float> fractions;
  std::string note_x;
};

// Reads the file back with OpenEXR itself.
RawData ReadRaw(const std::string& path) {
  Imf::InputFile file(path.c_str());
  const Imath::Box2i window = file.header().dataWindow();
  RawData raw;
  raw.width = window.max.x - window.min.x + 1;
  raw.height = window.max.y - window.min.y + 1;
  EXPECT_EQ(file.header().channels().findChannel("N")->type, Imf::UINT);
  EXPECT_EQ(file.header().channels().findChannel("NF")->type, Imf::FLOAT);
  raw.counts.resize(static_cast<size_t>(raw.width) * raw.height);
  raw.fractions.resize(raw.counts.size());
  Imf::FrameBuffer buffer;
  buffer.insert("N", Imf::Slice::Make(Imf::UINT, raw.counts.data(), window));
  buffer.insert("NF", Imf::Slice::Make(Imf::FLOAT, raw.fractions.data(), window));
  file.setFrameBuffer(buffer);
  file.readPixels(window.min.y, window.max.y);
  if (const auto* x = file.header().findTypedAttribute<Imf::StringAttribute>("XCoord"))
    raw.note_x = x->value();
  return raw;
}

TEST(DeepSwitchTest, GridsThatDoublesHoldStayWithTheProgram) {
  // The step against the spacing of doubles near the largest coordinate: at 2048 pixels
  // a side of 1e-13 gives steps of 4.9e-17, below the 1.1e-16 between doubles near 0.75
  // but far above those near 1e-3 or 0.
  const struct {
    double x, y, side;
    int size;
    bool apart;
  } cases[] = {
      {-2, -1.25, 2.55, 2048, true},   {-0.75, 0.1, 1e-13, 2048, false},
      {-0.75, 0.1, 1e-12, 2048, true}, {1e-3, 1e-3, 1e-13, 2048, true},
      {0, 0, 1e-300, 512, true},       {-0.75, 0.1, 1e-16, 1, true},
      {-0.75, 0.1, 3e-16, 2, true},    {-0.75, 0.1, 1e-16, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.side) + " at " +
                 std::to_string(c.size));
    plane::View view = DefaultExportView();
    view.XCoord = c.x;
    view.YCoord = c.y;
    view.SideLength = c.side;
    EXPECT_EQ(GridTellsPixelsApart(GridForSize(view, c.size, c.size)), c.apart);
  }
}

TEST(DeepBandingTest, LargeCountsFollowTheProgramsRule) {
  // Up to the program's counts the rule is its own.
  for (const int max_count : {1, 15, 16, 100, 1000, 32767}) {
    for (const int offset : {-32768, -50, 0, 7, 90}) {
      if (offset > max_count) continue;
      for (int count = 0; count <= max_count; count += 1 + max_count / 97) {
        ASSERT_EQ(ColourNumberFor(count, max_count, offset) & 15,
                  IndependentColorNumber(count, max_count, offset) & 15)
            << count << " " << max_count << " " << offset;
      }
    }
  }
  // Beyond them the same quotient in wider numbers, worked by hand: the divisor is
  // (max - offset) / 15, truncated.
  const struct {
    int64_t count, max_count, offset;
    int number;
  } cases[] = {
      {500000, 1000000, 0, 7},          // divisor 66666
      {999999, 1000000, 0, 15},         // 999999 / 66666 = 15.0000...
      {1000000, 1000000, 0, 0},         // the set
      {3, 1000000, 0, 1},               // never below 1
      {2147483646, 2147483647, 0, 15},  // divisor 143165576
      {2147483647, 2147483647, 0, 0},   // the largest count is the set
      {100000, 200000, -32768, 8},      // divisor 15517
      {40000, 50000, 0, 12},            // divisor 3333
  };
  for (const auto& c : cases)
    EXPECT_EQ(ColourNumberFor(c.count, c.max_count, c.offset), c.number) << c.count;
}

TEST(DeepZoomPathTest, FramesAreEquallySpacedInLogSideAroundTheStillPoint) {
  const plane::DecimalSquare a{"-2", "-1.25", "2.55"};
  const plane::DecimalSquare b{"-0.75", "0.1", "1e-20"};
  const int frames = 5;
  const DeepZoomPath path(a, b, frames, 200);
  EXPECT_EQ(path.Frame(0).x, "-2");
  EXPECT_EQ(path.Frame(frames - 1).side, "1e-20");
  // The still point in long double: a + u sa = b + u sb.
  const long double ux = (-0.75L - -2.0L) / (2.55L - 1e-20L);
  const long double uy = (0.1L - -1.25L) / (2.55L - 1e-20L);
  for (int k = 1; k < frames - 1; ++k) {
    const plane::DecimalSquare frame = path.Frame(k);
    const long double side = 2.55L * std::pow(1e-20L / 2.55L, k / 4.0L);
    const long double x = -2.0L + ux * (2.55L - side);
    const long double y = -1.25L + uy * (2.55L - side);
    EXPECT_NEAR(std::strtold(frame.side.c_str(), nullptr) / side, 1.0L, 1e-15L) << k;
    EXPECT_NEAR(std::strtold(frame.x.c_str(), nullptr), x, 1e-17L) << k;
    EXPECT_NEAR(std::strtold(frame.y.c_str(), nullptr), y, 1e-17L) << k;
  }
}

// The frames of a zoom into a deep view share one reference: built for the deepest
// frame and wide enough for the widest, it serves every frame between.
TEST(DeepZoomPathTest, OneReferenceServesTheDeepFrames) {
  const plane::DecimalSquare a{"-0.7436438870371587", "0.1318259042053119", "1e-10"};
  const plane::DecimalSquare b{"-0.743643887037158704752191506115274",
                               "0.131825904205311970493132056384639", "1e-24"};
  const int frames = 6;
  const DeepZoomPath path(a, b, frames, 200);
  std::vector<deep::DeepView> views;
  for (int k = 0; k < frames; ++k) {
    const plane::DecimalSquare frame = path.Frame(k);
    const Result<deep::DeepView> parsed =
        deep::ParseDeepView(frame.x, frame.y, frame.side, 24, 16, 2000);
    ASSERT_TRUE(parsed) << parsed.message();
    views.push_back(*parsed);
  }
  const auto reference =
      deep::DeepReference::Build(views.back(), deep::kDefaultTolerance, &views.front());
  for (int k = 0; k < frames; ++k) EXPECT_TRUE(reference->Serves(views[k])) << k;
}

// The raw data of a view the program can express: N is its x87 count.
TEST(RawExrTest, ShallowCountsAreTheProgramsCounts) {
  testing::TempFolder folder;
  ExportJob job;
  job.view.XCoord = -0.75;
  job.view.YCoord = 0.05;
  job.view.SideLength = 0.05;
  job.view.MaxCount = 300;
  job.grid = GridForSize(job.view, 37, 23);
  job.threads = 2;
  ExportControl control;
  dos::FileOps ops;
  const std::string path = (folder.path() / "shallow.exr").string();
  const Result<ExportStatus> status = ExportShallowRaw(job, path, control, ops);
  ASSERT_TRUE(status.ok()) << status.message();
  const RawData raw = ReadRaw(path);
  ASSERT_EQ(raw.width, 37);
  ASSERT_EQ(raw.height, 23);
  int escaped = 0;
  for (int r = 0; r < raw.height; ++r) {
    for (int i = 0; i < raw.width; ++i) {
      const size_t at = static_cast<size_t>(r) * raw.width + i;
      const int expected = IndependentCount(job.grid.PointX(i), job.grid.PointY(r), 300);
      ASSERT_EQ(raw.counts[at], static_cast<uint32_t>(expected)) << i << " " << r;
      if (expected == 300) {
        EXPECT_EQ(raw.fractions[at], 0.0f);
      }
      escaped += expected < 300;
    }
  }
  EXPECT_GT(escaped, 0);
  EXPECT_LT(escaped, raw.width * raw.height);
  EXPECT_EQ(control.rows_done.load(), 23);
}

// The raw data of deep views, and the PNG beside it: N is the real iteration's count
// wherever direct iteration at two precisions agrees.
TEST(RawExrTest, DeepCountsAreDirectIteration) {
  const struct {
    std::string x, y, side;
    int width, height;
    int64_t count;
  } cases[] = {
      {"-0.743643887037158704752191506115274", "0.131825904205311970493132056384639", "1e-25", 15,
       11, 3000},
      // Centred on -2 + 0i, where the reference orbit sits on the escape circle.
      {"-2." + std::string(399, '0') + "1", "-1e-400", "2e-400", 8, 8, 400},
  };
  testing::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    const Result<deep::DeepView> parsed =
        deep::ParseDeepView(c.x, c.y, c.side, c.width, c.height, c.count);
    ASSERT_TRUE(parsed) << parsed.message();
    DeepJob job;
    job.view = *parsed;
    job.threads = 2;
    job.verify_stride = 1;
    ExportControl control;
    dos::FileOps ops;
    const std::string raw_path = (folder.path() / "deep.exr").string();
    const std::string png_path = (folder.path() / "deep.png").string();
    const Result<DeepExportResult> result = ExportDeep(job, png_path, raw_path, control, ops);
    ASSERT_TRUE(result.ok()) << result.message();
    ASSERT_EQ(result->status, ExportStatus::kDone);
    EXPECT_TRUE(std::filesystem::exists(png_path));
    const RawData raw = ReadRaw(raw_path);
    ASSERT_EQ(raw.width, c.width);
    ASSERT_EQ(raw.height, c.height);
    EXPECT_EQ(raw.note_x, c.x);
    const mpfr_prec_t p = parsed->precision;
    int agreed = 0;
    for (int j = 0; j < c.height; ++j) {
      for (int i = 0; i < c.width; ++i) {
        const auto max = static_cast<uint32_t>(c.count);
        const uint32_t once = DefinitionCount(c.x, c.y, c.side, c.width, c.height, i, j, max, p);
        const uint32_t twice =
            DefinitionCount(c.x, c.y, c.side, c.width, c.height, i, j, max, 2 * p);
        if (once != twice) continue;
        ++agreed;
        EXPECT_EQ(raw.counts[static_cast<size_t>(j) * c.width + i], once) << i << " " << j;
      }
    }
    EXPECT_GT(agreed, c.width * c.height / 2);
    // Every pixel was kept for verification, and none differs.
    ASSERT_EQ(result->samples.size(), static_cast<size_t>(c.width * c.height));
    const deep::VerifyReport report = VerifyDeepSamples(result->grid, result->samples, 2);
    EXPECT_EQ(report.differ, 0);
    EXPECT_EQ(report.checked, c.width * c.height);
  }
}

// A cancelled or failed export leaves neither file, under its name or a temporary one.
// The raw data is written in blocks of 16 rows through the file operations: a fault at
// any of their calls fails the file with a message naming its place and leaves nothing, or
// leaves the whole file, which OpenEXR reads back row for row.
TEST(RawExrTest, AFaultAtAnyFileOperationFailsTheRawDataOrWritesItWhole) {
  testing::TempFolder folder;
  const std::string path = (folder.path() / "r.exr").string();
  constexpr int kWidth = 20, kHeight = 40;
  std::vector<uint32_t> counts(kWidth * kHeight);
  std::vector<float> fractions(counts.size());
  for (size_t k = 0; k < counts.size(); ++k) {
    counts[k] = static_cast<uint32_t>(k * 2654435761u);
    fractions[k] = static_cast<float>(k) / 1024;
  }
  // Rows are handed over 7 at a time, across the blocks' edges.
  const auto write = [&](dos::FileOps& ops) -> Status {
    VEXA_TRY_ASSIGN(writer, RawExrWriter::Open(ops, path, kWidth, kHeight, {{"XCoord", "-2"}}));
    for (int top = 0; top < kHeight; top += 7) {
      const int rows = std::min(7, kHeight - top);
      VEXA_TRY(
          writer->WriteRows(counts.data() + top * kWidth, fractions.data() + top * kWidth, rows));
    }
    return writer->Finish();
  };
  testing::FaultFileOps counting;
  ASSERT_TRUE(write(counting));
  const long calls = counting.calls();
  for (long call = 0; call <= calls; ++call) {
    SCOPED_TRACE(call);
    std::filesystem::remove(path);
    testing::FaultFileOps ops;
    if (call > 0) ops.FailAt(call, EIO);
    const Status written = write(ops);
    if (!written) {
      EXPECT_NE(written.message().find(folder.path().string()), std::string::npos)
          << written.message();
    }
    // The folder's sync comes after the name: its failure is reported over a whole file.
    if (!written && std::filesystem::is_empty(folder.path())) continue;
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    const RawData raw = ReadRaw(path);
    EXPECT_EQ(raw.width, kWidth);
    EXPECT_EQ(raw.height, kHeight);
    EXPECT_EQ(raw.counts, counts);
    EXPECT_EQ(raw.fractions, fractions);
    EXPECT_EQ(raw.note_x, "-2");
  }
}

TEST(RawExrTest, CancelledOrFailedExportsLeaveNoFile) {
  testing::TempFolder folder;
  const Result<deep::DeepView> parsed = deep::ParseDeepView("-0.75", "0.1", "1e-20", 32, 32, 800);
  ASSERT_TRUE(parsed);
  DeepJob job;
  job.view = *parsed;
  job.threads = 2;
  const std::string png = (folder.path() / "a.png").string();
  const std::string raw = (folder.path() / "a.exr").string();
  dos::FileOps ops;
  {
    ExportControl control;
    control.cancel.store(true);
    const Result<DeepExportResult> result = ExportDeep(job, png, raw, control, ops);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result->status, ExportStatus::kCancelled);
  }
  {
    ExportControl control;
    const Result<DeepExportResult> result =
        ExportDeep(job, (folder.path() / "missing" / "a.png").string(), raw, control, ops);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.message().find("cannot write in the folder"), std::string::npos);
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(DeepVerifyTest, AWrongCountIsReportedWithItsPlace) {
  const Result<deep::DeepView> parsed = deep::ParseDeepView("-0.75", "0.1", "1e-20", 4, 3, 500);
  ASSERT_TRUE(parsed);
  std::vector<DeepSample> samples;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 4; ++i) {
      samples.push_back(
          {i, j, DefinitionCount("-0.75", "0.1", "1e-20", 4, 3, i, j, 500, 2 * parsed->precision)});
    }
  }
  EXPECT_EQ(VerifyDeepSamples(*parsed, samples, 1).differ, 0);
  samples[6].count += 1;
  const deep::VerifyReport report = VerifyDeepSamples(*parsed, samples, 2);
  EXPECT_EQ(report.differ, 1);
  ASSERT_EQ(report.differing.size(), 1u);
  EXPECT_EQ(report.differing[0], std::make_pair(2, 1));
  EXPECT_NE(VerifyReportText(report).find("1 differ; first at (2, 1)"), std::string::npos);
  EXPECT_EQ(VerifyStride(100, 100, 100), 100);
  EXPECT_EQ(VerifyStride(100, 100, 20000), 1);
}

}  // namespace
}  // namespace vexa::exporter
