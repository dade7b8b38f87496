#include "display/zoombox.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "display/cursor.h"
#include "display/video.h"
#include "hardware/ega_ports.h"
#include "hardware/scan_codes.h"

namespace vexa::display {

namespace {

namespace scan = hardware::scan;

// The box never reaches the panel left of the picture, nor past these limits. They are
// the same on both adapters, although the CGA screen ends at row 199.
constexpr int16_t kBoxMinX = 170;
constexpr int16_t kBoxMaxX = 638;
constexpr int16_t kBoxMaxY = 349;

// Size of a new box; its width over its height is the picture's aspect ratio.
constexpr int16_t kStartWidth = 15;
constexpr int16_t kStartHeight = 11;
constexpr int16_t kMinHeight = 3;

// The sizes derived through Aspect are formed exactly from the stored single-precision
// value and rounded to the nearest integer, ties to even.
int16_t RoundToInt16(double value) {
  return static_cast<int16_t>(std::nearbyint(value));
}
int16_t WidthForHeight(const state::Context& ctx, int16_t height) {
  return RoundToInt16(static_cast<double>(height) * static_cast<double>(ctx.Aspect));
}
int16_t HeightForWidth(const state::Context& ctx, int16_t width) {
  return RoundToInt16(static_cast<double>(width) / static_cast<double>(ctx.Aspect));
}

// Inverts one pixel of the outline. The EGA combines the written colour with the
// screen through its XOR function in all four planes; the CGA has no such function,
// so its pixel is read and written back with the bit flipped.
void InvertPixel(state::Context& ctx, int x, int y) {
  if (ctx.Adapter == 'E') {
    ctx.svc.SetPixel(x, y, 15);
    return;
  }
  const int color = ctx.svc.PointColor(x, y);
  if (color >= 0) ctx.svc.SetPixel(x, y, color ^ 1);
}

// One side of the outline: count pixels from (x, y) in the direction (dx, dy), the
// pattern starting again with bit 15 at the first pixel and advancing a bit a pixel.
void DashedSide(state::Context& ctx, int x, int y, int dx, int dy, int count, uint16_t style) {
  for (int n = 0; n < count; ++n) {
    const int bit = 15 - n % 16;
    if ((style >> bit) & 1) InvertPixel(ctx, x + n * dx, y + n * dy);
  }
}

// A wide side runs from its left end to the right, a tall side from its lower end up.
void WideSide(state::Context& ctx, int xa, int xb, int y, uint16_t style) {
  DashedSide(ctx, std::min(xa, xb), y, 1, 0, std::abs(xb - xa) + 1, style);
}
void TallSide(state::Context& ctx, int x, int ya, int yb, uint16_t style) {
  DashedSide(ctx, x, std::max(ya, yb), 0, -1, std::abs(yb - ya) + 1, style);
}

// The keys that move or resize the box, by the code of the extended key.
void ApplyBoxKey(state::ZoomBox& box, int code) {
  switch (code) {
    case scan::kLeft:
      box.BoxDX = -1;
      break;
    case scan::kRight:
      box.BoxDX = 1;
      break;
    case scan::kUp:
      box.BoxDY = -1;
      break;
    case scan::kDown:
      box.BoxDY = 1;
      break;
    case scan::kCtrlLeft:
      box.BoxDX = -20;
      break;
    case scan::kCtrlRight:
      box.BoxDX = 20;
      break;
    case scan::kPgUp:
      box.BoxDY = -15;
      break;
    case scan::kPgDn:
      box.BoxDY = 15;
      break;
    case scan::kF9:
      box.BoxHeight = static_cast<int16_t>(box.BoxHeight - 1);
      break;
    case scan::kF10:
      box.BoxHeight = static_cast<int16_t>(box.BoxHeight + 1);
      break;
    case scan::kShiftF9:
      box.BoxHeight = static_cast<int16_t>(box.BoxHeight - 15);
      break;
    case scan::kShiftF10:
      box.BoxHeight = static_cast<int16_t>(box.BoxHeight + 15);
      break;
    default:
      break;
  }
}

}  // namespace

void DrawZoomBox(state::Context& ctx) {
  if (ctx.Adapter == 'E') {
    // The cursor sprite and a load leave the map mask on a single plane; the box must
    // invert all four, or a second drawing would not be an exact inverse of the first
    // on every colour.
    ctx.svc.PortOut(hardware::ega::kSequencerIndex, hardware::ega::kSeqMapMask);
    ctx.svc.PortOut(hardware::ega::kSequencerData, hardware::ega::kAllPlanes);
    SelectXorFunction(ctx);
  }
  const state::ZoomBox& box = ctx.box;
  const uint16_t style = ctx.LineStyle[box.StyleIndex];
  WideSide(ctx, box.BoxX1, box.BoxX2, box.BoxY1, style);
  TallSide(ctx, box.BoxX2, box.BoxY1, box.BoxY2, style);
  WideSide(ctx, box.BoxX1, box.BoxX2, box.BoxY2, style);
  TallSide(ctx, box.BoxX1, box.BoxY1, box.BoxY2, style);
}

namespace {

// Applies the pending move to the box and keeps it within the limits. At the right and
// the bottom the box slides and keeps its size; pushed past the left or the top it
// shrinks and keeps its proportions.
void MoveAndClamp(const state::Context& ctx, state::ZoomBox& box) {
  box.BoxX1 = static_cast<int16_t>(box.BoxX1 + box.BoxDX);
  box.BoxY1 = static_cast<int16_t>(box.BoxY1 + box.BoxDY);
  box.BoxX2 = static_cast<int16_t>(box.BoxWidth + box.BoxX1);
  box.BoxY2 = static_cast<int16_t>(box.BoxHeight + box.BoxY1);
  if (box.BoxX1 < kBoxMinX) box.BoxX1 = kBoxMinX;
  if (box.BoxX2 > kBoxMaxX) {
    box.BoxX2 = kBoxMaxX;
    box.BoxX1 = static_cast<int16_t>(box.BoxX2 - box.BoxWidth);
  }
  if (box.BoxY2 > kBoxMaxY) {
    box.BoxY2 = kBoxMaxY;
    box.BoxY1 = static_cast<int16_t>(box.BoxY2 - box.BoxHeight);
  }
  if (box.BoxY1 < 0) box.BoxY1 = 0;
  if (box.BoxX2 - box.BoxX1 < box.BoxWidth) {
    box.BoxWidth = static_cast<int16_t>(box.BoxX2 - box.BoxX1);
    box.BoxHeight = HeightForWidth(ctx, box.BoxWidth);
    box.BoxY2 = static_cast<int16_t>(box.BoxHeight + box.BoxY1);
  }
  if (box.BoxY2 - box.BoxY1 < box.BoxHeight) {
    box.BoxHeight = static_cast<int16_t>(box.BoxY2 - box.BoxY1);
    box.BoxWidth = WidthForHeight(ctx, box.BoxHeight);
    box.BoxX2 = static_cast<int16_t>(box.BoxWidth + box.BoxX1);
  }
}

}  // namespace

void StepBox(state::Context& ctx) {
  state::ZoomBox& box = ctx.box;
  DrawZoomBox(ctx);
  box.StyleIndex = box.StyleIndex < 7 ? static_cast<int16_t>(box.StyleIndex + 1) : 0;
  MoveAndClamp(ctx, box);
  DrawZoomBox(ctx);
}

void SelectZoomBox(state::Context& ctx) {
  state::ZoomBox& box = ctx.box;
  state::CursorState& cursor = ctx.cursor;
  const bool mouse = cursor.MousePresent != 0;
  if (mouse) {
    ReadCursor(ctx);
    MouseHide(ctx);
    SelectXorFunction(ctx);
  } else {
    ToggleSprite(ctx);
  }

  box.BoxX1 = cursor.CursorX;
  box.BoxY1 = cursor.CursorY;
  box.BoxWidth = kStartWidth;
  box.BoxHeight = kStartHeight;
  box.BoxX2 = static_cast<int16_t>(box.BoxX1 + kStartWidth);
  box.BoxY2 = static_cast<int16_t>(box.BoxY1 + kStartHeight);
  if (box.BoxX2 > 639) box.BoxX2 = kBoxMaxX;
  if (box.BoxY2 > kBoxMaxY) box.BoxY2 = kBoxMaxY;
  box.BoxDX = 0;
  box.BoxDY = 0;
  box.MouseMoved = false;
  box.StyleIndex = 0;
  DrawZoomBox(ctx);

  for (;;) {
    // Every pass is one step of the crawling outline. The keyboard is looked at once a
    // pass, which is also where the host paces the steps.
    bool key_waiting = false;
    for (;;) {
      StepBox(ctx);
      box.BoxDX = 0;
      box.BoxDY = 0;
      if (mouse) {
        // The pointer's position is applied at the next step, so the box's top-left
        // corner follows it.
        ReadCursor(ctx);
        if (cursor.CursorX < kBoxMinX) cursor.CursorX = kBoxMinX;
        box.BoxDX = static_cast<int16_t>(cursor.CursorX - box.BoxX1);
        box.BoxDY = static_cast<int16_t>(cursor.CursorY - box.BoxY1);
        // The box moves only where its limits let it: pushed against an edge by the
        // pointer, its offset from the pointer stays however still the hand is. What
        // counts is whether the next step would move it in both directions.
        state::ZoomBox moved = box;
        MoveAndClamp(ctx, moved);
        box.MouseMoved = moved.BoxX1 != box.BoxX1 && moved.BoxY1 != box.BoxY1;
      }
      key_waiting = ctx.svc.KeyWaiting();
      if (key_waiting || LeftButtonDown(ctx) || box.MouseMoved) break;
    }

    if (key_waiting) {
      ctx.Answer = ctx.svc.ReadKey();
    } else {
      // A press while the pointer moves in both directions is taken as a movement, so a
      // click that drags the box does not accept it.
      ctx.Answer.assign(1, box.MouseMoved ? 'n' : '\r');
      WaitButtonUp(ctx);
    }
    if (ctx.Answer == "q" || ctx.Answer == "Q") return;
    if (hardware::IsExtended(ctx.Answer))
      ApplyBoxKey(box, static_cast<unsigned char>(ctx.Answer[1]));
    if (box.BoxHeight < kMinHeight) box.BoxHeight = kMinHeight;
    box.BoxWidth = WidthForHeight(ctx, box.BoxHeight);
    StepBox(ctx);
    box.BoxDX = 0;
    box.BoxDY = 0;
    if (ctx.Answer == "\r") return;
  }
}

void CancelZoomBox(state::Context& ctx) {
  DrawZoomBox(ctx);
  if (ctx.cursor.MousePresent != 0) {
    MouseShow(ctx);
    return;
  }
  // The box's corner can lie where the sprite would not fit on the screen.
  ctx.cursor.CursorX = ctx.box.BoxX1;
  ctx.cursor.CursorY = ctx.box.BoxY1;
  KeepCursorInRange(ctx);
  ToggleSprite(ctx);
}

}  // namespace vexa::display
