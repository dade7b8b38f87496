// A replacement of a five-file set with the power cut at each of its file operations
// in turn, and at its end, under a model of the disk that keeps only what was synced:
// the next load finds exactly the old set or exactly the new one, the new one whenever
// the replacement had said it succeeded, and no file of the replacement afterwards.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "dos/file_ops.h"
#include "dos/file_set.h"
#include "support/power_cut_file_ops.h"
#include "support/temp_folder.h"

namespace vexa::dos {
namespace {

using testing::PowerCutFileOps;
using testing::TempFolder;
using Contents = std::vector<std::vector<uint8_t>>;

const std::vector<std::string> kNames = {"pic.000", "pic.001", "pic.002", "pic.003", "pic.prm"};

// Five files of different sizes, each byte telling the set and the file it belongs to.
Contents MakeSet(uint8_t set) {
  Contents contents;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    contents.emplace_back(100 + 700 * i + set, static_cast<uint8_t>(set * 16 + i));
  }
  return contents;
}

std::vector<std::string> Paths(const TempFolder& folder) {
  std::vector<std::string> paths;
  for (const std::string& name : kNames) paths.push_back(folder / name);
  return paths;
}

void PutSet(const TempFolder& folder, const Contents& contents) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    std::ofstream(folder / kNames[i], std::ios::binary)
        .write(reinterpret_cast<const char*>(contents[i].data()),
               static_cast<std::streamsize>(contents[i].size()));
  }
}

enum class Found { kOld, kNew, kOther, kUnreadable };

Found Load(const TempFolder& folder, const Contents& old_set, const Contents& new_set) {
  FileOps ops;
  Result<Contents> read = ReadFileSet(ops, Paths(folder));
  if (!read) return Found::kUnreadable;
  if (*read == old_set) return Found::kOld;
  if (*read == new_set) return Found::kNew;
  return Found::kOther;
}

bool NoWorkFiles(const TempFolder& folder) {
  for (const std::string& name : folder.Names()) {
    if (IsSetWorkName(name)) return false;
  }
  return true;
}

struct Outcome {
  long calls = 0;
  std::size_t changes = 0;
  bool data = false;
  bool succeeded = false;
  bool cut = false;
};

// How the folder is made before each replacement, and what its file system can do.
struct FolderKind {
  // Makes the folder's other files before the old set is written (links among them).
  std::function<void(const TempFolder&)> prepare = [](const TempFolder&) {};
  bool hard_links = true;
};

// One replacement of the old set with the power cut at `cut_at`; past the
// replacement's last call the cut comes after it returned.
Outcome SaveWithCut(const TempFolder& folder, long cut_at, const FolderKind& setup,
                    std::unique_ptr<PowerCutFileOps>& model) {
  model = std::make_unique<PowerCutFileOps>(folder.path());
  model->CutAt(cut_at);
  model->set_hard_links(setup.hard_links);
  Outcome outcome;
  outcome.succeeded = static_cast<bool>(ReplaceFileSet(*model, Paths(folder), MakeSet(2)));
  outcome.calls = model->calls();
  outcome.cut = model->cut();
  outcome.changes = model->unsynced_changes();
  outcome.data = model->unsynced_data();
  return outcome;
}

// Cuts the power at every call of the replacement in turn, and once after it, and
// looks at what each choice of lost changes and data leaves.
void CrashLoop(const FolderKind& setup) {
  const Contents old_set = MakeSet(1);
  const Contents new_set = MakeSet(2);
  auto fresh_folder = [&](TempFolder& folder) {
    setup.prepare(folder);
    PutSet(folder, old_set);
  };
  for (long cut_at = 1;; ++cut_at) {
    // A first run finds what the cut may lose; then each choice of it is tried afresh.
    Outcome first;
    {
      TempFolder folder("vexaplot-cut");
      fresh_folder(folder);
      std::unique_ptr<PowerCutFileOps> model;
      first = SaveWithCut(folder, cut_at, setup, model);
    }
    const auto subsets = PowerCutFileOps::Subsets(first.changes);
    for (const auto loss :
         {PowerCutFileOps::DataLoss::kDropped, PowerCutFileOps::DataLoss::kTorn}) {
      if (loss == PowerCutFileOps::DataLoss::kTorn && !first.data) continue;
      for (const std::vector<bool>& kept : subsets) {
        TempFolder folder("vexaplot-cut");
        fresh_folder(folder);
        std::unique_ptr<PowerCutFileOps> model;
        const Outcome run = SaveWithCut(folder, cut_at, setup, model);
        ASSERT_EQ(run.changes, first.changes) << "cut at " << cut_at;
        model->RestoreAfterCut(kept, loss);
        const Found found = Load(folder, old_set, new_set);
        std::string which;
        for (bool k : kept) which += k ? '1' : '0';
        const std::string where = "cut at call " + std::to_string(cut_at) + " of " +
                                  std::to_string(run.calls) + ", changes kept " + which +
                                  (loss == PowerCutFileOps::DataLoss::kTorn ? ", torn" : "");
        ASSERT_TRUE(found == Found::kOld || found == Found::kNew) << where;
        if (run.succeeded) {
          ASSERT_EQ(found, Found::kNew) << "reported success; " << where;
        }
        ASSERT_TRUE(NoWorkFiles(folder)) << where;
      }
    }
    if (!first.cut) {
      EXPECT_TRUE(first.succeeded);
      break;
    }
    ASSERT_LT(cut_at, 1000) << "the replacement never ends";
  }
}

TEST(FileSetPowerCutTest, EveryCutLeavesTheOldSetOrTheNew) {
  CrashLoop({});
}

// A final name that is a link is replaced through it, and the journal names the file it
// leads to, whatever bytes that name holds: a newline or a blank must not split its line.
TEST(FileSetPowerCutTest, LinkTargetsWithAnyBytesSurviveTheJournal) {
  for (const char* target : {"odd\nname.003", "two words.003", "100%.003"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(target)));
    FolderKind setup;
    setup.prepare = [target](const TempFolder& folder) {
      ASSERT_EQ(::symlink(target, (folder / "pic.003").c_str()), 0);
    };
    CrashLoop(setup);
  }
}

// On a file system without hard links (vfat and exFAT answer EPERM to link) the old set
// is kept another way, with the same promise.
TEST(FileSetPowerCutTest, FileSystemWithoutHardLinks) {
  FolderKind setup;
  setup.hard_links = false;
  CrashLoop(setup);
}

}  // namespace
}  // namespace vexa::dos
