#include "export/output_file.h"

#include <dirent.h>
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

Status Failure(const std::string& what, int error_number) {
  return Status::Error(what + ": " + std::strerror(error_number));
}

std::string FolderOf(const std::string& path) {
  const std::string folder = fs::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// The regular file that the name stands for: the name itself, or where its links lead.
Result<std::string> ResolveTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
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
    std::error_code error;
    const fs::path link = fs::read_symlink(current, error);
    if (error) return Failure("cannot read the link '" + current + "'", error.value());
    current = link.is_absolute() ? link.string() : (fs::path(FolderOf(current)) / link).string();
  }
  return Status::Error("'" + path + "' leads through too many links; it is not replaced");
}

std::string RandomLetters() {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string letters;
  for (std::size_t i = 0; i < kTemporaryLetters; ++i) letters.push_back(kLetters[pick(source)]);
  return letters;
}

// Removes the temporary files in the folder whose writers are gone: a live writer holds
// a lock on its file, so a file whose lock can be taken at once has none. Nothing here
// waits.
void RemoveStaleTemporaries(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  std::vector<std::string> names;
  if (DIR* listing = ::fdopendir(::dup(dir))) {
    while (const dirent* entry = ::readdir(listing)) {
      if (OutputFile::IsTemporaryName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
  }
  for (const std::string& name : names) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == opened.st_ino && named.st_dev == opened.st_dev) {
      ::unlinkat(dir, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::close(dir);
}

// Creates a temporary file with a short name of its own in the folder, locked.
Result<int> CreateNamedTemporary(const std::string& folder, std::string& name) {
  constexpr int kTries = 64;
  for (int i = 0; i < kTries; ++i) {
    name = (fs::path(folder) / (std::string(kTemporaryPrefix) + RandomLetters())).string();
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Failure("cannot write in the folder '" + folder + "'", errno);
    }
    // Between the creation and the lock another export may take the file for one whose
    // writer is gone and remove it: then it is made again.
    struct stat info {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) {
      return fd;
    }
    ::close(fd);
  }
  name.clear();
  return Status::Error("cannot find a free temporary name in the folder '" + folder + "'");
}

}  // namespace

bool OutputFile::IsTemporaryName(const std::string& name) {
  return name.size() == kTemporaryPrefix.size() + kTemporaryLetters &&
         name.starts_with(kTemporaryPrefix) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kTemporaryPrefix.size()),
                     name.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

Result<std::unique_ptr<OutputFile>> OutputFile::Open(const std::string& path, bool unnamed) {
  std::unique_ptr<OutputFile> file(new OutputFile);
  file->path_ = path;
  VEXA_TRY_ASSIGN(target, ResolveTarget(path));
  file->target_ = target;
  file->folder_ = FolderOf(target);
  RemoveStaleTemporaries(file->folder_);
#ifdef __EMSCRIPTEN__
  // The file systems of WebAssembly have no unnamed files (node's answers an open of
  // the folder itself), so the short temporary name is taken at once.
  unnamed = false;
#endif
  if (unnamed) file->fd_ = ::open(file->folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (file->fd_ < 0) {
    // Not every file system has unnamed files; a missing or unwritable folder fails
    // again below with its own reason.
    VEXA_TRY_ASSIGN(fd, CreateNamedTemporary(file->folder_, file->temporary_));
    file->fd_ = fd;
  }
  // A picture is for everyone to read, whatever the creation mask says.
  ::fchmod(file->fd_, 0644);
#ifdef __EMSCRIPTEN__
  // There a descriptor cannot be duplicated, and no other process looks at the lock:
  // the stream takes the descriptor itself.
  file->stream_ = ::fdopen(file->fd_, "wb");
  if (file->stream_ != nullptr) file->fd_ = -1;
#else
  file->stream_ = ::fdopen(::dup(file->fd_), "wb");
#endif
  if (file->stream_ == nullptr) return Failure("cannot write the image", errno);
  return file;
}

Status OutputFile::Commit() {
  const bool flushed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!flushed) return Failure("cannot write the image", errno);
  if (temporary_.empty()) {
    // The unnamed file gets a short name first, which holds the writer's lock, and is
    // then renamed over the target.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      return Failure("cannot name the image '" + path_ + "'", errno);
    }
    constexpr int kTries = 64;
    for (int i = 0; i < kTries && temporary_.empty(); ++i) {
      const std::string name =
          (fs::path(folder_) / (std::string(kTemporaryPrefix) + RandomLetters())).string();
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = name;
      } else if (errno != EEXIST) {
        return Failure("cannot name the image '" + path_ + "'", errno);
      }
    }
    if (temporary_.empty()) return Status::Error("cannot name the image '" + path_ + "'");
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    return Failure("cannot name the image '" + path_ + "'", errno);
  }
  temporary_.clear();
  committed_ = true;
  return {};
}

void OutputFile::Discard() {
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

OutputFile::~OutputFile() {
  if (!committed_) Discard();
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vexa::exporter
