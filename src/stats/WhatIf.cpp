/*
 * Judges recorded runs again under other limits and works out limits from a group's capability
 * figures. RejudgeAccumulator passes each run through Rejudge() and counts the recorded and the
 * new verdicts side by side; its UnitTable tells it which run is a unit's first, and Finish() adds
 * the unit totals and yields. SuggestLimits() goes channel by channel from mean and spread through
 * ToleranceFactor() to new limits, and Suggestion::Page() turns these into a loadable page.
 */
#include "WhatIf.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Distributions.h"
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
    // This return comes before `results` is written, so the caller's array keeps what it held. A
    // masked channel may lack a reading; it goes on with 0 and its mask set.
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
  // A page verdict of Load means nothing was settled, and becomes None.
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

// Every run counts towards the verdicts and channel failures, but only a unit's first run towards
// the rejudged first passes and the changes. The table lookup is split around the judging so that
// its slot can reach the cache meanwhile.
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
    // Without a new verdict `results` may still hold its initial values, or belong to a page that
    // settled nothing, so it is not counted.
    if (rejudged != RunVerdict::None) {
      if (results[i] == ChannelResult::High) ++report_.rejudged.high[i];
      else if (results[i] == ChannelResult::Low) ++report_.rejudged.low[i];
    }
  }
  // A run with no unit key can't be matched to another, so it counts as a unit of its own and as
  // its first run. Such runs stay out of the table and are added back in Finish().
  const bool first = unit.empty() ? true : units_.Add(unit, hash, run.verdict == RunVerdict::Pass);
  if (unit.empty()) {
    ++anonymous_;
    if (run.verdict == RunVerdict::Pass) ++anonymousPass_;
  }
  if (!first) return;
  if (rejudged == RunVerdict::Pass) ++report_.rejudged.firstPassUnits;
  if (rejudged == run.verdict) return;
  // Counted before the cap is tested, so the total stays right when the change itself is not kept.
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

// Works on a copy, so more runs can be added afterwards and Finish() called again. The recorded
// first passes come from the table's flags, the rejudged ones were counted in Add(). Without units
// both yields stay empty rather than dividing by zero.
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

double ToleranceFactor(std::int64_t n, double coverage, double confidence, bool twoSided) {
  // The range tests are negated so that a NaN coverage or confidence is refused too. One reading
  // has no degrees of freedom left for a spread.
  if (n < 2 || !(coverage > 0 && coverage < 1) || !(confidence > 0 && confidence < 1))
    return std::numeric_limits<double>::quiet_NaN();
  const double dn = static_cast<double>(n);
  if (twoSided) {
    // Howe (1969): z_((1+p)/2) · sqrt((n − 1)(1 + 1/n) / χ²_(1−γ, n−1)).
    const double z = NormalQuantile((1 + coverage) / 2);
    // For n = 30, coverage 0.9999 and confidence 0.95: z is about 3.89, χ² on 29 degrees of
    // freedom about 17.7, and k about 5.06.
    return z * std::sqrt((dn - 1) * (1 + 1 / dn) / ChiSquareQuantile(1 - confidence, dn - 1));
  }
  // Exact: the γ quantile of a non-central t on n − 1 degrees of freedom with non-centrality
  // z_p √n, over √n.
  return NoncentralTQuantile(confidence, dn - 1, NormalQuantile(coverage) * std::sqrt(dn)) / std::sqrt(dn);
}

namespace {

// Expected fallout of integer readings from a normal process: below `low` is at most low − 1.
double ExpectedPpm(double mean, double sd, std::int32_t low, std::int32_t high, Sides sides) {
  double p = 0;
  // The half steps place the boundary between integers: with low 100 the highest failing reading
  // is 99, so the tail ends at 99.5; with high 200 it starts at 200.5. The upper tail is taken as
  // the mirrored lower one.
  if (sides == Sides::Both || sides == Sides::LowerOnly) p += NormalCdf((low - 0.5 - mean) / sd);
  if (sides == Sides::Both || sides == Sides::UpperOnly) p += NormalCdf((mean - high - 0.5) / sd);
  return 1e6 * p;
}

}  // namespace

Suggestion SuggestLimits(const GroupStats& group, const SuggestOptions& options) {
  Suggestion s;
  s.options = options;
  s.limitsId = group.limitsId;
  s.limits = group.limits;
  for (int ch = 0; ch < kChannels; ++ch) {
    const auto i = static_cast<std::size_t>(ch);
    SuggestedChannel c;
    c.ch = ch;
    c.masked = group.limits.masked[i];
    // Starting from the old limits means that a channel which fails a test below keeps them.
    c.oldLow = c.low = group.limits.low[i];
    c.oldHigh = c.high = group.limits.high[i];
    c.sides = SidesOf(c.oldLow, c.oldHigh);
    c.ref = group.newestRef[i];
    const ChannelCapability* cap = nullptr;
    for (const ChannelCapability& x : group.channels)
      if (x.ch == ch) cap = &x;
    // A channel the group has no capability entry for is reported as masked as well.
    if (c.masked || cap == nullptr) {
      c.why = "masked";
    } else {
      c.n = cap->n;
      c.mean = cap->mean;
      c.sdOverall = cap->sdOverall;
      if (cap->n > 0) c.recordedPpm = 1e6 * static_cast<double>(cap->highCount + cap->lowCount) / static_cast<double>(cap->n);
      // The order of these tests matters: this one makes sure that mean and deviation exist before
      // later branches dereference them. The floor of 2 holds even if the options ask for fewer
      // readings, as ToleranceFactor() gives NaN below it.
      if (cap->n < std::max<std::int64_t>(2, options.minReadings) || !cap->sdOverall || !cap->mean) {
        c.why = "too_few";
      } else if (*cap->sdOverall <= 0) {
        // Every reading the same: mean ± k·0 would be limits no next unit could meet.
        c.why = "no_spread";
      } else if (cap->Unstable()) {
        c.why = "unstable";
      } else if (c.sides == Sides::Neither) {
        c.why = "no_limit_in_effect";
      } else if (c.sides == Sides::Equal) {
        c.why = "limits_equal";
      } else if (c.sides == Sides::Inverted) {
        c.why = "low_above_high";
      } else {
        const double m = *cap->mean, sd = *cap->sdOverall;
        const double k = options.k ? *options.k
                                   : ToleranceFactor(cap->n, options.coverage, options.confidence, c.sides == Sides::Both);
        c.k = k;
        c.worked = true;
        const auto clip = [](double v) { return static_cast<std::int32_t>(std::clamp(v, 0.0, double{kReadingMax})); };
        // Returns the limit to use and lists every outward move, applied or not. With an old high
        // limit of 200 and 210 proposed, 200 stays unless allowWider is set; 190 is taken either
        // way.
        const auto propose = [&](bool high, std::int32_t proposed) {
          const std::int32_t old = high ? c.oldHigh : c.oldLow;
          const bool wider = high ? proposed > old : proposed < old;
          if (wider) s.widenings.push_back({ch, high, old, proposed, options.allowWider});
          return wider && !options.allowWider ? old : proposed;
        };
        // Rounding goes outwards so that the integer limits still cover the interval: mean 150.4,
        // deviation 2 and k 5 give 140.4 to 160.4, hence 140 and 161. The side without a limit in
        // effect is left alone.
        if (c.sides != Sides::UpperOnly) c.low = propose(false, clip(std::floor(m - k * sd)));
        if (c.sides != Sides::LowerOnly) c.high = propose(true, clip(std::ceil(m + k * sd)));
        c.changed = c.low != c.oldLow || c.high != c.oldHigh;
        // The reference follows the mean only when a limit moved; otherwise it stays the group's
        // newest one.
        if (c.changed) c.ref = static_cast<std::int32_t>(std::clamp(std::lround(m), 0L, long{kReadingMax}));
      }
      // Also runs for channels refused above, such as unstable ones, if they have a spread; the
      // figure is then for their old limits.
      if (c.mean && c.sdOverall && *c.sdOverall > 0 &&
          (c.sides == Sides::Both || c.sides == Sides::UpperOnly || c.sides == Sides::LowerOnly))
        c.expectedPpm = ExpectedPpm(*c.mean, *c.sdOverall, c.low, c.high, c.sides);
    }
    s.limits.low[i] = c.low;
    s.limits.high[i] = c.high;
    s.channels.push_back(std::move(c));
  }
  return s;
}

PageSetting Suggestion::Page() const {
  PageSetting page = DefaultPage();
  // Opposite extremes, so that the first active channel replaces both.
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
  // With all channels masked the default page's display range stays.
  if (any) {
    // The grid draws the page between these: every active limit and reference with a margin.
    const std::int64_t pad = std::max<std::int64_t>(10, (hi - lo) / 4);
    // Limits and references from 100 to 200 give a margin of 25 and a range of 75 to 225, cut to
    // the valid readings; a narrow span still gets 10 on each side.
    page.RangeMin = static_cast<std::int32_t>(std::max<std::int64_t>(0, lo - pad));
    page.RangeMax = static_cast<std::int32_t>(std::min<std::int64_t>(kReadingMax, hi + pad));
  }
  return page;
}

}  // namespace sondrix::stats
