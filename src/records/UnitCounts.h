#pragma once
// The counts a view shows for a period (today, this shift), optionally for one station or tester:
// units, passed, failed, first-pass yield (RunCounts.h), read from the record; and the local-time
// starts of today and of the current shift.
//
// A unit already judged before the period (a retest) did not pass first time in it, whatever its
// first run in the period gave.
//
// Threading: CountUnitsSince uses the store, so it runs on the store's thread (the writer's).
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "RunCounts.h"
#include "Shifts.h"

namespace sondrix::records {

class RecordStore;

struct UnitCountQuery {
  std::int64_t sinceMs = 0;            // runs started at or after (UTC ms)
  std::optional<std::int64_t> untilMs; // and before (UTC ms); none = up to now
  std::string station;                 // "" = every station
  std::optional<int> machine;          // none = every tester
  CountRule rule;
};

// Nothing (and `error`) when the record cannot be read.
std::optional<RunCounts> CountUnitsSince(RecordStore& store, const UnitCountQuery& query, std::string& error);
// The same for each tester (machine number) that has runs in the period, the runs read once; a
// tester without runs is absent.
std::optional<std::map<int, RunCounts>> CountUnitsPerTester(RecordStore& store, const UnitCountQuery& query,
                                                           std::string& error);

// Local midnight of the day `utcMs` falls in, and the start of the shift it falls in, as UTC ms
// (in the system's time zone).
std::int64_t DayStartUtcMs(std::int64_t utcMs);
std::int64_t ShiftStartUtcMs(const ShiftPlan& plan, std::int64_t utcMs);
// The local wall clock of `utcMs` (see Shifts.h) and back.
std::int64_t LocalMsOf(std::int64_t utcMs);
std::int64_t UtcMsOfLocal(std::int64_t localMs);

}  // namespace sondrix::records
