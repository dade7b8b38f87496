// A save that fails at any point keeps the set it was to replace, byte for byte, and
// leaves no files of its own behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "display/cursor.h"
#include "picture/picture_files.h"
#include "picture_test_support.h"
#include "support/test_machine.h"

namespace vexa::picture {
namespace {

using testing::ReadSet;
using testing::ScreenColors;
using testing::TempFolder;
using vexa::testing::TestMachine;

// Sets or clears the immutable attribute of a file or folder: nobody, root included,
// can then change, rename or replace it, or add to a folder. Returns false where the
// file system or the process's rights do not allow it.
bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// Makes a path immutable for the life of the guard, so that the folder can be removed
// afterwards even when the test fails.
class Immutable {
 public:
  explicit Immutable(std::string path) : path_(std::move(path)), set_(SetImmutable(path_, true)) {}
  ~Immutable() {
    if (set_) SetImmutable(path_, false);
  }
  bool set() const { return set_; }

 private:
  std::string path_;
  bool set_;
};

// Limits the size of any file this process writes, as a full disk would; the signal
// that goes with the limit is ignored so that the write reports EFBIG instead.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

// A folder with a set saved in it from one screen, and a second screen ready to be
// saved over it.
class SaveOverSet : public ::testing::Test {
 protected:
  void SetUp() override {
    TestMachine first;
    first.ctx.FileName = folder_ / "pic";
    testing::DrawTestScreen(first.ctx, 0);
    display::InitCursor(first.ctx);
    ASSERT_EQ(SavePicture(first.ctx).error(), 0);
    old_set_ = ReadSet(folder_ / "pic");
    old_names_ = folder_.Names();

    next_.ctx.FileName = folder_ / "pic";
    testing::DrawTestScreen(next_.ctx, 1);
    display::InitCursor(next_.ctx);
    next_screen_ = ScreenColors(next_.machine);
  }

  // The old set is there as it was, nothing else is in the folder, and the session's
  // screen and mouse pointer are as before the save.
  void ExpectOldSetKept() {
    EXPECT_EQ(folder_.Names(), old_names_);
    const auto now = ReadSet(folder_ / "pic");
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(now[i], old_set_[i]) << "file " << testing::kSetExtensions[i];
    }
    EXPECT_EQ(ScreenColors(next_.machine), next_screen_);
    EXPECT_TRUE(next_.machine.mouse.pointer_visible());
  }

  TempFolder folder_;
  std::array<std::vector<uint8_t>, 5> old_set_;
  std::vector<std::string> old_names_;
  TestMachine next_;
  std::vector<int> next_screen_;
};

TEST_F(SaveOverSet, DiskFullWhileWritingAPlane) {
  int error = 0;
  {
    // Room for the parameter file, not for a plane file of 28008 bytes.
    FileSizeLimit limit(4000);
    error = SavePicture(next_.ctx).error();
  }
  EXPECT_EQ(error, 61);
  ExpectOldSetKept();
}

TEST_F(SaveOverSet, DiskFullWhileWritingTheParameterFile) {
  int error = 0;
  {
    FileSizeLimit limit(40);
    error = SavePicture(next_.ctx).error();
  }
  EXPECT_EQ(error, 61);
  ExpectOldSetKept();
}

TEST_F(SaveOverSet, FinalNameIsAFolder) {
  // Replace the old .002 by a folder: the save cannot put its file there.
  testing::fs::remove(folder_ / "pic.002");
  testing::fs::create_directory(folder_ / "pic.002");
  old_set_ = ReadSet(folder_ / "pic");
  EXPECT_EQ(SavePicture(next_.ctx).error(), 75);
  ExpectOldSetKept();
  EXPECT_TRUE(testing::fs::is_directory(folder_ / "pic.002"));
}

TEST_F(SaveOverSet, RenameFailsAtTheLastFile) {
  // The first four new files are already in place when the fifth cannot replace its
  // old file; the four are put back.
  Immutable locked(folder_ / "pic.003");
  if (!locked.set()) GTEST_SKIP() << "the file system does not allow the immutable attribute";
  EXPECT_EQ(SavePicture(next_.ctx).error(), 70);
  ExpectOldSetKept();
}

TEST_F(SaveOverSet, WriteProtectedFolder) {
  // A folder nobody may change, root included: nothing can be created in it.
  Immutable locked(folder_.path().string());
  if (!locked.set()) GTEST_SKIP() << "the file system does not allow the immutable attribute";
  EXPECT_EQ(SavePicture(next_.ctx).error(), 70);
  ExpectOldSetKept();
}

TEST_F(SaveOverSet, FolderWithoutWritePermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write without permission";
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0555), 0);
  const int error = SavePicture(next_.ctx).error();
  ::chmod(folder_.path().c_str(), 0755);
  EXPECT_EQ(error, 70);
  ExpectOldSetKept();
}

TEST(SavePicture, FolderThatDoesNotExist) {
  TempFolder folder;
  TestMachine m;
  m.ctx.FileName = folder / "missing/pic";
  testing::DrawTestScreen(m.ctx);
  display::InitCursor(m.ctx);
  const std::vector<int> screen = ScreenColors(m.machine);
  EXPECT_EQ(SavePicture(m.ctx).error(), 76);
  EXPECT_TRUE(folder.Names().empty());
  EXPECT_EQ(ScreenColors(m.machine), screen);
  EXPECT_TRUE(m.machine.mouse.pointer_visible());
}

TEST(SavePicture, WorkNamesInUseAreLeftAlone) {
  // A file that happens to have the name a save would first write to is not touched;
  // the save takes other names.
  TempFolder folder;
  const std::string taken = folder / "pic.000.tmp-0000";
  testing::WriteWholeFile(taken, "someone else's file");
  TestMachine m;
  m.ctx.FileName = folder / "pic";
  testing::DrawTestScreen(m.ctx);
  display::InitCursor(m.ctx);
  ASSERT_EQ(SavePicture(m.ctx).error(), 0);
  EXPECT_EQ(testing::ReadWholeFile(taken),
            std::vector<uint8_t>({'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ', 'e', 'l', 's', 'e', '\'',
                                  's', ' ', 'f', 'i', 'l', 'e'}));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"pic.000", "pic.000.tmp-0000", "pic.001",
                                                      "pic.002", "pic.003", "pic.prm"}));
}

}  // namespace
}  // namespace vexa::picture
