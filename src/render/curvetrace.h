#pragma once

#include <cstdint>

#include "state/context.h"

namespace vexa::render {

// Walks around the region of the colour of cell (x, y) within the band, evaluating its
// boundary, then fills its inside with that colour.
void TraceRegion(state::Context& ctx, int16_t x, int16_t y);

}  // namespace vexa::render
