/*
 * Checks the PNG bytes PngStreamSink writes and the failures it reports. Pixels from RunImage go
 * through WritePng to a file, whose chunks ChunksOf takes apart; the inflated image data must
 * equal what FilteredRows packs on its own from the same pixels. A sink is driven in one order:
 * Begin, WriteRow once per row from the top, then Finish. The caller opens the FILE and closes it
 * after the sink is gone. The last two tests end an image early and write to a full device.
 */
#include "export/image_sink.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/png_reader.h"
#include "support/temp_folder.h"

namespace vexa::exporter {
namespace {

// An image of colour runs of random lengths, which compresses a little but not to
// nothing, so that its rows fill many segments.
std::vector<uint8_t> RunImage(int width, int height, int colors, uint32_t seed) {
  // The fixed seed makes the image the same on each call and each run, so a failure can be
  // repeated.
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height);
  std::size_t at = 0;
  while (at < pixels.size()) {
    const auto color = static_cast<uint8_t>(random() % colors);
    // A run is 1 to 40 pixels and may cross the end of a row; the inner loop cuts the last one at
    // the end of the image.
    const std::size_t run = 1 + random() % 40;
    for (std::size_t k = 0; k < run && at < pixels.size(); ++k) pixels[at++] = color;
  }
  return pixels;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The PNG's chunks by type, in order, from the file's bytes.
struct Chunks {
  std::vector<std::string> types;
  std::vector<uint8_t> image_data;  // the IDAT chunks joined
};

Chunks ChunksOf(const std::vector<uint8_t>& file) {
  Chunks chunks;
  // The first chunk follows the 8-byte PNG signature.
  std::size_t at = 8;
  // A chunk takes 12 bytes besides its data: a big-endian length, the type and the CRC, 4 bytes
  // each. An empty chunk such as IEND therefore still passes this test.
  while (at + 12 <= file.size()) {
    const uint32_t size = uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 |
                          uint32_t{file[at + 2]} << 8 | file[at + 3];
    const std::string type(file.begin() + at + 4, file.begin() + at + 8);
    chunks.types.push_back(type);
    if (type == "IDAT") {
      chunks.image_data.insert(chunks.image_data.end(), file.begin() + at + 8,
                               file.begin() + at + 8 + size);
    }
    // Steps over the CRC without checking it.
    at += 12 + size;
  }
  return chunks;
}

// The image data the PNG rules give for these pixels: each row filter type 0 and the
// pixels packed from the most significant bit.
std::vector<uint8_t> FilteredRows(const std::vector<uint8_t>& pixels, int width, int bits) {
  std::vector<uint8_t> rows;
  const int height = static_cast<int>(pixels.size() / width);
  for (int y = 0; y < height; ++y) {
    rows.push_back(0);
    int filled = 0;
    uint8_t byte = 0;
    for (int x = 0; x < width; ++x) {
      // At 4 bits the pixels 3 and 10 become 0x3a. Each pixel must be below 1 << bits, or it would
      // spill into its left neighbour, and bits must divide 8 for filled to reach 8 exactly.
      byte = static_cast<uint8_t>(byte << bits | pixels[static_cast<std::size_t>(y) * width + x]);
      filled += bits;
      if (filled == 8) {
        rows.push_back(byte);
        filled = 0;
        byte = 0;
      }
    }
    // A row ends on a whole byte, its spare low bits zero: 7 pixels at 4 bits give three full
    // bytes and a fourth with the last pixel in its high half.
    if (filled > 0) rows.push_back(static_cast<uint8_t>(byte << (8 - filled)));
  }
  return rows;
}

// The checks here are EXPECT and not ASSERT, because ASSERT can return only from a void function.
std::string WritePng(const testing::TempFolder& folder, const std::string& name,
                     const std::vector<uint8_t>& pixels, int width, int colors, int threads) {
  const std::string path = folder / name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::array<uint32_t, 16> palette{};
  for (int c = 0; c < 16; ++c) palette[c] = 0x111111u * static_cast<uint32_t>(c);
  {
    PngStreamSink sink(file, threads);
    const int height = static_cast<int>(pixels.size() / width);
    const Status begun = sink.Begin(width, height, palette, colors, {{"Key", "value"}});
    EXPECT_TRUE(begun) << begun.message();
    for (int y = 0; y < height; ++y) {
      const Status written = sink.WriteRow(&pixels[static_cast<std::size_t>(y) * width]);
      EXPECT_TRUE(written) << written.message();
    }
    const Status finished = sink.Finish();
    EXPECT_TRUE(finished) << finished.message();
  }
  // The block above has already destroyed the sink, so its destructor ran while the file was open.
  std::fclose(file);
  return path;
}

TEST(PngStreamSink, SameImageDataAndBytesAtAnyThreadCount) {
  testing::TempFolder folder("vexaplot-sink");
  struct Case {
    int width, height, colors, bits;
  };
  // 16 colours at 4 bits and 2 at 1 bit, wide and narrow, heights that end a segment
  // early, and one row only.
  for (const Case& c : {Case{3001, 509, 16, 4}, Case{4096, 300, 2, 1}, Case{7, 60000, 16, 4},
                        Case{513, 1, 16, 4}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::vector<uint8_t> pixels = RunImage(c.width, c.height, c.colors, 7);
    const std::vector<uint8_t> expected = FilteredRows(pixels, c.width, c.bits);
    std::vector<uint8_t> first_file;
    for (int threads : {1, 2, 5, 16}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const std::string path = WritePng(folder, "t" + std::to_string(threads) + ".png", pixels,
                                        c.width, c.colors, threads);
      const std::vector<uint8_t> file = ReadFile(path);
      // The first pass, with one thread, sets the reference for the later thread counts.
      if (first_file.empty()) first_file = file;
      EXPECT_TRUE(file == first_file) << "other bytes than with one thread";
      // zlib alone inflates the joined image data, checking its checksum.
      const Chunks chunks = ChunksOf(file);
      ASSERT_EQ(chunks.types.front(), "IHDR");
      ASSERT_EQ(chunks.types.back(), "IEND");
      // The spare byte lets data that is one byte too long inflate and then fail the comparison by
      // its size.
      std::vector<uint8_t> inflated(expected.size() + 1);
      // Goes in as the room in the buffer and comes back as the number of bytes inflated.
      uLongf size = inflated.size();
      ASSERT_EQ(
          uncompress(inflated.data(), &size, chunks.image_data.data(), chunks.image_data.size()),
          Z_OK);
      inflated.resize(size);
      EXPECT_TRUE(inflated == expected);
      // And libpng reads back the pixels.
      const testing::DecodedPng png = testing::ReadPng(path);
      ASSERT_TRUE(png.ok);
      EXPECT_EQ(png.width, c.width);
      EXPECT_EQ(png.height, c.height);
      EXPECT_TRUE(png.index == pixels);
      EXPECT_EQ(png.texts.at("Key"), "value");
    }
  }
}

TEST(PngStreamSink, AnImageShortOfRowsIsAFailure) {
  testing::TempFolder folder("vexaplot-sink");
  const std::string path = folder / "short.png";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  const std::vector<uint8_t> row(100, 3);
  // Three rows are announced and one is written, so Finish has to fail with a message.
  for (int threads : {1, 4}) {
    PngStreamSink sink(file, threads);
    ASSERT_TRUE(sink.Begin(100, 3, {}, 16, {}));
    ASSERT_TRUE(sink.WriteRow(row.data()));
    const Status finished = sink.Finish();
    EXPECT_FALSE(finished);
    EXPECT_FALSE(finished.message().empty());
  }
  std::fclose(file);
}

// A full disk shows as a failed call with the system's reason, at any thread count.
TEST(PngStreamSink, AFullDiskIsAFailureWithItsReason) {
  // On Linux this device opens normally and fails writes with ENOSPC; elsewhere the test is
  // skipped.
  std::FILE* probe = std::fopen("/dev/full", "wb");
  if (probe == nullptr) GTEST_SKIP() << "no /dev/full";
  std::fclose(probe);
  const std::vector<uint8_t> pixels = RunImage(2000, 300, 16, 3);
  for (int threads : {1, 4}) {
    std::FILE* file = std::fopen("/dev/full", "wb");
    std::string error;
    {
      PngStreamSink sink(file, threads);
      // The failure may surface in Begin, in a WriteRow or not until Finish, so the calls stop at
      // the first one that fails and its message is the one compared.
      Status outcome = sink.Begin(2000, 300, {}, 16, {});
      for (int y = 0; outcome && y < 300; ++y)
        outcome = sink.WriteRow(&pixels[y * std::size_t{2000}]);
      if (outcome) outcome = sink.Finish();
      EXPECT_FALSE(outcome);
      error = outcome.message();
    }
    std::fclose(file);
    EXPECT_EQ(error, "cannot write the image: " + std::string(std::strerror(ENOSPC)));
  }
}

}  // namespace
}  // namespace vexa::exporter
