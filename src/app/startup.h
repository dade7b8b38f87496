#pragma once

#include "state/context.h"

namespace vexa::app {

// Where the main level goes next. The program's flow never returns: start-up leads to
// DrawView or PrepareCommands, those lead to the command loop, and the command loop
// leads back to one of them or ends the program.
enum class NextStep { kDrawView, kPrepareCommands, kCommandLoop };

// Fills the tables and runs the banner and the start-up dialogue.
NextStep StartUp(state::Context& ctx);
// Sets up the screen and draws the picture of the current view.
NextStep DrawView(state::Context& ctx);
// Sets up the cursor and the key legend before the command loop.
NextStep PrepareCommands(state::Context& ctx);
// Recomputes BandHeight, BandLast, PicLastX, PicLastY, StepX and StepY.
void ComputeGeometry(state::Context& ctx);

// The program: start-up, then the main level until the program ends. Returns the
// exit status. A run-time error is reported and ends the program.
int RunProgram(platform::Services& services, render::RenderEngine* engine = nullptr,
               state::PictureObserver* observer = nullptr);

}  // namespace vexa::app
