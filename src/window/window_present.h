// The window host's presenting room: the SDL window, its renderer and the texture that
// carries the emulated screen to it.
//
// Features:
//  - Opens the window at an integer scale that fits the desktop (or --scale), in the
//    monitor's 4:3 shape or with square pixels, optionally fullscreen.
//  - Shows the machine's screen with the driver's pointer over it, centred with black
//    bars, and builds a new frame only when the picture changed.
//  - Sharp scaling by default: whole factors with nearest sampling into a target
//    texture, then linear filtering to the window; or nearest or linear alone.
//  - The window's icon (the program's own picture of the set) and its title, which
//    shows a short message for a moment.
//  - In text mode, the PC's blinking underline cursor at the print position.
//  - Paces the presents to the display's refresh rate, and looks less often at a screen
//    that has stayed the same for a while.
//  - Follows mode switches (a square-pixel window takes the new size) and toggles
//    fullscreen, keeping the windowed size for the way back.
//  - Maps window points to screen pixels and back, for the mouse, and hides the system
//    pointer over the screen while the driver draws its own.
#pragma once

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "host/host_options.h"
#include "pc/machine.h"
#include "pc/monitor.h"
#include "window/window_view.h"

namespace vexa::window {

using WindowClock = std::chrono::steady_clock;

class WindowPresenter {
 public:
  WindowPresenter(pc::Machine& machine, const host::HostOptions& options);
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  // Opens the window and shows the first frame; a failure says what could not be made
  // and SDL's reason.
  Status Open();

  SDL_Window* window() const { return window_.get(); }
  WindowClock::duration frame_interval() const { return frame_interval_; }
  // How long an idle wait may last: a frame, or several while the screen stays quiet.
  // Input ends a wait at once, so only the program's own pace feels the longer waits,
  // and nothing that paces itself by the input polls is ever quiet.
  WindowClock::duration idle_interval() const;
  WindowClock::time_point last_present() const { return last_present_; }

  // Presents when a frame interval (longer for a quiet screen) has passed, or when a
  // new frame was asked for.
  void PresentIfDue();
  // Shows the machine's screen unless it looks exactly as the frame already shown;
  // with force, shows it anyway.
  void Present(bool force);
  // The window needs a new frame (it was resized, exposed or switched).
  void RequestPresent() { force_present_ = true; }
  // Something happened: the screen is looked at every frame again.
  void NoteActivity() { quiet_presents_ = 0; }

  void ToggleFullscreen();

  // Shows a message after the title for a few seconds.
  void FlashTitle(const std::string& message);
  // What the title says for as long as it holds: the pace, the point under the
  // pointer, a message of the program that waits for a key. Empty for nothing.
  void SetTitleStatus(const std::string& status);

  // The help over the screen, drawn into the window only: the PC's screen and every
  // screenshot stay as they are. The bottom line shows what the title would.
  void ShowHelp(bool shown);
  bool help_shown() const { return help_shown_; }
  void SetHelpBottomLine(const std::string& line);
  // The screen as the window shows it, without the pointer: in the monitor's 4:3 shape
  // sharp-scaled to kShapedShotScale times 640 x 480, or with square pixels as it is.
  pc::Frame ShapedScreen() const;

  // The screen pixel under a window point; over_screen tells whether the point lies
  // on the picture rather than on a black bar.
  ScreenPoint WindowToScreen(int window_x, int window_y, bool& over_screen) const;

  // Hides the system pointer over the screen while the driver draws its own, so that
  // only one pointer shows; over the black bars and without the driver's pointer the
  // system pointer is back.
  void UpdateSystemCursor(bool over_screen);
  void SetSystemCursorHidden(bool hidden);

 private:
  struct WindowDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
  };
  struct RendererDeleter {
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
  };
  struct TextureDeleter {
    void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
  };

  ViewShape CurrentShape() const;
  int ScaleToFitDesktop(ViewShape shape, int margin) const;
  void OutputScale(double& sx, double& sy) const;
  ViewRect CurrentView() const;
  void UpdateSystemCursorFromHost();
  void ScreenSizeChanged(int width, int height);
  bool EnsureTexture(int width, int height);
  bool EnsurePrescaled(int width, int height);
  void DrawScreen(const ViewRect& view);
  void UpdateTitle();
  void DrawHelp(const ViewRect& view);

  pc::Machine& machine_;
  const host::HostOptions& options_;
  const bool mouse_enabled_;

  std::unique_ptr<SDL_Window, WindowDeleter> window_;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
  std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
  // The screen multiplied by whole factors, for the linear step of sharp scaling.
  std::unique_ptr<SDL_Texture, TextureDeleter> prescaled_;
  int prescaled_width_ = 0;
  int prescaled_height_ = 0;
  bool targets_supported_ = false;
  std::string title_message_;
  std::string title_status_;
  std::string shown_title_;
  bool help_shown_ = false;
  std::string help_bottom_line_;
  std::unique_ptr<SDL_Texture, TextureDeleter> help_texture_;
  std::string help_texture_line_;
  WindowClock::time_point title_message_end_;
  int texture_width_ = 0;
  int texture_height_ = 0;
  int scale_ = 1;
  int windowed_width_ = 0;
  int windowed_height_ = 0;
  int screen_width_ = 640;
  int screen_height_ = 350;
  pc::Frame frame_;
  pc::Frame shown_;
  // What the frame on the screen was made from.
  struct LookState {
    uint64_t display_changes = 0;
    int pointer_x = -1;
    int pointer_y = -1;
    bool pointer_shown = false;
    bool text_cursor_on = false;
    pc::Machine::TextCursor text_cursor;
    bool operator==(const LookState&) const = default;
  };
  LookState shown_look_{~uint64_t{0}, -1, -1, false, false, {}};
  bool force_present_ = true;
  int quiet_presents_ = 0;
  bool system_cursor_hidden_ = false;

  WindowClock::duration frame_interval_ = std::chrono::milliseconds(16);
  const WindowClock::time_point start_;
  WindowClock::time_point last_present_;
};

}  // namespace vexa::window
