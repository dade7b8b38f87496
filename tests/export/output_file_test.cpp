// Where an export's file goes: nothing but a regular file is ever replaced, a link to
// one stays a link, no open waits for a reader, a name of any length can be written,
// and temporary files of writers that are gone are removed while live ones are kept.
#include "export/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export/export.h"
#include "export/export_outcome.h"
#include "support/fault_file_ops.h"
#include "support/png_reader.h"
#include "support/temp_folder.h"

namespace vexa::exporter {
namespace {

namespace fs = std::filesystem;

ExportJob SmallJob() {
  ExportJob job;
  job.grid = GridForSize(job.view, 8, 6);
  job.threads = 1;
  return job;
}

bool IsPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  return in && std::string(magic + 1, 3) == "PNG";
}

std::string Type(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "none";
  if (S_ISREG(info.st_mode)) return "file";
  if (S_ISLNK(info.st_mode)) return "link";
  if (S_ISDIR(info.st_mode)) return "folder";
  if (S_ISFIFO(info.st_mode)) return "pipe";
  if (S_ISCHR(info.st_mode)) return "device";
  return "other";
}

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An open that waits for a reader would hang here; the alarm ends the test instead.
    ::alarm(60);
  }
  void TearDown() override { ::alarm(0); }
  // "done", or the failure's message.
  std::string Export(const std::string& name) {
    ExportControl control;
    return testing::Ended(ExportPng(SmallJob(), folder_ / name, control, ops_));
  }
  dos::FileOps ops_;
  testing::TempFolder folder_{"vexaplot-output"};
};

TEST_F(OutputFileTest, OnlyRegularFilesAreReplacedAndLinksToThemStayLinks) {
  std::ofstream(folder_ / "old.png") << "old";
  std::ofstream(folder_ / "real.png") << "real";
  ASSERT_EQ(::symlink("real.png", (folder_ / "link.png").c_str()), 0);
  ASSERT_EQ(::symlink("link.png", (folder_ / "chain.png").c_str()), 0);
  struct Case {
    const char* name;
    const char* written;  // the file that holds the image afterwards
  };
  for (const Case& c : {Case{"new.png", "new.png"}, Case{"old.png", "old.png"},
                        Case{"link.png", "real.png"}, Case{"chain.png", "real.png"}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_ / "real.png");
    std::ofstream(folder_ / "real.png") << "real";
    ASSERT_EQ(Export(c.name), "done");
    EXPECT_TRUE(IsPng(folder_ / c.written));
    EXPECT_EQ(Type(folder_ / "link.png"), "link");
    EXPECT_EQ(Type(folder_ / "chain.png"), "link");
    EXPECT_EQ(fs::read_symlink(folder_ / "link.png"), "real.png");
  }
  EXPECT_EQ(folder_.Names(),
            (std::vector<std::string>{"chain.png", "link.png", "new.png", "old.png", "real.png"}));
}

TEST_F(OutputFileTest, AnythingElseIsRefusedWithoutWaitingAndStaysAsItWas) {
  ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((folder_ / "folder").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("pipe", (folder_ / "to-pipe").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", (folder_ / "to-null").c_str()), 0);
  ASSERT_EQ(::symlink("missing.png", (folder_ / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("folder", (folder_ / "to-folder").c_str()), 0);
  const std::vector<std::string> before = folder_.Names();
  struct Case {
    const char* name;
    const char* type;
    const char* message;
  };
  const Case cases[] = {
      {"pipe", "pipe", "is not a regular file; it is not replaced"},
      {"folder", "folder", "is not a regular file; it is not replaced"},
      {"to-pipe", "link", "is not a regular file; it is not replaced"},
      {"to-null", "link", "'/dev/null' is not a regular file; it is not replaced"},
      {"to-folder", "link", "is not a regular file; it is not replaced"},
      {"dangling", "link", "which does not exist; it is not replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = Export(c.name);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(Type(folder_ / c.name), c.type);
  }
  EXPECT_EQ(Type("/dev/null"), "device");
  EXPECT_EQ(folder_.Names(), before);
}

// The longest name a folder takes (255 bytes) leaves no room for a longer temporary.
TEST_F(OutputFileTest, NameOfTheLongestLengthIsWritten) {
  for (std::size_t length : {248u, 251u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".png";
    ASSERT_EQ(Export(name), "done") << length;
    EXPECT_TRUE(IsPng(folder_ / name));
  }
  EXPECT_EQ(folder_.Names().size(), 3u);
}

// A writer holds a lock on its temporary file for as long as it lives; the next export
// in the folder removes the files of ours that nobody holds, and nothing else.
TEST_F(OutputFileTest, TemporaryFilesOfWritersThatAreGoneAreRemoved) {
  for (const char* name : {".vxt-dead01", ".vxt-Dead02", ".vxt-live01", ".vxt-short",
                           ".vxt-toolong1", ".vxt_dead03", "vxt-dead04"}) {
    std::ofstream(folder_ / name) << "part of an image";
  }
  ASSERT_EQ(::mkdir((folder_ / ".vxt-dir001").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((folder_ / ".vxt-pipe01").c_str(), 0644), 0);
  const int live = ::open((folder_ / ".vxt-live01").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  ASSERT_EQ(Export("out.png"), "done");
  ::close(live);
  EXPECT_EQ(folder_.Names(),
            (std::vector<std::string>{".vxt-dir001", ".vxt-live01", ".vxt-pipe01", ".vxt-short",
                                      ".vxt-toolong1", ".vxt_dead03", "out.png", "vxt-dead04"}));
}

// Both ways of holding the data until it is complete, the unnamed file and the short
// temporary name, leave the same outcomes: the data under the target's name when
// committed, nothing at all when not, and never a name longer than the target's allows.
TEST_F(OutputFileTest, BothTemporaryFormsCommitOrLeaveNothing) {
  std::ofstream(folder_ / "real.png") << "real";
  ASSERT_EQ(::symlink("real.png", (folder_ / "link.png").c_str()), 0);
  const std::string longest(255, 'n');
  for (const bool unnamed : {true, false}) {
    for (const std::string& name : {std::string("link.png"), longest}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed " : "named ") + name.substr(0, 12));
      {
        Result<std::unique_ptr<OutputFile>> abandoned =
            OutputFile::Open(ops_, folder_ / name, unnamed);
        ASSERT_TRUE(abandoned) << abandoned.message();
        std::fputs("abandoned", (*abandoned)->stream());
        std::fflush((*abandoned)->stream());
        // A named temporary is there while its writer lives, an unnamed one is not.
        int temporaries = 0;
        for (const std::string& present : folder_.Names()) {
          temporaries += OutputFile::IsTemporaryName(present);
        }
        EXPECT_EQ(temporaries, unnamed ? 0 : 1);
      }
      Result<std::unique_ptr<OutputFile>> output = OutputFile::Open(ops_, folder_ / name, unnamed);
      ASSERT_TRUE(output) << output.message();
      std::fputs("image", (*output)->stream());
      const Status committed = (*output)->Commit();
      ASSERT_TRUE(committed) << committed.message();
      const std::string written = name == longest ? longest : "real.png";
      std::ifstream in(folder_ / written);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "image");
      EXPECT_EQ(Type(folder_ / "link.png"), "link");
    }
  }
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"link.png", longest, "real.png"}));
}

TEST(OutputFileNames, TemporaryNamesAreShortAndExact) {
  EXPECT_TRUE(OutputFile::IsTemporaryName(".vxt-abC123"));
  for (const char* name : {".vxt-abc12", ".vxt-abc1234", ".vxt-abc12-", ".VXT-abc123",
                           "vxt-abc1234", ".vxt-abc 12", ".vxw-abc123"}) {
    EXPECT_FALSE(OutputFile::IsTemporaryName(name)) << name;
  }
}

// The export's every call to the system goes through the file operations, so a fault
// can be put under each one in turn: a picture over an old one then either is written
// whole or fails with a message, and the old picture stays as it was; no temporary file
// is left either way, in both temporary forms. A failed sync counts as a failure too:
// after a power cut the name could hold an empty file.
TEST_F(OutputFileTest, AFaultAtAnyFileOperationLeavesTheOldPictureOrTheWholeNewOne) {
  const std::string target = folder_ / "out.png";
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    // The calls of a clean export, counted, and the one that gives the new file its name.
    class Counting : public testing::FaultFileOps {
     public:
      int RenameAt(int folder, const std::string& from, const std::string& to) override {
        rename_call = calls() + 1;
        return FaultFileOps::RenameAt(folder, from, to);
      }
      int Sync(int fd) override {
        if (sync_call == 0) sync_call = calls() + 1;
        return FaultFileOps::Sync(fd);
      }
      long rename_call = 0;
      long sync_call = 0;  // the data's sync, before the name
    } counting;
    {
      auto output = OutputFile::Open(counting, target, unnamed);
      ASSERT_TRUE(output) << output.message();
      std::fputs("new", (*output)->stream());
      ASSERT_TRUE((*output)->Commit());
    }
    const long calls = counting.calls();
    ASSERT_GT(calls, 8);
    for (long call = 1; call <= calls; ++call) {
      SCOPED_TRACE(call);
      std::ofstream(target, std::ios::trunc) << "old";
      testing::FaultFileOps ops;
      ops.FailAt(call, EIO);
      bool written = false;
      {
        auto output = OutputFile::Open(ops, target, unnamed);
        if (output) {
          std::fputs("new", (*output)->stream());
          written = static_cast<bool>((*output)->Commit());
        }
      }
      std::ifstream in(target);
      const std::string content((std::istreambuf_iterator<char>(in)), {});
      // A fault the export could go round (removing other writers' files, another
      // temporary name) leaves the new picture; any other gives a failure and the old one.
      // The folder's sync comes after the name, so its failure is reported over a picture
      // already in place.
      if (written) {
        EXPECT_EQ(content, "new");
      } else {
        EXPECT_EQ(content, call > counting.rename_call ? "new" : "old");
      }
      if (call == counting.sync_call || call == counting.rename_call) {
        EXPECT_FALSE(written);
      }
      EXPECT_EQ(folder_.Names(), std::vector<std::string>{"out.png"});
    }
  }
}

}  // namespace
}  // namespace vexa::exporter
