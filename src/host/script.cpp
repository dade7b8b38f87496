#include "host/script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "capture/image_files.h"
#include "pc/keys.h"
#include "pc/monitor.h"

namespace vexa::host {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Splits off the first word of a line.
std::string_view TakeWord(std::string_view& text) {
  text = Trim(text);
  std::size_t end = 0;
  while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
  std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  text = Trim(text);
  return word;
}

bool ParseLong(std::string_view word, long& value) {
  const char* end = word.data() + word.size();
  auto [ptr, ec] = std::from_chars(word.data(), end, value);
  return !word.empty() && ec == std::errc() && ptr == end;
}

}  // namespace

bool ParseScript(std::string_view text, std::vector<ScriptEvent>& events, std::string& error) {
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string_view rest = line;
    if (Trim(rest).empty() || Trim(rest).front() == '#') continue;
    const std::string_view command = TakeWord(rest);
    auto fail = [&](const std::string& message) {
      error = "line " + std::to_string(line_number) + ": " + message;
      return false;
    };
    ScriptEvent event;
    event.line = line_number;
    auto add_key = [&](ScriptEvent::Kind kind, std::string_view name) -> bool {
      const std::optional<std::string> key = pc::ParseKeyName(name);
      if (!key) return fail("unknown key '" + std::string(name) + "'");
      event.kind = kind;
      event.key = *key;
      events.push_back(event);
      return true;
    };

    if (command == "key") {
      if (rest.empty()) return fail("key needs a key");
      if (!add_key(ScriptEvent::Kind::kKey, rest)) return false;
    } else if (command == "type" || command == "line") {
      // The text is everything after the command and one blank, exactly as written.
      std::string_view typed = line.substr(line.find(command) + command.size());
      if (!typed.empty()) typed.remove_prefix(1);
      for (char c : typed) {
        if (c < 0x20 || c > 0x7e) return fail("type and line take printable characters only");
      }
      // One event holds the whole text, so that a long text costs what it is long.
      if (!typed.empty()) {
        event.kind = ScriptEvent::Kind::kType;
        event.key = std::string(typed);
        events.push_back(event);
      }
      if (command == "line") {
        event.kind = ScriptEvent::Kind::kKey;
        event.key = "\r";
        events.push_back(event);
      }
    } else if (command == "mouse" || command == "click") {
      long x = -1;
      long y = -1;
      const std::string_view x_word = TakeWord(rest);
      const std::string_view y_word = TakeWord(rest);
      const bool has_position = !x_word.empty();
      if (has_position &&
          (!ParseLong(x_word, x) || !ParseLong(y_word, y) || x < 0 || y < 0 || x > 639 || y > 349))
        return fail(std::string(command) + " needs X (0..639) and Y (0..349)");
      if (command == "mouse" && !has_position) return fail("mouse needs X and Y");
      if (!rest.empty()) return fail("unexpected '" + std::string(rest) + "'");
      event.kind = command == "mouse" ? ScriptEvent::Kind::kMouse : ScriptEvent::Kind::kClick;
      event.x = static_cast<int>(x);
      event.y = static_cast<int>(y);
      events.push_back(event);
    } else if (command == "down" || command == "up") {
      if (!rest.empty()) return fail("unexpected '" + std::string(rest) + "'");
      event.kind =
          command == "down" ? ScriptEvent::Kind::kButtonDown : ScriptEvent::Kind::kButtonUp;
      events.push_back(event);
    } else if (command == "idle") {
      if (!ParseLong(TakeWord(rest), event.count) || event.count < 0 || !rest.empty())
        return fail("idle needs a count");
      // A pause of more polls than a session could make in minutes is no pause but a
      // hang.
      if (event.count > kMaxIdlePolls)
        return fail("idle needs a count of 0 to " + std::to_string(kMaxIdlePolls));
      event.kind = ScriptEvent::Kind::kIdle;
      if (event.count > 0) events.push_back(event);
    } else if (command == "key-after-evals") {
      if (!ParseLong(TakeWord(rest), event.count) || event.count < 1 || rest.empty())
        return fail("key-after-evals needs a count of at least 1 and a key");
      if (!add_key(ScriptEvent::Kind::kKeyAfterEvals, rest)) return false;
    } else if (command == "screenshot" || command == "dump" || command == "text") {
      if (rest.empty()) return fail(std::string(command) + " needs a file name");
      event.kind = command == "screenshot" ? ScriptEvent::Kind::kScreenshot
                   : command == "dump"     ? ScriptEvent::Kind::kDump
                                           : ScriptEvent::Kind::kText;
      event.path = std::string(rest);
      events.push_back(event);
    } else {
      return fail("unknown command '" + std::string(command) + "'");
    }
  }
  return true;
}

std::string ScriptLineFor(const ScriptEvent& event) {
  switch (event.kind) {
    case ScriptEvent::Kind::kKey:
      return "key " + pc::KeyNameOf(event.key);
    case ScriptEvent::Kind::kType:
      return "type " + event.key;
    case ScriptEvent::Kind::kMouse:
      return "mouse " + std::to_string(event.x) + " " + std::to_string(event.y);
    case ScriptEvent::Kind::kClick:
      if (event.x < 0) return "click";
      return "click " + std::to_string(event.x) + " " + std::to_string(event.y);
    case ScriptEvent::Kind::kButtonDown:
      return "down";
    case ScriptEvent::Kind::kButtonUp:
      return "up";
    case ScriptEvent::Kind::kIdle:
      return "idle " + std::to_string(event.count);
    case ScriptEvent::Kind::kKeyAfterEvals:
      return "key-after-evals " + std::to_string(event.count) + " " + pc::KeyNameOf(event.key);
    case ScriptEvent::Kind::kScreenshot:
      return "screenshot " + event.path;
    case ScriptEvent::Kind::kDump:
      return "dump " + event.path;
    case ScriptEvent::Kind::kText:
      return "text " + event.path;
  }
  return {};
}

bool ReadScriptFile(const std::string& path, std::string& text, std::string& error,
                    ScriptLimits limits) {
  const std::string quoted = "script '" + path + "'";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + quoted + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) {
    error = S_ISDIR(info.st_mode) ? quoted + " is a folder"
                                  : quoted + " is not a regular file or a pipe";
    ::close(fd);
    return false;
  }
  text.clear();
  std::size_t line = 1;
  std::size_t line_length = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = "cannot read " + quoted + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        ++line;
        line_length = 0;
      } else if (++line_length > limits.line) {
        error = quoted + ": line " + std::to_string(line) + " is longer than " +
                std::to_string(limits.line) + " characters";
        ::close(fd);
        return false;
      }
      if (text.size() == limits.size) {
        error = quoted + " is longer than " + std::to_string(limits.size) +
                " characters (at line " + std::to_string(line) + ")";
        ::close(fd);
        return false;
      }
      text.push_back(buffer[i]);
    }
  }
  ::close(fd);
  return true;
}

ScriptPlayer::ScriptPlayer(pc::Machine& machine, std::vector<ScriptEvent> events)
    : machine_(machine), events_(std::move(events)) {}

void ScriptPlayer::TakeOutputs() {
  while (next_ < events_.size()) {
    const ScriptEvent& event = events_[next_];
    bool written = true;
    if (event.kind == ScriptEvent::Kind::kScreenshot) {
      written = capture::WriteScreenshotPng(machine_, event.path);
    } else if (event.kind == ScriptEvent::Kind::kDump) {
      written = capture::WriteColorDumpPgm(machine_, event.path);
    } else if (event.kind == ScriptEvent::Kind::kText) {
      written = capture::WriteTextDump(machine_, event.path);
    } else {
      return;
    }
    if (!written && output_error_.empty())
      output_error_ = "line " + std::to_string(event.line) + ": cannot write " + event.path;
    ++next_;
  }
}

bool ApplyInputEvent(pc::Machine& machine, const ScriptEvent& event) {
  switch (event.kind) {
    case ScriptEvent::Kind::kKey:
      machine.keyboard.Push(event.key);
      return true;
    case ScriptEvent::Kind::kMouse:
      machine.mouse.MoveTo(event.x, event.y);
      return true;
    case ScriptEvent::Kind::kClick:
      if (event.x >= 0) machine.mouse.MoveTo(event.x, event.y);
      machine.mouse.SetLeftButton(true);
      return true;
    case ScriptEvent::Kind::kButtonDown:
      machine.mouse.SetLeftButton(true);
      return true;
    case ScriptEvent::Kind::kButtonUp:
      machine.mouse.SetLeftButton(false);
      return true;
    default:
      return false;
  }
}

void ScriptPlayer::Deliver(const ScriptEvent& event) {
  ApplyInputEvent(machine_, event);
  switch (event.kind) {
    case ScriptEvent::Kind::kClick:
      release_pending_ = true;
      mouse_polls_since_click_ = 0;
      break;
    case ScriptEvent::Kind::kButtonDown:
      mouse_polls_since_click_ = 0;
      break;
    case ScriptEvent::Kind::kIdle:
      // This poll is the first of the idle ones.
      idle_left_ = event.count - 1;
      break;
    default:
      break;
  }
}

void ScriptPlayer::OnInputPoll() {
  if (release_pending_) {
    ReleaseClick();
    return;
  }
  if (machine_.keyboard.Waiting()) return;
  if (idle_left_ > 0) {
    --idle_left_;
    return;
  }
  if (const ScriptEvent* event = NextInputEvent()) DeliverNext(*event);
}

void ScriptPlayer::DeliverNext(const ScriptEvent& event) {
  if (event.kind != ScriptEvent::Kind::kType) {
    ++next_;
    Deliver(event);
    return;
  }
  machine_.keyboard.Push(std::string(1, event.key[typed_]));
  if (++typed_ == event.key.size()) {
    typed_ = 0;
    ++next_;
  }
}

const ScriptEvent* ScriptPlayer::NextInputEvent() {
  for (;;) {
    TakeOutputs();
    if (next_ >= events_.size()) {
      exhausted_ = true;
      return nullptr;
    }
    const ScriptEvent& event = events_[next_];
    if (event.kind != ScriptEvent::Kind::kKeyAfterEvals) return &event;
    // Arming the key is no input; the next event is delivered at this same poll.
    armed_key_ = event;
    evals_until_key_ = event.count;
    ++next_;
  }
}

void ScriptPlayer::ReleaseClick() {
  machine_.mouse.SetLeftButton(false);
  release_pending_ = false;
}

void ScriptPlayer::OnMousePoll() {
  // A click stays down for the first look at the mouse after it arrived, so that the
  // program sees the press, and comes up at the next look (or the next poll for keys).
  if (release_pending_) {
    if (++mouse_polls_since_click_ >= 2) ReleaseClick();
    return;
  }
  // While the button is held the program may wait on the mouse alone, so from the
  // second look on every look at the mouse is a poll too: it counts towards idle, and
  // the next event is delivered there, whatever it is. A key goes into the keyboard
  // buffer as typed-ahead keys do on the PC (a sixteenth is lost, as there), so a
  // release after keys is never held up behind them.
  if (!machine_.mouse.left_down()) return;
  if (++mouse_polls_since_click_ < 2) return;
  if (idle_left_ > 0) {
    --idle_left_;
    return;
  }
  if (const ScriptEvent* event = NextInputEvent()) DeliverNext(*event);
}

void ScriptPlayer::OnWorkPoll() {
  if (!armed_key_) return;
  if (--evals_until_key_ > 0) return;
  machine_.keyboard.Push(armed_key_->key);
  armed_key_.reset();
}

}  // namespace vexa::host
