/*
 * Add gathers runs into a sparse map of buckets and widens the span of keys seen, HoursFor derives
 * a bucket width from that span, and Buckets merges the map into an ordered list at the width
 * asked for. PChartOf works from such a list alone. The map's keys are local hour numbers or, with
 * a shift plan, UTC milliseconds, so Buckets treats the two modes separately.
 */
#include "Yield.h"

#include <algorithm>
#include <cmath>

#include "Run.h"

namespace sondrix::stats {

namespace {

// Rounds towards minus infinity, where plain division rounds towards zero: FloorDiv(-1, 24) is -1,
// not 0, so times before the epoch do not share bucket 0 with those after it.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

void YieldAccumulator::Add(const records::Run& run) {
  std::int64_t hour;
  if (shifts_) {
    const std::int64_t local = run.startedMs + offsetMs_;
    hour = records::ShiftOf(*shifts_, local).startLocalMs - offsetMs_;
  } else {
    hour = FloorDiv(run.startedMs + offsetMs_, 3600000);
  }
  YieldBucket& b = hours_[hour];
  const bool pass = run.verdict == records::RunVerdict::Pass;
  if (pass) ++b.pass;
  else if (run.verdict == records::RunVerdict::Fail) ++b.fail;
  else ++b.none;
  // A unit is its code when it has one, else its serial number 2; its first run decides.
  const std::string_view unit = records::UnitKey(run);
  if (unit.empty() || units_.Add(unit, units_.Prefetch(unit), pass)) {
    ++b.units;
    if (pass) ++b.firstPass;
  }
  // The first run sets both ends; a minimum taken against the initial 0 would stretch the span
  // back to 1970.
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
    // Counts the buckets touched, not the hours covered: hours 5 to 30 touch 3 buckets of 12 hours
    // but 2 of 24, so maxBuckets 2 gives 24.
    const std::int64_t count = FloorDiv(lastHour_, h) - FloorDiv(firstHour_, h) + 1;
    if (count <= maxBuckets) return h;
  }
  return 168;
}

std::vector<YieldBucket> YieldAccumulator::Buckets(int hours) const {
  std::vector<YieldBucket> out;
  if (runs_ == 0) return out;
  if (shifts_) {
    for (const auto& [start, b] : hours_) {
      out.push_back(b);
      out.back().startMs = start;
    }
    std::sort(out.begin(), out.end(), [](const YieldBucket& a, const YieldBucket& b) { return a.startMs < b.startMs; });
    return out;
  }
  if (hours <= 0) hours = 1;
  const std::int64_t first = FloorDiv(firstHour_, hours);
  const std::int64_t last = FloorDiv(lastHour_, hours);
  out.resize(static_cast<std::size_t>(last - first + 1));
  // Bucket numbers are local, so the offset comes off again: at UTC+8, 24-hour bucket 1 starts at
  // 86400000 - 28800000 = 57600000 ms UTC, which is local midnight.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i].startMs = (first + static_cast<std::int64_t>(i)) * hours * 3600000 - offsetMs_;
  for (const auto& [hour, b] : hours_) {
    YieldBucket& o = out[static_cast<std::size_t>(FloorDiv(hour, hours) - first)];
    o.pass += b.pass;
    o.fail += b.fail;
    o.none += b.none;
    o.units += b.units;
    o.firstPass += b.firstPass;
  }
  return out;
}

PChart PChartOf(const std::vector<YieldBucket>& buckets) {
  PChart chart;
  for (const YieldBucket& b : buckets) {
    chart.units += b.units;
    chart.failed += b.units - b.firstPass;
  }
  if (chart.units == 0) return chart;
  const double pbar = static_cast<double>(chart.failed) / static_cast<double>(chart.units);
  chart.centre = pbar;
  for (const YieldBucket& b : buckets) {
    if (b.units == 0) continue;
    PChartPoint pt;
    pt.startMs = b.startMs;
    pt.units = b.units;
    pt.failed = b.units - b.firstPass;
    pt.p = static_cast<double>(pt.failed) / static_cast<double>(pt.units);
    // With p̄ 0.1, 100 units give a half-width of 0.09 and limits 0.01 to 0.19; 25 units give
    // 0.18, so the lower limit is cut to 0 and the upper is 0.28.
    const double half = 3 * std::sqrt(pbar * (1 - pbar) / static_cast<double>(pt.units));
    pt.lcl = std::max(0.0, pbar - half);
    pt.ucl = std::min(1.0, pbar + half);
    // With p̄ at 0 or 1 the limits close on the centre and nothing other than it is possible.
    pt.beyond = pt.p > pt.ucl || pt.p < pt.lcl;
    if (pt.beyond) ++chart.beyond;
    chart.points.push_back(pt);
  }
  return chart;
}

}  // namespace sondrix::stats
