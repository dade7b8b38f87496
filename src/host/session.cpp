/*
 * Loads a run's script and runs the program on a machine of its own with the host attached until
 * it ends. Meanwhile the program reports each picture through PictureShown, and ShownPicture hands
 * out a copy under the same lock.
 */
#include "host/session.h"

#include <memory>
#include <utility>

#include "app/startup.h"
#include "platform/services.h"
#include "render/engine.h"

namespace vexa::host {

Result<LoadedScript> LoadScript(const std::string& path) {
  VEXA_TRY_ASSIGN(text, ReadScriptFile(path));
  Result<std::vector<ScriptEvent>> events = ParseScript(text);
  if (!events.ok()) return Status::Error(path + ": " + events.message());
  // The text can be moved away because the events hold strings of their own, not views into it.
  return LoadedScript{std::move(text), std::move(events).value()};
}

Session::Session(const HostOptions& options)
    : machine_(pc::MachineOptions{!options.no_mouse}),
      engine_(render::MakeRenderEngine(options.threads)) {}

int Session::Run(pc::HostLink& host) {
  machine_.set_host(&host);
  platform::Services services(machine_);
  const int status = app::RunProgram(services, engine_.get(), this);
  machine_.set_host(nullptr);
  return status;
}

std::optional<plane::View> Session::ShownPicture() const {
  const MutexLock lock(shown_mutex_);
  return shown_;
}

void Session::PictureShown(const plane::View& view) {
  const MutexLock lock(shown_mutex_);
  shown_ = view;
}

}  // namespace vexa::host
