#pragma once

#include "pc/monitor.h"

namespace vexa::capture {

// The program's icon: the whole Mandelbrot set in the program's default colours, size
// pixels square. The build writes it at every installed size; the window shows it.
pc::Frame DrawIcon(int size);

}  // namespace vexa::capture
