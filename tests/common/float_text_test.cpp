// The portable number text against the C++ library's std::to_chars and std::from_chars,
// which the native build uses: the WebAssembly build, whose library lacks them, must
// write and read the same text for every double.
#include "common/float_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vexa::testing {
namespace {

// std::to_chars writes no closing zero, so the string ends at result.ptr. The buffer must hold the
// longest text asked for: at precision 20 that is 28 characters, from the sign to a three-digit
// exponent.
std::string LibraryScientific(double value, int precision) {
  char text[512];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, precision);
  return std::string(text, result.ptr);
}

// Without a precision std::to_chars gives the shortest text that reads back as the same double.
std::string LibraryShortest(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
  return std::string(text, result.ptr);
}

// Values where the text changes form or rounding is delicate: the switch between fixed
// and scientific form, powers of two and ten, ties in decimal, the ends of the range.
std::vector<double> EdgeValues() {
  // 999999 and 1e6, like 1e-4 and 9.9999e-5, lie on either side of a change of form. 5e-324 is the
  // smallest positive double; the two values near 2.2e-308 are the smallest normal and the largest
  // subnormal. 9007199254740993 is 2^53 + 1, which no double holds, so it enters as
  // 9007199254740992.
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.1,
                                0.5,
                                100.0,
                                1e5,
                                999999.0,
                                1e6,
                                123456.7,
                                1234567.0,
                                1e-4,
                                1.25e-5,
                                9.9999e-5,
                                1e-5,
                                0.3,
                                2.0 / 3.0,
                                1e15,
                                1e16,
                                1e17,
                                1e21,
                                1e22,
                                1e23,
                                5e-324,
                                2.2250738585072014e-308,
                                2.2250738585072009e-308,
                                1.7976931348623157e308,
                                4.35,
                                0.15,
                                2.675,
                                9007199254740993.0,
                                -2.5,
                                -0.000123,
                                1.0 / 3.0,
                                3.14159265358979};
  // Starts at the smallest subnormal, 2^-1074, and std::ldexp gives each power exactly.
  for (int e = -1074; e <= 1023; e += 7) values.push_back(std::ldexp(1.0, e));
  for (int e = -320; e <= 308; e += 3) values.push_back(std::pow(10.0, e));
  // Growing by 1.37 gives 49 values with long fractions, the last about 1.8 million, past the
  // change of form at 1e6.
  for (double v = 0.5; v < 2e6; v *= 1.37) values.push_back(v);
  return values;
}

// Returns 2n values: n random bit patterns first, then n points of the plane.
std::vector<double> RandomValues(int n) {
  // The fixed seed repeats the same bit patterns on each run, so a failure can be reproduced.
  std::mt19937_64 random(24);
  std::vector<double> values;
  // Random bits spread evenly over the exponents, so tiny and huge values both turn up. About one
  // pattern in 2048 is an infinity or a NaN and is dropped, which is why the loop watches the size
  // and does not count rounds.
  while (static_cast<int>(values.size()) < n) {
    const double v = std::bit_cast<double>(random());
    if (std::isfinite(v)) values.push_back(v);
  }
  // Values of the size the program's views have.
  std::uniform_real_distribution<double> plane(-2.5, 2.5);
  for (int i = 0; i < n; ++i) values.push_back(plane(random));
  return values;
}

TEST(FloatText, ScientificEqualsTheLibrary) {
  for (const std::vector<double>& values : {EdgeValues(), RandomValues(20000)}) {
    for (const double v : values) {
      // Precision 16 means 17 significant digits, enough to tell any two doubles apart. 0 leaves
      // no fraction and 20 asks for digits beyond those 17.
      for (const int precision : {0, 1, 6, 15, 16, 20}) {
        ASSERT_EQ(common::portable::Scientific(v, precision), LibraryScientific(v, precision))
            << "precision " << precision;
      }
    }
  }
}

TEST(FloatText, ShortestEqualsTheLibrary) {
  for (const std::vector<double>& values : {EdgeValues(), RandomValues(50000)}) {
    for (const double v : values) {
      // On a failure the value is shown with 18 significant digits, as the shortest text is the
      // very thing in dispute.
      ASSERT_EQ(common::portable::ShortestGeneral(v), LibraryShortest(v))
          << LibraryScientific(v, 17);
    }
  }
}

TEST(FloatText, ParseEqualsTheLibrary) {
  // The two texts near 2.47e-324 lie just below and just above half the smallest double, so one
  // rounds to zero and the other up. 1.7976931348623158e308 still rounds to the largest double;
  // with a final 9 it overflows.
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "1",
                                    "0.1",
                                    "1e-400",
                                    "-1e-400",
                                    "1e400",
                                    "-1e400",
                                    "2.4703282292062327e-324",
                                    "2.4703282292062328e-324",
                                    "4.9406564584124654e-324",
                                    "1e-320",
                                    "0.0e999",
                                    "123.456e-7",
                                    "1.7976931348623158e308",
                                    "1.7976931348623159e308",
                                    "00012",
                                    "5",
                                    "-2.25"};
  for (const double v : RandomValues(20000)) texts.push_back(LibraryScientific(v, 16));
  for (const std::string& text : texts) {
    // std::from_chars leaves its target alone when the number is out of range, so both sides start
    // from the same 12345. For "1e400" ParseDouble must return true, set out_of_range and leave
    // value untouched.
    double expected = 12345.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), expected);
    const bool expected_range = result.ec == std::errc::result_out_of_range;
    double value = 12345.0;
    bool out_of_range = false;
    ASSERT_TRUE(common::portable::ParseDouble(text, value, out_of_range)) << text;
    EXPECT_EQ(out_of_range, expected_range) << text;
    // Comparing bits tells -0 from 0, which == would treat as equal.
    EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(expected)) << text;
  }
}

// A leading plus or blank is refused, as std::from_chars does. False means the text is no number;
// a number out of range returns true with its flag set.
TEST(FloatText, ParseRefusesWhatIsNoNumber) {
  for (const std::string text : {"", "+1", " 1", "x", "e5"}) {
    double value = 0;
    bool out_of_range = false;
    EXPECT_FALSE(common::portable::ParseDouble(text, value, out_of_range)) << text;
  }
}

}  // namespace
}  // namespace vexa::testing
