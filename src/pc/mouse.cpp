/*
 * Answers driver calls from a pointer position that host and program share; both move it through
 * MoveTo, which keeps it within the current screen.
 */
#include "pc/mouse.h"

#include <algorithm>

namespace vexa::pc {

void MouseDriver::SetScreenSize(int width, int height) {
  width_ = width;
  height_ = height;
  MoveTo(x_, y_);
}

void MouseDriver::MoveTo(int x, int y) {
  x_ = std::clamp(x, 0, width_ - 1);
  y_ = std::clamp(y, 0, height_ - 1);
}

MouseRegisters MouseDriver::Call(MouseRegisters in) {
  if (!installed_) return in;
  MouseRegisters out = in;
  switch (in.ax) {
    case 0:  // Reset: pointer hidden, in the middle of the screen.
      out.ax = -1;
      out.bx = 2;
      show_count_ = -1;
      MoveTo(width_ / 2, height_ / 2);
      break;
    case 1:
      // The count stops at 0, while each hide lowers it, so two hides in a row need two shows.
      if (show_count_ < 0) ++show_count_;
      break;
    case 2:
      --show_count_;
      break;
    case 3:
      out.bx = left_down_ ? 1 : 0;
      out.cx = static_cast<int16_t>(x_);
      out.dx = static_cast<int16_t>(y_);
      break;
    case 4:
      MoveTo(in.cx, in.dx);
      ++position_set_count_;
      break;
    default:
      break;
  }
  return out;
}

}  // namespace vexa::pc
