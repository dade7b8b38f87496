#pragma once

#include "state/context.h"

namespace vexa::display {

// Cycles the colours of colour numbers 1 to 15 until a plain key is read; Up and Down
// change the delay between steps.
void RotateColors(state::Context& ctx);
// The number of clock ticks a rotation step waits for a delay in seconds.
int RotationTicks(float delay_seconds);
// Edits the palette entry of the legend cell under the cursor until Enter or a click.
void EditPalette(state::Context& ctx);

}  // namespace vexa::display
