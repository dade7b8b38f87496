#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "picture/picture_files.h"

namespace vexa::picture {
namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The parameters of a picture drawn with the start-up defaults: trace off, maximum
// count 100, corner (-2, -1.25), side 2.55, the default palette, colour offset 0.
PictureParameters DefaultPicture() {
  PictureParameters p;
  p.view.TraceOn = 0;
  p.view.MaxCount = 100;
  p.view.XCoord = -2;
  p.view.YCoord = -1.25;
  p.view.SideLength = 2.55;
  p.view.PaletteMap = {0, 11, 5, 4, 13, 3, 2, 7, 1, 15, 9, 10, 14, 8, 12, 6};
  p.SetStoredColorOffset(0);
  return p;
}

// The file of DefaultPicture, written out by hand from the format: 78 bytes.
const std::string kDefaultFile =
    "0,100,-2,-1.25,2.55\r\n"
    "0\r\n11\r\n5\r\n4\r\n13\r\n3\r\n2\r\n7\r\n1\r\n15\r\n9\r\n10\r\n14\r\n8\r\n12\r\n6\r\n"
    "0\r\n";

// The same file without its colour-offset line.
const std::string kNoOffsetFile = kDefaultFile.substr(0, kDefaultFile.size() - 3);

void ExpectSameParameters(const PictureParameters& actual, const PictureParameters& expected) {
  EXPECT_EQ(actual.view.TraceOn, expected.view.TraceOn);
  EXPECT_EQ(actual.view.MaxCount, expected.view.MaxCount);
  EXPECT_EQ(actual.view.XCoord, expected.view.XCoord);
  EXPECT_EQ(actual.view.YCoord, expected.view.YCoord);
  EXPECT_EQ(actual.view.SideLength, expected.view.SideLength);
  EXPECT_EQ(actual.view.PaletteMap, expected.view.PaletteMap);
  EXPECT_EQ(actual.StoredColorOffset(), expected.StoredColorOffset());
}

TEST(FormatParameterFile, DefaultPictureIsThe78ByteExample) {
  const std::string text = FormatParameterFile(DefaultPicture()).value();
  EXPECT_EQ(text.size(), 78u);
  EXPECT_EQ(text, kDefaultFile);
}

TEST(FormatParameterFile, WritesEveryValueInTheCoreNumberForm) {
  PictureParameters p = DefaultPicture();
  p.view.TraceOn = -1;
  p.view.MaxCount = 1024;
  p.view.XCoord = -0.5;
  p.view.YCoord = -0.7;
  p.view.SideLength = 0.0123;
  p.view.PaletteMap[0] = -1;
  p.view.PaletteMap[15] = 63;
  p.SetStoredColorOffset(-32768);
  const std::string text = FormatParameterFile(p).value();
  // Line 1: no "0" before the point, the exponent with its sign and three digits.
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "-1,1024,-.5,-.7,1.23E-002");
  EXPECT_EQ(text.substr(text.size() - 8), "-32768\r\n");
  EXPECT_NE(text.find("\r\n-1\r\n11\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n63\r\n-32768\r\n"), std::string::npos);
}

TEST(FormatParameterFile, RecordWithoutColorOffsetGivesSeventeenLines) {
  PictureParameters p = DefaultPicture();
  p.SetStoredColorOffset(std::nullopt);
  EXPECT_EQ(FormatParameterFile(p).value(), kNoOffsetFile);
}

TEST(ParseParameterFile, NumberFormsReadBackAsTheirTextsValues) {
  PictureParameters p = DefaultPicture();
  p.view.YCoord = -0.7;
  p.view.SideLength = 0.0123;
  p.view.XCoord = 0.375;
  PictureParameters read;
  ASSERT_EQ(ParseParameterFile(Bytes(FormatParameterFile(p).value()), read).error(), 0);
  // ".375", "-.7" and "1.23E-002" stand for these decimal values exactly.
  EXPECT_EQ(read.view.XCoord, 0.375);
  EXPECT_EQ(read.view.YCoord, -0.7);
  EXPECT_EQ(read.view.SideLength, 0.0123);
}

TEST(ParseParameterFile, SixteenDigitsReadBackToTheSameText) {
  // A double with more digits than the file keeps: what is read back is the value of
  // the 16-digit text, and writing it again gives that same text.
  PictureParameters p = DefaultPicture();
  p.view.XCoord = 1.0 / 3.0;
  p.view.SideLength = 2.0 / 3.0 * 1e-5;
  const std::string text = FormatParameterFile(p).value();
  EXPECT_EQ(text.substr(0, text.find("\r\n")),
            "0,100,.3333333333333333,-1.25,6.666666666666667E-006");
  PictureParameters read;
  ASSERT_EQ(ParseParameterFile(Bytes(text), read).error(), 0);
  EXPECT_EQ(read.view.XCoord, 0.3333333333333333);
  EXPECT_EQ(read.view.SideLength, 6.666666666666667E-006);
  EXPECT_EQ(FormatParameterFile(read).value(), text);
}

// Files that load like the 18-line example, and what they give for the colour offset.
struct ReaderCase {
  const char* what;
  std::string text;
  std::optional<int16_t> color_offset;
};

class ParseAcceptedFile : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ParseAcceptedFile, GivesTheDefaultPicture) {
  const ReaderCase& c = GetParam();
  PictureParameters expected = DefaultPicture();
  expected.SetStoredColorOffset(c.color_offset);
  PictureParameters read;
  ASSERT_EQ(ParseParameterFile(Bytes(c.text), read).error(), 0) << c.what;
  ExpectSameParameters(read, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseAcceptedFile,
    ::testing::Values(
        ReaderCase{"the 18-line example", kDefaultFile, 0},
        // The colour offset is read only when data remain.
        ReaderCase{"17 lines, no colour offset", kNoOffsetFile, std::nullopt},
        ReaderCase{"17 lines and a 1Ah end byte", kNoOffsetFile + "\x1a", std::nullopt},
        ReaderCase{"17 lines, the last without its line end",
                   kNoOffsetFile.substr(0, kNoOffsetFile.size() - 2), std::nullopt},
        ReaderCase{"1Ah after line 18", kDefaultFile + "\x1a", 0},
        ReaderCase{"1Ah and more after line 18", kDefaultFile + "\x1a" + "99\r\n", 0},
        ReaderCase{"more lines after line 18", kDefaultFile + "5\r\n7\r\nabc\r\n", 0},
        ReaderCase{"line 18 without its line end", kDefaultFile.substr(0, kDefaultFile.size() - 2),
                   0},
        // Several values to a line, separated by commas.
        ReaderCase{"all 22 values on one line",
                   "0,100,-2,-1.25,2.55,0,11,5,4,13,3,2,7,1,15,9,10,14,8,12,6,0\r\n", 0},
        ReaderCase{"all 22 values on one line without a line end",
                   "0,100,-2,-1.25,2.55,0,11,5,4,13,3,2,7,1,15,9,10,14,8,12,6,0", 0},
        ReaderCase{"21 values on one line",
                   "0,100,-2,-1.25,2.55,0,11,5,4,13,3,2,7,1,15,9,10,14,8,12,6", std::nullopt},
        // Other line ends, blanks before the numbers, blanks and tabs after them.
        ReaderCase{"LF line ends",
                   "0,100,-2,-1.25,2.55\n0\n11\n5\n4\n13\n3\n2\n7\n1\n15\n9\n10\n14\n8\n12\n6\n0\n",
                   0},
        ReaderCase{
            "LF CR line ends",
            "0,100,-2,-1.25,2.55\n\r0\n\r11\n\r5\n\r4\n\r13\n\r3\n\r2\n\r7\n\r1\n\r15\n\r9\n\r"
            "10\n\r14\n\r8\n\r12\n\r6\n\r0\n\r",
            0},
        ReaderCase{"blanks and tabs around the numbers",
                   "  0 ,  100\t,-2,-1.25 , 2.55  \r\n 0\r\n11\t\r\n5\r\n4\r\n13\r\n3\r\n2\r\n"
                   "7\r\n1\r\n15\r\n9\r\n10\r\n14\r\n8\r\n12\r\n6\r\n   0\r\n",
                   0},
        // Other spellings of the same values: sign, exponent with E or D, lower case.
        ReaderCase{"other spellings",
                   "-0,1E2,-2.0,-125D-2,+2.55\r\n0\r\n1.1e1\r\n5\r\n4\r\n13\r\n3\r\n2\r\n7\r\n"
                   "1\r\n15\r\n9\r\n10\r\n14\r\n8\r\n12\r\n6.0\r\n0\r\n",
                   0},
        // int16 fields are rounded to the nearest integer, ties to the even one.
        ReaderCase{"int16 fields rounded",
                   "0.4,99.5,-2,-1.25,2.55\r\n-0.5\r\n10.6\r\n4.6\r\n3.5\r\n13.4\r\n3.49\r\n"
                   "2.5\r\n7\r\n1\r\n15\r\n9\r\n10\r\n14\r\n8\r\n11.5\r\n6.5\r\n0.5\r\n",
                   0}),
    testing::CaseNumber());

TEST(ParseParameterFile, FieldWithoutANumberReadsAsZero) {
  // 21 lines of text that are not numbers, and a 22nd that is one.
  std::string text;
  for (int i = 0; i < 21; ++i) text += "x\r\n";
  text += "7\r\n";
  PictureParameters read;
  ASSERT_EQ(ParseParameterFile(Bytes(text), read).error(), 0);
  EXPECT_EQ(read.view.TraceOn, 0);
  EXPECT_EQ(read.view.MaxCount, 0);
  EXPECT_EQ(read.view.XCoord, 0.0);
  EXPECT_EQ(read.view.SideLength, 0.0);
  EXPECT_EQ(read.view.PaletteMap, (std::array<int16_t, 16>{}));
  EXPECT_EQ(read.StoredColorOffset(), 7);
}

TEST(ParseParameterFile, NumbersFollowedByTextInTheirField) {
  // "12abc" is the number 12; the rest of the field is passed over.
  PictureParameters read;
  ASSERT_EQ(ParseParameterFile(Bytes("-1abc,250x,1.5q,2E,3D+\r\n" + kDefaultFile.substr(21)), read)
                .error(),
            0);
  EXPECT_EQ(read.view.TraceOn, -1);
  EXPECT_EQ(read.view.MaxCount, 250);
  EXPECT_EQ(read.view.XCoord, 1.5);
  EXPECT_EQ(read.view.YCoord, 2.0);
  EXPECT_EQ(read.view.SideLength, 3.0);
}

TEST(ParseParameterFile, NoRangeCheckBeyondInt16) {
  PictureParameters read;
  ASSERT_EQ(ParseParameterFile(Bytes("0,32767,-2,-1.25,2.55,-32768,-1,64,255,4,5,6,7,8,9,10,11,"
                                     "12,13,14,15,-32768.5"),
                               read)
                .error(),
            0);
  EXPECT_EQ(read.view.MaxCount, 32767);
  EXPECT_EQ(read.view.PaletteMap[0], -32768);
  EXPECT_EQ(read.view.PaletteMap[1], -1);
  EXPECT_EQ(read.view.PaletteMap[3], 255);
  // -32768.5 lies halfway between -32769 and -32768; the even one fits.
  EXPECT_EQ(read.StoredColorOffset(), -32768);
}

// Files that are refused, and the error number.
struct RefusedCase {
  const char* what;
  std::string text;
  int error;
};

class ParseRefusedFile : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ParseRefusedFile, GivesItsErrorAndLeavesTheRecord) {
  const RefusedCase& c = GetParam();
  PictureParameters read = DefaultPicture();
  read.view.MaxCount = 777;
  EXPECT_EQ(ParseParameterFile(Bytes(c.text), read).error(), c.error) << c.what;
  // The record the caller passed is not touched by a refused file.
  EXPECT_EQ(read.view.MaxCount, 777);
  EXPECT_EQ(read.view.PaletteMap, DefaultPicture().view.PaletteMap);
  EXPECT_EQ(read.StoredColorOffset(), 0);
}

const std::string kTwentyValues = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20";

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRefusedFile,
    ::testing::Values(
        // Error 62, input past end: fewer than 21 values.
        RefusedCase{"an empty file", "", 62}, RefusedCase{"only a 1Ah end byte", "\x1a", 62},
        RefusedCase{"only blanks", "     ", 62}, RefusedCase{"20 values", kTwentyValues, 62},
        RefusedCase{"20 values and a line end", kTwentyValues + "\r\n", 62},
        RefusedCase{"20 values and a blank", kTwentyValues + " ", 62},
        RefusedCase{"20 values, a 1Ah, then more", kTwentyValues + ",\x1a" + "21,22", 62},
        RefusedCase{"14 of the 18 lines", kDefaultFile.substr(0, kDefaultFile.find("\r\n8\r\n")),
                    62},
        RefusedCase{"two words of text", "hello world", 62},
        // Error 6, overflow: an int16 value outside -32768..32767 after rounding.
        RefusedCase{"trace flag 32768", "32768" + kDefaultFile.substr(1), 6},
        RefusedCase{"maximum count 40000", "0,40000,-2,-1.25,2.55\r\n" + kDefaultFile.substr(21),
                    6},
        RefusedCase{"maximum count 32767.5 rounds to 32768",
                    "0,32767.5,-2,-1.25,2.55\r\n" + kDefaultFile.substr(21), 6},
        RefusedCase{"maximum count -32769", "0,-32769,-2,-1.25,2.55\r\n" + kDefaultFile.substr(21),
                    6},
        RefusedCase{"a palette value of 1E10",
                    "0,100,-2,-1.25,2.55\r\n1E10\r\n" + kDefaultFile.substr(24), 6},
        RefusedCase{"colour offset 99999", kNoOffsetFile + "99999\r\n", 6},
        RefusedCase{"colour offset -32768.51", kNoOffsetFile + "-32768.51\r\n", 6},
        // A huge number reads as the largest double, which fits no int16.
        RefusedCase{"maximum count 1E999", "0,1E999,-2,-1.25,2.55\r\n" + kDefaultFile.substr(21),
                    6},
        // The first bad value decides: overflow at the second value comes before the
        // missing ones.
        RefusedCase{"overflow in a short file", "0,99999,1", 6},
        // A coordinate written as an infinity or a NaN is no view at all.
        RefusedCase{"x-coordinate Inf", "0,100,Inf,-1.25,2.55\r\n" + kDefaultFile.substr(21), 6},
        RefusedCase{"y-coordinate -Inf", "0,100,-2,-Inf,2.55\r\n" + kDefaultFile.substr(21), 6},
        RefusedCase{"side NaN", "0,100,-2,-1.25,NaN\r\n" + kDefaultFile.substr(21), 6},
        RefusedCase{"side nan in lower case", "0,100,-2,-1.25, nan\r\n" + kDefaultFile.substr(21),
                    6},
        RefusedCase{"a palette value written as -Inf",
                    "0,100,-2,-1.25,2.55\r\n-Inf\r\n" + kDefaultFile.substr(24), 6}),
    testing::CaseNumber());

TEST(ParseParameterFile, DoublesOutOfRangeAreNotAnError) {
  // Only int16 fields overflow; the coordinates take any number.
  PictureParameters read;
  ASSERT_EQ(
      ParseParameterFile(Bytes("0,100,1E999,-1E999,1E-999\r\n" + kDefaultFile.substr(21)), read)
          .error(),
      0);
  EXPECT_GT(read.view.XCoord, 1e308);
  EXPECT_LT(read.view.YCoord, -1e308);
  EXPECT_EQ(read.view.SideLength, 0.0);
}

}  // namespace
}  // namespace vexa::picture
