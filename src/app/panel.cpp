/*
 * Paints the text left of the picture by moving to fixed rows of the text grid and printing values
 * held in the context. PaintPanel lays out the panel for a new drawing, and the smaller functions
 * reprint single rows after a command changes a value. Prompts, replies, counts and messages share
 * rows 11 and 12, so a caller clears them when it is done.
 */
#include "app/panel.h"

#include "platform/number_text.h"

namespace vexa::app {

void PaintPanel(state::Context& ctx) {
  platform::Services& svc = ctx.svc;
  svc.Locate(1, 1);
  svc.Print("Q = Quit");
  ShowColorOffset(ctx);
  ShowTraceState(ctx);
  if (ctx.Adapter == 'E') {
    svc.Locate(14, 1);
    svc.Print("Color Palette");
    // Each number of the legend is printed in the colour it names, so the legend always
    // shows the palette in force; the palette editor finds its cells by these positions.
    for (int group = 0; group < 4; ++group) {
      for (int k = 0; k < 4; ++k) {
        // Groups run across and k runs down: number 6 is group 1, k 2, and stands at row 17,
        // column 5.
        const int number = 4 * group + k;
        svc.Locate(15 + k, 4 * group + 1);
        svc.SetTextColor(number);
        svc.PrintNumber(number);
      }
    }
  }
  svc.Locate(19, 1);
  svc.Print("max cnt = ");
  svc.PrintNumber(ctx.view.MaxCount);
  svc.LineEnd();
  // Nothing on row 25 ends with a line end, so the screen never scrolls.
  svc.Locate(20, 1);
  svc.Print("side length");
  svc.Locate(21, 1);
  svc.Print(platform::FormatSide(ctx.view.SideLength));
  svc.Locate(22, 1);
  svc.Print("x-coord");
  svc.Locate(23, 1);
  svc.Print(platform::FormatCoordinate(ctx.view.XCoord));
  svc.Locate(24, 1);
  svc.Print("y-coord");
  svc.Locate(25, 1);
  svc.Print(platform::FormatCoordinate(ctx.view.YCoord));
}

void ShowColorOffset(state::Context& ctx) {
  platform::Services& svc = ctx.svc;
  svc.Locate(3, 1);
  // The old row is blanked first, or a shorter number would leave digits behind; the line end
  // moves the cursor down, hence the second Locate.
  svc.PrintLine(ctx.Blank);
  svc.Locate(3, 1);
  svc.Print("color offset = ");
  svc.PrintNumber(ctx.view.ColorOffset);
  svc.LineEnd();
}

void ShowTraceState(state::Context& ctx) {
  ctx.svc.Locate(13, 1);
  // The blank after ON covers the last letter of OFF. Any value other than -1 shows as OFF.
  ctx.svc.Print(ctx.view.TraceOn == -1 ? "Trace = ON " : "Trace = OFF");
}

void PaintKeyLegend(state::Context& ctx) {
  platform::Services& svc = ctx.svc;
  ShowColorOffset(ctx);
  if (ctx.cursor.MousePresent == 0) {
    svc.Locate(4, 1);
    svc.PrintLine("Arrow keys move");
    svc.PrintLine("    cursor");
  }
  // The fixed row keeps the legend on rows 6 to 10, just above the prompt, with or without the
  // arrow-key lines.
  svc.Locate(6, 1);
  svc.PrintLine("Enter marks pt");
  svc.PrintLine("C = Chg max count");
  svc.PrintLine("L = Load screen");
  svc.PrintLine("S = Save screen");
  svc.PrintLine("R = Rotate colors");
}

void ShowMaxCount(state::Context& ctx) {
  platform::Services& svc = ctx.svc;
  svc.Locate(19, 1);
  svc.Print("max cnt =      ");
  svc.Locate(19, 1);
  svc.Print("max cnt = ");
  svc.PrintNumber(ctx.view.MaxCount);
  svc.LineEnd();
}

std::string PromptLine(state::Context& ctx, std::string_view prompt) {
  platform::Services& svc = ctx.svc;
  svc.Locate(11, 1);
  svc.PrintLine(prompt);
  svc.Locate(12, 1);
  // The typed text stays on row 12 until ClearPrompt or a restored image removes it.
  return svc.InputLine("");
}

void ClearPrompt(state::Context& ctx) {
  platform::Services& svc = ctx.svc;
  svc.Locate(11, 1);
  svc.PrintLine(ctx.Blank);
  svc.Locate(12, 1);
  svc.PrintLine(ctx.Blank);
}

void ShowCount(state::Context& ctx, int count) {
  ctx.svc.Locate(11, 1);
  ctx.svc.Print(platform::NumberScreen(count) + " iterations");
  ctx.svc.LineEnd();
}

void ShowMessage(state::Context& ctx, std::string_view message) {
  platform::Services& svc = ctx.svc;
  svc.Locate(11, 1);
  svc.PrintLine(ctx.Blank);
  svc.Locate(11, 1);
  // Cut to the width of Blank, so that ClearPrompt can wipe all of it.
  svc.Print(message.substr(0, ctx.Blank.size()));
}

}  // namespace vexa::app
