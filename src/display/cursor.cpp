#include "display/cursor.h"

#include <algorithm>
#include <array>
#include "hardware/ega_ports.h"

namespace vexa::display {

namespace {

// The mouse driver's function numbers, passed in AX to interrupt 33h.
constexpr int16_t kMouseResetFunction = 0;
constexpr int16_t kMouseShowFunction = 1;
constexpr int16_t kMouseHideFunction = 2;
constexpr int16_t kMouseStatusFunction = 3;
constexpr int16_t kMouseSetPositionFunction = 4;

platform::MouseRegisters CallMouse(state::Context& ctx, int16_t function, int16_t cx = 0,
                                   int16_t dx = 0) {
  platform::MouseRegisters registers;
  registers.ax = function;
  registers.cx = cx;
  registers.dx = dx;
  return ctx.svc.MouseCall(registers);
}

// The arrow at the top-left corner of the screen. The black strokes come first: where
// drawing replaces pixels they clear the arrow's inside, under XOR they change nothing.
struct ArrowStroke {
  int x1, y1, x2, y2, color;
};
constexpr std::array<ArrowStroke, 13> kArrowStrokes = {{
    {12, 27, 2, 17, 0},
    {11, 27, 1, 17, 0},
    {11, 28, 1, 18, 0},
    {6, 17, 3, 17, 0},
    {1, 22, 1, 19, 0},
    {5, 18, 4, 18, 0},
    {2, 20, 2, 21, 0},
    {12, 26, 5, 19, 15},
    {10, 28, 3, 21, 15},
    {8, 16, 6, 18, 15},
    {2, 22, 0, 24, 15},
    {7, 16, 0, 16, 15},
    {0, 17, 0, 23, 15},
}};

// The arrow's tip and the 13 x 13 block that holds it.
constexpr int16_t kStartX = 0;
constexpr int16_t kStartY = 16;
constexpr int kSpriteSize = 13;

// The keyboard cursor's range keeps the whole sprite on the screen, with a column to
// spare at the right and two rows at the bottom of the picture.
constexpr int16_t kCursorMaxX = 626;
int16_t CursorMaxY(const state::Context& ctx) {
  return static_cast<int16_t>(ctx.PicHeight - 15);
}

void WriteAllPlanes(state::Context& ctx) {
  if (ctx.Adapter != 'E') return;
  ctx.svc.PortOut(hardware::ega::kSequencerIndex, hardware::ega::kSeqMapMask);
  ctx.svc.PortOut(hardware::ega::kSequencerData, hardware::ega::kAllPlanes);
}

}  // namespace

int16_t MouseReset(state::Context& ctx) {
  return CallMouse(ctx, kMouseResetFunction).ax;
}

void MouseShow(state::Context& ctx) {
  CallMouse(ctx, kMouseShowFunction);
}

void MouseHide(state::Context& ctx) {
  CallMouse(ctx, kMouseHideFunction);
}

void MouseSetPosition(state::Context& ctx, int16_t x, int16_t y) {
  CallMouse(ctx, kMouseSetPositionFunction, x, y);
}

void ReadCursor(state::Context& ctx) {
  if (ctx.cursor.MousePresent == 0) return;
  const platform::MouseRegisters status = CallMouse(ctx, kMouseStatusFunction);
  ctx.cursor.CursorX = status.cx;
  ctx.cursor.CursorY = status.dx;
}

bool LeftButtonDown(state::Context& ctx) {
  if (ctx.cursor.MousePresent == 0) return false;
  return (CallMouse(ctx, kMouseStatusFunction).bx & 1) == 1;
}

void WaitButtonUp(state::Context& ctx) {
  while (LeftButtonDown(ctx)) ctx.svc.KeyWaiting();
}

void InitCursor(state::Context& ctx) {
  state::CursorState& cursor = ctx.cursor;
  cursor.CursorX = kStartX;
  cursor.CursorY = kStartY;
  cursor.MousePresent = MouseReset(ctx);
  if (cursor.MousePresent != 0) {
    MouseShow(ctx);
    MouseSetPosition(ctx, cursor.CursorX, cursor.CursorY);
    return;
  }
  // The arrow is drawn on a black block and captured from there, so that the sprite is
  // the arrow alone whatever the screen holds under it (on the CGA the panel's text
  // reaches into the block). The block is then given back its own pixels combined with
  // the arrow by XOR, which is the keyboard cursor standing at its start position; the
  // first removal leaves the screen as it was.
  const int16_t right = kStartX + kSpriteSize - 1;
  const int16_t bottom = kStartY + kSpriteSize - 1;
  const platform::Image under = ctx.svc.GetImage(kStartX, kStartY, right, bottom);
  ctx.svc.PutImageXor(kStartX, kStartY, under);  // each pixel XOR itself is black
  // A load leaves the Sequencer's map mask on plane 3 alone; the arrow is drawn in all
  // four planes so that it looks the same after a load as after a drawing.
  WriteAllPlanes(ctx);
  for (const ArrowStroke& stroke : kArrowStrokes) {
    ctx.svc.Line(stroke.x1, stroke.y1, stroke.x2, stroke.y2, stroke.color);
  }
  ctx.svc.SetPixel(12, 28, 15);
  cursor.CursorSprite = ctx.svc.GetImage(kStartX, kStartY, right, bottom);
  ctx.svc.PutImageXor(kStartX, kStartY, under);
  // Putting the block back ends on a single plane; the drawing that follows writes all
  // four, as it did after the arrow's strokes.
  WriteAllPlanes(ctx);
}

void CursorStep(state::Context& ctx, int16_t direction) {
  state::CursorState& cursor = ctx.cursor;
  ToggleSprite(ctx);
  switch (direction) {
    case 0:
      if (cursor.CursorX > 0) --cursor.CursorX;
      break;
    case 1:
      if (cursor.CursorY < CursorMaxY(ctx)) ++cursor.CursorY;
      break;
    case 2:
      if (cursor.CursorX < kCursorMaxX) ++cursor.CursorX;
      break;
    case 3:
      if (cursor.CursorY > 0) --cursor.CursorY;
      break;
    default:
      break;
  }
  ToggleSprite(ctx);
}

void KeepCursorInRange(state::Context& ctx) {
  state::CursorState& cursor = ctx.cursor;
  cursor.CursorX = std::clamp<int16_t>(cursor.CursorX, 0, kCursorMaxX);
  cursor.CursorY = std::clamp<int16_t>(cursor.CursorY, 0, CursorMaxY(ctx));
}

void HideCursor(state::Context& ctx) {
  if (ctx.cursor.MousePresent != 0) {
    MouseHide(ctx);
  } else {
    ToggleSprite(ctx);
  }
}

void ShowCursor(state::Context& ctx) {
  if (ctx.cursor.MousePresent != 0) {
    MouseShow(ctx);
  } else {
    ToggleSprite(ctx);
  }
}

void ToggleSprite(state::Context& ctx) {
  ctx.svc.PutImageXor(ctx.cursor.CursorX, ctx.cursor.CursorY, ctx.cursor.CursorSprite);
}

}  // namespace vexa::display
