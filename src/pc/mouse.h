#pragma once

#include <cstdint>

#include "hardware/mouse_call.h"

namespace vexa::pc {

using hardware::MouseRegisters;

// A Microsoft-compatible mouse driver, functions 0 to 4, in screen pixels of the
// current graphics mode. The host moves the physical mouse (MoveTo, SetLeftButton);
// the program sees it only through Call.
class MouseDriver {
 public:
  explicit MouseDriver(bool installed = true) : installed_(installed) {}

  bool installed() const { return installed_; }
  void set_installed(bool installed) { installed_ = installed; }

  // Function 0 reset, 1 show, 2 hide, 3 position and buttons, 4 set position.
  // Without a driver every call returns its registers unchanged, so a reset
  // returns AX = 0.
  MouseRegisters Call(MouseRegisters in);

  // The pointer's range follows the video mode (640 x 350, 640 x 200, or the text
  // screen's 640 x 200 virtual pixels).
  void SetScreenSize(int width, int height);

  // Host side: where the user's pointer is (clamped to the range) and the left button.
  void MoveTo(int x, int y);
  void SetLeftButton(bool down) { left_down_ = down; }

  int x() const { return x_; }
  int y() const { return y_; }
  bool left_down() const { return left_down_; }
  // The driver draws its pointer only while the show count is 0.
  bool pointer_visible() const { return installed_ && show_count_ == 0; }
  // Counts calls of function 4 so that a host can follow the program's moves of the pointer.
  unsigned position_set_count() const { return position_set_count_; }

 private:
  bool installed_;
  int width_ = 640;
  int height_ = 200;
  int x_ = 320;
  int y_ = 100;
  bool left_down_ = false;
  int show_count_ = -1;
  unsigned position_set_count_ = 0;
};

}  // namespace vexa::pc
