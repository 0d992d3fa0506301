// The simulated testers' state as text, and the state file that keeps it between runs: the text's
// format, its parser (whole before anything changes) and writer, and when the file is loaded and
// saved. The file's locking and in-place update are SimStateFile's.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "SimStateFile.h"
#include "SimTester.h"
#include "Printable.h"
#include "Tr.h"

namespace sondrix {

using sim_fields::FieldSpec;
using sim_fields::Normalise;

// State file: a small INI-like text of our own. One section per tester, named by its path; one line
// per field, "NAME=value". Numbers are decimal, separated by commas; texts are bytes with everything
// outside printable ASCII (and '\' and ',') written as \xHH, several texts separated by commas.

namespace {

// Commas and backslashes are escaped because Split() cuts at commas and UnescapeText() reads a
// backslash as the start of an escape. "A,B" becomes "A\x2cB".
std::string EscapeText(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char ch : text) {
    // char may be signed; as a negative number, a byte from 0x80 up would give an index outside
    // kDigits.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != ',') {
      out.push_back(ch);
    } else {
      out += "\\x";
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0xF]);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes EscapeText() on one part, after Split() has cut the value, so an escaped comma cannot
// split a text. Bytes other than a backslash are taken as they stand. A backslash has to begin a
// full \xHH, or the whole text is refused.
std::optional<std::string> UnescapeText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    // An escape needs four characters, so "\x2" at the end of the text is refused before its
    // digits are read.
    if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
    const int hi = HexDigit(text[i + 2]), lo = HexDigit(text[i + 3]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "\x2c" this is 2 * 16 + 12 = 44, the comma.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 3;
  }
  return out;
}

// Gives one part more than there are commas, empty ones included: "" yields one empty part and ","
// yields two. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}

// Reads a field's value in the shape its encoding asks for. The number of parts must match
// exactly, so a channel list that is one value short is refused, not filled up.
std::optional<CommandValue> ParseValue(const CommandSpec& spec, std::string_view text) {
  CommandValue v;
  const std::size_t numbers = NumberCount(spec.encoding);
  const std::size_t texts = TextCount(spec.encoding);
  const auto parts = Split(text);
  if (parts.size() != numbers + texts) return std::nullopt;
  for (std::string_view p : parts) {
    if (numbers) {
      // Six digits at most keep n within 999999, far from overflow. Signs and spaces are refused.
      if (p.empty() || p.size() > 6) return std::nullopt;
      std::int32_t n = 0;
      for (char c : p) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
      }
      v.numbers.push_back(n);
    } else {
      auto t = UnescapeText(p);
      if (!t) return std::nullopt;
      v.texts.push_back(std::move(*t));
    }
  }
  // Brings the value into the form the tester itself would hold, as Receive() does by decoding the
  // report it stores.
  return Normalise(spec, v);
}

// The conditions of a tester a state file may set besides its fields: for scripts and training,
// a tester that is mute, unplugged, slow, late or chatty from the start.
struct TesterConditions {
  // An empty optional means the file did not name the key, and the tester keeps its present
  // setting.
  std::optional<bool> muted, plugged;
  std::optional<int> answerDelayMs, jitterMs, seed, lateEvery, extraEvery, lateCopyEvery;
};

// Has to list the same keys as ParseCondition(), which takes whatever it does not recognise for
// extra_every.
bool IsConditionKey(std::string_view key) {
  return key == "muted" || key == "plugged" || key == "answer_delay_ms" || key == "jitter_ms" || key == "seed" ||
         key == "late_every" || key == "extra_every" || key == "late_copy_every";
}

// Decimal digits only, at most `max`.
std::optional<int> ParseCount(std::string_view text, int max) {
  // The length is checked first so that n cannot overflow before it is compared with `max`.
  // Leading zeros count towards the six digits.
  if (text.empty() || text.size() > 6) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > max) return std::nullopt;
  return n;
}

bool ParseCondition(std::string_view key, std::string_view text, TesterConditions& c) {
  if (key == "muted" || key == "plugged") {
    if (text != "0" && text != "1") return false;
    (key == "muted" ? c.muted : c.plugged) = text == "1";
    return true;
  }
  const bool delay = key == "answer_delay_ms" || key == "jitter_ms";
  // Delays go up to 60000 ms, the seed to 999999 and the "every Nth" counts to 100000.
  // late_every=0 is valid and turns that fault off.
  const auto n = ParseCount(text, delay ? 60000 : (key == "seed" ? 999999 : 100000));
  if (!n) return false;
  if (key == "answer_delay_ms") c.answerDelayMs = *n;
  else if (key == "jitter_ms") c.jitterMs = *n;
  else if (key == "seed") c.seed = *n;
  else if (key == "late_every") c.lateEvery = *n;
  else if (key == "late_copy_every") c.lateCopyEvery = *n;
  else c.extraEvery = *n;
  return true;
}

// Writes what ParseValue() reads. Two empty texts come out as ",", which Split() turns back into
// two empty parts, so the count still fits.
std::string FormatValue(const CommandValue& v) {
  std::string out;
  for (std::size_t i = 0; i < v.numbers.size(); ++i) out += (i ? "," : "") + std::to_string(v.numbers[i]);
  for (std::size_t i = 0; i < v.texts.size(); ++i) out += (i ? "," : "") + EscapeText(v.texts[i]);
  return out;
}

// The keys of the process behind a tester's readings (SimProcess), and the runs it has made.
struct ProcessKeys {
  // As in TesterConditions, a key the file leaves out stays empty and changes nothing.
  std::optional<std::vector<double>> sigma, offset;
  std::optional<double> drift, stepSize, outlierRate;
  std::optional<std::int64_t> stepAtRun, runs;
  std::optional<std::uint32_t> seed;
};

// ParseProcessKey() reads any key it does not recognise as a run number, so this test must come
// before it.
bool IsProcessKey(std::string_view key) {
  return key == "noise_sigma" || key == "offset" || key == "drift_per_run" || key == "step_at_run" ||
         key == "step_size" || key == "outlier_rate" || key == "process_seed" || key == "process_run";
}

// A decimal number ("-1.25", "3"), no exponent, within ±max.
std::optional<double> ParseDecimal(std::string_view text, double max) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  double v = 0;
  // The fixed format stops at an exponent, so "1e3" leaves "e3" unread and fails the test for the
  // end of the text. from_chars also accepts "inf" and "nan", and a NaN would pass the comparison
  // with `max`, hence isfinite.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || std::fabs(v) > max) return std::nullopt;
  return v;
}

bool ParseProcessKey(std::string_view key, std::string_view text, ProcessKeys& k) {
  if (key == "noise_sigma" || key == "offset") {
    // One value for every channel, or one per channel.
    std::vector<double> values;
    for (std::string_view part : Split(text)) {
      const auto v = ParseDecimal(part, 65535);
      // An offset may be negative, but a sigma is a spread and may not.
      if (!v || (key == "noise_sigma" && *v < 0)) return false;
      values.push_back(*v);
    }
    // PerChannel() applies a single value to all channels and wraps around a list that is too
    // short, so lengths in between are refused here.
    if (values.size() != 1 && values.size() != static_cast<std::size_t>(kChannels)) return false;
    (key == "noise_sigma" ? k.sigma : k.offset) = std::move(values);
    return true;
  }
  if (key == "drift_per_run" || key == "step_size") {
    const auto v = ParseDecimal(text, 65535);
    if (!v) return false;
    (key == "drift_per_run" ? k.drift : k.stepSize) = *v;
    return true;
  }
  if (key == "outlier_rate") {
    const auto v = ParseDecimal(text, 1);
    // ParseDecimal() bounds the size on both sides of zero; a probability also needs the lower end
    // at 0.
    if (!v || *v < 0) return false;
    k.outlierRate = *v;
    return true;
  }
  if (key == "process_seed") {
    const auto n = ParseCount(text, 999999);
    if (!n) return false;
    k.seed = static_cast<std::uint32_t>(*n);
    return true;
  }
  // step_at_run, process_run: run numbers.
  if (text.empty() || text.size() > 12) return false;
  // Twelve digits at most fit a 64-bit integer with room to spare, so the loop cannot overflow.
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  (key == "step_at_run" ? k.stepAtRun : k.runs) = n;
  return true;
}

// Shortest decimal text that reads back as the same double.
std::string DecimalText(double v) {
  char buf[64];
  // The fixed format matters because ParseDecimal() refuses exponents: the default form would
  // write 0.00001 as "1e-05".
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string DecimalsText(const std::vector<double>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + DecimalText(values[i]);
  return out;
}

}  // namespace

// Holds stateMutex_ throughout, the wait for the lock included, and takes the testers' mutex
// inside it through LoadStateText() and StateText(). That is the one permitted order of the two.
bool SimBackend::OpenStateFile(const std::string& path, std::chrono::milliseconds wait, std::string& error) {
  std::lock_guard stateLock(stateMutex_);
  // An earlier state file is let go first, without saving, so no state file is open after a call
  // that fails.
  stateFile_.reset();
  std::string text, why;
  auto file = SimStateFile::Open(path, wait, text, why);
  if (!file) {
    error = Arg(translate("SimBackend", "模拟测试仪状态：%1"), {why});
    return false;
  }
  if (!LoadStateText(text, path, error)) return false;  // the file goes unlocked and untouched
  stateFile_ = std::move(file);
  // The baseline is the state after loading, not the file's own text. Lines that merely look
  // different from what StateText() writes therefore do not make a save due.
  savedState_ = StateText();
  return true;
}

std::string SimBackend::StateFile() const {
  std::lock_guard lock(stateMutex_);
  return stateFile_ ? stateFile_->Path() : std::string();
}

void SimBackend::DiscardStateChanges() {
  std::lock_guard lock(stateMutex_);
  // Releases the lock as well. The testers keep their state, and a later SaveState() finds no file
  // and reports success.
  stateFile_.reset();
}

// Holds the testers' mutex from parsing to the last assignment, so no exchange sees half a load.
// It must not take stateMutex_, which OpenStateFile() already holds when it calls this.
bool SimBackend::LoadStateText(std::string_view text, const std::string& name, std::string& error) {
  std::lock_guard lock(shared_->mutex);
  std::istringstream in{std::string(text)};
  // Parsed in full first, so a bad file changes nothing.
  std::map<std::string, std::map<std::string, CommandValue>> sections;
  std::map<std::string, TesterConditions> conditions;
  std::map<std::string, ProcessKeys> processes;
  std::string line, section;
  // Comments and blank lines are counted too, so the number in a message is the line's place in
  // the text.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const std::string at = std::to_string(number);
    if (line[0] == '[') {
      if (line.back() != ']') {
        error = Arg(translate("SimBackend", "%1:%2: 节标题行无效"), {Printable(name), at});
        return false;
      }
      section = line.substr(1, line.size() - 2);
      sections[section];
      continue;
    }
    const auto eq = line.find('=');
    // "[]" leaves the section name empty, so keys below it are refused like keys ahead of the
    // first section. Spaces are not trimmed: "MASK =0" names the unknown field "MASK ".
    if (eq == std::string::npos || section.empty()) {
      error = Arg(translate("SimBackend", "%1:%2: 应为某个 [节] 中的 NAME=value"), {Printable(name), at});
      return false;
    }
    const std::string key = line.substr(0, eq);
    // StateText() writes this line for the reader; a tester's machine number is not changed by
    // loading.
    if (key == "machine") continue;  // informational
    if (IsConditionKey(key)) {
      if (!ParseCondition(key, std::string_view(line).substr(eq + 1), conditions[section])) {
        error = Arg(translate("SimBackend", "%1:%2: %3 的值无效"), {Printable(name), at, Printable(key)});
        return false;
      }
      continue;
    }
    if (IsProcessKey(key)) {
      if (!ParseProcessKey(key, std::string_view(line).substr(eq + 1), processes[section])) {
        error = Arg(translate("SimBackend", "%1:%2: %3 的值无效"), {Printable(name), at, Printable(key)});
        return false;
      }
      continue;
    }
    const CommandSpec* spec = FieldSpec(key);
    // A field that has just a GET is refused like an unknown name, since the fields a tester
    // stores are those with a SET.
    if (!spec || spec->direction != CommandDirection::Set) {
      error = Arg(translate("SimBackend", "%1:%2: 未知字段 %3"), {Printable(name), at, Printable(key)});
      return false;
    }
    auto value = ParseValue(*spec, std::string_view(line).substr(eq + 1));
    if (!value) {
      error = Arg(translate("SimBackend", "%1:%2: %3 的值无效"), {Printable(name), at, Printable(key)});
      return false;
    }
    // When a key is repeated, the last value wins.
    sections[section][key] = std::move(*value);
  }
  // Nothing below can fail. Sections that match no tester's path are passed over here, though
  // their lines had to parse like the others.
  for (auto& t : testers_) {
    if (const auto c = conditions.find(t->path); c != conditions.end()) {
      if (c->second.muted) t->muted = *c->second.muted;
      // Only a real change counts. Unplugging raises the generation, while plugging back in leaves
      // it alone, in keeping with the rule that handles opened before an unplug stay dead.
      if (c->second.plugged && *c->second.plugged != t->plugged) {
        t->plugged = *c->second.plugged;
        if (!t->plugged) ++t->generation;
      }
      // Starts from the present faults so that unnamed ones survive. Setting them starts the
      // jitter's sequence anew, even if the section named none of them.
      SimFaults f = t->faults;
      if (c->second.answerDelayMs) f.answerDelayMs = *c->second.answerDelayMs;
      if (c->second.jitterMs) f.jitterMs = *c->second.jitterMs;
      if (c->second.seed) f.seed = static_cast<std::uint32_t>(*c->second.seed);
      if (c->second.lateEvery) f.lateEvery = *c->second.lateEvery;
      if (c->second.extraEvery) f.extraEvery = *c->second.extraEvery;
      if (c->second.lateCopyEvery) f.lateCopyEvery = *c->second.lateCopyEvery;
      t->SetFaults(f);
    }
    if (const auto k = processes.find(t->path); k != processes.end()) {
      SimProcess& p = t->process;
      if (k->second.sigma) p.sigma = *k->second.sigma;
      if (k->second.offset) p.offset = *k->second.offset;
      if (k->second.drift) p.driftPerRun = *k->second.drift;
      if (k->second.stepAtRun) p.stepAtRun = *k->second.stepAtRun;
      if (k->second.stepSize) p.stepSize = *k->second.stepSize;
      if (k->second.outlierRate) p.outlierRate = *k->second.outlierRate;
      if (k->second.seed) p.seed = *k->second.seed;
      if (k->second.runs) t->processRuns = *k->second.runs;
      // Without a last reading, NextReadings() starts a new run at the next request, whatever the
      // pause. With process_run=12 that request reads run 12 and leaves the count at 13.
      t->lastReading.reset();
    }
    const auto it = sections.find(t->path);
    if (it == sections.end()) continue;
    for (auto& [key, value] : it->second) t->fields[key] = value;
  }
  return true;
}

// SaveState() compares this text to decide whether a save is due, so it must hold nothing that
// varies while the state stays the same. Readings fixed by FixReadings() are not part of it.
std::string SimBackend::StateText() const {
  std::lock_guard lock(shared_->mutex);
  std::ostringstream out;
  for (const auto& t : testers_) {
    out << "\n[" << t->path << "]\nmachine=" << t->machine << "\n";
    for (const auto& [key, value] : t->fields) out << key << "=" << FormatValue(value) << "\n";
    // Faults only when set, so a file of a well-behaved tester carries none.
    if (t->muted) out << "muted=1\n";
    // Leaving a key out also clears it from the file: MergeStateText() drops the old plugged=0
    // line once the tester is plugged in again.
    if (!t->plugged) out << "plugged=0\n";
    if (t->faults.answerDelayMs) out << "answer_delay_ms=" << t->faults.answerDelayMs << "\n";
    if (t->faults.jitterMs) out << "jitter_ms=" << t->faults.jitterMs << "\n";
    if (t->faults.seed) out << "seed=" << t->faults.seed << "\n";
    if (t->faults.lateEvery) out << "late_every=" << t->faults.lateEvery << "\n";
    if (t->faults.extraEvery) out << "extra_every=" << t->faults.extraEvery << "\n";
    if (t->faults.lateCopyEvery) out << "late_copy_every=" << t->faults.lateCopyEvery << "\n";
    // The process only when it has one; its run count so the next program goes on from there.
    const SimProcess& p = t->process;
    if (!p.sigma.empty()) out << "noise_sigma=" << DecimalsText(p.sigma) << "\n";
    if (!p.offset.empty()) out << "offset=" << DecimalsText(p.offset) << "\n";
    if (p.driftPerRun != 0) out << "drift_per_run=" << DecimalText(p.driftPerRun) << "\n";
    // The run of a step has no effect without a size, so the two are written together or not at
    // all.
    if (p.stepSize != 0) out << "step_at_run=" << p.stepAtRun << "\nstep_size=" << DecimalText(p.stepSize) << "\n";
    if (p.outlierRate != 0) out << "outlier_rate=" << DecimalText(p.outlierRate) << "\n";
    if (p.seed != 0) out << "process_seed=" << p.seed << "\n";
    // A count above zero is kept even without an active process, so a process set later goes on
    // from it instead of repeating earlier runs.
    if (p.Active() || t->processRuns != 0) out << "process_run=" << t->processRuns << "\n";
  }
  return out.str();
}

// Succeeds when no state file is open, as no save is due then.
bool SimBackend::SaveState(std::string& error) {
  std::lock_guard stateLock(stateMutex_);
  if (!stateFile_) return true;
  std::string fresh = StateText();
  if (fresh == savedState_) return true;  // nothing changed: the file stays as it is
  if (!stateFile_->Save(fresh, error)) {
    error = Arg(translate("SimBackend", "无法保存模拟测试仪状态：%1"), {error});
    return false;
  }
  // Set after a successful save, so a failed one stays due and the next call tries again.
  savedState_ = std::move(fresh);
  return true;
}

}  // namespace sondrix
