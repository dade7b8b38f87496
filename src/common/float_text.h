#pragma once

// Exact conversions between doubles and decimal text, for C++ libraries with and
// without the floating-point std::to_chars and std::from_chars (the library of the
// WebAssembly build has neither). Where the library has them they are used; elsewhere
// the portable forms below give the same text and the same values, built on the C
// library's printf and strtod, which round correctly (ties to even on the exact binary
// value) in glibc and in musl, the C library of the WebAssembly build.
//
// The portable forms are always compiled, so that the native tests can compare them
// with std::to_chars and std::from_chars.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vexa::common {

namespace portable {

// The value in scientific form with the given number of digits after the point, as
// std::to_chars(..., std::chars_format::scientific, precision) writes it:
// "d.ddde+XX", at least two exponent digits.
inline std::string Scientific(double value, int precision) {
  char text[512];
  const int length = std::snprintf(text, sizeof text, "%.*e", precision, value);
  return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The shortest text that reads back as the value, in the form std::to_chars(...,
// std::chars_format::general) gives it: the fewest significant digits that round-trip
// (the nearest such decimal), written in fixed form when the decimal exponent X of
// the first digit has -4 <= X < 6 and in scientific form otherwise, without trailing
// zeros.
inline std::string ShortestGeneral(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0.0) return sign + "0";
  // The fewest digits n of a decimal M x 10^k that reads back as the value. The nearest
  // n-digit decimal is the best; where it does not read back, its neighbour on the
  // value's side may (the interval that reads back is not centred on the value at a
  // power of two), and is then the nearest that does.
  const double magnitude = std::fabs(value);
  auto reads_back = [magnitude](unsigned long long m, int k) {
    char text[64];
    std::snprintf(text, sizeof text, "%llue%d", m, k);
    return std::strtod(text, nullptr) == magnitude;
  };
  auto read = [](unsigned long long m, int k) {
    char text[64];
    std::snprintf(text, sizeof text, "%llue%d", m, k);
    return std::strtod(text, nullptr);
  };
  unsigned long long mantissa = 0;
  int scale = 0;  // the power of ten of the mantissa's last digit
  for (int precision = 0; precision <= 16; ++precision) {
    const std::string text = Scientific(magnitude, precision);
    // text is "d[.ddd]e[+-]XX".
    const std::size_t e = text.find('e');
    std::string digits = text.substr(0, 1);
    if (e > 1) digits += text.substr(2, e - 2);
    mantissa = std::strtoull(digits.c_str(), nullptr, 10);
    scale = std::atoi(text.c_str() + e + 1) - precision;
    if (reads_back(mantissa, scale)) break;
    const unsigned long long neighbour =
        read(mantissa, scale) < magnitude ? mantissa + 1 : mantissa - 1;
    if (reads_back(neighbour, scale)) {
      mantissa = neighbour;
      break;
    }
  }
  std::string digits = std::to_string(mantissa);
  const int exponent = scale + static_cast<int>(digits.size()) - 1;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = sign;
  if (exponent < -4 || exponent >= 6) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    char exponent_text[16];
    std::snprintf(exponent_text, sizeof exponent_text, "e%c%02d", exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    return out + exponent_text;
  }
  if (exponent < 0) return out + "0." + std::string(-exponent - 1, '0') + digits;
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0');
  return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

// Reads a decimal number in the form std::from_chars takes in the general format
// (optional '-', digits with an optional point, optional exponent), rounding to
// nearest. Returns false when the text is no number; out_of_range is set, and value
// left alone, for a number beyond the largest double or too small for the smallest
// subnormal, as std::from_chars reports them.
inline bool ParseDouble(const std::string& text, double& value, bool& out_of_range) {
  out_of_range = false;
  if (text.empty() || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
    return false;
  errno = 0;
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return false;
  if (errno == ERANGE) {
    // strtod reports ERANGE for overflow and for results that lose precision in the
    // subnormal range; std::from_chars only for infinity and for zero from a nonzero
    // text.
    if (std::isinf(parsed) || parsed == 0.0) {
      bool nonzero = false;
      for (const char* c = text.c_str(); c != end && *c != 'e' && *c != 'E'; ++c)
        nonzero = nonzero || (*c >= '1' && *c <= '9');
      if (std::isinf(parsed) || nonzero) {
        out_of_range = true;
        return true;
      }
    }
  }
  value = parsed;
  return true;
}

}  // namespace portable

// Whether the C++ library converts floating-point values with std::to_chars and
// std::from_chars.
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
inline constexpr bool kLibraryFloatChars = true;
#else
inline constexpr bool kLibraryFloatChars = false;
#endif

inline std::string ScientificText(double value, int precision) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  char text[512];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, precision);
  return std::string(text, result.ptr);
#else
  return portable::Scientific(value, precision);
#endif
}

inline std::string ShortestGeneralText(double value) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
  return std::string(text, result.ptr);
#else
  return portable::ShortestGeneral(value);
#endif
}

inline bool ParseDoubleText(const std::string& text, double& value, bool& out_of_range) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  out_of_range = false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) out_of_range = true;
  return result.ec == std::errc() || out_of_range;
#else
  return portable::ParseDouble(text, value, out_of_range);
#endif
}

}  // namespace vexa::common
