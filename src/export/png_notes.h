#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "export/colouring.h"
#include "export/image_sink.h"
#include "plane/view.h"

namespace vexa::exporter {

// The text notes of a PNG file, in their order.
Result<ImageNotes> ReadPngNotes(const std::string& path);

// What an exported PNG says of itself: the view (corner, side, count, offset, palette,
// adapter) and the colouring it was made in (the program's when it names none).
struct PngView {
  // The square as the digits the notes hold, of any depth, and the count, which may
  // exceed the program's.
  plane::View view;
  Colouring colouring;
};

// Takes the view and the colouring back from the notes of an export; a failure says
// which note is missing or wrong, and what the file holds no view.
Result<PngView> ViewFromNotes(const ImageNotes& notes);

}  // namespace vexa::exporter
