/*
 * Drives the start-up dialogue and the command screen on a simulated machine and checks the
 * resulting text rows, pixels and context fields. Answers are queued before StartUp runs and are
 * used up in prompt order: single keys for the adapter, the load question (EGA only) and
 * CURVETRACE, then whole lines for count, x, y and side. One answer too many or too few therefore
 * shifts the ones after it. The last test skips the dialogue and compares two machines pixel by
 * pixel, one with only the legend painted and one taken through PrepareCommands.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/panel.h"
#include "display/cursor.h"
#include "display/video.h"
#include "support/test_machine.h"

namespace vexa::app {
namespace {

using testing::TestMachine;
using testing::TextRow;

// Answers the dialogue up to the parameter prompts: EGA, no load, no CURVETRACE.
void QueueEgaNoLoad(TestMachine& t) {
  // Lower case on purpose: the tests expect the echo and the stored adapter in upper case.
  t.host.QueueKey("e");
  t.host.QueueKey("n");
  t.host.QueueKey("n");
}

TEST(StartUp, BannerInColourTwelveAndDialogueInColourTwo) {
  TestMachine t;
  QueueEgaNoLoad(t);
  // Empty lines for count, x, y and side, so each takes its default.
  for (int i = 0; i < 4; ++i) t.host.QueueLine("");
  EXPECT_EQ(StartUp(t.ctx), NextStep::kDrawView);

  EXPECT_EQ(TextRow(t.machine, 0),
            "     *********************************************************************");
  EXPECT_EQ(TextRow(t.machine, 1), "     *        Vexaplot - REVISION 2.31     07/22/87     *");
  EXPECT_EQ(TextRow(t.machine, 2), TextRow(t.machine, 0));
  EXPECT_EQ(TextRow(t.machine, 3), "");
  EXPECT_EQ(TextRow(t.machine, 4), "");
  // Column 10 is a blank between the star and the title, so this also shows that spaces carry the
  // banner's colour.
  EXPECT_EQ(t.machine.text.At(1, 10).attribute, 12);
  EXPECT_EQ(TextRow(t.machine, 5), "EGA or CGA (E/C)? E");
  EXPECT_EQ(t.machine.text.At(5, 0).attribute, 2);
  EXPECT_EQ(TextRow(t.machine, 6), "Do you want to load a saved picture? N");
  EXPECT_EQ(TextRow(t.machine, 7), "Do you want CURVETRACE (fast mode)? N");
  EXPECT_EQ(TextRow(t.machine, 8), "Enter max number of iterations per point (25 - 1000)?");
  EXPECT_EQ(TextRow(t.machine, 9), "Enter x coordinate of lower left corner of area to view (-2)?");
  EXPECT_EQ(TextRow(t.machine, 11), "Enter length of side (2.55)?");
}

TEST(StartUp, AdapterQuestionRepeatsUntilEOrC) {
  TestMachine t;
  // Each rejected key uses up a row: x on row 5, Enter on 6, the extended key on 7, so the
  // accepted c lands on row 8 and CURVETRACE on 9.
  t.host.QueueKey("x");
  t.host.QueueKey("\r");
  t.host.QueueExtended(72);
  t.host.QueueKey("c");
  t.host.QueueKey("y");  // CGA asks no load question: this answers CURVETRACE
  for (int i = 0; i < 4; ++i) t.host.QueueLine("");
  EXPECT_EQ(StartUp(t.ctx), NextStep::kDrawView);
  EXPECT_EQ(t.ctx.Adapter, 'C');
  EXPECT_EQ(TextRow(t.machine, 5), "EGA or CGA (E/C)? X");
  // The prompt is 18 characters long; whatever Enter echoes after it is left open.
  EXPECT_EQ(TextRow(t.machine, 6).substr(0, 18), "EGA or CGA (E/C)? ");
  EXPECT_EQ(TextRow(t.machine, 8), "EGA or CGA (E/C)? C");
  EXPECT_EQ(TextRow(t.machine, 9), "Do you want CURVETRACE (fast mode)? Y");
  EXPECT_EQ(t.ctx.view.TraceOn, -1);
  EXPECT_EQ(t.ctx.PicHeight, 200);
  // A band is a fifth of the picture height: 200 / 5 = 40 here, 350 / 5 = 70 for EGA.
  EXPECT_EQ(t.ctx.BandHeight, 40);
  EXPECT_EQ(t.ctx.PicLastY, 199);
  EXPECT_EQ(t.ctx.StepY, 2.55 / 200);
  EXPECT_EQ(t.ctx.StepX, 2.55 / 465);
}

TEST(StartUp, MaxCountIsRoundedThenClamped) {
  // Text that is no number counts as 0 and ends at the lower limit, 25. The upper limit is 1024,
  // although the prompt says 1000. 25.5 becomes 26, which shows rounding rather than truncation,
  // and 40000, too large for int16_t, must clamp to 1024 instead of wrapping negative.
  const struct {
    const char* typed;
    int16_t expected;
  } cases[] = {
      {"", 25},       {"10", 25},      {"-3", 25},     {"1000", 1000},  {"1024", 1024},
      {"1025", 1024}, {"32767", 1024}, {"100.4", 100}, {"24.5", 25},    {"25.5", 26},
      {"abc", 25},    {"40000", 1024}, {"-40000", 25}, {"1e400", 1024},
  };
  for (const auto& c : cases) {
    TestMachine t(false);
    QueueEgaNoLoad(t);
    t.host.QueueLine(c.typed);
    for (int i = 0; i < 3; ++i) t.host.QueueLine("");
    StartUp(t.ctx);
    EXPECT_EQ(t.ctx.view.MaxCount, c.expected) << "typed '" << c.typed << "'";
  }
}

TEST(StartUp, CoordinatesTakeDefaultsForZero) {
  // Zero means "use the default", so typing 0 for x gives -2. A number is read up to the first
  // character that cannot belong to it: "1,5" gives 1. Leading blanks are skipped, D works as an
  // exponent letter (2D-1 is 0.2), and a negative side is kept as typed.
  const struct {
    const char* x;
    const char* y;
    const char* side;
    double expected_x, expected_y, expected_side;
  } cases[] = {
      {"", "", "", -2, -1.25, 2.55},
      {"0", "0", "0", -2, -1.25, 2.55},
      {"-0.5", "0.25", "-1", -0.5, 0.25, -1},
      {"abc", "1,5", " 3", -2, 1, 3},
      {"1e-3", "-.5", "2D-1", 0.001, -0.5, 0.2},
  };
  for (const auto& c : cases) {
    TestMachine t(false);
    QueueEgaNoLoad(t);
    // Answers the count prompt, which comes before the coordinates.
    t.host.QueueLine("100");
    t.host.QueueLine(c.x);
    t.host.QueueLine(c.y);
    t.host.QueueLine(c.side);
    StartUp(t.ctx);
    EXPECT_EQ(t.ctx.view.XCoord, c.expected_x) << c.x;
    EXPECT_EQ(t.ctx.view.YCoord, c.expected_y) << c.y;
    EXPECT_EQ(t.ctx.view.SideLength, c.expected_side) << c.side;
    EXPECT_EQ(t.ctx.view.ColorOffset, 0);
    EXPECT_EQ(t.ctx.view.TraceOn, 0);
  }
}

TEST(StartUp, EgaGeometryWithTheDefaults) {
  TestMachine t;
  QueueEgaNoLoad(t);
  for (int i = 0; i < 4; ++i) t.host.QueueLine("");
  StartUp(t.ctx);
  EXPECT_EQ(t.ctx.Adapter, 'E');
  EXPECT_EQ(t.ctx.BandHeight, 70);
  EXPECT_EQ(t.ctx.BandLast, 69);
  EXPECT_EQ(t.ctx.PicLastX, 464);
  EXPECT_EQ(t.ctx.PicLastY, 349);
  // The quotient is formed in extended precision and rounded once more when stored; for
  // these values (checked with exact rational arithmetic) that gives the correctly
  // rounded double quotient.
  EXPECT_EQ(t.ctx.StepX, 2.55 / 465);
  EXPECT_EQ(t.ctx.StepY, 2.55 / 350);
  // Equals 465 / 350, width over height, rounded to single precision.
  EXPECT_EQ(t.ctx.Aspect, 1.32857143878936767578125f);
}

TEST(StartUp, LoadQuestionOnlyTakesY) {
  // Any key but y goes on to the CURVETRACE question, Enter and extended keys included.
  for (const std::string& key : {std::string("\r"), std::string("n"), std::string("\0H", 2)}) {
    TestMachine t(false);
    t.host.QueueKey("E");
    // The extended key is a NUL followed by H (code 72); its string is built with an explicit
    // length because the NUL would otherwise end it.
    t.host.QueueKey(key);
    // If the key before it had been taken as a yes, this Y would go to the filename prompt and
    // TraceOn would not become -1.
    t.host.QueueKey("Y");
    for (int i = 0; i < 4; ++i) t.host.QueueLine("");
    EXPECT_EQ(StartUp(t.ctx), NextStep::kDrawView);
    EXPECT_EQ(t.ctx.view.TraceOn, -1);
    EXPECT_EQ(TextRow(t.machine, 7).substr(0, 36), "Do you want CURVETRACE (fast mode)? ");
  }
}

TEST(StartUp, MissingSetAtLoadIsReportedAndTheDialogueGoesOn) {
  TestMachine t;
  t.host.QueueKey("e");
  t.host.QueueKey("y");
  t.host.QueueLine("/nonexistent-folder/none");
  // The failed load does not ask for another name, so this key already answers CURVETRACE. The
  // filename and the error message take rows 7 and 8, which moves that question to row 9.
  t.host.QueueKey("n");
  for (int i = 0; i < 4; ++i) t.host.QueueLine("");
  EXPECT_EQ(StartUp(t.ctx), NextStep::kDrawView);
  EXPECT_EQ(TextRow(t.machine, 7),
            "Enter filename to load (do not include extension)? /nonexistent-folder/none");
  EXPECT_EQ(TextRow(t.machine, 8), "Path not found");
  EXPECT_EQ(TextRow(t.machine, 9), "Do you want CURVETRACE (fast mode)? N");
  // StartUp leaves the machine in text mode, even when it returns kDrawView.
  EXPECT_EQ(t.machine.video_mode(), pc::VideoMode::kText80x25);
}

// The EGA's text rows reach into the keyboard cursor's block at its start position; the
// legend painted there must not be taken apart by the arrow's first move.
TEST(PrepareCommands, TheFirstCursorMoveLeavesTheLegendWhole) {
  for (char adapter : {'E', 'C'}) {
    SCOPED_TRACE(adapter);
    auto prepare = [adapter](TestMachine& t) {
      // StartUp is not run here, so the adapter and height it would leave in the context are set
      // by hand before the mode is switched.
      t.ctx.Adapter = adapter;
      t.ctx.PicHeight = adapter == 'E' ? 350 : 200;
      display::SetVideoMode(t.ctx);
    };
    // The reference picture: same mode and legend, but no cursor ever drawn.
    TestMachine legend_only(false);
    prepare(legend_only);
    PaintKeyLegend(legend_only.ctx);

    TestMachine t(false);
    prepare(t);
    PrepareCommands(t.ctx);
    // With a mouse present the keyboard arrow would not be what is tested, so stop here.
    ASSERT_EQ(t.ctx.cursor.MousePresent, 0);
    // Taking the arrow away must put back what was under it; any legend pixel lost shows up as a
    // difference from the reference.
    display::HideCursor(t.ctx);
    for (int y = 0; y < t.machine.screen_height(); ++y)
      for (int x = 0; x < t.machine.screen_width(); ++x)
        ASSERT_EQ(t.machine.ColorNumberAt(x, y), legend_only.machine.ColorNumberAt(x, y))
            << x << "," << y;
  }
}

}  // namespace
}  // namespace vexa::app
