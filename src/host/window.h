#pragma once

#include "host/options.h"

namespace vexa::host {

// Runs the program in an SDL2 window, optionally fed by a script first. Returns the
// exit status.
int RunWindow(const HostOptions& options);

}  // namespace vexa::host
