// A save over an old set, stopped dead or failed at each of its file operations in
// turn: afterwards a fresh program finds exactly the old set or exactly the new one,
// and after its next load no file of the save is left in the folder.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "display/cursor.h"
#include "dos/dos_files.h"
#include "picture/picture_files.h"
#include "picture_test_support.h"
#include "support/fault_file_ops.h"
#include "support/power_cut_file_ops.h"
#include "support/test_machine.h"

namespace vexa::picture {
namespace {

using testing::ReadSet;
using testing::TempFolder;
using vexa::testing::FaultFileOps;
using vexa::testing::PowerCutFileOps;
using vexa::testing::TestMachine;

using FileSet = std::array<std::vector<uint8_t>, 5>;

const std::vector<std::string> kFinalNames = {"pic.000", "pic.001", "pic.002", "pic.003",
                                              "pic.prm"};

using testing::Saver;

void SaveVariant(const std::string& base, int variant) {
  Saver saver(base, variant);
  ASSERT_TRUE(SavePicture(saver.m.ctx));
}

enum class Found { kOld, kNew, kMixed };

// The two sets, saved once with the real file operations, and the number of file
// operations of a save over the old set.
struct Reference {
  FileSet old_set;
  FileSet new_set;
  long save_calls = 0;
  long journal_call = 0;  // the call that creates the journal
};

const Reference& TheReference() {
  static const Reference reference = [] {
    Reference r;
    TempFolder folder;
    SaveVariant(folder / "old", 0);
    SaveVariant(folder / "new", 1);
    r.old_set = ReadSet(folder / "old");
    r.new_set = ReadSet(folder / "new");
    SaveVariant(folder / "pic", 0);
    Saver saver(folder / "pic", 1);
    FaultFileOps counter;
    saver.m.machine.set_file_ops(&counter);
    EXPECT_TRUE(SavePicture(saver.m.ctx));
    r.save_calls = counter.calls();
    r.journal_call = counter.first_create_of(".vxj-");
    return r;
  }();
  return reference;
}

// The old set, as its bytes, under the name pic.
void PutOldSet(const TempFolder& folder) {
  for (int i = 0; i < 5; ++i) {
    testing::WriteWholeFile(folder / ("pic" + std::string(testing::kSetExtensions[i])),
                            TheReference().old_set[i]);
  }
}

Found Classify(const FileSet& files) {
  const Reference& r = TheReference();
  if (files == r.old_set) return Found::kOld;
  if (files == r.new_set) return Found::kNew;
  return Found::kMixed;
}

// A fresh program loads the name: the load succeeds, the files are one whole set, and
// the folder then holds the five files and nothing else.
Found LoadAfterwards(const TempFolder& folder, const std::string& what) {
  // One program does all the loads; each load starts from the files alone.
  static TestMachine fresh;
  EXPECT_TRUE(LoadPicture(fresh.ctx, folder / "pic")) << what;
  const Found found = Classify(ReadSet(folder / "pic"));
  EXPECT_NE(found, Found::kMixed) << what;
  EXPECT_EQ(folder.Names(), kFinalNames) << what;
  return found;
}

TEST(SaveCrash, StopAtEveryFileOperation) {
  const Reference& reference = TheReference();
  ASSERT_GT(reference.save_calls, 20);
  int old_sets = 0;
  int new_sets = 0;
  // The screen is drawn once; every save of it goes to a folder of its own.
  Saver saver("", 1);
  for (long call = 1; call <= reference.save_calls; ++call) {
    const std::string what = "stopped at file operation " + std::to_string(call);
    TempFolder folder;
    PutOldSet(folder);
    saver.m.ctx.FileName = folder / "pic";
    FaultFileOps stop;
    stop.StopAt(call, 0);
    saver.m.machine.set_file_ops(&stop);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      (void)SavePicture(saver.m.ctx);
      ::_exit(1);  // the save ran to its end without reaching the call
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << what;
    EXPECT_EQ(WEXITSTATUS(status), 0) << what;
    saver.m.machine.set_file_ops(nullptr);
    const Found found = LoadAfterwards(folder, what);
    old_sets += found == Found::kOld;
    new_sets += found == Found::kNew;
  }
  // Both sides of the point where the save is decided were reached.
  EXPECT_GT(old_sets, 0);
  EXPECT_GT(new_sets, 0);
}

// The power cut at each file operation of the save, and once after it, under a model of
// the disk that keeps only what was synced: each choice of the folder's unsynced changes
// that reach the disk leaves the old set or the new one, and the new one whenever the
// save had reported success.
TEST(SaveCrash, PowerCutAtEveryFileOperation) {
  const Reference& reference = TheReference();
  Saver saver("", 1);
  int new_sets = 0;
  for (long cut = 1; cut <= reference.save_calls + 1; ++cut) {
    std::size_t changes = 0;
    {
      TempFolder folder;
      PutOldSet(folder);
      saver.m.ctx.FileName = folder / "pic";
      PowerCutFileOps probe(folder.path());
      probe.CutAt(cut);
      saver.m.machine.set_file_ops(&probe);
      (void)SavePicture(saver.m.ctx);
      saver.m.machine.set_file_ops(nullptr);
      changes = probe.unsynced_changes();
    }
    for (const std::vector<bool>& kept : PowerCutFileOps::Subsets(changes)) {
      std::string which;
      for (bool k : kept) which += k ? '1' : '0';
      const std::string what =
          "power cut at file operation " + std::to_string(cut) + ", kept " + which;
      TempFolder folder;
      PutOldSet(folder);
      saver.m.ctx.FileName = folder / "pic";
      PowerCutFileOps model(folder.path());
      model.CutAt(cut);
      saver.m.machine.set_file_ops(&model);
      const bool saved = static_cast<bool>(SavePicture(saver.m.ctx));
      saver.m.machine.set_file_ops(nullptr);
      ASSERT_EQ(model.unsynced_changes(), changes) << what;
      model.RestoreAfterCut(kept, PowerCutFileOps::DataLoss::kDropped);
      const Found found = LoadAfterwards(folder, what);
      if (saved) {
        EXPECT_EQ(found, Found::kNew) << "reported success; " << what;
      }
      new_sets += found == Found::kNew;
    }
  }
  EXPECT_GT(new_sets, 0);
}

TEST(SaveCrash, FailEveryFileOperation) {
  const Reference& reference = TheReference();
  struct Case {
    int error_number;
    int expected;
  };
  // Each call fails once, with a media error or a full disk in turn.
  const Case cases[] = {
      {EIO, hardware::kErrMediaError},
      {ENOSPC, hardware::kErrDiskFull},
  };
  Saver saver("", 1);
  for (long call = 1; call <= reference.save_calls; ++call) {
    const Case& c = cases[call % 2];
    const std::string what =
        "errno " + std::to_string(c.error_number) + " at file operation " + std::to_string(call);
    TempFolder folder;
    PutOldSet(folder);
    saver.m.ctx.FileName = folder / "pic";
    FaultFileOps fail;
    fail.FailAt(call, c.error_number);
    saver.m.machine.set_file_ops(&fail);
    const Status saved = SavePicture(saver.m.ctx);
    saver.m.machine.set_file_ops(nullptr);
    ASSERT_TRUE(fail.fault_hit()) << what;
    if (!saved) {
      // A failed save shows the error of the operation and leaves the old set whole,
      // with nothing of its own beside it.
      EXPECT_EQ(saved.error(), c.expected) << what;
      EXPECT_EQ(Classify(ReadSet(folder / "pic")), Found::kOld) << what;
      EXPECT_EQ(folder.Names(), kFinalNames) << what;
    } else {
      // Only the tidying after the new set is in place may fail without a word; the
      // next load tidies up.
      EXPECT_EQ(Classify(ReadSet(folder / "pic")), Found::kNew) << what;
      LoadAfterwards(folder, what);
    }
  }
}

TEST(SaveCrash, StopWhileUndoingAFailure) {
  // A save that failed puts the old set back; stopped while it does so, the next load
  // still finds one whole set.
  // Only a failure after the journal is undone by putting files back.
  const Reference& reference = TheReference();
  ASSERT_GT(reference.journal_call, 0);
  Saver saver("", 1);
  for (long call = reference.journal_call; call <= reference.save_calls; ++call) {
    for (long later : {1, 2, 4}) {
      const std::string what = "failed at file operation " + std::to_string(call) + ", stopped " +
                               std::to_string(later) + " after";
      TempFolder folder;
      PutOldSet(folder);
      saver.m.ctx.FileName = folder / "pic";
      FaultFileOps faults;
      faults.FailAt(call, EIO);
      faults.StopAt(call + later, 0);
      saver.m.machine.set_file_ops(&faults);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        (void)SavePicture(saver.m.ctx);
        ::_exit(1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << what;
      saver.m.machine.set_file_ops(nullptr);
      LoadAfterwards(folder, what);
    }
  }
}

}  // namespace
}  // namespace vexa::picture
