#pragma once

#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace vexa::dos {

// The operating-system calls behind the machine's files, one virtual function each, so
// that a test can stand in for the disk: fail the n-th call with a chosen error, end
// the process there as kill -9 would, or cut the power there, which also loses what
// was never synced. Each returns what the system call returns
// and leaves errno set when it fails. Names are relative to the folder descriptor.
class FileOps {
 public:
  virtual ~FileOps() = default;

  virtual int OpenAt(int folder, const std::string& name, int flags, mode_t mode);
  virtual ssize_t Read(int fd, void* data, std::size_t size);
  virtual ssize_t Write(int fd, const void* data, std::size_t size);
  virtual int Sync(int fd);
  virtual int Close(int fd);
  virtual int Stat(int fd, struct stat& info);
  virtual int StatAt(int folder, const std::string& name, struct stat& info, int flags);
  virtual int ChangeMode(int fd, mode_t mode);
  virtual int RenameAt(int folder, const std::string& from, const std::string& to);
  virtual int LinkAt(int folder, const std::string& from, const std::string& to);
  virtual int UnlinkAt(int folder, const std::string& name);
  virtual ssize_t ReadLinkAt(int folder, const std::string& name, std::string& target);
  virtual int Lock(int fd, int operation);
  // The names in an open folder, without "." and "..".
  virtual int ListFolder(int folder, std::vector<std::string>& names);
};

}  // namespace vexa::dos
