#pragma once

#include "state/context.h"

namespace vexa::display {

// Marks a zoom box from the cursor and lets the user move and resize it; returns with
// Answer = "\r" when it was accepted, "q" or "Q" when cancelled, the box still drawn.
void SelectZoomBox(state::Context& ctx);
// One step: removes the box, advances the dash pattern, applies BoxDX, BoxDY and the
// edge rules, draws the box again.
void StepBox(state::Context& ctx);
// Removes the box and brings the cursor back.
void CancelZoomBox(state::Context& ctx);
// Draws the outline once with LineStyle entry StyleIndex (a second drawing removes it).
void DrawZoomBox(state::Context& ctx);

}  // namespace vexa::display
