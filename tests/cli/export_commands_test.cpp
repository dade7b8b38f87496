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
  bool writing = false;
  for (int wait = 0; wait < 500 && !writing; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::error_code ignored;
    for (const auto& fd :
         fs::directory_iterator("/proc/" + std::to_string(child) + "/fd", ignored)) {
      const std::string target = fs::read_symlink(fd.path(), ignored).string();
      if (target.starts_with(fs::canonical(folder_).string() + "/") &&
          target.find("stderr.txt") == std::string::npos)
        writing = true;
    }
  }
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
                "pipe.%d"),
            0);
  ASSERT_EQ(mkfifo(Path("frame.1").c_str(), 0644), 0);
  EXPECT_EQ(Run("zoom --quiet --from-view -2 -1.25 2.55 --to-view -1 0 1 --frames 2 --size 8x8 "
                "frame.%d"),
            1);
  EXPECT_EQ(Read("stderr.txt"),
            "vexaplot zoom: 'frame.1' is not a regular file; it is not replaced\n");
  struct stat info {};
  ASSERT_EQ(lstat(Path("pipe.png").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(lstat(Path("frame.1").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// With too little memory for the stacks of the threads asked for, the export goes on
// with those that start and writes the same image.
TEST_F(ExportCommand, ThreadsThatCannotStartDoNotStopTheExport) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  ASSERT_EQ(Run("render --quiet --count 300 --size 48x32 whole.png"), 0);
  const std::string command = "cd '" + folder_.string() + "' && ulimit -v 131072 && '" +
                              VEXAPLOT_BINARY +
                              "' render --quiet --threads 64 --count 300 --size 48x32 limited.png"
                              " 2>stderr.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Read("stderr.txt");
  EXPECT_EQ(Read("limited.png"), Read("whole.png"));
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"limited.png", "whole.png"}));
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
      {"--count 0 out.png", "invalid count '0' (1 to 32767)"},
      {"--count 32768 out.png", "invalid count '32768' (1 to 32767)"},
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
