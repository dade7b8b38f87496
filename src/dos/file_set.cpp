#include "dos/file_set.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <random>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "dos/dos_files.h"
#include "hardware/dos_errors.h"

namespace vexa::dos {

namespace {

using hardware::kErrAccessError;
using hardware::kErrFileNotFound;
using hardware::kErrPathNotFound;

constexpr std::string_view kWorkPrefix = ".vxw-";
constexpr std::string_view kKeptPrefix = ".vxk-";
constexpr std::string_view kJournalPrefix = ".vxj-";
constexpr std::string_view kUndoPrefix = ".vxr-";
constexpr std::size_t kRandomLetters = 8;
// The journal's first line gives its form. In form 2 a final name is written with every
// byte that is not a printable letter other than a blank or '%' as '%' and two hex
// digits, so that any name a file system holds keeps to its line; form 1, written by
// earlier versions, holds the names as they are.
constexpr std::string_view kJournalFirstLine = "vexaplot file set 2";
constexpr std::string_view kJournalFirstLineUnescaped = "vexaplot file set 1";
constexpr std::string_view kJournalLastLine = "end";
// Symbolic links followed from a final name before giving up, as the system does.
constexpr int kMaxLinks = 8;

Status FailErrno(int error) {
  return Status::Failure(DosErrorFromErrno(error, false));
}

// An open folder, closed (and so unlocked) when it goes.
class Folder {
 public:
  Folder(FileOps& ops, int fd) : ops_(ops), fd_(fd) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (fd_ >= 0) ops_.Close(fd_);
  }
  int fd() const { return fd_; }

 private:
  FileOps& ops_;
  int fd_;
};

Result<int> OpenFolder(FileOps& ops, const std::string& path) {
  const int fd = ops.OpenAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY, 0);
  if (fd >= 0) return fd;
  if (errno == ENOENT || errno == ENOTDIR) return Status::Failure(kErrPathNotFound);
  return FailErrno(errno);
}

Status SyncFolder(FileOps& ops, int folder) {
  // Some file systems cannot sync a folder and say so with EINVAL; they have nothing
  // to force to the disk.
  if (ops.Sync(folder) != 0 && errno != EINVAL) return FailErrno(errno);
  return {};
}

std::string RandomName(std::string_view prefix) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string name(prefix);
  for (std::size_t i = 0; i < kRandomLetters; ++i) name.push_back(kLetters[pick(source)]);
  return name;
}

bool HasPrefix(const std::string& name, std::string_view prefix) {
  return name.size() == prefix.size() + kRandomLetters && name.starts_with(prefix) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

bool Exists(FileOps& ops, int folder, const std::string& name) {
  struct stat info {};
  return ops.StatAt(folder, name, info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SameLetters(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// ---- Where the files of a set are.

struct Place {
  std::string folder;  // path of the folder, as given or as a link names it
  std::string name;
};

// The name in the folder that stands for a name typed by the user: the name itself if
// it is there, else the one name that differs from it only in letter case. Several
// such names are ambiguous: nothing is found then.
Result<std::string> MatchName(FileOps& ops, int folder, const std::string& name,
                              std::vector<std::string>& listing, bool& listed) {
  if (Exists(ops, folder, name)) return name;
  if (errno != ENOENT) return FailErrno(errno);
  if (!listed) {
    if (ops.ListFolder(folder, listing) != 0) return FailErrno(errno);
    listed = true;
  }
  std::optional<std::string> match;
  for (const std::string& candidate : listing) {
    if (IsSetWorkName(candidate) || !SameLetters(candidate, name)) continue;
    if (match) return Status::Failure(kErrFileNotFound);
    match = candidate;
  }
  return match ? *match : name;
}

// Follows a final name that is a symbolic link to the file it names.
Result<Place> FollowLinks(FileOps& ops, Place place) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    Result<int> folder = OpenFolder(ops, place.folder);
    if (!folder) return folder.status();
    const Folder open(ops, *folder);
    struct stat info {};
    if (ops.StatAt(open.fd(), place.name, info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return place;
      return FailErrno(errno);
    }
    if (!S_ISLNK(info.st_mode)) return place;
    std::string target;
    if (ops.ReadLinkAt(open.fd(), place.name, target) < 0) return FailErrno(errno);
    if (target.find('/') == std::string::npos) {
      place.name = target;
    } else {
      const std::string target_folder = FolderOf(target);
      place.folder = target.front() == '/' ? target_folder : place.folder + "/" + target_folder;
      place.name = NameOf(target);
    }
  }
  return Status::Failure(kErrAccessError);
}

bool SameFolder(FileOps& ops, int a, int b) {
  struct stat first {};
  struct stat second {};
  return ops.Stat(a, first) == 0 && ops.Stat(b, second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// ---- The journal.

struct Entry {
  std::string work;
  std::string kept;  // empty when the final name held no file
  std::string final_name;
};

std::string EscapedName(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > ' ' && byte < 0x7f && byte != '%') {
      text.push_back(c);
    } else {
      text += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return text;
}

std::optional<std::string> UnescapedName(const std::string& text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      name.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = digit(text[i + 1]);
    const int low = digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    name.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return name;
}

std::string JournalText(const std::vector<Entry>& entries) {
  std::string text = std::string(kJournalFirstLine) + "\n";
  for (const Entry& entry : entries) {
    text += entry.work + " " + (entry.kept.empty() ? "-" : entry.kept) + " " +
            EscapedName(entry.final_name) + "\n";
  }
  text += std::string(kJournalLastLine) + "\n";
  return text;
}

// The entries of a journal, or nothing when it was not written to its end.
std::optional<std::vector<Entry>> ParseJournal(const std::vector<uint8_t>& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return std::nullopt;  // cut off
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 2 || lines.back() != kJournalLastLine) return std::nullopt;
  const bool escaped = lines.front() == kJournalFirstLine;
  if (!escaped && lines.front() != kJournalFirstLineUnescaped) return std::nullopt;
  std::vector<Entry> entries;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) return std::nullopt;
    Entry entry{line.substr(0, first), line.substr(first + 1, second - first - 1),
                line.substr(second + 1)};
    if (entry.kept == "-") entry.kept.clear();
    if (escaped) {
      std::optional<std::string> name = UnescapedName(entry.final_name);
      if (!name) return std::nullopt;
      entry.final_name = std::move(*name);
    }
    if (!HasPrefix(entry.work, kWorkPrefix) ||
        (!entry.kept.empty() && !HasPrefix(entry.kept, kKeptPrefix)) || entry.final_name.empty() ||
        entry.final_name.find('/') != std::string::npos)
      return std::nullopt;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Puts every new file under its final name. A work file that is gone was renamed
// already.
Status RollForward(FileOps& ops, int folder, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    if (!Exists(ops, folder, entry.work)) continue;
    if (ops.RenameAt(folder, entry.work, entry.final_name) != 0) return FailErrno(errno);
  }
  return SyncFolder(ops, folder);
}

// Puts every old file back under its final name and removes the new ones. A work file
// that is still there was never renamed, so its final name holds the old file.
Status RollBack(FileOps& ops, int folder, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    if (Exists(ops, folder, entry.work)) {
      // The new file never reached its final name. That still holds the old file, whose
      // kept link is not needed then; or, where the old file was kept by renaming it,
      // the final name is empty and the old file goes back.
      if (ops.UnlinkAt(folder, entry.work) != 0 && errno != ENOENT) return FailErrno(errno);
      if (entry.kept.empty()) continue;
      if (!Exists(ops, folder, entry.final_name) && Exists(ops, folder, entry.kept)) {
        if (ops.RenameAt(folder, entry.kept, entry.final_name) != 0) return FailErrno(errno);
      } else if (ops.UnlinkAt(folder, entry.kept) != 0 && errno != ENOENT) {
        return FailErrno(errno);
      }
    } else if (!entry.kept.empty()) {
      if (ops.RenameAt(folder, entry.kept, entry.final_name) != 0 && errno != ENOENT)
        return FailErrno(errno);
    } else {
      if (ops.UnlinkAt(folder, entry.final_name) != 0 && errno != ENOENT) return FailErrno(errno);
    }
  }
  return SyncFolder(ops, folder);
}

void RemoveQuietly(FileOps& ops, int folder, const std::string& name) {
  // A file that cannot be removed now is removed by the next save or load here.
  if (!name.empty()) (void)ops.UnlinkAt(folder, name);
}

void RemoveKeptFiles(FileOps& ops, int folder, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) RemoveQuietly(ops, folder, entry.kept);
}

bool IsJournalName(const std::string& name) {
  return HasPrefix(name, kJournalPrefix) || HasPrefix(name, kUndoPrefix);
}

// What a name of the folder with one of a replacement's patterns is: one of its files
// (a regular file), a link planted at one of its names (removed like its files, which
// touches only the link, but never read), or something of someone else's, a folder, a
// named pipe or a device, which is left alone.
enum class Kind { kOurs, kPlantedLink, kOther };

Kind KindOf(FileOps& ops, int folder, const std::string& name) {
  if (!IsSetWorkName(name)) return Kind::kOther;
  struct stat info {};
  if (ops.StatAt(folder, name, info, AT_SYMLINK_NOFOLLOW) != 0) return Kind::kOther;
  if (S_ISREG(info.st_mode)) return Kind::kOurs;
  return S_ISLNK(info.st_mode) ? Kind::kPlantedLink : Kind::kOther;
}

// Finishes or undoes what a save that stopped left, then removes every work file. The
// caller holds the folder's lock for writing.
Status Recover(FileOps& ops, int folder) {
  std::vector<std::string> names;
  if (ops.ListFolder(folder, names) != 0) return FailErrno(errno);
  std::sort(names.begin(), names.end());
  std::vector<std::string> journals;
  std::erase_if(names, [&](const std::string& name) {
    const Kind kind = KindOf(ops, folder, name);
    if (kind == Kind::kOurs && IsJournalName(name)) journals.push_back(name);
    return kind == Kind::kOther;
  });
  for (const std::string& name : journals) {
    const bool forward = HasPrefix(name, kJournalPrefix);
    Result<std::vector<uint8_t>> bytes = ReadPlainFileAt(ops, folder, name);
    if (!bytes) return bytes.status();
    if (const std::optional<std::vector<Entry>> entries = ParseJournal(*bytes)) {
      if (Status done =
              forward ? RollForward(ops, folder, *entries) : RollBack(ops, folder, *entries);
          !done)
        return done;
    }
    if (ops.UnlinkAt(folder, name) != 0 && errno != ENOENT) return FailErrno(errno);
  }
  // Whatever is left of a save that never wrote its journal is of no use: the old set
  // stands under the final names.
  for (const std::string& name : names) {
    if (ops.UnlinkAt(folder, name) != 0 && errno != ENOENT) return FailErrno(errno);
  }
  return {};
}

// What a load finds of unfinished replacements: nothing, files of a replacement that
// never reached its journal (the set under the final names is whole), or a journal.
enum class Leftovers { kNone, kStray, kJournal };

Result<Leftovers> FindLeftovers(FileOps& ops, int folder) {
  std::vector<std::string> names;
  if (ops.ListFolder(folder, names) != 0) return FailErrno(errno);
  Leftovers found = Leftovers::kNone;
  for (const std::string& name : names) {
    const Kind kind = KindOf(ops, folder, name);
    if (kind == Kind::kOther) continue;
    if (kind == Kind::kOurs && IsJournalName(name)) return Leftovers::kJournal;
    found = Leftovers::kStray;
  }
  return found;
}

Status LockFolder(FileOps& ops, int folder, int operation) {
  if (ops.Lock(folder, operation) != 0) return FailErrno(errno);
  return {};
}

// Creates a file under a new work name that nothing else has, for writing; the name
// cannot be a link to somewhere else, since it is created here.
Result<int> CreateWorkFile(FileOps& ops, int folder, std::string_view prefix, std::string& name) {
  constexpr int kTries = 64;
  for (int i = 0; i < kTries; ++i) {
    name = RandomName(prefix);
    const int fd = ops.OpenAt(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      name.clear();
      return FailErrno(errno);
    }
  }
  name.clear();
  return Status::Failure(kErrAccessError);
}

Status WriteAll(FileOps& ops, int fd, const std::vector<uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ops.Write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) return FailErrno(errno);
    if (written == 0) return Status::Failure(hardware::kErrDiskFull);
    done += static_cast<std::size_t>(written);
  }
  return {};
}

// Writes a journal under a name of its own choosing and forces it, and its name, to the
// disk.
Status WriteJournal(FileOps& ops, int folder, const std::string& name, const std::string& text) {
  const int fd = ops.OpenAt(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return FailErrno(errno);
  Status status = WriteAll(ops, fd, std::vector<uint8_t>(text.begin(), text.end()));
  if (status && ops.Sync(fd) != 0) status = FailErrno(errno);
  if (ops.Close(fd) != 0 && status) status = FailErrno(errno);
  if (status) status = SyncFolder(ops, folder);
  if (!status) RemoveQuietly(ops, folder, name);
  return status;
}

// Writes a new file under a work name and forces it to the disk; mode is the mode of
// the file it replaces, if any.
Status WriteWorkFile(FileOps& ops, int folder, const std::vector<uint8_t>& bytes,
                     std::optional<mode_t> mode, std::string& name) {
  Result<int> fd = CreateWorkFile(ops, folder, kWorkPrefix, name);
  if (!fd) return fd.status();
  Status status;
  if (mode && ops.ChangeMode(*fd, *mode) != 0) status = FailErrno(errno);
  if (status) status = WriteAll(ops, *fd, bytes);
  if (status && ops.Sync(*fd) != 0) status = FailErrno(errno);
  if (ops.Close(*fd) != 0 && status) status = FailErrno(errno);
  return status;
}

// How the old files are kept until the new ones stand: by a second link each, or, on a
// file system without hard links (vfat and exFAT answer EPERM), by renaming each to its
// kept name once the journal is on the disk.
enum class Keeping { kLink, kRename };

bool NoHardLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

// A second name for an old file, so that it can be put back; with kRename only the name
// is chosen, one that nothing in the folder has.
Status KeepOldFile(FileOps& ops, int folder, const std::string& final_name, Keeping& keeping,
                   std::string& kept) {
  constexpr int kTries = 64;
  for (int i = 0; i < kTries; ++i) {
    kept = RandomName(kKeptPrefix);
    if (keeping == Keeping::kRename) {
      if (!Exists(ops, folder, kept) && errno == ENOENT) return {};
      continue;
    }
    if (ops.LinkAt(folder, final_name, kept) == 0) return {};
    if (NoHardLinks(errno)) {
      keeping = Keeping::kRename;
      --i;
      continue;
    }
    if (errno != EEXIST) {
      kept.clear();
      return FailErrno(errno);
    }
  }
  kept.clear();
  return Status::Failure(kErrAccessError);
}

// Where the set lies: the folder its first file is in (after links) and the final name
// of each file there.
struct SetPlace {
  std::string folder;
  std::vector<std::string> names;
};

Result<SetPlace> LocateSet(FileOps& ops, const std::vector<std::string>& paths, bool for_saving) {
  const std::string typed_folder = FolderOf(paths.front());
  Result<int> base = OpenFolder(ops, typed_folder);
  if (!base) return base.status();
  const Folder base_folder(ops, *base);
  std::vector<std::string> listing;
  bool listed = false;
  SetPlace set;
  std::optional<Folder> set_folder;
  for (const std::string& path : paths) {
    Result<std::string> name = MatchName(ops, base_folder.fd(), NameOf(path), listing, listed);
    if (!name) {
      // Several names that differ only in case: a save writes the name as typed.
      if (!for_saving) return name.status();
      name = NameOf(path);
    }
    Result<Place> place = FollowLinks(ops, Place{typed_folder, *name});
    if (!place) return place.status();
    if (!set_folder) {
      Result<int> fd = OpenFolder(ops, place->folder);
      if (!fd) return fd.status();
      set_folder.emplace(ops, *fd);
      set.folder = place->folder;
    } else if (place->folder != set.folder) {
      Result<int> fd = OpenFolder(ops, place->folder);
      if (!fd) return fd.status();
      const Folder other(ops, *fd);
      // The files of a set are replaced together only within one folder.
      if (!SameFolder(ops, other.fd(), set_folder->fd())) return Status::Failure(kErrAccessError);
    }
    set.names.push_back(place->name);
  }
  return set;
}

}  // namespace

bool IsSetWorkName(const std::string& name) {
  return HasPrefix(name, kWorkPrefix) || HasPrefix(name, kKeptPrefix) ||
         HasPrefix(name, kJournalPrefix) || HasPrefix(name, kUndoPrefix);
}

Status ReplaceFileSet(FileOps& ops, const std::vector<std::string>& paths,
                      const std::vector<std::vector<uint8_t>>& contents) {
  Result<SetPlace> set = LocateSet(ops, paths, true);
  if (!set) return set.status();
  // Two names of the set that lead to one file (a link from one to the other) cannot
  // each get a file of their own; nothing is written then.
  for (std::size_t i = 0; i < set->names.size(); ++i) {
    for (std::size_t j = i + 1; j < set->names.size(); ++j) {
      if (set->names[i] == set->names[j]) return Status::Failure(kErrAccessError);
    }
  }
  Result<int> fd = OpenFolder(ops, set->folder);
  if (!fd) return fd.status();
  const Folder folder(ops, *fd);
  if (Status locked = LockFolder(ops, folder.fd(), LOCK_EX); !locked) return locked;
  if (Status recovered = Recover(ops, folder.fd()); !recovered) return recovered;

  std::vector<Entry> entries(paths.size());
  std::string journal;
  auto discard = [&](Status failure) {
    RemoveQuietly(ops, folder.fd(), journal);
    for (const Entry& entry : entries) RemoveQuietly(ops, folder.fd(), entry.work);
    RemoveKeptFiles(ops, folder.fd(), entries);
    return failure;
  };

  // What each final name holds now: a plain file is replaced and keeps its mode;
  // anything else there (a folder, a device) could not be put back, so it stops the
  // save before anything is written.
  std::vector<std::optional<mode_t>> modes(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    entries[i].final_name = set->names[i];
    struct stat info {};
    if (ops.StatAt(folder.fd(), entries[i].final_name, info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISREG(info.st_mode)) return Status::Failure(kErrAccessError);
      modes[i] = info.st_mode & 07777;
    } else if (errno != ENOENT) {
      return FailErrno(errno);
    }
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (Status written = WriteWorkFile(ops, folder.fd(), contents[i], modes[i], entries[i].work);
        !written)
      return discard(written);
  }
  Keeping keeping = Keeping::kLink;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!modes[i]) continue;
    if (Status kept =
            KeepOldFile(ops, folder.fd(), entries[i].final_name, keeping, entries[i].kept);
        !kept)
      return discard(kept);
  }
  // Kept names chosen for renaming hold nothing yet; should the file system turn out to
  // have no links after some were made, the links made stay as they are (either way
  // puts the old file back).
  // The work files' and kept files' names must be on the disk before the journal's can
  // be: a disk may write a folder's changes in any order, and a journal whose work
  // files were lost would be finished with the old files in their places.
  if (Status synced = SyncFolder(ops, folder.fd()); !synced) return discard(synced);
  // The journal is the point of no return: once it is on the disk, a save that stops
  // is finished by the next one.
  {
    const std::string text = JournalText(entries);
    Result<int> journal_fd = CreateWorkFile(ops, folder.fd(), kJournalPrefix, journal);
    if (!journal_fd) return discard(journal_fd.status());
    Status status = WriteAll(ops, *journal_fd, std::vector<uint8_t>(text.begin(), text.end()));
    if (status && ops.Sync(*journal_fd) != 0) status = FailErrno(errno);
    if (ops.Close(*journal_fd) != 0 && status) status = FailErrno(errno);
    if (status) status = SyncFolder(ops, folder.fd());
    if (!status) return discard(status);
  }

  Status status;
  for (const Entry& entry : entries) {
    if (keeping == Keeping::kRename && !entry.kept.empty() &&
        !Exists(ops, folder.fd(), entry.kept) &&
        ops.RenameAt(folder.fd(), entry.final_name, entry.kept) != 0) {
      status = FailErrno(errno);
      break;
    }
    if (ops.RenameAt(folder.fd(), entry.work, entry.final_name) != 0) {
      status = FailErrno(errno);
      break;
    }
  }
  if (status) status = SyncFolder(ops, folder.fd());
  if (status) {
    RemoveQuietly(ops, folder.fd(), journal);
    RemoveKeptFiles(ops, folder.fd(), entries);
    return {};
  }

  // Undoing: the journal first becomes one that says so, so that a save that stops
  // while undoing is undone, not finished, by the next one, as this one reports failure.
  // Where renames fail (a failing disk, an append-only folder), the undo journal is
  // written as a new file beside the journal; recovery takes the journals in order, so
  // the undo comes last and puts the old files back. When even that fails,
  // the journal stays and the next save or load finishes this one instead.
  const std::string undo = std::string(kUndoPrefix) + journal.substr(kJournalPrefix.size());
  if (ops.RenameAt(folder.fd(), journal, undo) != 0) {
    if (!WriteJournal(ops, folder.fd(), undo, JournalText(entries))) return status;
    RemoveQuietly(ops, folder.fd(), journal);
  }
  if (RollBack(ops, folder.fd(), entries)) RemoveQuietly(ops, folder.fd(), undo);
  return status;
}

Result<std::vector<std::vector<uint8_t>>> ReadFileSet(FileOps& ops,
                                                      const std::vector<std::string>& paths) {
  Result<SetPlace> set = LocateSet(ops, paths, false);
  if (!set) return set.status();
  Result<int> fd = OpenFolder(ops, set->folder);
  if (!fd) return fd.status();
  const Folder folder(ops, *fd);
  if (Status locked = LockFolder(ops, folder.fd(), LOCK_SH); !locked) return locked;
  Result<Leftovers> leftovers = FindLeftovers(ops, folder.fd());
  if (!leftovers) return leftovers.status();
  if (*leftovers != Leftovers::kNone) {
    if (Status locked = LockFolder(ops, folder.fd(), LOCK_EX); !locked) return locked;
    // Without a journal the set is whole as it stands: a folder that cannot be cleaned
    // up (read-only, say) is still read, and the next save or load cleans it.
    if (Status recovered = Recover(ops, folder.fd());
        !recovered && *leftovers == Leftovers::kJournal)
      return recovered;
    if (Status locked = LockFolder(ops, folder.fd(), LOCK_SH); !locked) return locked;
  }
  std::vector<std::vector<uint8_t>> files;
  for (const std::string& name : set->names) {
    Result<std::vector<uint8_t>> bytes = ReadPlainFileAt(ops, folder.fd(), name);
    if (!bytes) return bytes.status();
    files.push_back(std::move(*bytes));
  }
  return files;
}

}  // namespace vexa::dos
