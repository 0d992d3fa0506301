#pragma once
// Runs per time bucket, by verdict, for the yield picture. No Qt; one thread per accumulator.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Run.h"

namespace sondrix::stats {

// Runs per time bucket, by verdict, for the yield picture. Times are UTC milliseconds; the bucket
// edges fall on whole hours of the given offset from UTC (seconds east, e.g. 28800 for UTC+8).
struct YieldBucket {
  std::int64_t startMs = 0;  // UTC
  std::int64_t pass = 0, fail = 0, none = 0;
};
class YieldAccumulator {
 public:
  explicit YieldAccumulator(int utcOffsetSeconds = 0) : offsetMs_(std::int64_t{utcOffsetSeconds} * 1000) {}
  void Add(const records::Run& run);
  // Buckets of `hours` hours (1 when 0) from the first to the last run, empty ones included.
  std::vector<YieldBucket> Buckets(int hours) const;
  // The smallest of 1, 2, 3, 4, 6, 8, 12, 24, 48, 168 hours that gives at most maxBuckets buckets.
  int HoursFor(int maxBuckets) const;
  std::int64_t Runs() const { return runs_; }

 private:
  std::int64_t offsetMs_;
  std::unordered_map<std::int64_t, YieldBucket> hours_;  // key: local hour number
  std::int64_t firstHour_ = 0, lastHour_ = 0;
  std::int64_t runs_ = 0;
};

}  // namespace sondrix::stats
