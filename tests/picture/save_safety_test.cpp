// A save in a folder that others can write to, with links, limits and names a DOS user
// would type: nothing outside the set is touched, and the set stays whole.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "display/cursor.h"
#include "picture/picture_files.h"
#include "picture_test_support.h"
#include "support/fault_file_ops.h"
#include "support/test_machine.h"

namespace vexa::picture {
namespace {

using testing::ReadSet;
using testing::ReadWholeFile;
using testing::TempFolder;
using testing::WriteWholeFile;
using vexa::testing::FaultFileOps;
using vexa::testing::TestMachine;

using FileSet = std::array<std::vector<uint8_t>, 5>;

using testing::Saver;

// Saves the variant in a folder of its own and returns the bytes as the reference other tests
// compare with. The base name here is "ref" while they save as "pic", so those comparisons also
// need the content not to depend on the name. Index 0 is the .prm file and 1 to 4 are .000 to
// .003.
FileSet SavedSet(int variant) {
  TempFolder folder;
  Saver saver(folder / "ref", variant);
  EXPECT_TRUE(SavePicture(saver.m.ctx));
  return ReadSet(folder / "ref");
}

// The result is sorted because it is compared element by element with folder.Names(). Digits sort
// before letters, so the .prm name comes last.
std::vector<std::string> SetNames(const std::string& base) {
  std::vector<std::string> names;
  for (const char* extension : testing::kSetExtensions) names.push_back(base + extension);
  std::sort(names.begin(), names.end());
  return names;
}

// Plants a link to the victim at every second name the save creates for itself, just
// before it creates it, as another user racing the save would.
class LinkPlanter : public FaultFileOps {
 public:
  explicit LinkPlanter(std::string victim) : victim_(std::move(victim)) {}
  int OpenAt(int folder, const std::string& name, int flags, mode_t mode) override {
    // Only an open that may create a file meets a link; opens of existing files pass through
    // untouched.
    if ((flags & O_CREAT) != 0) Plant(folder, name);
    return FaultFileOps::OpenAt(folder, name, flags, mode);
  }
  int LinkAt(int folder, const std::string& from, const std::string& to) override {
    // The link goes to the new name, since the source name exists already.
    Plant(folder, to);
    return FaultFileOps::LinkAt(folder, from, to);
  }
  int planted() const { return planted_; }

 private:
  void Plant(int folder, const std::string& name) {
    // One counter serves both OpenAt and LinkAt: attempts 1, 3 and 5 plant, attempts 2 and 4 do
    // not. A save that answers a taken name with another try therefore gets through. A failed
    // symlinkat is not counted, so planted() tells how many links really stood in the way.
    if (++attempts_ % 2 == 1 && ::symlinkat(victim_.c_str(), folder, name.c_str()) == 0) ++planted_;
  }
  std::string victim_;
  int attempts_ = 0;
  int planted_ = 0;
};

TEST(SaveSafety, LinksPlantedAtTheNamesOfTheSaveAreNotFollowed) {
  TempFolder folder;
  const std::string victim = folder / "victim";
  WriteWholeFile(victim, "not to be overwritten");
  // An old set has to exist first, or the second save would have no old files to keep and would
  // meet fewer names.
  Saver old_saver(folder / "pic", 0);
  ASSERT_TRUE(SavePicture(old_saver.m.ctx));

  Saver saver(folder / "pic", 1);
  LinkPlanter planter(victim);
  // The machine is given the planter's address, and the planter is destroyed before the saver, so
  // the pointer is taken back after the save.
  saver.m.machine.set_file_ops(&planter);
  ASSERT_TRUE(SavePicture(saver.m.ctx));
  saver.m.machine.set_file_ops(nullptr);
  // Five work files, four kept old files and the journal each met a link first.
  EXPECT_GE(planter.planted(), 10);
  EXPECT_FALSE(testing::fs::is_symlink(victim));
  const std::vector<uint8_t> victim_bytes = ReadWholeFile(victim);
  EXPECT_EQ(std::string(victim_bytes.begin(), victim_bytes.end()), "not to be overwritten");
  EXPECT_EQ(ReadSet(folder / "pic"), SavedSet(1));

  // The planted links carry the save's own names, so the next load removes them (and
  // only them: the victim stays).
  TestMachine fresh;
  ASSERT_TRUE(LoadPicture(fresh.ctx, folder / "pic"));
  std::vector<std::string> expected = SetNames("pic");
  // "victim" sorts after the five "pic" names, hence position 5.
  expected.insert(expected.begin() + 5, "victim");
  EXPECT_EQ(folder.Names(), expected);
}

TEST(SaveSafety, FinalNameThatIsALinkIsSavedThroughIt) {
  TempFolder folder;
  Saver old_saver(folder / "data", 0);
  ASSERT_TRUE(SavePicture(old_saver.m.ctx));
  // pic.000 names data.000 relative to the folder, pic.prm names data.prm by a full path.
  ASSERT_EQ(::symlink("data.000", (folder / "pic.000").c_str()), 0);
  ASSERT_EQ(::symlink((folder / "data.prm").c_str(), (folder / "pic.prm").c_str()), 0);
  // The save goes to "pic", where two of the five names are links. The links must remain links
  // while the files they point to get the new bytes, whether the target is relative or a full
  // path.
  Saver saver(folder / "pic", 1);
  ASSERT_TRUE(SavePicture(saver.m.ctx));
  const FileSet fresh = SavedSet(1);
  EXPECT_TRUE(testing::fs::is_symlink(folder / "pic.000"));
  EXPECT_TRUE(testing::fs::is_symlink(folder / "pic.prm"));
  EXPECT_EQ(ReadWholeFile(folder / "data.000"), fresh[1]);
  EXPECT_EQ(ReadWholeFile(folder / "data.prm"), fresh[0]);
  // Reading "pic" follows the two links, so this shows that linked and plain files together form
  // one whole set.
  EXPECT_EQ(ReadSet(folder / "pic"), fresh);
}

TEST(SaveSafety, ReplacedSetKeepsItsFileMode) {
  TempFolder folder;
  Saver old_saver(folder / "pic", 0);
  ASSERT_TRUE(SavePicture(old_saver.m.ctx));
  for (const std::string& name : SetNames("pic"))
    ASSERT_EQ(::chmod((folder / name).c_str(), 0600), 0);
  Saver saver(folder / "pic", 1);
  ASSERT_TRUE(SavePicture(saver.m.ctx));
  for (const std::string& name : SetNames("pic")) {
    struct stat info {};
    ASSERT_EQ(::stat((folder / name).c_str(), &info), 0);
    // The mask 07777 drops the file type bits from st_mode, leaving the permission bits to
    // compare.
    EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
  }
}

TEST(SaveSafety, NewSetTakesTheModeOfNewFiles) {
  TempFolder folder;
  const mode_t old_mask = ::umask(027);
  Saver saver(folder / "pic", 1);
  // The result is kept rather than asserted at once: a failed ASSERT leaves the test, and the
  // mask, which belongs to the whole process, would stay changed for later tests.
  const Status saved = SavePicture(saver.m.ctx);
  ::umask(old_mask);
  ASSERT_TRUE(saved);
  struct stat info {};
  ASSERT_EQ(::stat((folder / "pic.prm").c_str(), &info), 0);
  // Mode 0666 with the bits of mask 027 removed gives 0640.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(SaveSafety, TwoSaversOfOneNameLeaveOneWholeSet) {
  const FileSet first = SavedSet(0);
  const FileSet second = SavedSet(1);
  constexpr int kTrials = 10;
  constexpr int kSavesEach = 4;
  for (int trial = 0; trial < kTrials; ++trial) {
    TempFolder folder;
    pid_t children[2];
    for (int variant = 0; variant < 2; ++variant) {
      Saver saver(folder / "pic", variant);
      children[variant] = ::fork();
      ASSERT_GE(children[variant], 0);
      // The child must end through _exit: returning would run the destructors of objects it shares
      // by copy with the parent, the temporary folder among them, and carry on with the test
      // program. Its exit status is the only report the parent gets.
      if (children[variant] == 0) {
        FaultFileOps no_sync;  // the real files, without waiting for the disk
        saver.m.machine.set_file_ops(&no_sync);
        bool all_saved = true;
        // SavePicture stands left of the && so that all four saves run even after one has failed.
        for (int n = 0; n < kSavesEach; ++n) all_saved = SavePicture(saver.m.ctx).ok() && all_saved;
        ::_exit(all_saved ? 0 : 1);
      }
    }
    // Both children are waited for before the folder is read, so no save is still under way when
    // the set is compared.
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "trial " << trial;
    }
    const FileSet now = ReadSet(folder / "pic");
    // The whole arrays are compared, so a set with some files from one saver and some from the
    // other matches neither.
    EXPECT_TRUE(now == first || now == second) << "trial " << trial;
    EXPECT_EQ(folder.Names(), SetNames("pic")) << "trial " << trial;
  }
}

TEST(SaveSafety, LeftoverWorkFilesDoNotBlockASave) {
  TempFolder folder;
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, ".vxw-left%04d", i);
    WriteWholeFile(folder / name, "left by a save that never finished");
  }
  Saver saver(folder / "pic", 1);
  ASSERT_TRUE(SavePicture(saver.m.ctx));
  // The save is expected to clear the 300 leftovers as well as to succeed beside them.
  EXPECT_EQ(folder.Names(), SetNames("pic"));
}

TEST(SaveSafety, NameOfTheLongestLengthSavesAndLoads) {
  TempFolder folder;
  // 251 characters and an extension: 255, the longest file name of the system.
  const std::string base(251, 'n');
  Saver saver(folder / base, 1);
  ASSERT_TRUE(SavePicture(saver.m.ctx));
  EXPECT_EQ(folder.Names(), SetNames(base));
  TestMachine fresh;
  EXPECT_TRUE(LoadPicture(fresh.ctx, folder / base));

  // One character more makes 256 with the extension. The save must fail with the access error and
  // leave the folder holding just the earlier set.
  Saver too_long(folder / (base + "n"), 1);
  EXPECT_EQ(SavePicture(too_long.m.ctx).error(), hardware::kErrAccessError);
  EXPECT_EQ(folder.Names(), SetNames(base));
}

TEST(SaveSafety, ValueThatIsNotFiniteIsNotSaved) {
  TempFolder folder;
  Saver old_saver(folder / "pic", 0);
  ASSERT_TRUE(SavePicture(old_saver.m.ctx));
  const FileSet old_set = ReadSet(folder / "pic");
  for (double bad :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    Saver saver(folder / "pic", 1);
    // The value is spoiled after the Saver has set up the picture, so this field alone causes the
    // failure.
    saver.m.ctx.view.SideLength = bad;
    EXPECT_EQ(SavePicture(saver.m.ctx).error(), hardware::kErrOverflow) << bad;
    // The error must come before any file of the old set is replaced, and the next check shows
    // that no work file stays behind.
    EXPECT_EQ(ReadSet(folder / "pic"), old_set) << bad;
    EXPECT_EQ(folder.Names(), SetNames("pic")) << bad;
  }
}

// ---- Names as a DOS user types them.

TEST(SaveNames, TrailingBlanksAreDropped) {
  TempFolder folder;
  Saver saver(folder / "tb  ", 1);
  ASSERT_TRUE(SavePicture(saver.m.ctx));
  // Two blanks were typed for the save and one for the load below; both must lead to "tb".
  EXPECT_EQ(folder.Names(), SetNames("tb"));
  TestMachine fresh;
  EXPECT_TRUE(LoadPicture(fresh.ctx, folder / "tb "));
}

TEST(SaveNames, NameWithoutAFilePartIsABadFileName) {
  TempFolder folder;
  for (const std::string& typed : {std::string(), std::string("   "), folder / "", folder / " "}) {
    Saver saver(typed, 1);
    EXPECT_EQ(SavePicture(saver.m.ctx).error(), hardware::kErrBadFileName) << "'" << typed << "'";
    TestMachine fresh;
    EXPECT_EQ(LoadPicture(fresh.ctx, typed).error(), hardware::kErrBadFileName);
  }
  EXPECT_TRUE(folder.Names().empty());
}

// A set as copied from a DOS disk: the names in capitals.
void PutSetInCapitals(const TempFolder& folder, const std::string& base, const FileSet& set) {
  // The order must match that of FileSet, as set[i] is written under extensions[i]. The base is
  // used as given, so callers pass it in capitals themselves.
  const std::array<const char*, 5> extensions = {".PRM", ".000", ".001", ".002", ".003"};
  for (int i = 0; i < 5; ++i) WriteWholeFile(folder / (base + extensions[i]), set[i]);
}

TEST(SaveNames, LoadFindsTheOneNameThatDiffersInCase) {
  TempFolder folder;
  const FileSet set = SavedSet(1);
  PutSetInCapitals(folder, "PIC", set);
  TestMachine fresh;
  ASSERT_TRUE(LoadPicture(fresh.ctx, folder / "pic"));
  EXPECT_EQ(fresh.ctx.view.XCoord, 0.2565);  // the text .2565 of the file

  // With two such names the file is not found, as neither is the one typed.
  WriteWholeFile(folder / "Pic.prm", set[0]);
  TestMachine again;
  EXPECT_EQ(LoadPicture(again.ctx, folder / "pic").error(), hardware::kErrFileNotFound);
}

TEST(SaveNames, SaveOverASetInOtherCaseReplacesIt) {
  TempFolder folder;
  PutSetInCapitals(folder, "PIC", SavedSet(0));
  Saver saver(folder / "pic", 1);
  ASSERT_TRUE(SavePicture(saver.m.ctx));
  // The names keep their capitals and no second set in small letters appears; the checks below
  // show that the content is the new one.
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"PIC.000", "PIC.001", "PIC.002", "PIC.003", "PIC.PRM"}));
  const FileSet fresh = SavedSet(1);
  EXPECT_EQ(ReadWholeFile(folder / "PIC.PRM"), fresh[0]);
  EXPECT_EQ(ReadWholeFile(folder / "PIC.003"), fresh[4]);
}

}  // namespace
}  // namespace vexa::picture
