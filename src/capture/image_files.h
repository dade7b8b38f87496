#pragma once

#include <string>

#include "common/result.h"
#include "pc/machine.h"
#include "pc/monitor.h"

// The files a look at the screen writes: pictures, colour numbers and the text grid.
namespace vexa::capture {

// The screen in palette colours as PNG, the colour numbers as a binary PGM, the text
// grid as 25 lines. A file that cannot be written fails with a message that names it
// and says why.
Status WriteScreenshotPng(const pc::Machine& machine, const std::string& path);
Status WriteColorDumpPgm(const pc::Machine& machine, const std::string& path);
Status WriteTextDump(const pc::Machine& machine, const std::string& path);
// Any frame as an RGB PNG.
Status WriteFramePng(const pc::Frame& frame, const std::string& path);

}  // namespace vexa::capture
