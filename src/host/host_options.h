#pragma once

#include <algorithm>
#include <string>
#include <thread>

namespace vexa::host {

// How the window scales the emulated screen to its size. Sharp scales by the largest
// whole factor with nearest-pixel sampling and the rest of the way with linear
// filtering, so that every emulated pixel looks the same; nearest samples the nearest
// pixel all the way (rows of unequal height at a fractional scale); linear filters all
// the way (soft).
enum class Scaling { kSharp, kNearest, kLinear };

// The host's own options. The program itself keeps no configuration; these only
// choose how the machine is shown and fed.
struct HostOptions {
  bool headless = false;
  bool no_mouse = false;
  std::string script_path;
  std::string record_path;
  int threads = 0;  // 0: one per core
  long pace = 0;    // escape-loop passes a second; 0: full speed
  int scale = 0;    // 0: fit the desktop
  Scaling scaling = Scaling::kSharp;
  bool square_pixels = false;
  bool fullscreen = false;
  // The colouring of the Shift+F12 export, by its name ("program", "smooth" or
  // "cyclic"), checked when the command line is read.
  std::string export_colours = "program";
  bool show_help = false;
  bool show_version = false;
};

// The most threads --threads accepts: four for each core, which is more than can help
// and few enough that every one of them can be started.
inline int MaxThreads() {
  return 4 * std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace vexa::host
