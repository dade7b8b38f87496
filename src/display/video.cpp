#include "display/video.h"

namespace vexa::display {

void SelectXorFunction(app::Context& ctx) {
  // Graphics Controller register 3: function select in bits 3-4 (11b = XOR), rotate
  // count 0.
  ctx.svc.PortOut(0x3CE, 3);
  ctx.svc.PortOut(0x3CF, 0x18);
}

void SetVideoMode(app::Context& ctx) {
  // Going through the text mode makes every call a real mode switch, which resets the
  // adapter and clears all of its memory even when the graphics mode is already set.
  ctx.svc.SetMode(pc::VideoMode::kText80x25);
  ClearScreen(ctx);
  if (ctx.Adapter == 'E') {
    ctx.svc.SetMode(pc::VideoMode::kEga640x350);
    SelectXorFunction(ctx);
  } else {
    ctx.svc.SetMode(pc::VideoMode::kCga640x200);
  }
  ClearScreen(ctx);
}

void ClearScreen(app::Context& ctx) {
  ctx.svc.ClearScreen();
}

void ResetPalette(app::Context& ctx) {
  ctx.PaletteMap = kDefaultPalette;
  ApplyPalette(ctx);
}

void ApplyPalette(app::Context& ctx) {
  if (ctx.Adapter != 'E') return;
  ctx.svc.SetPalette(ctx.PaletteMap);
}

}  // namespace vexa::display
