#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "common/result.h"
#include "dos/file_ops.h"

namespace vexa::exporter {

// A file an export writes, made so that a reader never sees part of it and nothing but
// a regular file is ever replaced:
// - The name may be new, a regular file (replaced), or a symbolic link that leads to a
//   regular file (the file it leads to is replaced and the link stays a link). Anything
//   else there, a device, a named pipe, a folder or a link to one of them or to nothing,
//   is refused without being opened, so that no open waits for a reader.
// - The data goes to an unnamed file in the target's folder, which a process that is
//   killed cannot leave behind; it gets a name only when complete. Where the file system
//   has no unnamed files, it is a short temporary name (".vxt-" and six letters, so that
//   a name of any length can be written), locked while its writer lives.
// - Opening removes the temporary files of writers that are gone (no lock held) from
//   the folder; those of live writers stay.
// - The data reaches the disk before the file takes the name, and the folder after, so
//   that after a power cut the name holds the old file or the whole new one.
// Every call to the system goes through the file operations given, which must outlive
// the file; a test injects faults under them.
class OutputFile {
 public:
  // With unnamed = false the short temporary name is used even where the file system
  // has unnamed files, as on one that has none.
  static Result<std::unique_ptr<OutputFile>> Open(dos::FileOps& ops, const std::string& path,
                                                  bool unnamed = true);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The stream to write the file's data to.
  std::FILE* stream() const { return stream_; }
  // Closes the stream and puts the file in place of the name. Until this has
  // succeeded, the name holds what it held before.
  Status Commit();

  // Whether a name is one of the short temporary names.
  static bool IsTemporaryName(const std::string& name);

 private:
  explicit OutputFile(dos::FileOps& ops) : ops_(ops) {}
  void Discard();
  // The stream's way to the file: every byte goes through the file operations.
  static ssize_t WriteToFile(void* cookie, const char* data, std::size_t size);
  static int SeekInFile(void* cookie, off64_t* offset, int whence);
  Status NameTheUnnamedFile();

  dos::FileOps& ops_;
  std::string path_;       // the name as given
  std::string target_;     // the regular file's name in its folder (after links)
  std::string folder_;     // the target's folder
  std::string temporary_;  // the temporary name in the folder, when the file has one
  std::FILE* stream_ = nullptr;
  int folder_fd_ = -1;
  int fd_ = -1;
  int write_error_ = 0;  // the errno of the first write that failed
  bool committed_ = false;
};

}  // namespace vexa::exporter
