#pragma once

#include <cstdint>
#include <vector>

#include "plane/view.h"

namespace vexa::host {

// The picture area of the screen as the program draws the view, on a machine of its
// own without a host: the start of a drawing as after the start-up dialogue (video
// mode, palette, panel), then the program's own band drawing, with its CURVETRACE walks
// when the view's TraceOn is set. Returns the colour number each of the 465 x
// PicHeight pixels shows, row by row from the top, as the screen shows it (on the EGA
// the low 4 bits, on the CGA the lowest bit).
std::vector<uint8_t> DrawScreenPicture(const plane::View& view, int threads);

}  // namespace vexa::host
