// The production record in the main dialog against the simulated tester: runs cut by the timer
// ticks, the records window (current unit, counts, last runs, a run whole, the export), the red
// alarm in the status line, and the fallback file at exit. Ticks are called, never waited for;
// what the writer thread sends back is delivered by processing the window's events after Flush().
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QDateEdit>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "RecordsWindow.h"
#include "StatsTab.h"
#include "Fallback.h"
#include "StateHome.h"
#include "StationRecorder.h"
#include "TempDir.h"
#include "RecordedRuns.h"

namespace sondrix::apptest {
namespace {

// Runs the record cannot take go to a state folder of this test program's own, never the user's.
class PrivateStateFolder : public ::testing::Environment {
 public:
  void SetUp() override { home_ = std::make_unique<sondrix::test::ScopedStateHome>(); }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<sondrix::test::ScopedStateHome> home_;
};
[[maybe_unused]] ::testing::Environment* const kStateFolder = ::testing::AddGlobalTestEnvironment(new PrivateStateFolder);

// A 1280 x 1024 screen with a 600 x 740 main window, and a 640 x 680 records window.
TEST(RecordsWindowPlace, BesideTheMainWindowAndNeverOffTheScreen) {
  const QRect screen(0, 0, 1280, 1024);
  const QSize own(640, 680);
  struct Case {
    const char* what;
    QRect main;
    QPoint expected;
  };
  const Case cases[] = {
      {"room on the right", QRect(10, 50, 600, 740), QPoint(618, 50)},
      {"no room right, room left", QRect(670, 50, 600, 740), QPoint(22, 50)},
      {"no room either side: at the screen's right edge", QRect(330, 90, 600, 740), QPoint(640, 90)},
      {"main window low on the screen: kept on it", QRect(10, 600, 600, 740), QPoint(618, 344)},
  };
  for (const Case& c : cases) {
    const QPoint at = BesideOnScreen(c.main, own, screen);
    EXPECT_EQ(at, c.expected) << c.what;
    EXPECT_TRUE(screen.contains(QRect(at, own))) << c.what;
  }
}

// The records window beside a 600 x 700 main window whose controls to keep clear (All Set, 几号机
// with its number, OK) lie in its right part from x = 430, on screens from wide to narrow.
TEST(RecordsWindowPlace, NeverOverTheControlsTheOperatorNeeds) {
  const QSize own(660, 640);
  const std::vector<QRect> keepClear = {QRect(430, 510, 150, 51), QRect(430, 578, 60, 21), QRect(505, 578, 75, 21),
                                        QRect(510, 668, 75, 21)};
  struct Case {
    const char* what;
    QRect screen;
    QPoint main;           // where the main window is
    QPoint records;        // where the records window goes
    int width;             // and how wide it is
    QPoint mainAfter;      // where the main window is then
  };
  const Case cases[] = {
      {"room on the right", QRect(0, 0, 1920, 1050), QPoint(10, 50), QPoint(618, 50), 660, QPoint(10, 50)},
      {"room on the left", QRect(0, 0, 1920, 1050), QPoint(1300, 50), QPoint(632, 50), 660, QPoint(1300, 50)},
      {"second screen", QRect(1920, 0, 1920, 1050), QPoint(1930, 50), QPoint(2538, 50), 660, QPoint(1930, 50)},
      {"both fit once the main window moves left", QRect(0, 0, 1280, 1000), QPoint(330, 90), QPoint(620, 90), 660,
       QPoint(12, 90)},
      {"both fit once the main window moves right", QRect(0, 0, 1280, 1000), QPoint(660, 90), QPoint(0, 90), 660,
       QPoint(668, 90)},
      {"1024 wide: overlap left of the controls", QRect(0, 0, 1024, 740), QPoint(100, 20), QPoint(0, 20), 660,
       QPoint(424, 20)},
      {"800 wide: narrowed to end before them", QRect(0, 0, 800, 570), QPoint(0, 0), QPoint(0, 0), 622,
       QPoint(200, 0)},
      {"640 wide: narrowed further", QRect(0, 0, 640, 450), QPoint(0, 0), QPoint(0, 0), 462, QPoint(40, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QRect main(c.main, QSize(600, 700));
    const RecordsPlacement p = PlaceRecords(main, own, c.screen, keepClear, 420);
    EXPECT_EQ(p.records, c.records);
    EXPECT_EQ(p.size.width(), c.width);
    EXPECT_EQ(p.main, c.mainAfter);
    const QRect records(p.records, p.size);
    EXPECT_TRUE(c.screen.contains(records));
    EXPECT_EQ(c.screen.intersected(QRect(p.main, main.size())).width(), std::min(c.screen.width(), 600));
    for (const QRect& k : keepClear) EXPECT_FALSE(records.intersects(k.translated(p.main))) << k.x() << "," << k.y();
  }
}

class RecordsInDialog : public SimDialogTest {
 protected:
  void StartRecording(const std::string& db) {
    dlg.SetRecorder(std::make_unique<StationRecorder>(RecordingSetup{db, "line-3", "li"}));
  }
  // Lets the writer finish what it was given and delivers its answers to the window.
  void Settle() {
    dlg.Recorder()->Writer()->Flush();
    QApplication::processEvents();
  }
  void Readings(int n) {
    for (int i = 0; i < n; ++i) {
      dlg.OnTimer2Tick();
      dlg.WaitIdleForTest();
    }
  }
  std::vector<records::Run> Saved(const std::string& db) {
    return test::RecordedRuns(db);
  }

  test::TempDir dir;
  std::string db = dir.PathText("records.sqlite");
};

TEST_F(RecordsInDialog, PlugSettleUnplugMakesOneRunShownInTheWindow) {
  StartRecording(db);
  Connect();
  Readings(5);
  TriggerMenu("records");
  RecordsWindow* window = dlg.Records();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isModal());
  EXPECT_TRUE(window->isWindow());
  // Beside the main dialog and on the screen (the offscreen screen is too small for both side by
  // side). Before the window is first shown its frame is a guess, so its frame may stick out a little.
  const QRect screen = window->screen()->availableGeometry();
  const int frame = window->frameGeometry().width() - window->width();
  EXPECT_TRUE(screen.contains(window->geometry().topLeft()));
  EXPECT_LE(window->geometry().right(), screen.right() + frame);
  EXPECT_EQ(window->VerdictLabel()->text(), "PASS");
  EXPECT_TRUE(window->SerialLabel()->text().contains("序列号 2")) << window->SerialLabel()->text().toStdString();
  Settle();
  // No run has ended yet today: no yield to show, rather than 0 %.
  EXPECT_TRUE(window->CountsLabel()->text().contains("一次合格率 —")) << window->CountsLabel()->text().toStdString();

  sim.Unplug(0);
  dlg.OnTimer1Tick();  // the run ends within the second
  dlg.WaitIdleForTest();
  Settle();
  ASSERT_EQ(window->RunsTable()->rowCount(), 1);
  EXPECT_EQ(window->RunsTable()->item(0, 2)->text(), "PASS");
  EXPECT_TRUE(window->CountsLabel()->text().contains("测试 1 次")) << window->CountsLabel()->text().toStdString();
  EXPECT_TRUE(window->CountsLabel()->text().contains("一次合格率 100.0%"));
  EXPECT_EQ(window->VerdictLabel()->text(), "PASS");  // the last unit stays shown

  const std::vector<records::Run> runs = Saved(db);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].verdict, records::RunVerdict::Pass);
  EXPECT_EQ(runs[0].serial1, "SIM-0");
  EXPECT_EQ(runs[0].station, "line-3");
  EXPECT_EQ(runs[0].tester, "sim:0");
}

// Opened from the menu, the window covers none of All Set, 几号机, the machine number and OK.
TEST_F(RecordsInDialog, OpensWithoutCoveringAllSetMachineNumberOrOk) {
  StartRecording(db);
  dlg.show();
  QApplication::processEvents();
  TriggerMenu("records");
  RecordsWindow* window = dlg.Records();
  ASSERT_NE(window, nullptr);
  QApplication::processEvents();
  const QRect records = window->frameGeometry();
  for (int id : {1000, 1001, 1071, 1}) {
    auto* control = Control<QWidget>(client(), id);
    ASSERT_NE(control, nullptr) << id;
    const QRect at(control->mapToGlobal(QPoint(0, 0)), control->size());
    EXPECT_FALSE(records.intersects(at)) << id;
  }
}

// More runs than a page, with codes: the pages, the search by code, by serial number and by day,
// and this shift's counts.
TEST_F(RecordsInDialog, PagesSearchAndShiftCounts) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  {
    records::RecordStore store;
    std::string error;
    ASSERT_TRUE(store.Open(db, records::RecordStore::Access::ReadWrite, error)) << error;
    std::vector<records::Run> runs;
    for (int i = 0; i < 230; ++i) {
      records::Run r;
      r.runId = "run-" + std::to_string(1000 + i);
      r.station = "line-3";
      r.serial2 = "SN-" + std::to_string(i);
      r.unitCode = "C-" + std::to_string(i);
      r.startedMs = now - 1000 * (230 - i);  // run-1229 the newest, all within the last 4 minutes
      r.endedMs = r.startedMs + 500;
      r.verdict = i % 10 == 0 ? records::RunVerdict::Fail : records::RunVerdict::Pass;
      runs.push_back(r);
    }
    ASSERT_TRUE(store.SaveAll(runs, error)) << error;
  }
  StartRecording(db);
  TriggerMenu("records");
  RecordsWindow* window = dlg.Records();
  ASSERT_NE(window, nullptr);
  Settle();
  QTableWidget* table = window->RunsTable();
  ASSERT_EQ(table->rowCount(), 100);
  EXPECT_EQ(table->item(0, 4)->text(), "C-229");
  EXPECT_FALSE(window->PreviousButton()->isEnabled());
  EXPECT_TRUE(window->NextButton()->isEnabled());
  // Units by code: 230 units, the 23 that failed never passed.
  EXPECT_TRUE(window->CountsLabel()->text().contains("产品 230 件　合格 207　不合格 23")) << window->CountsLabel()->text().toStdString();
  EXPECT_TRUE(window->ShiftLabel()->text().startsWith("本班（")) << window->ShiftLabel()->text().toStdString();

  struct Page {
    int rows;
    const char* first;
    bool previous, next;
  };
  const Page pages[] = {{100, "C-129", true, true}, {30, "C-29", true, false}};
  for (const Page& page : pages) {
    window->NextButton()->click();
    Settle();
    ASSERT_EQ(table->rowCount(), page.rows) << page.first;
    EXPECT_EQ(table->item(0, 4)->text(), page.first);
    EXPECT_EQ(table->item(page.rows - 1, 4)->text(), "C-" + QString::number(229 - 100 * (window->Page()) - page.rows + 1));
    EXPECT_EQ(window->PreviousButton()->isEnabled(), page.previous);
    EXPECT_EQ(window->NextButton()->isEnabled(), page.next);
  }
  EXPECT_EQ(window->PageLabel()->text(), "第 3 页");
  window->PreviousButton()->click();
  Settle();
  EXPECT_EQ(table->item(0, 4)->text(), "C-129");

  struct Search {
    const char* text;
    bool byDay;
    QDate day;
    int rows;
  };
  const QDate today = QDateTime::fromMSecsSinceEpoch(now).date();
  const Search searches[] = {
      {"C-17", false, {}, 1},           // a unit code
      {"SN-17", false, {}, 1},          // a serial number 2
      {"C-1", false, {}, 1},            // whole codes only, no prefix
      {"nothing", false, {}, 0},
      {"", true, today.addDays(-3), 0},  // a day without runs
      {"C-17", true, today.addDays(1), 0},
      {"", false, {}, 100},             // back to every run, first page
  };
  for (const Search& s : searches) {
    SCOPED_TRACE(s.text);
    window->SearchField()->setText(QString::fromUtf8(s.text));
    window->DayBox()->setChecked(s.byDay);
    if (s.byDay) window->DayField()->setDate(s.day);
    emit window->SearchField()->returnPressed();  // Enter in the field
    Settle();
    EXPECT_EQ(table->rowCount(), s.rows);
    EXPECT_EQ(window->Page(), 0);
  }
}

TEST_F(RecordsInDialog, TheStatisticsTabReadsTheRecordWhenFirstShown) {
  StartRecording(db);
  Connect();
  Readings(5);
  sim.Unplug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();  // the search that ends the run answers on the link thread
  Settle();
  TriggerMenu("records");
  RecordsWindow* window = dlg.Records();
  ASSERT_NE(window, nullptr);
  auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabs"));
  ASSERT_NE(tabs, nullptr);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("统计"));
  auto* statsTab = qobject_cast<stats::StatsTab*>(tabs->widget(1));
  ASSERT_NE(statsTab, nullptr);
  EXPECT_EQ(statsTab->Report().runs, 0);  // nothing read while hidden
  tabs->setCurrentIndex(1);
  // The record is read on the tab's worker: wait for that read (and the histogram's), then deliver.
  statsTab->WaitLoadsForTest();
  QApplication::processEvents();  // the layout takes in what the results changed
  ASSERT_EQ(statsTab->Report().groups.size(), 1u);
  EXPECT_EQ(statsTab->Report().groups[0].runs, 1);
  EXPECT_EQ(statsTab->Report().groups[0].passRuns, 1);
  // The limit set's name (dates, runs, "当前限值") is read whole in its box at the window's own size.
  // The offscreen screen (800 wide) has no room beside the main window, where the window is narrowed
  // so as not to cover its controls: the check is made at the size the window opens with elsewhere.
  window->resize(660, window->height());
  QApplication::processEvents();
  auto* groups = statsTab->findChild<QComboBox*>(QStringLiteral("statsGroups"));
  ASSERT_NE(groups, nullptr);
  QStyleOptionComboBox option;
  option.initFrom(groups);
  option.currentText = groups->currentText();
  const QRect field = groups->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, groups);
  EXPECT_LE(groups->fontMetrics().horizontalAdvance(groups->currentText()), field.width())
      << groups->currentText().toStdString();
  const QByteArray keep = qgetenv("SONDRIX_STATS_PNG_DIR");
  if (!keep.isEmpty()) window->grab().save(QString::fromLocal8Bit(keep) + QStringLiteral("/records-window-stats.png"));
}

TEST_F(RecordsInDialog, FailIsLatchedAndTheWindowSaysWhichLimitAndHowFar) {
  StartRecording(db);
  ChannelValues fail{};
  fail.fill(700);
  fail[5] = 1200;
  sim.FixReadings(0, fail);
  Connect();
  Readings(5);
  sim.FixReadings(0, std::nullopt);  // passing afterwards changes nothing
  Readings(10);
  TriggerMenu("records");
  RecordsWindow* window = dlg.Records();
  EXPECT_EQ(window->VerdictLabel()->text(), "FAIL");
  EXPECT_EQ(window->FailingLabel()->text(), "ch05 读数 1200 超出上限 1100，高 100");
  EXPECT_TRUE(window->Strip()->Describe(5).startsWith("ch05  下限 500  上限 1100  参考 700  读数 1200"))
      << window->Strip()->Describe(5).toStdString();
  EXPECT_EQ(window->Strip()->ChannelAt(window->Strip()->width() * 5 / 32 + 1), 5);
}

TEST_F(RecordsInDialog, MachineNumberChangeAndExitEndRuns) {
  StartRecording(db);
  Connect();
  Readings(2);
  MachineNumber("3");  // ends the run of machine 0
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  MachineNumber("0");
  Connect();
  EXPECT_EQ(dlg.EndRecording(), "");  // both saved, nothing left over
  const std::vector<records::Run> runs = Saved(db);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].verdict, records::RunVerdict::None);
  EXPECT_LE(runs[0].endedMs, runs[1].startedMs);
  EXPECT_GT(runs[1].endedMs, 0);
}

TEST_F(RecordsInDialog, AMachineNumberThatMakesNoSearchRecordsNoRun) {
  StartRecording(db);
  Connect();
  MachineNumber("12");  // the window goes on reading through the handle of machine 0
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  Readings(6);
  EXPECT_EQ(dlg.Recorder()->Tracker().Current(), nullptr);
  dlg.EndRecording();
  const std::vector<records::Run> runs = Saved(db);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].machine, 0);
  EXPECT_EQ(runs[0].verdict, records::RunVerdict::None);
}

TEST_F(RecordsInDialog, ConfigLoadAndAllSetAreEventsOfTheRun) {
  StartRecording(db);
  Connect();
  const std::string config = dir.PathText("c.ini");
  std::ofstream(config) << "[GLOBAL]\r\nCOL=1\r\nROW=1\r\n";
  prompts.openPath = QString::fromStdString(config);
  TriggerMenu("32771");
  Edit(1047)->setText("NEW-1");
  Edit(1048)->setText("AB-20240607#0041");
  Click(1000);  // All Set
  dlg.EndRecording();
  const std::vector<records::Run> runs = Saved(db);
  ASSERT_EQ(runs.size(), 1u);
  std::vector<std::string> kinds;
  for (const records::RunEvent& e : runs[0].events) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"config_loaded", "page_written", "params_written"}));
  EXPECT_EQ(runs[0].serial1, "NEW-1");
  EXPECT_EQ(runs[0].serial2, "AB-20240607#0041");
}

TEST_F(RecordsInDialog, DoubleClickShowsTheRunWholeAndExportWritesCsv) {
  StartRecording(db);
  Connect();
  Readings(5);
  sim.Unplug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  TriggerMenu("records");
  Settle();
  RecordsWindow* window = dlg.Records();
  ASSERT_EQ(window->RunsTable()->rowCount(), 1);
  window->ShowRun(0);
  Settle();
  auto* shown = window->findChild<QDialog*>(QStringLiteral("run"));
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->findChild<QPlainTextEdit*>()->toPlainText().contains(
      QString::fromStdString(window->LastRuns()[0].runId)));

  const std::string csv = dir.PathText("out.csv");
  prompts.savePath = QString::fromStdString(csv);
  window->ExportCsv();
  Settle();
  EXPECT_TRUE(window->MessageLabel()->text().contains("已导出 1 条记录")) << window->MessageLabel()->text().toStdString();
  std::ifstream in(csv);
  std::string header, row;
  std::getline(in, header);
  std::getline(in, row);
  EXPECT_EQ(header.rfind("run_id,station,", 0), 0u);
  EXPECT_NE(row.find(",PASS,"), std::string::npos);
}

TEST_F(RecordsInDialog, AForeignFileRaisesTheRedAlarmAndExitSaysWhereTheRunsWent) {
  std::ofstream(db) << "not records\n";
  StartRecording(db);
  Connect();
  Readings(5);
  sim.Unplug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();  // the run has ended and is the writer's
  // Once the writer has looked at the file, the next tick of the status line shows it, however
  // late the writer was: the line's own text no longer changes by then.
  records::RecordWriter& writer = *dlg.Recorder()->Writer();
  writer.Flush();
  ASSERT_TRUE(writer.GetStatus().refused);
  ASSERT_EQ(writer.GetStatus().kept, 1u);  // beside the file at once, not only at exit
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  const QString alarm = dlg.RecordAlarmText();
  EXPECT_TRUE(alarm.startsWith(QString::fromStdString("1 条记录未存入记录文件，暂存在 " + db + ".unsaved.jsonl")))
      << alarm.toStdString();
  EXPECT_TRUE(alarm.contains("不是 Sondrix 记录文件")) << alarm.toStdString();
  auto* label = dlg.findChild<QLabel*>(QStringLiteral("recordAlarm"));
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->styleSheet().contains("rgb(220,0,0)"));
  const QString said = dlg.EndRecording();
  EXPECT_TRUE(said.contains(QString::fromStdString(db + ".unsaved.jsonl"))) << said.toStdString();
  std::ifstream kept(db + ".unsaved.jsonl");
  std::string line;
  EXPECT_TRUE(std::getline(kept, line));
  EXPECT_NE(line.find("\"verdict\":\"PASS\""), std::string::npos);
  std::ifstream original(db);
  std::string text;
  std::getline(original, text);
  EXPECT_EQ(text, "not records");
}

// A kept line that is no run this program could have written is set aside, not taken in: the red
// alarm says how many and where, while the record itself is fine.
TEST_F(RecordsInDialog, AKeptLineThatIsNoRunIsSetAsideAndTheRedAlarmSaysWhere) {
  std::ofstream(db + ".unsaved.jsonl") << "{\"run_id\":\"forged\",\"verdict\":\"PASS\",\"machine\":12345}\n";
  StartRecording(db);
  records::RecordWriter& writer = *dlg.Recorder()->Writer();
  writer.Flush();
  ASSERT_EQ(writer.GetStatus().quarantined, 1);
  EXPECT_EQ(writer.GetStatus().problem, "");
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.RecordAlarmText().toStdString(),
            "1 行暂存记录未通过检查，未存入记录，已隔离在 " + db + ".quarantine.jsonl");
  auto* label = dlg.findChild<QLabel*>(QStringLiteral("recordAlarm"));
  ASSERT_NE(label, nullptr);
  EXPECT_FALSE(label->isHidden());
}

TEST_F(RecordsInDialog, TheAlarmGoesOnceTheRunsAreSavedThoughTheStatusLineStaysTheSame) {
  // The database's folder cannot be made (a file is in the way) until the test makes room.
  const std::string folder = dir.PathText("later");
  std::ofstream(folder) << "x";
  StartRecording(folder + "/records.sqlite");
  Connect();
  Readings(5);
  sim.Unplug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  records::RecordWriter& writer = *dlg.Recorder()->Writer();
  writer.Flush();
  ASSERT_EQ(writer.GetStatus().kept, 1u);  // in the state folder: beside the record is no folder
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_TRUE(dlg.RecordAlarmText().startsWith("1 条记录未存入记录文件，暂存在 ")) << dlg.RecordAlarmText().toStdString();

  std::filesystem::remove(folder);
  std::filesystem::create_directory(folder);
  writer.Flush();  // the next attempt opens the file and takes the run in
  ASSERT_EQ(writer.GetStatus().unsaved + writer.GetStatus().kept, 0u) << writer.GetStatus().problem;
  const QString line = dlg.StatusText();
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.StatusText().toStdString(), line.toStdString());
  EXPECT_EQ(dlg.RecordAlarmText().toStdString(), "");
  EXPECT_EQ(dlg.EndRecording().toStdString(), "");
  EXPECT_EQ(Saved(folder + "/records.sqlite").size(), 1u);
}

// Nothing can keep a run (no folder for the record, none for the fallback files): the station takes
// no next unit until a run is saved again; the main dialog stays as it is, the red alarm says why.
TEST_F(RecordsInDialog, WhileARunCanBeKeptNowhereNoNextUnitBegins) {
  const std::string folder = dir.PathText("later");
  std::ofstream(folder) << "x";
  sondrix::test::ScopedStateHome state(folder + "/state");
  StartRecording(folder + "/records.sqlite");
  Connect();
  Readings(5);
  sim.Unplug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  records::RecordWriter& writer = *dlg.Recorder()->Writer();
  writer.Flush();
  ASSERT_TRUE(writer.GetStatus().stopped);
  ASSERT_EQ(writer.GetStatus().unsaved, 1u);

  sim.Replug(0);  // the next unit
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.Recorder()->Tracker().Current(), nullptr);
  EXPECT_TRUE(dlg.RecordAlarmText().startsWith("工位已停止")) << dlg.RecordAlarmText().toStdString();
  EXPECT_FALSE(dlg.findChild<QLabel*>(QStringLiteral("recordAlarm"))->isHidden());

  std::filesystem::remove(folder);
  std::filesystem::create_directory(folder);
  writer.Flush();
  ASSERT_FALSE(writer.GetStatus().stopped) << writer.GetStatus().problem;
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_NE(dlg.Recorder()->Tracker().Current(), nullptr);  // saving works again: the unit's run begins
  EXPECT_EQ(dlg.RecordAlarmText().toStdString(), "");
  EXPECT_EQ(dlg.EndRecording().toStdString(), "");
  EXPECT_EQ(Saved(folder + "/records.sqlite").size(), 2u);
}

// The record's folder removed while the window has it open: the next run is kept in the state folder,
// the alarm names the removal, no next unit begins, and nothing is written into the removed file.
TEST_F(RecordsInDialog, ARecordFolderRemovedWhileOpenLosesNoRunAndStopsTheStation) {
  const std::string folder = dir.PathText("line");
  std::filesystem::create_directory(folder);
  sondrix::test::ScopedStateHome state(dir.PathText("state"));
  const std::string record = folder + "/records.sqlite";
  StartRecording(record);
  Connect();
  Readings(5);
  sim.Unplug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  records::RecordWriter& writer = *dlg.Recorder()->Writer();
  writer.Flush();
  ASSERT_EQ(writer.GetStatus().saved, 1);

  std::filesystem::remove_all(folder);
  sim.Replug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  Readings(5);
  sim.Unplug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  writer.Flush();
  ASSERT_TRUE(writer.GetStatus().lost) << writer.GetStatus().problem;
  EXPECT_EQ(writer.GetStatus().kept, 1u);
  EXPECT_EQ(writer.GetStatus().keptIn, records::StateFallbackPath(record));
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  const QString alarm = dlg.RecordAlarmText();
  EXPECT_TRUE(alarm.startsWith("工位已停止")) << alarm.toStdString();
  EXPECT_TRUE(alarm.contains("已被移走或删除")) << alarm.toStdString();

  sim.Replug(0);  // the next unit waits
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.Recorder()->Tracker().Current(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(record));
  const QString said = dlg.EndRecording();
  EXPECT_TRUE(said.contains(QString::fromStdString(records::StateFallbackPath(record)))) << said.toStdString();
  std::ifstream kept(records::StateFallbackPath(record));
  std::string line;
  EXPECT_TRUE(std::getline(kept, line));
  EXPECT_NE(line.find("\"verdict\":\"PASS\""), std::string::npos);
}

// A run changed in the record by another program shows in red in the records window, naming it.
TEST_F(RecordsInDialog, ABrokenChainShowsInRed) {
  StartRecording(db);
  Connect();
  Readings(5);
  sim.Unplug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  dlg.Recorder()->Writer()->Flush();
  const std::vector<records::Run> runs = Saved(db);
  ASSERT_EQ(runs.size(), 1u);
  {
    QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
    c.setDatabaseName(QString::fromStdString(db));
    ASSERT_TRUE(c.open());
    QSqlQuery q(c);
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE runs SET operator = 'zhang'")));
    c.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
  TriggerMenu("records");
  RecordsWindow* window = dlg.Records();
  ASSERT_NE(window, nullptr);
  Settle();
  EXPECT_FALSE(window->ChainLabel()->isHidden());
  EXPECT_TRUE(window->ChainLabel()->text().contains(QString::fromStdString(runs[0].runId)))
      << window->ChainLabel()->text().toStdString();
  EXPECT_TRUE(window->ChainLabel()->styleSheet().contains("rgb(220,0,0)"));
}

// The chain of an untouched record holds: nothing red.
TEST_F(RecordsInDialog, AnUntouchedChainShowsNothing) {
  StartRecording(db);
  Connect();
  Readings(5);
  TriggerMenu("records");
  sim.Unplug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  Settle();
  EXPECT_TRUE(dlg.Records()->ChainLabel()->isHidden()) << dlg.Records()->ChainLabel()->text().toStdString();
}

TEST_F(RecordsInDialog, WithoutRecordingTheWindowSaysSo) {
  TriggerMenu("records");
  ASSERT_NE(dlg.Records(), nullptr);
  EXPECT_TRUE(dlg.Records()->MessageLabel()->text().contains("记录已关闭"));
  EXPECT_EQ(dlg.RecordAlarmText(), "");
}

}  // namespace
}  // namespace sondrix::apptest
