// The main dialog kept live by its two timers against the simulated tester: the title and status
// line of each search, the read-back into page 0, the live readings and the grid refresh, the page
// written to the tester, and what a mute or refused tester does to all of it.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "AppTestSupport.h"
#include "CBaseLineDlg.h"
#include "PageTransfer.h"

namespace sondrix::apptest {
namespace {

using LiveConnection = SimDialogTest;

TEST_F(LiveConnection, TitleFollowsEverySearch) {
  EXPECT_EQ(dlg.windowTitle(), "Sondrix");
  EXPECT_TRUE(dlg.Disconnected());

  dlg.OnTimer1Tick();

  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.windowTitle(), "#0-设备已经连接");
  EXPECT_FALSE(dlg.Disconnected());
  EXPECT_TRUE(dlg.StatusText().contains("sim:0")) << dlg.StatusText().toStdString();

  sim.Unplug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.windowTitle(), "#0-设备已经断开");
  EXPECT_TRUE(dlg.Disconnected());
  EXPECT_EQ(sim.OpenHandles(), 0);
  EXPECT_TRUE(dlg.StatusText().contains("未找到 #0 号测试仪")) << dlg.StatusText().toStdString();

  // Still gone: the title is set again, unchanged.
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.windowTitle(), "#0-设备已经断开");

  sim.Replug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.windowTitle(), "#0-设备已经连接");
  EXPECT_FALSE(dlg.Disconnected());
  EXPECT_EQ(sim.OpenHandles(), 1);  // every search closes the handle before it opens a new one
}

TEST_F(LiveConnection, MachineOutsideZeroToNineKeepsTheHeldHandleAndTheReadBackGoesOn) {
  Connect();
  MachineNumber("12");
  ASSERT_EQ(dlg.MachineNumber(), 12);
  TakeTrace();

  sim.SetField(0, "RANGE_MAX", Number(2345));
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.windowTitle(), "#12-设备已经连接");
  EXPECT_FALSE(dlg.Disconnected());
  EXPECT_EQ(sim.OpenHandles(), 1);
  const std::string trace = TakeTrace();
  EXPECT_EQ(trace.find("open "), std::string::npos) << "no search for machine 12:\n" << trace;
  EXPECT_EQ(TracedCommands(trace).size(), 6u);
  EXPECT_EQ(PageTable[0].RangeMax, 2345);
}

TEST_F(LiveConnection, MachineWithoutItsTesterIsDisconnected) {
  Connect();
  MachineNumber("2");
  TakeTrace();
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.windowTitle(), "#2-设备已经断开");
  EXPECT_TRUE(dlg.Disconnected());
  EXPECT_EQ(sim.OpenHandles(), 0);  // the handle of machine 0 was closed for the search
  EXPECT_EQ(TakeTrace(), "open 2 none\n");
  EXPECT_TRUE(dlg.StatusText().contains("未找到 #2 号测试仪")) << dlg.StatusText().toStdString();

  // Back to machine 0: found again.
  MachineNumber("0");
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.windowTitle(), "#0-设备已经连接");
}

TEST_F(LiveConnection, ReadBackFillsPageZeroInOrderAndLeavesTheRest) {
  std::array<std::int32_t, kPageChannels> ref{}, high{}, low{};
  std::array<std::int32_t, kPageChannels> mask{};
  for (int ch = 0; ch < kPageChannels; ++ch) {
    const auto i = static_cast<std::size_t>(ch);
    ref[i] = 600 + ch;
    high[i] = 1200 + ch;
    low[i] = 300 + ch;
    mask[i] = ch % 2;
  }
  ref[0] = 65535;  // unsigned on the device: never -1
  high[1] = 4464;
  mask[3] = 2;     // any byte but 0 is a masked channel and stays as received
  ASSERT_TRUE(sim.SetField(0, "REFDATA", Numbers(ref)));
  ASSERT_TRUE(sim.SetField(0, "THRESHOLDHIGH", Numbers(high)));
  ASSERT_TRUE(sim.SetField(0, "THRESHOLDLOW", Numbers(low)));
  ASSERT_TRUE(sim.SetField(0, "MASK", Numbers(mask)));
  ASSERT_TRUE(sim.SetField(0, "RANGE_MAX", Number(65535)));
  ASSERT_TRUE(sim.SetField(0, "RANGE_MIN", Number(4464)));

  // The rule fields and readings of page 0 and every other page are not the tester's.
  PageTable[0].Percentage = 12.5f;
  PageTable[0].OffsetType = 0;
  PageTable[0].OffsetUpper = 42;
  PageTable[0].Reading.fill(9);
  const PageSetting page0Before = PageTable[0];
  const PageTableType before = PageTable;

  // Another cell selected: the read-back still goes to page 0.
  dlg.Grid().SetCols(2);
  SelectCell(dlg.Grid(), 1, 0);
  ASSERT_EQ(dlg.CurrentPageIndex(), 1);

  TakeTrace();
  Connect();
  const std::vector<TracedCommand> commands = TakeCommands();
  std::vector<int> codes;
  for (const TracedCommand& c : commands) {
    codes.push_back(c.code);
    EXPECT_TRUE(c.answered) << c.name;
  }
  EXPECT_EQ(codes, (std::vector<int>{0x01, 0x10, 0x20, 0x30, 0xd8, 0xda}));

  const PageSetting& page0 = PageTable[0];
  EXPECT_EQ(page0.RefData, ref);
  EXPECT_EQ(page0.RefData[0], 65535);
  EXPECT_EQ(page0.ThresholdHigh, high);
  EXPECT_EQ(page0.ThresholdHigh[1], 4464);
  EXPECT_EQ(page0.ThresholdLow, low);
  for (int ch = 0; ch < kPageChannels; ++ch)
    EXPECT_EQ(page0.Mask[static_cast<std::size_t>(ch)], mask[static_cast<std::size_t>(ch)]) << ch;
  EXPECT_EQ(page0.Mask[3], 2);
  EXPECT_EQ(page0.RangeMax, 65535);
  EXPECT_EQ(page0.RangeMin, 4464);
  EXPECT_EQ(page0.Percentage, page0Before.Percentage);
  EXPECT_EQ(page0.OffsetType, page0Before.OffsetType);
  EXPECT_EQ(page0.OffsetUpper, page0Before.OffsetUpper);
  EXPECT_EQ(page0.OffsetLower, page0Before.OffsetLower);
  EXPECT_EQ(page0.Reading, page0Before.Reading);
  for (int p = 1; p < kPageCount; ++p) EXPECT_EQ(PageTable[p], before[p]) << "page " << p;
}

TEST_F(LiveConnection, LiveReadingsReachPageZeroAndCellZeroOnly) {
  // Before the first search there is no tester: the readings stay 0.
  dlg.OnTimer2Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(PageTable[0].Reading, Filled(0));

  Connect();
  dlg.Grid().SetCols(2);
  dlg.Grid().SetRows(2);
  for (const ChannelValues& live : {Readings(100, 3), Readings(4000, 7), Readings(65535, 0)}) {
    sim.FixReadings(0, live);
    dlg.OnTimer2Tick();
    dlg.WaitIdleForTest();
    EXPECT_EQ(PageTable[0].Reading, Widened(live));
    EXPECT_EQ(dlg.Grid().Cell(0, 0).Reading, Widened(live));
    for (int p = 1; p < kPageCount; ++p) EXPECT_EQ(PageTable[p].Reading, Filled(0)) << "page " << p;
    for (const auto& [col, row] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}})
      EXPECT_EQ(dlg.Grid().Cell(col, row).Reading, Filled(0)) << col << "," << row;
  }
}

TEST_F(LiveConnection, TwoRowsOfThreeCopyPagesZeroToFiveIntoTheirCells) {
  Connect();
  for (int p = 0; p < 6; ++p) {
    PageSetting& page = PageTable[p];
    for (int ch = 0; ch < kPageChannels; ++ch) {
      const auto i = static_cast<std::size_t>(ch);
      page.RefData[i] = 1000 + 100 * p + ch;
      page.ThresholdHigh[i] = 3000 + 100 * p + ch;
      page.ThresholdLow[i] = 200 + 10 * p + ch;
      page.Mask[i] = static_cast<std::uint8_t>((ch + p) % 3 == 0);
    }
    page.RangeMax = 4000 + p;
    page.RangeMin = 5 + p;
  }
  dlg.Grid().SetCols(3);
  dlg.Grid().SetRows(2);
  sim.FixReadings(0, Readings(777, 1));
  dlg.OnTimer2Tick();
  dlg.WaitIdleForTest();

  for (int r = 0; r < 2; ++r) {
    for (int j = 0; j < 3; ++j) {
      const int p = r * 3 + j;
      const PageSetting& page = PageTable[p];
      const GridCell& cell = dlg.Grid().Cell(j, r);
      SCOPED_TRACE("cell column " + std::to_string(j) + ", row " + std::to_string(r));
      EXPECT_EQ(cell.RefData, page.RefData);
      EXPECT_EQ(cell.ThresholdHigh, page.ThresholdHigh);
      EXPECT_EQ(cell.ThresholdLow, page.ThresholdLow);
      EXPECT_EQ(cell.Mask, page.Mask);
      EXPECT_EQ(cell.RangeMax, page.RangeMax);
      EXPECT_EQ(cell.RangeMin, page.RangeMin);
      EXPECT_EQ(cell.Reading, p == 0 ? Widened(Readings(777, 1)) : Filled(0));
    }
  }
}

TEST_F(LiveConnection, DefaultPageGoesToTheTesterByteForByte) {
  Connect();
  ApplyPageDefaults();  // the page as the program starts with it, not as the tester holds it
  TakeTrace();
  // The baseline dialog closed with OK and nothing changed: the page as it stands is written.
  ASSERT_TRUE(DriveModal<CBaseLineDlg>([&] { dlg.OpenBaselineDialog(); }, [](CBaseLineDlg& d) { d.accept(); }));
  dlg.WaitIdleForTest();

  const std::vector<TracedCommand> commands = TakeCommands();
  const std::string mask = ReportHex({{1, std::vector<std::uint8_t>(32, 0x01)}});
  std::vector<std::uint8_t> h, l, r;
  for (int ch = 0; ch < kPageChannels; ++ch) {
    h.insert(h.end(), {0x04, 0x4c});  // 1100
    l.insert(l.end(), {0x01, 0xf4});  // 500
    r.insert(r.end(), {0x02, 0xbc});  // 700
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"SET_MASK", mask},
      {"SET_THRESHOLDHIGH", ReportHex({{1, h}})},
      {"SET_THRESHOLDLOW", ReportHex({{1, l}})},
      {"SET_REFDATA", ReportHex({{1, r}})},
      {"SET_RANGE_MAX", ReportHex({{1, {0x01, 0x29, 0xd7}}, {22, {0x05, 0xdc}}})},  // 1500
      {"SET_RANGE_MIN", ReportHex({{1, {0x01, 0x29, 0xd9}}, {24, {0x00, 0x0a}}})},  // 10
  };
  EXPECT_EQ(SetReports(commands), expected);
  EXPECT_EQ(Names(commands).size(), 6u);  // nothing else went out
  for (const TracedCommand& c : commands) EXPECT_TRUE(c.answered) << c.name;
  // The tester took them: the next read-back brings the defaults into page 0.
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(PageTable[0], DefaultPage());
}

TEST_F(LiveConnection, MuteTesterKeepsPageZeroSaysSoAndEachTickAsksOnce) {
  Connect();
  sim.FixReadings(0, Readings(500, 2));
  dlg.OnTimer2Tick();
  dlg.WaitIdleForTest();
  const PageSetting lastGood = PageTable[0];
  ASSERT_EQ(lastGood.Reading, Widened(Readings(500, 2)));

  sim.SetMuted(0, true);
  // The tester changes meanwhile; a mute tester tells nothing of it.
  sim.SetField(0, "REFDATA", Numbers(Filled(1234)));
  sim.FixReadings(0, Readings(9, 9));
  TakeTrace();
  dlg.OnTimer2Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(PageTable[0], lastGood);
  EXPECT_EQ(dlg.Grid().Cell(0, 0).Reading, lastGood.Reading);
  EXPECT_TRUE(dlg.StatusText().startsWith("测试仪 sim:0 无应答")) << dlg.StatusText().toStdString();
  EXPECT_EQ(WritesSent(TakeTrace()), 1);  // the one request that got no answer

  // Every later exchange still goes out and waits for its own answer: a refresh tick sends its one
  // request, a panel button its command.
  for (int n = 0; n < 3; ++n) {
    dlg.OnTimer2Tick();
    dlg.WaitIdleForTest();
  }
  Click(1016);  // GET_FW_VER
  Click(1017);  // SET_FW_VER
  EXPECT_EQ(WritesSent(TakeTrace()), 3 + 1 + 2);
  EXPECT_EQ(PageTable[0], lastGood);

  // The next search finds it again; its read-back sends one request, gets no answer, and stops.
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.windowTitle(), "#0-设备已经连接");  // it is there, only silent
  const std::string trace = TakeTrace();
  EXPECT_EQ(trace.rfind("open 0 sim:0\n", 0), 0u) << trace;
  EXPECT_EQ(WritesSent(trace), 1) << trace;
  EXPECT_EQ(PageTable[0], lastGood);
  EXPECT_TRUE(dlg.StatusText().startsWith("测试仪 sim:0 无应答")) << dlg.StatusText().toStdString();

  // Speaking again: the next search and read-back bring the tester's values.
  sim.SetMuted(0, false);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  dlg.OnTimer2Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(PageTable[0].RefData, Filled(1234));
  EXPECT_EQ(PageTable[0].Reading, Widened(Readings(9, 9)));
  // The line speaks of the connection first; the failed button clicks stay named after it.
  EXPECT_TRUE(dlg.StatusText().startsWith("已连接测试仪：sim:0")) << dlg.StatusText().toStdString();
}

TEST_F(LiveConnection, SimulatorMenuUnplugsReplugsAndMutesTheTester) {
  Connect();
  auto* plugged = dlg.MenuBar()->findChild<QAction*>("sim-plugged-0");
  auto* muted = dlg.MenuBar()->findChild<QAction*>("sim-muted-0");
  ASSERT_NE(plugged, nullptr);
  ASSERT_NE(muted, nullptr);
  EXPECT_TRUE(plugged->isChecked());
  EXPECT_FALSE(muted->isChecked());

  const struct {
    QAction* action;
    bool checked;
    const char* title;
    const char* status;  // how the status line starts after the next two ticks
  } steps[] = {
      {plugged, false, "#0-设备已经断开", "未找到 #0 号测试仪"},
      {plugged, true, "#0-设备已经连接", "已连接测试仪：sim:0"},
      {muted, true, "#0-设备已经连接", "测试仪 sim:0 无应答"},
      {muted, false, "#0-设备已经连接", "已连接测试仪：sim:0"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.action->text().toStdString() + (step.checked ? " on" : " off"));
    step.action->setChecked(step.checked);
    EXPECT_EQ(sim.Plugged(0), plugged->isChecked());
    EXPECT_EQ(sim.Muted(0), muted->isChecked());
    dlg.OnTimer1Tick();
    dlg.WaitIdleForTest();
    dlg.OnTimer2Tick();
    dlg.WaitIdleForTest();
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(step.title));
    EXPECT_TRUE(dlg.StatusText().startsWith(QString::fromUtf8(step.status))) << dlg.StatusText().toStdString();
  }
}

TEST_F(LiveConnection, LateAnswerIsNeverTakenForTheNextCommand) {
  Connect();
  sim.FixReadings(0, Readings(4321, 0));
  sim.DelayNextAnswer(0);
  TakeTrace();
  // Its answer comes after the read gave up and is dropped; asked again in step, the reading comes.
  dlg.OnTimer2Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(PageTable[0].Reading, Widened(Readings(4321, 0)));
  const std::string late = TakeTrace();
  EXPECT_NE(late.find("read-failed\nstale "), std::string::npos) << late;
  EXPECT_LT(late.find("stale "), late.find("retry GET_RAWDATA 2\nwrite ")) << late;

  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  const std::string trace = TakeTrace();
  // The read-back got the references, not the late readings.
  EXPECT_EQ(PageTable[0].RefData, Filled(700));
  for (const TracedCommand& c : TracedCommands(trace)) EXPECT_TRUE(c.answered) << c.name;
  dlg.OnTimer2Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(PageTable[0].Reading, Widened(Readings(4321, 0)));
}

TEST_F(LiveConnection, TesterRefusedAtOpenShowsWhyInTheStatusLine) {
  sim.RefuseOpen(0, "permission denied (/dev/hidraw3)");
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.windowTitle(), "#0-设备已经断开");
  EXPECT_TRUE(dlg.Disconnected());
  EXPECT_TRUE(dlg.StatusText().contains("permission denied (/dev/hidraw3)")) << dlg.StatusText().toStdString();

  sim.RefuseOpen(0, "");
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.windowTitle(), "#0-设备已经连接");
  EXPECT_FALSE(dlg.StatusText().contains("permission denied")) << dlg.StatusText().toStdString();
}

}  // namespace
}  // namespace sondrix::apptest
