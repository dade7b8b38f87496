#pragma once

#include <string>
#include <string_view>

#include "state/context.h"

namespace vexa::app {

// The status panel in the columns left of the picture, on the 80 x 25 text grid.
void PaintPanel(state::Context& ctx);
void ShowColorOffset(state::Context& ctx);
void ShowTraceState(state::Context& ctx);
void PaintKeyLegend(state::Context& ctx);
void ShowMaxCount(state::Context& ctx);
// Prompts on row 11 and reads a line on row 12; returns the line as typed.
std::string PromptLine(state::Context& ctx, std::string_view prompt);
void ClearPrompt(state::Context& ctx);
void ShowCount(state::Context& ctx, int count);
// A message on row 11 of the prompt area (at most 19 characters).
void ShowMessage(state::Context& ctx, std::string_view message);

}  // namespace vexa::app
