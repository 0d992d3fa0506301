#pragma once
// Runs and first runs of units per time bucket, for the yield picture (a p chart of the fraction of
// units failing their first run), and the p chart's figures. No Qt; one thread per accumulator.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Run.h"
#include "Shifts.h"
#include "UnitTable.h"

namespace sondrix::stats {

// Times are UTC milliseconds; the bucket edges fall on whole hours of the given offset from UTC
// (seconds east, e.g. 28800 for UTC+8), or on the starts of shifts at that offset.
struct YieldBucket {
  std::int64_t startMs = 0;  // UTC
  std::int64_t pass = 0, fail = 0, none = 0;  // runs by their recorded verdict
  // Units whose first run in the record fell here, and of those the ones that passed it. A run
  // without a unit code or serial counts as a unit of its own.
  std::int64_t units = 0, firstPass = 0;
};
class YieldAccumulator {
 public:
  explicit YieldAccumulator(int utcOffsetSeconds = 0) : offsetMs_(std::int64_t{utcOffsetSeconds} * 1000) {}
  // Buckets by shift (their starts in `plan`, local at the offset) instead of by hour.
  YieldAccumulator(int utcOffsetSeconds, records::ShiftPlan plan)
      : offsetMs_(std::int64_t{utcOffsetSeconds} * 1000), shifts_(std::move(plan)) {}
  void Add(const records::Run& run);
  // By hour: buckets of `hours` hours (1 when 0) from the first to the last run, empty ones
  // included. By shift: one bucket per shift that has runs, oldest first (`hours` unused).
  std::vector<YieldBucket> Buckets(int hours) const;
  // The smallest of 1, 2, 3, 4, 6, 8, 12, 24, 48, 168 hours that gives at most maxBuckets buckets.
  int HoursFor(int maxBuckets) const;
  std::int64_t Runs() const { return runs_; }
  bool ByShift() const { return shifts_.has_value(); }

 private:
  std::int64_t offsetMs_;
  std::optional<records::ShiftPlan> shifts_;
  std::unordered_map<std::int64_t, YieldBucket> hours_;  // key: local hour number, or shift start (UTC ms)
  std::int64_t firstHour_ = 0, lastHour_ = 0;
  std::int64_t runs_ = 0;
  UnitTable units_;
};

// The p chart of the fraction of units failing their first run, per bucket: centre p̄ = Σ failed /
// Σ units over the buckets that have units, and per bucket limits p̄ ± 3·√(p̄(1 − p̄)/n) with n its
// units, cut to 0..1 (they narrow where a bucket holds more units).
struct PChartPoint {
  std::int64_t startMs = 0;
  std::int64_t units = 0, failed = 0;
  double p = 0, lcl = 0, ucl = 0;
  bool beyond = false;  // p above the upper or below the lower limit
};
struct PChart {
  std::int64_t units = 0, failed = 0;
  double centre = 0;                // p̄; 0 without units
  std::vector<PChartPoint> points;  // the buckets with units, in order
  int beyond = 0;                   // points beyond a limit
};
PChart PChartOf(const std::vector<YieldBucket>& buckets);

}  // namespace sondrix::stats
