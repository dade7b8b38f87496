/*
 * Feeds lists of words to a small OptionTable and checks how they split into values and operands,
 * which message a wrong use gets and how the help is laid out. A row holds its spellings, its
 * number of values, a handler and its help text. Parse calls the handlers in the order of the
 * words and returns what is left over as operands; a handler's error becomes the message of the
 * result. WholeNumber is checked by itself.
 */
#include "cli/option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::cli {
namespace {

// A table of three rows (a flag, one value, three values) and what it makes of words.
struct Fixture {
  bool flag = false;
  std::vector<std::string> seen;
  // The help texts start at column 14: "  -f, --flag" takes 12 characters and two blanks fill the
  // rest.
  OptionTable table{14};
  // The handlers capture this, so a Fixture must not be copied or moved: the new table would still
  // write into the old object.
  Fixture() {
    table.Add({{"--flag", "-f"},
               0,
               [this](const std::vector<std::string>&) {
                 flag = true;
                 return Status();
               },
               "-f, --flag",
               {"a flag"}});
    table.Add({{"--one"},
               1,
               [this](const std::vector<std::string>& v) -> Status {
                 // v[0] relies on the row's count of 1.
                 if (v[0] == "bad") return Status::Error("invalid one 'bad'");
                 seen.push_back(v[0]);
                 return Status();
               },
               "--one V",
               {"one value", "over two lines"}});
    table.Add({{"--three"},
               3,
               [this](const std::vector<std::string>& v) {
                 seen.insert(seen.end(), v.begin(), v.end());
                 return Status();
               },
               "--three A B C",
               {"three values"}});
  }
};

TEST(OptionTable, ValuesOperandsAndTheEndOfTheOptions) {
  Fixture f;
  // Values may begin with '-', so "-5" and "-2" go to their options. "--one=x=y" splits at the
  // first '=' and gives "x=y". The flag is set by "-f"; the "--flag" after "--" is an operand.
  const auto operands = f.table.Parse(
      {"a", "--one", "-5", "-f", "--one=x=y", "--three", "1", "-2", "3", "-", "--", "--flag"});
  ASSERT_TRUE(operands.ok()) << operands.message();
  EXPECT_TRUE(f.flag);
  EXPECT_EQ(f.seen, (std::vector<std::string>{"-5", "x=y", "1", "-2", "3"}));
  EXPECT_EQ(*operands, (std::vector<std::string>{"a", "-", "--flag"}));
}

TEST(OptionTable, WrongUsesGetTheirMessage) {
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--one"}, "option '--one' requires an argument"},
      {{"--three", "1", "2"}, "option '--three' needs 3 arguments"},
      {{"--three=1"}, "option '--three' needs 3 arguments, not one after '='"},
      {{"--flag=yes"}, "option '--flag' doesn't allow an argument"},
      {{"--other=1"}, "unrecognized option '--other=1'"},
      {{"-x"}, "unrecognized option '-x'"},
      {{"--one", "bad"}, "invalid one 'bad'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    Fixture f;
    const auto operands = f.table.Parse(c.arguments);
    ASSERT_FALSE(operands.ok());
    EXPECT_EQ(operands.message(), c.message);
  }
}

// "  --three A B C" is 15 characters long and passes column 14, so its text moves to the next
// line.
TEST(OptionTable, HelpListsEachRowAtItsColumn) {
  Fixture f;
  EXPECT_EQ(f.table.Help(),
            "  -f, --flag  a flag\n"
            "  --one V     one value\n"
            "              over two lines\n"
            "  --three A B C\n"
            "              three values\n");
}

TEST(OptionTable, WholeNumbersAreReadExactlyWithinTheirRange) {
  EXPECT_EQ(*WholeNumber("17", 1, 17), 17);
  EXPECT_EQ(*WholeNumber("-3", -3, 0), -3);
  // "18" and "0" lie just outside 1 to 17. " 2", "2 ", "+2" and "0x10" would be in range if
  // blanks, signs or prefixes were tolerated.
  for (const char* text : {"", "18", "0", "1.5", " 2", "2 ", "+2", "0x10", "99999999999999999999"})
    EXPECT_FALSE(WholeNumber(text, 1, 17).ok()) << text;
}

}  // namespace
}  // namespace vexa::cli
