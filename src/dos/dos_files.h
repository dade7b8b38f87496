#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "dos/file_ops.h"
#include "hardware/dos_errors.h"

namespace vexa::dos {

// The error number for an operating-system error (errno) of an open, read or write.
int DosErrorFromErrno(int error_number, bool opening_for_input);

// The folder part of a path: everything before the last slash, "/" for a file in the
// root and "." for a bare name; and the name after it.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// The whole of a plain file in an open folder. A folder, a device or a pipe is refused
// as an access error, and so is a file larger than the program ever reads.
Result<std::vector<uint8_t>> ReadPlainFileAt(FileOps& ops, int folder, const std::string& name);

// The program's file 1: one file open at a time, for output (created or replaced) or
// for input. Every write goes to the operating system at once, without buffering.
class DosFile {
 public:
  explicit DosFile(FileOps* ops) : ops_(ops) {}
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();

  void set_ops(FileOps* ops) { ops_ = ops; }

  Status OpenForOutput(const std::string& path);
  Status OpenForInput(const std::string& path);
  Status Close();
  bool is_open() const { return fd_ >= 0 || input_open_; }

  Status Write(const void* data, std::size_t size);
  // Forces the written data to the disk.
  Status Flush();

  // Input: the whole file is read at open; these walk through it.
  bool AtEnd() const { return position_ >= contents_.size(); }
  int Peek() const { return AtEnd() ? -1 : contents_[position_]; }
  int Get() { return AtEnd() ? -1 : contents_[position_++]; }
  const std::vector<uint8_t>& contents() const { return contents_; }
  std::size_t position() const { return position_; }
  void Seek(std::size_t position) { position_ = position; }

 private:
  FileOps* ops_;
  int fd_ = -1;
  bool output_ = false;
  bool input_open_ = false;
  std::vector<uint8_t> contents_;
  std::size_t position_ = 0;
};

// File-system operations beyond file 1.
Status RenameFile(const std::string& from, const std::string& to);
Status RemoveFile(const std::string& path);  // a missing file is no error
// Forces the folder that holds path to the disk (after a rename into it).
Status FlushFolderOf(const std::string& path);

}  // namespace vexa::dos
