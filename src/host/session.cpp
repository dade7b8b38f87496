#include "host/session.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "app/startup.h"
#include "platform/services.h"
#include "render/engine.h"

namespace vexa::host {

bool LoadScript(const std::string& path, std::string& text, std::vector<ScriptEvent>& events,
                std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read script '" + path + "'";
    return false;
  }
  std::stringstream contents;
  contents << in.rdbuf();
  text = contents.str();
  std::string parse_error;
  if (!ParseScript(text, events, parse_error)) {
    error = path + ": " + parse_error;
    return false;
  }
  return true;
}

Session::Session(const HostOptions& options)
    : threads_(options.threads), machine_(pc::MachineOptions{!options.no_mouse}) {}

int Session::Run(pc::HostLink& host) {
  machine_.set_host(&host);
  platform::Services services(machine_);
  // The program evaluates every point itself when no render engine is linked in.
  const std::unique_ptr<render::RenderEngine> engine = render::MakeRenderEngine(threads_);
  const int status = app::RunProgram(services, engine.get());
  machine_.set_host(nullptr);
  return status;
}

}  // namespace vexa::host
