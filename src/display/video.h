#pragma once

#include <array>
#include <cstdint>

#include "state/context.h"

namespace vexa::display {

// Switches to the graphics mode of the adapter (a real mode switch every time, through
// the text mode), clears the screen and, on the EGA, selects the XOR write function.
void SetVideoMode(state::Context& ctx);
void ClearScreen(state::Context& ctx);
void ResetPalette(state::Context& ctx);
// Loads PaletteMap into the palette registers (EGA only).
void ApplyPalette(state::Context& ctx);
// Writes 3 to port 3CEh and 18h to port 3CFh: function XOR, rotate count 0.
void SelectXorFunction(state::Context& ctx);

}  // namespace vexa::display
