/*
 * Runs the program as a small state machine over one shared context. The start-up dialogue fills
 * in the adapter and the view or loads a saved picture, and RunProgram then keeps calling the step
 * that the previous step returned. The sizes and steps derived from the view are not updated by
 * themselves, so ComputeGeometry has to run after a change of side or height and before they are
 * used. The loop has no exit of its own; the program ends by an exception that carries the exit
 * status.
 */
#include "app/startup.h"

#include <string>

#include "app/commands.h"
#include "app/panel.h"
#include "display/cursor.h"
#include "display/video.h"
#include "hardware/dos_errors.h"
#include "kernel/escape.h"
#include "picture/picture_files.h"
#include "platform/number_text.h"
#include "render/bands.h"

namespace vexa::app {
namespace {

// A question answered by one key: the key is shown upper-cased and the line ended.
std::string AskKey(state::Context& ctx, std::string_view question) {
  ctx.svc.Print(question);
  ctx.Answer = platform::UpperCase(ctx.svc.WaitKey());
  ctx.svc.PrintLine(ctx.Answer);
  return ctx.Answer;
}

double AskNumberField(state::Context& ctx, std::string_view prompt) {
  return platform::ParseNumber(platform::TextField(ctx.svc.InputLine(prompt)));
}

}  // namespace

void ComputeGeometry(state::Context& ctx) {
  // A height of 350 gives five bands of 70 rows with last row 69; a height of 200 gives bands of
  // 40.
  ctx.BandHeight = static_cast<int16_t>(ctx.PicHeight / 5);
  ctx.BandLast = static_cast<int16_t>(ctx.BandHeight - 1);
  ctx.PicLastX = static_cast<int16_t>(state::Context::PicWidth - 1);
  ctx.PicLastY = static_cast<int16_t>(ctx.PicHeight - 1);
  // One side length spans both directions, so the steps differ when the picture is not as wide as
  // it is high. A side of 2.55 over 465 columns and 350 rows gives about 0.00548 and 0.00729.
  ctx.StepX = kernel::ExtendedQuotient(ctx.view.SideLength, state::Context::PicWidth);
  ctx.StepY = kernel::ExtendedQuotient(ctx.view.SideLength, ctx.PicHeight);
}

NextStep StartUp(state::Context& ctx) {
  platform::Services& svc = ctx.svc;
  // No question below asks for the offset, so it starts at 0 unless a loaded set brings its own.
  ctx.view.ColorOffset = 0;

  svc.ClearScreen();
  svc.SetTextColor(12);
  svc.PrintLine("     *********************************************************************");
  svc.PrintLine("     *        Vexaplot - REVISION " + ctx.Version + "     *");
  svc.PrintLine("     *********************************************************************");
  svc.LineEnd();
  svc.LineEnd();

  svc.SetTextColor(2);
  ctx.PicHeight = plane::kEgaPicHeight;

  for (;;) {
    svc.Print("EGA or CGA (E/C)? ");
    const std::string key = svc.WaitKey();
    // Only the first character counts. An extended key starts with a zero byte, matches neither
    // letter and has the question asked again.
    ctx.Adapter = platform::UpperCase(key.substr(0, 1))[0];
    svc.PrintLine(std::string(1, ctx.Adapter));
    if (ctx.Adapter == 'E') {
      ctx.PicHeight = plane::kEgaPicHeight;
      break;
    }
    if (ctx.Adapter == 'C') {
      ctx.PicHeight = plane::kCgaPicHeight;
      break;
    }
  }

  // Only the EGA is offered a load here, and any key but Y declines it; the L command loads later
  // on either adapter.
  if (ctx.Adapter == 'E') {
    const std::string answer = AskKey(ctx, "Do you want to load a saved picture? ");
    if (answer[0] == 'Y') {
      ctx.FileName =
          platform::TextField(svc.InputLine("Enter filename to load (do not include extension)"));
      const Status loaded = picture::LoadPicture(ctx, ctx.FileName);
      if (loaded) {
        // The loaded view needs its own steps for a later zoom. DrawView is skipped because it
        // would clear the loaded picture and compute it again.
        ComputeGeometry(ctx);
        return NextStep::kPrepareCommands;
      }
      // A set that cannot be loaded is reported and the dialogue goes on.
      svc.PrintLine(hardware::DosErrorText(loaded.error()));
    }
  }

  const std::string trace = AskKey(ctx, "Do you want CURVETRACE (fast mode)? ");
  // On is -1 rather than 1 because the T command flips the value with a bitwise complement, which
  // turns -1 into 0 and back.
  ctx.view.TraceOn = trace[0] == 'Y' ? -1 : 0;

  // A count too large for 16 bits takes the nearest value that fits before the clamp.
  int16_t max_count = platform::RoundToInt16Saturating(
      platform::ParseNumber(svc.InputLine("Enter max number of iterations per point (25 - 1000)")));
  // An entry of 10 becomes 25, and 40000 becomes 32767 and then 1024.
  if (max_count < 25) max_count = 25;
  if (max_count > 1024) max_count = 1024;
  ctx.view.MaxCount = max_count;

  ctx.view.XCoord =
      AskNumberField(ctx, "Enter x coordinate of lower left corner of area to view (-2)");
  // A 0 selects the default, here and in the two fields below, so a corner at exactly 0 has to be
  // entered with the N command, which keeps it.
  if (ctx.view.XCoord == 0) ctx.view.XCoord = plane::kDefaultXCoord;
  ctx.view.YCoord =
      AskNumberField(ctx, "Enter y coordinate of lower left corner of area to view (-1.25)");
  if (ctx.view.YCoord == 0) ctx.view.YCoord = plane::kDefaultYCoord;
  ctx.view.SideLength = AskNumberField(ctx, "Enter length of side (2.55)");
  if (ctx.view.SideLength == 0) ctx.view.SideLength = plane::kDefaultSideLength;

  ComputeGeometry(ctx);
  return NextStep::kDrawView;
}

NextStep DrawView(state::Context& ctx) {
  // The N command and the zoom box change the side but leave the old steps in place.
  ComputeGeometry(ctx);
  display::SetVideoMode(ctx);
  display::ClearScreen(ctx);
  display::ResetPalette(ctx);
  PaintPanel(ctx);
  render::RenderPicture(ctx);
  return NextStep::kPrepareCommands;
}

NextStep PrepareCommands(state::Context& ctx) {
  display::InitCursor(ctx);
  // The legend's rows reach into the keyboard cursor's block on the EGA; the arrow is
  // taken off while they are painted and drawn again over them, so that its first
  // removal leaves the legend whole.
  const bool keyboard_cursor = ctx.cursor.MousePresent == 0;
  if (keyboard_cursor) display::ToggleSprite(ctx);
  PaintKeyLegend(ctx);
  if (keyboard_cursor) display::ToggleSprite(ctx);
  // The command loop leaves for DrawView after any command that finds this non-zero, so a value
  // left from the last zoom would redraw the picture after the next key.
  ctx.Redraw = 0;
  return NextStep::kCommandLoop;
}

int RunProgram(platform::Services& services, render::RenderEngine* engine,
               state::PictureObserver* observer) {
  state::Context ctx(services);
  // Set before StartUp, which can already load a picture. Both pointers may be null and are not
  // owned here.
  ctx.engine = engine;
  ctx.picture_observer = observer;
  // The inner handler reports a run-time error and calls End, whose ProgramEnd only an enclosing
  // try can catch, since a handler beside it would not see it.
  try {
    try {
      NextStep step = StartUp(ctx);
      for (;;) {
        switch (step) {
          case NextStep::kDrawView:
            step = DrawView(ctx);
            break;
          case NextStep::kPrepareCommands:
            step = PrepareCommands(ctx);
            break;
          case NextStep::kCommandLoop:
            step = CommandLoop(ctx);
            break;
        }
      }
    } catch (const platform::RunTimeError& error) {
      services.ReportError(error);
      services.End(1);
    }
  } catch (const platform::ProgramEnd& end) {
    return end.exit_status;
  }
}

}  // namespace vexa::app
