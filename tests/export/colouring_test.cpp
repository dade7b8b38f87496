// Gradients, the smooth colourings and supersampling of the true-colour export.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "export/colouring.h"
#include "export/export_outcome.h"
#include "export/gradient.h"
#include "export/supersample.h"
#include "support/independent_escape.h"
#include "support/temp_folder.h"

namespace vexa::exporter {
namespace {

using testing::IndependentColorNumber;
using testing::IndependentCount;
using testing::IndependentEgaRgb;

// The sRGB transfer function, written out from its definition.
double IndependentLinear(int level) {
  // The two branches meet between levels 10 and 11: 10 / 255 = 0.0392 takes the straight part, 11
  // / 255 = 0.0431 the power.
  const double c = level / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
// The inverse of IndependentLinear: its threshold 0.0031308 is 0.04045 / 12.92, the same joint
// seen from the light side. Adding 0.5 before the floor rounds to the nearest level, halves
// upwards.
int IndependentLevel(double light) {
  const double c = light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
  return static_cast<int>(std::floor(c * 255 + 0.5));
}

// Keeps a rendered picture in memory so that a test can look at single pixels. Rows carry no
// index, so they must arrive from the top down. Begin does not empty pixels_, so each render needs
// a sink of its own.
class RgbMemorySink : public RgbImageSink {
 public:
  Status Begin(int width, int height, const ImageNotes& notes) override {
    width_ = width;
    height_ = height;
    notes_ = notes;
    return {};
  }
  Status WriteRow(const uint8_t* rgb) override {
    // Three bytes become one 0xRRGGBB number, the form in which the gradients and EGA colours are
    // compared. width_ must already be set by Begin.
    for (int x = 0; x < width_; ++x)
      pixels_.push_back((uint32_t{rgb[3 * x]} << 16) | (uint32_t{rgb[3 * x + 1]} << 8) |
                        rgb[3 * x + 2]);
    return {};
  }
  Status Finish() override { return {}; }

  // Unchecked: x must be below width_ and row y must have been written. The cast comes first so
  // that the product is formed in size_t.
  uint32_t At(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

  int width_ = 0;
  int height_ = 0;
  ImageNotes notes_;
  std::vector<uint32_t> pixels_;
};

TEST(Gradient, RunsEvenlyBetweenItsStopsAndStaysBeyondThem) {
  // The ends are chosen to show the rounding: at 0.25 red is 255 / 2 = 127.5, which must go up to
  // 0x80, while at 0.75 blue is 254 / 2 = 127 exactly, 0x7f.
  const Gradient gradient =
      Gradient::FromStops({{0.0, 0x000000}, {0.5, 0xff0000}, {1.0, 0xff00fe}}).value();
  const struct {
    double t;
    uint32_t rgb;
  } cases[] = {{-1.0, 0x000000}, {0.0, 0x000000}, {0.25, 0x800000}, {0.5, 0xff0000},
               {0.75, 0xff007f}, {1.0, 0xff00fe}, {7.0, 0xff00fe}};
  for (const auto& c : cases) EXPECT_EQ(gradient.At(c.t), c.rgb) << c.t;
  // Its text reads back as the same gradient.
  EXPECT_EQ(gradient.Text(), "0 #000000, 0.5 #ff0000, 1 #ff00fe");
  EXPECT_EQ(Gradient::Parse(gradient.Text()).value(), gradient);
}

TEST(Gradient, FilesAreReadStopByStopAndBadOnesSayWhere) {
  vexa::testing::TempFolder folder("vexaplot-gradient");
  const struct {
    const char* text;
    std::string message;  // empty: read
  } cases[] = {
      {"# fire\n0 #000000\n\n0.5 #FF8000\r\n1 #ffffff\n", ""},
      {"0 #000000\n0.5 orange\n", "line 2: expected POSITION #rrggbb, found '0.5 orange'"},
      {"0 #000000\n1 #fffff\n", "line 2: expected POSITION #rrggbb"},
      {"0 #000000 extra\n1 #ffffff\n", "line 1: expected POSITION #rrggbb"},
      {"0 #000000\n", "a gradient needs at least 2 stops"},
      {"0.5 #000000\n0.2 #ffffff\n", "the positions must not decrease (0.5 before 0.2)"},
      {"0 #000000\n1.5 #ffffff\n", "the position 1.5 is outside 0 to 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = (folder.path() / "g.txt").string();
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before it is read. Binary mode keeps the \r\n of the first case as written.
    std::ofstream(path, std::ios::binary) << c.text;
    const Result<Gradient> gradient = ReadGradientFile(path);
    if (c.message.empty()) {
      ASSERT_TRUE(gradient.ok()) << gradient.message();
      // One expected text serves all readable cases, so a new one must hold these same three
      // stops. Capital hex digits come back in lower case.
      EXPECT_EQ(gradient->Text(), "0 #000000, 0.5 #ff8000, 1 #ffffff");
    } else {
      ASSERT_FALSE(gradient.ok());
      EXPECT_NE(gradient.message().find("the gradient '" + path + "'"), std::string::npos);
      EXPECT_NE(gradient.message().find(c.message), std::string::npos) << gradient.message();
    }
  }
  EXPECT_NE(ReadGradientFile("/nonexistent/g.txt").message().find("cannot read the gradient"),
            std::string::npos);
}

TEST(Supersample, TransferFunctionMatchesItsDefinition) {
  // A level is a byte, so this covers the whole domain, and the second check shows that no level
  // is lost on the way to light and back.
  for (int level = 0; level < 256; ++level) {
    EXPECT_DOUBLE_EQ(LinearFromLevel(static_cast<uint8_t>(level)), IndependentLinear(level));
    EXPECT_EQ(LevelFromLinear(IndependentLinear(level)), level);
  }
}

// A pixel of S samples is the mean in linear light of the S x S pixels of the image S
// times larger, here computed from independent escape counts and EGA colours.
TEST(Supersample, PixelIsTheLinearMeanOfTheFinerPicture) {
  plane::View view = DefaultExportView();
  view.XCoord = -0.7454;
  view.YCoord = 0.1130;
  view.SideLength = 0.0002;
  view.MaxCount = 300;
  view.ColorOffset = 7;
  for (const int samples : {2, 3}) {
    SCOPED_TRACE(samples);
    const int width = 24;
    const int height = 16;
    ExportJob job;
    job.view = view;
    job.samples = samples;
    job.threads = 2;
    // The grid is that of the finer picture, S times the output each way, while the sink receives
    // the reduced size.
    job.grid = GridForSize(view, width * samples, height * samples);
    RgbMemorySink sink;
    ExportControl control;
    ASSERT_EQ(testing::Ended(RenderRgbToSink(job, sink, control)), "done");
    ASSERT_EQ(sink.width_, width);
    ASSERT_EQ(sink.height_, height);
    // The finer picture's grid: its square spans the shorter side.
    const int fine_w = width * samples;
    const int fine_h = height * samples;
    // The quotient is rounded to double before it is widened again, so the long double sums below
    // start from a step that a double can hold.
    const long double step = static_cast<double>(static_cast<long double>(0.0002) / fine_h);
    // The columns left of the square: with 2 samples the finer picture is 48 x 32, so left is 8
    // and column 8 lies at XCoord.
    const int left = (fine_w - fine_h) / 2;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        double light[3] = {0, 0, 0};
        for (int sy = 0; sy < samples; ++sy) {
          for (int sx = 0; sx < samples; ++sx) {
            const int fx = x * samples + sx;
            const int fy = y * samples + sy;
            const double cx = static_cast<double>(-0.7454L + step * (fx - left));
            // Rows count downwards but the imaginary part grows upwards, so the last fine row,
            // fine_h - 1, lies at YCoord.
            const double cy = static_cast<double>(0.1130L + step * (fine_h - 1 - fy));
            const int number = IndependentColorNumber(IndependentCount(cx, cy, 300), 300, 7) & 15;
            const uint32_t rgb = IndependentEgaRgb(view.PaletteMap[number]);
            for (int c = 0; c < 3; ++c) light[c] += IndependentLinear((rgb >> (16 - 8 * c)) & 255);
          }
        }
        const uint32_t got = sink.At(x, y);
        for (int c = 0; c < 3; ++c) {
          // The mean is taken before encoding, and the order matters: half black and half white
          // gives light 0.5, level 188, where averaging the levels would give 128.
          const int expected = IndependentLevel(light[c] / (samples * samples));
          // One level of slack allows for a sum that falls on the other side of a rounding edge.
          ASSERT_NEAR(static_cast<int>((got >> (16 - 8 * c)) & 255), expected, 1)
              << x << "," << y << " channel " << c;
        }
      }
    }
    // Samples must stay the last note; one added after it would fail here.
    EXPECT_EQ(sink.notes_.back(),
              (std::pair<std::string, std::string>("Samples", std::to_string(samples))));
  }
}

// Smooth colouring: the set gets the interior colour, every other pixel the gradient's
// colour at its count plus fraction; the palette gradient holds the screen's colours.
TEST(Smooth, InteriorAndGradientColours) {
  plane::View view = DefaultExportView();
  view.MaxCount = 200;
  Colouring colouring = DefaultColouring(ColouringKind::kSmooth, view);
  colouring.interior = 0x123456;
  // A negative count stands for a point of the set, so the interior colour wins over the gradient.
  EXPECT_EQ(SmoothColour(colouring, view, -1.0), 0x123456u);
  const std::array<uint32_t, 16> colors = DisplayColors(view);
  // Colour number v sits at count ColorOffset + v (MaxCount - ColorOffset) / 15.
  for (int number = 1; number <= 15; ++number)
    EXPECT_EQ(SmoothColour(colouring, view, number * 200.0 / 15), colors[number]) << number;
  // Cyclic: forwards and back once every cycle.
  colouring.kind = ColouringKind::kCyclic;
  colouring.cycle = 40;
  // 0xfe is even, so the halfway colour is exactly 0x7f in each channel and no rounding enters the
  // checks below.
  colouring.gradient = Gradient::FromStops({{0.0, 0x000000}, {1.0, 0xfefefe}}).value();
  EXPECT_EQ(SmoothColour(colouring, view, 0.0), 0x000000u);
  // With a cycle of 40 the gradient's far end is reached at 20: count 10 is halfway up, 30 halfway
  // back, and 80, two whole cycles, is at the start again.
  EXPECT_EQ(SmoothColour(colouring, view, 10.0), 0x7f7f7fu);
  EXPECT_EQ(SmoothColour(colouring, view, 20.0), 0xfefefeu);
  EXPECT_EQ(SmoothColour(colouring, view, 30.0), 0x7f7f7fu);
  EXPECT_EQ(SmoothColour(colouring, view, 80.0), 0x000000u);
}

}  // namespace
}  // namespace vexa::exporter
