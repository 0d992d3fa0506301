#include "WhatIf.h"

#include <algorithm>
#include <cmath>

#include "RunTracker.h"

namespace sondrix::stats {

using records::ChannelResult;
using records::RunVerdict;

LimitSet LimitSetOfPage(const PageSetting& page) {
  LimitSet l;
  for (int k = 0; k < kChannels; ++k) {
    const auto i = static_cast<std::size_t>(k);
    l.masked[i] = page.Mask[i] != 0;
    l.low[i] = page.ThresholdLow[i];
    l.high[i] = page.ThresholdHigh[i];
  }
  return l;
}

RunVerdict Rejudge(const Run& run, const LimitSet& limits, std::array<ChannelResult, kChannels>* results) {
  records::PageSample sample;
  for (int k = 0; k < kChannels; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const auto& rec = run.channels[i];
    if (!limits.masked[i] && !rec.reading) return RunVerdict::None;
    sample.reading[i] = rec.reading.value_or(0);
    sample.low[i] = limits.low[i];
    sample.high[i] = limits.high[i];
    sample.ref[i] = rec.ref;
    sample.mask[i] = limits.masked[i] ? 1 : 0;
  }
  if (results != nullptr)
    for (int k = 0; k < kChannels; ++k) {
      const auto i = static_cast<std::size_t>(k);
      (*results)[i] = records::JudgeChannel(sample.reading[i], sample.low[i], sample.high[i], sample.mask[i] != 0);
    }
  switch (records::JudgePage(sample)) {
    case records::PageVerdict::Pass: return RunVerdict::Pass;
    case records::PageVerdict::Fail: return RunVerdict::Fail;
    case records::PageVerdict::Load: break;
  }
  return RunVerdict::None;
}

namespace {

void Count(VerdictCounts& c, RunVerdict v) {
  ++c.runs;
  if (v == RunVerdict::Pass) ++c.pass;
  else if (v == RunVerdict::Fail) ++c.fail;
  else ++c.none;
}

}  // namespace

RejudgeAccumulator::RejudgeAccumulator(LimitSet limits, std::size_t keepChanges) : keep_(keepChanges) {
  report_.limits = std::move(limits);
}

void RejudgeAccumulator::Add(const Run& run) {
  // A unit is its code when it has one, else its serial number 2.
  const std::string_view unit = records::UnitKey(run);
  const std::uint64_t hash = unit.empty() ? 0 : units_.Prefetch(unit);
  std::array<ChannelResult, kChannels> results{};
  const RunVerdict rejudged = Rejudge(run, report_.limits, &results);
  const bool readings = std::any_of(run.channels.begin(), run.channels.end(), [](const auto& c) { return c.reading.has_value(); });
  if (!readings) ++report_.runsWithoutReadings;
  Count(report_.recorded, run.verdict);
  Count(report_.rejudged, rejudged);
  for (int k = 0; k < kChannels; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const auto& rec = run.channels[i];
    // A recorded result without a judged reading says nothing (see records::Judged).
    if (rec.reading && !rec.masked) {
      if (rec.result == ChannelResult::High) ++report_.recorded.high[i];
      else if (rec.result == ChannelResult::Low) ++report_.recorded.low[i];
    }
    if (rejudged != RunVerdict::None) {
      if (results[i] == ChannelResult::High) ++report_.rejudged.high[i];
      else if (results[i] == ChannelResult::Low) ++report_.rejudged.low[i];
    }
  }
  const bool first = unit.empty() ? true : units_.Add(unit, hash, run.verdict == RunVerdict::Pass);
  if (unit.empty()) {
    ++anonymous_;
    if (run.verdict == RunVerdict::Pass) ++anonymousPass_;
  }
  if (!first) return;
  if (rejudged == RunVerdict::Pass) ++report_.rejudged.firstPassUnits;
  if (rejudged == run.verdict) return;
  ++report_.changedUnits;
  if (report_.changes.size() >= keep_) return;
  VerdictChange change;
  change.serial2 = run.serial2;
  change.runId = run.runId;
  change.startedMs = run.startedMs;
  change.recorded = run.verdict;
  change.rejudged = rejudged;
  if (rejudged != RunVerdict::None)
    for (int k = 0; k < kChannels; ++k)
      if (results[static_cast<std::size_t>(k)] == ChannelResult::High || results[static_cast<std::size_t>(k)] == ChannelResult::Low)
        change.failing.push_back(k);
  report_.changes.push_back(std::move(change));
}

RejudgeReport RejudgeAccumulator::Finish() const {
  RejudgeReport r = report_;
  const std::int64_t units = units_.Size() + anonymous_;
  r.recorded.units = r.rejudged.units = units;
  r.recorded.firstPassUnits = units_.FirstPassCount() + anonymousPass_;
  if (units > 0) {
    r.recorded.firstPassYield = static_cast<double>(r.recorded.firstPassUnits) / static_cast<double>(units);
    r.rejudged.firstPassYield = static_cast<double>(r.rejudged.firstPassUnits) / static_cast<double>(units);
  }
  return r;
}

Suggestion SuggestLimits(const GroupStats& group, double k) {
  Suggestion s;
  s.k = k;
  s.limitsId = group.limitsId;
  s.limits = group.limits;
  for (int ch = 0; ch < kChannels; ++ch) {
    const auto i = static_cast<std::size_t>(ch);
    SuggestedChannel c;
    c.ch = ch;
    c.masked = group.limits.masked[i];
    c.oldLow = c.low = group.limits.low[i];
    c.oldHigh = c.high = group.limits.high[i];
    c.ref = group.newestRef[i];
    const ChannelCapability* cap = nullptr;
    for (const ChannelCapability& x : group.channels)
      if (x.ch == ch) cap = &x;
    if (c.masked || cap == nullptr) {
      c.why = "masked";
    } else {
      c.mean = cap->mean;
      c.sdOverall = cap->sdOverall;
      if (!cap->stability.judged || !cap->sdOverall || !cap->mean) {
        c.why = "fewer_than_2_readings";
      } else if (!cap->stability.inControl) {
        c.why = "unstable";
      } else if (*cap->sdOverall <= 0) {
        // Every reading the same: mean ± k·0 would be limits no next unit could meet.
        c.why = "no_spread";
      } else {
        const double m = *cap->mean, sd = *cap->sdOverall;
        c.low = static_cast<std::int32_t>(std::clamp(std::floor(m - k * sd), 0.0, double{kReadingMax}));
        c.high = static_cast<std::int32_t>(std::clamp(std::ceil(m + k * sd), 0.0, double{kReadingMax}));
        c.ref = static_cast<std::int32_t>(std::clamp(std::lround(m), 0L, long{kReadingMax}));
        c.changed = true;
      }
    }
    s.limits.low[i] = c.low;
    s.limits.high[i] = c.high;
    s.channels.push_back(std::move(c));
  }
  return s;
}

PageSetting Suggestion::Page() const {
  PageSetting page = DefaultPage();
  std::int64_t lo = kReadingMax, hi = 0;
  bool any = false;
  for (const SuggestedChannel& c : channels) {
    const auto i = static_cast<std::size_t>(c.ch);
    page.Mask[i] = c.masked ? 1 : 0;
    page.ThresholdLow[i] = c.low;
    page.ThresholdHigh[i] = c.high;
    page.RefData[i] = c.ref;
    if (c.masked) continue;
    any = true;
    lo = std::min<std::int64_t>({lo, c.low, c.ref});
    hi = std::max<std::int64_t>({hi, c.high, c.ref});
  }
  if (any) {
    // The grid draws the page between these: every active limit and reference with a margin.
    const std::int64_t pad = std::max<std::int64_t>(10, (hi - lo) / 4);
    page.RangeMin = static_cast<std::int32_t>(std::max<std::int64_t>(0, lo - pad));
    page.RangeMax = static_cast<std::int32_t>(std::min<std::int64_t>(kReadingMax, hi + pad));
  }
  return page;
}

}  // namespace sondrix::stats
