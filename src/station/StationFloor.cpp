/*
 * Holds the station's rules as plain functions plus two small stores, the queue of waiting scans
 * and the in-memory run list. A scanner line goes through ParseScan() and ScanQueue::Add(), and
 * leaves through Next() when a tester is free. Tile words, fault texts and ages are worked out
 * from the arguments alone. Counts filter the stored runs by a period start, which is computed in
 * local time and converted back to UTC.
 */
#include "StationFloor.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "ScanDesk.h"
#include "Tr.h"

namespace sondrix::station {

namespace {

constexpr std::int64_t kMinuteMs = 60 * 1000;
constexpr std::int64_t kDayMs = 24 * 60 * kMinuteMs;

// Floor division for times before the epoch as well.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::string TrimBlanks(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// "3:ABC" names tester 3 with code ABC, and blanks after the colon are dropped. In "12:ABC" the
// second character is no colon, so the whole text is the code.
std::optional<Scan> ParseScan(const std::string& line) {
  std::string text = TrimBlanks(line);
  Scan scan;
  if (text.size() >= 2 && text[0] >= '0' && text[0] <= '9' && text[1] == ':') {
    scan.machine = text[0] - '0';
    text = TrimBlanks(text.substr(2));
  }
  if (text.empty()) return std::nullopt;
  scan.code = std::move(text);
  return scan;
}

// Being listed is enough: a tester that is absent or busy is accepted here and the scan waits for
// it in Next().
std::string ScanQueue::Add(const Scan& scan, const std::vector<TesterSlot>& testers,
                           const std::vector<std::string>& running) {
  if (scan.machine && std::none_of(testers.begin(), testers.end(),
                                   [&](const TesterSlot& t) { return t.listed && t.machine == *scan.machine; }))
    return Arg(translate("StationFloor", "工位上没有 %1 号测试仪"), {std::to_string(*scan.machine)});
  // Only the code is compared, so "1:X" and "2:X" count as the same unit.
  const auto same = [&](const std::string& code) { return code == scan.code; };
  if (std::any_of(running.begin(), running.end(), same) ||
      std::any_of(waiting_.begin(), waiting_.end(), [&](const Scan& s) { return same(s.code); }))
    return Arg(translate("StationFloor", "%1 已在测试或等待中"), {ShownCode(scan.code)});
  waiting_.push_back(scan);
  return {};
}

// Hands out one scan per call and does not mark the tester busy. The caller has to pass updated
// slots before calling again, or the same tester may be given twice.
std::optional<Assignment> ScanQueue::Next(const std::vector<TesterSlot>& testers) {
  std::vector<const TesterSlot*> free;
  for (const TesterSlot& t : testers)
    if (t.present && t.answering && !t.busy) free.push_back(&t);
  // Sorted by machine so that the front is the lowest-numbered free tester, whatever order the
  // slots came in.
  std::sort(free.begin(), free.end(), [](const TesterSlot* a, const TesterSlot* b) { return a->machine < b->machine; });
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    const TesterSlot* chosen = nullptr;
    if (it->machine) {
      for (const TesterSlot* t : free)
        if (t->machine == *it->machine) chosen = t;
    } else if (!free.empty()) {
      chosen = free.front();
    }
    if (!chosen) {
      // An unnamed scan that cannot start means no tester is free: nothing later can start either.
      if (!it->machine) return std::nullopt;
      // A named tester that is not free blocks only its own scan: with "2:A" then "1:B" waiting
      // and only 1 free, B starts first and A keeps its place.
      continue;
    }
    // The scan is copied out before the erase, which destroys it and invalidates the iterator;
    // returning at once keeps the loop from using it.
    Assignment a{*it, chosen->machine};
    waiting_.erase(it);
    return a;
  }
  return std::nullopt;
}

bool ScanQueue::CancelLast() {
  if (waiting_.empty()) return false;
  waiting_.pop_back();
  return true;
}

TileWord WordOfRun(const records::Run& run) {
  switch (run.verdict) {
    case records::RunVerdict::Pass:
      return TileWord::Pass;
    case records::RunVerdict::Fail:
      return TileWord::Fail;
    case records::RunVerdict::None:
      break;
  }
  return TileWord::NotRecorded;
}

// The order of the tests is the priority. The tester's state comes before any verdict, so an
// unplugged tester does not show its last PASS, and a running unit hides the previous result. A
// verdict that was not recorded is never shown as PASS or FAIL.
TileWord WordOf(const TesterView& t) {
  if (!t.present) return TileWord::NoTester;
  if (!t.answering) return TileWord::NoAnswer;
  if (t.unitRunning) return TileWord::Testing;
  if (!t.lastRun) return TileWord::Ready;
  if (!t.recorded || !t.unitProblem.empty()) return TileWord::NotRecorded;
  return WordOfRun(*t.lastRun);
}

std::string WordText(TileWord word) {
  switch (word) {
    case TileWord::Ready:
      return translate("StationFloor", "待测");
    case TileWord::Testing:
      return translate("StationFloor", "测试中");
    case TileWord::Pass:
      return "PASS";
    case TileWord::Fail:
      return "FAIL";
    case TileWord::NoTester:
      return translate("StationFloor", "无测试仪");
    case TileWord::NoAnswer:
      return translate("StationFloor", "无应答");
    case TileWord::NotRecorded:
      return translate("StationFloor", "未记录");
  }
  return {};
}

std::string FaultText(UnitFault fault, int machine, const std::string& detail) {
  const std::string tester = "#" + std::to_string(machine);
  switch (fault) {
    case UnitFault::None:
      return {};
    case UnitFault::NoTester:
      return Arg(translate("StationFloor", "插上测试仪 %1"), {tester});
    case UnitFault::NoAnswer:
      return Arg(translate("StationFloor", "测试仪 %1 不应答：检查连接线，然后重新扫描"), {tester});
    case UnitFault::Unreliable:
      return Arg(translate("StationFloor", "测试仪 %1 应答不稳定：检查连接线，然后重新扫描"), {tester});
    case UnitFault::LimitsNotRead:
      return Arg(translate("StationFloor", "测试仪 %1 的限值未能读出：重新扫描"), {tester});
    case UnitFault::NotSettled:
      return translate("StationFloor", "读数未能稳定：重新放好产品，然后重新扫描");
    case UnitFault::ProgrammingFailed:
      return Arg(translate("StationFloor", "编程失败：%1"), {detail});
    case UnitFault::NotRecorded:
      return translate("StationFloor", "记录未保存：请叫工程师");
    case UnitFault::ViewClosed:
      return translate("StationFloor", "工位视图关闭时产品尚未判定");
  }
  return {};
}

// Divisions round down: 59999 ms is 59 seconds, 60000 ms is 1 minute, and 7199 seconds is still 1
// hour. A negative age, as after a clock was set back, reads as 0 seconds.
std::string AgeText(std::int64_t ageMs) {
  const std::int64_t seconds = std::max<std::int64_t>(0, ageMs / 1000);
  if (seconds < 60) return Arg(translate("StationFloor", "%1 秒前"), {std::to_string(seconds)});
  if (seconds < 3600) return Arg(translate("StationFloor", "%1 分钟前"), {std::to_string(seconds / 60)});
  return Arg(translate("StationFloor", "%1 小时前"), {std::to_string(seconds / 3600)});
}

bool TesterFault(UnitFault fault) {
  return fault == UnitFault::NoTester || fault == UnitFault::NoAnswer || fault == UnitFault::Unreliable ||
         fault == UnitFault::LimitsNotRead;
}

std::vector<std::string> FailingChannels(const records::Run& run) {
  std::vector<std::string> out;
  for (const records::ChannelRecord& c : run.channels) {
    // A channel without a reading has no number to show and is left out, even if its result is
    // High or Low.
    if (!c.reading || (c.result != records::ChannelResult::High && c.result != records::ChannelResult::Low)) continue;
    const bool high = c.result == records::ChannelResult::High;
    // The longest text, with three full-width 32-bit numbers, takes 39 characters and its
    // terminator, so it fits.
    char text[64];
    std::snprintf(text, sizeof text, "CH%02d %d %s %d", c.ch, static_cast<int>(*c.reading), high ? ">" : "<",
                  static_cast<int>(high ? c.high : c.low));
    out.emplace_back(text);
  }
  return out;
}

std::string YieldText(const UnitTally& t) {
  const std::optional<double> yield = t.FirstPassYield();
  if (!yield) return "\xE2\x80\x94";  // an em dash: no judged unit yet, not "0.0%"
  char text[32];
  // The yield is a fraction: 11 of 12 gives 0.9167 and shows as "91.7%".
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * *yield);
  return text;
}

// Shifts to local time, rounds down to a whole day and shifts back. At nowMs 0 with offset -300
// the local time is -18000000, which floors to day -1 and gives -68400000; truncating division
// would give 18000000, a start later than now.
std::int64_t DayStartMs(std::int64_t nowMs, int utcOffsetMin) {
  const std::int64_t offset = std::int64_t{utcOffsetMin} * kMinuteMs;
  return FloorDiv(nowMs + offset, kDayMs) * kDayMs - offset;
}

std::int64_t ShiftStartMs(std::int64_t nowMs, int utcOffsetMin, const ShiftPlan& plan) {
  const std::int64_t offset = std::int64_t{utcOffsetMin} * kMinuteMs;
  // The plan works in local milliseconds, so the same offset is added before the lookup and taken
  // off its result.
  return records::ShiftOf(plan, nowMs + offset).startLocalMs - offset;
}

// Copies only what the counts need and leaves the channels out, to keep the list small. A counting
// rule that reads another field needs it copied here too.
void MemoryUnitCounter::Add(const records::Run& run) {
  records::Run kept;
  kept.runId = run.runId;
  kept.unitCode = run.unitCode;
  kept.serial2 = run.serial2;
  kept.startedMs = run.startedMs;
  // Without an end time the start stands in; an end of 0 would put the run before any present-day
  // period and drop it from the counts.
  kept.endedMs = run.endedMs ? run.endedMs : run.startedMs;
  kept.verdict = run.verdict;
  runs_.push_back(std::move(kept));
}

// A run belongs to the period it ended in: one started before midnight and ended after it counts
// for the new day, and one ending exactly at fromMs is included. There is no upper bound.
UnitTally MemoryUnitCounter::Since(std::int64_t fromMs) const {
  std::vector<records::Run> period;
  for (const records::Run& r : runs_)
    if (r.endedMs >= fromMs) period.push_back(r);
  return records::CountRuns(period, {}, records::CountRule{true});
}

UnitTally MemoryUnitCounter::Today(std::int64_t nowMs, int utcOffsetMin) const {
  return Since(DayStartMs(nowMs, utcOffsetMin));
}

UnitTally MemoryUnitCounter::Shift(std::int64_t nowMs, int utcOffsetMin) const {
  return Since(ShiftStartMs(nowMs, utcOffsetMin, plan_));
}

}  // namespace sondrix::station
