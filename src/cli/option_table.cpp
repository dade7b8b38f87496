/*
 * Matches command-line words against a table of option rows and runs each matched row's handler,
 * which stores the value straight into a variable the caller owns. Rows are added first, by
 * chained calls that can take the ready-made flag and thread-count rows built here. Parsing then
 * walks the words once, left to right, and hands back the operands, while the help text is laid
 * out from the same rows in the order they were added.
 */
#include "cli/option_table.h"

#include <algorithm>
#include <charconv>

#include "host/host_options.h"

namespace vexa::cli {

OptionTable& OptionTable::Add(OptionRow row) {
  rows_.push_back(std::move(row));
  return *this;
}

// The first row holding the spelling wins if two share it. The pointer leads into rows_, so a
// later Add may invalidate it.
const OptionRow* OptionTable::Find(const std::string& name) const {
  for (const OptionRow& row : rows_) {
    if (std::find(row.names.begin(), row.names.end(), name) != row.names.end()) return &row;
  }
  return nullptr;
}

Result<std::vector<std::string>> OptionTable::Parse(
    const std::vector<std::string>& arguments) const {
  std::vector<std::string> operands;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      operands.insert(operands.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      arguments.end());
      break;
    }
    // A lone "-" conventionally names standard input or output: an operand.
    if (argument.size() < 2 || argument[0] != '-') {
      operands.push_back(argument);
      continue;
    }
    std::string name = argument;
    std::vector<std::string> values;
    bool inline_value = false;
    // Only a "--" word is split, at its first '=': "--a=b=c" gives the value "b=c", and "--a="
    // gives an empty value that still counts as one.
    if (const auto equals = argument.find('=');
        argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      values.push_back(argument.substr(equals + 1));
      inline_value = true;
    }
    const OptionRow* row = Find(name);
    if (!row) return Status::Error("unrecognized option '" + argument + "'");
    if (inline_value && row->values == 0)
      return Status::Error("option '" + name + "' doesn't allow an argument");
    if (inline_value && row->values > 1)
      return Status::Error("option '" + name + "' needs " + std::to_string(row->values) +
                           " arguments, not one after '='");
    // An inline value already fills a one-value row, so nothing more is read. Otherwise ++i
    // consumes the words: three values for an option at index 0 leave i at 3, and the outer loop
    // resumes at 4.
    while (static_cast<int>(values.size()) < row->values) {
      if (i + 1 >= arguments.size()) {
        return Status::Error(row->values == 1 ? "option '" + name + "' requires an argument"
                                              : "option '" + name + "' needs " +
                                                    std::to_string(row->values) + " arguments");
      }
      values.push_back(arguments[++i]);
    }
    // Handlers run as the words are read, so targets set by earlier options keep their new values
    // when a later one fails.
    VEXA_TRY(row->apply(values));
  }
  return operands;
}

std::string OptionTable::Help() const {
  std::string text;
  const std::string indent(static_cast<std::size_t>(help_column_), ' ');
  for (const OptionRow& row : rows_) {
    if (row.label.empty()) continue;
    std::string line = "  " + row.label;
    std::size_t first = 0;
    // The extra 1 keeps a space before the description: with a help column of 24, a 23-character
    // line still fits and a 24-character one does not.
    if (line.size() + 1 > indent.size()) {
      // A long label has its description on the lines below.
      text += line + "\n";
    } else if (!row.help.empty()) {
      line.resize(indent.size(), ' ');
      text += line + row.help[0] + "\n";
      first = 1;
    } else {
      text += line + "\n";
    }
    for (std::size_t k = first; k < row.help.size(); ++k) text += indent + row.help[k] + "\n";
  }
  return text;
}

Result<long> WholeNumber(const std::string& text, long low, long high) {
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // An overflow shows in ec, and trailing text in ptr: "12x" stops at the x, short of end.
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high)
    return Status::Error("out of range");
  return value;
}

// The handler keeps a reference to target, which must outlive the row and its copies.
OptionRow FlagRow(std::vector<std::string> names, bool& target, std::string label,
                  std::vector<std::string> help) {
  return {std::move(names), 0,
          [&target](const std::vector<std::string>&) {
            target = true;
            return Status();
          },
          std::move(label), std::move(help)};
}

OptionRow ThreadsRow(int& target, std::string help) {
  return {{"--threads"},
          1,
          [&target](const std::vector<std::string>& values) -> Status {
            // WholeNumber's own message is dropped here for one that quotes the word and the
            // range.
            const Result<long> threads = WholeNumber(values[0], 1, host::MaxThreads());
            if (!threads)
              return Status::Error("invalid thread count '" + values[0] + "' (1 to " +
                                   std::to_string(host::MaxThreads()) + ")");
            target = static_cast<int>(*threads);
            return Status();
          },
          "--threads N",
          {std::move(help)}};
}

}  // namespace vexa::cli
