// The committed corpus (tests/data/picture, described in its README) read back with
// the results its files were made for.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "display/video.h"
#include "picture/picture_files.h"
#include "picture_test_support.h"
#include "support/test_machine.h"

namespace vexa::picture {
namespace {

// Runs the committed files through the parsers and the picture loader and checks what comes out
// against values written down here. Two tables feed the parameter and plane parsers one file per
// row. Two further tests load a whole set into a test machine and compare its screen with
// testing::SavedScreen, which decodes the same plane files without the loader. Each test builds
// its own records and machines and shares only constants, so the order of the tests does not
// matter.
const std::string kCorpus = std::string(VEXAPLOT_TEST_DATA_DIR) + "/picture";

// ReadWholeFile gives no bytes for a missing file, which would look just like the corpus's empty
// files; the existence check tells the two apart. It does not stop the test.
std::vector<uint8_t> CorpusFile(const std::string& name) {
  const std::string path = kCorpus + "/" + name;
  EXPECT_TRUE(testing::fs::exists(path)) << path;
  return testing::ReadWholeFile(path);
}

const std::array<int16_t, 16> kDefaultPalette = {0, 11, 5, 4,  13, 3, 2,  7,
                                                 1, 15, 9, 10, 14, 8, 12, 6};

// An empty color_offset means that the data ended before the 22nd value, which differs from a
// stored 0. Rows with an error never get as far as comparing it.
struct ParameterCorpusCase {
  const char* file;
  int error;
  std::optional<int16_t> color_offset;  // when read
};

class ParameterCorpus : public ::testing::TestWithParam<ParameterCorpusCase> {};

TEST_P(ParameterCorpus, ReadsAsListed) {
  const ParameterCorpusCase& c = GetParam();
  PictureParameters read;
  ASSERT_EQ(ParseParameterFile(CorpusFile(std::string("parameter/") + c.file), read).error(),
            c.error)
      << c.file;
  if (c.error != 0) return;
  EXPECT_EQ(read.StoredColorOffset(), c.color_offset);
  if (std::string(c.file) == "exponent_forms.prm") {
    EXPECT_EQ(read.view.TraceOn, -1);
    EXPECT_EQ(read.view.MaxCount, 1024);
    // The comparison is exact: the parser must arrive at the very double the compiler makes of
    // this literal.
    EXPECT_EQ(read.view.XCoord, -0.7);
    EXPECT_EQ(read.view.YCoord, 0.0123);
    EXPECT_EQ(read.view.SideLength, 0.005);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(read.view.PaletteMap[i], i);
    return;
  }
  // Every other accepted file holds the start-up defaults.
  EXPECT_EQ(read.view.TraceOn, 0);
  EXPECT_EQ(read.view.MaxCount, 100);
  EXPECT_EQ(read.view.XCoord, -2.0);
  EXPECT_EQ(read.view.YCoord, -1.25);
  EXPECT_EQ(read.view.SideLength, 2.55);
  EXPECT_EQ(read.view.PaletteMap, kDefaultPalette);
}

INSTANTIATE_TEST_SUITE_P(Files, ParameterCorpus,
                         ::testing::Values(ParameterCorpusCase{"example.prm", 0, 0},
                                           ParameterCorpusCase{"seventeen_lines.prm", 0, {}},
                                           ParameterCorpusCase{"end_byte_after_18.prm", 0, 0},
                                           ParameterCorpusCase{"end_byte_after_17.prm", 0, {}},
                                           ParameterCorpusCase{"more_lines.prm", 0, 0},
                                           ParameterCorpusCase{"one_line.prm", 0, 0},
                                           ParameterCorpusCase{"lf_line_ends.prm", 0, 0},
                                           ParameterCorpusCase{"exponent_forms.prm", 0, -5},
                                           ParameterCorpusCase{"twenty_values.prm", 62, {}},
                                           ParameterCorpusCase{"empty.prm", 62, {}},
                                           ParameterCorpusCase{"end_byte_only.prm", 62, {}},
                                           ParameterCorpusCase{"text.prm", 62, {}},
                                           ParameterCorpusCase{"binary.prm", 62, {}},
                                           ParameterCorpusCase{"overflow_max_count.prm", 6, {}},
                                           ParameterCorpusCase{"overflow_color_offset.prm", 6, {}}),
                         testing::CaseNumber());

// With count 0 the whole plane must keep its fill, whatever first says.
struct PlaneCorpusCase {
  const char* file;
  int error;
  std::size_t first;  // plane bytes first .. first + count - 1 take the data from byte 7 on
  std::size_t count;
};

class PlaneCorpus : public ::testing::TestWithParam<PlaneCorpusCase> {};

TEST_P(PlaneCorpus, ReadsAsListed) {
  const PlaneCorpusCase& c = GetParam();
  const std::vector<uint8_t> file = CorpusFile(std::string("plane/") + c.file);
  std::vector<uint8_t> plane(28000, 0x55);
  // Must stop the test on a mismatch: the loop below indexes the file unchecked and relies on it
  // holding at least 7 + count bytes.
  ASSERT_EQ(ParsePlaneFile(file, plane).error(), c.error) << c.file;
  std::vector<uint8_t> expected(28000, 0x55);
  // For offset_row_10.000, file bytes 7 to 86 are expected at plane bytes 800 to 879, which is row
  // 10 at 80 bytes a row.
  for (std::size_t i = 0; i < c.count; ++i) expected[c.first + i] = file[7 + i];
  EXPECT_EQ(plane, expected) << c.file;
}

// A file with the right marker but no data is accepted and places nothing; only a wrong or absent
// marker gives 54. In past_plane_end.000 just 28000 - 27990 = 10 bytes fit.
INSTANTIATE_TEST_SUITE_P(Files, PlaneCorpus,
                         ::testing::Values(PlaneCorpusCase{"empty.000", 54, 0, 0},
                                           PlaneCorpusCase{"bad_marker.000", 54, 0, 0},
                                           PlaneCorpusCase{"marker_only.000", 0, 0, 0},
                                           PlaneCorpusCase{"short_header.000", 0, 0, 0},
                                           PlaneCorpusCase{"header_only.000", 0, 0, 0},
                                           PlaneCorpusCase{"short_data.000", 0, 0, 100},
                                           PlaneCorpusCase{"offset_row_10.000", 0, 800, 80},
                                           PlaneCorpusCase{"past_plane_end.000", 0, 27990, 10},
                                           PlaneCorpusCase{"offset_beyond_plane.000", 0, 0, 0},
                                           PlaneCorpusCase{"length_ffff.000", 0, 0, 1001},
                                           PlaneCorpusCase{"other_segment.000", 0, 0, 100}),
                         testing::CaseNumber());

// The 78-byte file of the start-up defaults, from the format.
const std::string kExampleFile =
    "0,100,-2,-1.25,2.55\r\n"
    "0\r\n11\r\n5\r\n4\r\n13\r\n3\r\n2\r\n7\r\n1\r\n15\r\n9\r\n10\r\n14\r\n8\r\n12\r\n6\r\n"
    "0\r\n";

TEST(SavedCorpusSet, EgaSetLoads) {
  const auto files = testing::ReadSet(kCorpus + "/sets/ega/pic");
  EXPECT_EQ(std::string(files[0].begin(), files[0].end()), kExampleFile);
  // 7 header bytes, 28000 of data (350 rows of 80) and one trailer byte. SavedScreen reads with
  // at(), which throws on a shorter file.
  for (int k = 1; k <= 4; ++k) ASSERT_EQ(files[k].size(), 28008u);

  vexa::testing::TestMachine m;
  ASSERT_EQ(LoadPicture(m.ctx, kCorpus + "/sets/ega/pic").error(), 0);
  EXPECT_EQ(testing::ScreenColors(m.machine), testing::SavedScreen(files, 350));
  EXPECT_EQ(m.ctx.view.MaxCount, 100);
  EXPECT_EQ(m.ctx.view.SideLength, 2.55);
  EXPECT_EQ(m.ctx.PaletteMap, kDefaultPalette);
}

TEST(SavedCorpusSet, CgaSetLoads) {
  const auto files = testing::ReadSet(kCorpus + "/sets/cga/pic");
  const std::vector<int> planes = testing::SavedScreen(files, 350);
  // Only colour numbers 0 and 1, and nothing below row 199.
  for (std::size_t i = 0; i < planes.size(); ++i) {
    // Index 127999 is pixel (639,199), the last that may be 1; 128000 is (0,200).
    ASSERT_LE(planes[i], i < 640u * 200u ? 1 : 0) << "pixel " << i % 640 << "," << i / 640;
  }

  vexa::testing::TestMachine m;
  // Set before loading, because the screen compared below must be 640 x 200: vector equality also
  // compares the number of pixels.
  m.ctx.Adapter = 'C';
  m.ctx.PicHeight = 200;
  ASSERT_EQ(LoadPicture(m.ctx, kCorpus + "/sets/cga/pic").error(), 0);
  EXPECT_EQ(testing::ScreenColors(m.machine),
            std::vector<int>(planes.begin(), planes.begin() + 640 * 200));
  EXPECT_EQ(m.ctx.view.TraceOn, -1);
  EXPECT_EQ(m.ctx.view.MaxCount, 250);
  EXPECT_EQ(m.ctx.view.XCoord, -0.7);
  EXPECT_EQ(m.ctx.view.YCoord, 0.1);
  EXPECT_EQ(m.ctx.view.SideLength, 0.0123);
  EXPECT_EQ(m.ctx.view.ColorOffset, 5);
}

}  // namespace
}  // namespace vexa::picture
