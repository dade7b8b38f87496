#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vexa::platform {

// The one rule by which numbers become text. The core form has no blanks ("-1", "2.55",
// ".375", "5E-002"); the screen form adds a blank before a value of zero or more and
// one blank after every value.
std::string NumberCore(double value);
std::string NumberCore(int value);
std::string NumberScreen(double value);
std::string NumberScreen(int value);

// The side-length format "#.##############^^^^" and the coordinate format
// "+#.#############^^^^": 20 characters each, or "%" and the core text and a blank when
// the value does not fit.
std::string FormatSide(double value);
std::string FormatCoordinate(double value);

// The number reader: skips leading blanks and converts the longest beginning of the
// text that forms a number (sign, digits, point, fraction, exponent with E or D). A
// text that does not begin with a number gives 0; a number too large for a double
// gives the largest double of its sign. When consumed is given it receives the number
// of characters used (blanks included).
double ParseNumber(std::string_view text, std::size_t* consumed = nullptr);

// The number reader of data files: from position, skips blanks, reads one number as
// ParseNumber does (a field with no number in it reads as 0), which ends at a comma, a
// blank, a CR or a LF; then skips blanks and tabs and one line end (CR, LF, CR LF or
// LF CR) or one comma. Returns false, leaving position, when nothing is left to read
// (DataAtEnd).
bool ReadDataNumber(std::span<const uint8_t> bytes, std::size_t& position, double& value);
// True when no byte is left at position or the next byte is 1Ah.
bool DataAtEnd(std::span<const uint8_t> bytes, std::size_t position);

// Upper-cases the letters a..z of every character, the second character of an
// extended key included; all other characters stay as they are.
std::string UpperCase(std::string text);

// A text field: the text up to the first comma, leading blanks removed.
std::string TextField(std::string_view text);

// Conversion of a double to a 16-bit integer: nearest, ties to even. The saturating
// form takes the nearest value that fits; the checked form reports overflow by
// returning false.
int16_t RoundToInt16Saturating(double value);
bool RoundToInt16Checked(double value, int16_t& result);

}  // namespace vexa::platform
