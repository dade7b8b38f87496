#include "display/palette_tools.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "display/cursor.h"
#include "display/video.h"
#include "hardware/scan_codes.h"
#include "kernel/extended.h"

namespace vexa::display {

namespace {

using hardware::ExtendedCode;
using hardware::IsExtended;
using namespace hardware::scan;

// The rotation's delay starts at a tenth of a second and moves by a hundredth.
constexpr float kStartDelay = 0.1f;
constexpr double kDelayStep = 0.01;

// The colour legend: four groups of four numbers, 32 pixels wide, on the 14-pixel text
// rows 15 to 18 of the EGA.
constexpr int16_t kLegendTop = 196;
constexpr int16_t kLegendBottom = 251;
constexpr int16_t kGroupWidth = 32;
constexpr int16_t kLegendRowHeight = 14;

// The sum or difference is formed exactly from the single-precision delay and rounded
// to single precision when it is stored.
float AddToDelay(float delay, double change) {
  using kernel::Extended;
  return static_cast<float>(static_cast<Extended>(delay) + static_cast<Extended>(change));
}

// Waits for the clock to tick the given number of times. Counting from one reading of
// the tick count, so a wait of n ticks ends at the n-th change after it.
void WaitTicks(state::Context& ctx, int ticks) {
  if (ticks <= 0) return;
  uint32_t last = ctx.svc.TickCount();
  for (int n = 0; n < ticks; ++n) {
    uint32_t now = last;
    while (now == last) now = ctx.svc.TickCount();
    last = now;
  }
}

// Every colour number from 1 to 15 takes the colour of the number below it, and 1 takes
// that of 15; colour number 0, the inside of the set, keeps its colour.
void RotateOnce(state::Context& ctx) {
  const int16_t kept = ctx.PaletteMap[15];
  for (int i = 15; i >= 2; --i) ctx.PaletteMap[i] = ctx.PaletteMap[i - 1];
  ctx.PaletteMap[1] = kept;
}

// Waits for a key or a press of the left button; a click reads as Enter once the button
// is up again.
std::string NextKeyOrClick(state::Context& ctx) {
  for (;;) {
    if (ctx.svc.KeyWaiting()) return ctx.svc.ReadKey();
    if (LeftButtonDown(ctx)) break;
  }
  WaitButtonUp(ctx);
  return "\r";
}

}  // namespace

int RotationTicks(float delay_seconds) {
  return static_cast<int>(
      std::nearbyint(static_cast<double>(delay_seconds) * platform::kTicksPerSecond));
}

void RotateColors(state::Context& ctx) {
  // The key string starts as an extended-key prefix, so at least one step is made.
  std::string key(1, '\0');
  float delay = kStartDelay;
  while (!key.empty() && key[0] == '\0') {
    RotateOnce(ctx);
    ApplyPalette(ctx);
    if (ctx.svc.KeyWaiting()) {
      key = ctx.svc.ReadKey();
      if (IsExtended(key)) {
        const int code = ExtendedCode(key);
        if (code == kDown) {
          delay = AddToDelay(delay, kDelayStep);
        } else if (code == kUp && static_cast<double>(delay) >= kDelayStep) {
          delay = AddToDelay(delay, -kDelayStep);
        }
      }
    }
    WaitTicks(ctx, RotationTicks(delay));
  }
}

void EditPalette(state::Context& ctx) {
  const int16_t x = ctx.cursor.CursorX;
  const int16_t y = ctx.cursor.CursorY;
  if (y < kLegendTop || y > kLegendBottom) return;
  const int cell = (x / kGroupWidth) * 4 + (y - kLegendTop) / kLegendRowHeight;
  // Left of the picture but right of the legend's four groups there is no palette
  // entry to edit; the editor still waits for Enter or a click there.
  const bool editable = cell >= 0 && cell < static_cast<int>(ctx.PaletteMap.size());

  for (;;) {
    const std::string key = NextKeyOrClick(ctx);
    if (IsExtended(key) && editable) {
      int16_t& entry = ctx.PaletteMap[cell];
      const int code = ExtendedCode(key);
      // The entry is a plain 16-bit value; the palette uses its low six bits, so
      // stepping past either end of the range carries on round the colours.
      if (code == kLeft || code == kDown) {
        entry = static_cast<int16_t>(entry - 1);
      } else if (code == kRight || code == kUp) {
        entry = static_cast<int16_t>(entry + 1);
      }
      ApplyPalette(ctx);
    }
    if (key == "\r") return;
  }
}

}  // namespace vexa::display
