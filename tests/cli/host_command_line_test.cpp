/*
 * Checks how ParseHostOptions turns a list of words into HostOptions and what it says when it
 * refuses them. Words go through Parse, which flattens the Result into a Parsed, so that a case
 * can compare success, fields and message side by side. The cases sit in local tables that pair
 * the words with a predicate over the options or with the exact message expected. The words are
 * passed without a program name in front. The last test parses nothing and searches the usage and
 * version texts instead.
 */
#include "cli/host_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::cli {
namespace {

using host::HostOptions;
using host::MaxThreads;
using host::Scaling;

// After a refusal options still holds its defaults, which look just like a parse of no words, so a
// test has to check ok before it relies on a field. After a success error stays empty.
struct Parsed {
  bool ok = false;
  HostOptions options;
  std::string error;
};

Parsed Parse(const std::vector<std::string>& arguments) {
  Parsed parsed;
  const Result<HostOptions> result = ParseHostOptions(arguments);
  parsed.ok = result.ok();
  // The value is read only when the Result holds one, and the message only when it does not.
  if (result) {
    parsed.options = *result;
  } else {
    parsed.error = result.message();
  }
  return parsed;
}

// Every option, in both spellings where it takes a value, and what it sets.
TEST(HostOptions, EachOptionSetsItsField) {
  const struct {
    std::vector<std::string> arguments;
    // Lambdas without captures convert to this plain pointer. A row vouches only for the fields
    // its lambda names.
    bool (*holds)(const HostOptions&);
  } cases[] = {
      {{},
       [](const HostOptions& o) {
         // Typing 0 is refused for threads, pace and scale alike, so 0 in these fields marks an
         // option that was not given.
         return !o.headless && !o.no_mouse && o.script_path.empty() && o.record_path.empty() &&
                o.threads == 0 && o.pace == 0 && o.scale == 0 && o.scaling == Scaling::kSharp &&
                !o.square_pixels && !o.fullscreen && !o.show_help && !o.show_version;
       }},
      {{"--headless", "--script", "s.txt"},
       [](const HostOptions& o) { return o.headless && o.script_path == "s.txt"; }},
      {{"--script=a b.txt"}, [](const HostOptions& o) { return o.script_path == "a b.txt"; }},
      {{"--record", "r.txt"}, [](const HostOptions& o) { return o.record_path == "r.txt"; }},
      {{"--record=r.txt"}, [](const HostOptions& o) { return o.record_path == "r.txt"; }},
      {{"--no-mouse"}, [](const HostOptions& o) { return o.no_mouse; }},
      {{"--threads", "3"}, [](const HostOptions& o) { return o.threads == 3; }},
      {{"--threads=1"}, [](const HostOptions& o) { return o.threads == 1; }},
      {{"--pace", "100000"}, [](const HostOptions& o) { return o.pace == 100000; }},
      {{"--pace=xt"}, [](const HostOptions& o) { return o.pace > 0; }},
      {{"--scale", "2"}, [](const HostOptions& o) { return o.scale == 2; }},
      {{"--scale=16"}, [](const HostOptions& o) { return o.scale == 16; }},
      {{"--scaling", "nearest"},
       [](const HostOptions& o) { return o.scaling == Scaling::kNearest; }},
      {{"--scaling=linear"}, [](const HostOptions& o) { return o.scaling == Scaling::kLinear; }},
      {{"--square-pixels"}, [](const HostOptions& o) { return o.square_pixels; }},
      {{"--fullscreen"}, [](const HostOptions& o) { return o.fullscreen; }},
      {{}, [](const HostOptions& o) { return o.export_colours == "program"; }},
      {{"--export-colours", "smooth"},
       [](const HostOptions& o) { return o.export_colours == "smooth"; }},
      {{"--export-colours=cyclic"},
       [](const HostOptions& o) { return o.export_colours == "cyclic"; }},
      {{"--help"}, [](const HostOptions& o) { return o.show_help; }},
      {{"--version"}, [](const HostOptions& o) { return o.show_version; }},
      // Help and version need no script, even headless.
      {{"--headless", "--help"}, [](const HostOptions& o) { return o.show_help; }},
  };
  for (const auto& c : cases) {
    std::string words;
    // The joined words name the failing row; the two rows without words leave an empty trace.
    for (const std::string& a : c.arguments) words += a + " ";
    SCOPED_TRACE(words);
    const Parsed parsed = Parse(c.arguments);
    // Stops the test at the first refused row, since the predicate would otherwise judge default
    // options.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(c.holds(parsed.options));
  }
}

// Messages are compared whole, so quotes, ranges and lists of choices in the parser cannot change
// without these rows. Scale takes 1 to 16, hence the neighbours 0 and 17.
TEST(HostOptions, WrongUsesAreRefusedWithTheirMessage) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--script"}, "option '--script' requires an argument"},
      {{"--threads"}, "option '--threads' requires an argument"},
      {{"--no-mouse=yes"}, "option '--no-mouse' doesn't allow an argument"},
      {{"--headless"}, "--headless needs --script FILE"},
      {{"--scale", "0"}, "invalid scale '0' (1 to 16)"},
      {{"--scale", "17"}, "invalid scale '17' (1 to 16)"},
      {{"--scale=two"}, "invalid scale 'two' (1 to 16)"},
      {{"--scaling", "smooth"}, "invalid scaling 'smooth' (sharp, nearest or linear)"},
      {{"--pace", "0"}, "invalid pace '0' (xt, at, 386 or passes a second, 1 to 1000000000)"},
      {{"--window"}, "unrecognized option '--window'"},
      {{"--export-colours", "plaid"}, "invalid colouring 'plaid' (program, smooth or cyclic)"},
  };
  for (const auto& c : cases) {
    // front() needs a word to return, so a row added here must not be empty.
    SCOPED_TRACE(c.arguments.front());
    const Parsed parsed = Parse(c.arguments);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, c.error);
  }
}

// After "--" the word "--help" is an operand, so it is refused instead of showing the help. A lone
// "-" counts as an operand too, while "-x" is looked up as an option.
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
    // The last word is the one refused; in the first row the front would only show "--".
    SCOPED_TRACE(c.arguments.back());
    const Parsed parsed = Parse(c.arguments);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, c.error);
  }
}

// The upper bound comes from MaxThreads() at run time, so the edge values and the message are
// built from it. With a bound of 8, "8" passes, "9" fails and the message ends in " (1 to 8)".
TEST(HostOptions, ThreadCountIsCheckedAgainstItsBounds) {
  const int most = MaxThreads();
  // A bound of at least 4 also keeps the fixed value 3, used in these tests, inside the range.
  EXPECT_GE(most, 4);
  const std::string range = " (1 to " + std::to_string(most) + ")";
  const struct {
    std::string value;
    // The refusal of "100000" holds only while MaxThreads() stays below it. The twenty nines do
    // not fit 64 bits, so they test overflow rather than the range.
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
    // As a separate word, "-2" has to be taken as the value and not as an option, and "" is a
    // value that is present but invalid, not a missing one.
    const Parsed parsed = Parse({"--threads", c.value});
    EXPECT_EQ(parsed.ok, c.ok);
    if (c.ok) {
      // std::stoi runs for accepted rows only: it would read "4x" as 4 and throw on the twenty
      // nines.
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
  // A missing mode is refused and does not fall back to sharp.
  EXPECT_FALSE(Parse({"--scaling"}).ok);
}

// Only fragments are searched for, so the layout and the remaining wording of the help can change
// without touching this test.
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
}  // namespace vexa::cli
