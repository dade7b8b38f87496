#include "dos/dos_files.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/retry.h"

namespace vexa::dos {

namespace {

// The largest file an input open accepts. The program reads nothing larger than a
// plane file of some 28 KB; the cap only keeps a wrong name (a huge file, a device
// that never ends) from exhausting memory. A larger file is reported as an access
// error, the error DOS gives for a file it cannot handle as asked.
constexpr std::size_t kMaxInputSize = 16 * 1024 * 1024;

Status Fail(int number) {
  return Status::Failure(number);
}

Status FailErrno(int error, bool for_input) {
  return Fail(DosErrorFromErrno(error, for_input));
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

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

Result<std::vector<uint8_t>> ReadPlainFileAt(FileOps& ops, int folder, const std::string& name) {
  // Without O_NONBLOCK a named pipe would hold the open until a writer came; it is
  // refused below as a file that is not plain. Reads of a plain file ignore the flag.
  const int fd = ops.OpenAt(folder, name, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return FailErrno(errno, true);

  struct stat info {};
  if (ops.Stat(fd, info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<unsigned long long>(info.st_size) > kMaxInputSize) {
    ops.Close(fd);
    return Fail(hardware::kErrAccessError);
  }
  std::vector<uint8_t> contents(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    // The file may have grown since the size was taken; read one byte past the cap to
    // notice.
    if (filled == contents.size()) {
      if (contents.size() > kMaxInputSize) {
        ops.Close(fd);
        return Fail(hardware::kErrAccessError);
      }
      contents.resize(std::min(contents.size() + 4096, kMaxInputSize + 1));
    }
    const ssize_t got = ops.Read(fd, contents.data() + filled, contents.size() - filled);
    if (got < 0) {
      const int error = errno;
      ops.Close(fd);
      return FailErrno(error, true);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  contents.resize(filled);
  ops.Close(fd);
  return contents;
}

DosFile::~DosFile() {
  // A destructor cannot report a failure; Close is the place where one is seen.
  if (fd_ >= 0) {
    ops_->Sync(fd_);
    ops_->Close(fd_);
  }
}

// File 1 is the only file: opening it again closes what it held before.
Status DosFile::OpenForOutput(const std::string& path) {
  if (Status closed = Close(); !closed) return closed;
  const int fd = ops_->OpenAt(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return FailErrno(errno, false);
  fd_ = fd;
  output_ = true;
  return {};
}

Status DosFile::OpenForInput(const std::string& path) {
  if (Status closed = Close(); !closed) return closed;
  const int folder = AT_FDCWD;
  Result<std::vector<uint8_t>> contents = ReadPlainFileAt(*ops_, folder, path);
  if (!contents) {
    return Fail(contents.error() == hardware::kErrFileNotFound ? MissingPathError(path)
                                                               : contents.error());
  }
  // The whole file is held in memory, so no descriptor stays open for it.
  input_open_ = true;
  output_ = false;
  contents_ = std::move(*contents);
  position_ = 0;
  return {};
}

Status DosFile::Close() {
  input_open_ = false;
  contents_.clear();
  position_ = 0;
  if (fd_ < 0) return {};
  const int fd = fd_;
  fd_ = -1;
  const int sync_error = output_ && ops_->Sync(fd) != 0 ? errno : 0;
  const int close_error = ops_->Close(fd) != 0 ? errno : 0;
  if (sync_error != 0) return FailErrno(sync_error, false);
  if (close_error != 0) return FailErrno(close_error, false);
  return {};
}

// Writing without a file open, or to a file opened for input, is a wrong file mode.
Status DosFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || !output_) return Fail(hardware::kErrBadFileMode);
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = ops_->Write(fd_, bytes, size);
    if (written < 0) return FailErrno(errno, false);
    // A write that takes nothing means the disk is full. A partial one is followed by
    // another try for the rest, which then reports the reason (ENOSPC when full).
    if (written == 0) return Fail(hardware::kErrDiskFull);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

Status DosFile::Flush() {
  if (fd_ < 0 || !output_) return {};
  if (ops_->Sync(fd_) != 0) return FailErrno(errno, false);
  return {};
}

Status RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  const int error = errno;
  if (error == ENOENT) {
    // Either the file to rename is missing or the folder of the new name is.
    if (!FolderExists(FolderOf(from))) return Fail(hardware::kErrPathNotFound);
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) return Fail(hardware::kErrFileNotFound);
    return Fail(hardware::kErrPathNotFound);
  }
  return FailErrno(error, false);
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return FailErrno(errno, false);
}

Status FlushFolderOf(const std::string& path) {
  const int fd = RetryInterrupted(
      [&] { return ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return FailErrno(errno, false);
  int error = ::fsync(fd) == 0 ? 0 : errno;
  // Some file systems cannot sync a folder and say so with EINVAL; they have nothing
  // to force to the disk.
  if (error == EINVAL) error = 0;
  ::close(fd);
  if (error != 0) return FailErrno(error, false);
  return {};
}

}  // namespace vexa::dos
