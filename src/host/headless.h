#pragma once

#include "host/host_options.h"

namespace vexa::host {

// Runs the program with no window: input from the script, a virtual clock that moves
// only while the program watches it, and no display. Returns the exit status.
int RunHeadless(const HostOptions& options);

}  // namespace vexa::host
