#include "RunCounts.h"

#include <algorithm>
#include <map>
#include <string>

namespace sondrix::records {

RunCounts CountRuns(const std::vector<Run>& runs, const std::function<bool(const Run& first)>& judgedBefore) {
  struct Unit {
    const Run* first = nullptr;
    const Run* last = nullptr;
  };
  std::map<std::string, Unit> units;
  for (const Run& r : runs) {
    const std::string_view key = UnitKey(r);
    Unit& u = units[key.empty() ? "#" + r.runId : std::string(key)];
    if (!u.first || r.startedMs < u.first->startedMs) u.first = &r;
    if (!u.last || r.startedMs >= u.last->startedMs) u.last = &r;
  }
  RunCounts c;
  c.runs = static_cast<int>(runs.size());
  c.units = static_cast<int>(units.size());
  for (const auto& [key, u] : units) {
    if (u.last->verdict == RunVerdict::Pass) ++c.passed;
    if (u.last->verdict == RunVerdict::Fail) ++c.failed;
    if (u.first->verdict == RunVerdict::Pass && !(judgedBefore && judgedBefore(*u.first))) ++c.firstPass;
  }
  return c;
}

}  // namespace sondrix::records
