// Which tester a scanned unit goes on: only one the operator chose (prefix, label, key), the one
// tester of a station, the newest plugged tester in program mode, or the one a code was on before.
#include <gtest/gtest.h>

#include "ScanDesk.h"

namespace sondrix::station {
namespace {

// Feeds scanner lines and number keys to a ScanDesk and checks two results apart: the answer to
// the last input, and the tester that Next then gives a waiting scan. The desk holds the labels,
// questions and waiting scans between calls, while the tester list is handed in anew with each
// call, so order of inputs matters. Slot builds a tester that is present and answering, and a case
// varies the rest. Further tests cover taking inputs back, parsing printed labels, and splitting
// and showing raw scanner text.
TesterSlot Slot(int m, bool busy = false, std::int64_t pluggedAt = 0, bool hadUnit = false) {
  TesterSlot t;
  t.machine = m;
  t.present = true;
  t.answering = true;
  t.busy = busy;
  t.pluggedAtMs = pluggedAt;
  t.hadUnit = hadUnit;
  return t;
}

// Measures a code for the desk in plain bytes, so the 19 characters of P-ABCDEFGHIJKLMNOPQ exceed
// the limit of 16.
std::size_t Bytes(const std::string& code) { return code.size(); }

// One input: a scanner line, or (when `key` >= 0) a number key.
struct Input {
  std::string line;
  // Any negative value means a scanner line; key 0 is a real choice, so it cannot serve as the
  // default.
  int key = -1;
};

struct DeskCase {
  const char* name;
  UnitMode mode;
  std::vector<TesterSlot> testers;
  std::vector<std::string> started;  // codes started before, as "CODE@machine"
  std::vector<Input> inputs;
  DeskAnswer::Kind last;               // what the last input gave
  // Independent of `last`: an earlier scan may start although the last input was refused or led to
  // a question.
  std::optional<int> startsOn;         // the tester the scan starts on now; none: nothing starts
  // The empty default is found in any text, so such a case checks only the kind.
  const char* says = "";               // a part of the last answer's text
};

TEST(ScanDesk, ChoosesOnlyATesterTheOperatorChose) {
  const std::vector<TesterSlot> four = {Slot(0), Slot(1), Slot(2), Slot(3)};
  using K = DeskAnswer::Kind;
  const UnitMode check = UnitMode::CheckOnly;
  const UnitMode program = UnitMode::ProgramAndCheck;
  // In the newest-plugged case, tester 3 (400) is busy and tester 0 has had a unit; of the
  // remaining two, 1 (300) beats 2 (200).
  const DeskCase cases[] = {
      {"PrefixNamesTheTester", check, four, {}, {{"2:F1"}}, K::Queued, 2},
      {"NoChoiceAsksAndStartsNothing", check, four, {}, {{"F1"}}, K::Asking, std::nullopt, "F1 放在哪台测试仪上"},
      {"LabelBeforeTheCode", check, four, {}, {{"TESTER-3"}, {"F1"}}, K::Queued, 3},
      {"LabelAfterTheCode", check, four, {}, {{"F1"}, {"TESTER-1"}}, K::Queued, 1},
      {"KeyAnswersTheQuestion", check, four, {}, {{"F1"}, {"", 2}}, K::Queued, 2},
      {"KeyOfNoTesterKeepsAsking", check, {Slot(0), Slot(1)}, {}, {{"F1"}, {"", 7}}, K::Refused, std::nullopt,
       "没有 7 号"},
      {"ALabelHoldsForOneCodeOnly", check, four, {}, {{"TESTER-3"}, {"F1"}, {"F2"}}, K::Asking, 3},
      {"ASecondCodeWhileAskedIsRefused", check, four, {}, {{"F1"}, {"F2"}}, K::Refused, std::nullopt, "请先回答"},
      {"OneTesterNeedsNoChoice", check, {Slot(4)}, {}, {{"F1"}}, K::Queued, 4},
      {"ABusyChosenTesterKeepsTheScanWaiting", check, {Slot(0), Slot(1, true)}, {}, {{"1:F1"}}, K::Queued,
       std::nullopt},
      {"ACodeSeenBeforeGoesBackToItsTester", check, four, {"F2@1"}, {{"F2"}}, K::Queued, 1},
      {"ACodeSeenBeforeOnAnotherTesterIsRefused", check, four, {"F2@1"}, {{"0:F2"}}, K::Refused, std::nullopt,
       "上次在测试仪 #1 上"},
      {"ProgramModeTakesTheNewestPluggedUnusedTester", program,
       {Slot(0, false, 100, true), Slot(1, false, 300), Slot(2, false, 200), Slot(3, true, 400)}, {}, {{"P-1"}},
       K::Queued, 1},
      {"ProgramModeWithEveryTesterUsedAsks", program, {Slot(0, false, 100, true), Slot(1, false, 300, true)}, {},
       {{"P-1"}}, K::Asking, std::nullopt},
      {"ProgramModeRefusesACodeProgrammedBefore", program, four, {"P-2@0"}, {{"P-2"}}, K::Refused, std::nullopt,
       "已在测试仪 #0 上编程过"},
      {"ProgramModeRefusesACodeTooLongForSerial1", program, four, {}, {{"0:P-ABCDEFGHIJKLMNOPQ"}}, K::Refused,
       std::nullopt, "写不进序列号 1（19 字节，最多 16 字节）"},
      {"CheckModeTakesALongCodeWhole", check, four, {}, {{"0:" + std::string(200, 'X')}}, K::Queued, 0},
      {"ALabelOfNoTesterOnTheStationIsRefused", check, {Slot(0), Slot(1)}, {}, {{"F1"}, {"TESTER-5"}}, K::Refused,
       std::nullopt, "没有 5 号"},
  };
  for (const DeskCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh desk for each case, so no held label, question or started code leaks into the next.
    ScanDesk desk(c.mode, TesterLabels(), Bytes);
    // Splits "F2@1" at the @ into code F2 and machine 1, and must run before the inputs, which
    // depend on this history.
    for (const std::string& s : c.started) desk.Started(s.substr(0, s.find('@')), std::stoi(s.substr(s.find('@') + 1)));
    DeskAnswer answer;
    for (const Input& in : c.inputs)
      answer = in.key >= 0 ? desk.Key(in.key, c.testers, {}) : desk.Line(in.line, c.testers, {});
    EXPECT_EQ(answer.kind, c.last) << answer.text;
    EXPECT_NE(answer.text.find(c.says), std::string::npos) << answer.text;
    // Asked once, after all inputs: with TESTER-3, F1, F2 it gives F1 on 3 while F2 is still in
    // question.
    const std::optional<Assignment> next = desk.Next(c.testers);
    EXPECT_EQ(next ? std::optional<int>(next->machine) : std::nullopt, c.startsOn);
  }
}

TEST(ScanDesk, EscTakesBackTheQuestionThenTheLabelThenTheLastWaitingScan) {
  // Tester 0 is busy so that W1 has a reason to wait; with two testers present, Q1 without a
  // prefix raises a question.
  const std::vector<TesterSlot> testers = {Slot(0, true), Slot(1)};
  ScanDesk desk(UnitMode::CheckOnly, TesterLabels(), Bytes);
  desk.Line("0:W1", testers, {});
  desk.Line("TESTER-1", testers, {});
  EXPECT_TRUE(desk.HeldTester());
  EXPECT_TRUE(desk.CancelLast());
  EXPECT_FALSE(desk.HeldTester());
  desk.Line("Q1", testers, {});
  ASSERT_TRUE(desk.Asked());
  EXPECT_TRUE(desk.CancelLast());
  EXPECT_FALSE(desk.Asked());
  // Only the question about Q1 went; W1 still waits and is what the next cancel removes.
  EXPECT_EQ(desk.Waiting().size(), 1u);
  EXPECT_TRUE(desk.CancelLast());
  EXPECT_TRUE(desk.Waiting().empty());
  // With nothing left to take back, the call reports false.
  EXPECT_FALSE(desk.CancelLast());
}

TEST(ScanDesk, PrintedLabelsAreASetting) {
  struct Case {
    const char* list;
    bool ok;
    // With -1 the list is accepted but gives "A-LABEL" no machine; refused lists never reach that
    // check.
    int machine;        // the machine "A-LABEL" chooses when ok
  } cases[] = {
      {"0=A-LABEL", true, 0},
      {" 3 = A-LABEL , 1=B", true, 3},
      {"", true, -1},
      {"10=A-LABEL", false, -1},
      {"x=A-LABEL", false, -1},
      {"0=", false, -1},
      {"0=A-LABEL,1=A-LABEL", false, -1},
      {"0=TESTER-1", false, -1},  // would choose two testers
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<TesterLabels> labels = TesterLabels::Parse(c.list, error);
    ASSERT_EQ(labels.has_value(), c.ok) << c.list << ": " << error;
    if (!labels) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(labels->MachineOf("A-LABEL").value_or(-1), c.machine) << c.list;
    // The built-in TESTER-n labels keep working beside the configured ones, even with an empty
    // list.
    EXPECT_EQ(labels->MachineOf("TESTER-2"), 2) << c.list;
  }
}

TEST(ScanDesk, ScannerSuffixesEndScansAndControlBytesShow) {
  // Tab, CR and LF each end a scan, and runs such as CR LF or a double LF add no empty code.
  EXPECT_EQ(SplitScans("A1\tB2\r\nC3\rD4\n\n"), (std::vector<std::string>{"A1", "B2", "C3", "D4"}));
  EXPECT_EQ(SplitScans("\t"), std::vector<std::string>{});
  // The GS1 group separator stays in the code and shows as a mark.
  const std::optional<Scan> gs1 = ParseScan("0:(01)123\x1D(21)9");
  ASSERT_TRUE(gs1);
  // Only the "0:" prefix is cut off; the separator byte must survive because it is part of the
  // code.
  EXPECT_EQ(gs1->code, "(01)123\x1D(21)9");
  EXPECT_EQ(ShownCode(gs1->code), "(01)123\xE2\x90\x9D(21)9");
  // The doubled backslash means the escape byte is expected as four visible characters, not as the
  // byte itself.
  EXPECT_EQ(ShownCode("A\x1B"), "A\\x1B");
  // Bytes that are not text, and a right-to-left override, are escaped around the separator too.
  EXPECT_EQ(ShownCode("\xFF\x1D" "A\xE2\x80\xAE" "1\x1D"), "\\xFF\xE2\x90\x9D" "A\\u202E1\xE2\x90\x9D");
}

}  // namespace
}  // namespace sondrix::station
