// The run segmentation and the settling rule, driven input by input.
#include <gtest/gtest.h>

#include <string>

#include "RunTracker.h"

namespace sondrix::records {
namespace {

// Inside a test body plain `Run` would name testing::Test::Run.
using RunRecord = sondrix::records::Run;

// A fixed start in milliseconds, so run starts and ends can be checked as exact offsets and no
// test depends on the clock.
constexpr std::int64_t kTrackerT0 = 1'765'000'000'000;

// Every channel active with limits 500..1100 and reference 700, all reading `value`.
PageSample Page(std::int32_t value) {
  PageSample s;
  s.high.fill(1100);
  s.low.fill(500);
  s.ref.fill(700);
  s.reading.fill(value);
  return s;
}

// 700 lies inside 500..1100 and 1200 is 100 above the upper limit on every channel. Any letter
// other than P or F falls through to the masked page, so a typing error in a tick string acts as
// 'L'; Feed has to catch '-' before calling this.
PageSample Of(char kind) {
  if (kind == 'P') return Page(700);
  if (kind == 'F') return Page(1200);
  PageSample s = Page(700);  // 'L': every channel masked
  s.mask.fill(1);
  return s;
}

// The id source owns its counter, so each tracker starts again at "run-1" and numbers its runs in
// the order it asks for ids. Tests can therefore name runs exactly.
RunTracker Tracker() {
  int next = 0;
  return RunTracker({"station-1", "op", [next]() mutable { return "run-" + std::to_string(++next); }});
}

// Feeds a run with readings: P pass, F fail, L all masked, '-' a tick without reading.
void Feed(RunTracker& t, const std::string& ticks) {
  // The time restarts at kTrackerT0 on each call: a second Feed in the same test stamps its first
  // reading kTrackerT0 + 150 again. Tests that call it more than once look at verdicts, not at
  // reading times. A missed tick also uses up its 150 ms.
  std::int64_t now = kTrackerT0;
  for (char c : ticks) {
    now += 150;
    if (c == '-')
      t.ReadingMissed();
    else
      t.Reading(Of(c), now);
  }
}

// One row of the table: `name` becomes the end of the test's name, so it must be unique and hold
// only letters, digits or underscores; `ticks` is in Feed's alphabet.
struct SettleCase {
  const char* name;
  const char* ticks;
  RunVerdict verdict;
};

class Settling : public ::testing::TestWithParam<SettleCase> {};

// A run is handed out only once it has ended, hence TesterLost before TakeFinished. The loss at 10
// 000 ms comes after even the longest row, whose 15 ticks end at 2250 ms.
TEST_P(Settling, VerdictOfTheRun) {
  RunTracker t = Tracker();
  t.TesterFound(0, "sim:0", kTrackerT0);
  Feed(t, GetParam().ticks);
  t.TesterLost(kTrackerT0 + 10'000);
  const std::vector<RunRecord> runs = t.TakeFinished();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].verdict, GetParam().verdict) << GetParam().ticks;
}

// Five equal verdicts in a row settle a run. "PPPFPPPP" has seven passes but streaks of only 3 and
// 4, so it stays None; "PP-PPP" has five, split 2 and 3 by the missed tick. PASS can still turn to
// FAIL after five fails, but FAIL never turns back, and masked pages neither settle a run nor undo
// a PASS.
INSTANTIATE_TEST_SUITE_P(
    Rule, Settling,
    ::testing::Values(SettleCase{"FivePassesSettle", "PPPPP", RunVerdict::Pass},
                      SettleCase{"FourAreNotEnough", "PPPP", RunVerdict::None},
                      SettleCase{"NothingRead", "", RunVerdict::None},
                      SettleCase{"AFailGlitchDoesNotSettle", "PPPPFPPPPP", RunVerdict::Pass},
                      SettleCase{"AFailGlitchBreaksTheStreak", "PPPFPPPP", RunVerdict::None},
                      SettleCase{"FailIsLatched", "FFFFFPPPPPPPPPP", RunVerdict::Fail},
                      SettleCase{"FailAfterPassWins", "PPPPPFFFFF", RunVerdict::Fail},
                      SettleCase{"AMissedTickBreaksTheStreak", "PP-PPP", RunVerdict::None},
                      SettleCase{"MissedTicksThenFive", "PP--PPPPP", RunVerdict::Pass},
                      SettleCase{"AllMaskedNeverPasses", "LLLLLLLL", RunVerdict::None},
                      SettleCase{"LoadAfterPassKeepsPass", "PPPPPLLLLL", RunVerdict::Pass}),
    [](const ::testing::TestParamInfo<SettleCase>& info) { return std::string(info.param.name); });

// Sorted, channel 3's values are 510, 700, 720, 900, 1000. The median 720 differs from the last
// reading (900) and the mean (766), so the check tells these three apart.
TEST(RunTrackerJudged, ReadingIsTheMedianOfTheDecidingWindow) {
  RunTracker t = Tracker();
  t.TesterFound(0, "sim:0", kTrackerT0);
  // Channel 3 swings inside its limits; its median is 720. Channel 7 is masked and out of range.
  const std::int32_t ch3[] = {700, 1000, 720, 510, 900};
  for (int i = 0; i < 5; ++i) {
    PageSample s = Page(700);
    s.reading[3] = ch3[i];
    s.mask[7] = 1;
    // 5000 is far above 1100, so the page could not pass if the mask were ignored.
    s.reading[7] = 5000;
    t.Reading(s, kTrackerT0 + 150 * i);
  }
  // Read while the run is still open: verdict and channels are filled in as soon as the fifth
  // reading settles, not when the run ends.
  const RunRecord* run = t.Current();
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->verdict, RunVerdict::Pass);
  EXPECT_EQ(run->channels[3].reading, 720);
  EXPECT_EQ(run->channels[3].result, ChannelResult::Pass);
  EXPECT_EQ(run->channels[7].result, ChannelResult::Masked);
  EXPECT_TRUE(run->channels[7].masked);
  EXPECT_EQ(run->channels[0].low, 500);
  EXPECT_EQ(run->channels[0].high, 1100);
  EXPECT_EQ(run->channels[0].ref, 700);
}

TEST(RunTrackerJudged, FailKeepsTheWindowThatLatchedAndSaysWhichLimitAndHowFar) {
  RunTracker t = Tracker();
  t.TesterFound(0, "sim:0", kTrackerT0);
  for (int i = 0; i < 5; ++i) {
    PageSample s = Page(700);
    s.reading[2] = 1150 + i;  // high by 50..54, median 52
    s.reading[9] = 480;       // low by 20
    t.Reading(s, kTrackerT0 + 150 * i);
  }
  // Later readings, failing further or passing, change nothing.
  for (int i = 0; i < 10; ++i) t.Reading(Page(i % 2 ? 700 : 2000), kTrackerT0 + 1000 + 150 * i);
  t.Exit(kTrackerT0 + 5000);
  const RunRecord run = t.TakeFinished().at(0);
  EXPECT_EQ(run.verdict, RunVerdict::Fail);
  EXPECT_EQ(run.channels[2].reading, 1152);
  EXPECT_EQ(run.channels[2].result, ChannelResult::High);
  EXPECT_EQ(ExcessOf(run.channels[2]), 52);
  EXPECT_EQ(run.channels[9].result, ChannelResult::Low);
  EXPECT_EQ(ExcessOf(run.channels[9]), 20);
  // Channel 0 read 700 in the latching window and 2000 in later pages, so Pass here also shows
  // that the window was not replaced.
  EXPECT_EQ(run.channels[0].result, ChannelResult::Pass);
}

TEST(RunTrackerJudged, PassRecordsTheLatestSettledWindowWithItsLimits) {
  RunTracker t = Tracker();
  t.TesterFound(0, "sim:0", kTrackerT0);
  Feed(t, "PPPPP");
  // A page written later widens the limits; the unit settles PASS again under them.
  for (int i = 0; i < 5; ++i) {
    PageSample s = Page(800);
    s.high.fill(2000);
    t.Reading(s, kTrackerT0 + 2000 + 150 * i);
  }
  // Only the current run is looked at: its limits and median must come from the same, newest
  // window, 800 under 2000, and not from the five readings of 700 under 1100.
  EXPECT_EQ(t.Current()->channels[0].high, 2000);
  EXPECT_EQ(t.Current()->channels[0].reading, 800);
}

TEST(RunTrackerSegments, OtherLimitsEndTheRunAndTheNextKeepsTheUnitsIdentity) {
  RunTracker t = Tracker();
  t.TesterFound(0, "sim:0", kTrackerT0);
  t.IdentityRead(std::string("SN1"), std::string("AB#0007"), 3);
  Feed(t, "FFFFF");  // FAIL latched under 500..1100
  ASSERT_EQ(t.Current()->verdict, RunVerdict::Fail);
  // Done to the unit and read again under the same limits: stays with this run.
  ASSERT_TRUE(t.Event(RunEvent{kTrackerT0 + 4000, "params_written", "all set", true}));
  // This reading under unchanged limits ties the event before it to the FAIL run. An event
  // followed by a reading with other limits goes to the new run instead, as the loop below checks.
  t.Reading(Page(1200), kTrackerT0 + 4100);
  struct Change {
    const char* what;
    void (*apply)(PageSample&);
  };
  const Change changes[] = {
      {"upper limit", [](PageSample& s) { s.high.fill(1300); }},
      {"lower limit", [](PageSample& s) { s.low[4] = 400; }},
      {"reference", [](PageSample& s) { s.ref[31] = 710; }},
  };
  std::int64_t now = kTrackerT0 + 5000;
  for (const Change& c : changes) {
    // Built afresh each round, so a change does not pile up on the next: in the third round low[4]
    // is back at 500. 1200 failed under 1100 but passes under 1300, which makes the new verdict
    // differ from the latched one.
    PageSample s = Page(1200);
    s.high.fill(1300);
    c.apply(s);
    const std::string before = t.Current()->runId;
    ASSERT_TRUE(t.Event(RunEvent{now, "page_written", c.what, true}));  // what brings the new limits
    // Passing under the new limits: a run of its own, not the latched FAIL of the last one.
    for (int i = 0; i < kSettleCount; ++i) t.Reading(s, now += 150);
    ASSERT_NE(t.Current()->runId, before) << c.what;
    EXPECT_EQ(t.Current()->verdict, RunVerdict::Pass) << c.what;
    EXPECT_EQ(t.Current()->serial2, "AB#0007") << c.what;
    // The unit is still the same one, so its serials are copied to the new run and need not be
    // asked for again.
    EXPECT_FALSE(t.IdentityWanted()) << c.what;
    ASSERT_EQ(t.Current()->events.size(), 2u) << c.what;
    EXPECT_EQ(t.Current()->events[0].kind, kLimitsChanged);
    EXPECT_EQ(t.Current()->events[0].detail, "after run " + before);
    EXPECT_EQ(t.Current()->events[1].detail, c.what);  // the write opens the run it brought about
  }
  // The same limits again change nothing; a mask alone is no other limit.
  const std::string last = t.Current()->runId;
  // Must match the third round's page in every limit and reference, or the reading would open a
  // fifth run.
  PageSample same = Page(1200);
  same.high.fill(1300);
  same.ref[31] = 710;
  same.mask[0] = 1;
  t.Reading(same, now += 150);
  EXPECT_EQ(t.Current()->runId, last);

  t.Exit(now + 150);
  const std::vector<RunRecord> runs = t.TakeFinished();
  // The FAIL run and one run for each of the three changes.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].verdict, RunVerdict::Fail);
  // Only params_written stays here; the first page_written was also sent while this run was
  // current, but moved on to the run it brought about.
  ASSERT_EQ(runs[0].events.size(), 1u);
  EXPECT_EQ(runs[0].events[0].kind, "params_written");
  EXPECT_EQ(runs[0].channels[0].high, 1100);
  // The new run starts at the moment the old one ends, with no gap between them.
  EXPECT_EQ(runs[0].endedMs, runs[1].startedMs);
  for (std::size_t i = 1; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].verdict, RunVerdict::Pass);
    EXPECT_EQ(runs[i].channels[0].high, 1300);
    EXPECT_EQ(runs[i].serial1, "SN1");
    EXPECT_EQ(runs[i].tester, "sim:0");
  }
}

TEST(RunTrackerJudged, UnsettledRunKeepsLimitsButNoReading) {
  RunTracker t = Tracker();
  t.TesterFound(0, "sim:0", kTrackerT0);
  Feed(t, "PPF");
  t.TesterLost(kTrackerT0 + 1000);
  // at(0) throws if no run was handed over, so the test fails instead of reading past the end.
  const RunRecord run = t.TakeFinished().at(0);
  EXPECT_EQ(run.verdict, RunVerdict::None);
  EXPECT_EQ(run.channels[0].high, 1100);
  // Three readings are too few to settle, so the reading stays empty rather than holding the last
  // value seen.
  EXPECT_FALSE(run.channels[0].reading.has_value());
  EXPECT_FALSE(Judged(run.channels[0]));
}

TEST(RunTrackerJudged, SettledNowFollowsTheLastFiveReadings) {
  RunTracker t = Tracker();
  t.TesterFound(0, "sim:0", kTrackerT0);
  Feed(t, "PPPP");
  EXPECT_FALSE(t.SettledNow());
  Feed(t, "P");
  EXPECT_EQ(t.SettledNow(), PageVerdict::Pass);
  // The last five are now P, P, P, P, F. Unlike the run's verdict, which keeps a PASS, this answer
  // is withdrawn as soon as the streak breaks.
  Feed(t, "F");
  EXPECT_FALSE(t.SettledNow());
}

// Segmentation: which inputs begin and end runs.
TEST(RunTrackerSegments, PlugFindUnplugMachineChangeExit) {
  RunTracker t = Tracker();
  EXPECT_EQ(t.Current(), nullptr);
  t.TesterFound(0, "sim:0", kTrackerT0);  // at start
  t.TesterFound(0, "sim:0", kTrackerT0 + 1000);  // found again: same run
  ASSERT_NE(t.Current(), nullptr);
  EXPECT_EQ(t.Current()->runId, "run-1");
  t.TesterLost(kTrackerT0 + 2000);  // unplugged
  t.TesterLost(kTrackerT0 + 3000);  // still gone: nothing new
  t.TesterFound(0, "sim:0", kTrackerT0 + 4000);  // the next unit
  t.MachineChanged(0, kTrackerT0 + 4500);  // the same number again changes nothing
  // This ends run-2 but opens nothing; run-3 begins only when a tester is found at 6000.
  t.MachineChanged(3, kTrackerT0 + 5000);  // another machine: run ends
  t.TesterFound(3, "sim:1", kTrackerT0 + 6000);
  // One call does both: it ends run-3 and starts run-4, both at 7000.
  t.TesterFound(3, "sim:2", kTrackerT0 + 7000);  // another path between two searches: another unit
  t.Exit(kTrackerT0 + 8000);
  const std::vector<RunRecord> runs = t.TakeFinished();
  ASSERT_EQ(runs.size(), 4u);
  struct Expect {
    const char* id;
    int machine;
    const char* path;
    std::int64_t started, ended;
  };
  const Expect expect[] = {{"run-1", 0, "sim:0", 0, 2000},
                           {"run-2", 0, "sim:0", 4000, 5000},
                           {"run-3", 3, "sim:1", 6000, 7000},
                           {"run-4", 3, "sim:2", 7000, 8000}};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].runId, expect[i].id);
    EXPECT_EQ(runs[i].machine, expect[i].machine);
    EXPECT_EQ(runs[i].tester, expect[i].path);
    EXPECT_EQ(runs[i].startedMs, kTrackerT0 + expect[i].started);
    EXPECT_EQ(runs[i].endedMs, kTrackerT0 + expect[i].ended);
    EXPECT_EQ(runs[i].station, "station-1");
    EXPECT_EQ(runs[i].operatorName, "op");
  }
  // Taking the finished runs empties the list, so no run is handed out twice.
  EXPECT_TRUE(t.TakeFinished().empty());
  EXPECT_EQ(t.Current(), nullptr);
}

TEST(RunTrackerSegments, ReadingsOfAnEarlierUnitDoNotCarryOver) {
  RunTracker t = Tracker();
  t.TesterFound(0, "sim:0", kTrackerT0);
  Feed(t, "PPPP");
  t.TesterLost(kTrackerT0 + 1000);
  t.TesterFound(0, "sim:0", kTrackerT0 + 2000);
  Feed(t, "P");  // one more would settle only if the first unit's four counted
  t.Exit(kTrackerT0 + 3000);
  for (const RunRecord& r : t.TakeFinished()) EXPECT_EQ(r.verdict, RunVerdict::None) << r.runId;
}

TEST(RunTrackerSegments, IdentityOncePerRunAndUpdatedAfterWrites) {
  RunTracker t = Tracker();
  EXPECT_FALSE(t.IdentityWanted());
  t.TesterFound(0, "sim:0", kTrackerT0);
  EXPECT_TRUE(t.IdentityWanted());
  // An absent value means no answer and leaves the field as it was. The run counts as asked even
  // though serial 2 is missing, so the question is not repeated.
  t.IdentityRead(std::string("S1"), std::nullopt, 258);  // serial 2 got no answer
  EXPECT_FALSE(t.IdentityWanted());
  t.IdentityRead(std::nullopt, std::string("2612150001"), std::nullopt);  // after All Set
  EXPECT_TRUE(t.Event({kTrackerT0 + 10, "params_written", "SERIAL_2=2612150001", true}));
  t.TesterLost(kTrackerT0 + 100);
  // False tells the caller that the event was not recorded.
  EXPECT_FALSE(t.Event({kTrackerT0 + 200, "page_written", "page 0", true}));  // no run to hold it
  const RunRecord run = t.TakeFinished().at(0);
  EXPECT_EQ(run.serial1, "S1");
  EXPECT_EQ(run.serial2, "2612150001");
  EXPECT_EQ(run.fwVer, 258);
  ASSERT_EQ(run.events.size(), 1u);
  EXPECT_EQ(run.events[0].kind, "params_written");
  t.TesterFound(0, "sim:0", kTrackerT0 + 300);
  EXPECT_TRUE(t.IdentityWanted());
}

TEST(RunTrackerSegments, ReadingsWithoutARunAreIgnored) {
  RunTracker t = Tracker();
  Feed(t, "PPPPP");
  EXPECT_EQ(t.Current(), nullptr);
  EXPECT_TRUE(t.TakeFinished().empty());
}

TEST(RunIds, AreVersion4UuidsAndDiffer) {
  const std::string a = NewRunId();
  const std::string b = NewRunId();
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  // The dashes split the 36 characters 8-4-4-4-12. Index 14 is the version digit, and index 19 the
  // variant digit, whose top two bits are 10, which leaves 8, 9, a or b.
  for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
}

TEST(RunNames, VerdictsAndResultsRoundTrip) {
  for (RunVerdict v : {RunVerdict::None, RunVerdict::Pass, RunVerdict::Fail})
    EXPECT_EQ(VerdictFromName(VerdictName(v)), v);
  for (ChannelResult r : {ChannelResult::Pass, ChannelResult::High, ChannelResult::Low, ChannelResult::Masked})
    EXPECT_EQ(ResultFromName(ResultName(r)), r);
  // A spelling that is not one of the stored names gives no value instead of falling back to some
  // verdict.
  EXPECT_FALSE(VerdictFromName("pass"));
}

}  // namespace
}  // namespace sondrix::records
