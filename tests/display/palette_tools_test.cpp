/*
 * Drives the colour rotation and the palette editor on a simulated machine and checks both the
 * palette map in the context and the registers that reach the display hardware. A Rig builds
 * machine, services, host and context; a test queues its keys, mouse events and idle polls first,
 * because a running loop goes on until a queued event ends it. The host notes registers and clock
 * readings at the polls, so a test can look back at single passes. Expected palettes come from
 * Rotated or from the default map with one entry changed, and AsRegisters turns them into register
 * values.
 */
#include "display/palette_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "display/cursor.h"
#include "display/video.h"
#include "support/key_names.h"
#include "support/test_machine.h"

namespace vexa::display {
namespace {

using vexa::testing::ScanCode;
const int kUp = ScanCode("Up"), kDown = ScanCode("Down"), kLeft = ScanCode("Left"),
          kRight = ScanCode("Right"), kF1 = ScanCode("F1"), kPgUp = ScanCode("PgUp"),
          kHome = ScanCode("Home");

// The test host, also noting at every input poll the palette registers and which clock
// readings followed it. The rotation and the editor poll the keyboard once a pass, so
// the readings after a poll are that pass's wait.
class RecordingHost : public testing::TestHost {
 public:
  explicit RecordingHost(pc::Machine& machine) : TestHost(machine), machine_(machine) {}
  void OnInputPoll() override {
    // Taken before the base class handles the poll, so it shows the registers as they stood before
    // this poll's event could act.
    registers.push_back(machine_.ega.palette());
    // Opens the list for this pass. Both vectors grow by one here, so the same index in either
    // belongs to the same poll.
    readings.emplace_back();
    TestHost::OnInputPoll();
  }
  void OnClockPoll() override {
    TestHost::OnClockPoll();
    // Read after the base call, so a tick added there is counted. Readings before the first input
    // poll belong to no pass and are dropped.
    if (!readings.empty()) readings.back().push_back(machine_.ticks);
  }
  // The ticks the clock moved on during each pass.
  std::vector<long> Waits() const {
    std::vector<long> waits;
    // Readings 100, 101, 102 give a wait of 2; a pass with one reading or none gives 0.
    for (const auto& pass : readings)
      waits.push_back(pass.empty() ? 0 : static_cast<long>(pass.back() - pass.front()));
    return waits;
  }
  std::vector<std::array<uint8_t, 16>> registers;
  std::vector<std::vector<uint32_t>> readings;

 private:
  pc::Machine& machine_;
};

struct Rig {
  explicit Rig(bool mouse = false)
      : machine(pc::MachineOptions{mouse}), svc(machine), host(machine), ctx(svc) {
    ctx.Adapter = 'E';
    SetVideoMode(ctx);
    ResetPalette(ctx);
    InitCursor(ctx);
  }
  void Extended(const std::vector<int>& codes) {
    for (int code : codes) host.QueueExtended(code);
  }
  // Members are built in this order: svc and host take the machine and ctx takes svc, so the
  // machine has to stay first and ctx behind svc.
  pc::Machine machine;
  platform::Services svc;
  RecordingHost host;
  state::Context ctx;
};

// The default palette after n rotation steps, each passing every colour of the numbers
// 1 to 15 on to the next higher number and that of 15 to 1.
std::array<int16_t, 16> Rotated(int steps) {
  std::array<int16_t, 16> palette = plane::kDefaultPaletteMap;
  // On reverse iterators a rotation by one moves entry 15 to 1, entry 1 to 2 and so on upwards.
  // Stopping at rend() - 1 leaves entry 0 in place.
  for (int n = 0; n < steps; ++n)
    std::rotate(palette.rbegin(), palette.rbegin() + 1, palette.rend() - 1);
  return palette;
}

std::array<uint8_t, 16> AsRegisters(const std::array<int16_t, 16>& palette) {
  std::array<uint8_t, 16> registers{};
  // The low six bits turn 64 into 0 and -2 into 62. An entry of -1 would give 63 here although the
  // display keeps its old colour for it, so such a palette can't be compared this way.
  for (int i = 0; i < 16; ++i) registers[i] = static_cast<uint8_t>(palette[i] & 63);
  return registers;
}

TEST(RotateColors, OneStepThenAPlainKeyEndsIt) {
  Rig r;
  r.host.QueueKey("t");
  RotateColors(r.ctx);
  // Written out by hand, so it checks the Rotated helper as well as the rotation.
  const std::array<int16_t, 16> expected = {0, 6, 11, 5, 4, 13, 3, 2, 7, 1, 15, 9, 10, 14, 8, 12};
  EXPECT_EQ(r.ctx.PaletteMap, expected);
  EXPECT_EQ(Rotated(1), expected);
  EXPECT_EQ(r.machine.ega.palette(), AsRegisters(expected));
  EXPECT_FALSE(r.machine.keyboard.Waiting());  // the key is used up
  // The first delay of 0.1 seconds is 1.82 ticks, rounded to 2. The pass that reads the ending key
  // still waits.
  EXPECT_EQ(r.host.Waits(), (std::vector<long>{2}));
}

TEST(RotateColors, FifteenStepsBringTheColoursBack) {
  Rig r;
  // Fourteen idle passes and the one with the key make fifteen steps, a full cycle of entries 1 to
  // 15.
  r.host.QueueIdle(14);
  r.host.QueueKey("x");
  RotateColors(r.ctx);
  EXPECT_EQ(r.host.readings.size(), 15u);
  EXPECT_EQ(r.ctx.PaletteMap, plane::kDefaultPaletteMap);
}

TEST(RotateColors, IgnoresOtherExtendedKeysAndTheMouse) {
  Rig r(true);
  r.Extended({kLeft, kRight, kF1});
  r.host.QueueMouse(300, 100, 1);
  r.host.QueueMouse(300, 100, 0);
  r.host.QueueKey("\x1b");
  RotateColors(r.ctx);
  // Three keys, two mouse events and the final Esc take a pass each, which makes six steps.
  EXPECT_EQ(r.ctx.PaletteMap, Rotated(6));
  EXPECT_EQ(r.host.Waits(), std::vector<long>(6, 2));
}

TEST(RotateColors, UpAndDownChangeTheWaitByHundredthsOfASecond) {
  // Twelve presses of Up: 0.1 drops to about 3.5E-9 at the 10th and stays there; four
  // presses of Down then make 0.04, a tick. Each pass waits after reading its key.
  Rig up;
  // The idle pass shows the starting wait. After it 0.09 is 1.64 ticks and still waits 2, 0.08 is
  // 1.46 and waits 1, and 0.02 is 0.36 and waits 0.
  up.host.QueueIdle(1);
  up.Extended(std::vector<int>(12, kUp));
  up.Extended(std::vector<int>(4, kDown));
  up.host.QueueKey("x");
  RotateColors(up.ctx);
  EXPECT_EQ(up.host.Waits(),
            (std::vector<long>{2, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));

  Rig down;
  // The delay runs from 0.11 to 0.20: the wait becomes 3 at 0.14 (2.55 ticks) and 4 at 0.20 (3.64
  // ticks), and the pass of the ending key repeats the 4.
  down.Extended(std::vector<int>(10, kDown));
  down.host.QueueKey("x");
  RotateColors(down.ctx);
  EXPECT_EQ(down.host.Waits(), (std::vector<long>{2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4}));
}

TEST(RotationTicks, RoundsTheDelayInClockTicks) {
  // At 18.2 ticks a second this is 1.82, so the result is rounded and not cut off.
  EXPECT_EQ(RotationTicks(0.1f), 2);
  EXPECT_EQ(RotationTicks(0.0f), 0);
  EXPECT_EQ(RotationTicks(0.2f), 4);
  EXPECT_EQ(RotationTicks(1.0f), 18);
  EXPECT_EQ(RotationTicks(0.025f), 0);  // 0.455 ticks
  EXPECT_EQ(RotationTicks(0.03f), 1);   // 0.546 ticks
}

struct EditCase {
  const char* name;
  std::vector<std::string> keys;  // ended by Enter
  int change;
};

std::string Ext(int code) {
  // A zero byte in front marks an extended key. It is built by count because the literal "\0"
  // would be taken as an empty C string.
  return std::string(1, '\0') + static_cast<char>(code);
}

TEST(EditPalette, StepsTheEntryOfTheCellUnderTheCursor) {
  const EditCase cases[] = {
      {"Right three times", {Ext(kRight), Ext(kRight), Ext(kRight)}, 3},
      {"Up", {Ext(kUp)}, 1},
      {"Left", {Ext(kLeft)}, -1},
      {"Down twice", {Ext(kDown), Ext(kDown)}, -2},
      {"other keys", {Ext(kF1), Ext(kPgUp), Ext(kHome), "a", "\x1b", " "}, 0},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    // (40, 230) lies in group 1 on legend row 17: colour number 6.
    r.ctx.cursor.CursorX = 40;
    // The number is four times the group plus the row within the legend, here 4 + 2 = 6, and the
    // default map holds 2 there.
    r.ctx.cursor.CursorY = 230;
    for (const std::string& key : c.keys) r.host.QueueKey(key);
    r.host.QueueKey("\r");
    EditPalette(r.ctx);
    std::array<int16_t, 16> expected = plane::kDefaultPaletteMap;
    expected[6] = static_cast<int16_t>(expected[6] + c.change);
    EXPECT_EQ(r.ctx.PaletteMap, expected);
    EXPECT_EQ(r.machine.ega.palette(), AsRegisters(expected));
    // An empty queue proves that the editor read on to Enter and that no earlier key ended it.
    EXPECT_TRUE(r.host.queue_empty());
  }
}

TEST(EditPalette, AppliesThePaletteAfterEveryPress) {
  Rig r;
  r.ctx.cursor.CursorX = 40;
  r.ctx.cursor.CursorY = 230;
  r.Extended({kRight, kRight, kRight});
  r.host.QueueKey("\r");
  EditPalette(r.ctx);
  std::vector<int> seen;
  // Four polls see the entry before each of the three presses and before Enter, hence four values
  // for three presses.
  for (const auto& registers : r.host.registers) seen.push_back(registers[6]);
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5}));
}

TEST(EditPalette, MinusOneKeepsTheColourAndTheLowSixBitsActOtherwise) {
  Rig r;
  r.ctx.cursor.CursorX = 10;  // colour number 0, value 0
  r.ctx.cursor.CursorY = 200;
  r.Extended({kDown});
  r.host.QueueKey("\r");
  EditPalette(r.ctx);
  EXPECT_EQ(r.ctx.PaletteMap[0], -1);
  EXPECT_EQ(r.machine.ega.palette()[0], 0);
  // The second call goes on from the -1 left in the map. It becomes -2, whose low six bits are 62,
  // and the border takes the same value.
  r.Extended({kDown});
  r.host.QueueKey("\r");
  EditPalette(r.ctx);
  EXPECT_EQ(r.ctx.PaletteMap[0], -2);
  EXPECT_EQ(r.machine.ega.palette()[0], 62);
  EXPECT_EQ(r.machine.ega.border(), 62);

  Rig u;
  u.ctx.cursor.CursorX = 63;  // colour number 4, set to 63
  u.ctx.cursor.CursorY = 196;
  u.ctx.PaletteMap[4] = 63;
  u.Extended({kUp});
  u.host.QueueKey("\r");
  EditPalette(u.ctx);
  // The map itself isn't wrapped: it keeps 64 while the register gets 64 & 63 = 0.
  EXPECT_EQ(u.ctx.PaletteMap[4], 64);
  EXPECT_EQ(u.machine.ega.palette()[4], 0);
}

TEST(EditPalette, ReturnsAtOnceOffTheLegendRows) {
  // 195 and 252 are the lines directly outside the legend, which spans 196 to 251.
  for (int y : {195, 252, 16}) {
    SCOPED_TRACE(y);
    Rig r;
    r.ctx.cursor.CursorX = 40;
    r.ctx.cursor.CursorY = static_cast<int16_t>(y);
    r.Extended({kRight});
    EditPalette(r.ctx);
    // No poll at all means that the queued Right is left for the next reader.
    EXPECT_EQ(r.host.input_polls(), 0);
    EXPECT_EQ(r.ctx.PaletteMap, plane::kDefaultPaletteMap);
  }
}

TEST(EditPalette, RightOfTheLegendIgnoresTheKeysUntilEnter) {
  for (auto [x, y] : {std::pair{128, 196}, std::pair{169, 251}}) {
    SCOPED_TRACE(x);
    Rig r;
    r.ctx.cursor.CursorX = static_cast<int16_t>(x);
    r.ctx.cursor.CursorY = static_cast<int16_t>(y);
    r.Extended({kRight, kUp, kLeft});
    r.host.QueueKey("\r");
    EditPalette(r.ctx);
    EXPECT_TRUE(r.host.queue_empty());
    EXPECT_EQ(r.ctx.PaletteMap, plane::kDefaultPaletteMap);
  }
}

TEST(EditPalette, AClickEndsItOnceTheButtonIsUp) {
  Rig r(true);
  r.ctx.cursor.CursorX = 40;
  r.ctx.cursor.CursorY = 230;
  r.Extended({kRight});
  r.host.QueueMouse(40, 230, 1);
  // The button stays down for three more polls. A return at the press itself would leave
  // left_down() true.
  r.host.QueueIdle(3);
  r.host.QueueMouse(40, 230, 0);
  r.Extended({kRight});
  EditPalette(r.ctx);
  EXPECT_FALSE(r.machine.mouse.left_down());
  EXPECT_EQ(r.ctx.PaletteMap[6], plane::kDefaultPaletteMap[6] + 1);
  EXPECT_FALSE(r.host.queue_empty());  // the second Right is left for the command loop
}

}  // namespace
}  // namespace vexa::display
