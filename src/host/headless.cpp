#include "host/headless.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/pace.h"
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
  HeadlessHost(pc::Machine& machine, std::vector<ScriptEvent> events, long pace)
      : machine_(machine), player_(machine, std::move(events)), pacer_(pace) {}

  void OnInputPoll() override {
    player_.OnInputPoll();
    EndWhenExhausted();
  }
  void OnMousePoll() override {
    player_.OnMousePoll();
    EndWhenExhausted();
  }
  void OnWorkPoll(int count) override {
    player_.OnWorkPoll();
    // The pace holds back the drawing in real time; the clock the program reads stays
    // virtual, so a paced run draws and answers exactly as an unpaced one.
    if (pacer_.rate() > 0) {
      const Pacer::Clock::duration wait = pacer_.After(PassesFor(count), Pacer::Clock::now());
      if (wait > Pacer::Clock::duration::zero()) std::this_thread::sleep_for(wait);
    }
  }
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
  Pacer pacer_;
};

}  // namespace

int RunHeadless(const HostOptions& options) {
  Result<LoadedScript> script = LoadScript(options.script_path);
  if (!script.ok()) {
    std::fprintf(stderr, "vexaplot: %s\n", script.message().c_str());
    return 2;
  }
  const std::string& text = script->text;
  // Without a window the script is all the input there is, so it is the recording.
  if (!options.record_path.empty()) {
    std::ofstream record(options.record_path, std::ios::binary);
    record << RecordingHeader(options.no_mouse) << text;
    if (!text.empty() && text.back() != '\n') record << '\n';
    if (!record.flush()) {
      std::fprintf(stderr, "vexaplot: cannot write the recording '%s'\n",
                   options.record_path.c_str());
      return 2;
    }
  }
  Session session(options);
  HeadlessHost host(session.machine(), std::move(script->events), options.pace);
  const int status = session.Run(host);
  if (!host.player().output_error().empty()) {
    std::fprintf(stderr, "vexaplot: %s: %s\n", options.script_path.c_str(),
                 host.player().output_error().c_str());
    return status == 0 ? 1 : status;
  }
  return status;
}

}  // namespace vexa::host
