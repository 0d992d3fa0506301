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
#include "StabilitySim.h"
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
  // beyond 3σ, run of 9, trend of 6, 2 of 3, MR, 4 of 5, 8 beyond 1σ, 14 alternating, 15 within 1σ
  std::array<std::int64_t, kRuleCount> breaks;
  Verdict verdict;
};

TEST(Stability, RunRulesOnDataWorkedByHand) {
  const RuleCase cases[] = {
      // Step: mean 750, one moving range of 100 in 59: MR̄ = 1.695, limits 750 ± 4.51: all 60 points
      // beyond; each half a run of 30 on its side (fires at points 9..30: 22 each); no trend; every
      // point after the first of its half has a neighbour beyond 2 σ on its side (29 each); the
      // one jump of 100 beyond the MR limit 5.54; every point beyond 1 σ (1.5): 4 of 5 from the
      // 4th point of each half (27 each), 8 beyond from the 8th point (53).
      {"step", Step(), 750, 100.0 / 59, {60, 44, 0, 58, 1, 54, 53, 0, 0}, Verdict::Unstable},
      // Drift: mean 747.5, MR̄ 5, limits 747.5 ± 13.3: only 735..760 (6 points) inside; 30 points on
      // each side (22 firings each); one rising run of 60 fires from its 6th point (55); beyond 2 σ
      // (747.5 ± 8.87): 600..735 (28 points) and 760..895 (28), each firing but for its first (54).
      // Beyond 1 σ (4.43) by more than half a unit: all but 745 and 750, two runs of 29: 4 of 5
      // from the 4th (26 each), 8 beyond from the 8th (22 each).
      {"drift", Drift(), 747.5, 5, {54, 44, 55, 54, 0, 52, 44, 0, 0}, Verdict::Unstable},
      // Stable: mean 701, moving ranges 3, 4, 3, 2 fourteen times then 3, 4, 3 (178 / 59): limits
      // 701 ± 8.02 far outside the data, sides and directions alternating: every point within 1 σ
      // (2.67), firing from the 15th (46), and every direction against the one before, firing
      // from the 14th point (47). Each is one signal, which 60 points of a stable process give by
      // chance more often than one time in a thousand: in control.
      {"stable", Stable(), 701, 178.0 / 59, {0, 0, 0, 0, 0, 0, 0, 47, 46}, Verdict::InControl},
      // σ = 0: every point on the centre line; nothing fires, and the channel is stuck.
      {"constant", std::vector<std::int32_t>(40, 700), 700, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}, Verdict::Stuck},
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
    EXPECT_EQ(s.verdict, c.verdict);
    EXPECT_EQ(s.inControl, c.verdict == Verdict::InControl);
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

TEST(Stability, AllowedSignalsAreAPoissonCountsUpperQuantile) {
  // 20 points beyond 3σ: λ = 0.054; P(more than 1) = 1 − e^−λ (1 + λ) = 0.0014 > 0.05 %,
  // P(more than 2) = 2.6e-5: two allowed. 10^6 points: λ = 2700, its 99.9 % point about
  // 2700 + 3.09 · √2700 + (3.09² − 1) / 6 = 2862 (Cornish–Fisher).
  EXPECT_EQ(AllowedSignals(Rule::Beyond3Sigma, 20), 2);
  EXPECT_NEAR(static_cast<double>(AllowedSignals(Rule::Beyond3Sigma, 1000000)), 2862, 1);
  EXPECT_EQ(AllowedSignals(Rule::Beyond3Sigma, 0), 0);
  // 8 beyond 1σ at 100 points: λ = 0.01; P(more than 0) = 0.00995 > 0.1 %, P(more than 1) = 5e-5.
  EXPECT_EQ(AllowedSignals(Rule::EightBeyond1Sigma, 100), 1);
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

TEST(Stability, TheNewRulesFireOnTheirOwnPatterns) {
  // 60 readings of a background with a pattern placed at 20.., the firings worked by hand.
  // Background A alternates 695 / 705: every point within 1 σ̂, none beyond. Background B runs
  // 680 680 720 720: every point beyond 1 σ̂, none within.
  const auto a = [](std::size_t i) { return i % 2 ? 705 : 695; };
  const auto b = [](std::size_t i) { return i % 4 < 2 ? 680 : 720; };
  struct Case {
    const char* name;
    bool backgroundB;
    std::vector<std::int32_t> pattern;
    Rule rule;
    std::int64_t breaks;
  };
  const Case cases[] = {
      // Mean 700.78, MR̄ 564 / 59, σ̂ 8.48: 710 and 711 are beyond 1 σ̂ by more than half a unit,
      // 700 is not; 4 of 5 fires at the fifth point only.
      {"4 of 5", false, {710, 711, 700, 710, 711}, Rule::FourOfFive1Sigma, 1},
      // Mean 700, MR̄ 730 / 59, σ̂ 10.97: ±12 is beyond on either side; a run of 10 fires at its
      // 8th, 9th and 10th point.
      {"8 beyond", false, {688, 712, 688, 712, 688, 712, 688, 712, 688, 712}, Rule::EightBeyond1Sigma, 3},
      // Mean 700, MR̄ 840 / 59, σ̂ 12.6: 16 readings of 700 fire at the 15th and 16th.
      {"15 within", true, std::vector<std::int32_t>(16, 700), Rule::FifteenWithin1Sigma, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int32_t> r;
    for (std::size_t i = 0; i < 60; ++i) r.push_back(c.backgroundB ? b(i) : a(i));
    for (std::size_t i = 0; i < c.pattern.size(); ++i) r[20 + i] = c.pattern[i];
    EXPECT_EQ(StabilityOf(r).Breaks(c.rule), c.breaks);
  }
  // Exactly `points` alternating readings between ties: 14 fire once, 13 not, 16 three times.
  for (const auto& [points, fires] : {std::pair{14, 1}, std::pair{13, 0}, std::pair{16, 3}}) {
    std::vector<std::int32_t> r(40, 700);
    for (int i = 0; i < points; ++i) r[static_cast<std::size_t>(10 + i)] = i % 2 ? 703 : 700;
    r[static_cast<std::size_t>(10 + points)] = r[static_cast<std::size_t>(9 + points)];
    EXPECT_EQ(StabilityOf(r).Breaks(Rule::FourteenAlternate), fires) << points;
  }
}

TEST(Stability, TheMarksNameEveryPointAtWhichARuleFires) {
  // A flat 700 / 701 with one 760 at 20: beyond 3σ there, the moving ranges into and out of it at
  // 20 and 21; every rule's marks add up to its breaks, on the step and the drift too.
  std::vector<std::int32_t> spike;
  for (int i = 0; i < 40; ++i) spike.push_back(700 + (i % 2));
  spike[20] = 760;
  const auto marks = RuleMarks(spike);
  ASSERT_EQ(marks.size(), spike.size());
  const unsigned beyond = 1u << static_cast<unsigned>(Rule::Beyond3Sigma), mr = 1u << static_cast<unsigned>(Rule::MrBeyond);
  EXPECT_EQ(marks[20] & (beyond | mr), beyond | mr);
  EXPECT_EQ(marks[21] & (beyond | mr), mr);
  EXPECT_EQ(marks[19] & (beyond | mr), 0u);
  for (const auto& series : {spike, Step(), Drift()}) {
    const auto m = RuleMarks(series);
    const Stability s = StabilityOf(series);
    for (int k = 0; k < kRuleCount; ++k) {
      std::int64_t count = 0;
      for (const std::uint16_t x : m) count += (x >> k) & 1u;
      EXPECT_EQ(count, s.Breaks(kRules[k])) << RuleKey(kRules[k]);
    }
  }
  EXPECT_EQ(RuleNumber(Rule::Beyond3Sigma), 1);
  EXPECT_EQ(RuleNumber(Rule::FifteenWithin1Sigma), 9);
  EXPECT_TRUE(RuleMarks({700}) == std::vector<std::uint16_t>{0});
}

TEST(Stability, AReadingAtTheCentreIsOnNeitherSide) {
  // 697 / 703 alternating, nine readings of `value` at 11..19 between two 697s, and a 690 last:
  // the mean is 699.68 or 699.90, just under 700. A 700 is then a tie, on neither side, and nine
  // of them make no run; nine 701s make one.
  for (const auto& [value, fires] : {std::pair{700, 0}, std::pair{701, 1}}) {
    std::vector<std::int32_t> r;
    for (int i = 0; i < 40; ++i) r.push_back(i % 2 ? 703 : 697);
    r.push_back(690);
    for (std::size_t i = 11; i <= 19; ++i) r[i] = value;
    const Stability s = StabilityOf(r);
    ASSERT_LT(s.centre, 700);
    ASSERT_GT(s.centre, 699.5);
    EXPECT_EQ(s.Breaks(Rule::NineOneSide), fires) << value;
  }
}

TEST(Stability, TooFewAndStuckAreStatesOfTheirOwnWithAReason) {
  struct Case {
    std::vector<std::int32_t> readings;
    Verdict verdict;
    bool judged;
  };
  const Case cases[] = {
      {{}, Verdict::NotJudged, false},
      {{700}, Verdict::NotJudged, false},
      {{700, 900, 700, 900, 700, 900, 700, 900, 1500}, Verdict::TooFew, true},  // 9 readings, one wild
      {std::vector<std::int32_t>(9, 700), Verdict::TooFew, true},
      {std::vector<std::int32_t>(10, 700), Verdict::Stuck, true},
      {std::vector<std::int32_t>(100000, 4), Verdict::Stuck, true},
  };
  for (const Case& c : cases) {
    const Stability s = StabilityOf(c.readings);
    EXPECT_EQ(s.verdict, c.verdict) << c.readings.size();
    EXPECT_EQ(s.judged, c.judged);
    EXPECT_FALSE(s.inControl);
    if (c.verdict == Verdict::TooFew) { EXPECT_NE(s.Reason().find("10"), std::string::npos); }
    if (c.verdict == Verdict::Stuck) { EXPECT_NE(s.Reason().find("卡滞"), std::string::npos); }
  }
  // A stuck channel is no reason to call it unstable, nor are its indices bracketed.
  const ChannelCapability cap = CapabilityOf(0, 500, 1100, std::vector<std::int32_t>(20, 700));
  EXPECT_FALSE(cap.Unstable());
  EXPECT_EQ(StabilityWord(cap), "卡滞");
}

// Readings of a stable normal process, σ 20 around 10000, rounded.
std::vector<std::int32_t> Normal(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0, 20);
  std::vector<std::int32_t> r;
  for (std::size_t i = 0; i < n; ++i) r.push_back(static_cast<std::int32_t>(std::lround(10000 + noise(gen))));
  return r;
}

TEST(Stability, EachTestFindsTheCauseItIsFor) {
  struct Case {
    const char* name;
    std::size_t n;
    void (*change)(std::vector<std::int32_t>&);
    Check test;
  };
  const Case cases[] = {
      {"one point 6σ out among 10^5", 100000, [](std::vector<std::int32_t>& r) { r[5000] = 10120; }, Check::Outlier},
      {"one point 6σ out among 20", 20, [](std::vector<std::int32_t>& r) { r[7] = 9880; }, Check::Outlier},
      {"1.5σ up over the last half of 400", 400,
       [](std::vector<std::int32_t>& r) {
         for (std::size_t i = 200; i < r.size(); ++i) r[i] += 30;
       },
       Check::Shift},
      {"3σ drift over 2000", 2000,
       [](std::vector<std::int32_t>& r) {
         for (std::size_t i = 0; i < r.size(); ++i) r[i] += static_cast<std::int32_t>(60 * i / (r.size() - 1));
       },
       Check::Trend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Normal(c.n, 3);
    const Stability before = StabilityOf(r);
    EXPECT_EQ(before.verdict, Verdict::InControl) << before.Reason();
    c.change(r);
    const Stability after = StabilityOf(r);
    EXPECT_EQ(after.verdict, Verdict::Unstable);
    EXPECT_TRUE(after.CheckSignalled(c.test));
    EXPECT_NE(after.Reason().find(CheckText(c.test)), std::string::npos) << after.Reason();
  }
}

TEST(Stability, TheVerdictKeepsItsRatesAtEveryLength) {
  // The calibration bench's figures with its seed, at a few lengths: a stable process called
  // unstable at most 5 % of the time, each special cause found at least 95 % of the time.
  struct Case {
    std::int64_t n;
    int series;
  };
  const Case cases[] = {{20, 40000}, {50, 2000}, {1000, 200}, {100000, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const std::uint64_t seed = 20261218 + static_cast<std::uint64_t>(c.n);
    EXPECT_LE(UnstableRate(SimProcess::Stable, c.n, c.series, 20, seed), 0.05);
    EXPECT_GE(UnstableRate(SimProcess::Outlier, c.n, c.series, 20, seed), 0.95);
    EXPECT_GE(UnstableRate(SimProcess::Drift, c.n, c.series, 20, seed), 0.95);
    if (c.n >= 50) {
      EXPECT_GE(UnstableRate(SimProcess::Shift, c.n, c.series, 20, seed), 0.95);
    }
  }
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
  EXPECT_NE(json.find("\"stability\": \"unstable\", \"in_control\": false, \"rule_breaks\": {\"beyond_3sigma\": 60, "
                      "\"run_of_9\": 44, \"trend_of_6\": 0, \"2_of_3_beyond_2sigma\": 58, \"mr_beyond_limit\": 1, "
                      "\"4_of_5_beyond_1sigma\": 54, \"8_beyond_1sigma\": 53, \"14_alternating\": 0, \"15_within_1sigma\": 0}"),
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
  SuggestOptions fixed;
  fixed.k = 4.5;
  const Suggestion s = SuggestLimits(stats.groups[0], fixed);
  const ChannelCapability& c0 = stats.groups[0].channels[0];
  ASSERT_TRUE(c0.stability.inControl) << c0.stability.Reason();
  ASSERT_TRUE(s.channels[0].changed);
  EXPECT_EQ(s.channels[0].low, static_cast<std::int32_t>(std::floor(*c0.mean - 4.5 * *c0.sdOverall)));
  EXPECT_EQ(s.channels[0].high, static_cast<std::int32_t>(std::ceil(*c0.mean + 4.5 * *c0.sdOverall)));
  EXPECT_EQ(s.channels[0].ref, 99);
  EXPECT_FALSE(s.channels[1].changed);
  EXPECT_EQ(s.channels[1].why, "unstable");
  EXPECT_EQ(s.channels[1].low, 600);
  EXPECT_EQ(s.channels[2].why, "masked");
  EXPECT_TRUE(s.widenings.empty());
  // A channel whose readings never vary keeps its limits: mean ± k·0 would fail every next unit.
  {
    std::vector<records::Run> flat;
    for (int i = 0; i < 40; ++i) flat.push_back(RunOf(i, "F" + std::to_string(i), 699, 500, 1100));
    const Suggestion f = SuggestLimits(ComputeStats(flat).groups[0], fixed);
    EXPECT_FALSE(f.channels[0].changed);
    EXPECT_EQ(f.channels[0].why, "no_spread");
    EXPECT_EQ(f.channels[0].low, 500);
    EXPECT_EQ(f.channels[0].high, 1100);
  }
  // Clipped to what a reading can be: 0 is wider than the low limit of 50, so only with leave.
  SuggestOptions huge = fixed;
  huge.k = 100;
  EXPECT_EQ(SuggestLimits(stats.groups[0], huge).channels[0].low, 50);
  huge.allowWider = true;
  EXPECT_EQ(SuggestLimits(stats.groups[0], huge).channels[0].low, 0);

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

TEST(SuggestLimits, TheToleranceFactorMatchesPublishedTables) {
  // Normal tolerance factors at 95 % confidence as the standard tables give them (ISO 16269-6,
  // NIST/SEMATECH): one-sided exact to the table's three decimals, two-sided (Howe) within 0.5 %.
  struct Case {
    std::int64_t n;
    double coverage;
    bool twoSided;
    double k;
    double tolerance;
  };
  const Case cases[] = {
      {10, 0.90, false, 2.355, 0.002}, {10, 0.95, false, 2.911, 0.002}, {10, 0.99, false, 3.981, 0.002},
      {20, 0.95, false, 2.396, 0.002}, {20, 0.99, false, 3.295, 0.002}, {30, 0.95, false, 2.220, 0.002},
      {30, 0.99, false, 3.064, 0.002}, {10, 0.95, true, 3.379, 0.017}, {20, 0.95, true, 2.752, 0.014},
      {30, 0.95, true, 2.549, 0.013}, {30, 0.99, true, 3.350, 0.017},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + (c.twoSided ? " two-sided " : " one-sided ") + std::to_string(c.coverage));
    EXPECT_NEAR(ToleranceFactor(c.n, c.coverage, 0.95, c.twoSided), c.k, c.tolerance);
  }
  // As n grows the factor falls to the normal quantile itself: z(0.9995) = 3.2905 two-sided.
  EXPECT_NEAR(ToleranceFactor(1000000, 0.999, 0.95, true), 3.2905, 0.01);
  EXPECT_TRUE(std::isnan(ToleranceFactor(1, 0.99, 0.95, true)));
}

// `n` runs of a stable process, σ 20 around 700 on channels 0..30 (channel 31 masked), judged
// against 600..800 (channel 5 against an upper limit of 800 only).
std::vector<records::Run> StableRuns(int n, unsigned seed, std::int64_t firstMs = 0) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0, 20);
  std::vector<records::Run> runs;
  for (int i = 0; i < n; ++i) {
    records::Run r;
    r.runId = "run-" + std::to_string(firstMs + i);
    r.startedMs = firstMs + i;
    r.serial2 = "U" + std::to_string(firstMs + i);
    bool fail = false;
    for (int k = 0; k < kChannels; ++k) {
      auto& c = r.channels[static_cast<std::size_t>(k)];
      c.ch = k;
      c.masked = k == 31;
      c.low = k == 5 ? 0 : 600;
      c.high = 800;
      c.ref = 700;
      c.reading = static_cast<std::int32_t>(std::lround(700 + noise(gen)));
      c.result = records::JudgeChannel(*c.reading, c.low, c.high, c.masked);
      fail = fail || c.result == ChannelResult::High || c.result == ChannelResult::Low;
    }
    r.verdict = fail ? RunVerdict::Fail : RunVerdict::Pass;
    runs.push_back(std::move(r));
  }
  return runs;
}

TEST(SuggestLimits, RefusesFewReadingsNeverWidensUnaskedAndKeepsOneSidedLimitsOneSided) {
  // 29 runs: below the least of 30, every channel keeps its limits.
  const Suggestion few = SuggestLimits(ComputeStats(StableRuns(29, 1)).groups[0]);
  for (int k = 0; k < 31; ++k) {
    EXPECT_EQ(few.channels[static_cast<std::size_t>(k)].why, "too_few") << k;
    EXPECT_FALSE(few.channels[static_cast<std::size_t>(k)].changed);
  }
  const GroupStats g = ComputeStats(StableRuns(200, 2)).groups[0];
  // 600..800 is ±5 σ; the tolerance interval (k about 4.25 at n = 200) lies within: narrowed.
  const Suggestion narrow = SuggestLimits(g);
  EXPECT_TRUE(narrow.widenings.empty());
  const SuggestedChannel& c0 = narrow.channels[0];
  ASSERT_TRUE(c0.changed) << c0.why;
  EXPECT_GT(c0.low, 600);
  EXPECT_LT(c0.high, 800);
  ASSERT_TRUE(c0.k);
  EXPECT_NEAR(*c0.k, ToleranceFactor(200, 0.9999, 0.95, true), 1e-12);
  // The one-sided channel keeps no low limit and gets the one-sided factor.
  const SuggestedChannel& c5 = narrow.channels[5];
  EXPECT_EQ(c5.sides, Sides::UpperOnly);
  EXPECT_EQ(c5.low, 0);
  EXPECT_LT(c5.high, 800);
  EXPECT_NEAR(*c5.k, ToleranceFactor(200, 0.9999, 0.95, false), 1e-12);
  // Expected fallout under the suggested limits, beside the recorded fallout under 600..800.
  ASSERT_TRUE(c0.expectedPpm && c0.recordedPpm);
  const double z = (c0.high + 0.5 - *c0.mean) / *c0.sdOverall, zl = (*c0.mean - (c0.low - 0.5)) / *c0.sdOverall;
  EXPECT_NEAR(*c0.expectedPpm, 1e6 * (0.5 * std::erfc(z / std::sqrt(2.0)) + 0.5 * std::erfc(zl / std::sqrt(2.0))), 1e-6);
  EXPECT_DOUBLE_EQ(*c0.recordedPpm, 1e6 * static_cast<double>(g.channels[0].highCount + g.channels[0].lowCount) / 200);

  // At 99.9999 % coverage the interval reaches past ±5 σ: each wider limit is kept and listed,
  // and applied only when asked.
  SuggestOptions wide;
  wide.coverage = 0.999999;
  const Suggestion kept = SuggestLimits(g, wide);
  ASSERT_FALSE(kept.widenings.empty());
  for (const Widening& w : kept.widenings) {
    EXPECT_FALSE(w.applied);
    const SuggestedChannel& c = kept.channels[static_cast<std::size_t>(w.ch)];
    EXPECT_EQ(w.high ? c.high : c.low, w.from);
    EXPECT_TRUE(w.high ? w.to > w.from : w.to < w.from);
    EXPECT_FALSE(!w.high && w.ch == 5) << "a one-sided channel never gains a low limit";
  }
  wide.allowWider = true;
  const Suggestion widened = SuggestLimits(g, wide);
  ASSERT_EQ(widened.widenings.size(), kept.widenings.size());
  for (const Widening& w : widened.widenings) {
    EXPECT_TRUE(w.applied);
    const SuggestedChannel& c = widened.channels[static_cast<std::size_t>(w.ch)];
    EXPECT_EQ(w.high ? c.high : c.low, w.to);
  }
  EXPECT_EQ(widened.channels[5].low, 0);
}

TEST(SuggestLimits, LimitsFrom30RunsKeepTheYieldOfTheProcess) {
  // Limits suggested from 30 runs, applied to 5000 later runs of the same stable process, keep
  // first-pass yield at 99 % of the recorded one or better; tried on several records.
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    const Suggestion s = SuggestLimits(ComputeStats(StableRuns(30, seed)).groups[0]);
    RejudgeAccumulator again(s.limits, 0);
    for (const records::Run& r : StableRuns(5000, seed + 100, 1000)) again.Add(r);
    const RejudgeReport report = again.Finish();
    ASSERT_TRUE(report.recorded.firstPassYield && report.rejudged.firstPassYield);
    EXPECT_GE(*report.rejudged.firstPassYield, 0.99 * *report.recorded.firstPassYield);
  }
}

}  // namespace
