#pragma once

// The program-wide records: everything the program keeps for the whole run.
//
// Naming: a record or value that the program itself names keeps that name, in mixed
// case with a capital (XCoord, BandTop, PaletteMap, CursorSprite), so that the code
// reads as the program's description does. What this implementation adds around them
// (the services and the engine it is given, the handles of the sub-records, the colour
// table) is written in snake_case (svc, view, cursor, box, color_table.max_count), and
// constants are kCamelCase.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "plane/view.h"
#include "platform/services.h"
#include "platform/types.h"

namespace vexa::render {
class RenderEngine;  // optional helper that evaluates points ahead of the drawing
}

namespace vexa::state {

// Told of every picture the screen comes to show, drawn or loaded, on the program's
// thread: a host that exports what the screen shows keeps the last one.
class PictureObserver {
 public:
  virtual void PictureShown(const plane::View& view) = 0;
  // Told when the program shows a message and waits for any key before it goes on
  // (true), and when the key has come (false): a window can say so, so that the key
  // the user gives to go on is not a command they meant.
  virtual void WaitingToGoOn(bool waiting) { (void)waiting; }

 protected:
  ~PictureObserver() = default;
};

// The keyboard cursor and the mouse.
struct CursorState {
  int16_t CursorX = 0;
  int16_t CursorY = 0;
  int16_t MousePresent = 0;  // non-zero when a mouse driver answered the reset
  platform::Image CursorSprite;
};

// The zoom box, in screen pixels, kept between selections.
struct ZoomBox {
  int16_t BoxX1 = 0;
  int16_t BoxY1 = 0;
  int16_t BoxX2 = 0;
  int16_t BoxY2 = 0;
  int16_t BoxWidth = 0;
  int16_t BoxHeight = 0;
  int16_t BoxDX = 0;
  int16_t BoxDY = 0;
  bool MouseMoved = false;
  int16_t StyleIndex = 0;
};

// Everything the program keeps for the whole run, in one place. Every operation of the
// program takes it by reference; there is no other program state.
struct Context {
  explicit Context(platform::Services& services) : svc(services) {}

  platform::Services& svc;

  // Start-up values.
  plane::ViewParams view;
  char Adapter = 'E';  // 'E' for the EGA, 'C' for the CGA
  static constexpr int16_t PicWidth = plane::kPicWidth;
  int16_t PicHeight = plane::kEgaPicHeight;
  int16_t BandHeight = 70;
  int16_t BandLast = 69;
  int16_t PicLastX = 464;
  int16_t PicLastY = 349;
  static constexpr int16_t PicLeft = 170;
  double StepX = 0.0;
  double StepY = 0.0;
  float Aspect = static_cast<float>(plane::kPicWidth) / plane::kEgaPicHeight;
  std::string Version = "2.31     07/22/87";
  std::string Blank = std::string(19, ' ');
  std::string Answer;
  std::string FileName;
  int16_t Redraw = 0;

  // Start-up tables: the dash patterns of the zoom box outline, each the previous one
  // rotated right by a bit, and the next heading of the region walk.
  std::array<uint16_t, 8> LineStyle = {0xF0F0, 0x7878, 0x3C3C, 0x1E1E,
                                       0x0F0F, 0x8787, 0xC3C3, 0xE1E1};
  std::array<int16_t, 4> NextDir = {1, 2, 3, 0};

  // The band buffer: a column for every picture column and 70 rows, the height of an
  // EGA band, made once whatever the adapter; cell (i, j) at j * 465 + i; -1 marks a
  // cell not yet computed.
  static constexpr int kBandColumns = PicWidth;
  static constexpr int kBandRows = 70;
  std::vector<int16_t> BandColors = std::vector<int16_t>(kBandColumns * kBandRows, -1);
  int16_t& Cell(int i, int j) { return BandColors[j * kBandColumns + i]; }

  // Renderer values.
  int16_t BandTop = 0;
  int16_t ColorDivisor = 1;
  int16_t LastCount = 0;
  std::string RenderKey;
  // The colour number of every escape count 0 to MaxCount under the count limit, offset
  // and divisor it was made for, so that the drawing looks colours up instead of
  // dividing at every point. Made anew whenever one of them differs.
  struct ColorTable {
    int16_t max_count = -1;
    int16_t offset = 0;
    int16_t divisor = 0;
    std::vector<int16_t> colors;
  } color_table;

  // The colour value shown for each colour number.
  plane::PaletteValues PaletteMap{};

  CursorState cursor;
  ZoomBox box;

  // Set by the host to have evaluations computed ahead on several threads; the
  // picture is the same without it.
  render::RenderEngine* engine = nullptr;
  // Set by a host that wants to know what the screen shows.
  PictureObserver* picture_observer = nullptr;
};

// The view the screen shows: the view parameters, the colour map and the adapter.
inline plane::View ShownView(const Context& ctx) {
  plane::View shown;
  static_cast<plane::ViewParams&>(shown) = ctx.view;
  shown.PaletteMap = ctx.PaletteMap;
  shown.adapter = plane::AdapterForLetter(ctx.Adapter);
  return shown;
}

// Tells the host, if it asked, whether the program waits for a key to go on.
inline void NoteWaitingToGoOn(const Context& ctx, bool waiting) {
  if (ctx.picture_observer != nullptr) ctx.picture_observer->WaitingToGoOn(waiting);
}

// Tells the host, if it asked, that the screen now shows the context's view.
inline void NotePictureShown(const Context& ctx) {
  if (ctx.picture_observer != nullptr) ctx.picture_observer->PictureShown(ShownView(ctx));
}

}  // namespace vexa::state
