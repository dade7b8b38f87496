#include "app/commands.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "app/panel.h"
#include "app/startup.h"
#include "display/cursor.h"
#include "display/palette_tools.h"
#include "display/zoombox.h"
#include "hardware/dos_errors.h"
#include "hardware/scan_codes.h"
#include "kernel/extended.h"
#include "picture/picture_files.h"
#include "platform/number_text.h"
#include "render/evaluate.h"

namespace vexa::app {

namespace {

namespace scan = hardware::scan;

// Waits for a key or a press of the left button. The button is looked at only while
// no key is waiting; a click counts as Enter once the button is up again.
std::string NextCommand(state::Context& ctx) {
  for (;;) {
    if (ctx.svc.KeyWaiting()) return platform::UpperCase(ctx.svc.ReadKey());
    if (display::LeftButtonDown(ctx)) break;
  }
  display::WaitButtonUp(ctx);
  return "\r";
}

// The keys that move the keyboard cursor, by the code of the extended key after
// upper-casing: the direction handed to CursorStep and how many single steps.
struct CursorMove {
  int code;
  int16_t direction;  // 0 left, 1 down, 2 right, 3 up
  int steps;
};
constexpr std::array<CursorMove, 8> kCursorMoves = {{
    {scan::kLeft, 0, 1},
    {scan::kDown, 1, 1},
    {scan::kRight, 2, 1},
    {scan::kUp, 3, 1},
    {scan::kDel, 0, 20},      // Ctrl+Left, upper-cased
    {scan::kShiftF1, 2, 20},  // Ctrl+Right, upper-cased
    {scan::kPgUp, 3, 15},
    {scan::kPgDn, 1, 15},
}};

void MoveKeyboardCursor(state::Context& ctx, int code) {
  for (const CursorMove& move : kCursorMoves) {
    if (move.code != code) continue;
    // Every step takes the arrow off and draws it again, so it visibly travels.
    for (int n = 0; n < move.steps; ++n) display::CursorStep(ctx, move.direction);
    return;
  }
}

// Reports a failed save or load in the prompt area until a key is pressed.
void ReportFileError(state::Context& ctx, int error_number) {
  ShowMessage(ctx, hardware::DosErrorText(error_number));
  state::NoteWaitingToGoOn(ctx, true);
  ctx.svc.WaitKey();
  state::NoteWaitingToGoOn(ctx, false);
  ClearPrompt(ctx);
}

int16_t ReadInt16(state::Context& ctx, std::string_view prompt) {
  return platform::RoundToInt16Saturating(platform::ParseNumber(PromptLine(ctx, prompt)));
}

double ReadDouble(state::Context& ctx, std::string_view prompt) {
  return platform::ParseNumber(PromptLine(ctx, prompt));
}

// A view value that would not be finite (a zoom near the largest double, or a CGA box
// that reaches below the picture, grown again and again) becomes the largest double of
// its sign, as a typed number too large for a double does, so that no view holds a
// value the parameter file cannot store.
double Saturate(double value) {
  if (std::isfinite(value)) return value;
  return std::copysign(std::numeric_limits<double>::max(), value);
}

// value + step * pixels, evaluated in extended precision and rounded once when stored.
double Offset(double value, double step, int pixels) {
  using kernel::Extended;
  return Saturate(
      static_cast<double>(static_cast<Extended>(value) + static_cast<Extended>(step) * pixels));
}

// Turns the accepted box into the next view, measured with the steps of the current
// one: the new square starts at the first pixel inside the outline at the bottom left,
// and its side is the larger of the inner width and height.
void ZoomToBox(state::Context& ctx) {
  const state::ZoomBox& box = ctx.box;
  const double width = ctx.StepX * (box.BoxX2 - box.BoxX1 - 2);
  const double height = ctx.StepY * (box.BoxY2 - box.BoxY1 - 2);
  ctx.view.SideLength = Saturate(height < width ? width : height);
  ctx.view.XCoord = Offset(ctx.view.XCoord, ctx.StepX, box.BoxX1 + 1 - state::Context::PicLeft);
  ctx.view.YCoord = Offset(ctx.view.YCoord, ctx.StepY, ctx.PicHeight - box.BoxY2);
}

// Enter or a click: on the EGA's panel it edits a palette entry, elsewhere it marks
// the zoom box.
void MarkPoint(state::Context& ctx) {
  display::ReadCursor(ctx);
  if (ctx.cursor.CursorX < state::Context::PicLeft && ctx.Adapter == 'E') {
    display::EditPalette(ctx);
    return;
  }
  display::SelectZoomBox(ctx);
  if (ctx.Answer != "q" && ctx.Answer != "Q") {
    ZoomToBox(ctx);
    ctx.Redraw = -1;
  } else {
    ctx.Redraw = 0;
    display::CancelZoomBox(ctx);
  }
}

}  // namespace

NextStep CommandLoop(state::Context& ctx) {
  for (;;) {
    ctx.Answer = NextCommand(ctx);
    const std::string& answer = ctx.Answer;

    if (answer == "C") {
      // Unlike at start-up the count is not clamped; it is used from the next drawing.
      ctx.view.MaxCount = ReadInt16(ctx, "Enter max count");
      ShowMaxCount(ctx);
      ClearPrompt(ctx);
    } else if (answer == "I") {
      display::ReadCursor(ctx);
      if (ctx.cursor.CursorX >= state::Context::PicLeft) {
        // The cursor's row is taken as a row of one band covering the whole picture,
        // and the count is shown unscaled.
        ctx.BandTop = 0;
        ctx.ColorDivisor = 1;
        render::EvaluatePoint(ctx,
                              static_cast<int16_t>(ctx.cursor.CursorX - state::Context::PicLeft),
                              ctx.cursor.CursorY);
        ShowCount(ctx, ctx.LastCount);
      }
    } else if (answer == "L") {
      ctx.FileName = platform::TextField(PromptLine(ctx, "Load what picture?"));
      // The load checks the whole file set before it changes the screen, so a failed
      // load leaves the picture and the view as they were.
      if (const Status loaded = picture::LoadPicture(ctx, ctx.FileName); !loaded) {
        ReportFileError(ctx, loaded.error());
      } else {
        ComputeGeometry(ctx);
        return NextStep::kPrepareCommands;
      }
    } else if (answer == "N") {
      ctx.view.XCoord = ReadDouble(ctx, "Enter new X");
      ClearPrompt(ctx);
      ctx.view.YCoord = ReadDouble(ctx, "Enter new Y");
      ClearPrompt(ctx);
      ctx.view.SideLength = ReadDouble(ctx, "Enter new side");
      return NextStep::kDrawView;
    } else if (answer == "O") {
      ctx.view.ColorOffset = ReadInt16(ctx, "Enter color offset");
      ShowColorOffset(ctx);
      ClearPrompt(ctx);
    } else if (answer == "Q") {
      ctx.svc.End(0);
    } else if (answer == "R") {
      display::RotateColors(ctx);
    } else if (answer == "S") {
      // The prompt and the echo of the name, however long, are taken off again pixel
      // for pixel, so that neither is in the saved screen nor stays on it.
      const platform::Image under_prompt = SavePromptArea(ctx);
      ctx.FileName = platform::TextField(PromptLine(ctx, "Save file name?"));
      RestorePromptArea(ctx, under_prompt);
      if (const Status saved = picture::SavePicture(ctx); !saved)
        ReportFileError(ctx, saved.error());
    } else if (answer == "T") {
      ctx.view.TraceOn = static_cast<int16_t>(~ctx.view.TraceOn);
      ShowTraceState(ctx);
    } else if (answer.size() == 2 && answer[0] == '\0') {
      // With a mouse the pointer is moved with the mouse only.
      if (ctx.cursor.MousePresent == 0) {
        MoveKeyboardCursor(ctx, static_cast<unsigned char>(answer[1]));
      }
    } else if (answer == "\r") {
      MarkPoint(ctx);
    }

    if (ctx.Redraw != 0) return NextStep::kDrawView;
  }
}

}  // namespace vexa::app
