#pragma once

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "dos/file_ops.h"

namespace vexa::testing {

// The machine's file operations with faults: the call with a given number (counted
// from 1) fails with a chosen error, and the call with another number ends the process
// on the spot with no clean-up run, as a power cut or kill -9 would. With no number
// set it only counts.
class FaultFileOps : public dos::FileOps {
 public:
  void FailAt(long call, int error_number) {
    fail_at_ = call;
    error_ = error_number;
  }
  // For a forked child: the process ends with this status at the call.
  void StopAt(long call, int exit_status = 0) {
    stop_at_ = call;
    exit_status_ = exit_status;
  }
  long calls() const { return calls_; }
  // The number of the first call that created a file whose name begins so, 0 if none.
  long first_create_of(const std::string& prefix) const {
    for (const auto& [call, name] : created_)
      if (name.starts_with(prefix)) return call;
    return 0;
  }
  bool fault_hit() const { return hit_; }

  int OpenAt(int folder, const std::string& name, int flags, mode_t mode) override {
    if (Hit()) return -1;
    if ((flags & O_CREAT) != 0) created_.emplace_back(calls_, name);
    return FileOps::OpenAt(folder, name, flags, mode);
  }
  ssize_t Read(int fd, void* data, std::size_t size) override {
    return Hit() ? -1 : FileOps::Read(fd, data, size);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    return Hit() ? -1 : FileOps::Write(fd, data, size);
  }
  off_t Seek(int fd, off_t offset, int whence) override {
    return Hit() ? -1 : FileOps::Seek(fd, offset, whence);
  }
  // A stop ends only the process; the system keeps what it wrote, with or without a
  // sync. So a sync is counted but not waited for, which keeps the tests fast.
  int Sync(int) override { return Hit() ? -1 : 0; }
  // A failed close still releases the descriptor, as on Linux.
  int Close(int fd) override {
    if (Hit()) {
      FileOps::Close(fd);
      errno = error_;
      return -1;
    }
    return FileOps::Close(fd);
  }
  int Stat(int fd, struct stat& info) override { return Hit() ? -1 : FileOps::Stat(fd, info); }
  int StatAt(int folder, const std::string& name, struct stat& info, int flags) override {
    return Hit() ? -1 : FileOps::StatAt(folder, name, info, flags);
  }
  int ChangeMode(int fd, mode_t mode) override {
    return Hit() ? -1 : FileOps::ChangeMode(fd, mode);
  }
  int RenameAt(int folder, const std::string& from, const std::string& to) override {
    return Hit() ? -1 : FileOps::RenameAt(folder, from, to);
  }
  int LinkAt(int folder, const std::string& from, const std::string& to) override {
    return Hit() ? -1 : FileOps::LinkAt(folder, from, to);
  }
  int NameOpenFile(int fd, int folder, const std::string& name) override {
    return Hit() ? -1 : FileOps::NameOpenFile(fd, folder, name);
  }
  int UnlinkAt(int folder, const std::string& name) override {
    return Hit() ? -1 : FileOps::UnlinkAt(folder, name);
  }
  ssize_t ReadLinkAt(int folder, const std::string& name, std::string& target) override {
    return Hit() ? -1 : FileOps::ReadLinkAt(folder, name, target);
  }
  int Lock(int fd, int operation) override { return Hit() ? -1 : FileOps::Lock(fd, operation); }
  int ListFolder(int folder, std::vector<std::string>& names) override {
    return Hit() ? -1 : FileOps::ListFolder(folder, names);
  }

 private:
  bool Hit() {
    ++calls_;
    if (calls_ == stop_at_) ::_exit(exit_status_);
    if (calls_ != fail_at_) return false;
    hit_ = true;
    errno = error_;
    return true;
  }

  long fail_at_ = 0;
  long stop_at_ = 0;
  int error_ = EIO;
  int exit_status_ = 0;
  long calls_ = 0;
  bool hit_ = false;
  std::vector<std::pair<long, std::string>> created_;
};

}  // namespace vexa::testing
