// The window host's input room: the host keyboard and mouse turned into the PC's.
//
// Features:
//  - Keys: named keys and the keypad (following Num Lock) become PC keys with the
//    strongest modifier the BIOS knows; typed text follows the host's keyboard layout;
//    AltGr types characters; Ctrl+Break ends the program.
//  - Host keys the program never sees (fullscreen, screenshot), handed to the host in
//    one place, HostKeyFor.
//  - The mouse: window points become screen pixels of the current mode; the left
//    button with a click state machine that holds a quick click until the program has
//    looked at it, and lets go of a click the program never looked at.
//  - While recording, every input goes through the recorder, which hands it to the
//    program one event at a time, as a replay of the recording will.
//  - The user's pointer is never moved. When the program places the driver's pointer,
//    the driver keeps that position until the hand moves the real pointer, and from
//    then on follows the real pointer's absolute position.
#pragma once

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <optional>
#include <string>

#include "host/recorder.h"
#include "host/script.h"
#include "pc/machine.h"
#include "window/window_present.h"

namespace vexa::window {

// The keys the window keeps for itself.
enum class HostKey {
  kToggleFullscreen,  // F11, Alt+Enter
  kScreenshot,        // F12
  kExport,            // Shift+F12
  kHelp,              // F1
  kSlower,            // F7
  kFaster,            // F8
};

// The host key a key press stands for, if any.
std::optional<HostKey> HostKeyFor(const SDL_Keysym& key);

// What the input room asks of the host it serves.
class WindowInputHost {
 public:
  // The user's keys and mouse reach the machine only once a script is used up.
  virtual bool UserInputActive() const = 0;
  virtual bool Recording() const = 0;
  // Carries out a host key (a repeat from a held key may be ignored); returns true
  // when the program should stop waiting for it.
  virtual bool OnHostKey(HostKey key, bool repeat) = 0;
  // Whether the program is selecting a zoom box, where the mouse wheel sizes it.
  virtual bool ZoomBoxUp() const = 0;

 protected:
  ~WindowInputHost() = default;
};

class WindowInput {
 public:
  WindowInput(pc::Machine& machine, WindowPresenter& presenter, host::ScriptRecorder* recorder,
              bool mouse_enabled, WindowInputHost& host);
  WindowInput(const WindowInput&) = delete;
  WindowInput& operator=(const WindowInput&) = delete;

  // Starts the text input and takes the driver's position as the one already followed.
  void Start();

  // Handles every event that is waiting. Returns true when one of them was input the
  // program may be waiting for (a key, a button, the end of the program).
  bool PumpEvents();
  // Waits up to timeout_ms for an event, then handles it and every other one waiting;
  // returns true as PumpEvents does.
  bool WaitForEvents(int timeout_ms);

  // The steps of the click state machine at the program's polls: at a poll for input a
  // deferred press reaches the driver; before a look at the mouse a quick click that
  // has been seen is let go; after it, a button that is down has been seen.
  void BeforeInputPoll();
  void BeforeMousePoll();
  void AfterMousePoll();
  void set_in_input_poll(bool in_poll) { in_input_poll_ = in_poll; }

  // Notes that the program placed the driver's pointer (function 4): the driver stays
  // there until the hand moves.
  void FollowProgramPointer();
  // The script is over: from here on the user's pointer drives the mouse, from the
  // first move of the hand on.
  void HandOverToUser();

 private:
  bool HandleEvent(const SDL_Event& event);
  bool HandleKeyDown(const SDL_KeyboardEvent& event);
  bool HandleText(const char* text);
  void GiveKey(std::string key);
  void QueueRecorded(host::ScriptEvent::Kind kind, int x = -1, int y = -1);
  void ReleaseButton();
  void ApplyDeferredPress();
  void MoveDriverTo(int window_x, int window_y);

  pc::Machine& machine_;
  WindowPresenter& presenter_;
  host::ScriptRecorder* recorder_;
  const bool mouse_enabled_;
  WindowInputHost& host_;

  unsigned seen_position_sets_ = 0;
  // Whether the real pointer moved since the program last placed the driver's.
  bool hand_moved_since_set_ = false;
  bool drops_text_ = false;
  WindowClock::time_point press_time_;
  bool press_seen_ = false;
  bool release_pending_ = false;
  bool press_deferred_ = false;
  bool in_input_poll_ = false;
};

}  // namespace vexa::window
