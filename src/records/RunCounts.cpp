#include "RunCounts.h"

#include <algorithm>
#include <map>
#include <string>

namespace sondrix::records {

RunCounts CountRuns(const std::vector<Run>& runs) {
  struct Unit {
    const Run* first = nullptr;
    const Run* last = nullptr;
  };
  std::map<std::string, Unit> units;
  for (const Run& r : runs) {
    Unit& u = units[r.serial2.empty() ? "#" + r.runId : r.serial2];
    if (!u.first || r.startedMs < u.first->startedMs) u.first = &r;
    if (!u.last || r.startedMs >= u.last->startedMs) u.last = &r;
  }
  RunCounts c;
  c.runs = static_cast<int>(runs.size());
  c.units = static_cast<int>(units.size());
  for (const auto& [key, u] : units) {
    if (u.last->verdict == RunVerdict::Pass) ++c.passed;
    if (u.last->verdict == RunVerdict::Fail) ++c.failed;
    if (u.first->verdict == RunVerdict::Pass) ++c.firstPass;
  }
  return c;
}

}  // namespace sondrix::records
