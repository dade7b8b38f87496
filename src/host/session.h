#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/thread_annotations.h"
#include "host/host_options.h"
#include "host/script.h"
#include "pc/machine.h"
#include "plane/view.h"
#include "render/engine.h"
#include "state/context.h"

namespace vexa::host {

// The script of a run: its text as read, which a recording copies, and its events.
struct LoadedScript {
  std::string text;
  std::vector<ScriptEvent> events;
};

// Reads and parses the script of a run. A failure's message is the one the host
// prints, which names the file.
Result<LoadedScript> LoadScript(const std::string& path);

// One run of the program on a machine of its own, as both hosts set it up: the machine
// with or without a mouse, the run-time services over it, and the render engine with the
// chosen number of threads. The host feeds the machine through its HostLink hooks.
class Session : private state::PictureObserver {
 public:
  explicit Session(const HostOptions& options);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pc::Machine& machine() { return machine_; }
  // The engine the program draws with.
  render::RenderEngine& engine() { return *engine_; }
  // The view of the picture the screen shows, drawn or loaded, once there is one; any
  // thread may ask.
  std::optional<plane::View> ShownPicture() const;
  // Whether the program shows a message and waits for any key to go on.
  bool WaitingToGoOn() const { return waiting_to_go_on_.load(); }

  // Runs the program to its end with the host attached and returns its exit status.
  int Run(pc::HostLink& host);

 private:
  void PictureShown(const plane::View& view) override;
  void WaitingToGoOn(bool waiting) override { waiting_to_go_on_.store(waiting); }

  pc::Machine machine_;
  std::unique_ptr<render::RenderEngine> engine_;
  mutable Mutex shown_mutex_;
  std::optional<plane::View> shown_ VEXA_GUARDED_BY(shown_mutex_);
  std::atomic<bool> waiting_to_go_on_{false};
};

}  // namespace vexa::host
