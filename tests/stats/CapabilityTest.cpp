// Capability, yield and Pareto of recorded runs, against figures worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Capability.h"
#include "Split.h"
#include "StatsFormat.h"

using namespace sondrix;
using namespace sondrix::stats;
using records::ChannelResult;
using records::RunVerdict;

namespace {

constexpr std::int64_t kHour = 3600 * 1000;
constexpr std::int64_t kDay0 = 1796083200000;  // 2026-12-01 00:00 UTC

// What one active channel holds in a run.
struct Ch {
  int ch;
  std::int32_t low, high;
  std::optional<std::int32_t> reading;
  std::int32_t ref = 700;
};

// A run with every channel masked but those given; each result is judged from the reading as the
// station judges it (above high: HIGH; else below low: LOW), and the verdict follows.
records::Run MakeRun(std::int64_t startedMs, const std::string& serial2, const std::vector<Ch>& active,
                     std::optional<RunVerdict> verdict = std::nullopt) {
  records::Run r;
  r.startedMs = startedMs;
  r.serial2 = serial2;
  for (int k = 0; k < kChannels; ++k) {
    auto& c = r.channels[static_cast<std::size_t>(k)];
    c.ch = k;
    c.masked = true;
    c.low = 500;
    c.high = 1100;
    c.ref = 700;
    c.result = ChannelResult::Masked;
  }
  bool fail = false;
  for (const Ch& a : active) {
    auto& c = r.channels[static_cast<std::size_t>(a.ch)];
    c.masked = false;
    c.low = a.low;
    c.high = a.high;
    c.ref = a.ref;
    c.reading = a.reading;
    c.result = ChannelResult::Pass;
    if (a.reading && *a.reading > a.high) c.result = ChannelResult::High;
    else if (a.reading && *a.reading < a.low) c.result = ChannelResult::Low;
    fail = fail || c.result != ChannelResult::Pass;
  }
  r.verdict = verdict ? *verdict : (fail ? RunVerdict::Fail : RunVerdict::Pass);
  return r;
}

const ChannelCapability* Find(const GroupStats& g, int ch) {
  for (const auto& c : g.channels)
    if (c.ch == ch) return &c;
  return nullptr;
}

// The hand-worked lot: five runs, channel 0 two-sided (94..101), channel 1 with an upper limit
// only (its low of 0 cannot be crossed by a 16-bit reading).
//
//   run  serial  ch0   ch1   verdict
//   1    U1      100   40    PASS
//   2    U2      102   44    FAIL (ch0 HIGH)
//   3    U2       98   42    PASS (retest)
//   4    U3      101   46    PASS (101 equals the high limit: inside)
//   5    U4       93   48    FAIL (ch0 LOW)
std::vector<records::Run> HandLot() {
  const std::int32_t r0[] = {100, 102, 98, 101, 93};
  const std::int32_t r1[] = {40, 44, 42, 46, 48};
  const char* serial[] = {"U1", "U2", "U2", "U3", "U4"};
  std::vector<records::Run> runs;
  for (int i = 0; i < 5; ++i)
    runs.push_back(MakeRun(kDay0 + i * 60000, serial[i], {{0, 94, 101, r0[i]}, {1, 0, 50, r1[i]}}));
  return runs;
}

TEST(Capability, HandWorkedLot) {
  const StatsReport report = ComputeStats(HandLot());
  ASSERT_EQ(report.groups.size(), 1u);
  const GroupStats& g = report.groups[0];

  // Channel 0. n = 5, mean = 494 / 5 = 98.8.
  // Deviations 1.2, 3.2, -0.8, 2.2, -5.8; squares sum to 50.8; sd = sqrt(50.8 / 4) = sqrt(12.7).
  // Moving ranges 2, 4, 3, 8: average 17 / 4 = 4.25; within sd = 4.25 / 1.128.
  // Cp  = 7 / (6 * 4.25 / 1.128) = 7.896 / 25.5          = 0.309647...
  // Cpk = min(101 - 98.8, 98.8 - 94) = 2.2 -> 2.2 * 1.128 / 12.75 = 0.194635...
  // Pp  = 7 / (6 sqrt 12.7) = 0.327374...,  Ppk = 2.2 / (3 sqrt 12.7) = 0.205778...
  // (The same figures from Python's statistics.mean/stdev on the five readings.)
  const ChannelCapability* c0 = Find(g, 0);
  ASSERT_NE(c0, nullptr);
  EXPECT_EQ(c0->sides, Sides::Both);
  EXPECT_EQ(c0->n, 5);
  EXPECT_DOUBLE_EQ(*c0->mean, 98.8);
  EXPECT_NEAR(*c0->sdOverall, std::sqrt(12.7), 1e-12);
  EXPECT_NEAR(*c0->sdWithin, 4.25 / 1.128, 1e-12);
  EXPECT_EQ(*c0->min, 93);
  EXPECT_EQ(*c0->max, 102);
  EXPECT_NEAR(*c0->cp, 7.896 / 25.5, 1e-12);
  EXPECT_NEAR(*c0->cpk, 2.2 * 1.128 / 12.75, 1e-12);
  EXPECT_NEAR(*c0->pp, 7 / (6 * std::sqrt(12.7)), 1e-12);
  EXPECT_NEAR(*c0->ppk, 2.2 / (3 * std::sqrt(12.7)), 1e-12);
  EXPECT_EQ(c0->highCount, 1);
  EXPECT_EQ(c0->lowCount, 1);
  EXPECT_EQ(c0->note, "");

  // Channel 1, upper limit 50 only. Mean 44; deviations -4, 0, -2, 2, 4: sd = sqrt(40 / 4) = sqrt 10.
  // Moving ranges 4, 2, 4, 2: average 3. Cpk = (50 - 44) * 1.128 / 9 = 0.752; Ppk = 6 / (3 sqrt 10).
  const ChannelCapability* c1 = Find(g, 1);
  ASSERT_NE(c1, nullptr);
  EXPECT_EQ(c1->sides, Sides::UpperOnly);
  EXPECT_FALSE(c1->cp.has_value());
  EXPECT_FALSE(c1->pp.has_value());
  EXPECT_NEAR(*c1->cpk, 0.752, 1e-12);
  EXPECT_NEAR(*c1->ppk, 2 / std::sqrt(10.0), 1e-12);
  EXPECT_NE(c1->note.find("仅上限"), std::string::npos);

  // Only active channels are reported.
  EXPECT_EQ(g.channels.size(), 2u);

  // Runs 5, units U1..U4; first runs: U1 pass, U2 fail, U3 pass, U4 fail -> 2/4;
  // last runs: U1, U2 (its retest), U3 pass, U4 fail -> 3/4; one retest.
  EXPECT_EQ(g.runs, 5);
  EXPECT_EQ(g.passRuns, 3);
  EXPECT_EQ(g.failRuns, 2);
  EXPECT_EQ(g.units, 4);
  EXPECT_EQ(g.retests, 1);
  EXPECT_DOUBLE_EQ(*g.firstPassYield, 0.5);
  EXPECT_DOUBLE_EQ(*g.finalYield, 0.75);
  EXPECT_EQ(g.pareto, (std::vector<ParetoEntry>{{0, Direction::High, 1}, {0, Direction::Low, 1}}));
}

TEST(Capability, RunsAreTakenInTimeOrderWhateverOrderTheyCome) {
  std::vector<records::Run> runs = HandLot();
  std::swap(runs[0], runs[4]);
  std::swap(runs[1], runs[3]);
  const StatsReport report = ComputeStats(runs);
  EXPECT_NEAR(*Find(report.groups[0], 0)->sdWithin, 4.25 / 1.128, 1e-12);
  EXPECT_DOUBLE_EQ(*report.groups[0].firstPassYield, 0.5);
  EXPECT_EQ(report.runsOutOfOrder, 0);

  // The streaming accumulator takes them as they come and says so.
  StatsAccumulator acc;
  for (const auto& r : runs) acc.Add(r);
  EXPECT_GT(acc.Finish().runsOutOfOrder, 0);
}

TEST(Capability, ChangedLimitsStartANewGroupAChangedReferenceDoesNot) {
  // Morning: 94..101. At noon the high limit becomes 105: a second group. In the afternoon only
  // the reference moves: still the second group.
  std::vector<records::Run> runs;
  const std::int32_t morning[] = {100, 96, 100};
  const std::int32_t afternoon[] = {103, 99, 104, 100};
  for (int i = 0; i < 3; ++i) runs.push_back(MakeRun(kDay0 + (8 + i) * kHour, "M" + std::to_string(i), {{0, 94, 101, morning[i]}}));
  for (int i = 0; i < 4; ++i)
    runs.push_back(MakeRun(kDay0 + (12 + i) * kHour, "A" + std::to_string(i), {{0, 94, 105, afternoon[i], 700 + 5 * i}}));
  const StatsReport report = ComputeStats(runs);
  ASSERT_EQ(report.groups.size(), 2u);
  EXPECT_NE(report.groups[0].limitsId, report.groups[1].limitsId);
  EXPECT_EQ(report.latestGroup, 1);
  EXPECT_EQ(report.groups[0].runs, 3);
  EXPECT_EQ(report.groups[1].runs, 4);
  // Moving ranges never cross the boundary: morning 4, 4 -> 4; afternoon 4, 5, 4 -> 13 / 3.
  EXPECT_NEAR(*Find(report.groups[0], 0)->sdWithin, 4.0 / 1.128, 1e-12);
  EXPECT_NEAR(*Find(report.groups[1], 0)->sdWithin, 13.0 / 3 / 1.128, 1e-12);
  EXPECT_EQ(report.groups[0].firstStartedMs, kDay0 + 8 * kHour);
  EXPECT_EQ(report.groups[1].lastStartedMs, kDay0 + 15 * kHour);

  // A masked channel that becomes active is a change of limits too.
  auto unmasked = runs.back();
  unmasked.startedMs += kHour;
  unmasked.channels[5].masked = false;
  runs.push_back(unmasked);
  EXPECT_EQ(ComputeStats(runs).groups.size(), 3u);

  // Returning to the morning limits joins the morning group again, in time order.
  runs.pop_back();
  runs.push_back(MakeRun(kDay0 + 20 * kHour, "E", {{0, 94, 101, 98}}));
  const StatsReport back = ComputeStats(runs);
  ASSERT_EQ(back.groups.size(), 2u);
  EXPECT_EQ(back.groups[0].runs, 4);
  EXPECT_EQ(back.latestGroup, 0);
  EXPECT_NEAR(*Find(back.groups[0], 0)->sdWithin, (4.0 + 4.0 + 2.0) / 3 / 1.128, 1e-12);
}

TEST(Capability, ConstantReadingsHaveNoIndexAndNoDivisionByZero) {
  std::vector<records::Run> runs;
  for (int i = 0; i < 4; ++i) runs.push_back(MakeRun(kDay0 + i * 1000, "S" + std::to_string(i), {{3, 500, 1100, 700}}));
  const StatsReport report = ComputeStats(runs);
  const ChannelCapability* c = Find(report.groups[0], 3);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(*c->mean, 700);
  EXPECT_EQ(*c->sdOverall, 0);
  EXPECT_EQ(*c->sdWithin, 0);
  EXPECT_FALSE(c->cp || c->cpk || c->pp || c->ppk);
  EXPECT_NE(c->note.find("标准差为 0"), std::string::npos);
  EXPECT_EQ(BandOf(c->cpk), CpkBand::Unknown);
  const std::string json = StatsJson(report);
  EXPECT_NE(json.find("\"sd_overall\": 0, \"sd_within\": 0, \"min\": 700, \"max\": 700, \"cp\": null, \"cpk\": null, "
                      "\"pp\": null, \"ppk\": null"),
            std::string::npos)
      << json;
}

TEST(Capability, OneRunOnly) {
  const StatsReport report = ComputeStats({MakeRun(kDay0, "X1", {{0, 94, 101, 99}})});
  ASSERT_EQ(report.groups.size(), 1u);
  const GroupStats& g = report.groups[0];
  EXPECT_EQ(g.runs, 1);
  EXPECT_EQ(g.units, 1);
  EXPECT_EQ(g.retests, 0);
  EXPECT_DOUBLE_EQ(*g.firstPassYield, 1.0);
  const ChannelCapability* c = Find(g, 0);
  EXPECT_EQ(c->n, 1);
  EXPECT_DOUBLE_EQ(*c->mean, 99);
  EXPECT_FALSE(c->sdOverall || c->sdWithin || c->cp || c->cpk || c->pp || c->ppk);
  EXPECT_NE(c->note.find("读数不足 2 个"), std::string::npos);
  EXPECT_FALSE(c->stability.judged);
  // The limits of every channel by number: channel 0 active at 94..101, the rest masked.
  std::string masked = "false", low = "94", high = "101";
  for (int k = 1; k < kChannels; ++k) masked += ", true", low += ", 500", high += ", 1100";
  const std::string limits = "{\"masked\": [" + masked + "], \"low\": [" + low + "], \"high\": [" + high + "]}";
  EXPECT_EQ(StatsJson(report),
            "{\"groups\": [{\"limits_id\": \"" + g.limitsId +
                "\", \"runs\": 1, \"units\": 1, \"first_pass_yield\": 1, \"final_yield\": 1, \"retests\": 0, "
                "\"pass_runs\": 1, \"fail_runs\": 0, \"none_runs\": 0, \"limits\": " + limits + ", \"why\": {}, "
                "\"pareto\": [], \"channels\": [{\"ch\": 0, \"n\": 1, \"mean\": 99, \"sd_overall\": null, "
                "\"sd_within\": null, \"min\": 99, \"max\": 99, \"cp\": null, \"cpk\": null, \"pp\": null, "
                "\"ppk\": null, \"high\": 0, \"low\": 0, \"stability\": \"not_judged\", \"in_control\": null, "
                "\"rule_breaks\": null, \"rule_signals\": null, \"rule_allowed\": null, \"stability_tests\": null, "
                "\"cpk_ci\": null, \"ppk_ci\": null, \"normality\": null, \"percentile\": null, \"i_lcl\": null, \"i_ucl\": null, \"mr_ucl\": null, \"why\": {\"sd_overall\": \"one_reading\", "
                "\"sd_within\": \"one_reading\", \"cp\": \"one_reading\", \"cpk\": \"one_reading\", "
                "\"pp\": \"one_reading\", \"ppk\": \"one_reading\", \"in_control\": \"one_reading\", "
                "\"rule_breaks\": \"one_reading\", \"rule_signals\": \"one_reading\", \"rule_allowed\": \"one_reading\", "
                "\"stability_tests\": \"one_reading\", \"cpk_ci\": \"one_reading\", \"ppk_ci\": \"one_reading\", "
                "\"normality\": \"fewer_than_8_readings\", \"percentile\": \"fewer_than_8_readings\", \"i_lcl\": \"one_reading\", \"i_ucl\": \"one_reading\", "
                "\"mr_ucl\": \"one_reading\"}}]}]}\n");
}

TEST(Capability, EmptyRecord) {
  const StatsReport report = ComputeStats({});
  EXPECT_TRUE(report.groups.empty());
  EXPECT_EQ(report.latestGroup, -1);
  EXPECT_EQ(StatsJson(report), "{\"groups\": []}\n");
  EXPECT_EQ(StatsText(report), "没有记录的运行\n");
}

TEST(Capability, JsonOfTheHandWorkedLot) {
  const StatsReport report = ComputeStats(HandLot());
  const std::string json = StatsJson(report);
  // Shortest round-trip decimals, nulls for what the limits do not allow.
  EXPECT_NE(json.find("\"runs\": 5, \"units\": 4, \"first_pass_yield\": 0.5, \"final_yield\": 0.75, \"retests\": 1"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"pareto\": [{\"ch\": 0, \"direction\": \"HIGH\", \"count\": 1}, {\"ch\": 0, \"direction\": "
                      "\"LOW\", \"count\": 1}]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"ch\": 1, \"n\": 5, \"mean\": 44, \"sd_overall\": 3.1622776601683795, "),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"min\": 40, \"max\": 48, \"cp\": null, "), std::string::npos) << json;
  EXPECT_NE(json.find("\"pp\": null, \"ppk\": 0.632455532033675"), std::string::npos) << json;
}

struct SidesCase {
  std::int32_t low, high;
  Sides sides;
  bool cp, cpk;  // which indices exist for readings 690, 700, 710, 700
};

class CapabilitySides : public ::testing::TestWithParam<SidesCase> {};

TEST_P(CapabilitySides, LimitsDecideWhichIndicesExist) {
  const SidesCase& c = GetParam();
  EXPECT_EQ(SidesOf(c.low, c.high), c.sides);
  const ChannelCapability cap = CapabilityOf(0, c.low, c.high, {690, 700, 710, 700});
  EXPECT_EQ(cap.sides, c.sides);
  EXPECT_EQ(cap.cp.has_value(), c.cp);
  EXPECT_EQ(cap.pp.has_value(), c.cp);
  EXPECT_EQ(cap.cpk.has_value(), c.cpk);
  EXPECT_EQ(cap.ppk.has_value(), c.cpk);
  for (const auto& v : {cap.cp, cap.cpk, cap.pp, cap.ppk})
    if (v) {
      EXPECT_TRUE(std::isfinite(*v));
    }
  EXPECT_EQ(cap.note.empty(), c.sides == Sides::Both);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CapabilitySides,
    ::testing::Values(SidesCase{500, 1100, Sides::Both, true, true}, SidesCase{0, 1100, Sides::UpperOnly, false, true},
                      SidesCase{-20, 1100, Sides::UpperOnly, false, true},
                      SidesCase{500, 65535, Sides::LowerOnly, false, true},
                      SidesCase{500, 70000, Sides::LowerOnly, false, true},
                      SidesCase{0, 65535, Sides::Neither, false, false}, SidesCase{700, 700, Sides::Equal, false, false},
                      SidesCase{800, 600, Sides::Inverted, false, false}));

TEST(Capability, LowerOnlyIndexIsMeasuredFromTheLowLimit) {
  // Readings 690, 700, 710, 700: mean 700, moving ranges 10, 10, 10 -> within sd 10 / 1.128.
  const ChannelCapability cap = CapabilityOf(0, 640, 65535, {690, 700, 710, 700});
  EXPECT_NEAR(*cap.cpk, 60 * 1.128 / 30, 1e-12);
  // Overall: deviations -10, 0, 10, 0 -> sd = sqrt(200 / 3).
  EXPECT_NEAR(*cap.ppk, 60 / (3 * std::sqrt(200.0 / 3)), 1e-12);
}

TEST(Capability, UnitsYieldsAndRetests) {
  // A unit's first and last run decide; runs without serial 2 are units of their own; a NONE
  // verdict is not a pass.
  std::vector<records::Run> runs;
  auto add = [&](const std::string& serial, RunVerdict v) {
    runs.push_back(MakeRun(kDay0 + static_cast<std::int64_t>(runs.size()) * 1000, serial, {{0, 0, 1000, 10}}, v));
  };
  add("A", RunVerdict::Fail);
  add("A", RunVerdict::Fail);
  add("A", RunVerdict::Pass);  // A: first fail, last pass, 2 retests
  add("B", RunVerdict::Pass);
  add("B", RunVerdict::Fail);  // B: first pass, last fail
  add("C", RunVerdict::None);  // C: never settled
  add("", RunVerdict::Pass);   // two anonymous units, one passed
  add("", RunVerdict::Fail);
  const GroupStats g = ComputeStats(runs).groups.at(0);
  EXPECT_EQ(g.runs, 8);
  EXPECT_EQ(g.units, 5);
  EXPECT_EQ(g.retests, 3);
  EXPECT_EQ(g.noneRuns, 1);
  EXPECT_EQ(g.firstPassUnits, 2);  // B, the first anonymous
  EXPECT_EQ(g.finalPassUnits, 2);  // A, the first anonymous
  EXPECT_DOUBLE_EQ(*g.firstPassYield, 0.4);
  EXPECT_DOUBLE_EQ(*g.finalYield, 0.4);
}

TEST(Capability, ParetoOrdersByCountThenChannelThenDirection) {
  std::vector<records::Run> runs;
  // (reading of ch2, reading of ch7) per run; limits 100..200 on both.
  const std::pair<int, int> readings[] = {{250, 150}, {50, 250}, {250, 50}, {150, 50}, {250, 250}, {50, 150}};
  for (const auto& [a, b] : readings)
    runs.push_back(MakeRun(kDay0 + static_cast<std::int64_t>(runs.size()), "P" + std::to_string(runs.size()),
                           {{2, 100, 200, a}, {7, 100, 200, b}}));
  const GroupStats g = ComputeStats(runs).groups.at(0);
  // ch2 HIGH 3, ch2 LOW 2, ch7 HIGH 2, ch7 LOW 2.
  EXPECT_EQ(g.pareto, (std::vector<ParetoEntry>{{2, Direction::High, 3},
                                                {2, Direction::Low, 2},
                                                {7, Direction::High, 2},
                                                {7, Direction::Low, 2}}));
  EXPECT_EQ(Find(g, 2)->highCount, 3);
  EXPECT_EQ(Find(g, 7)->lowCount, 2);
}

TEST(Capability, RunsWithoutAJudgedReadingCountButAddNoReading) {
  std::vector<records::Run> runs = HandLot();
  runs.insert(runs.begin() + 2, MakeRun(kDay0 + 90000, "U9", {{0, 94, 101, std::nullopt}, {1, 0, 50, 41}},
                                        RunVerdict::None));
  // An unjudged channel's result says nothing, whatever it holds: not a HIGH.
  runs[2].channels[0].result = ChannelResult::High;
  const GroupStats g = ComputeStats(runs).groups.at(0);
  EXPECT_EQ(g.runs, 6);
  EXPECT_EQ(Find(g, 0)->n, 5);
  EXPECT_EQ(Find(g, 0)->highCount, 1);
  // The moving ranges of channel 0 skip the run without a reading.
  EXPECT_NEAR(*Find(g, 0)->sdWithin, 4.25 / 1.128, 1e-12);
  EXPECT_EQ(Find(g, 1)->n, 6);
}

TEST(Capability, LimitSetIdIsStableAndSeparatesLimits) {
  const records::Run a = MakeRun(0, "x", {{0, 94, 101, 99}});
  records::Run b = a;
  b.channels[0].ref = 1;
  b.channels[0].reading = 1;
  EXPECT_EQ(LimitSet::Of(a).Id(), LimitSet::Of(b).Id());
  EXPECT_EQ(LimitSet::Of(a).Id().size(), 16u);
  // FNV-1a over (mask byte, low, high little-endian) of the 32 channels: a fixed value, so ids
  // from different program runs and databases compare.
  EXPECT_EQ(LimitSet::Of(a).Id(), LimitSet::Of(MakeRun(5, "y", {{0, 94, 101, 1}})).Id());
  b.channels[0].high = 102;
  EXPECT_NE(LimitSet::Of(a).Id(), LimitSet::Of(b).Id());
}

struct BandCase {
  std::optional<double> cpk;
  CpkBand band;
  const char* shown;
};

class CpkBands : public ::testing::TestWithParam<BandCase> {};

TEST_P(CpkBands, ColourFollowsThePrintedFigure) {
  EXPECT_EQ(BandOf(GetParam().cpk), GetParam().band);
  EXPECT_EQ(FormatIndex(GetParam().cpk), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, CpkBands,
                         ::testing::Values(BandCase{std::nullopt, CpkBand::Unknown, "—"},
                                           BandCase{-0.5, CpkBand::Poor, "-0.50"}, BandCase{0.99, CpkBand::Poor, "0.99"},
                                           BandCase{0.996, CpkBand::Marginal, "1.00"},
                                           BandCase{1.0, CpkBand::Marginal, "1.00"},
                                           BandCase{1.3249, CpkBand::Marginal, "1.32"},
                                           BandCase{1.3251, CpkBand::Capable, "1.33"},
                                           BandCase{1.33, CpkBand::Capable, "1.33"},
                                           BandCase{12.0, CpkBand::Capable, "12.00"}));

TEST(Yield, HourlyBucketsByVerdictInLocalHours) {
  // UTC+8: runs at 07:59 and 08:00 UTC fall in local hours 15 and 16.
  YieldAccumulator acc(8 * 3600);
  acc.Add(MakeRun(kDay0 + 8 * kHour - 60000, "a", {}, RunVerdict::Pass));
  acc.Add(MakeRun(kDay0 + 8 * kHour, "b", {}, RunVerdict::Fail));
  acc.Add(MakeRun(kDay0 + 8 * kHour + 1000, "c", {}, RunVerdict::Pass));
  acc.Add(MakeRun(kDay0 + 11 * kHour, "d", {}, RunVerdict::None));
  const auto hourly = acc.Buckets(1);
  ASSERT_EQ(hourly.size(), 5u);  // 15, 16, 17 (empty), 18 (empty), 19 local
  EXPECT_EQ(hourly[0].startMs, kDay0 + 7 * kHour);
  EXPECT_EQ(hourly[0].pass, 1);
  EXPECT_EQ(hourly[1].pass + hourly[1].fail, 2);
  EXPECT_EQ(hourly[2].pass + hourly[2].fail + hourly[2].none, 0);
  EXPECT_EQ(hourly[4].none, 1);
  // Four-hour buckets align to local 12:00 and 16:00.
  const auto four = acc.Buckets(4);
  ASSERT_EQ(four.size(), 2u);
  EXPECT_EQ(four[0].startMs, kDay0 + 4 * kHour);
  EXPECT_EQ(four[1].pass + four[1].fail + four[1].none, 3);
  EXPECT_EQ(acc.HoursFor(5), 1);
  EXPECT_EQ(acc.HoursFor(2), 3);  // local 15..17 and 18..20
  EXPECT_EQ(acc.HoursFor(1), 12);  // local 12..23 holds 15 and 19
  EXPECT_TRUE(YieldAccumulator().Buckets(1).empty());
}

TEST(Yield, FirstRunsOfUnitsCountWhereTheyFall) {
  YieldAccumulator acc(0);
  acc.Add(MakeRun(kDay0 + 10 * 60000, "a", {}, RunVerdict::Fail));
  acc.Add(MakeRun(kDay0 + 20 * 60000, "b", {}, RunVerdict::Pass));
  acc.Add(MakeRun(kDay0 + kHour + 60000, "a", {}, RunVerdict::Pass));  // a retest: no unit of this hour
  acc.Add(MakeRun(kDay0 + kHour + 120000, "", {}, RunVerdict::Fail));  // no serial: a unit of its own
  acc.Add(MakeRun(kDay0 + kHour + 180000, "", {}, RunVerdict::Pass));
  const auto hourly = acc.Buckets(1);
  ASSERT_EQ(hourly.size(), 2u);
  EXPECT_EQ(hourly[0].units, 2);
  EXPECT_EQ(hourly[0].firstPass, 1);
  EXPECT_EQ(hourly[1].units, 2);
  EXPECT_EQ(hourly[1].firstPass, 1);
  EXPECT_EQ(hourly[1].pass, 2);  // the runs still count by verdict
  const auto two = acc.Buckets(2);
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].units, 4);
  EXPECT_EQ(two[0].firstPass, 2);
}

TEST(Yield, BucketsByShiftAtTheOffset) {
  // UTC+8, shifts at 08:00 and 20:00 local: 23:59 UTC the day before is 07:59 local, in the night
  // shift that began at 20:00 local the evening before; 00:00 UTC is 08:00 local.
  YieldAccumulator acc(8 * 3600, records::DefaultShifts());
  acc.Add(MakeRun(kDay0 - 60000, "a", {}, RunVerdict::Pass));
  acc.Add(MakeRun(kDay0, "b", {}, RunVerdict::Fail));
  acc.Add(MakeRun(kDay0 + 11 * kHour + 59 * 60000, "c", {}, RunVerdict::Pass));  // 19:59 local
  acc.Add(MakeRun(kDay0 + 12 * kHour, "d", {}, RunVerdict::Pass));                // 20:00 local
  acc.Add(MakeRun(kDay0 + 22 * kHour, "e", {}, RunVerdict::Pass));                // 06:00 local next day
  ASSERT_TRUE(acc.ByShift());
  const auto shifts = acc.Buckets(0);
  ASSERT_EQ(shifts.size(), 3u);
  EXPECT_EQ(shifts[0].startMs, kDay0 - 12 * kHour);  // 20:00 local the evening before
  EXPECT_EQ(shifts[0].units, 1);
  EXPECT_EQ(shifts[1].startMs, kDay0);
  EXPECT_EQ(shifts[1].units, 2);
  EXPECT_EQ(shifts[1].firstPass, 1);
  EXPECT_EQ(shifts[2].startMs, kDay0 + 12 * kHour);
  EXPECT_EQ(shifts[2].units, 2);
}

// Limits worked by hand: p̄ = 19 / 350, p̄ ± 3·√(p̄(1 − p̄)/n) per bucket, the lower cut at 0.
TEST(Yield, PChartCentreAndLimitsPerBucket) {
  struct Bucket {
    std::int64_t units, failed;
  };
  const std::vector<Bucket> given = {{100, 5}, {50, 10}, {0, 0}, {200, 4}};
  std::vector<YieldBucket> buckets;
  for (std::size_t i = 0; i < given.size(); ++i) {
    YieldBucket b;
    b.startMs = kDay0 + static_cast<std::int64_t>(i) * kHour;
    b.units = given[i].units;
    b.firstPass = given[i].units - given[i].failed;
    buckets.push_back(b);
  }
  const PChart pc = PChartOf(buckets);
  EXPECT_EQ(pc.units, 350);
  EXPECT_EQ(pc.failed, 19);
  EXPECT_NEAR(pc.centre, 0.054285714285714284, 1e-12);
  struct Want {
    std::int64_t startMs;
    double p, lcl, ucl;
    bool beyond;
  };
  const std::vector<Want> want = {{kDay0, 0.05, 0, 0.12225989906139488, false},
                                  {kDay0 + kHour, 0.2, 0, 0.15041572828673655, true},
                                  {kDay0 + 3 * kHour, 0.02, 0.006220707285203159, 0.10235072128622541, false}};
  ASSERT_EQ(pc.points.size(), want.size());  // the bucket without units has no point
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pc.points[i].startMs, want[i].startMs);
    EXPECT_NEAR(pc.points[i].p, want[i].p, 1e-12);
    EXPECT_NEAR(pc.points[i].lcl, want[i].lcl, 1e-12);
    EXPECT_NEAR(pc.points[i].ucl, want[i].ucl, 1e-12);
    EXPECT_EQ(pc.points[i].beyond, want[i].beyond);
  }
  EXPECT_EQ(pc.beyond, 1);

  // Every unit passing: the limits close on 0 and no point is beyond them.
  std::vector<YieldBucket> clean(2);
  clean[0].units = clean[0].firstPass = 10;
  clean[1].units = clean[1].firstPass = 30;
  const PChart all = PChartOf(clean);
  EXPECT_EQ(all.centre, 0);
  ASSERT_EQ(all.points.size(), 2u);
  EXPECT_EQ(all.points[1].ucl, 0);
  EXPECT_EQ(all.beyond, 0);
  EXPECT_TRUE(PChartOf({}).points.empty());
}

TEST(Series, CollectsOneGroupsReadingsAndTheNewestReference) {
  std::vector<records::Run> runs;
  runs.push_back(MakeRun(1, "a", {{4, 10, 20, 15, 700}}));
  runs.push_back(MakeRun(2, "b", {{4, 10, 25, 16, 700}}));  // other limits
  runs.push_back(MakeRun(3, "c", {{4, 10, 20, 17, 705}}));
  runs.push_back(MakeRun(4, "d", {{4, 10, 20, std::nullopt, 705}}));
  SeriesCollector collector(LimitSet::Of(runs[0]), {4, 9});
  for (const auto& r : runs) collector.Add(r);
  const auto& s = collector.Series();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].readings, (std::vector<std::int32_t>{15, 17}));
  EXPECT_EQ(s[0].ref, 705);
  EXPECT_TRUE(s[0].refChanged);
  EXPECT_EQ(s[0].low, 10);
  EXPECT_EQ(s[0].high, 20);
  EXPECT_TRUE(s[1].readings.empty());  // masked
}

TEST(StatsText, SaysWhyAnIndexIsMissing) {
  const std::string text = StatsText(ComputeStats(HandLot()));
  EXPECT_NE(text.find("一次通过率 50.0% (2/4)"), std::string::npos) << text;
  EXPECT_NE(text.find("最终良率 75.0% (3/4)"), std::string::npos) << text;
  EXPECT_NE(text.find("仅上限"), std::string::npos) << text;
  EXPECT_NE(text.find("失效 Pareto: 00 HIGH 1, 00 LOW 1"), std::string::npos) << text;
  EXPECT_NE(text.find("(当前限值)"), std::string::npos) << text;
}

// Readings at the quantiles (i − 0.5) / n of a distribution, rounded: a sample without chance in it.
template <typename Inverse>
std::vector<std::int32_t> AtQuantiles(int n, Inverse inverse) {
  std::vector<std::int32_t> r;
  for (int i = 1; i <= n; ++i) r.push_back(static_cast<std::int32_t>(std::lround(inverse((i - 0.5) / n))));
  return r;
}

double Probit(double p) {  // the standard normal quantile, by bisection on erfc
  double lo = -10, hi = 10;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(Capability, NormalityAndPercentileIndicesAgainstAnIndependentCalculation) {
  // Reference figures from a separate Python calculation (statistics.NormalDist, the textbook
  // rank-by-rank Anderson–Darling sum, D'Agostino & Stephens' p value, each integer reading spread
  // evenly over its unit for ties and quantiles, Bissell's interval).
  // Lognormal, 60 distinct readings 238..4205 (1000 · exp(0.6 z)), limits 200..4000.
  const auto skew = AtQuantiles(60, [](double p) { return 1000 * std::exp(0.6 * Probit(p)); });
  const ChannelCapability c = CapabilityOf(0, 200, 4000, skew);
  ASSERT_TRUE(c.adStatistic && c.adP);
  EXPECT_NEAR(*c.adStatistic, 2.0128240432, 1e-8);
  EXPECT_NEAR(*c.adP, 3.462320793e-05, 1e-12);
  EXPECT_TRUE(c.NonNormal());
  ASSERT_TRUE(c.p00135 && c.median && c.p99865 && c.percentilePp && c.percentilePpk);
  EXPECT_NEAR(*c.p00135, 237.581, 1e-9);
  EXPECT_NEAR(*c.median, 988.5, 1e-9);
  EXPECT_NEAR(*c.p99865, 4205.419, 1e-9);
  EXPECT_NEAR(*c.percentilePp, 0.95770038998568, 1e-12);
  EXPECT_NEAR(*c.percentilePpk, 0.9361441801922896, 1e-12);
  // One reading of 60 (4205) fails: 16,667 ppm observed, where the normal model expects 95,110.
  EXPECT_NEAR(*c.observedPpm, 16666.666666666668, 1e-6);
  EXPECT_NEAR(*c.expectedPpm, 95109.9199238733, 1e-6);
  ASSERT_TRUE(c.ppk && c.ppkLow && c.ppkHigh);
  EXPECT_NEAR(*c.ppk, 0.4366252498735327, 1e-12);
  EXPECT_NEAR(*c.ppkLow, 0.32121251208902163, 1e-12);
  EXPECT_NEAR(*c.ppkHigh, 0.5520379876580438, 1e-12);
  EXPECT_LT(*c.cpkLow, *c.cpk);
  EXPECT_GT(*c.cpkHigh, *c.cpk);
  // The accumulator, reading the record run by run, gives the same figures and says them.
  std::vector<records::Run> runs;
  for (std::size_t i = 0; i < skew.size(); ++i)
    runs.push_back(MakeRun(static_cast<std::int64_t>(i), "S" + std::to_string(i), {{0, 200, 4000, skew[i]}}));
  const StatsReport report = ComputeStats(runs);
  const ChannelCapability& a = report.groups[0].channels[0];
  ASSERT_TRUE(a.adStatistic && a.percentilePpk && a.ppkLow);
  EXPECT_DOUBLE_EQ(*a.adStatistic, *c.adStatistic);
  EXPECT_DOUBLE_EQ(*a.percentilePpk, *c.percentilePpk);
  EXPECT_DOUBLE_EQ(*a.ppkLow, *c.ppkLow);
  EXPECT_NE(StatsJson(report).find("\"normality\": {\"ad\": "), std::string::npos);
  const std::string text = StatsText(report);
  EXPECT_NE(text.find("非正态：百分位 Pp 0.96，Ppk 0.94；实测 16667 ppm，正态预期 95110 ppm"), std::string::npos) << text;
  EXPECT_NE(text.find("0.32–0.55"), std::string::npos) << text;

  // Normal, 2000 readings of only 21 values (σ 3, rounded): ties spread over their unit, long
  // runs of one value summed by Simpson's rule, still normal.
  const auto tied = AtQuantiles(2000, [](double p) { return 700 + 3 * Probit(p); });
  const ChannelCapability t = CapabilityOf(0, 600, 800, tied);
  ASSERT_TRUE(t.adStatistic);
  EXPECT_NEAR(*t.adStatistic, 0.0224916617, 2e-5);
  EXPECT_FALSE(t.NonNormal());
  EXPECT_FALSE(t.percentilePpk);
  EXPECT_STREQ(NullReasonKey(t, "percentile"), "normality_not_rejected");

  // One reading thousands of σ out among near-constant ones: rejected, never a NaN or "normal".
  std::vector<std::int32_t> wild;
  for (int i = 0; i < 200; ++i) wild.push_back(700 + i % 3);
  wild[100] = 65535;
  const ChannelCapability w = CapabilityOf(0, 600, 800, wild);
  ASSERT_TRUE(w.adP);
  EXPECT_TRUE(w.NonNormal());
  EXPECT_TRUE(std::isfinite(*w.adStatistic));

  // Too few readings for the test.
  const ChannelCapability few = CapabilityOf(0, 600, 800, {700, 705, 698, 702, 699, 701, 703});
  EXPECT_FALSE(few.adP);
  EXPECT_STREQ(NullReasonKey(few, "normality"), "fewer_than_8_readings");
}

}  // namespace

namespace {

// Two testers interleaved on one limit set, σ 20 around 700 on channels 0..7; machine 1 reads
// `offset` higher on channel 5.
std::vector<records::Run> TwoTesters(int runs, std::int32_t offset) {
  std::mt19937 gen(42);
  std::normal_distribution<double> noise(0, 20);
  std::vector<records::Run> out;
  for (int i = 0; i < runs; ++i) {
    std::vector<Ch> active;
    const int machine = i % 2;
    for (int k = 0; k < 8; ++k) {
      const auto x = static_cast<std::int32_t>(std::lround(700 + noise(gen))) + (k == 5 && machine == 1 ? offset : 0);
      active.push_back({k, 500, 900, x});
    }
    records::Run r = MakeRun(kDay0 + i * 60000, "T" + std::to_string(i), active);
    r.machine = machine;
    r.station = machine == 0 ? "L1" : "L2";
    r.operatorName = "op";
    out.push_back(std::move(r));
  }
  return out;
}

TEST(Split, TwoTestersApartAreFoundOnTheirChannelOnly) {
  SplitAccumulator acc(SplitBy::Machine);
  for (const records::Run& r : TwoTesters(400, 40)) acc.Add(r);
  const SplitReport report = acc.Finish();
  ASSERT_EQ(report.parts.size(), 2u);
  EXPECT_EQ(report.parts[0].key, "0");
  EXPECT_EQ(report.parts[1].key, "1");
  EXPECT_EQ(report.parts[0].stats.runs, 200);
  // Per tester, channel 5 is one stable process; mixed, its σ within is inflated.
  for (const auto& p : report.parts) EXPECT_TRUE(p.stats.groups[0].channels[5].stability.inControl) << p.key;
  // One difference per part and channel: 2 · 8.
  ASSERT_EQ(report.differences.size(), 16u);
  for (const PartDifference& d : report.differences) {
    SCOPED_TRACE(std::to_string(d.ch) + " " + d.part);
    EXPECT_EQ(d.n, 200);
    EXPECT_EQ(d.otherN, 200);
    EXPECT_NEAR(d.difference, d.mean - d.otherMean, 1e-9);
    EXPECT_LT(d.low, d.difference);
    EXPECT_GT(d.high, d.difference);
    EXPECT_EQ(d.flagged, d.ch == 5);
    if (d.ch == 5) {
      EXPECT_NEAR(std::fabs(d.difference), 40, 8);
      EXPECT_NEAR(d.sdWithin, 20, 3);
      EXPECT_EQ(d.difference > 0, d.part == "1");
    }
  }
  // Welch's interval by hand for channel 5, machine 1 against machine 0.
  const ChannelCapability& a = report.parts[1].stats.groups[0].channels[5];
  const ChannelCapability& b = report.parts[0].stats.groups[0].channels[5];
  const PartDifference& d = report.differences[11];  // channel 5, part "1"
  ASSERT_EQ(d.ch, 5);
  ASSERT_EQ(d.part, "1");
  const double va = *a.sdOverall * *a.sdOverall / 200, vb = *b.sdOverall * *b.sdOverall / 200;
  const double nu = (va + vb) * (va + vb) / (va * va / 199 + vb * vb / 199);
  EXPECT_GT(nu, 300);  // about 398: t(0.975) within 0.003 of 1.966
  EXPECT_NEAR(d.high - d.low, 2 * 1.966 * std::sqrt(va + vb), 0.01);

  // The same runs without the offset: nothing flagged.
  SplitAccumulator same(SplitBy::Machine);
  for (const records::Run& r : TwoTesters(400, 0)) same.Add(r);
  for (const PartDifference& x : same.Finish().differences) EXPECT_FALSE(x.flagged) << x.ch;

  // JSON: each tester's group stands on its own with its part, then the differences.
  const std::string json = SplitJson(report);
  EXPECT_EQ(json.rfind("{\"by\": \"machine\", \"groups\": [{\"part\": \"0\", \"limits_id\": ", 0), 0u) << json.substr(0, 80);
  EXPECT_NE(json.find("{\"part\": \"1\", \"limits_id\": "), std::string::npos);
  EXPECT_NE(json.find("\"ch\": 5, \"part\": \"1\", \"n\": 200, \"others_n\": 200"), std::string::npos);
  const std::string text = SplitTextOf(report);
  EXPECT_NE(text.find("== 机号 1 =="), std::string::npos) << text;
  EXPECT_NE(text.find("显著且大于组内σ"), std::string::npos) << text;
}

TEST(Split, EachRunFallsInItsPart) {
  records::Run r = TwoTesters(2, 0)[1];
  r.station = "L\"2";
  struct Case {
    SplitBy by;
    std::string key;
  };
  const Case cases[] = {{SplitBy::Machine, "1"}, {SplitBy::Station, "L\"2"}, {SplitBy::Operator, "op"}};
  for (const Case& c : cases) EXPECT_EQ(SplitAccumulator(c.by).KeyOf(r), c.key) << SplitKey(c.by);
  // A day is a local date, a shift that date and the shift's number.
  const std::string day = SplitAccumulator(SplitBy::Day).KeyOf(r);
  ASSERT_EQ(day.size(), 10u);
  EXPECT_EQ(day[4], '-');
  const std::string shift = SplitAccumulator(SplitBy::Shift).KeyOf(r);
  EXPECT_EQ(shift.find(" #"), 10u) << shift;
  EXPECT_EQ(JsonString("L\"2\n"), "\"L\\\"2\\u000a\"");
  for (SplitBy by : {SplitBy::Machine, SplitBy::Station, SplitBy::Shift, SplitBy::Operator, SplitBy::Day})
    EXPECT_EQ(SplitFromKey(SplitKey(by)), by);
  EXPECT_FALSE(SplitFromKey("tester"));
}

}  // namespace
