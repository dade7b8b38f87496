#pragma once

// The DOS error numbers as the language run-time reports them, and their texts. The
// machine's files raise them, the run-time services pass them on and the program shows
// them; each is named here, once.
namespace vexa::hardware {

enum DosErrorNumber : int {
  kErrIllegalCall = 5,
  kErrOverflow = 6,
  kErrDivisionByZero = 11,
  kErrFileNotFound = 53,
  kErrBadFileMode = 54,
  kErrDiskFull = 61,
  kErrInputPastEnd = 62,
  kErrTooManyFiles = 67,
  kErrPermissionDenied = 70,
  kErrDiskNotReady = 71,
  kErrMediaError = 72,
  kErrAccessError = 75,
  kErrPathNotFound = 76,
};

// A short description of an error number, at most 19 characters ("File not found"),
// "Error <n>" for a number without words of its own.
const char* DosErrorText(int number);

}  // namespace vexa::hardware
