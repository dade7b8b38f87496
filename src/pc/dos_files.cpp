#include "pc/dos_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexa::pc {

namespace {

// The largest file an input open accepts. The program reads nothing larger than a
// plane file of some 28 KB; the cap only keeps a wrong name (a huge file, a device
// that never ends) from exhausting memory. A larger file is reported as an access
// error, the error DOS gives for a file it cannot handle as asked.
constexpr std::size_t kMaxInputSize = 16 * 1024 * 1024;

[[noreturn]] void Fail(int number) {
  throw DosError{number};
}

// The folder part of a path: everything before the last slash, "/" for a file in the
// root and "." for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool FolderExists(const std::string& folder) {
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A path that names nothing: "file not found" when its folder is there, "path not
// found" when the folder itself is missing.
int MissingPathError(const std::string& path) {
  return FolderExists(FolderOf(path)) ? hardware::kErrFileNotFound : hardware::kErrPathNotFound;
}

// Linux closes the descriptor even when close reports EINTR, so that is not retried.
int CloseDescriptor(int fd) {
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

int SyncDescriptor(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool IsOutput(int fd) {
  return (::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
}

}  // namespace

int DosErrorFromErrno(int error_number, bool opening_for_input) {
  switch (error_number) {
    case ENOENT:
      // Opening for output creates the file, so a missing name can only be a missing
      // folder. For input the caller tells a missing folder apart where it can.
      return opening_for_input ? hardware::kErrFileNotFound : hardware::kErrPathNotFound;
    case ENOTDIR:
      return hardware::kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return hardware::kErrPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return hardware::kErrDiskFull;
    case EMFILE:
    case ENFILE:
      return hardware::kErrTooManyFiles;
    case EIO:
      return hardware::kErrMediaError;
    case ENXIO:
    case ENODEV:
    case EBUSY:
      return hardware::kErrDiskNotReady;
    default:
      return hardware::kErrAccessError;
  }
}

DosFile::~DosFile() {
  // A destructor cannot report a failure; Close is the place where one is seen.
  if (fd_ >= 0) {
    if (IsOutput(fd_)) SyncDescriptor(fd_);
    CloseDescriptor(fd_);
  }
}

// File 1 is the only file: opening it again closes what it held before.
void DosFile::OpenForOutput(const std::string& path) {
  Close();
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(DosErrorFromErrno(errno, false));
  fd_ = fd;
}

void DosFile::OpenForInput(const std::string& path) {
  Close();
  int fd;
  do {
    // Without O_NONBLOCK a named pipe would hold the open until a writer came; it is
    // refused below as a file that is not plain. Reads of a plain file ignore the flag.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    Fail(error == ENOENT ? MissingPathError(path) : DosErrorFromErrno(error, true));
  }

  // Only a plain file can be read as a whole; a folder or a device is refused.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<unsigned long long>(info.st_size) > kMaxInputSize) {
    CloseDescriptor(fd);
    Fail(hardware::kErrAccessError);
  }

  std::vector<uint8_t> contents(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    // The file may have grown since fstat; read one byte past the cap to notice.
    if (filled == contents.size()) {
      if (contents.size() > kMaxInputSize) {
        CloseDescriptor(fd);
        Fail(hardware::kErrAccessError);
      }
      contents.resize(std::min(contents.size() + 4096, kMaxInputSize + 1));
    }
    const ssize_t got = ::read(fd, contents.data() + filled, contents.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      CloseDescriptor(fd);
      Fail(DosErrorFromErrno(error, true));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  contents.resize(filled);
  fd_ = fd;
  contents_ = std::move(contents);
  position_ = 0;
}

void DosFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  contents_.clear();
  position_ = 0;
  const int sync_error = IsOutput(fd) ? SyncDescriptor(fd) : 0;
  const int close_error = CloseDescriptor(fd);
  if (sync_error != 0) Fail(DosErrorFromErrno(sync_error, false));
  if (close_error != 0) Fail(DosErrorFromErrno(close_error, false));
}

// Writing without a file open, or to a file opened for input, is a wrong file mode.
void DosFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || !IsOutput(fd_)) Fail(hardware::kErrBadFileMode);
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail(DosErrorFromErrno(errno, false));
    }
    // A write that takes nothing means the disk is full. A partial one is followed by
    // another try for the rest, which then reports the reason (ENOSPC when full).
    if (written == 0) Fail(hardware::kErrDiskFull);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void DosFile::Flush() {
  if (fd_ < 0 || !IsOutput(fd_)) return;
  const int error = SyncDescriptor(fd_);
  if (error != 0) Fail(DosErrorFromErrno(error, false));
}

void RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return;
  const int error = errno;
  if (error == ENOENT) {
    // Either the file to rename is missing or the folder of the new name is.
    if (!FolderExists(FolderOf(from))) Fail(hardware::kErrPathNotFound);
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) Fail(hardware::kErrFileNotFound);
    Fail(hardware::kErrPathNotFound);
  }
  Fail(DosErrorFromErrno(error, false));
}

void RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
  Fail(DosErrorFromErrno(errno, false));
}

void FlushFolderOf(const std::string& path) {
  int fd;
  do {
    fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) Fail(DosErrorFromErrno(errno, false));
  int error = SyncDescriptor(fd);
  // Some file systems cannot sync a folder and say so with EINVAL; they have nothing
  // to force to the disk.
  if (error == EINVAL) error = 0;
  CloseDescriptor(fd);
  if (error != 0) Fail(DosErrorFromErrno(error, false));
}

}  // namespace vexa::pc
