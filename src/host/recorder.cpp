#include "host/recorder.h"

#include <algorithm>
#include <utility>

#include "capture/image_files.h"
#include "common/result.h"
#include "pc/keys.h"

namespace vexa::host {
namespace {

bool IsOutput(const ScriptEvent& event) {
  return event.kind == ScriptEvent::Kind::kScreenshot || event.kind == ScriptEvent::Kind::kDump ||
         event.kind == ScriptEvent::Kind::kText;
}

// A key the script language cannot name would not come back from the recording, so it
// is left out rather than given to the program unrecorded.
bool HasScriptName(const std::string& key) {
  const std::optional<std::string> parsed = pc::ParseKeyName(pc::KeyNameOf(key));
  return parsed && *parsed == key;
}

}  // namespace

ScriptRecorder::ScriptRecorder(pc::Machine& machine, std::ostream& out)
    : machine_(machine), out_(out), button_down_after_queue_(machine.mouse.left_down()) {}

void ScriptRecorder::Queue(ScriptEvent event) {
  using Kind = ScriptEvent::Kind;
  switch (event.kind) {
    case Kind::kKey:
      if (HasScriptName(event.key)) queue_.push_back(std::move(event));
      break;
    case Kind::kMouse:
      if (!queue_.empty() && queue_.back().kind == Kind::kMouse) {
        queue_.back() = std::move(event);
      } else {
        queue_.push_back(std::move(event));
      }
      break;
    case Kind::kButtonDown:
    case Kind::kButtonUp: {
      const bool down = event.kind == Kind::kButtonDown;
      if (down == button_down_after_queue_) break;
      button_down_after_queue_ = down;
      queue_.push_back(std::move(event));
      break;
    }
    case Kind::kScreenshot:
    case Kind::kDump:
    case Kind::kText:
      queue_.push_back(std::move(event));
      break;
    case Kind::kType:
    case Kind::kClick:
    case Kind::kIdle:
    case Kind::kKeyAfterEvals:
      // Not input a user gives: a click arrives as its press and release, a typed text
      // as its keys, and the timing is the recorder's to find.
      break;
  }
}

void ScriptRecorder::DropQueuedMoves() {
  std::erase_if(queue_,
                [](const ScriptEvent& event) { return event.kind == ScriptEvent::Kind::kMouse; });
}

void ScriptRecorder::ContinueAfter(const ScriptPlayer& player) {
  player_ = &player;
  mouse_polls_since_press_ = player.mouse_polls_since_press();
  button_down_after_queue_ = machine_.mouse.left_down();
}

void ScriptRecorder::OnInputPoll() {
  if (machine_.keyboard.Waiting()) return;
  Poll();
}

void ScriptRecorder::OnMousePoll() {
  if (!machine_.mouse.left_down()) return;
  if (++mouse_polls_since_press_ < 2) return;
  Poll();
}

void ScriptRecorder::Poll() {
  // A new poll that takes events: nothing can go before the last event any more, and
  // the evaluations of a drawing are counted from here.
  WriteHeld();
  evals_ = 0;
  const bool blocked = player_ != nullptr && player_->key_armed();
  auto leave = [&](Anchor anchor) { anchor_ = blocked ? Anchor::kNone : anchor; };
  for (;;) {
    // The poll at which the program ends (here after a look at the screen) is none a
    // replay would count.
    if (machine_.break_requested) return;
    if (queue_.empty()) {
      ++idle_;
      leave(Anchor::kIdle);
      return;
    }
    if (TakeOutput()) continue;
    const ScriptEvent& event = queue_.front();
    if (event.kind == ScriptEvent::Kind::kMouse && event.x == machine_.mouse.x() &&
        event.y == machine_.mouse.y()) {
      // A move back to where the pointer is: the program could not tell it happened.
      queue_.pop_front();
      continue;
    }
    WriteIdle();
    held_ = ScriptLineFor(event);
    Deliver(event);
    queue_.pop_front();
    leave(Anchor::kEvent);
    return;
  }
}

bool ScriptRecorder::TakeOutput() {
  const ScriptEvent& event = queue_.front();
  if (!IsOutput(event)) return false;
  WriteIdle();
  WriteLine(ScriptLineFor(event));
  Status written;
  if (event.kind == ScriptEvent::Kind::kScreenshot) {
    written = capture::WriteScreenshotPng(machine_, event.path);
  } else if (event.kind == ScriptEvent::Kind::kDump) {
    written = capture::WriteColorDumpPgm(machine_, event.path);
  } else {
    VEXA_CHECK(event.kind == ScriptEvent::Kind::kText);
    written = capture::WriteTextDump(machine_, event.path);
  }
  if (on_output) on_output(event, written.ok());
  queue_.pop_front();
  return true;
}

void ScriptRecorder::Deliver(const ScriptEvent& event) {
  // Queue keeps only the input a user gives and the looks at the screen, which are
  // taken before an event is delivered.
  const bool applied = ApplyInputEvent(machine_, event);
  VEXA_CHECK(applied);
  if (event.kind == ScriptEvent::Kind::kButtonDown) mouse_polls_since_press_ = 0;
}

void ScriptRecorder::OnWorkPoll() {
  ++evals_;
  if (anchor_ == Anchor::kNone || queue_.empty()) return;
  // The first key in the queue goes to the drawing; moves and looks at the screen
  // before it can wait, since the drawing does not look at them, but a press or a
  // release keeps its place before the key.
  auto key = queue_.begin();
  while (key != queue_.end() && key->kind != ScriptEvent::Kind::kKey) {
    if (key->kind != ScriptEvent::Kind::kMouse && !IsOutput(*key)) return;
    ++key;
  }
  if (key == queue_.end()) return;

  ScriptEvent line = *key;
  line.kind = ScriptEvent::Kind::kKeyAfterEvals;
  line.count = evals_;
  // A replay arms the key at the poll the evaluations are counted from, so the line goes
  // where that poll is in the script: before the event it delivered, or between its
  // idle polls and the next.
  switch (anchor_) {
    case Anchor::kEvent:
      WriteLine(ScriptLineFor(line));
      WriteHeld();
      break;
    case Anchor::kIdle:
      --idle_;
      WriteIdle();
      WriteLine(ScriptLineFor(line));
      WriteLine("idle 1");
      break;
    case Anchor::kNone:
      break;
  }
  machine_.keyboard.Push(key->key);
  queue_.erase(key);
  anchor_ = Anchor::kNone;
}

void ScriptRecorder::Finish() {
  WriteHeld();
  WriteIdle();
}

std::string RecordingHeader(bool no_mouse) {
  std::string header = std::string("# vexaplot ") + VEXAPLOT_VERSION +
                       " recording; replay with: vexaplot --script FILE [--headless]\n";
  if (no_mouse) header += "# recorded without a mouse: replay with --no-mouse\n";
  return header;
}

void ScriptRecorder::WriteLine(const std::string& line) {
  out_ << line << '\n';
  out_.flush();
}

void ScriptRecorder::WriteIdle() {
  if (idle_ > 0) WriteLine("idle " + std::to_string(idle_));
  idle_ = 0;
}

void ScriptRecorder::WriteHeld() {
  if (held_) WriteLine(*held_);
  held_.reset();
}

}  // namespace vexa::host
