// The recorder is checked against the player: whatever the program saw while the
// recorder handed it the user's input, a replay of the recording must show it again,
// poll by poll. Its lines are checked against the script rules in a few small cases.
#include "host/recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "host/headless.h"
#include "host/script.h"
#include "pc/graphics.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/monitor.h"
#include "platform/services.h"
#include "support/temp_folder.h"

namespace vexa::host {
namespace {

namespace fs = std::filesystem;

std::vector<ScriptEvent> Parse(const std::string& text) {
  Result<std::vector<ScriptEvent>> events = ParseScript(text);
  EXPECT_TRUE(events.ok()) << events.message() << "\n" << text;
  return events.ok() ? std::move(events).value() : std::vector<ScriptEvent>{};
}

ScriptEvent Event(ScriptEvent::Kind kind, std::string key = {}, int x = -1, int y = -1) {
  ScriptEvent event;
  event.kind = kind;
  event.key = std::move(key);
  event.x = x;
  event.y = y;
  return event;
}

// A made-up program, as a list of steps separated by blanks. Its polls:
//   I  an input poll, after which a waiting key is read
//   i  an input poll that leaves a waiting key alone (like the wait for the release)
//   M  a look at the mouse
//   W  a point evaluation of a drawing, after which a waiting key is read
// and what the user does meanwhile:
//   k:X  a key (a script key name), m:X,Y  a move, d  a press, u  a release,
//   s  a look at the screen (a dump)
// Before every poll the program sets one pixel, so that a dump shows how far it got.
struct ModelRun {
  std::vector<std::string> seen;  // what the program saw at each poll
  std::string recording;
};

class Model {
 public:
  explicit Model(std::string dump_path) : dump_path_(std::move(dump_path)) {}

  // Runs the steps with the recorder giving the user's input; returns what was seen
  // and the recording.
  ModelRun Record(const std::string& steps) {
    pc::Machine machine;
    machine.SetVideoMode(pc::VideoMode::kEga640x350);
    std::ostringstream out;
    ScriptRecorder recorder(machine, out);
    ModelRun run;
    Walk(machine, steps, run.seen,
         {[&] { recorder.OnInputPoll(); }, [&] { recorder.OnMousePoll(); },
          [&] { recorder.OnWorkPoll(); }, [&](ScriptEvent event) { recorder.Queue(event); }});
    recorder.Finish();
    run.recording = out.str();
    return run;
  }

  // Runs the same polls with the player reading the recording; the user's steps are
  // skipped, since the recording stands for them.
  std::vector<std::string> Replay(const std::string& steps, const std::string& recording) {
    pc::Machine machine;
    machine.SetVideoMode(pc::VideoMode::kEga640x350);
    ScriptPlayer player(machine, Parse(recording));
    std::vector<std::string> seen;
    Walk(machine, steps, seen,
         {[&] { player.OnInputPoll(); }, [&] { player.OnMousePoll(); },
          [&] { player.OnWorkPoll(); }, [](ScriptEvent) {}});
    EXPECT_EQ(player.output_error(), "");
    return seen;
  }

 private:
  struct Hooks {
    std::function<void()> input;
    std::function<void()> mouse;
    std::function<void()> work;
    std::function<void(ScriptEvent)> user;
  };

  void Walk(pc::Machine& machine, const std::string& steps, std::vector<std::string>& seen,
            const Hooks& hooks) {
    std::istringstream in(steps);
    int poll = 0;
    for (std::string step; in >> step;) {
      if (step.size() == 1 && std::string("IiMW").find(step[0]) != std::string::npos) {
        ++poll;
        pc::SetPixel(machine, poll % 640, poll / 640, 1 + poll % 15);
        std::string what(1, step[0]);
        switch (step[0]) {
          case 'I':
          case 'W':
            (step[0] == 'I' ? hooks.input : hooks.work)();
            what += ":" + machine.keyboard.Read();
            break;
          case 'i':
            hooks.input();
            what += machine.keyboard.Waiting() ? ":waiting" : ":-";
            break;
          case 'M':
            hooks.mouse();
            what += ":" + std::to_string(machine.mouse.x()) + "," +
                    std::to_string(machine.mouse.y()) + (machine.mouse.left_down() ? "+" : "");
            break;
        }
        seen.push_back(what);
        continue;
      }
      if (step == "d") {
        hooks.user(Event(ScriptEvent::Kind::kButtonDown));
      } else if (step == "u") {
        hooks.user(Event(ScriptEvent::Kind::kButtonUp));
      } else if (step == "s") {
        ScriptEvent dump = Event(ScriptEvent::Kind::kDump);
        dump.path = dump_path_;
        hooks.user(dump);
      } else if (step.rfind("k:", 0) == 0) {
        const std::optional<std::string> key = pc::ParseKeyName(step.substr(2));
        ASSERT_TRUE(key) << step;
        hooks.user(Event(ScriptEvent::Kind::kKey, *key));
      } else if (step.rfind("m:", 0) == 0) {
        const std::size_t comma = step.find(',');
        hooks.user(Event(ScriptEvent::Kind::kMouse, {}, std::stoi(step.substr(2, comma - 2)),
                         std::stoi(step.substr(comma + 1))));
      } else {
        FAIL() << "unknown step " << step;
      }
    }
  }

  std::string dump_path_;
};

class RecorderTest : public ::testing::Test {
 protected:
  std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  vexa::testing::TempFolder temp_{"vexaplot-recorder"};
  const fs::path& folder_ = temp_.path();
};

// Sessions of the made-up program, each with the user's input at awkward moments.
TEST_F(RecorderTest, ReplayShowsTheProgramWhatItSawWhileRecording) {
  const struct {
    const char* name;
    const char* steps;
  } sessions[] = {
      {"keys between idle polls", "I I k:e I I I k:n k:y I I I I"},
      {"keys faster than the polls", "k:a k:b k:c I I i I I"},
      {"a key still in the buffer holds the next back", "k:a k:b i i i I I I"},
      {"moves are seen only at polls", "m:10,20 m:30,40 I M I m:50,60 M I I M"},
      {"a move back to the same place is no event", "m:10,20 I m:11,20 m:10,20 I I M"},
      {"a key in a drawing after the key that began it", "I k:Enter I W W W k:q W W W I I"},
      {"a key in a drawing after idle polls", "I I I W W k:q W W I"},
      {"a key in a drawing after a key in the buffer", "k:a k:b i W W k:q W I I"},
      {"only one key for each drawing, the next waits", "k:x I W k:q k:w W W W I I"},
      {"a key in a drawing right at its first evaluation", "k:x I k:q W W I"},
      {"a key in a drawing passes moves but not a press", "I m:5,5 k:q W W d k:r W I I M M I"},
      {"a quick click", "I m:100,100 d u I M M i M I I"},
      {"a press held over idle polls", "I d I M M i M i M u M i I"},
      {"a press held at looks at the mouse alone", "I d I M M M M u M M I"},
      {"moves while the button is held", "d I M m:7,8 M i m:9,9 M M u M I"},
      {"a key while the button is held waits for an input poll", "d I M M k:z M i M I u M I"},
      {"a key in a drawing after a look at the mouse", "d I M M k:a M u W W W k:q W I I"},
      {"a release after a look that could not take a key", "d I M k:a M u M i I M I"},
      {"a drawing right after a release", "d I M M u M W W k:q W W I"},
      {"a look at the screen between keys", "I k:a I s I I k:b s s I I"},
      {"a look at the screen while the button is held", "d I M M s M i u M I"},
      {"a look at the screen during a drawing waits", "k:x I W s W k:q W I I"},
  };
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.name);
    Model model((folder_ / "dump.pgm").string());
    const ModelRun recorded = model.Record(session.steps);
    const std::string recorded_dump = Read(folder_ / "dump.pgm");
    fs::remove(folder_ / "dump.pgm");
    const std::vector<std::string> replayed = model.Replay(session.steps, recorded.recording);
    EXPECT_EQ(replayed, recorded.seen) << recorded.recording;
    // The last look at the screen in the replay was taken at the same poll.
    EXPECT_EQ(Read(folder_ / "dump.pgm"), recorded_dump) << recorded.recording;
  }
}

// What the lines are, from the rules: `idle N` counts the polls that found nothing
// before the next event, and a drawing's key is counted from the last poll that took
// events, placed where a replay arms it.
TEST_F(RecorderTest, LinesFollowTheScriptRules) {
  const struct {
    const char* steps;
    const char* lines;
  } cases[] = {
      {"I I k:a I", "idle 2\nkey a\n"},
      {"k:a k:A k:Enter I I I", "key a\nkey A\nkey Enter\n"},
      {"I I I", "idle 3\n"},
      {"m:1,2 m:3,4 I", "mouse 3 4\n"},
      {"k:a I W W k:q W", "key-after-evals 3 q\nkey a\n"},
      {"I I W k:q W", "idle 1\nkey-after-evals 2 q\nidle 1\n"},
      {"I k:q W", "key-after-evals 1 q\nidle 1\n"},
      {"d I M M M u M", "down\nidle 2\nup\n"},
      {"k:Ctrl+Left k:Shift+F10 I I", "key Ctrl+Left\nkey Shift+F10\n"},
  };
  for (const auto& c : cases) {
    Model model((folder_ / "dump.pgm").string());
    EXPECT_EQ(model.Record(c.steps).recording, c.lines) << c.steps;
  }
}

TEST(Recorder, APressOrReleaseTwiceIsQueuedOnce) {
  pc::Machine machine;
  machine.SetVideoMode(pc::VideoMode::kEga640x350);
  std::ostringstream out;
  ScriptRecorder recorder(machine, out);
  EXPECT_FALSE(recorder.button_down_after_queue());
  recorder.Queue(Event(ScriptEvent::Kind::kButtonUp));  // a release without a press
  EXPECT_FALSE(recorder.has_queued_input());
  recorder.Queue(Event(ScriptEvent::Kind::kButtonDown));
  recorder.Queue(Event(ScriptEvent::Kind::kButtonDown));
  EXPECT_TRUE(recorder.button_down_after_queue());
  recorder.OnInputPoll();
  EXPECT_TRUE(machine.mouse.left_down());
  EXPECT_FALSE(recorder.has_queued_input());
}

TEST(Recorder, MovesFromBeforeTheProgramPlacedThePointerAreDropped) {
  pc::Machine machine;
  machine.SetVideoMode(pc::VideoMode::kEga640x350);
  std::ostringstream out;
  ScriptRecorder recorder(machine, out);
  recorder.Queue(Event(ScriptEvent::Kind::kMouse, {}, 100, 100));
  recorder.Queue(Event(ScriptEvent::Kind::kKey, "a"));
  recorder.Queue(Event(ScriptEvent::Kind::kMouse, {}, 200, 200));
  recorder.DropQueuedMoves();
  recorder.OnInputPoll();
  EXPECT_EQ(machine.keyboard.Read(), "a");
  recorder.OnInputPoll();
  recorder.Finish();
  EXPECT_EQ(out.str(), "key a\nidle 1\n");
  EXPECT_EQ(machine.mouse.x(), 320);
}

// A script's last events and the user's that follow replay as one script.
TEST_F(RecorderTest, CarriesOnWhereAScriptEnds) {
  const struct {
    const char* script;
    const char* steps;  // the polls, and the user's input once the script has ended
  } cases[] = {
      {"key a\nidle 2\n", "I I I I I k:b I I"},
      {"down\n", "I M M i k:x M u M I I"},
      {"key a\nkey-after-evals 3 q\n", "I W k:r W W W I W k:s W I"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::istringstream in(c.steps);
    std::vector<std::string> steps;
    for (std::string step; in >> step;) steps.push_back(step);

    pc::Machine machine;
    machine.SetVideoMode(pc::VideoMode::kEga640x350);
    std::ostringstream out;
    ScriptPlayer player(machine, Parse(c.script));
    ScriptRecorder recorder(machine, out);
    bool handed_over = false;
    std::vector<std::string> seen;
    auto after_script_poll = [&] {
      if (!handed_over && player.exhausted()) {
        recorder.ContinueAfter(player);
        handed_over = true;
      }
    };
    for (const std::string& step : steps) {
      if (step == "I" || step == "i") {
        if (!handed_over) {
          player.OnInputPoll();
          after_script_poll();
        }
        // As in the window: a key the script armed for a drawing that has ended
        // goes to the program before the user's input.
        if (handed_over) player.KeepLeftOverKey();
        if (handed_over) recorder.OnInputPoll();
        seen.push_back(step + ":" + (step == "I" ? machine.keyboard.Read() : ""));
      } else if (step == "M") {
        if (!handed_over) {
          player.OnMousePoll();
          after_script_poll();
        }
        if (handed_over) player.KeepLeftOverKey();
        if (handed_over) recorder.OnMousePoll();
        seen.push_back(std::string("M:") + (machine.mouse.left_down() ? "+" : "-"));
      } else if (step == "W") {
        player.OnWorkPoll();
        if (handed_over) recorder.OnWorkPoll();
        seen.push_back("W:" + machine.keyboard.Read());
      } else if (step == "u") {
        recorder.Queue(Event(ScriptEvent::Kind::kButtonUp));
      } else {
        recorder.Queue(Event(ScriptEvent::Kind::kKey, step.substr(2)));
      }
    }
    recorder.Finish();
    ASSERT_TRUE(handed_over);

    pc::Machine again;
    again.SetVideoMode(pc::VideoMode::kEga640x350);
    ScriptPlayer replay(again, Parse(std::string(c.script) + out.str()));
    std::vector<std::string> replayed;
    for (const std::string& step : steps) {
      if (step == "I" || step == "i") {
        replay.OnInputPoll();
        replayed.push_back(step + ":" + (step == "I" ? again.keyboard.Read() : ""));
      } else if (step == "M") {
        replay.OnMousePoll();
        replayed.push_back(std::string("M:") + (again.mouse.left_down() ? "+" : "-"));
      } else if (step == "W") {
        replay.OnWorkPoll();
        replayed.push_back("W:" + again.keyboard.Read());
      }
    }
    EXPECT_EQ(replayed, seen) << out.str();
  }
}

// The program itself, fed by a user with a timing of their own, recorded, and replayed
// headless: the last screen must be the same to the pixel and the palette.
class SessionHost : public pc::HostLink {
 public:
  // A step of the user: this input, after this many polls (input and mouse) since the
  // program took the input of the step before, or this many evaluations since it was
  // given.
  struct Step {
    long polls = 0;
    long evals = 0;
    ScriptEvent event;
  };

  // The session ends with a dump and a screenshot, into these files.
  SessionHost(pc::Machine& machine, std::ostream& out, std::vector<Step> steps,
              const std::string& dump_path, const std::string& screenshot_path)
      : machine_(machine), recorder_(machine, out), steps_(std::move(steps)) {
    ScriptEvent look;
    look.kind = ScriptEvent::Kind::kDump;
    look.path = dump_path;
    steps_.push_back({1, 0, look});
    look.kind = ScriptEvent::Kind::kScreenshot;
    look.path = screenshot_path;
    steps_.push_back({0, 0, look});
    recorder_.on_output = [this](const ScriptEvent& event, bool written) {
      EXPECT_TRUE(written) << event.path;
      if (event.kind == ScriptEvent::Kind::kScreenshot) machine_.break_requested = true;
    };
  }

  void OnInputPoll() override {
    Count();
    User();
    recorder_.OnInputPoll();
    EndIfStuck();
  }
  void OnMousePoll() override {
    Count();
    User();
    recorder_.OnMousePoll();
    EndIfStuck();
  }
  void OnWorkPoll(int /*count*/) override {
    ++evals_;
    User();
    recorder_.OnWorkPoll();
  }
  void OnClockPoll() override { ++machine_.ticks; }

  void Finish() { recorder_.Finish(); }
  bool all_given() const { return next_ >= steps_.size(); }

 private:
  // The user waits for the program to take what they gave it before counting polls.
  void Count() {
    if (!recorder_.has_queued_input()) ++polls_;
  }
  void User() {
    while (next_ < steps_.size() && polls_ >= steps_[next_].polls &&
           evals_ >= steps_[next_].evals) {
      recorder_.Queue(steps_[next_++].event);
      polls_ = 0;
      evals_ = 0;
    }
  }
  // A session that went wrong must still end.
  void EndIfStuck() {
    if (++total_polls_ > 2'000'000) machine_.break_requested = true;
  }

  pc::Machine& machine_;
  ScriptRecorder recorder_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  long polls_ = 0;
  long evals_ = 0;
  long total_polls_ = 0;
};

std::vector<SessionHost::Step> Steps(const std::string& text) {
  // Lines of "polls evals script-line"; the script line gives the event.
  std::vector<SessionHost::Step> steps;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    SessionHost::Step step;
    fields >> step.polls >> step.evals;
    std::string rest;
    std::getline(fields, rest);
    std::vector<ScriptEvent> events;
    for (ScriptEvent& event : Parse(rest)) {
      // A user types a text key by key.
      if (event.kind != ScriptEvent::Kind::kType) {
        events.push_back(event);
        continue;
      }
      for (char c : event.key) {
        ScriptEvent key = event;
        key.kind = ScriptEvent::Kind::kKey;
        key.key = std::string(1, c);
        events.push_back(key);
      }
    }
    for (ScriptEvent& event : events) {
      step.event = event;
      steps.push_back(step);
      step.polls = 0;
      step.evals = 0;
    }
  }
  return steps;
}

TEST_F(RecorderTest, ARecordedSessionOfTheProgramReplaysHeadlessToTheSameScreen) {
  const struct {
    const char* name;
    bool mouse;
    const char* steps;
  } sessions[] = {
      {"keyboard: dialogue, a drawing stopped by q, a zoom, a rotation, a save", false,
       "3 0 key e\n"
       "0 0 key n\n"
       "5 0 key n\n"
       "2 0 type 60\n"
       "1 0 key Enter\n"
       "0 0 key Enter\n"
       "4 0 key Enter\n"
       "2 0 key Enter\n"
       "0 30000 key q\n"
       "0 0 dump stopped.pgm\n"
       "1 0 key Ctrl+Right\n"
       "0 0 key Ctrl+Right\n"
       "2 0 key Ctrl+Right\n"
       "0 0 key Ctrl+Right\n"
       "0 0 key Ctrl+Right\n"
       "1 0 key Ctrl+Right\n"
       "0 0 key Ctrl+Right\n"
       "0 0 key Ctrl+Right\n"
       "0 0 key Ctrl+Right\n"
       "0 0 key Ctrl+Right\n"
       "0 0 key PgDn\n"
       "0 0 key PgDn\n"
       "3 0 key Enter\n"
       "7 0 key PgDn\n"
       "0 0 key Shift+F10\n"
       "3 0 key Right\n"
       "2 0 key Enter\n"
       "0 5000 key x\n"
       "9 0 key r\n"
       "5 0 key Up\n"
       "11 0 key x\n"
       "3 0 key s\n"
       "0 0 line recorded\n"},
      {"mouse: a click that starts the box, moves, a press held, a rotation", true,
       "1 0 key e\n"
       "0 0 key n\n"
       "0 0 key n\n"
       "0 0 line 40\n"
       "0 0 line\n"
       "0 0 line\n"
       "0 0 line\n"
       "5 0 mouse 300 120\n"
       "2 0 down\n"
       "6 0 up\n"
       "4 0 mouse 320 150\n"
       "6 0 mouse 340 160\n"
       "10 0 down\n"
       "3 0 up\n"
       "0 2000 mouse 100 100\n"
       "0 1000 key q\n"
       "0 0 dump stopped.pgm\n"
       "4 0 key r\n"
       "8 0 key x\n"
       "2 0 key s\n"
       "1 0 line recorded\n"},
  };
  for (const auto& session : sessions) {
    SCOPED_TRACE(session.name);
    // Each run works in a folder of its own, where the save writes its files.
    const fs::path recorded = folder_ / "recorded";
    const fs::path replayed = folder_ / "replayed";
    fs::remove_all(recorded);
    fs::remove_all(replayed);
    fs::create_directories(recorded);
    fs::create_directories(replayed);
    const fs::path previous = fs::current_path();

    std::ostringstream recording;
    {
      pc::Machine machine(pc::MachineOptions{session.mouse});
      SessionHost host(machine, recording, Steps(session.steps), "screen.pgm", "screen.png");
      machine.set_host(&host);
      platform::Services services(machine);
      fs::current_path(recorded);
      app::RunProgram(services, nullptr);
      fs::current_path(previous);
      machine.set_host(nullptr);
      host.Finish();
      ASSERT_TRUE(host.all_given()) << recording.str();
    }
    std::ofstream(folder_ / "recording.txt") << recording.str();

    HostOptions options;
    options.headless = true;
    options.no_mouse = !session.mouse;
    options.script_path = (folder_ / "recording.txt").string();
    fs::current_path(replayed);
    EXPECT_EQ(RunHeadless(options), 0);
    fs::current_path(previous);

    for (const char* name : {"stopped.pgm", "screen.pgm", "screen.png", "recorded.prm",
                             "recorded.000", "recorded.003"}) {
      const std::string original = Read(recorded / name);
      EXPECT_FALSE(original.empty()) << name << "\n" << recording.str();
      EXPECT_TRUE(Read(replayed / name) == original) << name << "\n" << recording.str();
    }
  }
}

}  // namespace
}  // namespace vexa::host
