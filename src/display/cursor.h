#pragma once

#include <cstdint>

#include "app/context.h"

namespace vexa::display {

// The mouse driver calls (software interrupt 33h, functions 0 to 4).
int16_t MouseReset(app::Context& ctx);
void MouseShow(app::Context& ctx);
void MouseHide(app::Context& ctx);
void MouseSetPosition(app::Context& ctx, int16_t x, int16_t y);

// With a mouse, copies the pointer position into CursorX, CursorY.
void ReadCursor(app::Context& ctx);
// True while the left button is down; always false without a mouse.
bool LeftButtonDown(app::Context& ctx);
// Waits until the left button is up, looking at the keyboard on every pass (consuming
// nothing) so that the host can pace the wait.
void WaitButtonUp(app::Context& ctx);

// Puts the cursor at (0, 16) after every drawing and load: the mouse pointer, or the
// arrow sprite drawn and captured.
void InitCursor(app::Context& ctx);
// Moves the keyboard cursor one pixel: 0 left, 1 down, 2 right, 3 up.
void CursorStep(app::Context& ctx, int16_t direction);
// Brings CursorX, CursorY into the keyboard cursor's range.
void KeepCursorInRange(app::Context& ctx);
void HideCursor(app::Context& ctx);
void ShowCursor(app::Context& ctx);
// Draws the sprite by XOR at (CursorX, CursorY).
void ToggleSprite(app::Context& ctx);

}  // namespace vexa::display
