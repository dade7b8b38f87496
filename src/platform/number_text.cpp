#include "platform/number_text.h"

#include "common/float_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace vexa::platform {

namespace {

// A nonzero finite magnitude rounded to 16 significant decimal digits: the value is
// d1.d2...d16 x 10^exponent, digits holding d1..d16 with d1 nonzero.
struct Decimal16 {
  char digits[16];
  int exponent;
};

// The scientific text rounds correctly (ties to even on the exact binary value), which
// is the rounding the number text is defined by.
Decimal16 RoundTo16Digits(double magnitude) {
  const std::string text = common::ScientificText(magnitude, 15);
  // The text is "d.ddddddddddddddde[+-]x...".
  Decimal16 decimal{};
  decimal.digits[0] = text[0];
  for (int i = 1; i < 16; ++i) decimal.digits[i] = text[i + 1];
  const char* exponent_text = text.c_str() + 18;  // the exponent sign, after the "e"
  if (*exponent_text == '+') ++exponent_text;
  std::from_chars(exponent_text, text.c_str() + text.size(), decimal.exponent);
  return decimal;
}

// Digits after trimming the zeros at the end.
std::string_view TrimTrailingZeros(std::string_view digits) {
  while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
  return digits;
}

std::string ExponentForm(bool negative, const Decimal16& decimal) {
  std::string text = negative ? "-" : "";
  text += decimal.digits[0];
  const std::string_view rest = TrimTrailingZeros(std::string_view(decimal.digits + 1, 15));
  if (!rest.empty()) {
    text += '.';
    text += rest;
  }
  const int magnitude = std::abs(decimal.exponent);
  text += decimal.exponent < 0 ? "E-" : "E+";
  text += static_cast<char>('0' + magnitude / 100);
  text += static_cast<char>('0' + magnitude / 10 % 10);
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}

// For rounded magnitudes from 0.1 up to (not including) 10^16, so exponent is -1..15.
std::string FixedForm(bool negative, const Decimal16& decimal) {
  const std::string_view digits(decimal.digits, 16);
  const std::size_t before_point = static_cast<std::size_t>(decimal.exponent + 1);
  std::string text = negative ? "-" : "";
  text += digits.substr(0, before_point);
  const std::string_view after_point = TrimTrailingZeros(digits.substr(before_point));
  if (!after_point.empty()) {
    text += '.';
    text += after_point;
  }
  return text;
}

// A whole value of magnitude below 10^16 fits an int64_t exactly.
constexpr double kWholeLimit = 1e16;

bool IsBlank(char c) {
  return c == ' ';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The exponent forms of the two panel formats have two exponent digits. A value whose
// decimal exponent needs three (below 1E-99 or from 1E+100 on) does not fit, exactly
// like a value whose rounding carries into a second digit before the point, and gets
// the "%" text with the full number.
std::string DoesNotFit(double value) {
  return "%" + NumberCore(value) + " ";
}

// Shared by the side and coordinate formats: the mantissa rounded half-up to
// kept_digits significant digits, after the 16-digit rounding.
std::string FormatExponential(double value, int kept_digits, bool with_sign) {
  if (!std::isfinite(value)) return DoesNotFit(value);
  const bool negative = value < 0;
  std::string digits(static_cast<std::size_t>(kept_digits), '0');
  int exponent = 0;
  if (value != 0) {
    const Decimal16 decimal = RoundTo16Digits(std::fabs(value));
    digits.assign(decimal.digits, static_cast<std::size_t>(kept_digits));
    exponent = decimal.exponent;
    if (decimal.digits[kept_digits] >= '5') {
      int i = kept_digits - 1;
      for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i) {
        digits[static_cast<std::size_t>(i)] = '0';
      }
      if (i < 0) return DoesNotFit(value);  // 9.99...9 became 10.00...0
      ++digits[static_cast<std::size_t>(i)];
    }
    if (exponent < -99 || exponent > 99) return DoesNotFit(value);
  }
  std::string text;
  if (with_sign) text += negative ? '-' : '+';
  text += digits[0];
  text += '.';
  text.append(digits, 1);
  const int magnitude = std::abs(exponent);
  text += exponent < 0 ? "E-" : "E+";
  text += static_cast<char>('0' + magnitude / 10);
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}

// The decimal exponent of the first significant digit of a number written as
// integer_digits.fraction_digits x 10^exponent, for telling an overflow from an
// underflow; the digits are not all zero.
long long LeadingDigitPower(std::string_view integer_digits, std::string_view fraction_digits,
                            long long exponent) {
  const std::size_t first = integer_digits.find_first_not_of('0');
  if (first != std::string_view::npos) {
    return exponent + static_cast<long long>(integer_digits.size() - first) - 1;
  }
  return exponent - static_cast<long long>(fraction_digits.find_first_not_of('0')) - 1;
}

}  // namespace

std::string NumberCore(int value) {
  return std::to_string(value);
}

std::string NumberCore(double value) {
  // The panel and the file never hold these; the texts make a fault visible rather
  // than passing for a number.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  if (value == 0) return "0";  // also negative zero
  const double magnitude = std::fabs(value);
  if (magnitude < kWholeLimit && std::trunc(value) == value) {
    return std::to_string(static_cast<long long>(value));
  }
  const Decimal16 decimal = RoundTo16Digits(magnitude);
  // The form is chosen by the rounded value, not by the double itself, so that the
  // digits shown and the form always agree: 0.09999999999999999 keeps its 16 nines
  // below 0.1 and is written with an exponent.
  if (decimal.exponent >= -1 && decimal.exponent <= 15) return FixedForm(value < 0, decimal);
  return ExponentForm(value < 0, decimal);
}

std::string NumberScreen(double value) {
  return (value < 0 ? "" : " ") + NumberCore(value) + " ";
}

std::string NumberScreen(int value) {
  return (value < 0 ? "" : " ") + NumberCore(value) + " ";
}

std::string FormatSide(double value) {
  if (value < 0) return DoesNotFit(value);
  return FormatExponential(value, 15, false);
}

std::string FormatCoordinate(double value) {
  return FormatExponential(value, 14, true);
}

double ParseNumber(std::string_view text, std::size_t* consumed) {
  std::size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  const std::size_t blanks = at;
  if (consumed != nullptr) *consumed = blanks;

  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const std::size_t integer_start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  const std::string_view integer_digits = text.substr(integer_start, at - integer_start);
  std::string_view fraction_digits;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction_start = ++at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    fraction_digits = text.substr(fraction_start, at - fraction_start);
  }
  if (integer_digits.empty() && fraction_digits.empty()) return 0;

  // An exponent letter belongs to the number only when digits follow it.
  std::string_view exponent_digits;
  bool exponent_negative = false;
  if (at < text.size() &&
      (text[at] == 'E' || text[at] == 'e' || text[at] == 'D' || text[at] == 'd')) {
    std::size_t probe = at + 1;
    bool sign_negative = false;
    if (probe < text.size() && (text[probe] == '+' || text[probe] == '-')) {
      sign_negative = text[probe] == '-';
      ++probe;
    }
    const std::size_t digits_start = probe;
    while (probe < text.size() && IsDigit(text[probe])) ++probe;
    if (probe > digits_start) {
      exponent_digits = text.substr(digits_start, probe - digits_start);
      exponent_negative = sign_negative;
      at = probe;
    }
  }
  if (consumed != nullptr) *consumed = at;

  // A clean copy in the form std::from_chars and strtod take: no "+", "e" for the exponent, at
  // least one digit before a point.
  std::string clean;
  clean.reserve(at - blanks + 2);
  if (negative) clean += '-';
  clean += integer_digits.empty() ? std::string_view("0") : integer_digits;
  if (!fraction_digits.empty()) {
    clean += '.';
    clean += fraction_digits;
  }
  if (!exponent_digits.empty()) {
    clean += 'e';
    if (exponent_negative) clean += '-';
    clean += exponent_digits;
  }
  double value = 0;
  bool out_of_range = false;
  common::ParseDoubleText(clean, value, out_of_range);
  if (out_of_range) {
    // Only a value beyond the largest double or below the smallest subnormal lands
    // here. The exponent is clamped far beyond either limit so that it cannot overflow
    // while it is read.
    long long exponent = 0;
    for (const char c : exponent_digits) {
      exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
    }
    if (exponent_negative) exponent = -exponent;
    const bool too_large = LeadingDigitPower(integer_digits, fraction_digits, exponent) > 0;
    const double limit = too_large ? std::numeric_limits<double>::max() : 0.0;
    value = negative ? -limit : limit;
  }
  return value;
}

bool DataAtEnd(std::span<const uint8_t> bytes, std::size_t position) {
  return position >= bytes.size() || bytes[position] == 0x1a;
}

bool ReadDataNumber(std::span<const uint8_t> bytes, std::size_t& position, double& value) {
  std::size_t at = position;
  while (at < bytes.size() && bytes[at] == ' ') ++at;
  if (DataAtEnd(bytes, at)) return false;

  // The field runs to its terminator. Whatever follows the number inside the field
  // ("12abc") is passed over, and a field that holds no number at all still moves the
  // position on, so garbage cannot stall the reader. The end-of-file byte also ends a
  // field, so that DataAtEnd sees it afterwards.
  const std::size_t field_start = at;
  while (at < bytes.size() && bytes[at] != ',' && bytes[at] != ' ' && bytes[at] != '\r' &&
         bytes[at] != '\n' && bytes[at] != 0x1a) {
    ++at;
  }
  value = ParseNumber(std::string_view(reinterpret_cast<const char*>(bytes.data()) + field_start,
                                       at - field_start));

  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t')) ++at;
  if (at < bytes.size()) {
    const uint8_t c = bytes[at];
    if (c == ',') {
      ++at;
    } else if (c == '\r' || c == '\n') {
      ++at;
      const uint8_t partner = c == '\r' ? '\n' : '\r';
      if (at < bytes.size() && bytes[at] == partner) ++at;
    }
  }
  position = at;
  return true;
}

std::string TextField(std::string_view text) {
  text = text.substr(0, text.find(','));
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

namespace {

// Nearest integer, ties to even, by an explicit rule so that the result does not
// depend on the floating-point rounding mode. Subtracting the floor is exact for every
// finite double; infinities come out unchanged.
double RoundHalfEven(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;
  if (fraction > 0.5) return below + 1;
  if (fraction < 0.5) return below;
  return std::fmod(below, 2.0) == 0 ? below : below + 1;
}

}  // namespace

// NaN has no nearest integer; it gives 0, the value a field without a number reads as.
int16_t RoundToInt16Saturating(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = RoundHalfEven(value);
  if (rounded <= std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  if (rounded >= std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  return static_cast<int16_t>(rounded);
}

bool RoundToInt16Checked(double value, int16_t& result) {
  if (std::isnan(value)) return false;
  const double rounded = RoundHalfEven(value);
  if (rounded < std::numeric_limits<int16_t>::min() ||
      rounded > std::numeric_limits<int16_t>::max()) {
    return false;
  }
  result = static_cast<int16_t>(rounded);
  return true;
}

std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace vexa::platform
