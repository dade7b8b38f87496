#include "host/session.h"

#include <memory>

#include "app/startup.h"
#include "platform/services.h"
#include "render/engine.h"

namespace vexa::host {

bool LoadScript(const std::string& path, std::string& text, std::vector<ScriptEvent>& events,
                std::string& error) {
  if (!ReadScriptFile(path, text, error)) return false;
  std::string parse_error;
  if (!ParseScript(text, events, parse_error)) {
    error = path + ": " + parse_error;
    return false;
  }
  return true;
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
