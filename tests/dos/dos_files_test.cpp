#include "dos/dos_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dos/retry.h"
#include "support/temp_folder.h"

namespace vexa::dos {
namespace {

using vexa::testing::TempFolder;

std::string ReadWhole(const std::string& path) {
  // Binary mode keeps every byte as it is. A file that can't be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteWhole(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the text is in the file when
  // this returns.
  std::ofstream(path, std::ios::binary) << text;
}

// The error number of a call's result, 0 when it was done.
template <typename Call>
int ErrorOf(Call call) {
  return call().error();
}

TEST(DosErrorTest, ErrnoMapping) {
  struct Case {
    int error_number;
    // Matters for ENOENT: an input file may itself be missing, but an output file is created when
    // missing, so there the error points to the path.
    bool for_input;
    int expected;
  };
  const Case cases[] = {
      {ENOENT, true, hardware::kErrFileNotFound},
      {ENOENT, false, hardware::kErrPathNotFound},
      {ENOTDIR, true, hardware::kErrPathNotFound},
      {ENOTDIR, false, hardware::kErrPathNotFound},
      {EACCES, true, hardware::kErrPermissionDenied},
      {EPERM, false, hardware::kErrPermissionDenied},
      {EROFS, false, hardware::kErrPermissionDenied},
      {ENOSPC, false, hardware::kErrDiskFull},
      {EDQUOT, false, hardware::kErrDiskFull},
      {EFBIG, false, hardware::kErrDiskFull},
      {EMFILE, true, hardware::kErrTooManyFiles},
      {ENFILE, false, hardware::kErrTooManyFiles},
      {EIO, true, hardware::kErrMediaError},
      {ENXIO, true, hardware::kErrDiskNotReady},
      {ENODEV, false, hardware::kErrDiskNotReady},
      {EBUSY, false, hardware::kErrDiskNotReady},
      {EINVAL, true, hardware::kErrAccessError},
      {EISDIR, false, hardware::kErrAccessError},
      {EXDEV, false, hardware::kErrAccessError},
      {0, true, hardware::kErrAccessError},
  };
  for (const Case& c : cases) {
    // The row with 0 and the unlisted errors such as EINVAL end in the general access error.
    EXPECT_EQ(dos::DosErrorFromErrno(c.error_number, c.for_input), c.expected)
        << std::strerror(c.error_number) << (c.for_input ? " (input)" : " (output)");
  }
}

TEST(DosErrorTest, Texts) {
  const std::pair<int, const char*> cases[] = {
      {hardware::kErrIllegalCall, "Illegal call"},
      {hardware::kErrOverflow, "Overflow"},
      {hardware::kErrDivisionByZero, "Division by zero"},
      {hardware::kErrFileNotFound, "File not found"},
      {hardware::kErrBadFileMode, "Bad file mode"},
      {hardware::kErrDiskFull, "Disk full"},
      {hardware::kErrInputPastEnd, "Input past end"},
      {hardware::kErrTooManyFiles, "Too many files"},
      {hardware::kErrPermissionDenied, "Permission denied"},
      {hardware::kErrDiskNotReady, "Disk not ready"},
      {hardware::kErrMediaError, "Disk media error"},
      {hardware::kErrAccessError, "File access error"},
      {hardware::kErrPathNotFound, "Path not found"},
      {0, "Error 0"},
      {7, "Error 7"},
      {52, "Error 52"},
      {255, "Error 255"},
      {256, "Unknown error"},
      {-1, "Unknown error"},
  };
  for (const auto& [number, text] : cases) {
    // Numbers without a text of their own read "Error" and the number as long as they lie within 0
    // to 255; 256 and -1 fall outside and get the fixed text.
    EXPECT_STREQ(hardware::DosErrorText(number), text) << number;
    EXPECT_LE(std::strlen(hardware::DosErrorText(number)), 19u) << number;
  }
}

TEST(DosFileTest, WriteThenReadBack) {
  TempFolder folder;
  const std::string path = folder / "view.prm";
  // The line end and the final 0x1A, the end-of-file mark of DOS text files, must come back
  // unchanged: nothing is translated, and reading goes on past the mark.
  const std::string text = "0,100,-2,-1.25,2.55\r\n\x1a";
  dos::FileOps ops;
  dos::DosFile file(&ops);
  EXPECT_FALSE(file.is_open());
  EXPECT_TRUE(file.OpenForOutput(path));
  EXPECT_TRUE(file.is_open());
  EXPECT_TRUE(file.Write(text.data(), 10));
  // Every write reaches the operating system at once.
  EXPECT_EQ(ReadWhole(path), text.substr(0, 10));
  EXPECT_TRUE(file.Write(text.data() + 10, text.size() - 10));
  // Writing no bytes succeeds and adds nothing, as the comparison after closing shows.
  EXPECT_TRUE(file.Write(text.data(), 0));
  EXPECT_TRUE(file.Flush());
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(ReadWhole(path), text);

  EXPECT_TRUE(file.OpenForInput(path));
  EXPECT_TRUE(file.is_open());
  // The whole content is available right after opening, before the first Get.
  EXPECT_EQ(file.contents(), std::vector<uint8_t>(text.begin(), text.end()));
  std::string walked;
  while (!file.AtEnd()) {
    // Peek returns the byte without moving on, so the Get after it must return the same one. Both
    // return an int, which keeps -1 for the end apart from all byte values.
    const int peeked = file.Peek();
    const int got = file.Get();
    EXPECT_EQ(peeked, got);
    walked += static_cast<char>(got);
  }
  EXPECT_EQ(walked, text);
  EXPECT_EQ(file.position(), text.size());
  EXPECT_EQ(file.Peek(), -1);
  EXPECT_EQ(file.Get(), -1);
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(file.Close());  // closing a closed file does nothing
}

TEST(DosFileTest, OutputReplacesAnOlderFile) {
  TempFolder folder;
  const std::string path = folder / "old.prm";
  WriteWhole(path, "a much longer old content");
  dos::FileOps ops;
  dos::DosFile file(&ops);
  EXPECT_TRUE(file.OpenForOutput(path));
  // The new text is shorter, so any remainder of the old content would show behind it.
  EXPECT_TRUE(file.Write("new", 3));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadWhole(path), "new");
}

TEST(DosFileTest, NewFileIsReadableByAll) {
  TempFolder folder;
  const std::string path = folder / "fresh.prm";
  // The mask belongs to the whole process. It is fixed at 022 because the result depends on it,
  // 0666 & ~022 = 0644, and it is restored before the assertion below, which could leave the test
  // early.
  const mode_t old_mask = ::umask(022);
  dos::FileOps ops;
  dos::DosFile file(&ops);
  EXPECT_TRUE(file.OpenForOutput(path));
  EXPECT_TRUE(file.Close());
  ::umask(old_mask);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(DosFileTest, EmptyInputFileIsAtEndAtOnce) {
  TempFolder folder;
  WriteWhole(folder / "empty", "");
  dos::FileOps ops;
  dos::DosFile file(&ops);
  EXPECT_TRUE(file.OpenForInput(folder / "empty"));
  // True before any read, so a loop on AtEnd never runs for an empty file.
  EXPECT_TRUE(file.AtEnd());
  EXPECT_EQ(file.Peek(), -1);
  EXPECT_TRUE(file.contents().empty());
}

TEST(DosFileTest, OpeningAgainClosesTheFirstFile) {
  TempFolder folder;
  const std::string path = folder / "a.prm";
  dos::FileOps ops;
  dos::DosFile file(&ops);
  EXPECT_TRUE(file.OpenForOutput(path));
  EXPECT_TRUE(file.Write("12", 2));
  // The same path is reopened without a Close. The two bytes can be read because the output file
  // is finished first.
  EXPECT_TRUE(file.OpenForInput(path));
  EXPECT_EQ(file.contents(), (std::vector<uint8_t>{'1', '2'}));
  EXPECT_TRUE(file.OpenForOutput(folder / "b.prm"));
  // Opening for output also drops the content and position left by the input file.
  EXPECT_TRUE(file.contents().empty());
  EXPECT_EQ(file.position(), 0u);
}

TEST(DosFileTest, OpenErrors) {
  TempFolder folder;
  WriteWhole(folder / "plain", "x");
  ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0755), 0);
  // Opening a pipe for reading normally blocks until a writer appears, and there is none here. The
  // call has to refuse it at once, or the test would hang.
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0644), 0);
  struct Case {
    std::string path;
    bool for_input;
    int expected;
  };
  // A missing file and a missing folder both give ENOENT, yet input must report them differently,
  // so the error number alone doesn't decide. A plain file used as a folder counts as a bad path
  // in both directions.
  const Case cases[] = {
      {folder / "missing.prm", true, hardware::kErrFileNotFound},
      {folder / "nofolder/missing.prm", true, hardware::kErrPathNotFound},
      {folder / "nofolder/new.prm", false, hardware::kErrPathNotFound},
      {folder / "plain/inside", true, hardware::kErrPathNotFound},
      {folder / "plain/inside", false, hardware::kErrPathNotFound},
      {folder / "sub", true, hardware::kErrAccessError},
      {folder / "sub", false, hardware::kErrAccessError},
      {folder / "pipe", true, hardware::kErrAccessError},
  };
  for (const Case& c : cases) {
    dos::FileOps ops;
    dos::DosFile file(&ops);
    EXPECT_EQ(ErrorOf([&] {
                return c.for_input ? file.OpenForInput(c.path) : file.OpenForOutput(c.path);
              }),
              c.expected)
        << c.path << (c.for_input ? " (input)" : " (output)");
    // A failed open leaves the object closed.
    EXPECT_FALSE(file.is_open()) << c.path;
  }
}

TEST(DosFileTest, ReadOnlyFolderRefusesNewFiles) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  TempFolder folder;
  const std::string locked = folder / "locked";
  // Mode 0555 lets the folder be listed and entered but takes no new entries.
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  dos::FileOps ops;
  dos::DosFile file(&ops);
  EXPECT_EQ(ErrorOf([&] { return file.OpenForOutput(locked + "/new.prm"); }),
            hardware::kErrPermissionDenied);
  WriteWhole(folder / "secret", "x");
  // With all permission bits cleared, even the owner can't open the file.
  ASSERT_EQ(::chmod((folder / "secret").c_str(), 0), 0);
  EXPECT_EQ(ErrorOf([&] { return file.OpenForInput(folder / "secret"); }),
            hardware::kErrPermissionDenied);
}

TEST(DosFileTest, InputSizeLimit) {
  TempFolder folder;
  constexpr off_t kLimit = 16 * 1024 * 1024;
  // Sparse files, so that the test writes next to nothing.
  const auto make = [&](const std::string& name, off_t size) {
    const std::string path = folder / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    // Extends the empty file to the given size; the gap reads as zero bytes.
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return path;
  };
  dos::FileOps ops;
  dos::DosFile file(&ops);
  // Exactly 16,777,216 bytes are still accepted, and one more is refused below.
  EXPECT_TRUE(file.OpenForInput(make("limit", kLimit)));
  EXPECT_EQ(file.contents().size(), static_cast<std::size_t>(kLimit));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ErrorOf([&] { return file.OpenForInput(make("over", kLimit + 1)); }),
            hardware::kErrAccessError);
  EXPECT_FALSE(file.is_open());
}

TEST(DosFileTest, WritingNeedsAnOutputFile) {
  TempFolder folder;
  WriteWhole(folder / "in", "abc");
  dos::FileOps ops;
  dos::DosFile file(&ops);
  // A file that was never opened gives the same error as one opened for input.
  EXPECT_EQ(ErrorOf([&] { return file.Write("x", 1); }), hardware::kErrBadFileMode);
  EXPECT_TRUE(file.OpenForInput(folder / "in"));
  EXPECT_EQ(ErrorOf([&] { return file.Write("x", 1); }), hardware::kErrBadFileMode);
  // Flushing has nothing to do on an input file and counts as done.
  EXPECT_EQ(ErrorOf([&] { return file.Flush(); }), 0);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadWhole(folder / "in"), "abc");
}

TEST(DosFileTest, FullDiskIsDiskFull) {
  // /dev/full takes no byte and reports ENOSPC, as a full disk does.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  dos::FileOps ops;
  dos::DosFile file(&ops);
  EXPECT_TRUE(file.OpenForOutput("/dev/full"));
  // The error comes from the write itself, not from a later Flush or Close, because nothing is
  // held back in a buffer.
  EXPECT_EQ(ErrorOf([&] { return file.Write("x", 1); }), hardware::kErrDiskFull);
}

TEST(FileSystemTest, RenameMovesAndReplaces) {
  TempFolder folder;
  WriteWhole(folder / "new.tmp", "new");
  WriteWhole(folder / "view.prm", "old");
  // The target exists already and is replaced in one step, without being removed first.
  EXPECT_TRUE(dos::RenameFile(folder / "new.tmp", folder / "view.prm"));
  EXPECT_EQ(ReadWhole(folder / "view.prm"), "new");
  EXPECT_FALSE(std::filesystem::exists(folder / "new.tmp"));
  // Takes the path of the file and works on the folder that holds it.
  EXPECT_EQ(ErrorOf([&] { return dos::FlushFolderOf(folder / "view.prm"); }), 0);
}

TEST(FileSystemTest, RenameErrors) {
  TempFolder folder;
  WriteWhole(folder / "there", "x");
  // All three failures are ENOENT to the system. The source file, its folder and the target's
  // folder have to be told apart to give these answers.
  EXPECT_EQ(ErrorOf([&] { return dos::RenameFile(folder / "gone", folder / "to"); }),
            hardware::kErrFileNotFound);
  EXPECT_EQ(ErrorOf([&] { return dos::RenameFile(folder / "nofolder/gone", folder / "to"); }),
            hardware::kErrPathNotFound);
  EXPECT_EQ(ErrorOf([&] { return dos::RenameFile(folder / "there", folder / "nofolder/to"); }),
            hardware::kErrPathNotFound);
  // A rename that fails leaves the source in place.
  EXPECT_EQ(ReadWhole(folder / "there"), "x");
}

TEST(FileSystemTest, RemoveIgnoresAMissingFile) {
  TempFolder folder;
  WriteWhole(folder / "old.000", "x");
  EXPECT_TRUE(RemoveFile(folder / "old.000"));
  EXPECT_FALSE(std::filesystem::exists(folder / "old.000"));
  // The second removal finds nothing and still succeeds, since the file being gone is the aim; a
  // missing folder counts the same.
  EXPECT_EQ(ErrorOf([&] { return RemoveFile(folder / "old.000"); }), 0);
  EXPECT_EQ(ErrorOf([&] { return RemoveFile(folder / "nofolder/old.000"); }), 0);
  ASSERT_EQ(::mkdir((folder / "sub").c_str(), 0755), 0);
  // The test asks for a failure but not for a particular number.
  EXPECT_NE(ErrorOf([&] { return RemoveFile(folder / "sub"); }), 0);  // not a file
}

TEST(FileSystemTest, FlushFolderNeedsTheFolder) {
  TempFolder folder;
  // The file named needn't exist, as long as its folder does.
  EXPECT_EQ(ErrorOf([&] { return dos::FlushFolderOf(folder / "not-yet-there.prm"); }), 0);
  EXPECT_EQ(ErrorOf([&] { return dos::FlushFolderOf(folder / "nofolder/x.prm"); }),
            hardware::kErrPathNotFound);
}

// Calls interrupted by signals are tried again, but a call that is interrupted for good
// ends with EINTR instead of spinning.
TEST(RetryInterruptedTest, RepeatsInterruptedCallsABoundedNumberOfTimes) {
  struct Case {
    int interruptions;  // how many times the call is interrupted before it answers
    int error;          // its answer then: 0 for success, else the error
    int result;
    int calls;
    int final_errno;
  };
  // With 3 interruptions calls 1 to 3 fail with EINTR and the 4th answers 7. One interruption
  // fewer than the limit still succeeds on the last try; with 1 << 30 the tries run out and the
  // result is -1 with EINTR. An error such as EIO isn't tried again.
  const Case cases[] = {
      {0, 0, 7, 1, 0},
      {3, 0, 7, 4, 0},
      {0, EIO, -1, 1, EIO},
      {2, EIO, -1, 3, EIO},
      {kMaxInterruptedTries - 1, 0, 7, kMaxInterruptedTries, 0},
      {1 << 30, 0, -1, kMaxInterruptedTries, EINTR},
  };
  for (const Case& c : cases) {
    int calls = 0;
    errno = 0;
    const int result = RetryInterrupted([&] {
      // Counts the call and compares the count before it, so exactly the first c.interruptions
      // calls fail.
      if (calls++ < c.interruptions) {
        errno = EINTR;
        return -1;
      }
      errno = c.error;
      return c.error == 0 ? 7 : -1;
    });
    // Saved at once, because the checks below may change errno.
    const int error = errno;
    EXPECT_EQ(result, c.result) << c.interruptions;
    EXPECT_EQ(calls, c.calls) << c.interruptions;
    // After a success errno has no meaning, so it is compared for failures alone.
    if (result < 0) {
      EXPECT_EQ(error, c.final_errno) << c.interruptions;
    }
  }
}

}  // namespace
}  // namespace vexa::dos
