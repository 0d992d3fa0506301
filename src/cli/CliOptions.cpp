#include "CliOptions.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "CliSyntax.h"
#include "Printable.h"
#include "Tr.h"

namespace sondrix::cli {

namespace {

// "--NAME", or a short spelling the table knows ("-h"); "-5" and "-" are not options.
bool IsOptionWord(std::span<const Option> table, std::string_view word) {
  if (word.rfind("--", 0) == 0) return true;
  return std::any_of(table.begin(), table.end(), [&](const Option& o) { return !o.alias.empty() && o.alias == word; });
}

// The row of `table` that `word` names ("--out", "-h", or "--simulate=0,3" for a row that takes its
// value attached); `attachedValue` then holds what follows the "=".
const Option* OptionRow(std::span<const Option> table, std::string_view word, std::optional<std::string_view>& attachedValue) {
  attachedValue.reset();
  const std::size_t eq = word.find('=');
  const std::string_view name = word.substr(0, eq);
  for (const Option& o : table) {
    if (word == o.name || (!o.alias.empty() && word == o.alias)) return &o;
    if (eq != std::string_view::npos && name == o.name && (o.attached || o.either)) {
      attachedValue = word.substr(eq + 1);
      return &o;
    }
  }
  return nullptr;
}

// What is said of a number that did not read: that it is none, then what the row needs; or, for one
// outside the row's bounds, what the row needs (the range is in it).
std::string NumberProblem(const Option& o, std::string_view text, NumberFault fault) {
  switch (fault) {
    case NumberFault::None:
      return {};
    case NumberFault::NotANumber:
      return Arg(translate("sondrix-cli", "%1；%2"), {NotANumberText(o.name, text), NeedsText(o)});
    case NumberFault::OutOfRange:
      break;
  }
  return NeedsText(o);
}

// The value of `o` from `text`; what is wrong with it, or nothing.
std::string ReadValue(const Option& o, std::string_view text, OptionValue& v) {
  v.option = &o;
  v.text = std::string(text);
  switch (o.kind) {
    case ValueKind::None:
      return {};
    case ValueKind::Text:
    case ValueKind::File:
      return text.empty() ? NeedsText(o) : std::string();
    case ValueKind::Integer:
      return NumberProblem(
          o, text, ParseInteger(text, static_cast<long long>(o.min), static_cast<long long>(o.max), v.integer));
    case ValueKind::Number:
      return NumberProblem(o, text, ParseReal(text, o.min, o.max, v.number));
    case ValueKind::Machines:
      return ParseMachineNumbers(text, o.distinct, v.machines) ? std::string() : NeedsText(o);
    case ValueKind::Date: {
      const QDate d = QDate::fromString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                                        QStringLiteral("yyyy-MM-dd"));
      if (!d.isValid()) return NeedsText(o);
      v.dateMs = QDateTime(d, QTime(0, 0)).toMSecsSinceEpoch();  // local midnight
      return {};
    }
  }
  return {};
}

// "[--count N]", "--out FILE.png", "[--simulate[=M,M...]]" without the brackets of its place.
std::string Spelled(const Option& o) {
  std::string s(o.name);
  if (o.kind == ValueKind::None) return s;
  if (o.attached) return s + "[=" + o.value + "]";
  return s + " " + o.value;
}

std::string OptionsSynopsis(std::span<const Option> options) {
  std::string out;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const Option& o = options[i];
    if (o.ends || o.shown == Shown::WithPrevious) continue;
    std::string part = Spelled(o);
    // Rows that go inside this one's brackets.
    for (std::size_t k = i + 1; k < options.size() && options[k].shown == Shown::WithPrevious; ++k)
      part += " [" + Spelled(options[k]) + "]";
    out += " " + (o.shown == Shown::Required ? part : "[" + part + "]");
  }
  return out;
}

// The help text of a row or action in the chosen language.
std::string Explained(const char* text) { return translate("sondrix-cli-help", text); }

// "    --count N  读取 N 次后结束…": the option and its help on one line, so that the help of both
// languages keeps one line per option.
std::string OptionLine(const Option& o) {
  std::string spelled = Spelled(o);
  if (!o.alias.empty()) spelled = std::string(o.alias) + ", " + spelled;
  std::string help = Explained(o.help);
  help.erase(0, help.find_first_not_of(' '));
  constexpr std::size_t kColumn = 24;
  const std::size_t pad = spelled.size() < kColumn ? kColumn - spelled.size() : 2;
  return "    " + spelled + std::string(pad, ' ') + help;
}

bool InCommand(const Action& a, std::string_view command) {
  return a.words == command || (a.words.size() > command.size() && a.words.substr(0, command.size()) == command &&
                                a.words[command.size()] == ' ');
}

}  // namespace

const OptionValue* ParsedArgs::Find(std::string_view name) const {
  for (auto it = given_.rbegin(); it != given_.rend(); ++it)
    if (it->option->name == name) return &*it;
  return nullptr;
}

std::string ParsedArgs::Text(std::string_view name, std::string fallback) const {
  const OptionValue* v = Find(name);
  return v ? v->text : fallback;
}

std::optional<int> ParsedArgs::Integer(std::string_view name) const {
  const OptionValue* v = Find(name);
  if (!v) return std::nullopt;
  return static_cast<int>(v->integer);  // the rows' bounds are within int
}

std::optional<double> ParsedArgs::Number(std::string_view name) const {
  const OptionValue* v = Find(name);
  if (!v) return std::nullopt;
  return v->number;
}

std::optional<std::vector<int>> ParsedArgs::Machines(std::string_view name) const {
  const OptionValue* v = Find(name);
  if (!v) return std::nullopt;
  return v->machines;
}

std::string ParseWords(const Action& action, const Args& words, std::size_t first, ParsedArgs& out,
                       bool stopAtOperand) {
  std::size_t i = first;
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (!IsOptionWord(action.options, w)) {
      if (stopAtOperand) break;
      if (out.operands.size() >= action.maxOperands) return Arg(translate("sondrix-cli", "多余的参数 %1"), {Printable(w)});
      out.operands.push_back(w);
      continue;
    }
    std::optional<std::string_view> attached;
    const Option* o = OptionRow(action.options, w, attached);
    // Before the command an unknown option is one the program does not have; after it, one this
    // form of the command does not take.
    if (o == nullptr)
      return action.words.empty() ? Arg(translate("sondrix-cli", "未知选项 %1"), {Printable(w)})
                                  : Arg(translate("sondrix-cli", "多余的参数 %1"), {Printable(w)});
    // Given twice, one of the two would be dropped unseen.
    if (out.Has(o->name)) return Arg(translate("sondrix-cli", "%1 只能给出一次"), {o->name});
    OptionValue v;
    std::string problem;
    if (o->kind == ValueKind::None || (o->attached && !attached)) {
      v.option = o;  // a flag, or --simulate without its list
    } else if (attached) {
      problem = ReadValue(*o, *attached, v);
    } else if (i + 1 >= words.size()) {
      problem = NeedsText(*o);
    } else {
      problem = ReadValue(*o, words[++i], v);
    }
    if (!problem.empty()) return problem;
    out.Add(std::move(v));
    if (o->ends) {
      ++i;
      break;
    }
  }
  out.next = i;
  return {};
}

NumberFault ParseInteger(std::string_view text, long long min, long long max, long long& value) {
  long long v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ptr != end) return NumberFault::NotANumber;
  if (ec == std::errc::result_out_of_range) return NumberFault::OutOfRange;
  if (ec != std::errc()) return NumberFault::NotANumber;
  if (v < min || v > max) return NumberFault::OutOfRange;
  value = v;
  return NumberFault::None;
}

NumberFault ParseReal(std::string_view text, double above, double max, double& value) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ptr != end) return NumberFault::NotANumber;
  if (ec == std::errc::result_out_of_range) return NumberFault::OutOfRange;
  if (ec != std::errc() || !std::isfinite(v)) return NumberFault::NotANumber;
  if (!(v > above) || v > max) return NumberFault::OutOfRange;
  value = v;
  return NumberFault::None;
}

std::string NotANumberText(std::string_view what, std::string_view text) {
  return Arg(translate("sondrix-cli", "%1：“%2”不是有效的数字"), {what, Printable(text)});
}

bool ParseMachineNumbers(std::string_view text, bool distinct, std::vector<int>& machines) {
  machines.clear();
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    const int m = part.size() == 1 ? part[0] - '0' : -1;
    if (m < 0 || m > 9 || (distinct && std::find(machines.begin(), machines.end(), m) != machines.end())) {
      machines.clear();
      return false;
    }
    machines.push_back(m);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

std::string NeedsText(const Option& o) {
  if (o.needs) return o.needs();
  return Arg(translate("sondrix-cli", "%1 需要 %2"), {o.name, o.value});
}

std::vector<std::size_t> LanguageWords(const Args& words) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--" || !IsOptionWord(ProgramAction().options, w)) break;
    if (w == "--lang") {
      found.push_back(i);
      if (i + 1 < words.size()) found.push_back(++i);
      continue;
    }
    if (w.rfind("--lang=", 0) == 0) {
      found.push_back(i);
      continue;
    }
    std::optional<std::string_view> attached;
    const Option* o = OptionRow(ProgramAction().options, w, attached);
    if (o && o->kind != ValueKind::None && !o->attached && !attached) ++i;  // its value, whatever it looks like
  }
  return found;
}

std::string Synopsis(const Action& action) {
  std::string s = std::string(action.lead) + " " + std::string(action.words);
  if (*action.operands) s += std::string(" ") + action.operands;
  return s + OptionsSynopsis(action.options);
}

std::string ProgramSynopsis() {
  // Wrapped as a terminal of 100 columns shows it; the lines after the first line up under it.
  const std::string indent(7, ' ');
  std::string out = "usage: sondrix-cli";
  std::size_t lineStart = 0;
  std::string endings;
  for (const Option& o : ProgramAction().options) {
    if (o.ends) {
      endings += (endings.empty() ? "" : " | ") + std::string(o.name);
      continue;
    }
    const std::string part = "[" + Spelled(o) + "]";
    if (out.size() - lineStart + 1 + part.size() > 100) {
      out += "\n" + indent;
      lineStart = out.size() - indent.size();
    } else {
      out += " ";
    }
    out += part;
  }
  out += " COMMAND ...\n" + indent + "sondrix-cli " + endings + "\n";
  return out;
}

std::string CommandHelp(std::string_view command, bool options) {
  std::string out;
  std::vector<std::string_view> listed;
  std::string optionLines;
  for (const Action& a : AllActions()) {
    if (!InCommand(a, command)) continue;
    if (!out.empty()) out += '\n';
    out += Synopsis(a);
    if (a.explain) out += "\n" + Explained(a.explain);
    for (const Option& o : a.options) {
      if (!options || o.help == nullptr || std::find(listed.begin(), listed.end(), o.name) != listed.end()) continue;
      listed.push_back(o.name);
      optionLines += "\n" + OptionLine(o);
    }
  }
  return out + optionLines;
}

std::string ProgramHelp() {
  std::string out = ProgramSynopsis() + "\n" + translate("sondrix-cli", "选项：");
  for (const Option& o : ProgramAction().options) out += "\n" + OptionLine(o);
  out += "\n\n" + translate("sondrix-cli", "命令：") + '\n';
  std::string_view previous;
  for (const Action& a : AllActions()) {
    const std::string_view command = a.words.substr(0, a.words.find(' '));
    if (command == previous) continue;
    if (!previous.empty()) out += '\n';  // a blank line between commands
    previous = command;
    out += CommandHelp(command, true) + '\n';
  }
  return out;
}

}  // namespace sondrix::cli
