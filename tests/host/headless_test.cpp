// Runs the program itself, headless, on scripts, and looks at what it left behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class Headless : public ::testing::Test {
 protected:
  // Runs the program on the script; returns its exit status.
  int Run(const std::string& script, const std::string& options = "") {
    std::ofstream(folder_ / "script.txt") << script;
    const std::string command = "cd '" + folder_.string() +
                                "' && '" VEXAPLOT_BINARY "' --headless " + options +
                                " --script script.txt </dev/null >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Read(const std::string& name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::vector<std::string> Rows(const std::string& name) {
    std::vector<std::string> rows;
    std::istringstream in(Read(name));
    for (std::string row; std::getline(in, row);) {
      while (!row.empty() && row.back() == ' ') row.pop_back();
      rows.push_back(row);
    }
    return rows;
  }

  vexa::testing::TempFolder temp_{"vexaplot-headless"};
  const fs::path& folder_ = temp_.path();
};

TEST_F(Headless, DialogueOnTheTextScreenThenTheEgaPicture) {
  ASSERT_EQ(Run("text start.txt\n"
                "dump start.pgm\n"
                "key e\n"
                "key n\n"
                "key y\n"
                "line 50\n"
                "line\n"
                "line\n"
                "text dialogue.txt\n"
                "line\n"
                "text panel.txt\n"
                "dump picture.pgm\n"
                "key q\n"),
            0)
      << Read("stderr.txt");
  const std::vector<std::string> start = Rows("start.txt");
  ASSERT_EQ(start.size(), 25u);
  EXPECT_EQ(start[1], "     *        Vexaplot - REVISION 2.31     07/22/87     *");
  EXPECT_EQ(start[5], "EGA or CGA (E/C)?");
  EXPECT_EQ(Read("start.pgm").substr(0, 14), "P5\n640 350\n15\n");

  const std::vector<std::string> dialogue = Rows("dialogue.txt");
  EXPECT_EQ(dialogue[5], "EGA or CGA (E/C)? E");
  EXPECT_EQ(dialogue[6], "Do you want to load a saved picture? N");
  EXPECT_EQ(dialogue[7], "Do you want CURVETRACE (fast mode)? Y");
  EXPECT_EQ(dialogue[8], "Enter max number of iterations per point (25 - 1000)? 50");
  EXPECT_EQ(dialogue[11], "Enter length of side (2.55)?");

  const std::vector<std::string> panel = Rows("panel.txt");
  EXPECT_EQ(panel[0], "Q = Quit");
  EXPECT_EQ(panel[12], "Trace = ON");
  EXPECT_EQ(panel[18], "max cnt =  50");
  EXPECT_EQ(panel[20], "2.55000000000000E+00");
  const std::string picture = Read("picture.pgm");
  ASSERT_EQ(picture.size(), 14u + 640 * 350);
  EXPECT_EQ(picture.substr(0, 14), "P5\n640 350\n15\n");
  // The point c = 0 lies inside the set: picture column 2 / StepX, the row of y = 0.
  const int x = 170 + static_cast<int>(2.0 / (2.55 / 465) + 0.5);
  const int y = 349 - static_cast<int>(1.25 / (2.55 / 350) + 0.5);
  EXPECT_EQ(picture[14 + y * 640 + x], 0);
  // The top-left pixel, c = (-2, 1.29...), escapes at once: colour 1.
  EXPECT_EQ(picture[14 + 170], 1);
}

TEST_F(Headless, CgaPictureHasTwoHundredRowsAndNoLegend) {
  ASSERT_EQ(Run("key c\nkey n\nline 30\nline\nline\nline\ntext panel.txt\ndump picture.pgm\n"), 0)
      << Read("stderr.txt");
  const std::string picture = Read("picture.pgm");
  ASSERT_EQ(picture.size(), 14u + 640 * 200);
  EXPECT_EQ(picture.substr(0, 14), "P5\n640 200\n15\n");
  for (char c : picture.substr(14)) ASSERT_LE(static_cast<int>(c), 1);
  const std::vector<std::string> panel = Rows("panel.txt");
  for (int row = 13; row <= 17; ++row) EXPECT_EQ(panel[row], "") << row;
  EXPECT_EQ(panel[18], "max cnt =  30");
}

TEST_F(Headless, QTypedDuringTheDrawingStopsItAfterThatPixel) {
  // The q arrives at the tenth evaluation: the top row's first ten pixels are drawn
  // (they escape at once, colour 1) and the rest of the picture stays black; the
  // commands then work as after a complete picture.
  ASSERT_EQ(Run("key e\nkey n\nkey n\nline 100\nline\nline\nkey-after-evals 10 q\nline\n"
                "dump stopped.pgm\nkey T\ntext panel.txt\n"),
            0)
      << Read("stderr.txt");
  const std::string picture = Read("stopped.pgm").substr(14);
  ASSERT_EQ(picture.size(), 640u * 350);
  for (int x = 170; x < 180; ++x) EXPECT_EQ(picture[x], 1) << x;
  for (int y = 0; y < 350; ++y) {
    for (int x = y == 0 ? 180 : 170; x < 635; ++x)
      ASSERT_EQ(picture[y * 640 + x], 0) << x << "," << y;
  }
  EXPECT_EQ(Rows("panel.txt")[12], "Trace = ON");
}

TEST_F(Headless, ASavedSetLoadsAtStartUpToTheSameScreen) {
  ASSERT_EQ(Run("key e\nkey n\nkey y\nline 60\nline -0.75\nline 0.05\nline 0.2\n"
                "key o\nline 3\nkey s\nline pic\ndump saved.pgm\nkey q\n"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(Read("pic.prm").size(), 79u) << Read("pic.prm");
  EXPECT_EQ(Read("pic.prm").substr(0, 25), "-1,60,-.75,5E-002,.2\r\n0\r\n");
  EXPECT_EQ(Read("pic.003").size(), 28008u);
  ASSERT_EQ(Run("key e\nkey y\nline pic\ndump loaded.pgm\ntext loaded.txt\nkey q\n"), 0)
      << Read("stderr.txt");
  EXPECT_TRUE(Read("saved.pgm") == Read("loaded.pgm"));
  EXPECT_EQ(Rows("loaded.txt")[2], "color offset =  3");
}

// The pace holds the drawing back in time only: a drawing stopped by a script's q at
// its 3000th point, and a whole one after it, leave the same screens as without a
// pace, and the q at the command level ends the run with status 0.
TEST_F(Headless, APacedRunDrawsAndAnswersAsAnUnpacedOne) {
  const std::string script =
      "key e\nkey n\nkey n\nline 100\nline\nline\nkey-after-evals 3000 q\nline\n"
      "dump stopped.pgm\nkey n\nline -0.75\nline 0.05\nline 0.2\ndump whole.pgm\nkey q\n";
  ASSERT_EQ(Run(script), 0) << Read("stderr.txt");
  const std::string stopped = Read("stopped.pgm");
  const std::string whole = Read("whole.pgm");
  ASSERT_EQ(Run(script, "--pace 20000000"), 0) << Read("stderr.txt");
  EXPECT_TRUE(Read("stopped.pgm") == stopped);
  EXPECT_TRUE(Read("whole.pgm") == whole);
  EXPECT_NE(stopped, whole);
}

// A name typed the DOS way at the save prompt saves into the folder it names; a drive
// letter is refused with the DOS message, which waits for a key.
TEST_F(Headless, DosNamesAtTheSavePrompt) {
  fs::create_directory(folder_ / "sub");
  ASSERT_EQ(Run("key e\nkey n\nkey n\nline 25\nline\nline\nline\n"
                "key s\nline sub\\pic\nkey s\nline A:pic\ntext refused.txt\nkey k\nkey q\n"),
            0)
      << Read("stderr.txt");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_ / "sub"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"pic.000", "pic.001", "pic.002", "pic.003", "pic.prm"}));
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename().string().find('\\'), std::string::npos) << entry.path();
  const std::vector<std::string> rows = Rows("refused.txt");
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Path not found"), rows.end());
}

TEST_F(Headless, QuitEndsInTextModeWithStatusZero) {
  ASSERT_EQ(Run("key e\nkey n\nkey n\nline 25\nline\nline\nline\nkey Q\n"), 0);
  EXPECT_EQ(Read("stderr.txt"), "");
}

TEST_F(Headless, TheRecordingOfAHeadlessRunIsItsScriptAndReplaysTheSame) {
  const std::string script = "key e\nkey n\nkey n\nline 25\nline\nline\nline\ndump a.pgm";
  ASSERT_EQ(Run(script, "--no-mouse --record recording.txt"), 0) << Read("stderr.txt");
  const std::string recording = Read("recording.txt");
  // Comment lines first, saying how to replay it, then the script with its last line
  // ended.
  ASSERT_EQ(recording.rfind('#', 0), 0u);
  EXPECT_NE(recording.find("--no-mouse"), std::string::npos);
  const std::size_t body = recording.find("\nkey e\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(recording.substr(body + 1), script + "\n");

  std::string replay = recording;
  replay.replace(replay.find("dump a.pgm"), 10, "dump b.pgm");
  ASSERT_EQ(Run(replay, "--no-mouse"), 0) << Read("stderr.txt");
  EXPECT_FALSE(Read("a.pgm").empty());
  EXPECT_TRUE(Read("a.pgm") == Read("b.pgm"));
}

TEST_F(Headless, AFileSizeLimitIsReportedAsDiskFull) {
  // Under a limit on the size of files, a write past it fails with EFBIG instead of
  // ending the process with SIGXFSZ; the save shows "Disk full" and leaves nothing.
  std::ofstream(folder_ / "script.txt")
      << "key e\nkey n\nkey n\nline 25\nline\nline\nline\nkey s\nline pic\n"
         "text message.txt\nkey x\nkey q\n";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{4000, 4000};
    if (::chdir(folder_.c_str()) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(120);
    ::execl(VEXAPLOT_BINARY, VEXAPLOT_BINARY, "--headless", "--script", "script.txt",
            static_cast<char*>(nullptr));
    ::_exit(121);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Rows("message.txt").at(10), "Disk full");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"message.txt", "script.txt"}));
}

TEST_F(Headless, ScriptsThatCannotBeReadAreRefused) {
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {"/dev/zero", "script '/dev/zero' is not a regular file or a pipe"},
      {folder_.string(), "is a folder"},
      {(folder_ / "missing").string(), "No such file or directory"},
  };
  for (const auto& c : cases) {
    const std::string command = "'" VEXAPLOT_BINARY "' --headless --script '" + c.path +
                                "' </dev/null >'" + (folder_ / "out.txt").string() + "' 2>'" +
                                (folder_ / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.path;
    EXPECT_NE(Read("err.txt").find(c.message), std::string::npos) << Read("err.txt");
  }
}

TEST_F(Headless, ScriptErrorsAreReported) {
  EXPECT_EQ(Run("key e\nfly away\n"), 2);
  EXPECT_NE(Read("stderr.txt").find("line 2: unknown command 'fly'"), std::string::npos);
}

}  // namespace
