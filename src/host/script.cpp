/*
 * Turns script text into events, events back into lines, and plays events into a machine at the
 * program's polls. ReadScriptFile gives the text, ParseScript makes the whole event list or fails
 * at the first bad line, and ScriptPlayer hands the list out through Next when its input feed
 * asks. The host drives the player by calling its poll methods. A click ties these together: Next
 * starts it and marks a release as pending, and a later poll for keys or look at the mouse brings
 * the button up before more of the script is delivered there.
 */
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

// The result is a view into the caller's text and lives no longer than that. A carriage return is
// dropped only at the back, where a line end can leave one.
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
  // Trimming what is left lets callers test it with empty(): "10 20 " gives "10" and leaves "20",
  // and a second call leaves nothing.
  text = Trim(text);
  return word;
}

// Takes a word only if from_chars uses up all of it: "12" passes, while "12x", "+5", an empty word
// and a number too large for a long fail. After a failure value may still have changed ("12x"
// leaves 12 in it), so callers must look at the result first.
bool ParseLong(std::string_view word, long& value) {
  const char* end = word.data() + word.size();
  auto [ptr, ec] = std::from_chars(word.data(), end, value);
  return !word.empty() && ec == std::errc() && ptr == end;
}

}  // namespace

Result<std::vector<ScriptEvent>> ParseScript(std::string_view text) {
  std::vector<ScriptEvent> events;
  int line_number = 0;
  while (!text.empty()) {
    // Counted before blank lines and comments are skipped, so that messages give the line's place
    // in the file.
    ++line_number;
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // A last line without a newline gives npos: substr has then taken all the rest, and removing
    // the same amount ends the loop.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::string_view rest = line;
    if (Trim(rest).empty() || Trim(rest).front() == '#') continue;
    const std::string_view command = TakeWord(rest);
    auto fail = [&](const std::string& message) {
      return Status::Error("line " + std::to_string(line_number) + ": " + message);
    };
    ScriptEvent event;
    event.line = line_number;
    // Stores a copy of event as it stands, so a count must be set before the call, as
    // key-after-evals does.
    auto add_key = [&](ScriptEvent::Kind kind, std::string_view name) -> Status {
      const std::optional<std::string> key = pc::ParseKeyName(name);
      if (!key) return fail("unknown key '" + std::string(name) + "'");
      event.kind = kind;
      event.key = *key;
      events.push_back(event);
      return {};
    };

    if (command == "key") {
      if (rest.empty()) return fail("key needs a key");
      VEXA_TRY(add_key(ScriptEvent::Kind::kKey, rest));
    } else if (command == "type" || command == "line") {
      // The text is everything after the command and one blank, exactly as written.
      std::string_view typed = line.substr(line.find(command) + command.size());
      // The text is cut from line, not from rest, whose blanks TakeWord has trimmed: "type"
      // followed by two blanks and "a" types " a".
      if (!typed.empty()) typed.remove_prefix(1);
      for (char c : typed) {
        // A tab is refused too. Bytes from 0x80 up fail whether char is signed (negative, so below
        // 0x20) or unsigned (above 0x7e).
        if (c < 0x20 || c > 0x7e) return fail("type and line take printable characters only");
      }
      // One event holds the whole text, so that a long text costs what it is long.
      if (!typed.empty()) {
        // An empty text makes no event. Next relies on this, since it checks that a kType event
        // has a character left to give.
        event.kind = ScriptEvent::Kind::kType;
        event.key = std::string(typed);
        events.push_back(event);
      }
      if (command == "line") {
        // The event can be reused because push_back stored a copy. A bare "line" gives this key
        // alone.
        event.kind = ScriptEvent::Kind::kKey;
        event.key = "\r";
        events.push_back(event);
      }
    } else if (command == "mouse" || command == "click") {
      // A click without a position keeps -1 in both, from which ScriptLineFor knows to write a
      // bare "click".
      long x = -1;
      long y = -1;
      const std::string_view x_word = TakeWord(rest);
      const std::string_view y_word = TakeWord(rest);
      const bool has_position = !x_word.empty();
      // An X without a Y fails here as well, since ParseLong refuses the empty second word.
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
      // The order matters: TakeWord must cut the count off before rest is tested, so that "idle 5
      // x" is refused for the "x" left over.
      if (!ParseLong(TakeWord(rest), event.count) || event.count < 0 || !rest.empty())
        return fail("idle needs a count");
      // A pause of more polls than a session could make in minutes is no pause but a
      // hang.
      if (event.count > kMaxIdlePolls)
        return fail("idle needs a count of 0 to " + std::to_string(kMaxIdlePolls));
      event.kind = ScriptEvent::Kind::kIdle;
      // "idle 0" is accepted but adds nothing, so each kIdle event parsed here has a count of at
      // least 1.
      if (event.count > 0) events.push_back(event);
    } else if (command == "key-after-evals") {
      if (!ParseLong(TakeWord(rest), event.count) || event.count < 1 || rest.empty())
        return fail("key-after-evals needs a count of at least 1 and a key");
      VEXA_TRY(add_key(ScriptEvent::Kind::kKeyAfterEvals, rest));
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
  return events;
}

std::string ScriptLineFor(const ScriptEvent& event) {
  switch (event.kind) {
    case ScriptEvent::Kind::kKey:
      return "key " + pc::KeyNameOf(event.key);
    case ScriptEvent::Kind::kType:
      // A "line" command with text comes back as two lines, a type and a key, because ParseScript
      // made two events of it.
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
  // The switch returns for every kind, so only a value outside the enum gets here.
  return {};
}

namespace {

// Closes the script file on every way out of its reading.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    // A failed open leaves -1 here, which must not be closed. Copying is ruled out above because
    // two owners would close one descriptor twice.
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> ReadScriptFile(const std::string& path, ScriptLimits limits) {
  const std::string quoted = "script '" + path + "'";
  const ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Copied at once, since building the message may change errno.
    const int reason = errno;
    return Status::Error("cannot read " + quoted + ": " + std::strerror(reason));
  }
  // Zeroed so that the S_ISDIR test below reads a defined mode even when fstat fails.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) {
    return Status::Error(S_ISDIR(info.st_mode) ? quoted + " is a folder"
                                               : quoted + " is not a regular file or a pipe");
  }
  std::string text;
  std::size_t line = 1;
  std::size_t line_length = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    // A signal can interrupt a read before it has brought any data; the read is simply made again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int reason = errno;
      return Status::Error("cannot read " + quoted + ": " + std::strerror(reason));
    }
    if (got == 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] == '\n') {
        ++line;
        // The newline does not count towards its line, though it does towards the whole size. With
        // a line limit of 4, "abcd" passes and a fifth character fails.
        line_length = 0;
      } else if (++line_length > limits.line) {
        return Status::Error(quoted + ": line " + std::to_string(line) + " is longer than " +
                             std::to_string(limits.line) + " characters");
      }
      // Tested before the append, so a file of exactly limits.size characters passes and text
      // never grows beyond that.
      if (text.size() == limits.size) {
        return Status::Error(quoted + " is longer than " + std::to_string(limits.size) +
                             " characters (at line " + std::to_string(line) + ")");
      }
      text.push_back(buffer[i]);
    }
  }
  return text;
}

namespace {

// The input of a script event for the machine; nothing for the events that are no
// input, and for a typed text, which the player gives key by key.
std::optional<pc::InputEvent> InputOf(const ScriptEvent& event) {
  pc::InputEvent input;
  switch (event.kind) {
    case ScriptEvent::Kind::kKey:
      input.key = event.key;
      return input;
    case ScriptEvent::Kind::kMouse:
      input.x = event.x;
      input.y = event.y;
      return input;
    case ScriptEvent::Kind::kClick:
      // Only the press: the release of a click is made by ScriptPlayer::ReleaseClick. Without a
      // position, x and y go on as -1.
      input.x = event.x;
      input.y = event.y;
      input.button = 1;
      return input;
    case ScriptEvent::Kind::kButtonDown:
      input.button = 1;
      return input;
    case ScriptEvent::Kind::kButtonUp:
      input.button = 0;
      return input;
    default:
      return std::nullopt;
  }
}

}  // namespace

// The player is the feed's source, so the feed's requests come back through Next. feed_ is built
// before next_ and the members after it, so its constructor must not ask for an event.
ScriptPlayer::ScriptPlayer(pc::Machine& machine, std::vector<ScriptEvent> events)
    : machine_(machine), events_(std::move(events)), feed_(machine, *this) {}

void ScriptPlayer::TakeOutputs() {
  while (next_ < events_.size()) {
    const ScriptEvent& event = events_[next_];
    Status written;
    if (event.kind == ScriptEvent::Kind::kScreenshot) {
      written = capture::WriteScreenshotPng(machine_, event.path);
    } else if (event.kind == ScriptEvent::Kind::kDump) {
      written = capture::WriteColorDumpPgm(machine_, event.path);
    } else if (event.kind == ScriptEvent::Kind::kText) {
      written = capture::WriteTextDump(machine_, event.path);
    } else {
      return;
    }
    // A failed write does not stop the script; only the first failure is kept for the host, and
    // the event is passed over like one that succeeded.
    if (!written.ok() && output_error_.empty())
      output_error_ = "line " + std::to_string(event.line) + ": cannot write " + event.path;
    ++next_;
  }
}

// A typed text counts as no input here, because InputOf gives nothing for it: the caller gets
// false and the machine is left alone.
bool ApplyInputEvent(pc::Machine& machine, const ScriptEvent& event) {
  const std::optional<pc::InputEvent> input = InputOf(event);
  if (!input) return false;
  pc::ApplyInput(machine, *input);
  return true;
}

std::optional<pc::InputEvent> ScriptPlayer::Next() {
  TakeOutputs();
  if (next_ >= events_.size()) {
    // Set only when an event is asked for and none is left, so not yet when the last one is handed
    // out.
    exhausted_ = true;
    return std::nullopt;
  }
  const ScriptEvent& event = events_[next_];
  if (event.kind == ScriptEvent::Kind::kType) {
    VEXA_CHECK(typed_ < event.key.size());
    pc::InputEvent key;
    key.key = std::string(1, event.key[typed_]);
    // A text "ab" takes two calls: the first gives "a" and leaves typed_ at 1, the second gives
    // "b", sets typed_ back to 0 and moves on to the next event.
    if (++typed_ == event.key.size()) {
      typed_ = 0;
      ++next_;
    }
    return key;
  }
  ++next_;
  pc::InputEvent input;
  switch (event.kind) {
    case ScriptEvent::Kind::kIdle:
      input.kind = pc::InputEvent::Kind::kIdle;
      input.count = event.count;
      return input;
    case ScriptEvent::Kind::kKeyAfterEvals:
      input.kind = pc::InputEvent::Kind::kKeyAfterEvaluations;
      input.key = event.key;
      input.count = event.count;
      return input;
    case ScriptEvent::Kind::kClick:
      // A click owes a release that no script line will give. A "down" sets no such mark, since
      // the script's own "up" ends it.
      release_pending_ = true;
      mouse_polls_since_click_ = 0;
      break;
    case ScriptEvent::Kind::kButtonDown:
      mouse_polls_since_click_ = 0;
      break;
    default:
      break;
  }
  // TakeOutputs stops only at an input event, and the others are handled above.
  std::optional<pc::InputEvent> delivered = InputOf(event);
  VEXA_CHECK(delivered.has_value());
  return delivered;
}

void ScriptPlayer::OnInputPoll() {
  // Done first, so that a key left over from a drawing is in the buffer before this poll delivers
  // anything new.
  feed_.KeepLeftOverKey();
  if (release_pending_) {
    // The release takes up the whole poll; the next event waits for a later one.
    ReleaseClick();
    return;
  }
  feed_.OnInputPoll();
}

void ScriptPlayer::ReleaseClick() {
  machine_.mouse.SetLeftButton(false);
  release_pending_ = false;
}

void ScriptPlayer::OnMousePoll() {
  feed_.KeepLeftOverKey();
  // A click stays down for the first look at the mouse after it arrived, so that the
  // program sees the press, and comes up at the next look (or the next poll for keys).
  if (release_pending_) {
    // Whether or not this look releases the button, it ends here, so it neither delivers an event
    // nor counts as idle.
    if (++mouse_polls_since_click_ >= 2) ReleaseClick();
    return;
  }
  // While the button is held the program may wait on the mouse alone, so from the
  // second look on every look at the mouse is a poll too: it counts towards idle, and
  // the next event is delivered there, whatever it is. A key goes into the keyboard
  // buffer as typed-ahead keys do on the PC (a sixteenth is lost, as there), so a
  // release after keys is never held up behind them.
  if (!machine_.mouse.left_down()) return;
  // The count goes on past 2 while the button is held and starts again only at the next press.
  if (++mouse_polls_since_click_ < 2) return;
  feed_.IdleOrDeliver();
}

}  // namespace vexa::host
