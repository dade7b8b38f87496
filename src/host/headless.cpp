#include "host/headless.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/plain_output.h"
#include "host/recorder.h"
#include "host/script.h"
#include "host/session.h"
#include "pc/machine.h"

namespace vexa::host {
namespace {

// The headless machine's host: input comes only from the script, and the clock is
// virtual, moving one tick each time the program reads it, so a run is repeatable.
class HeadlessHost : public pc::HostLink {
 public:
  HeadlessHost(pc::Machine& machine, std::vector<ScriptEvent> events)
      : machine_(machine), player_(machine, std::move(events)) {}

  void OnInputPoll() override {
    player_.OnInputPoll();
    EndWhenExhausted();
  }
  void OnMousePoll() override {
    player_.OnMousePoll();
    EndWhenExhausted();
  }
  void OnWorkPoll() override { player_.OnWorkPoll(); }
  void OnClockPoll() override { ++machine_.ticks; }

  const ScriptPlayer& player() const { return player_; }

 private:
  // With the script used up nobody is left to answer, which ends the program like
  // Ctrl+Break.
  void EndWhenExhausted() {
    if (player_.exhausted()) machine_.break_requested = true;
  }

  pc::Machine& machine_;
  ScriptPlayer player_;
};

}  // namespace

int RunHeadless(const HostOptions& options) {
  std::string text;
  std::vector<ScriptEvent> events;
  std::string error;
  if (!LoadScript(options.script_path, text, events, error)) {
    std::fprintf(stderr, "vexaplot: %s\n", error.c_str());
    return 2;
  }
  // Without a window the script is all the input there is, so it is the recording.
  if (!options.record_path.empty()) {
    std::string recording = RecordingHeader(options.no_mouse) + text;
    if (!text.empty() && text.back() != '\n') recording += '\n';
    if (!WritePlainOutput(options.record_path, recording)) {
      std::fprintf(stderr, "vexaplot: cannot write the recording '%s'\n",
                   options.record_path.c_str());
      return 2;
    }
  }
  Session session(options);
  HeadlessHost host(session.machine(), std::move(events));
  const int status = session.Run(host);
  if (!host.player().output_error().empty()) {
    std::fprintf(stderr, "vexaplot: %s: %s\n", options.script_path.c_str(),
                 host.player().output_error().c_str());
    return status == 0 ? 1 : status;
  }
  return status;
}

}  // namespace vexa::host
