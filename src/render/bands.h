#pragma once

#include "state/context.h"

namespace vexa::render {

// Draws the picture of the current view in five bands; q or Q stops it.
void RenderPicture(state::Context& ctx);

}  // namespace vexa::render
