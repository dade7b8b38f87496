#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/monitor.h"
#include "plane/view.h"

// The parts of the window host that do not need SDL: where the emulated screen sits in
// the window, how the window pointer maps to screen pixels, the driver's arrow pointer,
// and which PC keys the host keyboard gives. Keeping them apart from the SDL code lets
// the tests check them without a display server.
namespace vexa::window {

// A rectangle in window (or renderer output) pixels.
struct ViewRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ViewRect&) const = default;
};

// The size the emulated screen is shown at before scaling. A PC monitor shows every
// mode on the same 4:3 tube, so by default 640 x 350 and 640 x 200 both become
// 640 x 480; with square pixels the screen keeps its own pixel size.
struct ViewShape {
  int width = 0;
  int height = 0;
  bool operator==(const ViewShape&) const = default;
};

ViewShape ShapeFor(int screen_width, int screen_height, bool square_pixels);

// The largest rectangle with the shape's aspect that fits the output, centred, so that
// the rest of the output becomes black bars (letterbox or pillarbox).
ViewRect FitShape(ViewShape shape, int output_width, int output_height);

// The screen pixel under a point of the output. Points outside the picture are taken
// to the nearest edge pixel, like a mouse driver keeps its pointer on the screen.
struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint&) const = default;
};
ScreenPoint OutputToScreen(const ViewRect& view, int screen_width, int screen_height,
                           double output_x, double output_y);

// The output point at the centre of a screen pixel, where the host pointer goes when
// the program moves the driver's pointer. OutputToScreen gives the pixel back.
struct OutputPoint {
  double x = 0.0;
  double y = 0.0;
};
OutputPoint ScreenToOutput(const ViewRect& view, int screen_width, int screen_height, int screen_x,
                           int screen_y);

bool ContainsPoint(const ViewRect& view, double x, double y);

// Sharp scaling: the screen is first multiplied by whole factors with nearest-pixel
// sampling, as far as it fits the view on each axis (at least once), and then filtered
// linearly the rest of the way. Every emulated pixel becomes the same block with soft
// edges only where the fraction is, instead of rows 3, 3, 3, 2 pixels high.
struct Prescale {
  int x = 1;
  int y = 1;
  bool operator==(const Prescale&) const = default;
};
Prescale SharpPrescale(int screen_width, int screen_height, int view_width, int view_height);

// A frame sharp-scaled to width x height as the window shows it: the whole factors of
// SharpPrescale by repetition, then bilinear sampling at the pixel centres with the
// edges clamped. At a whole multiple of the frame's size this is plain repetition.
pc::Frame SharpScaleFrame(const pc::Frame& frame, int width, int height);

// The size of the picture F12 saves in the monitor's 4:3 shape: twice 640 x 480, so
// that every EGA row is at least two pixels high before the linear step.
inline constexpr int kShapedShotScale = 2;

// The mouse driver's pointer: a white arrow with a black outline, its tip (the hot
// spot) at its top-left corner. Each row of the pattern is one pixel row: 'B' black,
// 'W' white, anything else leaves the screen as it is.
inline constexpr int kPointerWidth = 11;
inline constexpr int kPointerHeight = 17;
const std::vector<std::string_view>& PointerPattern();

// Draws the pointer over a frame with its tip at (x, y); the parts outside the frame
// are left out. Only the frame shown in the window gets it, never the video memory.
void DrawPointer(pc::Frame& frame, int x, int y);

// What one key press on the host keyboard gives the PC. A key that names a PC key
// (Enter, Left, F1, ...) gives that key with the strongest modifier held, as the BIOS
// ranks them: Alt, then Ctrl, then Shift. A character key typed without Ctrl or Alt
// gives nothing here, because its character comes from the host's text input, which
// follows the keyboard layout; with Ctrl or Alt it gives the control character or the
// Alt scan code, and the text the host may also report for it must be dropped.
struct KeyPress {
  std::optional<std::string> key;  // the PC key string, if the press gives one
  bool drops_text = false;         // the text reported for this press is not typed
};
KeyPress PcKeyForPress(std::string_view name, bool shift, bool ctrl, bool alt);

// The PC key name of a numeric keypad key, given its label ("0".."9", ".", "Enter").
// With Num Lock on the digit and point keys type their characters (as text input), so
// they give no name; with it off they are the cursor keys printed under the digits.
std::optional<std::string_view> KeypadKeyName(std::string_view label, bool num_lock);

// The PC keys for text the host reports as typed (UTF-8): one key per printable ASCII
// character, and one per character of code page 437 above 7Fh (e acute gives 82h,
// the pound sign 9Ch). Other characters have no key on the PC keyboard and are dropped.
std::vector<std::string> PcKeysForText(std::string_view utf8);

// The file name of a screenshot taken at a local time: vexaplot-YYYYMMDD-HHMMSS.png.
std::string ScreenshotName(const std::tm& local_time);

// The screen column of the picture's first column: the panel fills the 170 left of it.
inline constexpr int kPictureLeft = 170;

// The point of the plane that a screen pixel of the picture stands for, as the program
// computes it, as text with as many decimals as tell neighbouring pixels apart ("x
// -2.000 y -1.250"); nothing for a pixel outside the picture (the panel, the rows below
// a CGA picture).
std::optional<std::string> PointText(const plane::View& view, int screen_x, int screen_y);

// The options of the render command that make this view: "--view X Y SIDE --count N
// --offset N", and "--adapter C" for a CGA view, each number in its exact text.
std::string RenderOptionsFor(const plane::View& view);

// The help the window shows over the screen: the program's keys and the window's, one
// line each, at most 80 characters a line and 25 lines, the text screen's size.
const std::vector<std::string>& HelpLines();
inline constexpr int kHelpColumns = 80;
inline constexpr int kHelpRows = 25;

// The help lines drawn in the EGA's 8 x 14 characters on a 640 x 350 frame, light on a
// dark ground, with an extra line at the bottom (the point under the pointer).
pc::Frame HelpFrame(const std::vector<std::string>& lines, const std::string& bottom_line);

}  // namespace vexa::window
