#include "display/video.h"

#include "hardware/ega_ports.h"
namespace vexa::display {

void SelectXorFunction(state::Context& ctx) {
  namespace ega = hardware::ega;
  ctx.svc.PortOut(ega::kGraphicsIndex, ega::kGcDataRotate);
  ctx.svc.PortOut(ega::kGraphicsData, ega::kFunctionXor);
}

void SetVideoMode(state::Context& ctx) {
  // Going through the text mode makes every call a real mode switch, which resets the
  // adapter and clears all of its memory even when the graphics mode is already set.
  ctx.svc.SetMode(platform::VideoMode::kText80x25);
  ClearScreen(ctx);
  if (ctx.Adapter == 'E') {
    ctx.svc.SetMode(platform::VideoMode::kEga640x350);
    SelectXorFunction(ctx);
  } else {
    ctx.svc.SetMode(platform::VideoMode::kCga640x200);
  }
  ClearScreen(ctx);
}

void ClearScreen(state::Context& ctx) {
  ctx.svc.ClearScreen();
}

void ResetPalette(state::Context& ctx) {
  ctx.PaletteMap = plane::kDefaultPaletteMap;
  ApplyPalette(ctx);
}

void ApplyPalette(state::Context& ctx) {
  if (ctx.Adapter != 'E') return;
  ctx.svc.SetPalette(ctx.PaletteMap);
}

}  // namespace vexa::display
