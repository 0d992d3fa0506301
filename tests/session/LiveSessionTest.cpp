// The live session's rules without a window: what a tick's result changes, when page 0 is live,
// polls that never pile up, and the status line's messages and their lifetime.
#include <gtest/gtest.h>

#include "LiveSession.h"
#include "PageTransfer.h"
#include "SimBackend.h"

namespace sondrix {
namespace {

using Clock = LiveSession::Clock;

class LiveSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.SetRealTimeouts(false);
    page0.Reading.fill(7);
  }
  SessionUpdate Connection() { return RunConnectionPoll(link, session.Machine()); }
  SessionUpdate Reading() { return RunReadingPoll(link, session.Machine()); }
  void Apply(SessionUpdate u) { session.Apply(u, page0, now); }

  SimBackend sim{{0}};
  hiddata_ex link{sim};
  LiveSession session;
  PageSetting page0;
  Clock::time_point now = Clock::now();
};

TEST_F(LiveSessionTest, PageZeroIsLiveOnlyAfterAReadingOfTheCurrentMachine) {
  struct Step {
    const char* what;
    std::function<void()> act;
    bool live;
  };
  const std::vector<Step> steps = {
      {"start", [] {}, false},
      {"found, read back, no reading yet", [&] { Apply(Connection()); }, false},
      {"a reading", [&] { Apply(Reading()); }, true},
      {"mute: a reading without answer", [&] { sim.SetMuted(0, true); Apply(Reading()); }, false},
      {"speaking again", [&] { sim.SetMuted(0, false); Apply(Reading()); }, true},
      {"machine number changed", [&] { session.SetMachine(3); }, false},
      {"a reading asked for the old number", [&] { Apply(RunReadingPoll(link, 0)); }, false},
      {"back to 0, reading", [&] { session.SetMachine(0); Apply(Reading()); }, true},
      {"unplugged: search finds nothing", [&] { sim.Unplug(0); Apply(Connection()); }, false},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(session.Page0Live(), s.live) << s.what;
  }
}

TEST_F(LiveSessionTest, ReadBackStopsAtItsFirstStepWithoutAnswerAndChangesNothing) {
  Apply(Connection());
  ASSERT_EQ(page0.RefData[0], 700);
  sim.SetField(0, "REFDATA", CommandValue{std::vector<std::int32_t>(kChannels, 1234), {}});
  sim.SetField(0, "RANGE_MIN", CommandValue{{99}, {}});
  // The second GET's answers come late, every try of it: the tick fails, and page 0 keeps every
  // value, including the references that did arrive.
  int gets = 0;
  link.SetExchangeObserver([&](const CommandSpec&) {
    if (++gets == 2) sim.SetFaults(0, SimFaults{0, 1, 0, 0, 0});
  });
  const PageSetting before = page0;
  SessionUpdate u = Connection();
  EXPECT_EQ(gets, 2) << "no step after the first without answer";
  EXPECT_FALSE(u.answered);
  Apply(u);
  EXPECT_EQ(page0, before);
  EXPECT_TRUE(session.Connected());
  // It did answer, only too late: the status line says so, with how late (no real waiting here, so
  // the answer came right at the time-out).
  EXPECT_EQ(session.ConnectionText(), "测试仪应答过慢（1 s，限时 1 s）");
  EXPECT_EQ(link.Retries(), kMaxTries - 1);
  link.SetExchangeObserver(nullptr);
  sim.SetFaults(0, SimFaults{});
  Apply(Connection());
  EXPECT_EQ(page0.RefData[0], 1234);
  EXPECT_EQ(page0.RangeMin, 99);
  EXPECT_EQ(page0.Reading[0], 7) << "readings are the reading tick's";
}

TEST(LiveSessionText, TooSlowSaysHowLateAgainstTheTimeOut) {
  EXPECT_EQ(TooSlowText(1500, 1000), "测试仪应答过慢（1.5 s，限时 1 s）");
  EXPECT_EQ(TooSlowText(1530, 1000), "测试仪应答过慢（1.5 s，限时 1 s）");
  EXPECT_EQ(TooSlowText(2960, 2500), "测试仪应答过慢（3 s，限时 2.5 s）");
  EXPECT_EQ(TooSlowText(160, 100), "测试仪应答过慢（0.2 s，限时 0.1 s）");
}

TEST(LiveSessionText, StepsSummaryNamesSilentAndLateStepsApart) {
  EXPECT_EQ(StepsSummary(6, {"SET_MASK", "SET_REFDATA"}), "4/6 完成；SET_MASK、SET_REFDATA 无应答");
  EXPECT_EQ(StepsSummary(6, {"SET_MASK", "SET_REFDATA"}, {"SET_REFDATA"}),
            "4/6 完成；SET_MASK 无应答；SET_REFDATA 应答过慢");
  EXPECT_EQ(StepsSummary(6, {"SET_MASK"}, {"SET_MASK"}), "5/6 完成；SET_MASK 应答过慢");
}

// A user action's log, fed as the link runs it: the step whose answer came late is the one that
// ran just before the next step starts (or before the action ends).
TEST_F(LiveSessionTest, ActionLogKnowsWhichStepsCameLate) {
  ASSERT_TRUE(link.OpenMachine(0));
  ActionLog log;
  link.SetExchangeObserver([&](const CommandSpec& c) {
    log.Started(link, c);
    // Every answer of these two steps late, their read-backs' too; the others in time.
    const bool late = c.name == "SET_THRESHOLDLOW" || c.name == "SET_RANGE_MIN";
    sim.SetFaults(0, late ? SimFaults{0, 1, 0, 0, 0} : SimFaults{});
  });
  PageSetting page = DefaultPage();
  const std::vector<std::string> failed = WritePageSteps(link, page);
  link.SetExchangeObserver(nullptr);
  log.Finished(link);
  EXPECT_EQ(failed, (std::vector<std::string>{"SET_THRESHOLDLOW", "SET_RANGE_MIN"}));
  EXPECT_EQ(log.late, failed);
  const std::vector<CommandOutcome> out = log.Outcomes(failed);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_TRUE(out[0].answered);
  EXPECT_FALSE(out[2].answered);
  EXPECT_TRUE(out[2].late);
  EXPECT_FALSE(out[3].late);
}

TEST_F(LiveSessionTest, APollWaitingMakesTheNextTickOfItsKindSkip) {
  EXPECT_TRUE(session.BeginPoll(PollKind::Readings));
  EXPECT_FALSE(session.BeginPoll(PollKind::Readings));
  EXPECT_TRUE(session.BeginPoll(PollKind::Connection)) << "the other kind has its own turn";
  Apply(Reading());
  EXPECT_TRUE(session.BeginPoll(PollKind::Readings));
  EXPECT_FALSE(session.BeginPoll(PollKind::Connection));
}

TEST_F(LiveSessionTest, OperationMessageGivesWayAfterTenSecondsOrAConnectionChange) {
  EXPECT_EQ(session.StatusLine(now), "正在查找 #0 号测试仪…");
  Apply(Connection());
  session.SetOperation("All Set: 完成", now);
  EXPECT_EQ(session.StatusLine(now + std::chrono::seconds(9)), "已连接测试仪：sim:0　|　All Set: 完成");
  EXPECT_EQ(session.StatusLine(now + std::chrono::seconds(10)), "已连接测试仪：sim:0");

  session.SetOperation("第 0 页已写入测试仪", now);
  Apply(Reading());  // same state: the message stays
  EXPECT_EQ(session.OperationText(now), "第 0 页已写入测试仪");
  sim.SetMuted(0, true);
  Apply(Reading());
  EXPECT_EQ(session.StatusLine(now), "测试仪 sim:0 无应答");
}

// A tester that needed retries is named in the status line, with the count, until a minute after
// the last retry; a write that could not be confirmed says so.
TEST_F(LiveSessionTest, RetriesAreNamedInTheStatusLineForAMinute) {
  Apply(Connection());
  EXPECT_EQ(session.RetriesNotice(now), "");
  sim.DelayNextAnswer(0);
  Apply(Reading());
  EXPECT_TRUE(session.Page0Live()) << "asked again in step, the reading came";
  EXPECT_EQ(session.StatusLine(now), "已连接测试仪：sim:0　|　测试仪应答不稳定，已重试 1 次");
  session.SetOperation("All Set: 完成", now);
  EXPECT_EQ(session.StatusLine(now), "已连接测试仪：sim:0　|　测试仪应答不稳定，已重试 1 次　|　All Set: 完成");
  sim.DelayNextAnswer(0);
  const auto later = now + std::chrono::seconds(30);
  SessionUpdate u = Reading();
  session.Apply(u, page0, later);
  EXPECT_EQ(session.RetriesNotice(later + std::chrono::seconds(59)), "测试仪应答不稳定，已重试 2 次");
  EXPECT_EQ(session.RetriesNotice(later + std::chrono::seconds(60)), "") << "a minute after the last retry";
  Apply(Reading());  // answered at once: no new retry, the notice keeps its time
  EXPECT_EQ(session.RetriesNotice(later + std::chrono::seconds(60)), "");
  EXPECT_EQ(UnconfirmedText("SET_FW_LCD_STRING", 1000),
            "SET_FW_LCD_STRING 未能确认：测试仪的应答晚于限时 1 s，且该项无法读回核实");
}

TEST(StepsSummary, NamesEveryStepWithoutAnswer) {
  EXPECT_EQ(StepsSummary(14, {"SET_FW_AUTHOR", "SET_RANGE_MIN"}), "12/14 完成；SET_FW_AUTHOR、SET_RANGE_MIN 无应答");
  EXPECT_EQ(StepsSummary(6, {"SET_MASK"}), "5/6 完成；SET_MASK 无应答");
}

}  // namespace
}  // namespace sondrix
