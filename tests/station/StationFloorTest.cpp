// The station view's rules: where a scan goes, the tile's word, failing channels, shifts and yield.
#include <gtest/gtest.h>

#include "RunTracker.h"
#include "StationFloor.h"

namespace sondrix::station {
namespace {

std::vector<TesterSlot> Slots(std::initializer_list<TesterSlot> s) { return s; }
TesterSlot Idle(int m) { return {m, true, true, false}; }
TesterSlot Busy(int m) { return {m, true, true, true}; }
TesterSlot Absent(int m) { return {m, false, false, false}; }
TesterSlot Mute(int m) { return {m, true, false, false}; }

TEST(ParseScanTest, CodesAndPrefixes) {
  struct Case {
    const char* line;
    std::optional<std::string> code;
    std::optional<int> machine;
  } cases[] = {
      {"A123", "A123", std::nullopt},   {"  A123 \r\n", "A123", std::nullopt}, {"3:A123", "A123", 3},
      {"3: A123", "A123", 3},           {"3:", std::nullopt, std::nullopt},    {"", std::nullopt, std::nullopt},
      {"12:X", "12:X", std::nullopt},   {"x:1", "x:1", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto scan = ParseScan(c.line);
    ASSERT_EQ(scan.has_value(), c.code.has_value()) << c.line;
    if (!scan) continue;
    EXPECT_EQ(scan->code, *c.code) << c.line;
    EXPECT_EQ(scan->machine, c.machine) << c.line;
  }
}

TEST(ScanQueueTest, LowestIdlePresentTesterTakesTheScan) {
  ScanQueue q;
  const auto testers = Slots({Absent(0), Busy(1), Mute(2), Idle(5), Idle(3)});
  ASSERT_EQ(q.Add(*ParseScan("U1"), testers, {}), "");
  const auto a = q.Next(testers);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->machine, 3);
  EXPECT_EQ(a->scan.code, "U1");
  EXPECT_TRUE(q.Waiting().empty());
}

TEST(ScanQueueTest, ScanWaitsWhileAllAreBusyAndStartsWhenOneIsFree) {
  ScanQueue q;
  auto testers = Slots({Busy(0), Busy(1)});
  ASSERT_EQ(q.Add(*ParseScan("U1"), testers, {}), "");
  ASSERT_EQ(q.Add(*ParseScan("U2"), testers, {}), "");
  EXPECT_FALSE(q.Next(testers));
  EXPECT_EQ(q.Waiting().size(), 2u);
  testers[1].busy = false;
  const auto a = q.Next(testers);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->scan.code, "U1");  // in order of scanning
  EXPECT_EQ(a->machine, 1);
  EXPECT_EQ(q.Waiting().size(), 1u);
}

TEST(ScanQueueTest, NamedTesterIsWaitedForWithoutHoldingUpOthers) {
  ScanQueue q;
  auto testers = Slots({Idle(0), Busy(3)});
  ASSERT_EQ(q.Add(*ParseScan("3:U1"), testers, {}), "");
  ASSERT_EQ(q.Add(*ParseScan("U2"), testers, {}), "");
  auto a = q.Next(testers);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->scan.code, "U2");
  EXPECT_EQ(a->machine, 0);
  testers[0].busy = true;
  testers[1].busy = false;
  a = q.Next(testers);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->scan.code, "U1");
  EXPECT_EQ(a->machine, 3);
}

TEST(ScanQueueTest, RefusalsAndCancel) {
  ScanQueue q;
  const auto testers = Slots({Busy(0)});
  EXPECT_NE(q.Add(*ParseScan("7:U1"), testers, {}), "");  // no tester 7 on this station
  EXPECT_NE(q.Add(*ParseScan("7:U1"), {Busy(0), {7, false, false, false, false}}, {}), "");  // never found
  EXPECT_NE(q.Add(*ParseScan("U1"), testers, {"U1"}), "");  // running already
  ASSERT_EQ(q.Add(*ParseScan("U2"), testers, {}), "");
  EXPECT_NE(q.Add(*ParseScan("U2"), testers, {}), "");  // waiting already
  ASSERT_EQ(q.Add(*ParseScan("U3"), testers, {}), "");
  EXPECT_TRUE(q.CancelLast());
  ASSERT_EQ(q.Waiting().size(), 1u);
  EXPECT_EQ(q.Waiting().front().code, "U2");
  EXPECT_TRUE(q.CancelLast());
  EXPECT_FALSE(q.CancelLast());
}

// A scanned code is quoted in the refusal with its escape sequence and stray bytes escaped, so a
// label cannot drive the terminal or the log that shows the message.
TEST(ScanQueueTest, ACodeThatIsNotTextIsQuotedEscaped) {
  ScanQueue q;
  const auto testers = Slots({Busy(0)});
  const std::string code = "U\x1B]0;x\x07\xFF";
  ASSERT_EQ(q.Add(*ParseScan(code), testers, {}), "");
  const std::string refusal = q.Add(*ParseScan(code), testers, {});
  EXPECT_NE(refusal.find("U\\x1B]0;x\\x07\\xFF"), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find_first_of("\x1B\x07\xFF"), std::string::npos) << refusal;
}

records::Run RunWith(records::RunVerdict v) {
  records::Run r;
  r.verdict = v;
  return r;
}

TEST(TileWordTest, FromTheTestersStateAndTheRecordedRun) {
  const records::Run pass = RunWith(records::RunVerdict::Pass);
  const records::Run fail = RunWith(records::RunVerdict::Fail);
  const records::Run none = RunWith(records::RunVerdict::None);
  struct Case {
    TesterView view;
    TileWord word;
  } cases[] = {
      {{false, false, false, &pass, true, ""}, TileWord::NoTester},
      {{true, false, true, &pass, true, ""}, TileWord::NoAnswer},
      {{true, true, true, &fail, true, ""}, TileWord::Testing},
      {{true, true, false, nullptr, true, ""}, TileWord::Ready},
      {{true, true, false, &pass, true, ""}, TileWord::Pass},
      {{true, true, false, &fail, true, ""}, TileWord::Fail},
      {{true, true, false, &none, true, ""}, TileWord::NotRecorded},
      {{true, true, false, &pass, false, ""}, TileWord::NotRecorded},       // the record did not take it
      {{true, true, false, &pass, true, "SET_SERIAL_2"}, TileWord::NotRecorded},
  };
  for (const Case& c : cases) EXPECT_EQ(WordOf(c.view), c.word) << WordText(c.word);
}

// The tile's verdict is the one the run tracker settles, the same class that makes the record.
TEST(TileWordTest, EqualsTheTrackersSettledVerdict) {
  for (const bool failing : {false, true}) {
    records::RunTracker tracker({"st", "op", [] { return std::string("id"); }});
    tracker.TesterFound(0, "sim:0", 1000);
    records::PageSample s;
    s.high.fill(690);
    s.low.fill(40);
    s.reading.fill(500);
    if (failing) s.reading[5] = 699;
    for (int i = 0; i < records::kSettleCount; ++i) tracker.Reading(s, 1000 + i);
    tracker.TesterLost(2000);
    const auto runs = tracker.TakeFinished();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(WordOfRun(runs[0]), failing ? TileWord::Fail : TileWord::Pass);
    const auto lines = FailingChannels(runs[0]);
    EXPECT_EQ(lines, failing ? std::vector<std::string>{"CH05 699 > 690"} : std::vector<std::string>{});
  }
}

TEST(FailingChannelsTest, HighLowAndUnjudged) {
  records::Run r;
  for (int i = 0; i < records::kRunChannels; ++i) r.channels[i].ch = i;
  r.channels[5] = {5, false, 40, 690, 0, 699, records::ChannelResult::High};
  r.channels[7] = {7, false, 40, 690, 0, 12, records::ChannelResult::Low};
  r.channels[9] = {9, true, 40, 690, 0, 1, records::ChannelResult::Masked};
  r.channels[11] = {11, false, 40, 690, 0, std::nullopt, records::ChannelResult::High};
  EXPECT_EQ(FailingChannels(r), (std::vector<std::string>{"CH05 699 > 690", "CH07 12 < 40"}));
}

constexpr std::int64_t kHour = 3600 * 1000;

TEST(ShiftTest, StartsInLocalTime) {
  const ShiftPlan plan = records::DefaultShifts();  // 08:00 and 20:00
  const std::int64_t day = 20 * 24 * kHour;  // a UTC midnight
  struct Case {
    std::int64_t now;
    int offsetMin;
    std::int64_t shift, dayStart;
  } cases[] = {
      {day + 9 * kHour, 0, day + 8 * kHour, day},
      {day + 21 * kHour, 0, day + 20 * kHour, day},
      {day + 3 * kHour, 0, day - 4 * kHour, day},  // night shift began yesterday at 20:00
      {day + 1 * kHour, 8 * 60, day, day - 8 * kHour},  // 09:00 at UTC+8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShiftStartMs(c.now, c.offsetMin, plan), c.shift);
    EXPECT_EQ(DayStartMs(c.now, c.offsetMin), c.dayStart);
  }
}

// Each way a unit can end without a verdict reads as its cause and the operator's next step; faults of
// the tester clear once it answers again, faults of the unit stay until the next unit.
TEST(FaultTextTest, EachFaultNamesItsCauseAndTheNextStep) {
  const struct {
    UnitFault fault;
    const char* says;
    bool testerFault;
  } cases[] = {
      {UnitFault::NoTester, "插上测试仪 #2", true},
      {UnitFault::NoAnswer, "测试仪 #2 不应答：检查连接线，然后重新扫描", true},
      {UnitFault::Unreliable, "测试仪 #2 应答不稳定", true},
      {UnitFault::LimitsNotRead, "测试仪 #2 的限值未能读出", true},
      {UnitFault::NotSettled, "重新放好产品", false},
      {UnitFault::ProgrammingFailed, "编程失败：序列号 2 未写入", false},
      {UnitFault::NotRecorded, "请叫工程师", false},
      {UnitFault::ViewClosed, "工位视图关闭", false},
  };
  for (const auto& c : cases) {
    const std::string text = FaultText(c.fault, 2, "序列号 2 未写入");
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_EQ(TesterFault(c.fault), c.testerFault) << text;
  }
  EXPECT_EQ(FaultText(UnitFault::None, 2), "");
}

TEST(FaultTextTest, AgeOfAVerdict) {
  const struct {
    std::int64_t ms;
    const char* text;
  } cases[] = {{0, "0 秒前"}, {59'999, "59 秒前"}, {60'000, "1 分钟前"}, {125'000, "2 分钟前"},
               {3'599'999, "59 分钟前"}, {3'600'000, "1 小时前"}, {-5'000, "0 秒前"}};
  for (const auto& c : cases) EXPECT_EQ(AgeText(c.ms), c.text) << c.ms;
}

// The view's counts: products are runs with a scanned code; PASS, FAIL and not judged apart; the first
// judged run of a unit decides first pass, so a tester that did not answer is no failure of the unit.
TEST(CountsTest, ProductsByCodeFirstJudgedRunDecides) {
  MemoryUnitCounter counter;
  const std::int64_t day = 20 * 24 * kHour;
  int id = 0;
  auto add = [&](const char* code, const char* serial2, records::RunVerdict v, std::int64_t at) {
    records::Run r;
    r.runId = "r" + std::to_string(++id);
    r.unitCode = code;
    r.serial2 = serial2;
    r.verdict = v;
    r.startedMs = at - 1;
    r.endedMs = at;
    counter.Add(r);
  };
  using V = records::RunVerdict;
  EXPECT_EQ(YieldText(counter.Shift(day + 9 * kHour, 0)), "\xE2\x80\x94");
  add("A", "S1", V::Pass, day + 7 * kHour);   // today, previous shift
  add("B", "S2", V::Fail, day + 9 * kHour);
  add("B", "S2", V::Pass, day + 10 * kHour);  // a retest: still one unit, not first pass
  add("", "S3", V::Pass, day + 11 * kHour);   // the engineering window's: no product
  add("C", "S4", V::None, day + 11 * kHour);  // its tester did not answer: not judged, no failure
  add("D", "S5", V::None, day + 11 * kHour);
  add("D", "S5", V::Pass, day + 11 * kHour + 1);  // then judged: its first judged run passed
  const UnitTally today = counter.Today(day + 12 * kHour, 0);
  EXPECT_EQ(today.units, 4);
  EXPECT_EQ(today.passed, 3);
  EXPECT_EQ(today.failed, 0);
  EXPECT_EQ(today.notJudged, 1);
  EXPECT_EQ(today.firstPass, 2);
  EXPECT_EQ(YieldText(today), "66.7%");  // A and D of A, B, D
  const UnitTally shift = counter.Shift(day + 12 * kHour, 0);
  EXPECT_EQ(shift.units, 3);
  EXPECT_EQ(shift.firstPass, 1);
  EXPECT_EQ(YieldText(shift), "50.0%");
  // Only units nobody judged: no yield rather than 0 %.
  MemoryUnitCounter unjudged;
  records::Run r;
  r.runId = "x";
  r.unitCode = "F2";
  r.endedMs = day + kHour;
  for (int i = 0; i < 12; ++i) {
    r.unitCode = "F" + std::to_string(i);
    unjudged.Add(r);
  }
  EXPECT_EQ(unjudged.Today(day + 2 * kHour, 0).notJudged, 12);
  EXPECT_EQ(YieldText(unjudged.Today(day + 2 * kHour, 0)), "\xE2\x80\x94");
}

}  // namespace
}  // namespace sondrix::station
