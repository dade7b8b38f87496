// Runs `vexaplot render` and `vexaplot zoom` as a user would, and compares what they
// write with the program's own screen and with independent evaluations.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/host_options.h"
#include "support/independent_escape.h"
#include "support/png_reader.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using vexa::testing::DecodedPng;
using vexa::testing::IndependentColorNumber;
using vexa::testing::IndependentCount;
using vexa::testing::IndependentEgaRgb;
using vexa::testing::ReadPng;

class ExportCommand : public ::testing::Test {
 protected:
  // Runs the program with these arguments in the test's folder; returns its status.
  int Run(const std::string& arguments) {
    const std::string command = "cd '" + folder_.string() + "' && '" VEXAPLOT_BINARY "' " +
                                arguments + " </dev/null >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int RunHeadless(const std::string& script) {
    std::ofstream(folder_ / "script.txt") << script;
    return Run("--headless --script script.txt");
  }
  std::string Read(const std::string& name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  // The files in the folder other than the runs' own.
  std::vector<std::string> Outputs() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name != "stdout.txt" && name != "stderr.txt" && name != "script.txt" &&
          name.find(".prm") == std::string::npos)
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Waits (5 s at most) until the process has this many files of the folder open for its
  // output (unnamed ones in the folder, or short temporary names where the file system
  // has none).
  bool WaitForFilesBeingWritten(pid_t process, int files) const {
    const std::string folder = fs::canonical(folder_).string() + "/";
    for (int wait = 0; wait < 500; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::error_code ignored;
      int open = 0;
      for (const auto& fd :
           fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", ignored)) {
        const std::string target = fs::read_symlink(fd.path(), ignored).string();
        if (target.starts_with(folder) && target.find("stderr.txt") == std::string::npos &&
            target != folder.substr(0, folder.size() - 1))
          ++open;
      }
      if (open >= files) return true;
    }
    return false;
  }

  vexa::testing::TempFolder temp_{"vexaplot-export-cli"};
  const fs::path& folder_ = temp_.path();
};

TEST_F(ExportCommand, ScreenGridOneIsThePictureAreaOfTheScreen) {
  struct Case {
    const char* adapter;
    const char* answers;  // the start-up dialogue up to the count
    int height;
    const char* x;
    const char* y;
    const char* side;
  };
  const Case cases[] = {
      {"E", "key e\nkey n\nkey n\n", 350, "-0.75", "0.0625", "0.125"},
      {"C", "key c\nkey n\n", 200, "-0.75", "0.0625", "0.125"},
      {"E", "key e\nkey n\nkey n\n", 350, "-2", "-1.25", "2.55"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.adapter) + " " + c.x);
    ASSERT_EQ(RunHeadless(std::string(c.answers) + "line 60\nline " + c.x + "\nline " + c.y +
                          "\nline " + c.side + "\nscreenshot shot.png\nkey q\n"),
              0)
        << Read("stderr.txt");
    ASSERT_EQ(Run(std::string("render --quiet --screen-grid 1 --adapter ") + c.adapter +
                  " --count 60 --view " + c.x + " " + c.y + " " + c.side + " grid.png"),
              0)
        << Read("stderr.txt");
    const DecodedPng shot = ReadPng(Path("shot.png"));
    const DecodedPng grid = ReadPng(Path("grid.png"));
    ASSERT_TRUE(shot.ok);
    ASSERT_TRUE(grid.ok);
    ASSERT_EQ(grid.width, 465);
    ASSERT_EQ(grid.height, c.height);
    ASSERT_EQ(shot.height, c.height);
    int differences = 0;
    for (int r = 0; r < c.height; ++r) {
      for (int i = 0; i < 465; ++i) differences += shot.Rgb(170 + i, r) != grid.Rgb(i, r);
    }
    EXPECT_EQ(differences, 0);
  }
}

TEST_F(ExportCommand, SavedSetRendersWithItsPaletteAndOffsetAndSaysSo) {
  // A set as the program saves it: trace, count, corner, side, 16 palette values, offset.
  std::string prm = "0,50,-.75,6.25E-002,.125\r\n";
  const int palette[16] = {0, 63, 1, 2, 3, 4, 5, 6, 7, 56, 57, 58, 59, 60, 61, 62};
  for (int value : palette) prm += std::to_string(value) + "\r\n";
  prm += "20\r\n";
  Write("poster.prm", prm);
  ASSERT_EQ(Run("render --quiet --from poster --size 60x40 poster.png"), 0) << Read("stderr.txt");
  EXPECT_EQ(Read("stderr.txt"), "");
  const DecodedPng png = ReadPng(Path("poster.png"));
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, 60);
  ASSERT_EQ(png.height, 40);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(png.palette[i], IndependentEgaRgb(palette[i])) << i;
  // The square fills the 40 rows; 10 columns on the left extend it.
  const long double step = static_cast<double>(0.125L / 40);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 60; ++x) {
      const double cx = static_cast<double>(-0.75L + step * (x - 10));
      const double cy = static_cast<double>(0.0625L + step * (39 - y));
      ASSERT_EQ(png.Index(x, y), IndependentColorNumber(IndependentCount(cx, cy, 50), 50, 20) & 15)
          << x << "," << y;
    }
  }
  EXPECT_EQ(png.texts.at("XCoord"), "-0.75");
  EXPECT_EQ(png.texts.at("YCoord"), "0.0625");
  EXPECT_EQ(png.texts.at("SideLength"), "0.125");
  EXPECT_EQ(png.texts.at("MaxCount"), "50");
  EXPECT_EQ(png.texts.at("ColorOffset"), "20");
  EXPECT_EQ(png.texts.at("PaletteMap"), "0,63,1,2,3,4,5,6,7,56,57,58,59,60,61,62");
  EXPECT_EQ(png.texts.at("Software").rfind("vexaplot ", 0), 0u);
  // Given values take the place of the set's.
  ASSERT_EQ(Run("render --quiet --from poster.prm --count 80 --offset 0 --size 8x8 given.png"), 0);
  const DecodedPng given = ReadPng(Path("given.png"));
  EXPECT_EQ(given.texts.at("MaxCount"), "80");
  EXPECT_EQ(given.texts.at("ColorOffset"), "0");
  EXPECT_EQ(given.palette, png.palette);
}

TEST_F(ExportCommand, ZoomEndsAreTheViewsAndPiecesEqualTheWholeRun) {
  std::string prm = "0,64,-.7454,.113,2E-004\r\n";
  for (int value : {0, 11, 5, 4, 13, 3, 2, 7, 1, 15, 9, 10, 14, 8, 12, 6})
    prm += std::to_string(value) + "\r\n";
  prm += "0\r\n";
  Write("deep.prm", prm);
  const std::string common =
      "zoom --quiet --count 64 --from-view -2 -1.25 2.55 --to deep "
      "--frames 6 --size 40x30 ";
  ASSERT_EQ(Run(common + "whole-%03d.png"), 0) << Read("stderr.txt");
  ASSERT_EQ(Run(common + "--frames-range 0:2 piece-%03d.png"), 0) << Read("stderr.txt");
  ASSERT_EQ(Run(common + "--frames-range 3: piece-%03d.png"), 0) << Read("stderr.txt");
  for (int n = 0; n < 6; ++n) {
    const std::string number = "00" + std::to_string(n);
    EXPECT_EQ(Read("whole-" + number + ".png"), Read("piece-" + number + ".png")) << n;
    EXPECT_FALSE(Read("whole-" + number + ".png").empty());
  }
  EXPECT_EQ(Outputs().size(), 12u);
  // Frame 0 is view A and frame 5 view B, file for file.
  ASSERT_EQ(Run("render --quiet --count 64 --view -2 -1.25 2.55 --size 40x30 a.png"), 0);
  ASSERT_EQ(Run("render --quiet --from deep --size 40x30 b.png"), 0);
  EXPECT_EQ(Read("whole-000.png"), Read("a.png"));
  EXPECT_EQ(Read("whole-005.png"), Read("b.png"));
  const DecodedPng middle = ReadPng(Path("whole-003.png"));
  const double side = std::stod(middle.texts.at("SideLength"));
  EXPECT_NEAR(side, 2.55 * std::pow(0.0002 / 2.55, 3.0 / 5), 1e-12);
}

// --verify computes every pixel a second way and says how many differ.
TEST_F(ExportCommand, VerifyReportsTheNumberOfDifferingPixels) {
  ASSERT_EQ(Run("render --quiet --verify --count 200 --size 40x30 v.png"), 0) << Read("stderr.txt");
  EXPECT_EQ(Read("stdout.txt"), "verified: 0 of 1200 pixels differ\n");
  ASSERT_EQ(Run("zoom --quiet --verify --from-view -2 -1.25 2.55 --to-view -0.75 0.1 0.01 "
                "--frames 3 --size 20x10 z-%d.png"),
            0)
      << Read("stderr.txt");
  EXPECT_EQ(Read("stdout.txt"), "verified: 0 of 600 pixels differ\n");
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"v.png", "z-0.png", "z-1.png", "z-2.png"}));
}

TEST_F(ExportCommand, InterruptedRenderLeavesNoFile) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(folder_.c_str()) != 0) _exit(99);
    if (!freopen("stderr.txt", "w", stderr)) _exit(97);
    execl(VEXAPLOT_BINARY, VEXAPLOT_BINARY, "render", "--quiet", "--threads", "1", "--view",
          "-0.7454", "0.113", "0.0002", "--count", "32767", "--size", "4096x4096", "out.png",
          static_cast<char*>(nullptr));
    _exit(98);
  }
  // Wait until the export has its file open (an unnamed one in the folder, or a short
  // temporary name where the file system has none), then interrupt it.
  const bool writing = WaitForFilesBeingWritten(child, 1);
  if (!writing) kill(child, SIGKILL);
  ASSERT_TRUE(writing);
  EXPECT_TRUE(Outputs().empty() || Outputs()[0].starts_with(".vxt-"));
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(Read("stderr.txt"), "vexaplot render: interrupted; no image was written\n");
  EXPECT_TRUE(Outputs().empty());
}

// An export killed outright leaves no temporary file the next one in the folder keeps.
TEST_F(ExportCommand, KilledRenderLeavesNothingAfterTheNextOne) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(folder_.c_str()) != 0) _exit(99);
    execl(VEXAPLOT_BINARY, VEXAPLOT_BINARY, "render", "--quiet", "--threads", "1", "--view",
          "-0.7454", "0.113", "0.0002", "--count", "32767", "--size", "4096x4096", "out.png",
          static_cast<char*>(nullptr));
    _exit(98);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(Run("render --quiet --size 8x8 next.png"), 0) << Read("stderr.txt");
  EXPECT_EQ(Outputs(), std::vector<std::string>{"next.png"});
}

// A named pipe at the output's name is neither replaced nor opened (which would wait for
// a reader): the export stops at once with a message.
TEST_F(ExportCommand, OutputThatIsNotARegularFileIsRefused) {
  ASSERT_EQ(mkfifo(Path("pipe.png").c_str(), 0644), 0);
  EXPECT_EQ(Run("render --quiet --size 8x8 pipe.png"), 1);
  EXPECT_EQ(Read("stderr.txt"),
            "vexaplot render: 'pipe.png' is not a regular file; it is not replaced\n");
  EXPECT_EQ(Run("zoom --quiet --from-view -2 -1.25 2.55 --to-view -1 0 1 --frames 2 --size 8x8 "
                "pipe.%d.png"),
            0);
  ASSERT_EQ(mkfifo(Path("frame.1.png").c_str(), 0644), 0);
  EXPECT_EQ(Run("zoom --quiet --from-view -2 -1.25 2.55 --to-view -1 0 1 --frames 2 --size 8x8 "
                "frame.%d.png"),
            1);
  EXPECT_EQ(Read("stderr.txt"),
            "vexaplot zoom: 'frame.1.png' is not a regular file; it is not replaced\n");
  struct stat info {};
  ASSERT_EQ(lstat(Path("pipe.png").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(lstat(Path("frame.1.png").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// With too little memory for the stacks of the threads asked for, the export goes on
// with those that start and writes the same image, or, when even the memory for its
// work runs out, stops with a message; it never aborts and never leaves a file.
TEST_F(ExportCommand, ThreadsThatCannotStartDoNotStopTheExport) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
  ASSERT_EQ(Run("render --quiet --count 300 --size 48x32 whole.png"), 0);
  // As many threads as the command takes, four a core: on a machine of many cores far
  // more stacks than the limit leaves room for.
  const std::string threads = std::to_string(vexa::host::MaxThreads());
  const std::string command = "cd '" + folder_.string() + "' && ulimit -v 131072 && '" +
                              VEXAPLOT_BINARY + "' render --quiet --threads " + threads +
                              " --count 300 --size 48x32 limited.png 2>stderr.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status << Read("stderr.txt");
  if (WEXITSTATUS(status) == 0) {
    EXPECT_EQ(Read("limited.png"), Read("whole.png"));
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"limited.png", "whole.png"}));
  } else {
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(Read("stderr.txt").find("out of memory"), std::string::npos) << Read("stderr.txt");
    EXPECT_EQ(Outputs(), std::vector<std::string>{"whole.png"});
  }
}

// A deep render interrupted leaves neither its picture nor its raw data.
TEST_F(ExportCommand, InterruptedDeepRenderLeavesNoFile) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(folder_.c_str()) != 0) _exit(99);
    if (!freopen("stderr.txt", "w", stderr)) _exit(97);
    execl(VEXAPLOT_BINARY, VEXAPLOT_BINARY, "render", "--quiet", "--threads", "1", "--view",
          "-0.743643887037158704752191506115274", "0.131825904205311970493132056384639", "1e-30",
          "--count", "50000", "--size", "4096x4096", "--raw", "out.exr", "out.png",
          static_cast<char*>(nullptr));
    _exit(98);
  }
  // The picture and the raw data are written at once.
  const bool writing = WaitForFilesBeingWritten(child, 2);
  if (!writing) kill(child, SIGKILL);
  ASSERT_TRUE(writing);
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(Read("stderr.txt"), "vexaplot render: interrupted; no image was written\n");
  EXPECT_TRUE(Outputs().empty());
}

TEST_F(ExportCommand, BadInputGetsItsMessageAndNoFile) {
  Write("short.prm", "0,100,-2\r\n");
  Write("wide.prm",
        "0,40000,-2,-1.25,2.55\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"
        "0\r\n0\r\n0\r\n0\r\n0\r\n");
  struct Case {
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"--from missing out.png", "cannot read the set 'missing.prm': File not found"},
      {"--from short out.png", "cannot read the set 'short.prm': Input past end"},
      {"--from wide out.png", "cannot read the set 'wide.prm': Overflow"},
      {"--size 0x100 out.png", "invalid size '0x100' (WxH, each side 1 to 65535)"},
      {"--size 65536x10 out.png", "invalid size '65536x10'"},
      {"--size 100 out.png", "invalid size '100'"},
      {"--count 0 out.png", "invalid count '0' (1 to 2147483647)"},
      {"--count 2147483648 out.png", "invalid count '2147483648' (1 to 2147483647)"},
      {"--screen-grid 141 out.png", "invalid screen grid '141' (1 to 140)"},
      {"--view -2 -1.25 0 out.png", "invalid view '-2 -1.25 0'"},
      {"--adapter V out.png", "invalid adapter 'V' (E or C)"},
      {"--size 8x8 no-such-folder/out.png", "cannot write in the folder 'no-such-folder'"},
      {"--size 8x8", "give exactly one output file"},
      {"--bogus out.png", "unrecognized option '--bogus'"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Run(std::string("render ") + c.arguments), 0) << c.arguments;
    EXPECT_NE(Read("stderr.txt").find(c.message), std::string::npos)
        << c.arguments << ": " << Read("stderr.txt");
    EXPECT_TRUE(Outputs().empty()) << c.arguments;
  }
  const Case zoom_cases[] = {
      {"--from-view 0 0 1 --to-view 0 0 2 --frames 3 z.png", "needs one %d conversion"},
      {"--from-view 0 0 1 --to-view 0 0 2 --frames 3 --frames-range 2:3 z%d.png",
       "frame range '2:3' is not within 0:2"},
      {"--from-view 0 0 1 --frames 3 z%d.png", "give view B"},
      {"--from-view 0 0 1 --to missing --frames 3 z%d.png", "File not found"},
      {"--from-view 0 0 1 --to-view 0 0 2 --frames 0 z%d.png", "invalid frame count '0'"},
  };
  for (const Case& c : zoom_cases) {
    EXPECT_NE(Run(std::string("zoom ") + c.arguments), 0) << c.arguments;
    EXPECT_NE(Read("stderr.txt").find(c.message), std::string::npos)
        << c.arguments << ": " << Read("stderr.txt");
    EXPECT_TRUE(Outputs().empty()) << c.arguments;
  }
}

TEST_F(ExportCommand, VideoWithoutFfmpegSaysHowToInstallIt) {
  const std::string command = "cd '" + folder_.string() +
                              "' && PATH=/nonexistent '" VEXAPLOT_BINARY
                              "' zoom --quiet --from-view 0 0 1 --to-view 0 0 2 --frames 2 "
                              "--video z.mp4 2>stderr.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(Read("stderr.txt").find("apt-get install ffmpeg"), std::string::npos)
      << Read("stderr.txt");
  EXPECT_TRUE(Outputs().empty());
}

}  // namespace

namespace {

// Every wrong use of the command line is a usage error: status 2, the message, the
// pointer to --help, and no file.
TEST_F(ExportCommand, WrongUsesExitTwoWithTheHelpLineAndWriteNothing) {
  Write("set.prm",
        "0,50,-.75,6.25E-002,.125\r\n0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n20\r\n7\r\n56\r\n57\r\n"
        "58\r\n59\r\n60\r\n61\r\n62\r\n63\r\n0\r\n");
  const std::string most = std::to_string(4 * std::max(1u, std::thread::hardware_concurrency()));
  const struct {
    const char* command;
    std::string arguments;
    std::string message;
  } cases[] = {
      {"render", "--count 0 out.png", "invalid count '0' (1 to 2147483647)"},
      {"render", "--offset 32768 out.png", "invalid offset '32768' (-32768 to 32767)"},
      {"render", "--count 50 --offset 60 out.png", "the offset 60 is larger than the count 50"},
      {"render", "--threads 0 out.png", "invalid thread count '0' (1 to " + most + ")"},
      {"render", "--from set --view 0 0 1 out.png",
       "give --from NAME or --view X Y SIDE, not both"},
      {"render", "--size 8x8 out.jpg", "the output 'out.jpg' is not a .png file name"},
      {"render", "--view 0 0", "option '--view' needs 3 arguments"},
      {"zoom", "--from set --from-view 0 0 1 --to-view 0 0 2 --frames 2 z%d.png",
       "give --from NAME or --from-view X Y SIDE, not both"},
      {"zoom", "--from-view 0 0 1 --to-view 0 0 2 --frames 2 --threads 0 z%d.png",
       "invalid thread count '0' (1 to " + most + ")"},
      {"zoom", "--from-view 0 0 1 --to-view 0 0 2 --frames 2 z%d.jpg",
       "the file name 'z%d.jpg' is not a .png file name"},
      {"zoom", "--from-view 0 0 1 --to-view 0 0 2 --frames 2 --resume --video z.mp4",
       "--resume goes on with PNG frames"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(Run(std::string(c.command) + " " + c.arguments), 2);
    const std::string error = Read("stderr.txt");
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_NE(error.find("Try 'vexaplot " + std::string(c.command) + " --help'"), std::string::npos)
        << error;
    EXPECT_TRUE(Outputs().empty());
  }
}

}  // namespace

namespace {

// A set drawn with CURVETRACE and saved: its walks fill regions without evaluating
// them, so its screen is not the evaluation of every point. At --screen-grid 1 the
// render draws it the same way and equals the screen; the same square without the
// trace (a view given directly) is the plain evaluation and differs from it here.
TEST_F(ExportCommand, TracedSetAtScreenGridOneIsItsScreen) {
  const struct {
    const char* adapter;
    const char* answers;
    int height;
  } cases[] = {
      {"E", "key e\nkey n\nkey y\n", 350},
      {"C", "key c\nkey y\n", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.adapter);
    ASSERT_EQ(RunHeadless(std::string(c.answers) +
                          "line 60\nline -0.75\nline 0.05\nline 0.2\nkey s\nline traced\n"
                          "screenshot shot.png\nkey q\n"),
              0)
        << Read("stderr.txt");
    ASSERT_EQ(Read("traced.prm").substr(0, 3), "-1,");
    ASSERT_EQ(Run(std::string("render --quiet --screen-grid 1 --adapter ") + c.adapter +
                  " --from traced grid.png"),
              0)
        << Read("stderr.txt");
    ASSERT_EQ(Run(std::string("render --quiet --screen-grid 1 --adapter ") + c.adapter +
                  " --count 60 --view -0.75 0.05 0.2 bands.png"),
              0)
        << Read("stderr.txt");
    const DecodedPng shot = ReadPng(Path("shot.png"));
    const DecodedPng grid = ReadPng(Path("grid.png"));
    const DecodedPng bands = ReadPng(Path("bands.png"));
    ASSERT_TRUE(shot.ok && grid.ok && bands.ok);
    ASSERT_EQ(grid.width, 465);
    ASSERT_EQ(grid.height, c.height);
    int differences = 0;
    int band_differences = 0;
    for (int r = 0; r < c.height; ++r) {
      for (int i = 0; i < 465; ++i) {
        differences += shot.Rgb(170 + i, r) != grid.Rgb(i, r);
        band_differences += shot.Rgb(170 + i, r) != bands.Rgb(i, r);
      }
    }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(band_differences, 0);
    fs::remove(folder_ / "traced.prm");
    for (const std::string& name : Outputs()) fs::remove(folder_ / name);
  }
}

}  // namespace

namespace {

double Linear(int level) {
  const double c = level / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
int Level(double light) {
  const double c = light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
  return static_cast<int>(std::floor(c * 255 + 0.5));
}

TEST_F(ExportCommand, SmoothColoursAreManyAndSamplesAreTheFinerPictureAveraged) {
  ASSERT_EQ(Run("render --quiet --colours smooth --view -0.7454 0.1130 0.0002 --count 1000 "
                "--size 256x256 smooth.png"),
            0)
      << Read("stderr.txt");
  const DecodedPng smooth = ReadPng(Path("smooth.png"));
  ASSERT_TRUE(smooth.ok);
  EXPECT_FALSE(smooth.indexed);
  std::vector<uint32_t> colours = smooth.rgb;
  std::sort(colours.begin(), colours.end());
  EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 500);
  EXPECT_EQ(smooth.texts.at("Colouring"), "smooth");
  EXPECT_EQ(smooth.texts.at("MaxCount"), "1000");

  // Each colouring, the program's included, at 2 x 2 samples against the picture twice
  // as large averaged in linear light, on a view of the program's and on a deep one.
  const std::string views[] = {
      " --view -0.7454 0.1130 0.0002 --count 500 ",
      " --view -0.743643887037158704752191506115274 0.131825904205311970493132056384639 "
      "1e-20 --count 1500 "};
  for (const std::string& view_option : views) {
    for (const std::string colours_option : {"program", "cyclic --cycle 40 --gradient ember"}) {
      SCOPED_TRACE(colours_option + view_option);
      const std::string view = " --colours " + colours_option + view_option;
      ASSERT_EQ(Run("render --quiet --samples 2 --size 64x48" + view + "small.png"), 0)
          << Read("stderr.txt");
      ASSERT_EQ(Run("render --quiet --size 128x96" + view + "large.png"), 0) << Read("stderr.txt");
      const DecodedPng small = ReadPng(Path("small.png"));
      const DecodedPng large = ReadPng(Path("large.png"));
      ASSERT_TRUE(small.ok && large.ok);
      ASSERT_EQ(small.width, 64);
      ASSERT_EQ(small.height, 48);
      EXPECT_EQ(small.texts.at("Samples"), "2");
      for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
          for (int shift : {16, 8, 0}) {
            double light = 0;
            for (int k = 0; k < 4; ++k)
              light += Linear((large.Rgb(2 * x + k % 2, 2 * y + k / 2) >> shift) & 255);
            ASSERT_NEAR(static_cast<int>((small.Rgb(x, y) >> shift) & 255), Level(light / 4), 1)
                << x << "," << y;
          }
        }
      }
    }
  }
}

TEST_F(ExportCommand, ColouringOptionsAreCheckedAndABadGradientFileWritesNothing) {
  Write("bad.txt", "0 #000000\n0.5 orange\n");
  const struct {
    std::string arguments;
    int status;
    std::string message;
  } cases[] = {
      {"--colours plaid out.png", 2, "invalid colouring 'plaid' (program, smooth or cyclic)"},
      {"--samples 17 out.png", 2, "invalid sample count '17' (1 to 16)"},
      {"--cycle 10 --colours smooth out.png", 2, "--cycle needs --colours cyclic"},
      {"--gradient ember out.png", 2, "--gradient and --interior need --colours smooth or cyclic"},
      {"--colours smooth --interior red out.png", 2, "invalid colour 'red' (#rrggbb)"},
      {"--colours smooth --gradient bad.txt out.png", 1,
       "the gradient 'bad.txt', line 2: expected POSITION #rrggbb, found '0.5 orange'"},
      {"--colours smooth --gradient missing.txt out.png", 1, "cannot read the gradient"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(Run("render --quiet --size 8x8 " + c.arguments), c.status);
    EXPECT_NE(Read("stderr.txt").find(c.message), std::string::npos) << Read("stderr.txt");
    std::vector<std::string> outputs = Outputs();
    outputs.erase(std::remove(outputs.begin(), outputs.end(), "bad.txt"), outputs.end());
    EXPECT_TRUE(outputs.empty());
  }
}

}  // namespace

namespace {

// Frames computed side by side, pieces run by GNU parallel and a resumed run all give
// the files of one sequential run.
TEST_F(ExportCommand, ZoomFramesInParallelPiecesAndResumeEqualOneRun) {
  const std::string common =
      "zoom --quiet --count 80 --from-view -2 -1.25 2.55 --to-view -0.7454 0.1130 0.0002 "
      "--frames 8 --size 48x36 ";
  ASSERT_EQ(Run(common + "--threads 1 one-%02d.png"), 0) << Read("stderr.txt");
  ASSERT_EQ(Run(common + "all-%02d.png"), 0) << Read("stderr.txt");
  auto name = [](const std::string& prefix, int n) {
    return prefix + (n < 10 ? "0" : "") + std::to_string(n) + ".png";
  };
  for (int n = 0; n < 8; ++n) {
    ASSERT_FALSE(Read(name("one-", n)).empty());
    EXPECT_EQ(Read(name("all-", n)), Read(name("one-", n))) << n;
  }

  // Resume: frame 1 cut short, frame 5 not a PNG, the others complete from a piece.
  ASSERT_EQ(Run(common + "--frames-range 0:3 res-%02d.png"), 0) << Read("stderr.txt");
  const std::string whole = Read(name("res-", 1));
  Write(name("res-", 1), whole.substr(0, whole.size() / 2));
  Write(name("res-", 5), "not an image");
  const auto kept = fs::last_write_time(folder_ / name("res-", 0));
  ASSERT_EQ(Run(common + "--resume res-%02d.png"), 0) << Read("stderr.txt");
  for (int n = 0; n < 8; ++n) EXPECT_EQ(Read(name("res-", n)), Read(name("one-", n))) << n;
  EXPECT_EQ(fs::last_write_time(folder_ / name("res-", 0)), kept);

  if (std::system("command -v parallel >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "GNU parallel is not installed (apt-get install parallel)";
  ASSERT_EQ(Run("true | parallel --will-cite -j 3 '" VEXAPLOT_BINARY "' " + common +
                "--threads 1 --frames-range {} gnu-%02d.png ::: 0:2 3:5 6:7"),
            0)
      << Read("stderr.txt");
  for (int n = 0; n < 8; ++n) EXPECT_EQ(Read(name("gnu-", n)), Read(name("one-", n))) << n;
}

TEST_F(ExportCommand, ZoomEndStyleTakesTheCountAndPaletteOfB) {
  std::string prm = "0,300,-.7454,.113,2E-004\r\n";
  for (int value : {0, 63, 1, 2, 3, 4, 5, 6, 7, 56, 57, 58, 59, 60, 61, 62})
    prm += std::to_string(value) + "\r\n";
  prm += "5\r\n";
  Write("deep.prm", prm);
  const std::string common =
      "zoom --quiet --from-view -2 -1.25 2.55 --count 40 --to deep --frames 5 --size 32x32 ";
  ASSERT_EQ(Run(common + "--end-style B b-%d.png"), 0) << Read("stderr.txt");
  ASSERT_EQ(Run(common + "--end-style interpolate i-%d.png"), 0) << Read("stderr.txt");
  ASSERT_EQ(Run("render --quiet --from deep --size 32x32 deep.png"), 0) << Read("stderr.txt");
  EXPECT_EQ(Read("b-4.png"), Read("deep.png"));
  EXPECT_EQ(Read("i-4.png"), Read("deep.png"));
  const struct {
    const char* file;
    const char* count;
    const char* offset;
  } cases[] = {{"b-0.png", "300", "5"},
               {"b-2.png", "300", "5"},
               {"i-0.png", "40", "0"},
               // 40 (300/40)^(2/4) = 109.5, offset 5 * 2/4 = 2.5, both rounded
               {"i-2.png", "110", "3"}};
  for (const auto& c : cases) {
    const DecodedPng png = ReadPng(Path(c.file));
    EXPECT_EQ(png.texts.at("MaxCount"), c.count) << c.file;
    EXPECT_EQ(png.texts.at("ColorOffset"), c.offset) << c.file;
    EXPECT_EQ(png.texts.at("PaletteMap"), "0,63,1,2,3,4,5,6,7,56,57,58,59,60,61,62") << c.file;
  }
}

}  // namespace

namespace {

// A PNG says where it came from: rendered again from its notes it is the same file, in
// the program's colours and in a smooth colouring with a gradient of a file; --print-view
// gives options that name the same view.
TEST_F(ExportCommand, FromPngTakesTheViewAndTheColouringBack) {
  Write("stops.txt", "0 #102030\n0.4 #ff8000\n1 #fefefe\n");
  const std::string view = "--view -0.7454 0.1130 0.0002 --count 700 --offset 3 --size 40x30 ";
  const struct {
    std::string options;
  } cases[] = {
      {"--adapter C"},
      {"--colours cyclic --cycle 33 --gradient stops.txt --interior '#203040'"},
      {"--colours smooth --gradient ocean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(Run("render --quiet " + view + c.options + " first.png"), 0) << Read("stderr.txt");
    ASSERT_EQ(Run("render --quiet --size 40x30 --from-png first.png again.png"), 0)
        << Read("stderr.txt");
    EXPECT_EQ(Read("again.png"), Read("first.png"));
  }
  ASSERT_EQ(Run("render --quiet --print-view --size 8x8 --from-png first.png p.png"), 0);
  EXPECT_EQ(Read("stdout.txt"), "--view -0.7454 0.113 0.0002 --count 700 --offset 3\n");

  // A file that is no PNG, and a PNG without a view.
  Write("text.png", "not an image");
  ASSERT_EQ(RunHeadless("key e\nkey n\nkey n\nline 20\nline\nline\nline\nscreenshot shot.png\n"
                        "key q\n"),
            0);
  const struct {
    const char* file;
    const char* message;
  } refused[] = {
      {"text.png", "cannot read the PNG 'text.png': not a PNG image"},
      {"missing.png", "cannot read the PNG 'missing.png'"},
      {"shot.png", "cannot take a view from 'shot.png': it holds no view"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(Run(std::string("render --quiet --size 8x8 --from-png ") + c.file + " out.png"), 1);
    EXPECT_NE(Read("stderr.txt").find(c.message), std::string::npos) << Read("stderr.txt");
    EXPECT_FALSE(fs::exists(folder_ / "out.png"));
  }
  EXPECT_EQ(Run("render --from-png first.png --view 0 0 1 out.png"), 2);
}

}  // namespace

namespace {

// Smooth colours go to the video with full chroma; the program's stay in yuv420p. The
// encoder is deterministic, so the same frames make the same file.
TEST_F(ExportCommand, SmoothVideoKeepsFullChroma) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg is not installed (apt-get install ffmpeg)";
  const std::string zoom =
      "zoom --quiet --from-view -2 -1.25 2.55 --to-view -0.7454 0.113 0.0002 --count 300 "
      "--frames 6 --size 64x48 ";
  ASSERT_EQ(Run(zoom + "--colours smooth --video smooth.mp4"), 0) << Read("stderr.txt");
  ASSERT_EQ(Run(zoom + "--video program.mp4"), 0) << Read("stderr.txt");
  // Frames made side by side reach the encoder as one thread makes them.
  ASSERT_EQ(Run(zoom + "--colours smooth --threads 1 --video one.mp4"), 0) << Read("stderr.txt");
  EXPECT_EQ(Read("one.mp4"), Read("smooth.mp4"));
  for (const auto& [file, format] :
       {std::pair<std::string, std::string>{"smooth.mp4", "yuv444p"}, {"program.mp4", "yuv420p"}}) {
    ASSERT_EQ(std::system(("cd '" + folder_.string() +
                           "' && ffprobe -v error -count_frames -show_entries "
                           "stream=pix_fmt,nb_read_frames -of csv=p=0 " +
                           file + " >probe.txt")
                              .c_str()),
              0);
    EXPECT_EQ(Read("probe.txt"), format + ",6\n") << file;
  }
}

}  // namespace

namespace {

// Views of any depth: a bad one is a usage error that says what is wrong, and no file
// is left.
TEST_F(ExportCommand, DeepViewsRefuseBadInputWithItsReason) {
  const struct {
    const char* command;
    std::string arguments;
    std::string message;
  } cases[] = {
      {"render", "--view 1x 0 1 out.png", "the x coordinate is not a decimal number"},
      {"render", "--view 0 1e-400.5 1 out.png", "the y coordinate is not a decimal number"},
      {"render", "--view 0 0 0 out.png", "the side must be greater than 0"},
      {"render", "--view 0 0 -1e-30 out.png", "the side must be greater than 0"},
      {"render", "--view 0 0 1e-4001 out.png", "smaller than 1e-4000"},
      {"render", "--view 1e101 0 1 out.png", "larger than 1e100"},
      {"render", "--count 2147483648 out.png", "invalid count '2147483648' (1 to 2147483647)"},
      {"render", "--view -0.75 0 1e-30 --screen-grid 1 out.png", "--screen-grid draws"},
      {"render", "--view 0 0 1e-30 --raw out.tif out.png", "is not an .exr file name"},
      {"render", "--view 0 0 1e-30 --raw r.exr --samples 2 out.png", "without --samples"},
      {"render", "--verify-pixels none out.png", "invalid pixel count 'none' for --verify-pixels"},
      {"render", "--verify-pixels 10 --size 8x8 out.png",
       "--verify-pixels checks views finer than doubles"},
      {"zoom", "--from-view 0 0 1 --to-view 0 0 1e-4001 --frames 2 z%d.png",
       "smaller than 1e-4000"},
      {"zoom", "--from-view 0 0 1 --to-view 0 0 1e-30 --frames 2 --raw r.exr z%d.png",
       "needs one %d conversion"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(Run(std::string(c.command) + " " + c.arguments), 2);
    const std::string error = Read("stderr.txt");
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_TRUE(Outputs().empty());
  }
}

// A view given with more digits than a double holds, on a grid doubles still tell apart,
// is the program's view of those doubles: the same file, byte for byte.
TEST_F(ExportCommand, ShallowViewsKeepTheProgramsArithmetic) {
  ASSERT_EQ(Run("render --quiet --size 40x30 --count 200 --view -0.75 0.0625 0.125 a.png"), 0);
  ASSERT_EQ(Run("render --quiet --size 40x30 --count 200 --view "
                "-0.75000000000000000000000000001 0.062500000000000000000000000001 "
                "0.12500000000000000000000000001e0 b.png"),
            0)
      << Read("stderr.txt");
  EXPECT_EQ(Read("a.png"), Read("b.png"));
  // The raw data beside it counts the same pixels.
  ASSERT_EQ(Run("render --quiet --size 40x30 --count 200 --view -0.75 0.0625 0.125 "
                "--raw a.exr c.png"),
            0)
      << Read("stderr.txt");
  EXPECT_EQ(Read("a.png"), Read("c.png"));
  EXPECT_TRUE(fs::exists(Path("a.exr")));
}

// A deep view: the PNG carries every digit given, --print-view gives them back, the raw
// data is written beside it, and --verify reports that no pixel differs.
TEST_F(ExportCommand, DeepViewsCarryTheirDigitsAndVerify) {
  const std::string x = "-0.743643887037158704752191506115274";
  const std::string y = "0.131825904205311970493132056384639";
  const std::string view = " --view " + x + " " + y + " 1e-24 --count 2000 --offset 3 ";
  ASSERT_EQ(
      Run("render --quiet --size 24x16 --print-view --verify --raw deep.exr" + view + "deep.png"),
      0)
      << Read("stderr.txt");
  const DecodedPng png = ReadPng(Path("deep.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_TRUE(png.indexed);
  EXPECT_EQ(png.texts.at("XCoord"), x);
  EXPECT_EQ(png.texts.at("YCoord"), y);
  EXPECT_EQ(png.texts.at("SideLength"), "1e-24");
  EXPECT_EQ(png.texts.at("MaxCount"), "2000");
  EXPECT_EQ(png.texts.at("ColorOffset"), "3");
  const std::string out = Read("stdout.txt");
  EXPECT_NE(out.find("--view " + x + " " + y + " 1e-24 --count 2000 --offset 3"), std::string::npos)
      << out;
  EXPECT_NE(out.find("verified 384 pixels"), std::string::npos) << out;
  EXPECT_NE(out.find(" 0 differ"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(Path("deep.exr")));
  // The PNG gives its view back with every digit.
  ASSERT_EQ(Run("render --quiet --size 24x16 --from-png deep.png again.png"), 0)
      << Read("stderr.txt");
  EXPECT_EQ(Read("again.png"), Read("deep.png"));
  // Smooth colours of the same view, and a count beyond the program's on a shallow view.
  ASSERT_EQ(Run("render --quiet --size 24x16 --colours smooth" + view + "smooth.png"), 0);
  EXPECT_FALSE(ReadPng(Path("smooth.png")).indexed);
  ASSERT_EQ(Run("render --quiet --size 16x16 --count 100000 --view -2 -1.25 2.55 big.png"), 0);
  EXPECT_EQ(ReadPng(Path("big.png")).texts.at("MaxCount"), "100000");
}

// A zoom from the whole set to a deep view: the frames the program can express are its
// own pictures, the deep ones carry their digits, and each has its raw data.
TEST_F(ExportCommand, DeepZoomsGoFromTheWholeSetToDeepViews) {
  const std::string x = "-0.743643887037158704752191506115274";
  const std::string y = "0.131825904205311970493132056384639";
  ASSERT_EQ(Run("zoom --quiet --from-view -2 -1.25 2.55 --to-view " + x + " " + y +
                " 1e-22 --count 1500 --frames 4 --size 20x20 --raw raw-%d.exr z-%d.png"),
            0)
      << Read("stderr.txt");
  for (int frame = 0; frame < 4; ++frame) {
    EXPECT_TRUE(fs::exists(Path("z-" + std::to_string(frame) + ".png"))) << frame;
    EXPECT_TRUE(fs::exists(Path("raw-" + std::to_string(frame) + ".exr"))) << frame;
  }
  ASSERT_EQ(Run("render --quiet --size 20x20 --count 1500 --view -2 -1.25 2.55 first.png"), 0);
  EXPECT_EQ(Read("z-0.png"), Read("first.png"));
  const DecodedPng last = ReadPng(Path("z-3.png"));
  ASSERT_TRUE(last.ok);
  EXPECT_EQ(last.texts.at("XCoord"), x);
  EXPECT_EQ(last.texts.at("SideLength"), "1e-22");
}

// The same zoom as a video: every frame reaches the encoder, the deep ones too.
TEST_F(ExportCommand, DeepZoomsMakeVideos) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffmpeg is not installed (apt-get install ffmpeg)";
  ASSERT_EQ(Run("zoom --quiet --from-view -2 -1.25 2.55 --to-view "
                "-0.743643887037158704752191506115274 0.131825904205311970493132056384639 "
                "1e-22 --count 1500 --frames 4 --size 20x20 --colours smooth --video deep.mp4"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(std::system(("cd '" + folder_.string() +
                         "' && ffprobe -v error -count_frames -show_entries "
                         "stream=pix_fmt,nb_read_frames -of csv=p=0 deep.mp4 >probe.txt")
                            .c_str()),
            0);
  EXPECT_EQ(Read("probe.txt"), "yuv444p,4\n");
}

}  // namespace
