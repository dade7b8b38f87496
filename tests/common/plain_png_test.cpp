// The PNG writer of the builds without libpng, read back with libpng: the pixels, the
// palette and the notes must come out as they went in.
#include "common/plain_png.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/png_reader.h"
#include "support/temp_folder.h"

namespace vexa::testing {
namespace {

TEST(PlainPng, Crc32OfTheCheckString) {
  // The check value of CRC-32 for "123456789".
  const std::string text = "123456789";
  EXPECT_EQ(
      common::PlainPngWriter::Crc32(0, reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      0xCBF43926u);
}

// The palette may hold at most 2^bit_depth colours. Thirteen pixels at 1 bit fill one byte and 5
// bits of a second; 131073 pixels at 4 bits take 65537 bytes, more than the 65535 a stored block
// can hold.
struct PaletteCase {
  int width;
  int height;
  int bit_depth;
  int colors;
};

class PlainPngPalette : public ::testing::TestWithParam<PaletteCase> {};

// Rows are passed with one byte per pixel at every depth, and the writer packs them. The reader
// unpacks them again, so index can be compared with pixels directly.
TEST_P(PlainPngPalette, ReadsBackIndexPaletteAndNotes) {
  const PaletteCase c = GetParam();
  TempFolder folder("plain-png");
  const std::string path = folder / "image.png";
  // Multiples of 0x102030 cut to 24 bits, all different for the sizes used, so an entry out of
  // place shows up. The sixteenth, 0x1020300, becomes 0x020300.
  std::vector<uint32_t> palette;
  for (int i = 0; i < c.colors; ++i)
    palette.push_back((0x102030u * static_cast<uint32_t>(i + 1)) & 0xFFFFFFu);
  // The modulus keeps each index inside the palette, and i / width shifts the pattern from row to
  // row. At width 7 with 4 colours, pixel 8 gets (56 + 1) % 4 = 1.
  std::vector<uint8_t> pixels(static_cast<std::size_t>(c.width) * c.height);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>((i * 7 + i / c.width) % c.colors);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // The order is Begin, one WriteRow for each row from the top, then Finish. The test opens and
  // closes the file itself.
  common::PlainPngWriter writer(file);
  ASSERT_TRUE(writer.Begin(c.width, c.height, common::PlainPngWriter::Kind::kPalette, c.bit_depth,
                           palette, {{"Title", "a view"}, {"Comment", "x=-0.75"}}));
  for (int y = 0; y < c.height; ++y)
    ASSERT_TRUE(writer.WriteRow(pixels.data() + static_cast<std::size_t>(y) * c.width));
  ASSERT_TRUE(writer.Finish());
  // Closing flushes the last buffered bytes, so its result is part of the check and it must come
  // before the file is read back.
  ASSERT_EQ(std::fclose(file), 0);

  const DecodedPng png = ReadPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, c.width);
  EXPECT_EQ(png.height, c.height);
  EXPECT_TRUE(png.indexed);
  EXPECT_EQ(png.palette, palette);
  EXPECT_EQ(png.index, pixels);
  EXPECT_EQ(png.texts.at("Title"), "a view");
  EXPECT_EQ(png.texts.at("Comment"), "x=-0.75");

  // The notes read back without libpng, in their order.
  std::FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  // A vector of pairs keeps the order of the notes, which the lookup by key above does not test.
  std::vector<std::pair<std::string, std::string>> notes;
  EXPECT_TRUE(common::ReadPlainPngNotes(in, notes));
  std::fclose(in);
  const std::vector<std::pair<std::string, std::string>> expected = {{"Title", "a view"},
                                                                     {"Comment", "x=-0.75"}};
  EXPECT_EQ(notes, expected);
}

TEST(PlainPng, NotesOfAFileThatIsNoPngOrIsDamagedAreRefused) {
  TempFolder folder("plain-png");
  const std::string path = folder / "image.png";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  common::PlainPngWriter writer(file);
  ASSERT_TRUE(writer.Begin(2, 1, common::PlainPngWriter::Kind::kPalette, 1, {0, 0xFFFFFF},
                           {{"Key", "value"}}));
  const uint8_t row[2] = {0, 1};
  ASSERT_TRUE(writer.WriteRow(row));
  ASSERT_TRUE(writer.Finish());
  ASSERT_EQ(std::fclose(file), 0);
  // The notes' text, one byte of it changed: the CRC no longer matches.
  std::FILE* damaged = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(damaged, nullptr);
  std::vector<uint8_t> bytes(4096);
  // The buffer is far larger than this two-pixel picture and is cut to the bytes actually read.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), damaged));
  const auto at =
      std::search(bytes.begin(), bytes.end(), std::begin("value"), std::end("value") - 1);
  // The search leaves out the closing zero of the literal. It succeeds because the note is stored
  // as plain text.
  ASSERT_NE(at, bytes.end());
  // Besides finding the byte, the seek permits the switch from reading to writing on one stream.
  std::fseek(damaged, static_cast<long>(at - bytes.begin()), SEEK_SET);
  // Changing 'v' to 'V' keeps all lengths, so the chunk still has its shape and only its checksum
  // disagrees.
  std::fputc('V', damaged);
  std::fclose(damaged);
  std::vector<std::pair<std::string, std::string>> notes;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_FALSE(common::ReadPlainPngNotes(in, notes));
  std::fclose(in);
  // A file that is no PNG.
  std::FILE* text = std::fopen(path.c_str(), "wb");
  // Opening with "wb" emptied the file, so these ten bytes are its whole content and cannot match
  // the PNG signature.
  std::fputs("no picture", text);
  std::fclose(text);
  in = std::fopen(path.c_str(), "rb");
  EXPECT_FALSE(common::ReadPlainPngNotes(in, notes));
  std::fclose(in);
}

// Row widths that do and do not fill their last byte, and one row longer than a stored
// block holds.
INSTANTIATE_TEST_SUITE_P(Depths, PlainPngPalette,
                         ::testing::Values(PaletteCase{1, 1, 1, 2}, PaletteCase{13, 5, 1, 2},
                                           PaletteCase{7, 3, 2, 4}, PaletteCase{465, 350, 4, 16},
                                           PaletteCase{131073, 2, 4, 16},
                                           PaletteCase{9, 9, 8, 200}));

// For RGB a row holds three bytes per pixel, and the palette and the notes are passed empty.
TEST(PlainPng, RgbReadsBack) {
  TempFolder folder("plain-png");
  const std::string path = folder / "screen.png";
  const int width = 640;
  const int height = 480;
  std::vector<uint8_t> rows(static_cast<std::size_t>(width) * height * 3);
  // i * 31 alone would repeat every 256 bytes; i / 977 shifts the pattern slowly so that misplaced
  // rows differ. Byte 977 is (30287 + 1) % 256 = 80.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 31 + i / 977);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  common::PlainPngWriter writer(file);
  ASSERT_TRUE(writer.Begin(width, height, common::PlainPngWriter::Kind::kRgb, 8, {}, {}));
  for (int y = 0; y < height; ++y)
    ASSERT_TRUE(writer.WriteRow(rows.data() + static_cast<std::size_t>(y) * width * 3));
  ASSERT_TRUE(writer.Finish());
  ASSERT_EQ(std::fclose(file), 0);
  const DecodedPng png = ReadPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_FALSE(png.indexed);
  // The loop below indexes rows by the size of the decoded picture, so a wrong size must stop the
  // test here.
  ASSERT_EQ(png.rgb.size(), static_cast<std::size_t>(width) * height);
  for (std::size_t p = 0; p < png.rgb.size(); ++p) {
    // Red goes in the top byte of the 24 bits: the first pixel, bytes 0, 31 and 62, is 0x001F3E.
    const uint32_t expected =
        (uint32_t{rows[p * 3]} << 16) | (uint32_t{rows[p * 3 + 1]} << 8) | rows[p * 3 + 2];
    ASSERT_EQ(png.rgb[p], expected) << "pixel " << p;
  }
}

}  // namespace
}  // namespace vexa::testing
