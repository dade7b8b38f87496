/*
 * Passes file operations to the operating system and reports failure the POSIX way, as a negative
 * result with the reason in errno, so a caller must read errno before making another call. The
 * calls that take a folder descriptor resolve a relative name against it, or against the current
 * directory when given AT_FDCWD. Lock adds a bounded wait and ListFolder gathers a whole listing;
 * the others stay close to one system call each.
 */
#include "dos/file_ops.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "dos/retry.h"

namespace vexa::dos {

// Calls interrupted by a signal are repeated here (a bounded number of times, see
// retry.h). Linux closes the descriptor even when close reports EINTR, so close is not
// repeated.

int FileOps::OpenAt(int folder, const std::string& name, int flags, mode_t mode) {
  return RetryInterrupted([&] { return ::openat(folder, name.c_str(), flags | O_CLOEXEC, mode); });
}

ssize_t FileOps::Read(int fd, void* data, std::size_t size) {
  return RetryInterrupted([&] { return ::read(fd, data, size); });
}

ssize_t FileOps::Write(int fd, const void* data, std::size_t size) {
  return RetryInterrupted([&] { return ::write(fd, data, size); });
}

off_t FileOps::Seek(int fd, off_t offset, int whence) {
  return ::lseek(fd, offset, whence);
}

int FileOps::Sync(int fd) {
  return RetryInterrupted([&] { return ::fsync(fd); });
}

int FileOps::Close(int fd) {
  // EINTR counts as success because the descriptor is already gone; closing the number again could
  // hit a file opened since.
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return -1;
}

int FileOps::Stat(int fd, struct stat& info) {
  return ::fstat(fd, &info);
}

int FileOps::StatAt(int folder, const std::string& name, struct stat& info, int flags) {
  return ::fstatat(folder, name.c_str(), &info, flags);
}

int FileOps::ChangeMode(int fd, mode_t mode) {
  return ::fchmod(fd, mode);
}

int FileOps::RenameAt(int folder, const std::string& from, const std::string& to) {
  return ::renameat(folder, from.c_str(), folder, to.c_str());
}

int FileOps::LinkAt(int folder, const std::string& from, const std::string& to) {
  // Unlike RenameAt, which replaces an existing target, this fails with EEXIST when the new name
  // is taken.
  return ::linkat(folder, from.c_str(), folder, to.c_str(), 0);
}

int FileOps::NameOpenFile(int fd, int folder, const std::string& name) {
  // The descriptor's entry in /proc is the way to an unnamed file that needs no
  // privilege; AT_EMPTY_PATH would need one.
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  // The /proc entry is a symbolic link, so it must be followed to reach the open file itself.
  return ::linkat(AT_FDCWD, proc.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
}

int FileOps::UnlinkAt(int folder, const std::string& name) {
  return ::unlinkat(folder, name.c_str(), 0);
}

ssize_t FileOps::ReadLinkAt(int folder, const std::string& name, std::string& target) {
  char buffer[4096];
  const ssize_t length = ::readlinkat(folder, name.c_str(), buffer, sizeof buffer);
  if (length < 0) return length;
  // readlinkat cuts a long target without an error, so a full buffer may be incomplete: 4095 bytes
  // are accepted, 4096 are refused.
  if (static_cast<std::size_t>(length) == sizeof buffer) {
    errno = ENAMETOOLONG;
    return -1;
  }
  target.assign(buffer, static_cast<std::size_t>(length));
  return length;
}

int FileOps::Lock(int fd, int operation) {
  const auto deadline = std::chrono::steady_clock::now() + lock_wait_;
  for (;;) {
    // Polling without blocking lets the deadline and wait_ended_ end the wait. The lock is tried
    // once even when lock_wait_ is zero.
    const int result = RetryInterrupted([&] { return ::flock(fd, operation | LOCK_NB); });
    if (result == 0 || errno != EWOULDBLOCK || (operation & LOCK_NB) != 0) return result;
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = EWOULDBLOCK;
      return -1;
    }
    if (wait_ended_ && wait_ended_()) {
      errno = EINTR;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int FileOps::ListFolder(int folder, std::vector<std::string>& names) {
  // The listing gets a descriptor of its own, since closedir closes the one it holds.
  const int copy = ::dup(folder);
  if (copy < 0) return -1;
  // The copy shares its read position with folder, so without the rewind a second listing would
  // start where the first ended.
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return -1;
  }
  ::rewinddir(dir);
  names.clear();
  // readdir returns null both at the end and on failure; only errno tells them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return 0;
}

}  // namespace vexa::dos
