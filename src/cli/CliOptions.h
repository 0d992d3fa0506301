#pragma once
// The command line of sondrix-cli as data, and the one reader of it. Every option of the program and
// of each command is one row of a table (its name, whether and what value it takes, the line that
// explains it); the same rows give the parsing, the value checks, the synopses and the help, and
// find `--lang` before anything is printed. The tables themselves are in CliSyntax.cpp.
// Plain data and functions; any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sondrix::cli {

using Args = std::vector<std::string>;

// What an option's value is.
enum class ValueKind {
  None,      // a flag
  Text,      // any text but an empty one
  File,      // a file name, not empty
  Integer,   // a whole decimal number from min to max
  Number,    // a decimal number above min, at most max
  Machines,  // machine numbers 0..9 separated by commas
  Date,      // a local date YYYY-MM-DD
};

// How an option stands in its synopsis.
enum class Shown {
  Optional,      // [--size WxH]
  Required,      // --out FILE.png
  WithPrevious,  // inside the brackets of the row before it: [--config FILE.ini [--old]]
};

struct Option {
  std::string_view name{};          // "--count"
  ValueKind kind = ValueKind::None;
  const char* value = "";           // the value's name in synopses: "N", "FILE.png"
  double min = 0;                   // Integer: the least; Number: what the value must exceed
  double max = 0;                   // the most
  std::string (*needs)() = nullptr;  // what is said of a missing or unfit value, in the chosen language
  const char* help = nullptr;       // "sondrix-cli-help" text of one line (continued lines indented by 4)
  Shown shown = Shown::Optional;
  bool distinct = false;            // Machines: each machine at most once
  bool attached = false;            // the value is optional and comes only as NAME=VALUE: --simulate[=M,M...]
  bool either = false;              // the value comes as the next word or as NAME=VALUE: --lang
  bool ends = false;                // the rest of the words is not read: --help, --version
  std::string_view alias{};         // another spelling: "-h"
};

// One form of a command: "records list" with its operands and options.
struct Action {
  std::string_view words{};         // the command's name and its sub-command, as typed
  const char* operands = "";        // the synopsis of the words that are not options: "FILE", "RUN_ID"
  std::size_t maxOperands = 0;
  std::span<const Option> options{};
  const char* explain = nullptr;    // "sondrix-cli-help" lines, each indented by four spaces
  const char* lead = "sondrix-cli [OPTIONS]";
};

// The value of an option as read: the text given and what it means by the option's kind.
struct OptionValue {
  const Option* option = nullptr;
  std::string text;
  long long integer = 0;
  double number = 0;
  std::vector<int> machines;
  std::int64_t dateMs = 0;  // Date: local midnight, ms since the epoch
};

class ParsedArgs {
 public:
  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  // The value given for `name`; null when it was not given.
  const OptionValue* Find(std::string_view name) const;
  std::string Text(std::string_view name, std::string fallback = {}) const;
  std::optional<int> Integer(std::string_view name) const;
  std::optional<double> Number(std::string_view name) const;
  std::optional<std::vector<int>> Machines(std::string_view name) const;

  void Add(OptionValue value) { given_.push_back(std::move(value)); }

  std::vector<std::string> operands;
  std::size_t next = 0;  // the first word not read (with stopAtOperand: the command's name)

 private:
  std::vector<OptionValue> given_;
};

// Reads words[first..] against `action`. "--NAME" is an option of the table (with its value), at
// most once; every other word is an operand, up to action.maxOperands. With `stopAtOperand` the reading stops at the
// first operand instead (the program's options before the command); an option marked `ends` stops
// it too. Returns what is wrong, in the chosen language; empty when nothing is.
std::string ParseWords(const Action& action, const Args& words, std::size_t first, ParsedArgs& out,
                       bool stopAtOperand = false);

// The one number reader of the command line: the whole text a decimal number within the bounds.
enum class NumberFault { None, NotANumber, OutOfRange };
NumberFault ParseInteger(std::string_view text, long long min, long long max, long long& value);
template <typename T>
NumberFault ParseInteger(std::string_view text, T min, T max, T& value) {
  long long v = 0;
  const NumberFault fault = ParseInteger(text, min, max, v);
  if (fault == NumberFault::None) value = static_cast<T>(v);
  return fault;
}
// Finite, above `above` and at most `max`.
NumberFault ParseReal(std::string_view text, double above, double max, double& value);
// "--count：“x”不是有效的数字" / "--count: "x" is not a valid number".
std::string NotANumberText(std::string_view what, std::string_view text);

// Machine numbers 0..9 separated by commas ("0,3"); with `distinct`, each at most once.
bool ParseMachineNumbers(std::string_view text, bool distinct, std::vector<int>& machines);

// What is said of a missing or unfit value of `option`.
std::string NeedsText(const Option& option);

// The indices of the words that carry --lang among the leading options (the option and its value,
// or --lang=X), found with the program's table so that a value of another option (--station --lang)
// is never taken for one.
std::vector<std::size_t> LanguageWords(const Args& words);

// Synopsis of one action: "sondrix-cli [OPTIONS] readings [--count N] [--interval MS] [--csv]".
std::string Synopsis(const Action& action);
// The program's own synopsis lines, "usage: sondrix-cli [--machine N] ... COMMAND ...".
std::string ProgramSynopsis();
// Every action of `command`: its synopsis and the lines that explain it, in the chosen language;
// with `options`, also one line for each of its options (first use of a name only).
std::string CommandHelp(std::string_view command, bool options);
// The whole of --help.
std::string ProgramHelp();

}  // namespace sondrix::cli
