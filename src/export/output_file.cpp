#include "export/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>
#include <vector>

namespace vexa::exporter {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporaryPrefix = ".vxt-";
constexpr std::size_t kTemporaryLetters = 6;
// Links followed from the output's name before giving up, as the system does.
constexpr int kMaxLinks = 8;
// Tries at a free temporary name; with 62^6 names a clash is already rare.
constexpr int kNameTries = 64;

Status Failure(const std::string& what, int error_number) {
  return Status::Error(what + ": " + std::strerror(error_number));
}

std::string FolderOf(const std::string& path) {
  const std::string folder = fs::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// The regular file that the name stands for: the name itself, or where its links lead.
Result<std::string> ResolveTarget(dos::FileOps& ops, const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info {};
    if (ops.StatAt(AT_FDCWD, current, info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return Failure("cannot look at '" + current + "'", errno);
      if (current != path) {
        return Status::Error("'" + path + "' is a link to '" + current +
                             "', which does not exist; it is not replaced");
      }
      return current;
    }
    if (S_ISREG(info.st_mode)) return current;
    if (!S_ISLNK(info.st_mode)) {
      return Status::Error("'" + current + "' is not a regular file; it is not replaced");
    }
    std::string link_text;
    if (ops.ReadLinkAt(AT_FDCWD, current, link_text) < 0)
      return Failure("cannot read the link '" + current + "'", errno);
    const fs::path link(link_text);
    current = link.is_absolute() ? link.string() : (fs::path(FolderOf(current)) / link).string();
  }
  return Status::Error("'" + path + "' leads through too many links; it is not replaced");
}

std::string RandomName() {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string name(kTemporaryPrefix);
  for (std::size_t i = 0; i < kTemporaryLetters; ++i) name.push_back(kLetters[pick(source)]);
  return name;
}

// Removes the temporary files in the folder whose writers are gone: a live writer holds
// a lock on its file, so a file whose lock can be taken at once has none. Nothing here
// waits.
void RemoveStaleTemporaries(dos::FileOps& ops, int folder) {
  std::vector<std::string> names;
  if (ops.ListFolder(folder, names) != 0) return;
  for (const std::string& name : names) {
    if (!OutputFile::IsTemporaryName(name)) continue;
    const int fd = ops.OpenAt(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    if (ops.Stat(fd, opened) == 0 && S_ISREG(opened.st_mode) &&
        ops.Lock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ops.StatAt(folder, name, named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == opened.st_ino && named.st_dev == opened.st_dev) {
      ops.UnlinkAt(folder, name);
    }
    ops.Close(fd);
  }
}

// Creates a temporary file with a short name of its own in the folder, locked.
Result<int> CreateNamedTemporary(dos::FileOps& ops, int folder, const std::string& folder_name,
                                 std::string& name) {
  for (int i = 0; i < kNameTries; ++i) {
    name = RandomName();
    const int fd = ops.OpenAt(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      name.clear();
      return Failure("cannot write in the folder '" + folder_name + "'", errno);
    }
    // Between the creation and the lock another export may take the file for one whose
    // writer is gone and remove it: then it is made again.
    struct stat info {};
    const bool locked = ops.Lock(fd, LOCK_EX | LOCK_NB) == 0;
    if (locked && ops.Stat(fd, info) == 0 && info.st_nlink > 0) return fd;
    // A lock another process holds is the clean-up of a concurrent export, which removes
    // the file itself. Otherwise the file is still ours alone, and goes before the next
    // name is tried.
    if (locked || errno != EWOULDBLOCK) ops.UnlinkAt(folder, name);
    ops.Close(fd);
  }
  name.clear();
  return Status::Error("cannot find a free temporary name in the folder '" + folder_name + "'");
}

// Syncs a file or folder. A file system that cannot sync (EINVAL: some folders and
// network or in-memory file systems) keeps what it keeps; only a failure to write is one.
bool Synced(dos::FileOps& ops, int fd) {
  return ops.Sync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
}

}  // namespace

bool OutputFile::IsTemporaryName(const std::string& name) {
  return name.size() == kTemporaryPrefix.size() + kTemporaryLetters &&
         name.starts_with(kTemporaryPrefix) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kTemporaryPrefix.size()),
                     name.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

ssize_t OutputFile::WriteToFile(void* cookie, const char* data, std::size_t size) {
  OutputFile& file = *static_cast<OutputFile*>(cookie);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = file.ops_.Write(file.fd_, data + written, size - written);
    if (n <= 0) {
      if (file.write_error_ == 0) file.write_error_ = n < 0 ? errno : EIO;
      // The stream takes 0 for a failure; what went out before it is not reported, since
      // the file is discarded anyway.
      return 0;
    }
    written += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

int OutputFile::SeekInFile(void* cookie, off64_t* offset, int whence) {
  OutputFile& file = *static_cast<OutputFile*>(cookie);
  const off_t position = file.ops_.Seek(file.fd_, static_cast<off_t>(*offset), whence);
  if (position < 0) return -1;
  *offset = position;
  return 0;
}

Result<std::unique_ptr<OutputFile>> OutputFile::Open(dos::FileOps& ops, const std::string& path,
                                                     bool unnamed) {
  std::unique_ptr<OutputFile> file(new OutputFile(ops));
  file->path_ = path;
  VEXA_TRY_ASSIGN(target, ResolveTarget(ops, path));
  file->folder_ = FolderOf(target);
  file->target_ = fs::path(target).filename().string();
  file->folder_fd_ = ops.OpenAt(AT_FDCWD, file->folder_, O_RDONLY | O_DIRECTORY, 0);
  if (file->folder_fd_ < 0)
    return Failure("cannot write in the folder '" + file->folder_ + "'", errno);
  RemoveStaleTemporaries(ops, file->folder_fd_);
#ifdef __EMSCRIPTEN__
  // The file systems of WebAssembly have no unnamed files (node's answers an open of
  // the folder itself), so the short temporary name is taken at once.
  unnamed = false;
#endif
  if (unnamed) file->fd_ = ops.OpenAt(file->folder_fd_, ".", O_TMPFILE | O_RDWR, 0644);
  if (file->fd_ < 0) {
    // Not every file system has unnamed files; a missing or unwritable folder fails
    // again below with its own reason.
    VEXA_TRY_ASSIGN(fd,
                    CreateNamedTemporary(ops, file->folder_fd_, file->folder_, file->temporary_));
    file->fd_ = fd;
  }
  // A picture is for everyone to read, whatever the creation mask says.
  ops.ChangeMode(file->fd_, 0644);
  cookie_io_functions_t functions{};
  functions.write = &OutputFile::WriteToFile;
  functions.seek = &OutputFile::SeekInFile;
  file->stream_ = ::fopencookie(file.get(), "wb", functions);
  if (file->stream_ == nullptr) return Failure("cannot write the image", errno);
  return file;
}

Status OutputFile::NameTheUnnamedFile() {
  // The unnamed file gets a short name first, which holds the writer's lock, and is then
  // renamed over the target.
  if (ops_.Lock(fd_, LOCK_EX | LOCK_NB) != 0)
    return Failure("cannot name the image '" + path_ + "'", errno);
  for (int i = 0; i < kNameTries; ++i) {
    const std::string name = RandomName();
    if (ops_.NameOpenFile(fd_, folder_fd_, name) == 0) {
      temporary_ = name;
      return {};
    }
    if (errno != EEXIST) return Failure("cannot name the image '" + path_ + "'", errno);
  }
  return Status::Error("cannot name the image '" + path_ + "'");
}

Status OutputFile::Commit() {
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (write_error_ != 0) return Failure("cannot write the image", write_error_);
  if (!closed) return Failure("cannot write the image", errno);
  if (!Synced(ops_, fd_)) return Failure("cannot write the image", errno);
  if (temporary_.empty()) VEXA_TRY(NameTheUnnamedFile());
  if (ops_.RenameAt(folder_fd_, temporary_, target_) != 0)
    return Failure("cannot name the image '" + path_ + "'", errno);
  temporary_.clear();
  committed_ = true;
  // The new name reaches the disk with the folder. The picture is in place either way;
  // a folder that cannot be synced is reported, since a power cut could still undo it.
  if (!Synced(ops_, folder_fd_)) return Failure("cannot write the image", errno);
  return {};
}

void OutputFile::Discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) ops_.UnlinkAt(folder_fd_, temporary_);
  temporary_.clear();
}

OutputFile::~OutputFile() {
  if (!committed_) Discard();
  if (fd_ >= 0) ops_.Close(fd_);
  if (folder_fd_ >= 0) ops_.Close(folder_fd_);
}

}  // namespace vexa::exporter
