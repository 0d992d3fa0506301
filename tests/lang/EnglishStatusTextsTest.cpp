// The status lines the Qt-free libraries compose (the parameter panel's outcomes, the session's line
// and step counts, the line outbox, the statistics text) whole in English, and byte for byte as
// before in Chinese: each is one sentence with placeholders, so no Chinese fragment is left glued
// into an English line.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Capability.h"
#include "LangTestSupport.h"
#include "LineOutbox.h"
#include "LiveSession.h"
#include "MemoryParamFields.h"
#include "ParamPanel.h"
#include "ParamRows.h"
#include "Run.h"
#include "SimBackend.h"
#include "StatsFormat.h"
#include "hiddata.h"

namespace sondrix {
namespace {

using langtest::HasChinese;
using langtest::InLanguage;

// One panel action against a fresh simulated tester of machine 0.
struct Bench {
  // Uses EXPECT because the fatal ASSERT macros return from the function and do not compile in a
  // constructor. A failed open is reported and the case runs on.
  Bench() {
    sim.SetRealTimeouts(false);
    EXPECT_TRUE(link.OpenMachine(0));
  }
  // The order of these members matters: the link refers to the simulator, and the panel to the
  // link and the fields, so each must be built after what it refers to. The panel also gets a
  // fixed day, which keeps its results independent of the calendar.
  SimBackend sim{{0}};
  hiddata_ex link{sim};
  MemoryParamFields fields;
  ParamPanel panel{link, fields, [] { return LocalDate{2024, 6, 7}; }};
};

// An issuer that refuses every number, as a line server that cannot be reached does.
class RefusingIssuer : public SerialIssuer {
 public:
  // The first part is an empty number, the second the reason, which the panel shows after "not
  // sent: ".
  Issued Issue(std::string_view, bool) override { return {{}, "line server unreachable"}; }
  std::string Written(const Issued&, bool) override { return {}; }
};

// One action with the status it must give in each language. The action receives its bench, so it
// can be run twice on benches that share nothing.
struct PanelCase {
  const char* name;
  std::function<PanelResult(Bench&)> act;
  std::string english;
  std::string chinese;
};

// Keeps failure output to the name of the case, since the struct holds a function and long texts.
void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }

class PanelStatus : public ::testing::TestWithParam<PanelCase> {};

TEST_P(PanelStatus, OneSentenceInEachLanguage) {
  const PanelCase& c = GetParam();
  {
    // Each language has its own block: the English setting and its bench are gone before the
    // Chinese ones are made. The fresh bench matters as well, because many actions mute the tester
    // or fill in fields.
    InLanguage english(Language::English);
    Bench bench;
    const std::string status = c.act(bench).status;
    EXPECT_EQ(status, c.english);
    EXPECT_FALSE(HasChinese(status)) << status;
  }
  {
    InLanguage chinese(Language::Chinese);
    Bench bench;
    EXPECT_EQ(c.act(bench).status, c.chinese);
  }
}

// The fourteen reads in the panel's order, joined as the status line joins them.
std::string AllReads(const char* separator) {
  std::string out;
  // The separator goes in front of every name but the first, so none is left at the end. It is a
  // parameter because English joins with a comma and a space, Chinese with its own list comma.
  for (const ParamRow& row : ParamRows) out += (out.empty() ? "" : separator) + std::string(row.readText);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Actions, PanelStatus,
    ::testing::Values(
        PanelCase{"ReadDone", [](Bench& b) { return b.panel.Read(Param::FwVer); }, "GET_FW_VER: done",
                  "GET_FW_VER: 完成"},
        PanelCase{"ReadMute",
                  [](Bench& b) {
                    b.sim.SetMuted(0, true);
                    return b.panel.Read(Param::FwVer);
                  },
                  "GET_FW_VER: no answer from the tester", "GET_FW_VER: 测试仪无应答"},
        PanelCase{"Serial2MuteIsUnverified",
                  [](Bench& b) {
                    // Writing this number takes two commands, the write and a read back to verify
                    // it. With the tester mute both go unanswered, so the status names both and
                    // calls the number unverified.
                    b.fields.SetText(kSerial2Field, "AB#0001");
                    b.sim.SetMuted(0, true);
                    return b.panel.WriteSerial2();
                  },
                  "SET_SERIAL_2: no answer from the tester to SET_SERIAL_2, GET_SERIAL_2; serial number 2 not verified",
                  "SET_SERIAL_2: SET_SERIAL_2, GET_SERIAL_2 测试仪无应答，序列号2未能核实"},
        PanelCase{"NumberWrittenAsItsLowBits",
                  [](Bench& b) {
                    // Two field widths in one action: 300 keeps its low 8 bits, 300 - 256 = 44,
                    // and 70000 its low 16 bits, 70000 - 65536 = 4464. Both notes must appear, in
                    // this order, behind a single "done".
                    b.fields.SetText(1051, "300");
                    b.fields.SetText(1060, "70000");
                    return b.panel.AllSet();
                  },
                  "All Set: done; SET_FW_MONTH: 44 written (300 is outside 0..255); "
                  "SET_RANGE_MAX: 4464 written (70000 is outside 0..65535)",
                  "All Set: 完成，SET_FW_MONTH: 已写入 44（300 超出 0..255），"
                  "SET_RANGE_MAX: 已写入 4464（70000 超出 0..65535）"},
        PanelCase{"ReadAllMuteCountsAndNamesTheSteps",
                  [](Bench& b) {
                    // Every read fails, so the count is 0 of 14 and all the names are listed.
                    b.sim.SetMuted(0, true);
                    return b.panel.ReadAll();
                  },
                  "Read all: 0/14 done; no answer to " + AllReads(", "),
                  "全部读取: 0/14 完成；" + AllReads("、") + " 无应答"},
        PanelCase{"TooLongSerialIsRefused",
                  [](Bench& b) {
                    // 14 letters, '#' and 4 digits are 19 bytes, over the limit of 16. The refusal
                    // stands in place of "done" for the whole action.
                    b.fields.SetText(kSerial2Field, "ABCDEFGHIJKLMN#0001");
                    b.fields.SetChecked(kAutoIncreaseCheck, true);
                    return b.panel.AllSet();
                  },
                  "All Set: The new serial number 2 has 19 bytes, more than the 16 bytes the tester keeps; "
                  "shorten the prefix",
                  "All Set: 新的序列号2有 19 字节，超过测试仪的 16 字节，请缩短前缀"},
        PanelCase{"IssuerRefusalSendsNothing",
                  [](Bench& b) {
                    // Static because the panel is handed a pointer and the bench lives on after
                    // this lambda returns. The issuer has no state, so sharing it between the two
                    // language runs is harmless. Its reason is passed through unchanged, which is
                    // why it is English in both expected texts.
                    static RefusingIssuer issuer;
                    b.panel.SetSerialIssuer(&issuer);
                    return b.panel.WriteSerial2();
                  },
                  "SET_SERIAL_2: not sent: line server unreachable", "SET_SERIAL_2: 未发送: line server unreachable"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionTexts, StepsAndTheStatusLineInEachLanguage) {
  // One instant is used for setting an operation and for asking for the line, so no time passes
  // between the two and the result does not depend on the speed of the test.
  const auto now = LiveSession::Clock::now();
  {
    InLanguage english(Language::English);
    // The second argument lists the steps that failed; the number done is derived from it, 6 - 2 =
    // 4.
    EXPECT_EQ(StepsSummary(6, {"SET_MASK", "SET_REFDATA"}), "4/6 done; no answer to SET_MASK, SET_REFDATA");
    LiveSession session;
    session.SetOperation("All Set: done", now);
    EXPECT_EQ(session.StatusLine(now), "Looking for tester #0…  |  All Set: done");
    EXPECT_EQ(records::WaitingForLineText(3), "records waiting for upload: 3");
  }
  {
    InLanguage chinese(Language::Chinese);
    EXPECT_EQ(StepsSummary(6, {"SET_MASK", "SET_REFDATA"}), "4/6 完成；SET_MASK、SET_REFDATA 无应答");
    LiveSession session;
    session.SetOperation("All Set: 完成", now);
    // The separator is translated too: wide ideographic spaces around the bar here, two plain
    // spaces on each side in English. The operation text itself is shown as it was given.
    EXPECT_EQ(session.StatusLine(now), "正在查找 #0 号测试仪…　|　All Set: 完成");
    EXPECT_EQ(records::WaitingForLineText(3), "3 条记录待上传");
  }
}

// Five runs of two channels (channel 0 two-sided 94..101, channel 1 upper limit only), the rest
// masked; serials U1, U2, U2, U3, U4, so one retest.
std::vector<records::Run> HandLot() {
  // Against 94..101 these give pass, HIGH, pass, pass and LOW; 101 equals the limit and passes.
  // Channel 1 stays below 50 throughout, so runs 1 and 4 are the two that fail.
  const std::int32_t r0[] = {100, 102, 98, 101, 93};
  const std::int32_t r1[] = {40, 44, 42, 46, 48};
  const char* serial[] = {"U1", "U2", "U2", "U3", "U4"};
  std::vector<records::Run> runs;
  for (int i = 0; i < 5; ++i) {
    records::Run r;
    r.runId = "run-" + std::to_string(i);
    r.serial2 = serial[i];
    // One minute apart and rising, so the failed test of U2 comes before its passing retest.
    r.startedMs = 1796083200000 + i * 60000;
    bool fail = false;
    for (int k = 0; k < static_cast<int>(r.channels.size()); ++k) {
      auto& c = r.channels[static_cast<std::size_t>(k)];
      c.ch = k;
      c.masked = k > 1;
      c.low = k == 0 ? 94 : 0;
      c.high = k == 0 ? 101 : 50;
      c.ref = k == 0 ? 98 : 40;
      c.result = records::ChannelResult::Masked;
      if (k > 1) continue;
      c.reading = k == 0 ? r0[i] : r1[i];
      c.result = *c.reading > c.high ? records::ChannelResult::High
                 : *c.reading < c.low ? records::ChannelResult::Low
                                      : records::ChannelResult::Pass;
      fail = fail || c.result != records::ChannelResult::Pass;
    }
    r.verdict = fail ? records::RunVerdict::Fail : records::RunVerdict::Pass;
    runs.push_back(r);
  }
  return runs;
}

// Splits at the newlines and drops them. A newline at the very end does not produce an extra empty
// line, so the size is the number of lines printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(StatsTexts, EnglishReportKeepsItsColumns) {
  InLanguage english(Language::English);
  EXPECT_EQ(stats::StatsText(stats::StatsReport{}), "No recorded runs\n");
  const std::string text = stats::StatsText(stats::ComputeStats(HandLot()));
  EXPECT_FALSE(HasChinese(text)) << text;
  const std::vector<std::string> lines = Lines(text);
  // The six lines are the limit set, the summary, the column titles, one line for each of the two
  // channels in use, and the Pareto; masked channels get none.
  ASSERT_EQ(lines.size(), 6u) << text;
  // rfind() with position 0 can match only at the start, so this is a test for a prefix. The rest
  // of the line is left open.
  EXPECT_EQ(lines[0].rfind("Limit set 1/1  ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("UTC  (current limits)"), std::string::npos) << lines[0];
  // U1 and U3 pass at their first test, U2 fails and passes on the retest, U4 fails: 2 of 4 first
  // pass, 3 of 4 in the end.
  EXPECT_EQ(lines[1],
            "  Runs 5 (PASS 3, FAIL 2, NONE 0)  units 4  retests 1  first-pass yield 50.0% (2/4)  final yield 75.0% (3/4)");
  // The titles stand right above their columns: each title ends where the figures below it end.
  EXPECT_EQ(lines[2].rfind("    Ch        n       Mean  σ total σ within     Min     Max     Low    High      Cp", 0), 0u)
      << lines[2];
  // The mean of channel 0 is (100 + 102 + 98 + 101 + 93) / 5 = 494 / 5 = 98.80.
  EXPECT_EQ(lines[3].rfind("    00        5      98.80", 0), 0u) << lines[3];
  // The 102 of run 1 is the HIGH and the 93 of run 4 the LOW.
  EXPECT_EQ(lines[5].rfind("  Failure Pareto: 00 HIGH 1, 00 LOW 1", 0), 0u) << lines[5];
}

TEST(StatsTexts, ChineseReportKeepsItsBytes) {
  InLanguage chinese(Language::Chinese);
  EXPECT_EQ(stats::StatsText(stats::StatsReport{}), "没有记录的运行\n");
  // The same lot as in the English test, so the figures must agree and only the words differ.
  const std::vector<std::string> lines = Lines(stats::StatsText(stats::ComputeStats(HandLot())));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[0].find("UTC  (当前限值)"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "  运行 5 (PASS 3, FAIL 2, NONE 0)  单元 4  复测 1  一次通过率 50.0% (2/4)  最终良率 75.0% (3/4)");
  // Chinese characters take two columns each, so this title has two spaces in front where "Ch" has
  // four; padding by bytes or by characters would shift the titles off their figures.
  EXPECT_EQ(lines[2].rfind("  通道        n       均值    总体σ    组内σ    最小    最大    下限    上限", 0), 0u) << lines[2];
  EXPECT_EQ(lines[5].rfind("  失效 Pareto: 00 HIGH 1, 00 LOW 1", 0), 0u) << lines[5];
}

}  // namespace
}  // namespace sondrix
