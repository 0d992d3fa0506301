#pragma once
// The station view's rules, without Qt or windows: where a scanned code goes (which tester, or the
// queue of scans that wait for one), what a tester's tile says as its one word, how the failing
// channels of a unit read, and the counts and first-pass yield of today and of the shift. The view
// and its hub (src/app) feed it and draw what it returns; tests drive it directly.
//
// Ownership: owned by the station view's hub. Threading: one thread (the window's). No clock of its
// own: every input that depends on time carries it (UTC milliseconds, local offsets passed in).
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Run.h"
#include "RunCounts.h"
#include "Shifts.h"

namespace sondrix::station {

// How a scanned unit is handled.
enum class UnitMode {
  CheckOnly,        // judged from the live readings, recorded with its code
  ProgramAndCheck,  // serial number 1 = the code, other parameters from a file, serial number 2 from
                    // the serial authority; then judged and recorded
};

// `s` without the blanks, tabs and line ends around it.
std::string TrimBlanks(const std::string& s);

// A scanner's line: "CODE" or "N:CODE" naming tester N (0..9). Surrounding blanks are dropped.
struct Scan {
  std::string code;               // UTF-8, never empty for a valid scan
  std::optional<int> machine;     // the tester named by the prefix
};
// Nothing for a line without a code ("", "3:", blanks).
std::optional<Scan> ParseScan(const std::string& line);

// One tester as the dispatcher sees it.
struct TesterSlot {
  int machine = 0;
  bool present = false;    // found at the last search
  bool answering = false;  // its last exchange got its answer
  bool busy = false;       // a unit runs on it
  bool listed = true;      // named for the station or found at least once: a scan may name it
  std::int64_t pluggedAtMs = 0;  // when it was last found after being absent (UTC ms)
  bool hadUnit = false;          // a unit started on it since then
};

struct Assignment {
  Scan scan;
  int machine = 0;
};

// The scans waiting for a tester, oldest first. A scan goes to the tester it names, else to the
// lowest-numbered tester that is present, answering and idle; one that cannot start now waits and
// starts when a tester becomes free (waiting scans are served in order; a later scan may start
// before an earlier one only when the earlier names a tester that is still busy).
class ScanQueue {
 public:
  // Why a scan is refused at once ("" when it was queued): a tester named that is not on the
  // station (not listed), or a code already waiting or running.
  std::string Add(const Scan& scan, const std::vector<TesterSlot>& testers,
                  const std::vector<std::string>& running);
  // Takes the next scan that can start now on `testers`; nothing when none can.
  std::optional<Assignment> Next(const std::vector<TesterSlot>& testers);
  // Esc: the scan that came last leaves the queue. False when none waits.
  bool CancelLast();
  const std::deque<Scan>& Waiting() const { return waiting_; }

 private:
  std::deque<Scan> waiting_;
};

// The tile's one word.
enum class TileWord {
  Ready,        // 待测: present, answering, no unit yet (or the last one recorded and taken off)
  Testing,      // 测试中: a unit runs
  Pass,         // PASS: the last unit's recorded verdict
  Fail,         // FAIL
  NoTester,     // 无测试仪: not found
  NoAnswer,     // 无应答: found but its last exchange got no answer
  NotRecorded,  // 未记录: the last unit ended without a recorded PASS/FAIL (nothing settled, its
                // programming failed, or the record did not take it)
};

// What the tile shows of one tester.
struct TesterView {
  bool present = false;
  bool answering = false;
  bool unitRunning = false;
  // The last unit that ended on this tester, as it was handed to the record (none yet: Ready).
  const records::Run* lastRun = nullptr;
  // The record took every run so far (recording on, nothing unsaved).
  bool recorded = true;
  // The last unit's own failure before any verdict (its programming failed), "" when none.
  std::string unitProblem;
};
TileWord WordOf(const TesterView& tester);
// The word as shown (translated): "待测", "测试中", "PASS", "FAIL", "无测试仪", "无应答", "未记录".
std::string WordText(TileWord word);
// The same verdict that the record holds for a run: PASS / FAIL for a settled run, else NotRecorded.
TileWord WordOfRun(const records::Run& run);

// Why a unit ended without a recorded verdict, from what its tester and the record did.
enum class UnitFault {
  None,               // judged (or not over)
  NoTester,           // its tester was not there, or was unplugged during the unit
  NoAnswer,           // its tester did not answer
  Unreliable,         // its tester answered only some of the time
  LimitsNotRead,      // the tester answered, but its limits could not be read whole
  NotSettled,         // the readings did not settle within the unit's time
  ProgrammingFailed,  // programming the unit failed (`detail` says how)
  NotRecorded,        // the record did not take the run
  ViewClosed,         // the view closed while the unit ran
};
// The fault in plain words with the operator's next step, naming tester `machine`:
// "插上测试仪 #2", "测试仪 #2 不应答：检查连接线，然后重新扫描", ...
std::string FaultText(UnitFault fault, int machine, const std::string& detail = {});
// A fault of the tester rather than of the unit: the tile goes back to 待测 once it answers again.
bool TesterFault(UnitFault fault);

// How long ago a verdict came, for its tile: "40 秒前", "2 分钟前", "3 小时前".
std::string AgeText(std::int64_t ageMs);
// A verdict older than this is shown greyed, so an old PASS is not read as the unit on the tester now.
inline constexpr std::int64_t kDefaultStaleAfterMs = 2 * 60 * 1000;

// The failing channels of a run as the operator reads them: "CH05 699 > 690", "CH07 12 < 40",
// in channel order.
std::vector<std::string> FailingChannels(const records::Run& run);

// When a unit is over: its run's verdict has settled PASS or FAIL (the tracker latches FAIL), or
// it has run `limitMs` without settling.
inline constexpr std::int64_t kUnitLimitMs = 10000;

// The shifts of the production day, the setting the records window reads too (Shifts.h).
using records::ShiftPlan;

// Counts of a period's products (runs with a scanned code): PASS, FAIL and not judged apart, and the
// first-pass yield over the units judged (RunCounts.h).
using UnitTally = records::RunCounts;
// "—" before the first judged unit, else the first-pass yield to one decimal: "91.7%".
std::string YieldText(const UnitTally& tally);

// Where the counts come from: the one place to swap an in-memory count for the record's own.
class UnitCounter {
 public:
  virtual ~UnitCounter() = default;
  // A run was handed to the record.
  virtual void Add(const records::Run& run) = 0;
  // Units that ended today / in the shift that `nowMs` lies in. `utcOffsetMin`: the local time's
  // offset from UTC at `nowMs`, in minutes.
  virtual UnitTally Today(std::int64_t nowMs, int utcOffsetMin) const = 0;
  virtual UnitTally Shift(std::int64_t nowMs, int utcOffsetMin) const = 0;
};

// Counts kept in memory since the view opened, by the same rule as the record's.
class MemoryUnitCounter : public UnitCounter {
 public:
  explicit MemoryUnitCounter(ShiftPlan plan = records::DefaultShifts()) : plan_(std::move(plan)) {}
  void Add(const records::Run& run) override;
  UnitTally Today(std::int64_t nowMs, int utcOffsetMin) const override;
  UnitTally Shift(std::int64_t nowMs, int utcOffsetMin) const override;

 private:
  UnitTally Since(std::int64_t fromMs) const;
  ShiftPlan plan_;
  std::vector<records::Run> runs_;  // only the fields counted: id, code, serial 2, times, verdict
};

// The start of the local day and of the shift that `nowMs` lies in, UTC milliseconds.
std::int64_t DayStartMs(std::int64_t nowMs, int utcOffsetMin);
std::int64_t ShiftStartMs(std::int64_t nowMs, int utcOffsetMin, const ShiftPlan& plan);

}  // namespace sondrix::station
