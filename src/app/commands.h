#pragma once

#include "app/startup.h"
#include "state/context.h"

namespace vexa::app {

// Waits for one key or click at a time and acts on it, until a command leaves for
// DrawView or PrepareCommands, or ends the program.
NextStep CommandLoop(state::Context& ctx);

}  // namespace vexa::app
