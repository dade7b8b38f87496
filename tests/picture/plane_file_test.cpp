#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "case_name.h"
#include "picture/picture_files.h"

namespace vexa::picture {
namespace {

constexpr std::size_t kPlane = 28000;

// A plane whose every byte tells its offset apart from its neighbours'.
std::vector<uint8_t> CountingData(std::size_t size, uint8_t start = 1) {
  std::vector<uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(start + i * 7 + i / 251);
  return data;
}

// A plane file put together by hand: marker, segment, offset, length (little-endian
// words), then the data bytes as given.
std::vector<uint8_t> PlaneFile(uint8_t marker, uint16_t segment, uint16_t offset, uint16_t length,
                               const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes(7 + data.size());
  bytes[0] = marker;
  bytes[1] = static_cast<uint8_t>(segment & 0xff);
  bytes[2] = static_cast<uint8_t>(segment >> 8);
  bytes[3] = static_cast<uint8_t>(offset & 0xff);
  bytes[4] = static_cast<uint8_t>(offset >> 8);
  bytes[5] = static_cast<uint8_t>(length & 0xff);
  bytes[6] = static_cast<uint8_t>(length >> 8);
  std::copy(data.begin(), data.end(), bytes.begin() + 7);
  return bytes;
}

TEST(FormatPlaneFile, HeaderDataAndTrailer) {
  const std::vector<uint8_t> data = CountingData(kPlane);
  const std::vector<uint8_t> file = FormatPlaneFile(data);
  ASSERT_EQ(file.size(), 7u + 28000u + 1u);
  // FDh, segment A000h, offset 0, length 28000 = 6D60h.
  const std::vector<uint8_t> header = {0xFD, 0x00, 0xA0, 0x00, 0x00, 0x60, 0x6D};
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 7), header);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 7, file.end() - 1), data);
  EXPECT_EQ(file.back(), 0x1A);
}

TEST(FormatPlaneFile, RefusesMoreThanAPlane) {
  EXPECT_THROW(FormatPlaneFile(std::vector<uint8_t>(kPlane + 1)), std::invalid_argument);
}

TEST(ParsePlaneFile, ReadsBackWhatFormatWrote) {
  const std::vector<uint8_t> data = CountingData(kPlane);
  std::vector<uint8_t> plane(kPlane, 0);
  ASSERT_EQ(ParsePlaneFile(FormatPlaneFile(data), plane).error(), 0);
  EXPECT_EQ(plane, data);
}

// A plane file and where its bytes must land. The plane starts filled with 55h, so a
// byte that a file must not touch is seen to keep it.
struct PlaneCase {
  const char* what;
  std::vector<uint8_t> file;
  int error;
  std::size_t first;  // plane bytes first .. first + count - 1 take the file's data
  std::size_t count;  // bytes, in order, from offset 7 of the file
};

class ParsePlaneCase : public ::testing::TestWithParam<PlaneCase> {};

TEST_P(ParsePlaneCase, PlacesExactlyTheBytesItHolds) {
  const PlaneCase& c = GetParam();
  std::vector<uint8_t> plane(kPlane, 0x55);
  EXPECT_EQ(ParsePlaneFile(c.file, plane).error(), c.error) << c.what;
  ASSERT_EQ(plane.size(), kPlane) << c.what;
  for (std::size_t i = 0; i < kPlane; ++i) {
    const bool filled = i >= c.first && i < c.first + c.count;
    const uint8_t expected = filled ? c.file[7 + i - c.first] : 0x55;
    if (plane[i] != expected) {
      ADD_FAILURE() << c.what << ": plane byte " << i << " is " << int{plane[i]} << ", not "
                    << int{expected};
      break;
    }
  }
}

const std::vector<uint8_t> kFull = CountingData(kPlane);

std::vector<uint8_t> WithTrailer(std::vector<uint8_t> bytes) {
  bytes.push_back(0x1A);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParsePlaneCase,
    ::testing::Values(
        PlaneCase{"a whole plane file", WithTrailer(PlaneFile(0xFD, 0xA000, 0, 28000, kFull)), 0, 0,
                  kPlane},
        PlaneCase{"no trailer byte", PlaneFile(0xFD, 0xA000, 0, 28000, kFull), 0, 0, kPlane},
        // Error 54 when byte 0 is not FDh; nothing is placed.
        PlaneCase{"an empty file", {}, 54, 0, 0},
        PlaneCase{"marker FEh", WithTrailer(PlaneFile(0xFE, 0xA000, 0, 28000, kFull)), 54, 0, 0},
        PlaneCase{"marker 00h", WithTrailer(PlaneFile(0x00, 0xA000, 0, 28000, kFull)), 54, 0, 0},
        PlaneCase{"a text file", {'0', ',', '1', '\r', '\n'}, 54, 0, 0},
        // A file that ends in its header holds no data.
        PlaneCase{"the marker alone", {0xFD}, 0, 0, 0},
        PlaneCase{"six header bytes", {0xFD, 0x00, 0xA0, 0x00, 0x00, 0x60}, 0, 0, 0},
        PlaneCase{"the header alone", PlaneFile(0xFD, 0xA000, 0, 28000, {}), 0, 0, 0},
        // A short file fills what it holds.
        PlaneCase{"100 of 28000 data bytes", PlaneFile(0xFD, 0xA000, 0, 28000, CountingData(100)),
                  0, 0, 100},
        PlaneCase{"one data byte", PlaneFile(0xFD, 0xA000, 0, 28000, {0x81}), 0, 0, 1},
        // The offset and length fields are obeyed.
        PlaneCase{"offset 100, length 50, more data after",
                  WithTrailer(PlaneFile(0xFD, 0xA000, 100, 50, kFull)), 0, 100, 50},
        PlaneCase{"length 0", WithTrailer(PlaneFile(0xFD, 0xA000, 0, 0, kFull)), 0, 0, 0},
        PlaneCase{"length 27999: the trailer is not data",
                  WithTrailer(PlaneFile(0xFD, 0xA000, 0, 27999, CountingData(27999))), 0, 0, 27999},
        PlaneCase{"the segment field is ignored",
                  WithTrailer(PlaneFile(0xFD, 0xB800, 0, 28000, kFull)), 0, 0, kPlane},
        // Nothing is placed outside the plane: offset + length past 28000 is cut.
        PlaneCase{"offset 27990 with a whole plane of data",
                  WithTrailer(PlaneFile(0xFD, 0xA000, 27990, 28000, kFull)), 0, 27990, 10},
        PlaneCase{"offset 0, length FFFFh, data past the plane",
                  PlaneFile(0xFD, 0xA000, 0, 0xFFFF, CountingData(40000)), 0, 0, kPlane},
        PlaneCase{"offset 27999, length 2", PlaneFile(0xFD, 0xA000, 27999, 2, {0x11, 0x22}), 0,
                  27999, 1},
        PlaneCase{"offset 28000", PlaneFile(0xFD, 0xA000, 28000, 10, CountingData(10)), 0, 0, 0},
        PlaneCase{"offset FFFFh, length FFFFh",
                  PlaneFile(0xFD, 0xA000, 0xFFFF, 0xFFFF, CountingData(100)), 0, 0, 0}),
    testing::CaseNumber());

TEST(ParsePlaneFile, MakesAnEmptyPlaneWhole) {
  // A caller may hand an empty buffer: it becomes a cleared plane with the data in it.
  std::vector<uint8_t> plane;
  ASSERT_EQ(ParsePlaneFile(PlaneFile(0xFD, 0xA000, 5, 2, {0xAB, 0xCD}), plane).error(), 0);
  ASSERT_EQ(plane.size(), kPlane);
  EXPECT_EQ(plane[4], 0);
  EXPECT_EQ(plane[5], 0xAB);
  EXPECT_EQ(plane[6], 0xCD);
  EXPECT_EQ(plane[7], 0);
}

}  // namespace
}  // namespace vexa::picture
