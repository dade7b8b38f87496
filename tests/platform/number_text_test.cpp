#include "platform/number_text.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vexa::platform {
namespace {

// Expected texts were worked out by hand from the number-text rule and checked
// against an independent decimal computation of the exact binary values.

struct DoubleText {
  double value;
  const char* text;
};

TEST(NumberCoreTest, DoubleValues) {
  const DoubleText cases[] = {
      // Whole values are plain digits.
      {-1.0, "-1"},
      {0.0, "0"},
      {-0.0, "0"},
      {100.0, "100"},
      {-2.0, "-2"},
      {-32768.0, "-32768"},
      {9999999999999998.0, "9999999999999998"},
      // Fixed form: no zero before the point, trailing zeros removed.
      {2.55, "2.55"},
      {-1.25, "-1.25"},
      {0.375, ".375"},
      {-0.5, "-.5"},
      {-0.7, "-.7"},
      {0.1, ".1"},
      {123456.789, "123456.789"},
      {1234567890123.5, "1234567890123.5"},
      {1.0 / 3.0, ".3333333333333333"},
      {2.0 / 3.0, ".6666666666666666"},
      // Sixteen significant digits, correctly rounded: 0.1 + 0.2 is
      // 0.3000000000000000444..., 1000.0000000000001 is 1000.000000000000113...
      {0.1 + 0.2, ".3"},
      {1000.0000000000001, "1000"},
      // Exact ties at the 17th digit go to the even 16th digit.
      {4503599627370495.5, "4503599627370496"},
      {4503599627370494.5, "4503599627370494"},
      {1000000000000001.5, "1000000000000002"},
      // Exponent form below 0.1, decided after the rounding.
      {0.05, "5E-002"},
      {-0.00123, "-1.23E-003"},
      {0.0123, "1.23E-002"},
      {0.0123456789, "1.23456789E-002"},
      {0.09999999999999999, "9.999999999999999E-002"},
      {1e-300, "1E-300"},
      {9.99e-100, "9.990000000000001E-100"},
      {std::numeric_limits<double>::denorm_min(), "4.940656458412465E-324"},
      // Exponent form from 10^16 on, whole or not.
      {1e16, "1E+016"},
      {1.5e20, "1.5E+020"},
      {12345678901234567890.0, "1.234567890123457E+019"},
      {1e99, "1E+099"},
      {std::numeric_limits<double>::max(), "1.797693134862316E+308"},
  };
  for (const DoubleText& c : cases) {
    EXPECT_EQ(NumberCore(c.value), c.text) << "value " << c.value;
  }
}

TEST(NumberCoreTest, IntValues) {
  const std::pair<int, const char*> cases[] = {
      {0, "0"}, {-1, "-1"}, {100, "100"}, {-32768, "-32768"}, {32767, "32767"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(NumberCore(value), text);
}

TEST(NumberScreenTest, BlankBeforeNonNegativeAndAfterEvery) {
  const DoubleText doubles[] = {{0.0, " 0 "},  {-0.0, " 0 "},  {25.0, " 25 "},    {-3.0, "-3 "},
                                {0.5, " .5 "}, {-0.5, "-.5 "}, {0.05, " 5E-002 "}};
  for (const DoubleText& c : doubles) EXPECT_EQ(NumberScreen(c.value), c.text);
  const std::pair<int, const char*> ints[] = {
      {0, " 0 "}, {25, " 25 "}, {-3, "-3 "}, {-32768, "-32768 "}};
  for (const auto& [value, text] : ints) EXPECT_EQ(NumberScreen(value), text);
}

TEST(FormatSideTest, Examples) {
  const DoubleText cases[] = {
      {2.55, "2.55000000000000E+00"},
      {0.3, "3.00000000000000E-01"},
      {0.0123, "1.23000000000000E-02"},
      {0.0, "0.00000000000000E+00"},
      {-0.0, "0.00000000000000E+00"},
      {12345.0, "1.23450000000000E+04"},
      {2.0 / 3.0, "6.66666666666667E-01"},
      {1e99, "1.00000000000000E+99"},
      {1e-99, "1.00000000000000E-99"},
      // The second rounding is half-up on the 16 digits. 2.000000000000005 is the
      // double 2.00000000000000488..., whose 16 digits end in 5: half-up gives ...01,
      // where ties-to-even or a direct rounding of the double would give ...00.
      {2.000000000000005, "2.00000000000001E+00"},
      {0.3000000000000005, "3.00000000000001E-01"},
      {1.234567890123425, "1.23456789012343E+00"},
      {2.500000000000045, "2.50000000000005E+00"},
      // A carry that stays within one digit before the point.
      {1.999999999999999, "2.00000000000000E+00"},
      // Negative values and carries into a second digit do not fit.
      {-1.0, "%-1 "},
      {-0.5, "%-.5 "},
      {9.999999999999998, "%9.999999999999998 "},
      {9999999999999998.0, "%9999999999999998 "},
      {0.09999999999999999, "%9.999999999999999E-002 "},
      // Neither do exponents that need three digits.
      {1e100, "%1E+100 "},
      {1e-100, "%1E-100 "},
      {9.99e-100, "%9.990000000000001E-100 "},
  };
  for (const DoubleText& c : cases) {
    EXPECT_EQ(FormatSide(c.value), c.text) << "value " << c.value;
  }
}

TEST(FormatCoordinateTest, Examples) {
  const DoubleText cases[] = {
      {-2.0, "-2.0000000000000E+00"},
      {-1.25, "-1.2500000000000E+00"},
      {0.05, "+5.0000000000000E-02"},
      {0.0, "+0.0000000000000E+00"},
      {2.55, "+2.5500000000000E+00"},
      {-0.7, "-7.0000000000000E-01"},
      {1.5e20, "+1.5000000000000E+20"},
      // Half-up from 16 to 14 digits: 1.00000000000005 is 1.0000000000000499...,
      // 16 digits 1000000000000050.
      {1.00000000000005, "+1.0000000000001E+00"},
      {-1.00000000000005, "-1.0000000000001E+00"},
      // One rounding from 16 digits straight to 14: 2.500000000000045 drops "45" and
      // rounds down, where going through 15 digits would round up twice.
      {2.500000000000045, "+2.5000000000000E+00"},
      {9.99999999999994, "+9.9999999999999E+00"},
      // Carries into a second digit and three-digit exponents do not fit.
      {9.99999999999995, "%9.99999999999995 "},
      {9.999999999999998, "%9.999999999999998 "},
      {-9.999999999999998, "%-9.999999999999998 "},
      {-1e-100, "%-1E-100 "},
      {1e100, "%1E+100 "},
  };
  for (const DoubleText& c : cases) {
    EXPECT_EQ(FormatCoordinate(c.value), c.text) << "value " << c.value;
  }
}

TEST(PanelFormatTest, FittingTextsAreTwentyCharacters) {
  for (const double v : {2.55, 0.0, 1e-99, 1e99, 7.0 / 3.0, 0.3000000000000005}) {
    EXPECT_EQ(FormatSide(v).size(), 20u) << v;
    EXPECT_EQ(FormatCoordinate(v).size(), 20u) << v;
    EXPECT_EQ(FormatCoordinate(-v).size(), 20u) << v;
  }
}

struct ParseCase {
  std::string_view text;
  double value;
  std::size_t consumed;
};

TEST(ParseNumberTest, LongestBeginningThatFormsANumber) {
  const double max = std::numeric_limits<double>::max();
  const std::string many_digits = "1" + std::string(400, '0');
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const ParseCase cases[] = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"-", 0, 0},
      {".", 0, 0},
      {"-.", 0, 0},
      {"E5", 0, 0},
      {"  x", 0, 2},
      {"42", 42, 2},
      {"   42", 42, 5},
      {"+3", 3, 2},
      {"-7", -7, 2},
      {".5", 0.5, 2},
      {"-.5", -0.5, 3},
      {"5.", 5, 2},
      {"0000123", 123, 7},
      {"2.55", 2.55, 4},
      {"2.55,", 2.55, 4},
      {"1,5", 1, 1},
      {"1 2", 1, 1},
      {"12abc", 12, 2},
      {"1.2.3", 1.2, 3},
      {"1.5E3", 1500, 5},
      {"1.5e-3", 0.0015, 6},
      {"2D2", 200, 3},
      {"2d+2", 200, 4},
      {"-2.5D-1", -0.25, 7},
      {"5E-002", 0.05, 6},
      {"1E", 1, 1},
      {"1E+", 1, 1},
      {"1e-x", 1, 1},
      {"1Ex", 1, 1},
      {"1e0000000000000000000005", 1e5, 24},
      // Correct rounding: 2^53 + 1 is a tie between 2^53 and 2^53 + 2 and goes to the
      // even one; the long texts are exactly halfway between 1 and the next double
      // and a hair above it.
      {"9007199254740993", 9007199254740992.0, 16},
      {"1.00000000000000011102230246251565404236316680908203125", 1.0, 55},
      {"1.000000000000000111022302462515654042363166809082031251", 1.0000000000000002, 56},
      // Out of range: the nearest value that fits.
      {"1e400", max, 5},
      {"-1e400", -max, 6},
      {"1e99999999999999999999", max, 22},
      {many_digits, max, many_digits.size()},
      {"1e-400", 0, 6},
      {tiny, 0, tiny.size()},
      {"4e-324", std::numeric_limits<double>::denorm_min(), 6},
      {"1e-310", 1e-310, 6},
  };
  for (const ParseCase& c : cases) {
    std::size_t consumed = 999;
    EXPECT_EQ(ParseNumber(c.text, &consumed), c.value) << "text \"" << c.text << "\"";
    EXPECT_EQ(consumed, c.consumed) << "text \"" << c.text << "\"";
  }
}

TEST(ParseNumberTest, ReadsBackTheCoreText) {
  // Values of at most 15 significant digits survive the 16-digit text unchanged.
  for (const double v : {2.55, -1.25, 0.375, 0.0123, -0.7, 0.05, 1.5e20, 1e-300, -1234.5678}) {
    EXPECT_EQ(ParseNumber(NumberCore(v)), v) << NumberCore(v);
  }
}

// Reads every value the reader gives from the start of text.
std::vector<double> ReadAll(std::string_view text) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::vector<double> values;
  std::size_t position = 0;
  double value = 0;
  while (ReadDataNumber(bytes, position, value)) {
    values.push_back(value);
    if (values.size() > text.size() + 1) break;  // a reader that made no progress
  }
  return values;
}

TEST(ReadDataNumberTest, FieldsAndSeparators) {
  struct Case {
    std::string_view text;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"0,100,-2,-1.25,2.55\r\n", {0, 100, -2, -1.25, 2.55}},
      {"1\r\n2\r\n", {1, 2}},
      {"1\n2\n", {1, 2}},
      {"1\n\r2\n\r", {1, 2}},
      {"1\r2", {1, 2}},
      {"1 2 3", {1, 2, 3}},
      {"  7  ,  8\t\r\n", {7, 8}},
      {"1\t,2", {1, 2}},
      {"1 \t,2", {1, 2}},
      {"1 \t \r\n2", {1, 2}},
      {"1.5D2\r\n", {150}},
      // Fields without a number read as 0.
      {",5", {0, 5}},
      {"1,,3", {1, 0, 3}},
      {"1\r\n\r\n2", {1, 0, 2}},
      {"x\r\n5\r\n", {0, 5}},
      {"x", {0}},
      {"12abc,5", {12, 5}},
      {"--,+,.\r\n", {0, 0, 0}},
      // The end-of-file byte ends the data, wherever it stands.
      {"1\r\n\x1a", {1}},
      {"1\x1a"
       "2",
       {1}},
      {"1\x1a,2", {1}},
      {"1,  \x1a"
       "2",
       {1}},
      {"\x1a"
       "5",
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.text), c.values) << "text \"" << c.text << "\"";
  }
}

TEST(ReadDataNumberTest, PositionAfterEachValueAndAtTheEnd) {
  const std::string_view text = "5 ,\r\n-3\n\r  \x1a";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::size_t position = 0;
  double value = 0;
  ASSERT_TRUE(ReadDataNumber(bytes, position, value));
  EXPECT_EQ(value, 5);
  EXPECT_EQ(position, 3u);  // the blank and one comma, not the line end after it
  ASSERT_TRUE(ReadDataNumber(bytes, position, value));
  EXPECT_EQ(value, 0);  // the line end is an empty field
  EXPECT_EQ(position, 5u);
  ASSERT_TRUE(ReadDataNumber(bytes, position, value));
  EXPECT_EQ(value, -3);
  EXPECT_EQ(position, 9u);
  EXPECT_FALSE(DataAtEnd(bytes, position));
  value = 77;
  EXPECT_FALSE(ReadDataNumber(bytes, position, value));
  EXPECT_EQ(position, 9u);
  EXPECT_TRUE(DataAtEnd(bytes, 11));
  EXPECT_TRUE(DataAtEnd(bytes, 12));
  EXPECT_TRUE(DataAtEnd(bytes, 100));
}

TEST(TextFieldTest, UpToTheFirstCommaWithoutLeadingBlanks) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},           {"   ", ""},         {"abc", "abc"}, {"  abc", "abc"},
      {"abc,def", "abc"}, {" a b ,c", "a b "}, {",x", ""},     {"E", "E"}};
  for (const auto& [text, field] : cases) EXPECT_EQ(TextField(text), field) << text;
}

TEST(RoundToInt16Test, NearestTiesToEvenWithinRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    bool fits;
    int16_t checked;
    int16_t saturated;
  };
  const Case cases[] = {
      {0.0, true, 0, 0},
      {24.5, true, 24, 24},
      {25.5, true, 26, 26},
      {-0.5, true, 0, 0},
      {-1.5, true, -2, -2},
      {-2.5, true, -2, -2},
      {0.49999999999999994, true, 0, 0},
      {2.5000000000000004, true, 3, 3},
      {-7.7, true, -8, -8},
      {32767.4, true, 32767, 32767},
      {32767.5, false, 0, 32767},
      {-32768.5, true, -32768, -32768},
      {-32768.50000000001, false, 0, -32768},
      {-32769.5, false, 0, -32768},
      {4503599627370497.0, false, 0, 32767},
      {1e300, false, 0, 32767},
      {inf, false, 0, 32767},
      {-inf, false, 0, -32768},
      {nan, false, 0, 0},
  };
  for (const Case& c : cases) {
    int16_t result = 1234;
    EXPECT_EQ(RoundToInt16Checked(c.value, result), c.fits) << c.value;
    if (c.fits) {
      EXPECT_EQ(result, c.checked) << c.value;
    }
    EXPECT_EQ(RoundToInt16Saturating(c.value), c.saturated) << c.value;
  }
}

}  // namespace
}  // namespace vexa::platform
