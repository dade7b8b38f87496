/*
 * Turns a run-time error number into a text that lives as long as the program, so callers may keep
 * the pointer and must not free it. DosErrorText first tries the numbers that have words of their
 * own, then a table of "Error <n>" texts filled at compile time, and last one fixed text for
 * numbers outside the table. Nothing is allocated or written at run time.
 */
#include "hardware/dos_errors.h"

#include <array>
#include <cstddef>

namespace vexa::hardware {

namespace {

// Constant "Error <n>" texts for the numbers the run-time can raise (0 to 255) that
// have no words of their own, built when compiling.
constexpr std::size_t kNumberedTexts = 256;
using NumberedText = std::array<char, 10>;  // "Error 255" and its NUL

constexpr std::array<NumberedText, kNumberedTexts> MakeNumberedTexts() {
  std::array<NumberedText, kNumberedTexts> texts{};
  for (std::size_t n = 0; n < kNumberedTexts; ++n) {
    NumberedText& text = texts[n];
    const char prefix[] = "Error ";
    std::size_t at = 0;
    for (; prefix[at] != '\0'; ++at) text[at] = prefix[at];
    // Leading zeros are left out: 7 writes one digit, 42 writes 4 and 2, and 205 writes 2, 0 and
    // 5. Three digits are the most that fit before the NUL.
    if (n >= 100) text[at++] = static_cast<char>('0' + n / 100);
    if (n >= 10) text[at++] = static_cast<char>('0' + n / 10 % 10);
    text[at++] = static_cast<char>('0' + n % 10);
    text[at] = '\0';
  }
  return texts;
}

constexpr std::array<NumberedText, kNumberedTexts> kNumberedTextTable = MakeNumberedTexts();

}  // namespace

const char* DosErrorText(int number) {
  switch (number) {
    case kErrIllegalCall:
      return "Illegal call";
    case kErrOverflow:
      return "Overflow";
    case kErrDivisionByZero:
      return "Division by zero";
    case kErrFileNotFound:
      return "File not found";
    case kErrBadFileMode:
      return "Bad file mode";
    case kErrDiskFull:
      return "Disk full";
    case kErrInputPastEnd:
      return "Input past end";
    case kErrTooManyFiles:
      return "Too many files";
    case kErrPermissionDenied:
      return "Permission denied";
    case kErrDiskNotReady:
      return "Disk not ready";
    case kErrMediaError:
      return "Disk media error";
    case kErrAccessError:
      return "File access error";
    case kErrPathNotFound:
      return "Path not found";
    default:
      break;
  }
  // Testing the range first keeps the index inside the table; -1 and 256 both fall through to the
  // last return.
  if (number >= 0 && static_cast<std::size_t>(number) < kNumberedTexts) {
    return kNumberedTextTable[static_cast<std::size_t>(number)].data();
  }
  return "Unknown error";
}

}  // namespace vexa::hardware
