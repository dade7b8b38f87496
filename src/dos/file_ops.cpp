#include "dos/file_ops.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vexa::dos {

// Calls interrupted by a signal are repeated here, so that no caller sees EINTR. Linux
// closes the descriptor even when close reports EINTR, so close is not repeated.

int FileOps::OpenAt(int folder, const std::string& name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t FileOps::Read(int fd, void* data, std::size_t size) {
  ssize_t got;
  do {
    got = ::read(fd, data, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

ssize_t FileOps::Write(int fd, const void* data, std::size_t size) {
  ssize_t written;
  do {
    written = ::write(fd, data, size);
  } while (written < 0 && errno == EINTR);
  return written;
}

int FileOps::Sync(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result;
}

int FileOps::Close(int fd) {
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
  return ::linkat(folder, from.c_str(), folder, to.c_str(), 0);
}

int FileOps::UnlinkAt(int folder, const std::string& name) {
  return ::unlinkat(folder, name.c_str(), 0);
}

ssize_t FileOps::ReadLinkAt(int folder, const std::string& name, std::string& target) {
  char buffer[4096];
  const ssize_t length = ::readlinkat(folder, name.c_str(), buffer, sizeof buffer);
  if (length < 0) return length;
  if (static_cast<std::size_t>(length) == sizeof buffer) {
    errno = ENAMETOOLONG;
    return -1;
  }
  target.assign(buffer, static_cast<std::size_t>(length));
  return length;
}

int FileOps::Lock(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

int FileOps::ListFolder(int folder, std::vector<std::string>& names) {
  // The listing gets a descriptor of its own, since closedir closes the one it holds.
  const int copy = ::dup(folder);
  if (copy < 0) return -1;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return -1;
  }
  ::rewinddir(dir);
  names.clear();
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
