/*
 * Turns scanner lines and key presses into scans queued for one tester each. Line() first tries
 * the text as a tester label, then as a unit code; a code whose tester is known passes through
 * Choose() into queue_, and one without is parked in asked_ until Key() or a label answers. A
 * label scanned ahead sits in held_ for the next code. The memory of where a code ran, seen_, is
 * filled only by Started(), so the caller has to report each start for repeat scans to be
 * recognised.
 */
#include "ScanDesk.h"

#include <algorithm>
#include <cstdio>

#include "Printable.h"
#include "Tr.h"

namespace sondrix::station {

namespace {

std::string TesterName(int machine) { return "#" + std::to_string(machine); }

DeskAnswer DeskRefusal(std::string text) { return {DeskAnswer::Kind::Refused, std::nullopt, std::move(text)}; }

}  // namespace

// Blank items are skipped, so an empty list and a stray comma both parse; the first bad item ends
// the parse and no partial list comes back.
std::optional<TesterLabels> TesterLabels::Parse(const std::string& list, std::string& error) {
  std::map<int, std::string> named;
  std::size_t at = 0;
  while (at <= list.size()) {
    // The clamp turns "no more commas" into the end of the list: in "0=A,3=D" the commas are at 3
    // and then 7, which sets at to 8 and ends the loop.
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const std::string item = TrimBlanks(list.substr(at, comma - at));
    at = comma + 1;
    if (item.empty()) {
      if (comma == list.size()) break;
      continue;
    }
    const std::size_t eq = item.find('=');
    const std::string number = eq == std::string::npos ? std::string() : TrimBlanks(item.substr(0, eq));
    const std::string label = eq == std::string::npos ? std::string() : TrimBlanks(item.substr(eq + 1));
    // One digit keeps machines within 0..9, so "10=A" is refused. The split is at the first '=',
    // so a label may itself contain one.
    if (number.size() != 1 || number[0] < '0' || number[0] > '9' || label.empty()) {
      error = Arg(translate("ScanDesk", "测试仪标签“%1”应写成“机号=标签”，机号为 0–9"), {Printable(item)});
      return std::nullopt;
    }
    const int machine = number[0] - '0';
    for (const auto& [m, l] : named)
      if (l == label || m == machine) {
        error = Arg(translate("ScanDesk", "测试仪标签“%1”重复"), {Printable(item)});
        return std::nullopt;
      }
    named[machine] = label;
  }
  // "0=TESTER-1" passes the loop above but clashes with machine 1's default; "0=TESTER-1,1=X" is
  // accepted, because that default is then no longer used.
  TesterLabels labels(std::move(named));
  // A printed label that reads like another tester's default would choose two testers.
  for (int m = 0; m < 10; ++m)
    for (int other = 0; other < 10; ++other)
      if (m != other && labels.LabelOf(m) == labels.LabelOf(other)) {
        error = Arg(translate("ScanDesk", "测试仪标签“%1”重复"), {Printable(labels.LabelOf(m))});
        return std::nullopt;
      }
  return labels;
}

std::string TesterLabels::LabelOf(int machine) const {
  if (auto it = named_.find(machine); it != named_.end()) return it->second;
  return "TESTER-" + std::to_string(machine);
}

// Looks through all ten machines, defaults included, whether or not they are on the station;
// callers check that the tester is listed.
std::optional<int> TesterLabels::MachineOf(const std::string& text) const {
  const std::string t = TrimBlanks(text);
  for (int m = 0; m < 10; ++m)
    if (LabelOf(m) == t) return m;
  return std::nullopt;
}

ScanDesk::ScanDesk(UnitMode mode, TesterLabels labels, std::function<std::size_t(const std::string&)> serial1Bytes)
    : mode_(mode), labels_(std::move(labels)), serial1Bytes_(std::move(serial1Bytes)) {}

std::string ScanDesk::Question(const std::string& code) {
  return Arg(translate("ScanDesk", "%1 放在哪台测试仪上？扫描测试仪标签或按 0–9"), {ShownCode(code)});
}

DeskAnswer ScanDesk::Line(const std::string& line, const std::vector<TesterSlot>& testers,
                          const std::vector<std::string>& running) {
  // Labels are tried before codes, so a label is never queued as a unit.
  if (const std::optional<int> labelled = labels_.MachineOf(line)) {
    if (asked_) return Key(*labelled, testers, running);
    if (std::none_of(testers.begin(), testers.end(), [&](const TesterSlot& t) { return t.listed && t.machine == *labelled; }))
      return DeskRefusal(Arg(translate("StationFloor", "工位上没有 %1 号测试仪"), {std::to_string(*labelled)}));
    // A second label simply replaces the first.
    held_ = *labelled;
    return {DeskAnswer::Kind::LabelHeld, held_,
            Arg(translate("ScanDesk", "下一件产品放在测试仪 %1 上"), {TesterName(*labelled)})};
  }
  std::optional<Scan> scan = ParseScan(line);
  if (!scan) return {};
  // Only one code can be parked: the new one is dropped and has to be scanned again after the
  // answer.
  if (asked_)
    return DeskRefusal(Arg(translate("ScanDesk", "请先回答：%1"), {Question(asked_->code)}));
  // The function may be empty, and calling it then would throw. A code of exactly 16 bytes passes,
  // one of 17 is refused.
  if (mode_ == UnitMode::ProgramAndCheck && serial1Bytes_ && serial1Bytes_(scan->code) > kSerial1Bytes)
    return DeskRefusal(Arg(translate("ScanDesk", "%1 写不进序列号 1（%2 字节，最多 %3 字节）：未编程"),
                       {ShownCode(scan->code), std::to_string(serial1Bytes_(scan->code)),
                        std::to_string(kSerial1Bytes)}));
  std::optional<int> chosen = scan->machine;
  if (!chosen && held_) chosen = held_;
  // The prefix wins over the held label, but the label is spent on this code either way, so it
  // cannot direct a later unit.
  held_.reset();
  // If ABC last started on 2 in check mode, "1:ABC" is refused while "ABC" and "2:ABC" both go to
  // 2.
  if (auto seen = seen_.find(scan->code); seen != seen_.end()) {
    const int before = seen->second;
    if (mode_ == UnitMode::ProgramAndCheck)
      return DeskRefusal(Arg(translate("ScanDesk", "%1 已在测试仪 %2 上编程过"), {ShownCode(scan->code), TesterName(before)}));
    if (chosen && *chosen != before)
      return DeskRefusal(Arg(translate("ScanDesk", "%1 上次在测试仪 %2 上：请放回 %2"), {ShownCode(scan->code), TesterName(before)}));
    chosen = before;
  }
  if (!chosen) {
    std::vector<const TesterSlot*> listed;
    for (const TesterSlot& t : testers)
      if (t.listed) listed.push_back(&t);
    // A lone listed tester is taken even when busy or absent; the queue holds the scan until it
    // can start.
    if (listed.size() == 1) {
      chosen = listed.front()->machine;
    } else if (mode_ == UnitMode::ProgramAndCheck) {
      // With plug-in times 1000 and 5000 the second tester wins, unless it is busy or has had a
      // unit. If none qualifies this stays null and the desk asks.
      const TesterSlot* newest = nullptr;
      for (const TesterSlot* t : listed)
        if (t->present && !t->busy && !t->hadUnit && (!newest || t->pluggedAtMs > newest->pluggedAtMs)) newest = t;
      if (newest) chosen = newest->machine;
    }
  }
  if (!chosen) {
    asked_ = std::move(*scan);
    return {DeskAnswer::Kind::Asking, std::nullopt, Question(asked_->code)};
  }
  return Choose(std::move(*scan), *chosen, testers, running);
}

DeskAnswer ScanDesk::Key(int machine, const std::vector<TesterSlot>& testers, const std::vector<std::string>& running) {
  if (!asked_) return {};
  // A number of no tester on the station leaves the question open for another answer.
  if (std::none_of(testers.begin(), testers.end(), [&](const TesterSlot& t) { return t.listed && t.machine == machine; }))
    return DeskRefusal(Arg(translate("StationFloor", "工位上没有 %1 号测试仪"), {std::to_string(machine)}));
  // The question is closed before the choice is checked, so a refusal by Choose() also drops the
  // code.
  Scan scan = std::move(*asked_);
  asked_.reset();
  return Choose(std::move(scan), machine, testers, running);
}

DeskAnswer ScanDesk::Choose(Scan scan, int machine, const std::vector<TesterSlot>& testers,
                            const std::vector<std::string>& running) {
  // Checked again because the code may have started while the question was open: "2:ABC" waits,
  // "ABC" is asked about, the first starts on 2, and the answer 3 must now be refused.
  if (auto seen = seen_.find(scan.code); seen != seen_.end() && seen->second != machine)
    return DeskRefusal(Arg(translate("ScanDesk", "%1 上次在测试仪 %2 上：请放回 %2"), {ShownCode(scan.code), TesterName(seen->second)}));
  scan.machine = machine;
  const std::string refusal = queue_.Add(scan, testers, running);
  if (!refusal.empty()) return DeskRefusal(refusal);
  return {DeskAnswer::Kind::Queued, machine, {}};
}

// asked_ and held_ are never both set: a label scanned during a question answers it, and a code
// spends the held label before it can be parked.
bool ScanDesk::CancelLast() {
  if (asked_) {
    asked_.reset();
    return true;
  }
  if (held_) {
    held_.reset();
    return true;
  }
  return queue_.CancelLast();
}

// Empty pieces are dropped, which is why CR LF ends one scan and not two. Text after the last
// terminator counts as a scan too.
std::vector<std::string> SplitScans(const std::string& typed) {
  std::vector<std::string> scans;
  std::string current;
  for (char c : typed) {
    if (c == '\r' || c == '\n' || c == '\t') {
      if (!current.empty()) scans.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is cleared before reuse.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) scans.push_back(std::move(current));
  return scans;
}

std::string ShownCode(const std::string& code) {
  // The separator as its own mark, so the code reads as printed; the rest as any outside input.
  std::string shown;
  std::size_t from = 0;
  // Splitting on this byte cannot cut a character in two, since UTF-8 never uses it inside a
  // multi-byte sequence.
  for (std::size_t gs = code.find('\x1D'); gs != std::string::npos; gs = code.find('\x1D', from)) {
    shown += Printable(std::string_view(code).substr(from, gs - from));
    shown += "\xE2\x90\x9D";  // U+241D SYMBOL FOR GROUP SEPARATOR
    from = gs + 1;
  }
  return shown + Printable(std::string_view(code).substr(from));
}

}  // namespace sondrix::station
