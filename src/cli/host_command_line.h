#pragma once

#include <string>
#include <vector>

#include "host/host_options.h"

namespace vexa::cli {

// Parses the command line of the program itself; on an error returns false with a
// message. The program takes no operands; "--" ends the options.
bool ParseHostOptions(const std::vector<std::string>& arguments, host::HostOptions& options,
                      std::string& error);
std::string HostUsage(const std::string& program_name);
std::string HostVersion();

}  // namespace vexa::cli
