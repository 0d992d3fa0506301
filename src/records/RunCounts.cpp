/*
 * Groups runs by unit in one pass, keeping pointers into `runs` to the earliest and latest judged
 * run, then turns the groups into counts.
 */
#include "RunCounts.h"

#include <algorithm>
#include <map>
#include <string>

namespace sondrix::records {

RunCounts CountRuns(const std::vector<Run>& runs, const std::function<bool(const Run& first)>& judgedBefore,
                    CountRule rule) {
  struct Unit {
    const Run* first = nullptr;  // its first judged run
    const Run* last = nullptr;   // its latest judged run
  };
  std::map<std::string, Unit> units;
  RunCounts c;
  for (const Run& r : runs) {
    if (rule.codedOnly && r.unitCode.empty()) continue;
    ++c.runs;
    const std::string_view key = UnitKey(r);
    // The entry is made before the verdict is looked at, so a unit without a judged run is still
    // counted. The run id keeps runs without a key apart.
    Unit& u = units[key.empty() ? "#" + r.runId : std::string(key)];
    if (r.verdict == RunVerdict::None) continue;
    if (!u.first || r.startedMs < u.first->startedMs) u.first = &r;
    // At equal start times the run later in the list becomes the latest, while the earlier one
    // stays first.
    if (!u.last || r.startedMs >= u.last->startedMs) u.last = &r;
  }
  c.units = static_cast<int>(units.size());
  for (const auto& [key, u] : units) {
    if (!u.last) {
      ++c.notJudged;
      continue;
    }
    if (u.last->verdict == RunVerdict::Pass) ++c.passed;
    if (u.last->verdict == RunVerdict::Fail) ++c.failed;
    if (u.first->verdict == RunVerdict::Pass && !(judgedBefore && judgedBefore(*u.first))) ++c.firstPass;
  }
  return c;
}

}  // namespace sondrix::records
