// The main dialog against a tester whose answers come late or twice: whatever the fault, page 0,
// the parameter fields and the readings a recorder keeps hold only what the tester said in answer to
// the command that asked, and the status line never calls a failed step done.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "AppTestSupport.h"
#include "CBaseLineDlg.h"
#include "ParamRows.h"

namespace sondrix::apptest {
namespace {

struct FaultCase {
  const char* name;
  SimFaults faults;
  bool muted = false;
  bool allLate = false;  // every answer comes after its time-out
  bool allOwn = false;   // every exchange gets its own answer
  bool recovers = false;  // a late answer is followed by a retry in step that gets its own
};

struct ActionCase {
  const char* name;
  std::function<void()> run;
};

class LateAnswers : public SimDialogTest {
 protected:
  LateAnswers() {
    QObject::connect(&dlg, &CSondrixDlg::sessionUpdated, &dlg, [this](const SessionUpdate& u) {
      if (u.readings && u.page0Live && *u.readings != kReadings) ++foreignRecorded;
      if (u.readings && u.page0Live) ++recorded;
    });
  }

  // Connected to a well-behaved tester, then page 0 and the fields get values the tester does not
  // hold, so a value that changes can be told apart: either the tester's own or left alone.
  void Prepare() {
    ASSERT_TRUE(sim.SetField(0, "THRESHOLDHIGH", Numbers(Filled(1234))));
    ASSERT_TRUE(sim.SetField(0, "MASK", Numbers(Filled(0))));
    ASSERT_TRUE(sim.SetField(0, "RANGE_MAX", Number(2222)));
    ASSERT_TRUE(sim.SetField(0, "FW_VER", Number(321)));
    ASSERT_TRUE(sim.SetField(0, "SERIAL_2", Text("AB#0041")));
    sim.FixReadings(0, kReadings);
    Connect();
    dlg.OnTimer2Tick();
    dlg.WaitIdleForTest();
    PageTable[0].ThresholdHigh = Filled(4242);
    PageTable[0].Mask.fill(1);
    PageTable[0].RangeMax = 4343;
    PageTable[0].Reading = Filled(77);
    before = PageTable[0];
    Edit(1049)->setText("999");
    Edit(1048)->setText("AB#0050");
    TakeTrace();
  }

  // Each value of page 0 and the fields is either what it was or the tester's.
  void ExpectNothingForeign(const std::string& where) {
    const PageSetting& p = PageTable[0];
    EXPECT_TRUE(p.ThresholdHigh == before.ThresholdHigh || p.ThresholdHigh == Filled(1234)) << where;
    EXPECT_TRUE(p.Mask == before.Mask || p.Mask == decltype(p.Mask){}) << where;
    EXPECT_TRUE(p.RangeMax == before.RangeMax || p.RangeMax == 2222) << where << " " << p.RangeMax;
    EXPECT_TRUE(p.Reading == before.Reading || p.Reading == Widened(kReadings)) << where;
    const QString ver = Edit(1049)->text();
    EXPECT_TRUE(ver == "999" || ver == "321") << where << " " << ver.toStdString();
    // Serial number 2: the tester's, or the text sent while unverified; never another answer's.
    const std::string serial = Edit(1048)->text().toStdString();
    EXPECT_TRUE(serial == "AB#0050" || serial == SimText("SERIAL_2"))
        << where << " " << serial;
    EXPECT_EQ(foreignRecorded, 0) << where;
  }

  std::string SimText(const char* field) { return sim.Field(0, field)->texts.at(0); }

  static inline const ChannelValues kReadings = Readings(3000, 3);
  PageSetting before;
  int foreignRecorded = 0;
  int recorded = 0;
};

TEST_F(LateAnswers, FaultsTimesActions) {
  const FaultCase faults[] = {
      {"answers always late", {5000, 0, 0}, false, true, false},
      {"every 3rd answer late", {0, 3, 0}, false, false, false, true},
      {"every 4th answer twice", {0, 0, 4}, false, false, true},
      {"every 2nd answer doubled after the next cleaning", {0, 0, 0, 0, 0, 2}, false, false, true},
      {"mute", {}, true, false, false},
  };
  const ActionCase actions[] = {
      {"read-back", [this] { dlg.OnTimer1Tick(); dlg.WaitIdleForTest(); }},
      {"readings", [this] { dlg.OnTimer2Tick(); dlg.WaitIdleForTest(); }},
      {"GET_FW_VER", [this] { Click(1016); }},
      {"SET_FW_VER", [this] { Click(1017); }},
      {"SET_SERIAL_2", [this] { Click(1015); }},
      {"page write", [this] {
         ASSERT_TRUE(DriveModal<CBaseLineDlg>([&] { dlg.OpenBaselineDialog(); }, [](CBaseLineDlg& d) { d.accept(); }));
         dlg.WaitIdleForTest();
       }},
      {"All Set", [this] { Click(kAllSetButton); }},
  };
  for (const FaultCase& f : faults) {
    for (const ActionCase& a : actions) {
      const std::string where = std::string(f.name) + " × " + a.name;
      SCOPED_TRACE(where);
      sim.SetFaults(0, {});
      sim.SetMuted(0, false);
      Prepare();
      sim.SetFaults(0, f.faults);
      sim.SetMuted(0, f.muted);
      const bool userAction = std::string(a.name) != "read-back" && std::string(a.name) != "readings";
      // Three times, so every 3rd and 4th answer falls on some step.
      bool anyFailed = false;
      std::string status;
      for (int i = 0; i < 3; ++i) {
        a.run();
        ExpectNothingForeign(where);
        status = dlg.StatusText().toStdString();
        bool failed = false;
        for (const TracedCommand& c : TakeCommands()) {
          const CommandSpec* spec = FindCommandByCode(c.code);
          failed = failed || (spec && spec->reads && !c.answered);
        }
        // Never a plain "done" after a step without its own answer.
        if (userAction && failed) {
          EXPECT_EQ(status.find(": 完成"), std::string::npos) << status;
        }
        anyFailed = anyFailed || failed;
      }
      if (f.allLate) {
        EXPECT_NE(status.find("应答过慢"), std::string::npos) << status;
        EXPECT_EQ(PageTable[0].ThresholdHigh, before.ThresholdHigh);
        EXPECT_EQ(PageTable[0].Mask, before.Mask);
        EXPECT_EQ(PageTable[0].Reading, before.Reading);
        EXPECT_FALSE(dlg.Grid().Cell(0, 0).Live) << "no verdict judged from readings that are not live";
        EXPECT_EQ(Edit(1049)->text(), "999");
      }
      if (f.muted) {
        EXPECT_EQ(status.find("应答过慢"), std::string::npos) << status;
      }
      const bool pageWrite = std::string(a.name) == "page write";
      if (f.recovers) {
        EXPECT_FALSE(anyFailed);
        EXPECT_GT(dlg.Link().Retries(), 0);
        if (userAction && !pageWrite) {
          EXPECT_NE(status.find(": 完成"), std::string::npos) << status;
        }
      }
      if ((f.recovers || f.allOwn) && pageWrite) {
        EXPECT_NE(status.find("第 0 页已写入测试仪"), std::string::npos) << status;
      }
      if (f.allOwn) {
        EXPECT_FALSE(anyFailed);
        const std::string name = a.name;
        if (userAction && !pageWrite) {
          EXPECT_NE(status.find("完成"), std::string::npos) << status;
        }
        if (name == "read-back") {
          EXPECT_EQ(PageTable[0].ThresholdHigh, Filled(1234));
        }
        if (name == "readings") {
          EXPECT_EQ(PageTable[0].Reading, Widened(kReadings));
        }
        if (name == "GET_FW_VER") {
          EXPECT_EQ(Edit(1049)->text(), "321");
        }
      }
    }
  }
  EXPECT_GT(recorded, 0) << "some readings were live and would be recorded";
}

// With real waiting (a short time-out): the answer of each request comes while the link already
// waits for the next one's, unless the link waits for it first. Nothing of it reaches page 0, a
// field or the record.
TEST_F(LateAnswers, RealLateAnswersNeverReachPageZeroOrAField) {
  Prepare();
  sim.SetRealTimeouts(true);
  dlg.Link().SetTimeout(50);
  dlg.Link().SetResync(5, 0);
  sim.SetFaults(0, {80, 0, 0});
  for (int i = 0; i < 2; ++i) {
    dlg.OnTimer1Tick();
    dlg.WaitIdleForTest();
    ExpectNothingForeign("read-back");
    dlg.OnTimer2Tick();
    dlg.WaitIdleForTest();
    ExpectNothingForeign("readings");
    Click(1016);
    ExpectNothingForeign("GET_FW_VER");
  }
  EXPECT_GT(dlg.Link().StaleReports(), 0);
  EXPECT_EQ(PageTable[0].ThresholdHigh, before.ThresholdHigh);
  EXPECT_EQ(PageTable[0].Reading, before.Reading);
}

// The status line of a tester that answers every request late says how late it was.
TEST_F(LateAnswers, StatusLineSaysTheTesterAnswersTooSlowly) {
  Prepare();
  sim.SetFaults(0, {5000, 0, 0});
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  // No real waiting here: the late answer arrives right at the time-out.
  EXPECT_TRUE(dlg.StatusText().contains(QString::fromUtf8("测试仪应答过慢（1 s，限时 1 s）")))
      << dlg.StatusText().toStdString();
  EXPECT_TRUE(dlg.windowTitle().contains(QString::fromUtf8("设备已经连接")));
  Click(1016);
  EXPECT_TRUE(dlg.StatusText().contains(QString::fromUtf8("GET_FW_VER: 测试仪应答过慢")))
      << dlg.StatusText().toStdString();
}

}  // namespace
}  // namespace sondrix::apptest
