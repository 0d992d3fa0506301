#include "Yield.h"

#include <algorithm>

#include "Run.h"

namespace sondrix::stats {

namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

void YieldAccumulator::Add(const records::Run& run) {
  const std::int64_t hour = FloorDiv(run.startedMs + offsetMs_, 3600000);
  YieldBucket& b = hours_[hour];
  if (run.verdict == records::RunVerdict::Pass) ++b.pass;
  else if (run.verdict == records::RunVerdict::Fail) ++b.fail;
  else ++b.none;
  if (runs_ == 0) {
    firstHour_ = lastHour_ = hour;
  } else {
    firstHour_ = std::min(firstHour_, hour);
    lastHour_ = std::max(lastHour_, hour);
  }
  ++runs_;
}

int YieldAccumulator::HoursFor(int maxBuckets) const {
  static constexpr int kSteps[] = {1, 2, 3, 4, 6, 8, 12, 24, 48, 168};
  for (int h : kSteps) {
    const std::int64_t count = FloorDiv(lastHour_, h) - FloorDiv(firstHour_, h) + 1;
    if (count <= maxBuckets) return h;
  }
  return 168;
}

std::vector<YieldBucket> YieldAccumulator::Buckets(int hours) const {
  std::vector<YieldBucket> out;
  if (runs_ == 0) return out;
  if (hours <= 0) hours = 1;
  const std::int64_t first = FloorDiv(firstHour_, hours);
  const std::int64_t last = FloorDiv(lastHour_, hours);
  out.resize(static_cast<std::size_t>(last - first + 1));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i].startMs = (first + static_cast<std::int64_t>(i)) * hours * 3600000 - offsetMs_;
  for (const auto& [hour, b] : hours_) {
    YieldBucket& o = out[static_cast<std::size_t>(FloorDiv(hour, hours) - first)];
    o.pass += b.pass;
    o.fail += b.fail;
    o.none += b.none;
  }
  return out;
}

}  // namespace sondrix::stats
