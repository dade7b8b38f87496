#pragma once

#include <chrono>
#include <functional>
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
  virtual off_t Seek(int fd, off_t offset, int whence);
  virtual int Sync(int fd);
  virtual int Close(int fd);
  virtual int Stat(int fd, struct stat& info);
  virtual int StatAt(int folder, const std::string& name, struct stat& info, int flags);
  virtual int ChangeMode(int fd, mode_t mode);
  virtual int RenameAt(int folder, const std::string& from, const std::string& to);
  virtual int LinkAt(int folder, const std::string& from, const std::string& to);
  // Gives a file opened without a name (O_TMPFILE) a name in the folder; fails with
  // EEXIST when the name is taken.
  virtual int NameOpenFile(int fd, int folder, const std::string& name);
  virtual int UnlinkAt(int folder, const std::string& name);
  virtual ssize_t ReadLinkAt(int folder, const std::string& name, std::string& target);
  // A lock held by another process is waited for, but for lock_wait at most; then the
  // call fails with EWOULDBLOCK. A folder anyone may read is a folder anyone may lock.
  virtual int Lock(int fd, int operation);
  // The names in an open folder, without "." and "..".
  virtual int ListFolder(int folder, std::vector<std::string>& names);

  void set_lock_wait(std::chrono::milliseconds wait) { lock_wait_ = wait; }
  // Asked while a lock is waited for; true ends the wait (the call fails with EINTR), as
  // Ctrl+C in the window does.
  void set_wait_ended(std::function<bool()> ended) { wait_ended_ = std::move(ended); }

 private:
  std::chrono::milliseconds lock_wait_{10000};
  std::function<bool()> wait_ended_;
};

}  // namespace vexa::dos
