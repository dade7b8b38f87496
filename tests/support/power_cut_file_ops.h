#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dos/file_ops.h"

namespace vexa::testing {

// The machine's file operations on one folder, with a model of what its disk holds if
// the power goes, after the crash tests of SQLite: data written to a file is on the disk
// once the file is synced, and a create, rename, link or unlink once the folder is. At a
// cut, written data not yet synced is dropped or torn (only its first half arrives), and
// of the folder's changes since its last sync any chosen subset arrives: the disk keeps
// no order among them. After the cut every call fails with EIO, as the machine is gone,
// and RestoreAfterCut puts the folder into the state the disk was left in.
//
// The folder may hold regular files, symbolic links, folders (kept empty) and named
// pipes; what it holds when the model is made counts as on the disk.
class PowerCutFileOps : public dos::FileOps {
 public:
  enum class DataLoss { kDropped, kTorn };

  explicit PowerCutFileOps(std::filesystem::path folder) : folder_(std::move(folder)) {
    struct stat info {};
    if (::stat(folder_.c_str(), &info) != 0) ADD_FAILURE() << "no folder " << folder_;
    folder_dev_ = info.st_dev;
    folder_ino_ = info.st_ino;
    durable_names_ = Listing();
    for (const auto& [name, node] : durable_names_) {
      if (node.type == 'f') durable_data_[node.ino] = ReadPath(folder_ / name);
    }
  }

  // A file system without hard links (vfat, exFAT) answers EPERM to every link.
  void set_hard_links(bool available) { hard_links_ = available; }
  // The power goes at this call (counted from 1): it and every later call fail.
  void CutAt(long call) { cut_at_ = call; }
  bool cut() const { return cut_at_ > 0 && calls_ >= cut_at_; }
  long calls() const { return calls_; }
  // The changes of the folder since its last sync: those a cut may lose.
  std::size_t unsynced_changes() const { return pending_.size(); }
  bool unsynced_data() const { return !unsynced_.empty(); }

  // The subsets of the unsynced changes a test tries: none, all, every prefix and
  // suffix, each one alone and all but each one.
  static std::vector<std::vector<bool>> Subsets(std::size_t n) {
    std::set<std::vector<bool>> subsets;
    for (std::size_t k = 0; k <= n; ++k) {
      std::vector<bool> prefix(n, false), suffix(n, false);
      for (std::size_t i = 0; i < k; ++i) prefix[i] = suffix[n - 1 - i] = true;
      subsets.insert(prefix);
      subsets.insert(suffix);
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::vector<bool> one(n, false), all_but(n, true);
      one[i] = true;
      all_but[i] = false;
      subsets.insert(one);
      subsets.insert(all_but);
    }
    return {subsets.begin(), subsets.end()};
  }

  // Empties the folder and writes into it what the disk holds after the cut: the synced
  // names, the chosen unsynced changes (kept[i] for the i-th), and for each file the
  // synced data, or with kTorn the first half of data written since.
  void RestoreAfterCut(const std::vector<bool>& kept, DataLoss loss) {
    std::map<std::string, Node> names = durable_names_;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      if (i >= kept.size() || !kept[i]) continue;
      const Change& change = pending_[i];
      switch (change.kind) {
        case Change::kCreate:
        case Change::kLink:
          names[change.to] = change.node;
          break;
        case Change::kRename:
          names.erase(change.from);
          names[change.to] = change.node;
          break;
        case Change::kUnlink:
          names.erase(change.from);
          break;
      }
    }
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    std::map<ino_t, std::string> made;  // a name of each file written, for its other links
    for (const auto& [name, node] : names) {
      const std::string path = (folder_ / name).string();
      if (node.type == 'l') {
        EXPECT_EQ(::symlink(node.target.c_str(), path.c_str()), 0) << name;
      } else if (node.type == 'd') {
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << name;
      } else if (node.type == 'p') {
        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << name;
      } else if (const auto first = made.find(node.ino); first != made.end()) {
        EXPECT_EQ(::link(first->second.c_str(), path.c_str()), 0) << name;
      } else {
        std::vector<uint8_t> data = durable_data_[node.ino];
        if (unsynced_.contains(node.ino) && loss == DataLoss::kTorn) {
          const std::vector<uint8_t>& now = current_data_[node.ino];
          data.assign(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(now.size() / 2));
        }
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()),
                   static_cast<std::streamsize>(data.size()));
        made[node.ino] = path;
      }
    }
  }

  int OpenAt(int folder, const std::string& name, int flags, mode_t mode) override {
    if (Hit()) return -1;
    const bool ours = IsOurFolder(folder);
    const bool existed = ours && Exists(folder, name);
    const int fd = FileOps::OpenAt(folder, name, flags, mode);
    if (fd >= 0 && ours && !existed && (flags & O_CREAT) != 0) {
      pending_.push_back({Change::kCreate, "", name, NodeOf(fd)});
    }
    return fd;
  }
  ssize_t Read(int fd, void* data, std::size_t size) override {
    return Hit() ? -1 : FileOps::Read(fd, data, size);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    if (Hit()) return -1;
    const ssize_t written = FileOps::Write(fd, data, size);
    if (written > 0) {
      const ino_t ino = NodeOf(fd).ino;
      current_data_[ino] = ReadPath("/proc/self/fd/" + std::to_string(fd));
      unsynced_.insert(ino);
    }
    return written;
  }
  // Nothing needs to reach the real disk, so a sync only moves the model's line.
  int Sync(int fd) override {
    if (Hit()) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return -1;
    if (info.st_dev == folder_dev_ && info.st_ino == folder_ino_) {
      durable_names_ = Listing();
      pending_.clear();
    } else if (S_ISREG(info.st_mode)) {
      durable_data_[info.st_ino] = ReadPath("/proc/self/fd/" + std::to_string(fd));
      unsynced_.erase(info.st_ino);
    }
    return 0;
  }
  // A failed close still releases the descriptor, as on Linux.
  int Close(int fd) override {
    if (Hit()) {
      FileOps::Close(fd);
      errno = EIO;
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
    if (Hit()) return -1;
    const Node node = IsOurFolder(folder) ? NodeAt(folder, from) : Node{};
    const int result = FileOps::RenameAt(folder, from, to);
    if (result == 0 && IsOurFolder(folder)) pending_.push_back({Change::kRename, from, to, node});
    return result;
  }
  int LinkAt(int folder, const std::string& from, const std::string& to) override {
    if (Hit()) return -1;
    if (!hard_links_) {
      errno = EPERM;
      return -1;
    }
    const Node node = IsOurFolder(folder) ? NodeAt(folder, from) : Node{};
    const int result = FileOps::LinkAt(folder, from, to);
    if (result == 0 && IsOurFolder(folder)) pending_.push_back({Change::kLink, from, to, node});
    return result;
  }
  int UnlinkAt(int folder, const std::string& name) override {
    if (Hit()) return -1;
    const int result = FileOps::UnlinkAt(folder, name);
    if (result == 0 && IsOurFolder(folder)) pending_.push_back({Change::kUnlink, name, "", {}});
    return result;
  }
  ssize_t ReadLinkAt(int folder, const std::string& name, std::string& target) override {
    return Hit() ? -1 : FileOps::ReadLinkAt(folder, name, target);
  }
  int Lock(int fd, int operation) override { return Hit() ? -1 : FileOps::Lock(fd, operation); }
  int ListFolder(int folder, std::vector<std::string>& names) override {
    return Hit() ? -1 : FileOps::ListFolder(folder, names);
  }

 private:
  struct Node {
    ino_t ino = 0;
    char type = 'f';  // f file, l link, d folder, p named pipe
    std::string target;
  };
  struct Change {
    enum Kind { kCreate, kRename, kLink, kUnlink } kind;
    std::string from;
    std::string to;
    Node node;
  };

  bool Hit() {
    ++calls_;
    if (cut_at_ > 0 && calls_ >= cut_at_) {
      errno = EIO;
      return true;
    }
    return false;
  }

  bool IsOurFolder(int fd) const {
    if (fd == AT_FDCWD) return false;
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_dev == folder_dev_ && info.st_ino == folder_ino_;
  }
  static bool Exists(int folder, const std::string& name) {
    struct stat info {};
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  }
  static Node NodeOf(int fd) {
    struct stat info {};
    ::fstat(fd, &info);
    return {info.st_ino, 'f', {}};
  }
  Node NodeAt(int folder, const std::string& name) const {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return Describe(name, info);
  }
  Node Describe(const std::string& name, const struct stat& info) const {
    Node node{info.st_ino, 'f', {}};
    if (S_ISLNK(info.st_mode)) {
      node.type = 'l';
      std::error_code error;
      node.target = std::filesystem::read_symlink(folder_ / name, error).string();
    } else if (S_ISDIR(info.st_mode)) {
      node.type = 'd';
    } else if (S_ISFIFO(info.st_mode)) {
      node.type = 'p';
    }
    return node;
  }
  std::map<std::string, Node> Listing() const {
    std::map<std::string, Node> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      struct stat info {};
      if (::lstat(entry.path().c_str(), &info) == 0) names[name] = Describe(name, info);
    }
    return names;
  }
  static std::vector<uint8_t> ReadPath(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path folder_;
  dev_t folder_dev_ = 0;
  ino_t folder_ino_ = 0;
  long cut_at_ = 0;
  long calls_ = 0;
  bool hard_links_ = true;
  std::map<std::string, Node> durable_names_;
  std::map<ino_t, std::vector<uint8_t>> durable_data_;
  std::map<ino_t, std::vector<uint8_t>> current_data_;
  std::set<ino_t> unsynced_;
  std::vector<Change> pending_;
};

}  // namespace vexa::testing
