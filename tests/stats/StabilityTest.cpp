// Stability (the I-MR run rules), rejudging and suggested limits, against figures worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Capability.h"
#include "ConfigFile.h"
#include "ConfigWriter.h"
#include "RunTracker.h"
#include "Stability.h"
#include "StatsFormat.h"
#include "WhatIf.h"

using namespace sondrix;
using namespace sondrix::stats;
using records::ChannelResult;
using records::RunVerdict;

namespace {

std::vector<std::int32_t> Step() {  // 700 thirty times, then 800 thirty times
  std::vector<std::int32_t> r(30, 700);
  r.insert(r.end(), 30, 800);
  return r;
}
std::vector<std::int32_t> Drift() {  // 600, 605, ..., 895
  std::vector<std::int32_t> r;
  for (int i = 0; i < 60; ++i) r.push_back(600 + 5 * i);
  return r;
}
std::vector<std::int32_t> Stable() {  // 700, 703, 699, 702 over and over
  std::vector<std::int32_t> r;
  const std::int32_t cycle[] = {700, 703, 699, 702};
  for (int i = 0; i < 60; ++i) r.push_back(cycle[i % 4]);
  return r;
}

struct RuleCase {
  const char* name;
  std::vector<std::int32_t> readings;
  double mean, mrBar;
  std::array<std::int64_t, kRuleCount> breaks;  // beyond 3σ, run of 9, trend of 6, 2 of 3, MR
  bool inControl;
};

TEST(Stability, RunRulesOnDataWorkedByHand) {
  const RuleCase cases[] = {
      // Step: mean 750, one moving range of 100 in 59: MR̄ = 1.695, limits 750 ± 4.51: all 60 points
      // beyond; each half a run of 30 on its side (fires at points 9..30: 22 each); no trend; every
      // point after the first of its half has a neighbour beyond 2 σ on its side (29 each); the
      // one jump of 100 beyond the MR limit 5.54.
      {"step", Step(), 750, 100.0 / 59, {60, 44, 0, 58, 1}, false},
      // Drift: mean 747.5, MR̄ 5, limits 747.5 ± 13.3: only 735..760 (6 points) inside; 30 points on
      // each side (22 firings each); one rising run of 60 fires from its 6th point (55); beyond 2 σ
      // (747.5 ± 8.87): 600..735 (28 points) and 760..895 (28), each firing but for its first (54).
      {"drift", Drift(), 747.5, 5, {54, 44, 55, 54, 0}, false},
      // Stable: mean 701, moving ranges 3, 4, 3, 2 fourteen times then 3, 4, 3 (178 / 59): limits
      // 701 ± 8.02 far outside the data, sides and directions alternating.
      {"stable", Stable(), 701, 178.0 / 59, {0, 0, 0, 0, 0}, true},
      // σ = 0: every point on the centre line; nothing fires.
      {"constant", std::vector<std::int32_t>(40, 700), 700, 0, {0, 0, 0, 0, 0}, true},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Stability s = StabilityOf(c.readings);
    ASSERT_TRUE(s.judged);
    EXPECT_NEAR(s.centre, c.mean, 1e-9);
    EXPECT_NEAR(s.mrBar, c.mrBar, 1e-9);
    EXPECT_DOUBLE_EQ(s.iUcl, s.centre + 2.66 * s.mrBar);
    EXPECT_DOUBLE_EQ(s.iLcl, s.centre - 2.66 * s.mrBar);
    EXPECT_DOUBLE_EQ(s.mrUcl, 3.267 * s.mrBar);
    for (int r = 0; r < kRuleCount; ++r) EXPECT_EQ(s.Breaks(kRules[r]), c.breaks[static_cast<std::size_t>(r)]) << RuleKey(kRules[r]);
    EXPECT_EQ(s.inControl, c.inControl);
  }
  // Fewer than two readings: nothing judged.
  EXPECT_FALSE(StabilityOf(std::vector<std::int32_t>{700}).judged);
  EXPECT_FALSE(StabilityOf(std::vector<std::int32_t>{}).judged);
}

TEST(Stability, EveryRuleFiresOnItsOwnPattern) {
  // A flat line with one excursion: only "beyond 3σ" (and the MR of the jump there and back).
  std::vector<std::int32_t> spike;
  for (int i = 0; i < 40; ++i) spike.push_back(700 + (i % 2));
  spike[20] = 760;
  const Stability s = StabilityOf(spike);
  EXPECT_EQ(s.Breaks(Rule::Beyond3Sigma), 1);
  EXPECT_EQ(s.Breaks(Rule::MrBeyond), 2);
  EXPECT_EQ(s.Breaks(Rule::SixTrend), 0);
  EXPECT_FALSE(s.inControl);
  // Exactly 6 rising points in an alternating series: one trend firing; 5 rising do not fire.
  for (const auto& [rising, fires] : {std::pair{6, 1}, std::pair{5, 0}}) {
    std::vector<std::int32_t> r;
    for (int i = 0; i < 30; ++i) r.push_back(700 + 3 * (i % 2));
    for (int i = 0; i < rising; ++i) r[static_cast<std::size_t>(16 - rising + i)] = 698 + i;  // then 700 again
    EXPECT_EQ(StabilityOf(r).Breaks(Rule::SixTrend), fires) << rising;
  }
}

TEST(Stability, AllowedBreaksGrowOnlyWithLongSeries) {
  // Up to one expected false alarm, one break is a signal; 10^6 points of a stable process make
  // hundreds by chance and are allowed them.
  EXPECT_EQ(AllowedBreaks(Rule::Beyond3Sigma, 60), 0);
  EXPECT_EQ(AllowedBreaks(Rule::Beyond3Sigma, 370), 0);
  EXPECT_EQ(AllowedBreaks(Rule::Beyond3Sigma, 500000), 1571);  // λ 1350 + 6.2 (√1350 − 1)
  EXPECT_EQ(AllowedBreaks(Rule::MrBeyond, 100), 0);
  // A stable normal process of 200,000 points is in control; the same with a 5 σ shift in its
  // last tenth is not.
  std::mt19937 gen(7);
  std::normal_distribution<double> noise(0, 20);
  std::vector<std::int32_t> r;
  for (int i = 0; i < 200000; ++i) r.push_back(static_cast<std::int32_t>(std::lround(10000 + noise(gen))));
  EXPECT_TRUE(StabilityOf(r).inControl);
  for (std::size_t i = 180000; i < r.size(); ++i) r[i] += 100;
  EXPECT_FALSE(StabilityOf(r).inControl);
}

records::Run RunOf(std::int64_t at, const std::string& serial, std::int32_t reading, std::int32_t low, std::int32_t high) {
  records::Run r;
  r.runId = "run-" + std::to_string(at);
  r.startedMs = at;
  r.serial2 = serial;
  for (int k = 0; k < kChannels; ++k) {
    auto& c = r.channels[static_cast<std::size_t>(k)];
    c.ch = k;
    c.masked = k != 0;
    c.low = k == 0 ? low : 500;
    c.high = k == 0 ? high : 1100;
    c.ref = 700;
    c.reading = k == 0 ? reading : 0;
    c.result = records::JudgeChannel(*c.reading, c.low, c.high, c.masked);
  }
  r.verdict = r.channels[0].result == ChannelResult::Pass ? RunVerdict::Pass : RunVerdict::Fail;
  return r;
}

TEST(Stability, TheAccumulatorJudgesAsTheSeriesDoesAndCapabilityIsGreyedNotLost) {
  StatsAccumulator acc;
  const auto step = Step();
  for (std::size_t i = 0; i < step.size(); ++i) acc.Add(RunOf(static_cast<std::int64_t>(i), "S" + std::to_string(i), step[i], 500, 1100));
  const StatsReport report = acc.Finish();
  const ChannelCapability& c = report.groups[0].channels[0];
  const Stability direct = StabilityOf(step);
  EXPECT_EQ(c.stability.breaks, direct.breaks);
  EXPECT_TRUE(c.Unstable());
  // Cp and Cpk stay in the figures (scripts keep them) but the text marks them unusable.
  ASSERT_TRUE(c.cpk);
  EXPECT_NE(c.note.find("不稳定"), std::string::npos);
  const std::string text = StatsText(report);
  EXPECT_NE(text.find("(" + FormatIndex(c.cpk) + ")"), std::string::npos) << text;
  EXPECT_NE(text.find("不稳定"), std::string::npos);
  const std::string json = StatsJson(report);
  EXPECT_NE(json.find("\"in_control\": false, \"rule_breaks\": {\"beyond_3sigma\": 60, \"run_of_9\": 44, \"trend_of_6\": 0, "
                      "\"2_of_3_beyond_2sigma\": 58, \"mr_beyond_limit\": 1}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"pass_runs\": 60, \"fail_runs\": 0, \"none_runs\": 0"), std::string::npos);
}

TEST(Stability, EveryNullSaysWhy) {
  struct Case {
    std::vector<std::int32_t> readings;
    std::int32_t low, high;
    const char* field;
    const char* why;
  };
  const Case cases[] = {
      {{700}, 500, 1100, "cpk", "one_reading"},
      {{700}, 500, 1100, "in_control", "one_reading"},
      {{700, 700, 700}, 500, 1100, "cpk", "sd_zero"},
      {{700, 710, 705}, 0, 1100, "cp", "upper_limit_only"},
      {{700, 710, 705}, 800, 800, "ppk", "limits_equal"},
      {{700, 710, 705}, 900, 800, "pp", "low_above_high"},
  };
  for (const Case& c : cases) {
    const ChannelCapability cap = CapabilityOf(0, c.low, c.high, c.readings);
    EXPECT_STREQ(NullReasonKey(cap, c.field), c.why) << c.field;
    EXPECT_NE(IndexWithReason(cap, c.field, std::nullopt).find("— ("), std::string::npos);
  }
}

// Runs as the station makes them: the tracker fed with live readings of random pages.
std::vector<records::Run> TrackedRuns(int count) {
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> reading(600, 800), flip(0, 9);
  records::RunTracker tracker({"st", "op", [] { return std::string("id"); }});
  std::int64_t t = 1796083200000;
  for (int u = 0; u < count; ++u) {
    tracker.TesterFound(0, "p" + std::to_string(u), t);
    records::PageSample s;
    for (int k = 0; k < kChannels; ++k) {
      s.low[k] = 650 + (u % 7);
      s.high[k] = 750 - (u % 5);
      s.mask[k] = k >= 4 ? 1 : 0;
      s.ref[k] = 700;
    }
    for (int i = 0; i < 12; ++i) {
      for (int k = 0; k < kChannels; ++k) s.reading[k] = reading(gen);
      if (flip(gen) < 7) s.reading = {};  // mostly quiet readings of 0..., judged LOW
      if (u % 3 == 0) for (int k = 0; k < kChannels; ++k) s.reading[k] = 700 + (i % 3);
      tracker.Reading(s, t += 150);
    }
    tracker.TesterLost(t += 150);
  }
  return tracker.TakeFinished();
}

TEST(Rejudge, TheRecordedLimitsGiveTheRecordedVerdictWhereTheReadingsDecidedIt) {
  const auto runs = TrackedRuns(300);
  int checked = 0;
  for (const records::Run& run : runs) {
    const bool anyOutside = std::any_of(run.channels.begin(), run.channels.end(), [](const auto& c) {
      return c.result == ChannelResult::High || c.result == ChannelResult::Low;
    });
    // A PASS is always decided by its readings; a FAIL when a stored reading lies outside its limits.
    if (!(run.verdict == RunVerdict::Pass || (run.verdict == RunVerdict::Fail && anyOutside))) continue;
    ++checked;
    std::array<ChannelResult, kChannels> results{};
    EXPECT_EQ(Rejudge(run, LimitSet::Of(run), &results), run.verdict);
    for (int k = 0; k < kChannels; ++k) EXPECT_EQ(results[static_cast<std::size_t>(k)], run.channels[static_cast<std::size_t>(k)].result);
  }
  EXPECT_GT(checked, 150);
  // A run that settled nothing cannot be judged again.
  records::Run none;
  EXPECT_EQ(Rejudge(none, LimitSet::Of(none)), RunVerdict::None);
}

TEST(Rejudge, AGroupJudgedFromTheKeptReadingsCountsAsTheRecordReadAgain) {
  const auto runs = TrackedRuns(300);
  StatsAccumulator acc;
  for (const auto& r : runs) acc.Add(r);
  const StatsReport report = acc.Finish();
  ASSERT_GT(report.groups.size(), 1u);
  for (int gi = 0; gi < 3; ++gi) {
    LimitSet narrow = report.groups[static_cast<std::size_t>(gi)].limits;
    for (int k = 0; k < kChannels; ++k) narrow.low[static_cast<std::size_t>(k)] += 20, narrow.high[static_cast<std::size_t>(k)] -= 20;
    RejudgeAccumulator again(narrow, 0);
    for (const auto& r : runs)
      if (LimitSet::Of(r) == report.groups[static_cast<std::size_t>(gi)].limits) again.Add(r);
    const VerdictCounts expected = again.Finish().rejudged;
    const auto kept = acc.RejudgeGroup(gi, narrow);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->runs, expected.runs);
    EXPECT_EQ(kept->pass, expected.pass);
    EXPECT_EQ(kept->fail, expected.fail);
    EXPECT_EQ(kept->none, expected.none);
    EXPECT_EQ(kept->units, expected.units);
    EXPECT_EQ(kept->firstPassUnits, expected.firstPassUnits);
    EXPECT_EQ(kept->high, expected.high);
    EXPECT_EQ(kept->low, expected.low);
  }
  // Other masks than the group's cannot be judged from what was kept.
  LimitSet masked = report.groups[0].limits;
  masked.masked[0] = true;
  EXPECT_FALSE(acc.RejudgeGroup(0, masked).has_value());
}

TEST(Rejudge, CountsUnitsYieldFailuresAndChanges) {
  // ch0 readings 100, 102 (U2), 98 (U2 retest), 101, 93 against 94..101; rejudged against 95..102:
  // 102 now passes, 93 still fails; U2's first run changes FAIL -> PASS.
  std::vector<records::Run> runs;
  const std::int32_t r0[] = {100, 102, 98, 101, 93};
  const char* serial[] = {"U1", "U2", "U2", "U3", ""};
  for (int i = 0; i < 5; ++i) runs.push_back(RunOf(i, serial[i], r0[i], 94, 101));
  LimitSet wider = LimitSet::Of(runs[0]);
  wider.low[0] = 95;
  wider.high[0] = 102;
  RejudgeAccumulator acc(wider);
  for (const auto& r : runs) acc.Add(r);
  const RejudgeReport r = acc.Finish();
  EXPECT_EQ(r.recorded.units, 4);
  EXPECT_EQ(r.recorded.firstPassUnits, 2);  // U1, U3
  EXPECT_EQ(r.rejudged.firstPassUnits, 3);  // U1, U2, U3
  EXPECT_DOUBLE_EQ(*r.rejudged.firstPassYield, 0.75);
  EXPECT_EQ(r.recorded.high[0], 1);
  EXPECT_EQ(r.recorded.low[0], 1);
  EXPECT_EQ(r.rejudged.high[0], 0);
  EXPECT_EQ(r.rejudged.low[0], 1);
  ASSERT_EQ(r.changedUnits, 1);
  ASSERT_EQ(r.changes.size(), 1u);
  EXPECT_EQ(r.changes[0].serial2, "U2");
  EXPECT_EQ(r.changes[0].recorded, RunVerdict::Fail);
  EXPECT_EQ(r.changes[0].rejudged, RunVerdict::Pass);
  // Masking the channel leaves no active channel: no verdict at all (LOAD).
  LimitSet masked = wider;
  masked.masked[0] = true;
  EXPECT_EQ(Rejudge(runs[0], masked), RunVerdict::None);
}

TEST(SuggestLimits, FromInControlChannelsOnlyAndBackThroughTheConfigFile) {
  // ch0 stable (the hand lot 100, 102, 98, 101, 93: mean 98.8, σ √12.7), ch1 a step, ch2 masked.
  std::vector<records::Run> runs;
  const std::int32_t r0[] = {100, 102, 98, 101, 93};
  for (int i = 0; i < 60; ++i) {
    records::Run r = RunOf(i, "U" + std::to_string(i), r0[i % 5], 50, 150);
    auto& c1 = r.channels[1];
    c1.masked = false;
    c1.low = 600;
    c1.high = 900;
    c1.reading = i < 30 ? 700 : 800;
    c1.result = ChannelResult::Pass;
    runs.push_back(r);
  }
  const StatsReport stats = ComputeStats(runs);
  const Suggestion s = SuggestLimits(stats.groups[0], 4.5);
  const ChannelCapability& c0 = stats.groups[0].channels[0];
  ASSERT_TRUE(c0.stability.inControl);
  ASSERT_TRUE(s.channels[0].changed);
  EXPECT_EQ(s.channels[0].low, static_cast<std::int32_t>(std::floor(*c0.mean - 4.5 * *c0.sdOverall)));
  EXPECT_EQ(s.channels[0].high, static_cast<std::int32_t>(std::ceil(*c0.mean + 4.5 * *c0.sdOverall)));
  EXPECT_EQ(s.channels[0].ref, 99);
  EXPECT_FALSE(s.channels[1].changed);
  EXPECT_EQ(s.channels[1].why, "unstable");
  EXPECT_EQ(s.channels[1].low, 600);
  EXPECT_EQ(s.channels[2].why, "masked");
  // A channel whose readings never vary keeps its limits: mean ± k·0 would fail every next unit.
  {
    std::vector<records::Run> flat;
    for (int i = 0; i < 20; ++i) flat.push_back(RunOf(i, "F" + std::to_string(i), 699, 500, 1100));
    const Suggestion f = SuggestLimits(ComputeStats(flat).groups[0], 4.5);
    EXPECT_FALSE(f.channels[0].changed);
    EXPECT_EQ(f.channels[0].why, "no_spread");
    EXPECT_EQ(f.channels[0].low, 500);
    EXPECT_EQ(f.channels[0].high, 1100);
  }
  // Clipped to what a reading can be.
  EXPECT_EQ(SuggestLimits(stats.groups[0], 100).channels[0].low, 0);

  // Written as a configuration file and read back by the loader: the same page.
  const PageSetting page = s.Page();
  PrivateProfile profile = PrivateProfile::Parse(ConfigFileText({page}, 1, 1));
  PageTableType table{};
  ApplyPageDefaults(table);
  const ConfigLoadResult loaded = ReadConfigProfile(profile, "suggested.ini", table);
  ASSERT_TRUE(loaded.loaded) << loaded.message;
  EXPECT_EQ(loaded.cols, 1);
  EXPECT_EQ(loaded.rows, 1);
  EXPECT_EQ(table[0], page);
  EXPECT_EQ(LimitSetOfPage(table[0]), s.limits);
  EXPECT_LE(page.RangeMin, s.channels[0].low);
  EXPECT_GE(page.RangeMax, s.channels[1].high);
}

}  // namespace
