#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "host/host_options.h"

namespace vexa::cli {

// Parses the command line of the program itself; a failure carries the message. The
// program takes no operands; "--" ends the options.
Result<host::HostOptions> ParseHostOptions(const std::vector<std::string>& arguments);
std::string HostUsage(const std::string& program_name);
std::string HostVersion();

}  // namespace vexa::cli
