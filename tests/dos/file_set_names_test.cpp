// The names a set replacement meets in its folder besides its own: a user's files whose
// names only look like the replacement's, names of its patterns that are not its files,
// links that make two names of a set one file, and a folder it cannot write.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/file_ops.h"
#include "dos/file_set.h"
#include "hardware/dos_errors.h"
#include "support/temp_folder.h"

namespace vexa::dos {
namespace {

using testing::TempFolder;
using Contents = std::vector<std::vector<uint8_t>>;

const std::vector<std::string> kNames = {"pic.000", "pic.001", "pic.002", "pic.003", "pic.prm"};

Contents MakeSet(uint8_t set) {
  Contents contents;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    contents.emplace_back(50 + 300 * i + set, static_cast<uint8_t>(set * 16 + i));
  }
  return contents;
}

std::vector<std::string> Paths(const TempFolder& folder) {
  std::vector<std::string> paths;
  for (const std::string& name : kNames) paths.push_back(folder / name);
  return paths;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutSet(const TempFolder& folder, const Contents& contents) {
  for (std::size_t i = 0; i < kNames.size(); ++i) WriteFile(folder / kNames[i], contents[i]);
}

Result<Contents> Load(const TempFolder& folder) {
  FileOps ops;
  return ReadFileSet(ops, Paths(folder));
}

// Names a user may give a file that resemble the replacement's own (a dot, "vx", a
// letter of w, k, j or r, a dash and eight letters or digits) without being one.
const char* const kLookAlikes[] = {
    ".vxw-notes",     ".vxw-notes.txt",    ".vxw-abcdefg",   ".vxw-abcdefghi",
    ".VXW-abcdefgh",  ".vxW-abcdefgh",     ".vxw_abcdefgh",  "vxw-abcdefgh",
    ".vxw-abcd-fgh",  ".vxw-abcdefg~",     ".vxw-abcdefgh~", ".vxx-abcdefgh",
    ".vxk-abcdefg.",  ".vxj-abcdefgh.bak", ".vxr-",          ".vxj-abcdefg\xc3\xa9",
    " .vxk-abcdefgh", ".vxj-abcdefg\n",    ".vxw-\tabcdefg", "..vxw-abcdefgh",
};

TEST(FileSetNamesTest, LookAlikeNamesAreNeverTouched) {
  for (const char* name : kLookAlikes) {
    SCOPED_TRACE(::testing::PrintToString(std::string(name)));
    TempFolder folder("vexaplot-names");
    PutSet(folder, MakeSet(1));
    const std::vector<uint8_t> users(40, 'u');
    WriteFile(folder / name, users);
    EXPECT_FALSE(IsSetWorkName(name));
    FileOps ops;
    ASSERT_TRUE(ReplaceFileSet(ops, Paths(folder), MakeSet(2)));
    Result<Contents> loaded = Load(folder);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, MakeSet(2));
    EXPECT_EQ(ReadFile(folder / name), users);
  }
}

// Names of the replacement's patterns that are neither regular files nor links cannot
// be its own: they are left alone and do not stop saves or loads.
TEST(FileSetNamesTest, PatternNamesThatAreNotFilesAreLeftAlone) {
  struct Case {
    const char* name;
    char kind;  // d folder, n non-empty folder, p named pipe
  };
  const Case cases[] = {{".vxj-abcdefgh", 'd'},
                        {".vxj-abcdefgh", 'p'},
                        {".vxr-abcdefgh", 'p'},
                        {".vxw-abcdefgh", 'n'},
                        {".vxk-abcdefgh", 'd'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.kind);
    TempFolder folder("vexaplot-names");
    PutSet(folder, MakeSet(1));
    const std::string path = folder / c.name;
    int made = 0;
    if (c.kind == 'd' || c.kind == 'n') made = ::mkdir(path.c_str(), 0755);
    if (c.kind == 'p') made = ::mkfifo(path.c_str(), 0644);
    ASSERT_EQ(made, 0);
    if (c.kind == 'n') WriteFile(path + "/inside", {1, 2, 3});
    Result<Contents> before = Load(folder);
    ASSERT_TRUE(before) << "error " << before.status().error() << " " << before.status().message();
    EXPECT_EQ(*before, MakeSet(1));
    FileOps ops;
    const Status saved = ReplaceFileSet(ops, Paths(folder), MakeSet(2));
    ASSERT_TRUE(saved) << "error " << saved.error() << " " << saved.message();
    Result<Contents> after = Load(folder);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, MakeSet(2));
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(S_ISDIR(info.st_mode), c.kind == 'd' || c.kind == 'n');
    EXPECT_EQ(S_ISFIFO(info.st_mode), c.kind == 'p');
    if (c.kind == 'n') {
      EXPECT_EQ(ReadFile(path + "/inside"), (std::vector<uint8_t>{1, 2, 3}));
    }
  }
}

// The file operations of a folder that can be read but not changed, as on a read-only
// mount: every call that would change it fails with EROFS.
class ReadOnlyFolder : public FileOps {
 public:
  int OpenAt(int folder, const std::string& name, int flags, mode_t mode) override {
    if ((flags & (O_CREAT | O_WRONLY | O_RDWR)) != 0) return Refuse();
    return FileOps::OpenAt(folder, name, flags, mode);
  }
  int RenameAt(int, const std::string&, const std::string&) override { return Refuse(); }
  int LinkAt(int, const std::string&, const std::string&) override { return Refuse(); }
  int UnlinkAt(int, const std::string&) override { return Refuse(); }

 private:
  static int Refuse() {
    errno = EROFS;
    return -1;
  }
};

// A stray work file with no journal says only that a save stopped before its point of
// no return: the set under the final names is whole, and a folder that cannot be
// cleaned must still be readable.
TEST(FileSetNamesTest, ReadOnlyFolderWithAStrayWorkFileLoads) {
  TempFolder folder("vexaplot-names");
  PutSet(folder, MakeSet(1));
  WriteFile(folder / ".vxw-Abc12345", {9, 9, 9});
  WriteFile(folder / ".vxk-Abc12345", {9, 9});
  ReadOnlyFolder ops;
  Result<Contents> loaded = ReadFileSet(ops, Paths(folder));
  ASSERT_TRUE(loaded) << "error " << loaded.status().error();
  EXPECT_EQ(*loaded, MakeSet(1));
  // Once the folder can be written, the next load removes them.
  ASSERT_TRUE(Load(folder));
  EXPECT_FALSE(std::filesystem::exists(folder / ".vxw-Abc12345"));
  EXPECT_FALSE(std::filesystem::exists(folder / ".vxk-Abc12345"));
}

// Two names of a set that are one file (a link from one to the other) cannot both take
// their own new file: the save refuses before it writes anything, and the old set stays.
TEST(FileSetNamesTest, TwoNamesOfOneFileAreRefusedBeforeWriting) {
  const std::pair<const char*, const char*> links[] = {
      {"pic.003", "pic.002"}, {"pic.000", "pic.prm"}, {"pic.001", "./pic.000"}};
  for (const auto& [name, target] : links) {
    SCOPED_TRACE(std::string(name) + " -> " + target);
    TempFolder folder("vexaplot-names");
    PutSet(folder, MakeSet(1));
    std::filesystem::remove(folder / name);
    ASSERT_EQ(::symlink(target, (folder / name).c_str()), 0);
    const std::vector<std::string> before = folder.Names();
    Result<Contents> old_set = Load(folder);
    ASSERT_TRUE(old_set);
    FileOps ops;
    const Status saved = ReplaceFileSet(ops, Paths(folder), MakeSet(2));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), hardware::kErrAccessError);
    EXPECT_EQ(folder.Names(), before);
    Result<Contents> after = Load(folder);
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, *old_set);
  }
}

// Renames that fail for good from the n-th on, with EIO or EPERM, as a failing disk or an
// append-only folder answers.
class RenamesFailFrom : public FileOps {
 public:
  RenamesFailFrom(int first_failing, int error) : first_(first_failing), error_(error) {}
  int RenameAt(int folder, const std::string& from, const std::string& to) override {
    if (++renames_ >= first_) {
      errno = error_;
      return -1;
    }
    return FileOps::RenameAt(folder, from, to);
  }

 private:
  int first_;
  int error_;
  int renames_ = 0;
};

// A save whose renames start failing after its journal reports failure, and no later
// load shows anything but the old set: not while the renames still fail (it refuses
// then), and not once they work again; and no work file is left after that load.
TEST(FileSetNamesTest, RenamesFailingAfterTheJournalLeaveTheOldSet) {
  for (const int error : {EIO, EPERM}) {
    for (const int first_failing : {1, 2, 3, 5}) {
      SCOPED_TRACE(std::to_string(error) + " from rename " + std::to_string(first_failing));
      TempFolder folder("vexaplot-names");
      PutSet(folder, MakeSet(1));
      RenamesFailFrom failing(first_failing, error);
      EXPECT_FALSE(ReplaceFileSet(failing, Paths(folder), MakeSet(2)));
      Result<Contents> meanwhile = ReadFileSet(failing, Paths(folder));
      if (meanwhile) {
        EXPECT_TRUE(*meanwhile == MakeSet(1));
      }
      Result<Contents> later = Load(folder);
      ASSERT_TRUE(later);
      EXPECT_TRUE(*later == MakeSet(1));
      for (const std::string& name : folder.Names()) {
        EXPECT_FALSE(IsSetWorkName(name)) << name;
      }
    }
  }
}

// Anyone who may read the folder may lock it. A save or load waits for such a lock a
// bounded time and then fails, leaving the set as it was; a reader's shared lock does
// not keep others from reading.
TEST(FileSetNamesTest, ALockHeldByAnotherIsWaitedForABoundedTime) {
  TempFolder folder("vexaplot-names");
  PutSet(folder, MakeSet(1));
  for (const int held : {LOCK_EX, LOCK_SH}) {
    const int other = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, held), 0);
    FileOps ops;
    ops.set_lock_wait(std::chrono::milliseconds(50));
    EXPECT_FALSE(ReplaceFileSet(ops, Paths(folder), MakeSet(2)));
    Result<Contents> read = ReadFileSet(ops, Paths(folder));
    EXPECT_EQ(static_cast<bool>(read), held == LOCK_SH);
    ::close(other);
    ASSERT_TRUE(Load(folder));
    EXPECT_TRUE(*Load(folder) == MakeSet(1));
  }
}

// Ctrl+C in the window ends a wait for the folder's lock at once.
TEST(FileSetNamesTest, ALockWaitEndsWhenAskedTo) {
  TempFolder folder("vexaplot-names");
  PutSet(folder, MakeSet(1));
  const int other = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  FileOps ops;
  // Without the request to end it, the wait would outlast the test's time limit.
  ops.set_lock_wait(std::chrono::hours(1));
  int asked = 0;
  ops.set_wait_ended([&] { return ++asked == 3; });
  EXPECT_FALSE(ReplaceFileSet(ops, Paths(folder), MakeSet(2)));
  EXPECT_EQ(asked, 3);
  ::close(other);
  ASSERT_TRUE(Load(folder));
  EXPECT_TRUE(*Load(folder) == MakeSet(1));
}

}  // namespace
}  // namespace vexa::dos
