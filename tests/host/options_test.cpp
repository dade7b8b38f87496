/*
 * Checks how a list of command-line arguments becomes HostOptions, which arguments are refused,
 * and the exact wording of most refusals. The parsing cases go through Parse, which starts from a
 * fresh HostOptions each time, so no case sees what another one set. The last test parses nothing
 * and searches the usage and version texts instead.
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::host {
namespace {

struct Parsed {
  bool ok = false;
  HostOptions options;
  std::string error;
};

// The options come back even when parsing fails, so a field that looks right does not show that
// the arguments were accepted; check ok for that.
Parsed Parse(const std::vector<std::string>& arguments) {
  Parsed parsed;
  parsed.ok = ParseHostOptions(arguments, parsed.options, parsed.error);
  return parsed;
}

TEST(HostOptions, ShortFormsAndTheEndOfTheOptions) {
  EXPECT_TRUE(Parse({"-h"}).options.show_help);
  EXPECT_TRUE(Parse({"-V"}).options.show_version);
  const Parsed ended = Parse({"--no-mouse", "--"});
  EXPECT_TRUE(ended.ok);
  EXPECT_TRUE(ended.options.no_mouse);
  // The program takes no operands, before or after "--".
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } refused[] = {
      {{"--", "--help"}, "unexpected argument '--help'"},
      {{"picture.prm"}, "unexpected argument 'picture.prm'"},
      {{"-"}, "unexpected argument '-'"},
      {{"-x"}, "unrecognized option '-x'"},
  };
  for (const auto& c : refused) {
    // The last argument names the row in a failure, so a row needs at least one.
    SCOPED_TRACE(c.arguments.back());
    const Parsed parsed = Parse(c.arguments);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(HostOptions, ThreadCountIsCheckedAgainstItsBounds) {
  // The bound is asked for at run time: if it is 8, then 8 must pass and 9 must fail. The row
  // 100000 needs a bound below that.
  const int most = MaxThreads();
  EXPECT_GE(most, 4);
  const std::string range = " (1 to " + std::to_string(most) + ")";
  const struct {
    std::string value;
    bool ok;
  } cases[] = {
      {"1", true},
      {std::to_string(most), true},
      {std::to_string(most + 1), false},
      {"0", false},
      {"-2", false},
      {"100000", false},
      {"99999999999999999999", false},
      {"4x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const Parsed parsed = Parse({"--threads", c.value});
    EXPECT_EQ(parsed.ok, c.ok);
    if (c.ok) {
      // Only accepted rows reach std::stoi, which would throw on the twenty-digit value.
      EXPECT_EQ(parsed.options.threads, std::stoi(c.value));
    } else {
      EXPECT_EQ(parsed.error, "invalid thread count '" + c.value + "'" + range);
    }
  }
  EXPECT_EQ(Parse({"--threads=3"}).options.threads, 3);
}

TEST(HostOptions, ScalingIsSharpUnlessChosen) {
  EXPECT_EQ(Parse({}).options.scaling, Scaling::kSharp);
  EXPECT_EQ(Parse({"--scaling", "nearest"}).options.scaling, Scaling::kNearest);
  EXPECT_EQ(Parse({"--scaling=linear"}).options.scaling, Scaling::kLinear);
  EXPECT_EQ(Parse({"--scaling", "sharp"}).options.scaling, Scaling::kSharp);
  const Parsed bad = Parse({"--scaling", "blurry"});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "invalid scaling 'blurry' (sharp, nearest or linear)");
  // The option comes last here, with no value after it.
  EXPECT_FALSE(Parse({"--scaling"}).ok);
}

TEST(HostOptions, HelpListsTheProgramsKeysAndVersionTheLicence) {
  const std::string usage = HostUsage("vexaplot");
  for (const char* text : {"-h, --help", "-V, --version", "--scaling MODE", "rotate the colours",
                           "zoom box", "Alt+Enter", "F12", "man 6 vexaplot"}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(usage.find("README"), std::string::npos);
  EXPECT_NE(HostVersion().find("GPL-3.0-or-later"), std::string::npos);
}

}  // namespace
}  // namespace vexa::host
