#pragma once

#include <string>
#include <vector>

#include "host/options.h"
#include "host/script.h"
#include "pc/machine.h"

namespace vexa::host {

// Reads and parses the script of a run. On a failure returns false with the message
// the host prints, which names the file.
bool LoadScript(const std::string& path, std::string& text, std::vector<ScriptEvent>& events,
                std::string& error);

// One run of the program on a machine of its own, as both hosts set it up: the machine
// with or without a mouse, the run-time services over it, and the render engine with the
// chosen number of threads. The host feeds the machine through its HostLink hooks.
class Session {
 public:
  explicit Session(const HostOptions& options);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pc::Machine& machine() { return machine_; }

  // Runs the program to its end with the host attached and returns its exit status.
  int Run(pc::HostLink& host);

 private:
  int threads_;
  pc::Machine machine_;
};

}  // namespace vexa::host
