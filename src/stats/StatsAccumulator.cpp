// The streaming accumulator of the statistics: runs in, per limit group the counts, yields,
// capability and stability of every active channel, and the failure Pareto out.
#include <algorithm>

#include "Capability.h"
#include "RunTracker.h"
#include "WhatIf.h"

namespace sondrix::stats {

using records::RunVerdict;

namespace {

// Limits of masked channels are compared too, so two runs that differ only there belong to
// different groups.
bool SameLimits(const LimitSet& l, const Run& run) {
  for (int k = 0; k < kChannels; ++k) {
    const auto& c = run.channels[static_cast<std::size_t>(k)];
    if (l.masked[k] != c.masked || l.low[k] != c.low || l.high[k] != c.high) return false;
  }
  return true;
}

}  // namespace

void StatsAccumulator::Add(const Run& run) {
  std::size_t gi = lastGroup_;
  // The group of the previous run is tried first, and the index is searched only when its limits
  // differ. The size test covers the first run, when there is no group yet.
  if (gi >= groups_.size() || !SameLimits(groups_[gi].limits, run)) {
    LimitSet limits = LimitSet::Of(run);
    auto found = index_.find(limits);
    if (found == index_.end()) {
      // The size before emplace_back is the index of the new group.
      gi = groups_.size();
      groups_.emplace_back();
      groups_.back().limits = limits;
      groups_.back().firstMs = run.startedMs;
      // limits may be moved from only here, after the group has taken its copy.
      index_.emplace(std::move(limits), gi);
    } else {
      gi = found->second;
    }
    lastGroup_ = gi;
  }
  Group& g = groups_[gi];

  // This test needs the old newestMs_, so it stands before the update. Starts of 10, 30, 20, 25
  // count two runs out of order, since 30 stays the newest.
  if (runs_ > 0 && run.startedMs < newestMs_) ++outOfOrder_;
  if (runs_ == 0 || run.startedMs >= newestMs_) {
    newestMs_ = run.startedMs;
    // The latest group is that of the newest start time, not of the last call. On equal times the
    // run added later wins.
    latest_ = static_cast<int>(gi);
  }
  ++runs_;

  // Must run before g.runs and g.lastMs change, as both decide whether this run is the newest of
  // its group.
  if (g.runs == 0 || run.startedMs >= g.lastMs)
    for (int k = 0; k < kChannels; ++k) g.newestRef[static_cast<std::size_t>(k)] = run.channels[static_cast<std::size_t>(k)].ref;
  ++g.runs;
  g.lastMs = std::max(g.lastMs, run.startedMs);
  g.firstMs = std::min(g.firstMs, run.startedMs);
  const bool pass = run.verdict == records::RunVerdict::Pass;
  if (pass) ++g.pass;
  else if (run.verdict == records::RunVerdict::Fail) ++g.fail;
  else ++g.none;

  // A unit is its code when it has one, else its serial number 2.
  const std::string_view unit = records::UnitKey(run);
  const std::uint64_t unitHash = unit.empty() ? 0 : g.units.Prefetch(unit);

  int active = 0, kept = 0;
  for (int k = 0; k < kChannels; ++k) {
    if (g.limits.masked[k]) continue;
    ++active;
    const auto& rec = run.channels[static_cast<std::size_t>(k)];
    Channel& c = g.channels[static_cast<std::size_t>(k)];
    // Without a settled reading the channel was not judged and its result says nothing.
    if (!rec.reading) continue;
    // Counts readings, not judgements, so that the check after the loop can tell whether all
    // active channels logged this run.
    ++kept;
    c.sums.Feed(*rec.reading);
    c.log.Add(*rec.reading);
    if (rec.result == records::ChannelResult::High) ++c.high;
    else if (rec.result == records::ChannelResult::Low) ++c.low;
  }

  bool first = true;
  // A run without a key can't be matched to an earlier one. It keeps first = true and counts as a
  // unit of its own.
  if (unit.empty()) {
    ++g.anonymous;
    if (pass) ++g.anonymousPass;
  } else {
    first = g.units.Add(unit, unitHash, pass);
  }
  // Logs can share one index only while each run feeds all active channels or none. If a run gives
  // readings on 2 of 3 channels, the third log falls one behind, and the group stays unaligned for
  // good.
  if (kept != 0 && kept != active) g.aligned = false;
  // Bit 1 marks the first run of a unit, bit 2 a run with readings, bit 4 a pass. A first run that
  // has readings and passes is stored as 7. RejudgeGroup replays these flags in the order of the
  // Add calls.
  g.runFlags.push_back(static_cast<std::uint8_t>((first ? 1 : 0) | (kept != 0 ? 2 : 0) | (pass ? 4 : 0)));
}

// Judges the stored readings again under other limits, run by run, without the Run records. It
// gives nothing for an unknown group, for logs that are out of step, or for a different mask,
// since a masked channel has no log to judge.
std::optional<VerdictCounts> StatsAccumulator::RejudgeGroup(int group, const LimitSet& limits) const {
  if (group < 0 || group >= static_cast<int>(groups_.size())) return std::nullopt;
  const Group& g = groups_[static_cast<std::size_t>(group)];
  if (!g.aligned || limits.masked != g.limits.masked) return std::nullopt;
  std::vector<int> active;
  for (int k = 0; k < kChannels; ++k)
    if (!g.limits.masked[k]) active.push_back(k);
  VerdictCounts c;
  std::size_t at = 0;  // index into every active channel's log
  for (const std::uint8_t flags : g.runFlags) {
    ++c.runs;
    RunVerdict v = RunVerdict::None;
    // A run without readings has no log entry. It counts as None and must leave `at` where it is.
    if ((flags & 2) != 0 && !active.empty()) {
      bool fail = false;
      for (int k : active) {
        const auto i = static_cast<std::size_t>(k);
        const records::ChannelResult r = records::JudgeChannel(g.channels[i].log.At(at), limits.low[i], limits.high[i], false);
        // Counts are per channel but the failure is per run: three channels out of limits add
        // three counts and one to c.fail.
        if (r == records::ChannelResult::High) ++c.high[i], fail = true;
        else if (r == records::ChannelResult::Low) ++c.low[i], fail = true;
      }
      ++at;
      v = fail ? RunVerdict::Fail : RunVerdict::Pass;
    }
    if (v == RunVerdict::Pass) ++c.pass;
    else if (v == RunVerdict::Fail) ++c.fail;
    else ++c.none;
    // Retests are judged but don't enter the yield. A unit that was run twice has this bit only on
    // its first run.
    if ((flags & 1) != 0) {
      ++c.units;
      if (v == RunVerdict::Pass) ++c.firstPassUnits;
    }
  }
  if (c.units > 0) c.firstPassYield = static_cast<double>(c.firstPassUnits) / static_cast<double>(c.units);
  return c;
}


// Builds a new report from the running state and leaves that state as it is, so runs can still be
// added afterwards.
StatsReport StatsAccumulator::Finish() const {
  StatsReport report;
  report.runs = runs_;
  report.runsOutOfOrder = outOfOrder_;
  report.latestGroup = latest_;
  report.groups.reserve(groups_.size());
  for (const Group& g : groups_) {
    GroupStats s;
    s.limits = g.limits;
    s.limitsId = g.limits.Id();
    s.runs = g.runs;
    s.passRuns = g.pass;
    s.failRuns = g.fail;
    s.noneRuns = g.none;
    s.firstStartedMs = g.firstMs;
    s.lastStartedMs = g.lastMs;
    s.newestRef = g.newestRef;
    s.units = g.units.Size() + g.anonymous;
    s.firstPassUnits = g.anonymousPass + g.units.FirstPassCount();
    s.finalPassUnits = g.anonymousPass + g.units.LastPassCount();
    // Runs without a key are units themselves, so only repeats of a keyed unit remain. Runs A, A,
    // B and one without a key make 4 runs, 3 units and 1 retest.
    s.retests = s.runs - s.units;
    if (s.units > 0) {
      s.firstPassYield = static_cast<double>(s.firstPassUnits) / static_cast<double>(s.units);
      s.finalYield = static_cast<double>(s.finalPassUnits) / static_cast<double>(s.units);
    }
    for (int k = 0; k < kChannels; ++k) {
      if (g.limits.masked[k]) continue;
      const Channel& c = g.channels[static_cast<std::size_t>(k)];
      // A moving range needs two readings; with fewer the channel keeps a default Stability.
      const Stability stability = c.sums.n > 1 ? c.log.Judge(c.sums.Mean(), c.sums.MovingRangeBar()) : Stability{};
      ChannelCapability cap = Describe(k, g.limits.low[k], g.limits.high[k], c.sums, stability);
      cap.highCount = c.high;
      cap.lowCount = c.low;
      // The distribution of the readings, value by value, for the normality test and percentiles:
      // a 16-bit tester's readings span at most 65536 values.
      if (c.sums.n > 0 && std::int64_t{c.sums.max} - c.sums.min < (std::int64_t{1} << 20)) {
        ValueCounts values;
        values.min = c.sums.min;
        values.total = c.sums.n;
        // One slot for each value from min to max, both included: readings from 95 to 105 need 11
        // slots, and 98 is counted in slot 3. The subtraction is done in 64 bits so that far apart
        // 32-bit values can't overflow.
        values.counts.assign(static_cast<std::size_t>(std::int64_t{c.sums.max} - c.sums.min + 1), 0);
        const std::size_t size = c.log.Size();
        for (std::size_t i = 0; i < size; ++i) ++values.counts[static_cast<std::size_t>(c.log.At(i) - c.sums.min)];
        DescribeShape(cap, values);
      }
      if (c.high > 0) s.pareto.push_back({k, Direction::High, c.high});
      if (c.low > 0) s.pareto.push_back({k, Direction::Low, c.low});
      s.channels.push_back(std::move(cap));
    }
    // Largest count first, then the lower channel, then High before Low, so equal counts come out
    // in a fixed order.
    std::stable_sort(s.pareto.begin(), s.pareto.end(), [](const ParetoEntry& a, const ParetoEntry& b) {
      if (a.count != b.count) return a.count > b.count;
      if (a.ch != b.ch) return a.ch < b.ch;
      return a.direction == Direction::High && b.direction == Direction::Low;
    });
    report.groups.push_back(std::move(s));
  }
  return report;
}

StatsReport ComputeStats(std::vector<Run> runs) {
  // First-pass results and moving ranges depend on the order of the runs. Sorting by start time
  // first means that Add finds none out of order, and the stable sort keeps the given order for
  // equal times.
  std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.startedMs < b.startedMs; });
  StatsAccumulator acc;
  for (const Run& r : runs) acc.Add(r);
  return acc.Finish();
}


SeriesCollector::SeriesCollector(LimitSet limits, std::vector<int> channels) : limits_(std::move(limits)) {
  for (int ch : channels) {
    ChannelSeries s;
    s.ch = ch;
    s.limitsId = limits_.Id();
    // A channel number out of range still gets its entry, without limits, so series_ stays in step
    // with the list passed in. Add skips such entries.
    if (ch >= 0 && ch < kChannels) {
      s.low = limits_.low[ch];
      s.high = limits_.high[ch];
    }
    series_.push_back(std::move(s));
  }
}

void SeriesCollector::Add(const Run& run) {
  if (!(LimitSet::Of(run) == limits_)) return;
  for (ChannelSeries& s : series_) {
    if (s.ch < 0 || s.ch >= kChannels) continue;
    const auto& rec = run.channels[static_cast<std::size_t>(s.ch)];
    // any_ keeps the first matching run from being compared with an unset ref. Once set,
    // refChanged stays set, even if the ref returns to its earlier value.
    if (any_ && rec.ref != s.ref) s.refChanged = true;
    s.ref = rec.ref;
    if (rec.reading && !limits_.masked[s.ch]) {
      s.readings.push_back(*rec.reading);
    }
  }
  any_ = true;
}


}  // namespace sondrix::stats
