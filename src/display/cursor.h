#pragma once

#include <cstdint>

#include "state/context.h"

namespace vexa::display {

// The mouse driver calls (software interrupt 33h, functions 0 to 4).
int16_t MouseReset(state::Context& ctx);
void MouseShow(state::Context& ctx);
void MouseHide(state::Context& ctx);
void MouseSetPosition(state::Context& ctx, int16_t x, int16_t y);

// With a mouse, copies the pointer position into CursorX, CursorY.
void ReadCursor(state::Context& ctx);
// True while the left button is down; always false without a mouse.
bool LeftButtonDown(state::Context& ctx);
// Waits until the left button is up, looking at the keyboard on every pass (consuming
// nothing) so that the host can pace the wait.
void WaitButtonUp(state::Context& ctx);

// Puts the cursor at (0, 16) after every drawing and load: the mouse pointer, or the
// arrow sprite drawn and captured.
void InitCursor(state::Context& ctx);
// Moves the keyboard cursor one pixel: 0 left, 1 down, 2 right, 3 up.
void CursorStep(state::Context& ctx, int16_t direction);
// Brings CursorX, CursorY into the keyboard cursor's range.
void KeepCursorInRange(state::Context& ctx);
void HideCursor(state::Context& ctx);
void ShowCursor(state::Context& ctx);
// Draws the sprite by XOR at (CursorX, CursorY).
void ToggleSprite(state::Context& ctx);

}  // namespace vexa::display
