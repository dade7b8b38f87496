#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace vexa {

// Opens a file for one of the program's outputs (a screenshot, a dump, a recording) and
// empties it: a new file, or a regular file that is there, or one a link leads to.
// Anything else at the name is refused: a device is not written to, and a named pipe is
// not waited on until a reader comes (the open does not block, and a pipe without a
// reader fails at once). Returns the descriptor, or -1 with errno set (EINVAL for a name
// that is not a regular file).
inline int OpenPlainOutput(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  // Writes to a regular file never block; the flag is taken off all the same.
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Writes the whole of data to an output opened so, and closes it; false on any failure.
inline bool WritePlainOutput(const std::string& path, std::string_view data) {
  const int fd = OpenPlainOutput(path);
  if (fd < 0) return false;
  bool ok = true;
  constexpr int kMaxInterrupted = 1000;
  int interrupted = 0;
  while (ok && !data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR && ++interrupted < kMaxInterrupted) continue;
    if (written <= 0) {
      ok = false;
    } else {
      data.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace vexa
