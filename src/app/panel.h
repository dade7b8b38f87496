#pragma once

#include <string>
#include <string_view>

#include "app/context.h"

namespace vexa::app {

// The status panel in the columns left of the picture, on the 80 x 25 text grid.
void PaintPanel(Context& ctx);
void ShowColorOffset(Context& ctx);
void ShowTraceState(Context& ctx);
void PaintKeyLegend(Context& ctx);
void ShowMaxCount(Context& ctx);
// Prompts on row 11 and reads a line on row 12; returns the line as typed.
std::string PromptLine(Context& ctx, std::string_view prompt);
void ClearPrompt(Context& ctx);
void ShowCount(Context& ctx, int count);
// A message on row 11 of the prompt area (at most 19 characters).
void ShowMessage(Context& ctx, std::string_view message);

}  // namespace vexa::app
