#pragma once

#include "app/context.h"

namespace vexa::display {

// Marks a zoom box from the cursor and lets the user move and resize it; returns with
// Answer = "\r" when it was accepted, "q" or "Q" when cancelled, the box still drawn.
void SelectZoomBox(app::Context& ctx);
// One step: removes the box, advances the dash pattern, applies BoxDX, BoxDY and the
// edge rules, draws the box again.
void StepBox(app::Context& ctx);
// Removes the box and brings the cursor back.
void CancelZoomBox(app::Context& ctx);
// Draws the outline once with LineStyle entry StyleIndex (a second drawing removes it).
void DrawZoomBox(app::Context& ctx);

}  // namespace vexa::display
