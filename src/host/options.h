#pragma once

#include <string>
#include <vector>

namespace vexa::host {

// The host's own options. The program itself keeps no configuration; these only
// choose how the machine is shown and fed.
struct HostOptions {
  bool headless = false;
  bool no_mouse = false;
  std::string script_path;
  std::string record_path;
  int threads = 0;  // 0: one per core
  int scale = 0;    // 0: fit the desktop
  bool square_pixels = false;
  bool fullscreen = false;
  bool show_help = false;
  bool show_version = false;
};

// Parses the command line; on an error returns false with a message.
bool ParseHostOptions(const std::vector<std::string>& arguments, HostOptions& options,
                      std::string& error);
std::string HostUsage(const std::string& program_name);
std::string HostVersion();

}  // namespace vexa::host
