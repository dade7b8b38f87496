#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"

namespace vexa::cli {

// One option of a command line: its spellings, how many of the following words it
// takes, what it does with them and how the help lists it. The handler checks the
// values and stores them; a failure's message is what the user reads, e.g.
// "invalid scale '0' (1 to 16)".
struct OptionRow {
  std::vector<std::string> names;  // "--help", "-h"; messages name the spelling used
  int values = 0;
  std::function<Status(const std::vector<std::string>& values)> apply;
  // The help line: the option as the user writes it ("--view X Y SIDE") and what it
  // does, one line of text per line of the help. A row without a label is not listed
  // (the help names it together with another).
  std::string label;
  std::vector<std::string> help;
};

// A command line read against a table of options, in the GNU manner: an option of one
// value also takes it as --name=VALUE, every value is the following word whatever it
// looks like (so that "--offset -5" works), a word that is not an option is an
// operand, and "--" makes every later word an operand.
class OptionTable {
 public:
  // help_column: where the help's descriptions begin.
  explicit OptionTable(int help_column) : help_column_(help_column) {}

  OptionTable& Add(OptionRow row);

  // Applies the options in their order; returns the operands, or the first failure
  // with its message.
  Result<std::vector<std::string>> Parse(const std::vector<std::string>& arguments) const;

  // The listed rows, one "  LABEL   DESCRIPTION" line each and the description's
  // further lines under its start.
  std::string Help() const;

 private:
  const OptionRow* Find(const std::string& name) const;

  int help_column_;
  std::vector<OptionRow> rows_;
};

// The value of a whole-number option within [low, high], read exactly (an optional '-',
// digits, nothing else); a failure when the text is no such number. The caller words the
// message, since only it knows what the number is.
Result<long> WholeNumber(const std::string& text, long low, long high);

// A switch that sets target when given.
OptionRow FlagRow(std::vector<std::string> names, bool& target, std::string label,
                  std::vector<std::string> help);

// An option of one word, kept as given: a std::string, or a std::optional<std::string>
// that stays empty when the option is not given.
template <typename Target>
OptionRow TextRow(std::string name, Target& target, std::string label,
                  std::vector<std::string> help) {
  return {{std::move(name)},
          1,
          [&target](const std::vector<std::string>& values) {
            target = values[0];
            return Status();
          },
          std::move(label),
          std::move(help)};
}

// --threads N, as the program and the export commands take it: 1 to host::MaxThreads(),
// and the message gives that range.
OptionRow ThreadsRow(int& target, std::string help);

}  // namespace vexa::cli
