#pragma once

#include "host/host_options.h"

namespace vexa::window {

// Runs the program in an SDL2 window, optionally fed by a script first. Returns the
// exit status.
int RunWindow(const host::HostOptions& options);

}  // namespace vexa::window
