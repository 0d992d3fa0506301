// The main dialog with its link thread: user actions against a slow or late tester keep the
// order of their reports and name exactly the steps without answer; polls never pile up; page 0's
// cell says whether its readings are live; the status line; leaving with a mute tester.
#include <QLabel>
#include <condition_variable>
#include <mutex>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "CBaseLineDlg.h"
#include "ParamRows.h"
#include "ConfigText.h"
#include "TempDir.h"

namespace sondrix::apptest {
namespace {

// Names without answer as the trace shows them, and as the status line names them.
std::vector<std::string> Unanswered(const std::vector<TracedCommand>& commands) {
  std::vector<std::string> out;
  for (const TracedCommand& c : commands) {
    const CommandSpec* spec = FindCommandByCode(c.code);
    if (spec && spec->reads && !c.answered) out.push_back(c.name);
  }
  return out;
}

std::vector<std::string> NamedInStatus(const QString& status) {
  // "...：N/M 完成；A、B 无应答；C 应答过慢..." -> {A, B, C}: without answer, then answered too late
  std::vector<std::string> out;
  const int start = status.indexOf(QString::fromUtf8("完成；"));
  if (start < 0) return out;
  for (QString part : status.mid(start + 3).split(QString::fromUtf8("；"))) {
    part = part.section(QString::fromUtf8("，"), 0, 0);
    for (const char* reason : {" 无应答", " 应答过慢"}) {
      if (!part.endsWith(QString::fromUtf8(reason))) continue;
      part.chop(QString::fromUtf8(reason).size());
      for (const QString& name : part.split(QString::fromUtf8("、"))) out.push_back(name.toStdString());
    }
  }
  return out;
}

struct Fault {
  const char* name;
  SimFaults faults;
};
const Fault kFaults[] = {{"answer_delay_ms 300", {300, 0, 0}}, {"late_every 3", {0, 3, 0}}};

class LinkThreadFlow : public SimDialogTest {
 protected:
  void SetUp() override { Connect(); }
  std::vector<std::string> PanelOrder() {
    return {"SET_SERIAL_1",      "SET_SERIAL_2",       "GET_SERIAL_2",  "SET_FW_VER",    "SET_FW_YEAR",
            "SET_FW_MONTH",      "SET_FW_DATE",        "SET_RAWDATA_SPEED", "SET_FW_RUNOFF_TYPE",
            "SET_FW_AUTHOR",     "SET_FW_LCD_LOGO",    "SET_RANGE_MAX", "SET_RANGE_MIN", "SET_DEVICE_TYPE",
            "SET_FW_USER_ID"};
  }
  std::vector<std::string> PageOrder() {
    return {"SET_MASK", "SET_THRESHOLDHIGH", "SET_THRESHOLDLOW", "SET_REFDATA", "SET_RANGE_MAX", "SET_RANGE_MIN"};
  }
  test::TempDir dir;
};

TEST_F(LinkThreadFlow, AllSetAgainstASlowOrLateTesterSendsEveryStepInOrderAndNamesTheMissing) {
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    sim.SetFaults(0, f.faults);
    Edit(1048)->setText(QStringLiteral("AB#0001"));
    TakeTrace();
    Click(kAllSetButton);
    const std::vector<TracedCommand> commands = TakeCommands();
    EXPECT_EQ(Names(commands), PanelOrder());
    const std::vector<std::string> missing = Unanswered(commands);
    if (missing.empty()) {
      EXPECT_TRUE(dlg.StatusText().contains("All Set: 完成")) << dlg.StatusText().toStdString();
    } else {
      EXPECT_EQ(NamedInStatus(dlg.StatusText()), missing) << dlg.StatusText().toStdString();
      EXPECT_FALSE(dlg.StatusText().contains("All Set: 完成"));
    }
    sim.SetFaults(0, {});
  }
}

TEST_F(LinkThreadFlow, PageWriteAndBaselineOkAgainstASlowOrLateTester) {
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    // Configuration loader.
    PageTableType filePages{};
    filePages[0] = test::DistinctPage(0);
    const auto path = dir.Path("one.ini");
    std::ofstream(path, std::ios::binary) << test::CurrentFormatText(1, 1, filePages);
    prompts.openPath = QString::fromStdString(path.string());
    sim.SetFaults(0, f.faults);
    TakeTrace();
    TriggerMenu("32771");
    std::vector<TracedCommand> commands = TakeCommands();
    EXPECT_EQ(Names(commands), PageOrder());
    EXPECT_EQ(SetReports(commands), PageWriteReports(PageTable[0]));
    std::vector<std::string> missing = Unanswered(commands);
    if (!missing.empty()) {
      EXPECT_EQ(NamedInStatus(dlg.StatusText()), missing) << dlg.StatusText().toStdString();
    }

    // Baseline OK.
    TakeTrace();
    ASSERT_TRUE(DriveModal<CBaseLineDlg>([&] { dlg.OpenBaselineDialog(); }, [](CBaseLineDlg& d) { d.accept(); }));
    dlg.WaitIdleForTest();
    commands = TakeCommands();
    EXPECT_EQ(Names(commands), PageOrder());
    missing = Unanswered(commands);
    if (missing.empty()) {
      EXPECT_TRUE(dlg.StatusText().contains("第 0 页已写入测试仪")) << dlg.StatusText().toStdString();
    } else {
      EXPECT_EQ(NamedInStatus(dlg.StatusText()), missing) << dlg.StatusText().toStdString();
    }
    sim.SetFaults(0, {});
  }
}

TEST_F(LinkThreadFlow, ButtonIsDisabledWhileItsActionRunsAndThePollsNeverPileUp) {
  TakeTrace();
  auto* allSet = Control<QPushButton>(client(), kAllSetButton);
  allSet->click();
  EXPECT_TRUE(dlg.ActionRunning());
  EXPECT_FALSE(allSet->isEnabled());
  EXPECT_FALSE(Control<QPushButton>(client(), 1017)->isEnabled()) << "the panel waits for the fields to come back";
  EXPECT_TRUE(dlg.StatusText().contains(QString::fromUtf8("进行中"))) << dlg.StatusText().toStdString();
  // Three refresh ticks while a poll is still out: one GET_RAWDATA.
  dlg.OnTimer2Tick();
  dlg.OnTimer2Tick();
  dlg.OnTimer2Tick();
  dlg.WaitIdleForTest();
  EXPECT_TRUE(allSet->isEnabled());
  EXPECT_FALSE(dlg.ActionRunning());
  int raw = 0;
  for (const std::string& n : Names(TakeCommands())) raw += n == "GET_RAWDATA" ? 1 : 0;
  EXPECT_EQ(raw, 1);
}

TEST_F(LinkThreadFlow, PageZerosCellIsLiveOnlyWhileItsReadingsComeFromTheTester) {
  EXPECT_FALSE(dlg.Grid().Cell(0, 0).Live) << "no reading yet since start";
  dlg.OnTimer2Tick();
  dlg.WaitIdleForTest();
  EXPECT_TRUE(dlg.Grid().Cell(0, 0).Live);
  sim.SetMuted(0, true);
  dlg.OnTimer2Tick();
  dlg.WaitIdleForTest();
  EXPECT_FALSE(dlg.Grid().Cell(0, 0).Live);
  sim.SetMuted(0, false);
  dlg.OnTimer2Tick();
  dlg.WaitIdleForTest();
  ASSERT_TRUE(dlg.Grid().Cell(0, 0).Live);
  MachineNumber("1");
  EXPECT_FALSE(dlg.Grid().Cell(0, 0).Live) << "another machine's tester";
  MachineNumber("0");
  sim.Unplug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_FALSE(dlg.Grid().Cell(0, 0).Live) << "an unplugged unit never keeps a verdict";
}

TEST_F(LinkThreadFlow, LongStatusIsElidedAtACharacterWithTheWholeTextAsTooltip) {
  const std::string longName(300, 'x');
  prompts.openPath = QString::fromStdString(dir.Path("不存在的配置文件-" + longName + ".ini").string());
  TriggerMenu("32771");
  const QString whole = dlg.StatusText();
  ASSERT_GT(whole.size(), 200);
  auto* label = dlg.findChild<QLabel*>(QStringLiteral("status"));
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
  EXPECT_TRUE(whole.startsWith(label->text().chopped(1)));
  EXPECT_EQ(label->toolTip(), whole);
}

// Leaving while a mute tester holds up an action: the link stops before its next command, and the
// last SET on the wire is whole.
TEST(LinkThreadExit, MuteTesterDoesNotHoldTheWindowAndNoSetIsLeftHalfSent) {
  SimBackend sim{{0}};  // real time-outs
  std::ostringstream traceText;
  ProtocolTrace trace{traceText};
  {
    CSondrixDlg dlg{sim, &trace, nullptr, 50};
    dlg.Timer1().stop();
    dlg.Timer2().stop();
    dlg.OnTimer1Tick();
    dlg.WaitIdleForTest();
    sim.SetMuted(0, true);
    dlg.OnParamButton(kAllSetButton);
  }
  const std::vector<TracedCommand> commands = TracedCommands(traceText.str());
  ASSERT_FALSE(commands.empty());
  for (const TracedCommand& c : commands) {
    const CommandSpec* spec = FindCommandByCode(c.code);
    if (spec->direction == CommandDirection::Set) {
      EXPECT_FALSE(c.data.empty()) << c.name << " half sent";
    }
  }
  int sets = 0;
  for (const TracedCommand& c : commands) sets += c.name.rfind("SET_", 0) == 0 ? 1 : 0;
  EXPECT_LT(sets, 15) << "All Set went on after the window closed";
}

// What a unit made on the link thread (a database connection) is released there as the thread
// ends, after the last unit; a cleanup given after Stop() is not run on some other thread.
TEST(LinkThreadEnd, CleanupsRunOnTheLinkThreadAfterItsLastUnitInReverseOrder) {
  SimBackend sim{{0}};
  std::thread::id unitThread;
  std::vector<std::string> order;
  std::vector<std::thread::id> cleanupThreads;
  {
    LinkThread link(sim, nullptr, 50);
    link.AtEnd([&] {
      order.push_back("first");
      cleanupThreads.push_back(std::this_thread::get_id());
    });
    link.AtEnd([&] {
      order.push_back("second");
      cleanupThreads.push_back(std::this_thread::get_id());
    });
    link.Post([&](hiddata_ex&) {
      unitThread = std::this_thread::get_id();
      order.push_back("unit");
    });
    ASSERT_TRUE(link.WaitIdle());
    link.Stop();
    link.AtEnd([&] { order.push_back("after stop"); });
  }
  EXPECT_EQ(order, (std::vector<std::string>{"unit", "second", "first"}));
  ASSERT_EQ(cleanupThreads.size(), 2u);
  EXPECT_EQ(cleanupThreads[0], unitThread);
  EXPECT_EQ(cleanupThreads[1], unitThread);
  EXPECT_NE(unitThread, std::this_thread::get_id());
}

// A unit stuck where no cancellation reaches (a write the system never completes): the stop gives up
// after its bound instead of holding the exit, says so, and the unit still has its link when it
// finally returns after the LinkThread is gone.
TEST(LinkThreadEnd, StopAbandonsAUnitThatNeverReturnsAndItKeepsItsLink) {
  SimBackend sim{{0}};
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, open = false, returned = false;
    int timeoutSeen = 0;
  };
  auto gate = std::make_shared<Gate>();
  bool cleanupRan = false;
  {
    LinkThread link(sim, nullptr, 50);
    link.AtEnd([&] { cleanupRan = true; });
    link.Post([gate](hiddata_ex& l) {
      std::unique_lock lock(gate->mutex);
      gate->entered = true;
      gate->cv.notify_all();
      gate->cv.wait(lock, [&] { return gate->open; });
      gate->timeoutSeen = l.Timeout();
      gate->returned = true;
      gate->cv.notify_all();
    });
    {
      std::unique_lock lock(gate->mutex);
      gate->cv.wait(lock, [&] { return gate->entered; });
    }
    EXPECT_FALSE(link.Stop());
    EXPECT_TRUE(link.Abandoned());
  }
  std::unique_lock lock(gate->mutex);
  gate->open = true;
  gate->cv.notify_all();
  gate->cv.wait(lock, [&] { return gate->returned; });
  EXPECT_EQ(gate->timeoutSeen, 50);
  EXPECT_FALSE(cleanupRan);
}

}  // namespace
}  // namespace sondrix::apptest
