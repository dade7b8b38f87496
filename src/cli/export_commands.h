#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "export/view.h"

namespace vexa::cli {

// `vexaplot render [OPTIONS] OUT.png` and `vexaplot zoom [OPTIONS] OUT-%05d.png`: the
// arguments after the command word. Messages go to standard error; the result is the
// exit status (0 done, 1 failed, 2 bad command line, 130 interrupted).
int RunRenderCommand(const std::vector<std::string>& arguments);
int RunZoomCommand(const std::vector<std::string>& arguments);

std::string RenderUsage();
std::string ZoomUsage();

// Reads the parameter file of a saved set (NAME.prm; a trailing ".prm" is accepted)
// with the program's own reader: corner, side, count, offset and palette. A failure
// carries the reader's error text.
Result<plane::View> ReadSavedView(const std::string& name);

}  // namespace vexa::cli
