#pragma once

#include <string>

#include "pc/machine.h"
#include "pc/monitor.h"

// The files a look at the screen writes: pictures, colour numbers and the text grid.
namespace vexa::capture {

// The screen in palette colours as PNG, the colour numbers as a binary PGM, the text
// grid as 25 lines. Each returns false when the file cannot be written.
bool WriteScreenshotPng(const pc::Machine& machine, const std::string& path);
bool WriteColorDumpPgm(const pc::Machine& machine, const std::string& path);
bool WriteTextDump(const pc::Machine& machine, const std::string& path);
// Any frame as an RGB PNG.
bool WriteFramePng(const pc::Frame& frame, const std::string& path);

}  // namespace vexa::capture
