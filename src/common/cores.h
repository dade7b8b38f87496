#pragma once

// The number of cores this process may run on.

#include <algorithm>
#include <thread>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sched.h>
#endif

namespace vexa::common {

// A process held to some of the cores (taskset, a container's CPU set) counts only the
// cores it may run on: threads beyond them would only take turns, and the last rows of a
// picture would wait for a thread that is not running.
inline int UsableCores() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return CPU_COUNT(&allowed);
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace vexa::common
