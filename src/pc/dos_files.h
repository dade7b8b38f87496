#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hardware/dos_errors.h"

namespace vexa::pc {

// A failed file operation, with its DOS error number.
struct DosError {
  int number;
};

// The error number for an operating-system error (errno) of an open, read or write.
int DosErrorFromErrno(int error_number, bool opening_for_input);

// The program's file 1: one file open at a time, for output (created or replaced) or
// for input. Every write goes to the operating system at once, without buffering.
// Each operation throws DosError on failure.
class DosFile {
 public:
  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();

  void OpenForOutput(const std::string& path);
  void OpenForInput(const std::string& path);
  void Close();
  bool is_open() const { return fd_ >= 0; }

  void Write(const void* data, std::size_t size);
  // Forces the written data to the disk.
  void Flush();

  // Input: the whole file is read at open; these walk through it.
  bool AtEnd() const { return position_ >= contents_.size(); }
  int Peek() const { return AtEnd() ? -1 : contents_[position_]; }
  int Get() { return AtEnd() ? -1 : contents_[position_++]; }
  const std::vector<uint8_t>& contents() const { return contents_; }
  std::size_t position() const { return position_; }
  void Seek(std::size_t position) { position_ = position; }

 private:
  int fd_ = -1;
  std::vector<uint8_t> contents_;
  std::size_t position_ = 0;
};

// File-system operations beyond file 1, used to replace a file set safely.
void RenameFile(const std::string& from, const std::string& to);
void RemoveFile(const std::string& path);  // ignores a missing file
// Forces the folder that holds path to the disk (after a rename into it).
void FlushFolderOf(const std::string& path);

}  // namespace vexa::pc
