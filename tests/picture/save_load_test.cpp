#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "display/cursor.h"
#include "display/video.h"
#include "hardware/dos_errors.h"
#include "picture/picture_files.h"
#include "picture_test_support.h"
#include "support/test_machine.h"

namespace vexa::picture {
namespace {

using testing::ReadSet;
using testing::ReadWholeFile;
using testing::SavedScreen;
using testing::ScreenColors;
using testing::TempFolder;
using testing::WriteWholeFile;
using vexa::testing::TestMachine;

std::string Text(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The parameter file of DrawTestScreen's screen (variant 0), written out from the
// format: the view on line 1, palette values (11i + 7) mod 64, colour offset 3.
const std::string kTestScreenParameters =
    "-1,512,-.7435,.1314,1.23E-002\r\n"
    "7\r\n18\r\n29\r\n40\r\n51\r\n62\r\n9\r\n20\r\n31\r\n42\r\n53\r\n0\r\n11\r\n22\r\n33\r\n44\r\n"
    "3\r\n";

const std::vector<std::string> kSetNames = {"pic.000", "pic.001", "pic.002", "pic.003", "pic.prm"};

// A machine with its adapter chosen, the mouse cursor set up (the driver's pointer
// leaves the screen memory alone) and a file name in the folder.
struct Session {
  explicit Session(char adapter, const std::string& file_name, bool mouse = true) : m(mouse) {
    m.ctx.Adapter = adapter;
    m.ctx.PicHeight = adapter == 'E' ? 350 : 200;
    m.ctx.FileName = file_name;
  }
  void Draw(int variant = 0) {
    testing::DrawTestScreen(m.ctx, variant);
    display::InitCursor(m.ctx);
  }
  TestMachine m;
};

void ExpectSameView(const plane::ViewParams& a, const plane::ViewParams& b) {
  EXPECT_EQ(a.XCoord, b.XCoord);
  EXPECT_EQ(a.YCoord, b.YCoord);
  EXPECT_EQ(a.SideLength, b.SideLength);
  EXPECT_EQ(a.MaxCount, b.MaxCount);
  EXPECT_EQ(a.ColorOffset, b.ColorOffset);
  EXPECT_EQ(a.TraceOn, b.TraceOn);
}

TEST(SavePicture, WritesTheFiveFilesOfTheFormat) {
  TempFolder folder;
  Session s('E', folder / "pic");
  s.Draw();
  ASSERT_EQ(SavePicture(s.m.ctx).error(), 0);

  EXPECT_EQ(folder.Names(), kSetNames);
  const auto files = ReadSet(folder / "pic");
  EXPECT_EQ(Text(files[0]), kTestScreenParameters);
  const std::vector<uint8_t> header = {0xFD, 0x00, 0xA0, 0x00, 0x00, 0x60, 0x6D};
  for (int k = 1; k <= 4; ++k) {
    ASSERT_EQ(files[k].size(), 7u + 28000u + 1u) << "plane file " << k - 1;
    EXPECT_EQ(std::vector<uint8_t>(files[k].begin(), files[k].begin() + 7), header);
    EXPECT_EQ(files[k].back(), 0x1A);
  }
  // The whole screen is in the planes: panel text, picture and the columns right of it.
  EXPECT_EQ(SavedScreen(files, 350), ScreenColors(s.m.machine));
}

TEST(SavePicture, PixelLandsAtItsBitOfItsByte) {
  TempFolder folder;
  Session s('E', folder / "pic");
  display::SetVideoMode(s.m.ctx);
  display::InitCursor(s.m.ctx);
  // Colour 10 = planes 1 and 3 at (173, 201): byte 80 * 201 + 21 = 16101, bit 7 - 5 = 2.
  s.m.svc.SetPixel(173, 201, 10);
  // Colour 1 at (0, 0): byte 0, bit 7, plane 0 only.
  s.m.svc.SetPixel(0, 0, 1);
  // Colour 15 at (639, 349): the last byte, bit 0, every plane.
  s.m.svc.SetPixel(639, 349, 15);
  ASSERT_EQ(SavePicture(s.m.ctx).error(), 0);

  const auto files = ReadSet(folder / "pic");
  for (int k = 0; k < 4; ++k) {
    std::vector<uint8_t> expected(28000, 0);
    if (k == 0) expected[0] = 0x80;
    if (k == 1 || k == 3) expected[16101] = 0x04;
    expected[27999] = 0x01;
    ASSERT_EQ(files[k + 1].size(), 28008u);
    EXPECT_EQ(std::vector<uint8_t>(files[k + 1].begin() + 7, files[k + 1].end() - 1), expected)
        << "plane " << k;
  }
}

TEST(SavePicture, LeavesTheGraphicsControllerReadingPlaneThree) {
  TempFolder folder;
  Session s('E', folder / "pic");
  s.Draw();
  ASSERT_EQ(SavePicture(s.m.ctx).error(), 0);
  const pc::Ega::GraphicsController& gc = s.m.machine.ega.graphics();
  EXPECT_EQ(gc.index, 4);  // read map select, so the data port chose each plane
  EXPECT_EQ(gc.read_map_select, 3);
  EXPECT_EQ(gc.mode, 0);
  EXPECT_EQ(gc.enable_set_reset, 0);
  EXPECT_EQ(gc.data_rotate, 0x18);  // as the mode switch left it
}

TEST(SavePicture, KeyboardCursorIsNotSavedAndComesBack) {
  TempFolder folder;
  Session s('E', folder / "pic", /*mouse=*/false);
  testing::DrawTestScreen(s.m.ctx);
  const std::vector<int> without_cursor = ScreenColors(s.m.machine);
  display::InitCursor(s.m.ctx);
  // The cursor moved into the picture: off at (0, 16), on at (300, 100).
  display::ToggleSprite(s.m.ctx);
  s.m.ctx.cursor.CursorX = 300;
  s.m.ctx.cursor.CursorY = 100;
  display::ToggleSprite(s.m.ctx);
  const std::vector<int> with_cursor = ScreenColors(s.m.machine);
  ASSERT_NE(with_cursor, without_cursor);

  ASSERT_EQ(SavePicture(s.m.ctx).error(), 0);
  EXPECT_EQ(SavedScreen(ReadSet(folder / "pic"), 350), without_cursor);
  EXPECT_EQ(ScreenColors(s.m.machine), with_cursor);
  EXPECT_EQ(s.m.ctx.cursor.CursorX, 300);
  EXPECT_EQ(s.m.ctx.cursor.CursorY, 100);
}

TEST(SavePicture, MousePointerIsShownAgain) {
  TempFolder folder;
  Session s('E', folder / "pic");
  s.Draw();
  ASSERT_TRUE(s.m.machine.mouse.pointer_visible());
  ASSERT_EQ(SavePicture(s.m.ctx).error(), 0);
  EXPECT_TRUE(s.m.machine.mouse.pointer_visible());
}

TEST(SavePicture, ReplacesAnExistingSet) {
  TempFolder folder;
  Session first('E', folder / "pic");
  first.Draw(0);
  ASSERT_EQ(SavePicture(first.m.ctx).error(), 0);
  Session second('E', folder / "pic");
  second.Draw(1);
  ASSERT_EQ(SavePicture(second.m.ctx).error(), 0);

  EXPECT_EQ(folder.Names(), kSetNames);  // nothing left under work names
  const auto files = ReadSet(folder / "pic");
  EXPECT_EQ(SavedScreen(files, 350), ScreenColors(second.m.machine));
  EXPECT_EQ(Text(files[0]).substr(0, 30), "-1,512,.2565,.1314,1.23E-002\r\n");
}

// A name typed the DOS way, with backslashes between its folders, saves into those
// folders and loads back from them; no file's name holds a backslash.
TEST(SaveAndLoad, BackslashTypedAtThePromptSeparatesFolders) {
  TempFolder folder;
  std::filesystem::create_directories(folder / "sub/deeper");
  const std::string typed = folder.path().string() + "\\sub\\deeper\\pic";
  Session saved('E', typed);
  saved.Draw();
  ASSERT_EQ(SavePicture(saved.m.ctx).error(), 0);

  EXPECT_EQ(folder.Names(), std::vector<std::string>{"sub"});
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "sub/deeper"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, kSetNames);
  EXPECT_EQ(Text(ReadSet(folder / "sub/deeper/pic")[0]), kTestScreenParameters);

  Session loaded('E', "");
  ASSERT_EQ(LoadPicture(loaded.m.ctx, typed).error(), 0);
  EXPECT_EQ(ScreenColors(loaded.m.machine), ScreenColors(saved.m.machine));
}

// The names the prompt takes, as DOS reads them: its error for a name without a file
// part, and for a drive, which the machine's files do not have.
TEST(DosBaseName, TypedNames) {
  struct Case {
    std::string typed;
    std::string base;  // empty when refused
    int error;
  };
  const std::vector<Case> cases = {
      {"pic", "pic", 0},
      {"pic  ", "pic", 0},
      {"sub\\pic", "sub/pic", 0},
      {"\\top\\pic", "/top/pic", 0},
      {"sub/pic", "sub/pic", 0},
      {"", "", hardware::kErrBadFileName},
      {"   ", "", hardware::kErrBadFileName},
      {"sub\\", "", hardware::kErrBadFileName},
      {"sub/", "", hardware::kErrBadFileName},
      {"A:pic", "", hardware::kErrPathNotFound},
      {"a:\\pic", "", hardware::kErrPathNotFound},
      {"C:", "", hardware::kErrPathNotFound},
      {"1:pic", "1:pic", 0},
  };
  for (const Case& c : cases) {
    const Result<std::string> base = DosBaseName(c.typed);
    EXPECT_EQ(base.error(), c.error) << "'" << c.typed << "'";
    if (c.error == 0 && base) {
      EXPECT_EQ(*base, c.base) << "'" << c.typed << "'";
    }
  }
}

TEST(SaveAndLoad, EgaScreenPaletteAndViewComeBack) {
  TempFolder folder;
  Session saved('E', folder / "pic");
  saved.Draw();
  const std::vector<int> screen = ScreenColors(saved.m.machine);
  const std::array<uint8_t, 16> registers = saved.m.machine.ega.palette();
  ASSERT_EQ(SavePicture(saved.m.ctx).error(), 0);

  Session loaded('E', "");
  loaded.m.ctx.view.ColorOffset = 99;
  ASSERT_EQ(LoadPicture(loaded.m.ctx, folder / "pic").error(), 0);
  EXPECT_EQ(loaded.m.machine.video_mode(), pc::VideoMode::kEga640x350);
  EXPECT_EQ(ScreenColors(loaded.m.machine), screen);
  EXPECT_EQ(loaded.m.machine.ega.palette(), registers);
  EXPECT_EQ(loaded.m.machine.ega.border(), registers[0]);
  EXPECT_EQ(loaded.m.ctx.PaletteMap, saved.m.ctx.PaletteMap);
  ExpectSameView(loaded.m.ctx.view, saved.m.ctx.view);
}

TEST(SaveAndLoad, CgaScreenComesBack) {
  TempFolder folder;
  Session saved('C', folder / "pic");
  saved.Draw();
  const std::vector<int> screen = ScreenColors(saved.m.machine);
  ASSERT_EQ(SavePicture(saved.m.ctx).error(), 0);

  // The CGA screen is plane 0's first 200 rows; all else in the planes is 0.
  const auto files = ReadSet(folder / "pic");
  EXPECT_EQ(Text(files[0]), kTestScreenParameters);
  const std::vector<int> planes = SavedScreen(files, 350);
  EXPECT_EQ(std::vector<int>(planes.begin(), planes.begin() + 640 * 200), screen);
  EXPECT_EQ(std::vector<int>(planes.begin() + 640 * 200, planes.end()),
            std::vector<int>(640 * 150, 0));

  Session loaded('C', "");
  ASSERT_EQ(LoadPicture(loaded.m.ctx, folder / "pic").error(), 0);
  EXPECT_EQ(loaded.m.machine.video_mode(), pc::VideoMode::kCga640x200);
  EXPECT_EQ(ScreenColors(loaded.m.machine), screen);
  EXPECT_EQ(loaded.m.ctx.PaletteMap, saved.m.ctx.PaletteMap);
  ExpectSameView(loaded.m.ctx.view, saved.m.ctx.view);
}

TEST(LoadPicture, LeavesEveryPlaneWritableForTheCursor) {
  TempFolder folder;
  Session saved('E', folder / "pic", /*mouse=*/false);
  saved.Draw();
  const platform::Image arrow = saved.m.ctx.cursor.CursorSprite;
  // The set is saved with the cursor taken off; loaded and set up again, the cursor
  // looks as it did, colour 15 outline and all.
  ASSERT_EQ(SavePicture(saved.m.ctx).error(), 0);

  Session loaded('E', "", /*mouse=*/false);
  ASSERT_EQ(LoadPicture(loaded.m.ctx, folder / "pic").error(), 0);
  const pc::Ega::GraphicsController& gc = loaded.m.machine.ega.graphics();
  EXPECT_EQ(gc.mode, 0);
  EXPECT_EQ(gc.data_rotate, 0x18);
  EXPECT_EQ(gc.enable_set_reset, 0);
  EXPECT_EQ(gc.bit_mask, 0xFF);
  EXPECT_EQ(loaded.m.machine.ega.sequencer().map_mask, 0x0F);

  display::InitCursor(loaded.m.ctx);
  EXPECT_EQ(loaded.m.ctx.cursor.CursorSprite.width, arrow.width);
  EXPECT_EQ(loaded.m.ctx.cursor.CursorSprite.height, arrow.height);
  EXPECT_EQ(loaded.m.ctx.cursor.CursorSprite.colors, arrow.colors);
  EXPECT_EQ(ScreenColors(loaded.m.machine), ScreenColors(saved.m.machine));
}

TEST(LoadPicture, LatchesOfAnEarlierReadDoNotReachThePlanes) {
  TempFolder folder;
  Session saved('E', folder / "pic");
  saved.Draw();
  ASSERT_EQ(SavePicture(saved.m.ctx).error(), 0);

  // The screen about to be replaced was read last at a byte where every plane is set,
  // so the latches hold FFh each.
  Session loaded('E', "");
  display::SetVideoMode(loaded.m.ctx);
  for (int x = 0; x < 8; ++x) loaded.m.svc.SetPixel(x, 0, 15);
  loaded.m.svc.PeekVideo(0);
  ASSERT_EQ(loaded.m.machine.ega.latches(), (std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
  ASSERT_EQ(LoadPicture(loaded.m.ctx, folder / "pic").error(), 0);
  EXPECT_EQ(ScreenColors(loaded.m.machine), ScreenColors(saved.m.machine));
}

TEST(LoadPicture, SeventeenLineFileKeepsTheColorOffset) {
  TempFolder folder;
  Session saved('E', folder / "pic");
  saved.Draw();
  ASSERT_EQ(SavePicture(saved.m.ctx).error(), 0);
  WriteWholeFile(folder / "pic.prm",
                 kTestScreenParameters.substr(0, kTestScreenParameters.size() - 3));

  Session loaded('E', "");
  loaded.m.ctx.view.ColorOffset = 42;
  ASSERT_EQ(LoadPicture(loaded.m.ctx, folder / "pic").error(), 0);
  EXPECT_EQ(loaded.m.ctx.view.ColorOffset, 42);
  EXPECT_EQ(loaded.m.ctx.view.MaxCount, 512);
}

TEST(LoadPicture, ShortPlaneFileFillsWhatItHolds) {
  TempFolder folder;
  Session saved('E', folder / "pic");
  saved.Draw();
  ASSERT_EQ(SavePicture(saved.m.ctx).error(), 0);
  // Plane 2 keeps its header and 100 data bytes: the first 800 pixels of row 0 and
  // the first 160 of row 1.
  std::vector<uint8_t> plane2 = ReadWholeFile(folder / "pic.002");
  plane2.resize(7 + 100);
  WriteWholeFile(folder / "pic.002", plane2);

  Session loaded('E', "");
  ASSERT_EQ(LoadPicture(loaded.m.ctx, folder / "pic").error(), 0);
  const std::vector<int> original = ScreenColors(saved.m.machine);
  const std::vector<int> screen = ScreenColors(loaded.m.machine);
  for (int i = 0; i < 640 * 350; ++i) {
    const int byte = i / 8;  // 80 bytes a row of 640 pixels
    const int expected = byte < 100 ? original[i] : original[i] & ~4;
    ASSERT_EQ(screen[i], expected) << "pixel " << i % 640 << "," << i / 640;
  }
}

TEST(LoadPicture, PlaneFileOffsetAndLengthAreObeyed) {
  TempFolder folder;
  Session saved('E', folder / "pic");
  saved.Draw();
  ASSERT_EQ(SavePicture(saved.m.ctx).error(), 0);
  // Plane 1 made of row 10 alone: offset 800 (0320h), 80 bytes of FFh, followed by
  // more bytes that the length leaves out.
  std::vector<uint8_t> plane1 = {0xFD, 0x00, 0xA0, 0x20, 0x03, 0x50, 0x00};
  plane1.insert(plane1.end(), 80, 0xFF);
  plane1.insert(plane1.end(), 500, 0xFF);
  WriteWholeFile(folder / "pic.001", plane1);

  Session loaded('E', "");
  ASSERT_EQ(LoadPicture(loaded.m.ctx, folder / "pic").error(), 0);
  const std::vector<int> original = ScreenColors(saved.m.machine);
  const std::vector<int> screen = ScreenColors(loaded.m.machine);
  for (int i = 0; i < 640 * 350; ++i) {
    const int expected = i / 640 == 10 ? original[i] | 2 : original[i] & ~2;
    ASSERT_EQ(screen[i], expected) << "pixel " << i % 640 << "," << i / 640;
  }
}

// A set broken after it was saved, and the error its load gives.
struct Breakage {
  const char* what;
  std::function<void(const TempFolder&)> apply;
  std::string base;  // the name loaded, within the folder
  int error;
};

class BrokenSetLoad : public ::testing::TestWithParam<Breakage> {};

TEST_P(BrokenSetLoad, ChangesNothing) {
  const Breakage& b = GetParam();
  TempFolder folder;
  Session saved('E', folder / "pic");
  saved.Draw(0);
  ASSERT_EQ(SavePicture(saved.m.ctx).error(), 0);
  b.apply(folder);

  // The session that loads has a screen, a palette and a view of its own.
  Session loading('E', "");
  loading.Draw(1);
  loading.m.ctx.view.MaxCount = 77;
  const std::vector<int> screen = ScreenColors(loading.m.machine);
  const std::array<uint8_t, 16> registers = loading.m.machine.ega.palette();
  const std::array<int16_t, 16> palette_map = loading.m.ctx.PaletteMap;
  const plane::ViewParams view = loading.m.ctx.view;

  EXPECT_EQ(LoadPicture(loading.m.ctx, folder / b.base).error(), b.error) << b.what;
  EXPECT_EQ(loading.m.machine.video_mode(), pc::VideoMode::kEga640x350);
  EXPECT_EQ(ScreenColors(loading.m.machine), screen);
  EXPECT_EQ(loading.m.machine.ega.palette(), registers);
  EXPECT_EQ(loading.m.ctx.PaletteMap, palette_map);
  ExpectSameView(loading.m.ctx.view, view);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSetLoad,
    ::testing::Values(
        Breakage{"no .001", [](const TempFolder& f) { testing::fs::remove(f / "pic.001"); }, "pic",
                 53},
        Breakage{"no .prm", [](const TempFolder& f) { testing::fs::remove(f / "pic.prm"); }, "pic",
                 53},
        Breakage{"no .003", [](const TempFolder& f) { testing::fs::remove(f / "pic.003"); }, "pic",
                 53},
        Breakage{"bad marker in .003",
                 [](const TempFolder& f) {
                   std::vector<uint8_t> bytes = ReadWholeFile(f / "pic.003");
                   bytes[0] = 0xFE;
                   WriteWholeFile(f / "pic.003", bytes);
                 },
                 "pic", 54},
        Breakage{"empty .002", [](const TempFolder& f) { WriteWholeFile(f / "pic.002", ""); },
                 "pic", 54},
        Breakage{"a .prm with 20 values",
                 [](const TempFolder& f) {
                   WriteWholeFile(f / "pic.prm",
                                  "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\r\n");
                 },
                 "pic", 62},
        Breakage{"a .prm with a maximum count of 40000",
                 [](const TempFolder& f) {
                   WriteWholeFile(f / "pic.prm", "0,40000" + kTestScreenParameters.substr(6));
                 },
                 "pic", 6},
        Breakage{".000 is a folder",
                 [](const TempFolder& f) {
                   testing::fs::remove(f / "pic.000");
                   testing::fs::create_directory(f / "pic.000");
                 },
                 "pic", 75},
        Breakage{"a folder that does not exist", [](const TempFolder&) {}, "missing/pic", 76},
        Breakage{"another base name", [](const TempFolder&) {}, "other", 53}),
    testing::CaseNumber());

}  // namespace
}  // namespace vexa::picture
