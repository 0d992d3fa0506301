// What the operator does through the main dialog's grid and menus, end to end against the
// simulated tester: the baseline dialog opened by a grid click, and the two configuration loaders,
// each followed by the page written to the tester (or, when refused, by nothing at all).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <fstream>

#include "AppTestSupport.h"
#include "CBaseLineDlg.h"
#include "ConfigText.h"
#include "TempDir.h"

namespace sondrix::apptest {
namespace {

// Drives the main dialog the way an operator would and checks the outcome in three places: the
// global PageTable, the commands traced on the link, and the fields the simulated tester holds.
// Modal dialogs go through DriveModal, whose first callable opens the dialog and whose second
// works its controls while it is up. A test first brings the grid, the page table and the tester
// to a known state, then calls TakeTrace to drop the commands this caused, and only then acts.
// Expected pages start from a copy or from defaults, so fields that should stay untouched are
// compared as well.
void Press(CBaseLineDlg& d, int id) { Control<QPushButton>(&d, id)->click(); }
// Replaces the whole text of the field. QLineEdit emits textChanged for this but not textEdited,
// so only handlers on the former notice it.
void Type(CBaseLineDlg& d, int id, const char* text) { Control<QLineEdit>(&d, id)->setText(QString::fromUtf8(text)); }

// ---- Baseline dialog ---------------------------------------------------------------------------

using BaselineFlow = SimDialogTest;

TEST_F(BaselineFlow, GridClickReadTwiceAverageSetOkStoresThePageAndWritesIt) {
  Connect();  // page 0 now holds what the tester holds: references 700, mask 0, range 1500 / 10
  // A copy, not a reference: OK overwrites PageTable[0], and the expected page below is built from
  // the values held before that.
  const PageSetting before = PageTable[0];
  TakeTrace();

  // The checks in the second callable run only if the dialog really came up, so the returned flag
  // has to be asserted afterwards; otherwise a click that opens nothing would skip them silently.
  bool opened = DriveModal<CBaseLineDlg>([&] { emit dlg.Grid().clicked(); }, [&](CBaseLineDlg& d) {
    EXPECT_EQ(d.PageIndex(), 0);
    // The main window's refresh goes on behind the dialog; each Read takes page 0 as it is then.
    sim.FixReadings(0, Readings(700, 1));
    // The tick fetches the readings fixed just above, and the wait lets them land in page 0 before
    // Read is pressed. Without this pair before each press, both rows could hold the same values
    // and the average would prove nothing.
    dlg.OnTimer2Tick();
    dlg.WaitIdleForTest();
    Press(d, 1000);
    sim.FixReadings(0, Readings(703, 1));
    dlg.OnTimer2Tick();
    dlg.WaitIdleForTest();
    Press(d, 1000);
    EXPECT_EQ(d.ReadsList()->rowCount(), 2);
    Press(d, 1001);  // AVERAGE
    Type(d, 1065, "2000");
    Type(d, 1064, "20");
    Press(d, 1002);  // Set, with the percentage rule (10 %) of the page
    Press(d, 1);     // OK
  });
  dlg.WaitIdleForTest();
  ASSERT_TRUE(opened);

  PageSetting expected = before;
  for (int ch = 0; ch < kPageChannels; ++ch) {
    const auto i = static_cast<std::size_t>(ch);
    const std::int32_t average = (700 + ch + 703 + ch) / 2;  // 701 + ch, truncated
    expected.RefData[i] = average;
    // Integer division cuts the tenth before it is added or subtracted. For channel 9 the average
    // is 710 and the tenth 71, giving 781 and 639; for channel 0 it is 701 and 70, giving 771 and
    // 631.
    expected.ThresholdHigh[i] = average + average / 10;
    expected.ThresholdLow[i] = average - average / 10;
  }
  expected.RangeMax = 2000;
  expected.RangeMin = 20;
  expected.Reading = PageTable[0].Reading;  // live readings are not the dialog's to store
  EXPECT_EQ(PageTable[0], expected);
  // Plain numbers for channel 0, so that a mistake shared by the loop above and the dialog's own
  // arithmetic still shows.
  EXPECT_EQ(PageTable[0].RefData[0], 701);
  EXPECT_EQ(PageTable[0].ThresholdHigh[0], 771);
  EXPECT_EQ(PageTable[0].ThresholdLow[0], 631);
  EXPECT_EQ(PageTable[0].OffsetType, 1);

  // Between the readings the trace holds the refresh's GET_RAWDATA; the page write comes last.
  const std::vector<TracedCommand> commands = TakeCommands();
  EXPECT_EQ(SetReports(commands), PageWriteReports(expected));
  // What the tester holds now is what the next read-back brings.
  EXPECT_EQ(sim.Field(0, "REFDATA"), Numbers(expected.RefData));
  EXPECT_EQ(sim.Field(0, "THRESHOLDHIGH"), Numbers(expected.ThresholdHigh));
  EXPECT_EQ(sim.Field(0, "THRESHOLDLOW"), Numbers(expected.ThresholdLow));
  EXPECT_EQ(sim.Field(0, "RANGE_MAX"), Number(2000));
  EXPECT_EQ(sim.Field(0, "RANGE_MIN"), Number(20));
  EXPECT_TRUE(dlg.StatusText().contains("第 0 页已写入测试仪")) << dlg.StatusText().toStdString();
}

TEST_F(BaselineFlow, CancelStoresNothingAndSendsNothing) {
  Connect();
  sim.FixReadings(0, Readings(900, 0));
  dlg.OnTimer2Tick();
  dlg.WaitIdleForTest();
  // Taken after the tick, because the refresh puts the 900s into page 0. An earlier copy would
  // differ in the live readings alone, and the comparison of the whole table would fail without
  // the dialog having stored anything.
  const PageTableType before = PageTable;
  TakeTrace();

  ASSERT_TRUE(DriveModal<CBaseLineDlg>([&] { emit dlg.Grid().clicked(); }, [&](CBaseLineDlg& d) {
    Press(d, 1000);
    Press(d, 1001);
    Type(d, 1065, "3000");
    // Set is pressed before Cancel on purpose: its result must stay inside the dialog until OK, so
    // neither the average nor the 3000 may show up in the table.
    Press(d, 1002);
    Press(d, 2);  // Cancel
  }));
  dlg.WaitIdleForTest();
  EXPECT_EQ(PageTable, before);
  EXPECT_EQ(WritesSent(TakeTrace()), 0);
}

TEST_F(BaselineFlow, AnotherCellSelectedEditsAndWritesItsOwnPage) {
  Connect();
  // The page index depends on the column count, so the grid gets its shape before the cell is
  // selected. Column 1 of row 1 with three columns is page 1 * 3 + 1 = 4.
  dlg.Grid().SetCols(3);
  dlg.Grid().SetRows(2);
  SelectCell(dlg.Grid(), 1, 1);
  ASSERT_EQ(dlg.CurrentPageIndex(), 4);
  // Page 0 gets readings other than zero so that the zeros read for page 4 can be told from page
  // 0's values shown by mistake.
  sim.FixReadings(0, Readings(800, 0));
  dlg.OnTimer2Tick();
  dlg.WaitIdleForTest();
  const PageSetting page0 = PageTable[0];
  TakeTrace();

  ASSERT_TRUE(DriveModal<CBaseLineDlg>([&] { emit dlg.Grid().clicked(); }, [&](CBaseLineDlg& d) {
    EXPECT_EQ(d.PageIndex(), 4);
    Press(d, 1000);  // only page 0 has live readings: page 4 reads zeros
    EXPECT_EQ(d.ReadsList()->item(0, 1)->text(), "0");
    Press(d, 1001);
    Control<QCheckBox>(&d, 1061)->setChecked(true);  // the offset rule as well: it wins
    Type(d, 1062, "50");
    Type(d, 1063, "30");
    Press(d, 1002);
    Press(d, 1);
  }));
  dlg.WaitIdleForTest();

  // Page 4 still held the defaults when the dialog opened. Its average is 0, so the offset rule
  // gives 0 + 50 = 50 and 0 - 30 = -30, and OffsetType 0 records that this rule was used, where
  // the percentage rule leaves 1.
  PageSetting expected = DefaultPage();
  expected.RefData = Filled(0);
  expected.ThresholdHigh = Filled(50);
  expected.ThresholdLow = Filled(-30);
  expected.OffsetType = 0;
  expected.OffsetUpper = 50;
  expected.OffsetLower = 30;
  EXPECT_EQ(PageTable[4], expected);
  EXPECT_EQ(PageTable[0], page0);
  // -30 goes out as its low 16 bits.
  const auto reports = SetReports(TakeCommands());
  EXPECT_EQ(reports, PageWriteReports(expected));
  // The size is asserted first because the next line indexes the list; a shorter one would be read
  // out of bounds.
  ASSERT_EQ(reports.size(), 6u);
  // Index 2 is SET_THRESHOLDLOW, sent after the mask and the high threshold. 65536 - 30 = 65506 is
  // ff e2 with the high byte first, and the 14 characters cover the leading 00 and the first two
  // channels.
  EXPECT_EQ(reports[2].second.substr(0, 14), "00 ff e2 ff e2");
}

TEST_F(BaselineFlow, AverageOfNoCheckedRowReachesNeitherThePageNorTheTester) {
  const struct {
    const char* name;
    bool averagedBefore;  // a good AVERAGE ran before the rows were unchecked
  } cases[] = {
      {"after a good average", true},
      {"as the first average", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Connecting again reads page 0 back from the tester, which by the second case holds what the
    // first one wrote. The expected page is therefore built from a copy taken in each round and
    // not from fixed numbers.
    Connect();  // page 0 holds what the tester holds
    sim.FixReadings(0, Readings(700, 1));
    dlg.OnTimer2Tick();
    dlg.WaitIdleForTest();
    const PageSetting before = PageTable[0];
    prompts.messages.clear();
    TakeTrace();

    ASSERT_TRUE(DriveModal<CBaseLineDlg>([&] { emit dlg.Grid().clicked(); }, [&](CBaseLineDlg& d) {
      Press(d, 1000);
      if (c.averagedBefore) Press(d, 1001);
      // Column 0 of the list carries the check box and the values start at column 1. Only one Read
      // was made, so unchecking row 0 leaves no row to average.
      d.ReadsList()->item(0, 0)->setCheckState(Qt::Unchecked);
      Press(d, 1001);  // no row checked
      Press(d, 1002);  // Set with the page's percentage rule
      Press(d, 1);
    }));
    dlg.WaitIdleForTest();  // OK's page write runs on the link thread
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0], "ERR");

    PageSetting expected = before;
    // After a good average, the failed one must leave its result standing: channel 0 gets 700, 770
    // and 630. With no average before it, Set keeps the references and thresholds the page already
    // had.
    if (c.averagedBefore) {
      for (int ch = 0; ch < kPageChannels; ++ch) {
        const auto i = static_cast<std::size_t>(ch);
        expected.RefData[i] = 700 + ch;
        expected.ThresholdHigh[i] = 700 + ch + (700 + ch) / 10;
        expected.ThresholdLow[i] = 700 + ch - (700 + ch) / 10;
      }
    }
    expected.OffsetType = 1;
    expected.Reading = PageTable[0].Reading;
    EXPECT_EQ(PageTable[0], expected);
    EXPECT_EQ(SetReports(TakeCommands()), PageWriteReports(expected));
    EXPECT_EQ(sim.Field(0, "REFDATA"), Numbers(expected.RefData));
  }
}

TEST_F(BaselineFlow, RangeWithTheMinimumAboveTheMaximumIsWarnedAboutAndStoredAllTheSame) {
  const struct {
    const char* max;
    const char* min;
    bool warned;
  } cases[] = {{"100", "2000", true}, {"2000", "100", false}, {"300", "300", false}};
  // The equal pair 300 / 300 marks the border: the warning is for a minimum strictly above the
  // maximum.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.max) + " / " + c.min);
    Connect();
    prompts.messages.clear();
    TakeTrace();
    ASSERT_TRUE(DriveModal<CBaseLineDlg>([&] { emit dlg.Grid().clicked(); }, [&](CBaseLineDlg& d) {
      Type(d, 1065, c.max);
      Type(d, 1064, c.min);
      Press(d, 1002);
      Press(d, 1);
      // Checked inside the callable, while the dialog object still exists: an accepted dialog is
      // hidden at once, whereas a refused OK would leave it on screen.
      EXPECT_FALSE(d.isVisible());  // nothing refused
    }));
    dlg.WaitIdleForTest();
    ASSERT_EQ(prompts.messages.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_TRUE(prompts.messages[0].contains(QString::fromUtf8(c.min))) << prompts.messages[0].toStdString();
      EXPECT_TRUE(prompts.messages[0].contains(QString::fromUtf8(c.max))) << prompts.messages[0].toStdString();
    }
    EXPECT_EQ(PageTable[0].RangeMax, std::stoi(c.max));
    EXPECT_EQ(PageTable[0].RangeMin, std::stoi(c.min));
    EXPECT_EQ(SetReports(TakeCommands()), PageWriteReports(PageTable[0]));
    EXPECT_EQ(sim.Field(0, "RANGE_MIN"), Number(std::stoi(c.min)));
  }
}

TEST_F(BaselineFlow, MuteTesterKeepsThePageAndSaysItWasNotWritten) {
  Connect();
  // Muted only after connecting, so page 0 has been filled from the tester's answers and only the
  // page write meets the silence.
  sim.SetMuted(0, true);
  TakeTrace();
  ASSERT_TRUE(DriveModal<CBaseLineDlg>([&] { dlg.OpenBaselineDialog(); }, [&](CBaseLineDlg& d) {
    Type(d, 1065, "2500");
    Press(d, 1002);
    Press(d, 1);
  }));
  dlg.WaitIdleForTest();
  EXPECT_EQ(PageTable[0].RangeMax, 2500);  // stored all the same: the operator's work is not lost
  // The first step goes out and waits for its answer; after its silence the others of the same
  // action are not sent (each named as without answer below).
  EXPECT_EQ(WritesSent(TakeTrace()), 2);
  EXPECT_TRUE(dlg.StatusText().contains("第 0 页已保存，但未能写入测试仪")) << dlg.StatusText().toStdString();
  EXPECT_TRUE(dlg.StatusText().contains(
      "0/6 完成；SET_MASK、SET_THRESHOLDHIGH、SET_THRESHOLDLOW、SET_REFDATA、SET_RANGE_MAX、SET_RANGE_MIN 无应答"))
      << dlg.StatusText().toStdString();
}

// ---- Configuration menus -----------------------------------------------------------------------

class ConfigMenus : public SimDialogTest {
 protected:
  void SetUp() override { Connect(); }

  // Returns the full path for the scripted chooser. Binary mode keeps the \r\n of the texts as
  // given on every platform, and the temporary stream is closed at the end of its statement, so
  // the file is complete before a loader opens it.
  QString Write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = dir.Path(name);
    std::ofstream(path, std::ios::binary) << text;
    return QString::fromStdString(path.string());
  }

  test::TempDir dir;
};

TEST_F(ConfigMenus, CurrentFormatSetsTheGridAndWritesTheSelectedPage) {
  PageTableType filePages{};
  // Each page of the file has its own values, so a page loaded into the wrong slot or a write of
  // the wrong page cannot pass unnoticed.
  filePages[0] = test::DistinctPage(0);
  filePages[1] = test::DistinctPage(1);
  prompts.openPath = Write("two.ini", test::CurrentFormatText(2, 1, filePages));

  const struct {
    const char* name;
    int gridCols;     // before the load
    int selectedCol;  // before the load
    int writtenPage;
  } cases[] = {
      {"one cell, the first selected", 1, 0, 0},
      {"the second cell of two selected", 2, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases load the same file. Without the reset, the pages left by the first would satisfy
    // the second even if its load did nothing.
    ApplyPageDefaults();
    dlg.Grid().SetCols(static_cast<std::uint16_t>(c.gridCols));
    dlg.Grid().SetRows(1);
    SelectCell(dlg.Grid(), c.selectedCol, 0);
    TakeTrace();

    TriggerMenu("32771");
    EXPECT_EQ(prompts.lastFilter, IniFileFilter());
    EXPECT_EQ(prompts.lastSuffix, "txt");
    EXPECT_EQ(dlg.Grid().GetCols(), 2);
    EXPECT_EQ(dlg.Grid().GetRows(), 1);
    for (int p : {0, 1}) {
      PageSetting expected = filePages[p];
      expected.Reading = PageTable[p].Reading;
      EXPECT_EQ(PageTable[p], expected) << "page " << p;
    }
    EXPECT_EQ(PageTable[2], DefaultPage());
    EXPECT_EQ(SetReports(TakeCommands()), PageWriteReports(PageTable[c.writtenPage]));
    EXPECT_TRUE(prompts.messages.empty());
  }
}

TEST_F(ConfigMenus, LoadWritesThePageOfTheSelectedCellUnderTheNewColumnCount) {
  PageTableType filePages{};
  for (int p = 0; p < kPageCount; ++p) filePages[p] = test::DistinctPage(p);
  // The selected cells start as pages 2, 3 and 1. In the single-column files, column 2 or 1 of row
  // 0 gives 0 * 1 + 2 = 2 and 0 * 1 + 1 = 1. In the middle case the new grid holds only pages 0 to
  // 2, and the page expected is 1, column 1 of its only row.
  const struct {
    const char* name;
    int gridCols, gridRows, selectedCol, selectedRow;  // before the load
    int fileCols, fileRows;
    int writtenPage;
  } cases[] = {
      {"3 x 1, third cell, then one column of three rows", 3, 1, 2, 0, 1, 3, 2},
      {"2 x 2, last cell, then one row of three: page 3 is not in it", 2, 2, 1, 1, 3, 1, 1},
      {"2 x 1, second cell, then one column of two rows", 2, 1, 1, 0, 1, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dlg.Grid().SetCols(static_cast<std::uint16_t>(c.gridCols));
    dlg.Grid().SetRows(static_cast<std::uint16_t>(c.gridRows));
    SelectCell(dlg.Grid(), c.selectedCol, c.selectedRow);
    prompts.openPath = Write("grid.ini", test::CurrentFormatText(c.fileCols, c.fileRows, filePages));
    TakeTrace();

    TriggerMenu("32771");
    ASSERT_EQ(dlg.Grid().GetCols(), c.fileCols);
    ASSERT_EQ(dlg.Grid().GetRows(), c.fileRows);
    EXPECT_EQ(dlg.CurrentPageIndex(), c.writtenPage);
    EXPECT_EQ(SetReports(TakeCommands()), PageWriteReports(PageTable[c.writtenPage]));
    PageSetting expected = filePages[c.writtenPage];
    expected.Reading = PageTable[c.writtenPage].Reading;
    EXPECT_EQ(PageTable[c.writtenPage], expected);
    EXPECT_TRUE(dlg.StatusText().contains(QString::fromUtf8("第 %1 页已写入测试仪").arg(c.writtenPage)))
        << dlg.StatusText().toStdString();
  }
}

TEST_F(ConfigMenus, RefusedFileChangesNothingSaysWhyAndSendsNothing) {
  PageTableType filePages{};
  for (int p = 0; p < kPageCount; ++p) filePages[p] = test::DistinctPage(p);
  std::filesystem::create_directory(dir.Path("folder.ini"));
  ASSERT_EQ(::mkfifo(dir.Path("fifo.ini").c_str(), 0600), 0);  // an open of it would freeze the window
  // Each text to look for points at the reason for the refusal: for ten by six it is the product
  // 60, not one of the two counts, and for the folder and the absent file it is the name.
  const struct {
    const char* name;
    QString path;
    const char* mentioned;  // the message names this
  } cases[] = {
      {"a FIFO", QString::fromStdString(dir.Path("fifo.ini").string()), "FIFO"},
      {"eleven columns", Write("cols11.ini", test::CurrentFormatText(11, 1, filePages)), "11"},
      {"a negative row count", Write("rowsneg.ini", "[GLOBAL]\r\nCOL=2\r\nROW=-1\r\n"), "-1"},
      {"ten by six is sixty pages", Write("sixty.ini", test::CurrentFormatText(10, 6, filePages)), "60"},
      {"a folder", QString::fromStdString(dir.Path("folder.ini").string()), "folder.ini"},
      {"a file that is not there", QString::fromStdString(dir.Path("gone.ini").string()), "gone.ini"},
  };
  dlg.Grid().SetCols(2);
  dlg.Grid().SetRows(2);
  // Column 1 of row 1 in a 2 x 2 grid is page 1 * 2 + 1 = 3. Starting away from page 0 makes a
  // selection reset by a refused load visible.
  SelectCell(dlg.Grid(), 1, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts.messages.clear();
    const PageTableType before = PageTable;
    TakeTrace();
    prompts.openPath = c.path;

    TriggerMenu("32771");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].contains(QString::fromUtf8(c.mentioned))) << prompts.messages[0].toStdString();
    EXPECT_EQ(dlg.Grid().GetCols(), 2);
    EXPECT_EQ(dlg.Grid().GetRows(), 2);
    EXPECT_EQ(dlg.CurrentPageIndex(), 3);
    EXPECT_EQ(PageTable, before);
    EXPECT_EQ(WritesSent(TakeTrace()), 0);
    EXPECT_TRUE(dlg.StatusText().contains(prompts.messages[0])) << dlg.StatusText().toStdString();
  }
}

TEST_F(ConfigMenus, OldFormatFillsPageZeroAndWritesTheSelectedPage) {
  const PageSetting filePage = test::DistinctPage(7);
  prompts.openPath = Write("old.ini", test::OldFormatText(filePage));
  ApplyPageDefaults();
  dlg.Grid().SetCols(2);
  dlg.Grid().SetRows(1);
  SelectCell(dlg.Grid(), 1, 0);
  TakeTrace();

  TriggerMenu("32772");
  PageSetting expected = filePage;
  expected.Reading = PageTable[0].Reading;
  EXPECT_EQ(PageTable[0], expected);
  EXPECT_EQ(PageTable[1], DefaultPage());
  EXPECT_EQ(dlg.Grid().GetCols(), 2);  // the old format leaves the grid alone
  EXPECT_EQ(dlg.Grid().GetRows(), 1);
  // The second cell is selected, so page 1 goes out with its defaults although the file was loaded
  // into page 0.
  EXPECT_EQ(SetReports(TakeCommands()), PageWriteReports(DefaultPage()));
  EXPECT_TRUE(prompts.messages.empty());

  // With one cell, the file's page is the page written.
  dlg.Grid().SetCols(1);
  TakeTrace();
  TriggerMenu("32772");
  EXPECT_EQ(SetReports(TakeCommands()), PageWriteReports(PageTable[0]));
}

TEST_F(ConfigMenus, MuteTesterLoadsTheFileAndSaysThePageWasNotWritten) {
  PageTableType filePages{};
  filePages[0] = test::DistinctPage(0);
  prompts.openPath = Write("one.ini", test::CurrentFormatText(1, 1, filePages));
  sim.SetMuted(0, true);
  TakeTrace();
  TriggerMenu("32771");
  EXPECT_EQ(PageTable[0].RefData, filePages[0].RefData);
  EXPECT_EQ(WritesSent(TakeTrace()), 2);  // the first step; after its silence the action sends no more
  EXPECT_TRUE(dlg.StatusText().contains("配置已载入，但第 0 页未能写入测试仪")) << dlg.StatusText().toStdString();
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ConfigMenus, OldFileThroughTheCurrentLoaderEmptiesTheGridAndChangesNoPage) {
  prompts.openPath = Write("old.ini", test::OldFormatText(test::DistinctPage(3)));
  const PageTableType before = PageTable;
  TakeTrace();
  TriggerMenu("32771");
  EXPECT_EQ(dlg.Grid().GetCols(), 0);
  EXPECT_EQ(dlg.Grid().GetRows(), 0);
  EXPECT_EQ(PageTable, before);
  // An empty grid still yields page index 0, so the load is followed by a write of page 0 as it
  // stood before.
  EXPECT_EQ(dlg.CurrentPageIndex(), 0);
  EXPECT_EQ(SetReports(TakeCommands()), PageWriteReports(PageTable[0]));
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ConfigMenus, CancelledChooserDoesNothing) {
  prompts.openPath.clear();
  prompts.savePath.clear();
  // A marker value: a parameter load that went ahead despite the cancelled chooser would be seen
  // to replace it.
  Edit(1049)->setText("5");
  for (const char* id : {"32771", "32772", "32774", "32775"}) {
    SCOPED_TRACE(id);
    const PageTableType before = PageTable;
    TakeTrace();
    TriggerMenu(id);
    EXPECT_EQ(PageTable, before);
    EXPECT_EQ(dlg.Grid().GetCols(), 1);
    EXPECT_EQ(WritesSent(TakeTrace()), 0);
    EXPECT_EQ(Edit(1049)->text(), "5");
    EXPECT_TRUE(prompts.messages.empty());
  }
  // The counts run over the whole loop: 32771, 32772 and 32775 ask for a file to open, and 32774
  // for one to save.
  EXPECT_EQ(prompts.openAsked, 3);
  EXPECT_EQ(prompts.saveAsked, 1);
}

TEST_F(ConfigMenus, EveryChooserSaysWhatItIsForAndOffersAllFiles) {
  prompts.openPath.clear();
  prompts.savePath.clear();
  const struct {
    const char* id;
    const char* named;  // the chooser's title names this
  } cases[] = {{"32771", "当前格式"}, {"32772", "老版本"}, {"32774", "配置参数保存"}, {"32775", "配置参数载入"}};
  QStringList titles;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    TriggerMenu(c.id);
    EXPECT_TRUE(prompts.lastTitle.contains(QString::fromUtf8(c.named))) << prompts.lastTitle.toStdString();
    // The filter is spelled out here instead of taken from IniFileFilter(), so a change to that
    // function's text is noticed.
    EXPECT_EQ(prompts.lastFilter, QString::fromUtf8("配置文件(*.ini) (*.ini);;所有文件 (*)"));
    EXPECT_EQ(prompts.lastSuffix, "txt");
    titles << prompts.lastTitle;
  }
  // Dropping duplicates must leave all four titles, which shows that no two choosers share one.
  titles.removeDuplicates();
  EXPECT_EQ(titles.size(), 4);
}

// The program's own choosers, driven as the operator would: a parameter file saved under the
// default extension, then every chooser after it opening in that folder.
TEST_F(ConfigMenus, ChoosersOpenInTheFolderUsedLast) {
  Prompts real;
  dlg.SetPrompts(&real);
  std::filesystem::create_directory(dir.Path("line3"));
  const QString folder = QString::fromStdString(dir.Path("line3").string());
  Edit(1049)->setText("258");

  ASSERT_TRUE(DriveModal<QFileDialog>([&] { TriggerMenu("32774"); }, [&](QFileDialog& d) {
    EXPECT_TRUE(d.nameFilters().contains(QString::fromUtf8("所有文件 (*)"))) << d.nameFilters().join("|").toStdString();
    EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptSave);
    // The name has no extension, so the file can only appear as unit7.txt if the chooser adds its
    // default suffix. The full path also moves the chooser into the folder that is to be
    // remembered.
    d.selectFile(folder + "/unit7");
    // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual and still runs QFileDialog's version.
    static_cast<QDialog&>(d).accept();  // as the chooser's own button does
  }));
  const std::filesystem::path saved = dir.Path("line3") / "unit7.txt";
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(real.LastFolder(), folder);

  const struct {
    const char* id;
    const char* named;
  } cases[] = {{"32775", "配置参数载入"}, {"32771", "当前格式"}, {"32772", "老版本"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(DriveModal<QFileDialog>([&] { TriggerMenu(c.id); }, [&](QFileDialog& d) {
      EXPECT_EQ(QDir(d.directory()).absolutePath(), folder);
      EXPECT_TRUE(d.windowTitle().contains(QString::fromUtf8(c.named))) << d.windowTitle().toStdString();
      EXPECT_EQ(d.acceptMode(), QFileDialog::AcceptOpen);
      // Closed without a choice, so each later chooser still has to open in the folder of the
      // save.
      d.reject();
    }));
  }
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace sondrix::apptest
