// The whole English main window against the simulated tester: its title in both connection states,
// its menus, every text of its controls and the room they have, the status line after a tick and
// after each kind of action, and the windows it opens (About box, baseline dialog, records window
// with both tabs, file choosers and message boxes). Set SONDRIX_STATS_PNG_DIR to keep pictures of
// the English windows for a look.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "CAboutDlg.h"
#include "CBaseLineDlg.h"
#include "ConfigText.h"
#include "LangTestSupport.h"
#include "ParamRows.h"
#include "RecordWriter.h"
#include "RecordsWindow.h"
#include "StationRecorder.h"
#include "StatsTab.h"
#include "TempDir.h"

namespace sondrix {
namespace {

using apptest::DriveModal;
using langtest::ExpectEnglishAndWhole;
using langtest::HasChinese;
using langtest::InLanguage;

// The command buttons keep their command names in both languages.
QStringList CommandNames() {
  QStringList names;
  // The texts come as a pointer and a length, so the length is passed on; without it fromLatin1()
  // would read until a NUL, which nothing here promises.
  for (const ParamRow& row : ParamRows) names << QString::fromLatin1(row.readText.data(), static_cast<qsizetype>(row.readText.size()))
                                              << QString::fromLatin1(row.writeText.data(), static_cast<qsizetype>(row.writeText.size()));
  return names;
}

// The variable is read on each call and an empty or unset one turns saving off. The result of
// save() is dropped, so a missing or unwritable folder leaves no picture but does not fail the
// test. save() does not create folders, so the folder has to exist.
void Keep(QWidget& window, const char* name) {
  const QByteArray dir = qgetenv("SONDRIX_STATS_PNG_DIR");
  if (!dir.isEmpty()) window.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
}

// The catalogues go in before the dialog is made, as in main().
struct EnglishFirst {
  InLanguage english{Language::English};
};

// The order of the bases matters: they are built from left to right, so English is in force before
// SimDialogTest makes its dialog, and they are destroyed in reverse, so the language also outlasts
// the dialog. Swapped, the dialog would be built before the language is chosen.
class EnglishMainWindow : public EnglishFirst, public apptest::SimDialogTest {
 protected:
  // Showing the window queues its show and layout events; they are delivered here so that a test
  // measures controls that already have their place.
  EnglishMainWindow() {
    dlg.show();
    QApplication::processEvents();
  }
  // Runs `act`, then lets the link thread finish; the status line afterwards.
  QString StatusAfter(const std::function<void()>& act) {
    act();
    dlg.WaitIdleForTest();
    return dlg.StatusText();
  }
  std::string Write(const char* name, const std::string& text) {
    const std::string path = dir.PathText(name);
    // Binary mode keeps the \r\n of the configuration texts as they are on every platform. The
    // stream is a temporary, so it is flushed and closed at the end of this statement and the file
    // is complete when the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  QPushButton* Button(int id) { return Control<QPushButton>(client(), id); }

  test::TempDir dir;
};

// Walks one window through three states: not connected yet, connected, and unplugged again. The
// texts are checked once more at the end because the title and the status line have changed by
// then.
TEST_F(EnglishMainWindow, TitleMenusAndEveryControlInEnglishWithRoom) {
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Sondrix"));
  // Read before Connect(), so this is the line of a window that has not found a tester yet,
  // machine number 0 being the one it starts with.
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("Looking for tester #0…"));
  Connect();
  // The tick is called by hand rather than waited for, and the link thread is then allowed to
  // finish; otherwise the title and the status line could be read while an exchange is still under
  // way.
  dlg.OnTimer2Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("#0-Tester connected"));
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("Tester connected: sim:0"));
  ExpectEnglishAndWhole(&dlg, CommandNames());

  // The titles of the bar are compared as a whole list, so an added, missing or moved menu fails
  // here; the ampersands mark the shortcut letters and belong to the text.
  QStringList menus;
  for (const QAction* action : dlg.MenuBar()->actions()) menus << action->text();
  EXPECT_EQ(menus, (QStringList{"&File", "&Settings", "&About", "&Records", "Simulator"}));
  // Goes one level down: the direct entries of each menu are collected, and a submenu adds its
  // title but not its contents. Entries of the bar without a menu are skipped.
  QStringList items;
  for (const QAction* top : dlg.MenuBar()->actions())
    if (top->menu())
      for (const QAction* item : top->menu()->actions()) items << item->text();
  // This looks for each text anywhere in the collected list, so further entries and another order
  // are allowed. The texts are UTF-8 because of the ellipsis in one of them.
  for (const char* expected : {"&Load", "Load old configuration", "Save parameters", "Load parameters", "About",
                               "Production record…", "#0 tester plugged in", "#0 tester mute", "#0 answer delay"})
    EXPECT_TRUE(items.contains(QString::fromUtf8(expected))) << expected << " not in " << items.join('|').toStdString();
  Keep(dlg, "main-en.png");

  // Unplugging changes the simulator; the window is then given a timer 1 tick and time to finish
  // before its new state is read.
  sim.Unplug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("#0-Tester disconnected"));
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("Tester #0 not found"));
  // 12 lies outside 0..9, so the line must name the refused number and say that no search takes
  // place, instead of still reporting that tester #0 was not found.
  MachineNumber("12");
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("Machine number 12 is not within 0..9; no tester is searched for"));
  ExpectEnglishAndWhole(&dlg, CommandNames());
}

// Runs a table of actions on one connected window. The cases share that window and depend on their
// order: the tester muted in the fifth case is still mute in the sixth, and the seventh unmutes
// and reconnects it for the rest. Moving a case can therefore change the prefix its status line
// must have.
TEST_F(EnglishMainWindow, StatusLineAfterEveryKindOfAction) {
  Connect();
  const QString connected = QStringLiteral("Tester connected: sim:0");
  const QString mute = QStringLiteral("Tester sim:0 does not answer");
  // Page 0 alone gets contents of its own, the other pages staying value-initialised; it is also
  // the page named in the status line once the file has been loaded.
  PageTableType filePages{};
  filePages[0] = test::DistinctPage(1);
  const std::string config = Write("one.ini", test::CurrentFormatText(1, 1, filePages));
  // The negative column count is what must get this file refused. Both numbers, -1 and 2, come
  // back in the expected message, so change them together with the last case.
  const std::string refused = Write("neg.ini", "[GLOBAL]\r\nCOL=-1\r\nROW=2\r\n");
  struct Case {
    const char* name;
    std::function<void()> act;
    QString status;   // the whole status line afterwards
    QString message;  // a message box's text, "" when none
  };
  // The whole table, expected texts included, is built before the first action runs. The actions
  // capture by reference, so they use the live window, prompts and paths when their turn comes.
  const Case cases[] = {
      {"a row read", [&] { Click(RowOf(Param::FwVer).readId); }, connected + "  |  GET_FW_VER: done", {}},
      {"Format", [&] { Click(kFormatButton); }, connected + "  |  Format: done", {}},
      {"All Set with a number too big for its field",
       [&] {
         // The field takes 300, but the value sent keeps its low eight bits: 300 - 256 = 44. The
         // line has to give both the number written and the number typed.
         Edit(1051)->setText(QStringLiteral("300"));
         Click(kAllSetButton);
       },
       connected + "  |  All Set: done; SET_FW_MONTH: 44 written (300 is outside 0..255)", {}},
      {"a serial number 2 too long for the tester",
       [&] {
         // Fourteen letters, the '#' and four digits make 19 bytes against the 16 allowed. The
         // auto-increase box is ticked because the refusal concerns the new number to be made from
         // this text.
         Edit(kSerial2Field)->setText(QStringLiteral("ABCDEFGHIJKLMN#0001"));
         Control<QAbstractButton>(client(), kAutoIncreaseCheck)->setChecked(true);
         Click(RowOf(Param::Serial2).writeId);
         // Puts the box back and leaves a short serial number, so the cases that follow do not
         // start with the one that was refused.
         Control<QAbstractButton>(client(), kAutoIncreaseCheck)->setChecked(false);
         Edit(kSerial2Field)->setText(QStringLiteral("AB#0001"));
       },
       connected + "  |  SET_SERIAL_2: The new serial number 2 has 19 bytes, more than the 16 bytes the tester "
                   "keeps; shorten the prefix",
       QStringLiteral("The new serial number 2 has 19 bytes, more than the 16 bytes the tester keeps; shorten the prefix")},
      {"a read the tester does not answer",
       [&] {
         // Stays in force after this case; the baseline case that follows relies on it, and the
         // one after that lifts it.
         sim.SetMuted(0, true);
         Click(RowOf(Param::FwVer).readId);
       },
       mute + "  |  GET_FW_VER: no answer from the tester", {}},
      {"baseline OK, the tester mute",
       [&] {
         // The first function opens the dialog by a click on the grid and the second works on it
         // while it is open. accept() stands for the OK button, and the page is saved even though
         // the tester is silent: all six commands go unanswered, hence 0/6. An ASSERT inside this
         // lambda leaves the lambda, not the test, so the checks of the loop still run.
         ASSERT_TRUE(DriveModal<CBaseLineDlg>([&] { emit dlg.Grid().clicked(); }, [&](CBaseLineDlg& d) {
           ExpectEnglishAndWhole(&d);
           d.accept();
         }));
       },
       mute + "  |  Page 0 saved, but not written to the tester: 0/6 done; no answer to SET_MASK, "
                   "SET_THRESHOLDHIGH, SET_THRESHOLDLOW, SET_REFDATA, SET_RANGE_MAX, SET_RANGE_MIN",
       {}},
      {"baseline OK",
       [&] {
         // Unmuting alone would leave the window with its "does not answer" line; Connect() brings
         // back the connected state that this and the later expected texts begin with.
         sim.SetMuted(0, false);
         Connect();
         ASSERT_TRUE(DriveModal<CBaseLineDlg>([&] { emit dlg.Grid().clicked(); }, [&](CBaseLineDlg& d) { d.accept(); }));
         // The page write has begun on the link thread; the status line shows it until it is done.
         EXPECT_EQ(dlg.StatusText(), connected + "  |  Page 0 write…");
         dlg.WaitIdleForTest();
       },
       connected + "  |  Page 0 written to the tester", {}},
      {"a configuration loaded",
       [&] {
         // The prompts object answers the file chooser: openPath is the file it picks, and
         // lastTitle and lastFilter keep what the window asked with, so the chooser's texts can be
         // checked without a real one.
         prompts.openPath = QString::fromStdString(config);
         TriggerMenu("32771");
         EXPECT_EQ(prompts.lastTitle, "Load configuration file (current format: GLOBAL section and pages)");
         EXPECT_FALSE(HasChinese(prompts.lastFilter)) << prompts.lastFilter.toStdString();
       },
       connected + "  |  Configuration loaded, page 0 written to the tester", {}},
      {"a configuration refused",
       [&] {
         // The same sentence is expected in two places: in a message box on its own, and in the
         // status line behind the connection text.
         prompts.openPath = QString::fromStdString(refused);
         TriggerMenu("32771");
       },
       connected + "  |  Configuration file “" + QString::fromStdString(refused) +
           "” not loaded: the file asks for -1 columns and 2 rows; columns and rows cannot be negative.",
       "Configuration file “" + QString::fromStdString(refused) +
           "” not loaded: the file asks for -1 columns and 2 rows; columns and rows cannot be negative."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that the checks on an empty list and on the last message see
    // nothing left over from the case before.
    prompts.messages.clear();
    c.act();
    // Most actions return while their work is still on the link thread; the final status line
    // exists once that thread is idle.
    dlg.WaitIdleForTest();
    EXPECT_EQ(dlg.StatusText(), c.status);
    if (c.message.isEmpty()) {
      // front() is evaluated only when the expectation fails, that is when there is a message, so
      // it is not called on an empty list.
      EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().toStdString();
    } else {
      // An ASSERT, because back() on an empty list would be undefined. The last box is compared in
      // full; earlier ones in the same case only have to be free of Chinese.
      ASSERT_FALSE(prompts.messages.empty());
      EXPECT_EQ(prompts.messages.back(), c.message);
    }
    for (const QString& m : prompts.messages) EXPECT_FALSE(HasChinese(m)) << m.toStdString();
    // Repeated after each case since the status line differs in length every time, and a long one
    // may not fit where a short one did.
    ExpectEnglishAndWhole(&dlg, CommandNames());
  }
}

TEST_F(EnglishMainWindow, ProgressOfARunningActionInEnglish) {
  Connect();
  // Pressed on the button itself with no wait after it, so that the window can be seen while the
  // action is running; waiting first would leave just the final "done" line to look at.
  Button(RowOf(Param::FwVer).writeId)->click();
  // Set before the action leaves for the link thread; the window shows it until the result is back.
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("Tester connected: sim:0  |  SET_FW_VER in progress…"));
  EXPECT_FALSE(Button(kAllSetButton)->isEnabled());
  dlg.WaitIdleForTest();
  EXPECT_EQ(dlg.StatusText(), QStringLiteral("Tester connected: sim:0  |  SET_FW_VER: done"));
}

// Saves to a path that can be written, then loads from one that does not exist, and checks the
// chooser titles, the status line and the message box on the way.
TEST_F(EnglishMainWindow, ParameterFileSavedAndRefused) {
  prompts.savePath = QString::fromStdString(dir.PathText("p.ini"));
  TriggerMenu("32774");
  EXPECT_EQ(prompts.lastTitle, "Save parameters (PARAMETER section)");
  EXPECT_FALSE(HasChinese(dlg.StatusText())) << dlg.StatusText().toStdString();
  EXPECT_TRUE(dlg.StatusText().contains(prompts.savePath)) << dlg.StatusText().toStdString();

  // No file of this name was ever written to the temporary folder, so the load has to fail.
  prompts.openPath = QString::fromStdString(dir.PathText("none.ini"));
  TriggerMenu("32775");
  EXPECT_EQ(prompts.lastTitle, "Load parameters (PARAMETER section)");
  // The list has not been cleared since the test began, so a count of one also says that the
  // successful save showed no box.
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].startsWith("Parameters not loaded:")) << prompts.messages[0].toStdString();
  EXPECT_FALSE(HasChinese(dlg.StatusText())) << dlg.StatusText().toStdString();
}

TEST_F(EnglishMainWindow, AboutBoxFromTheMenu) {
  // The second function receives the box while it is open, so its title, texts and picture are
  // taken on screen.
  ASSERT_TRUE(DriveModal<CAboutDlg>([&] { TriggerMenu("57664"); }, [&](CAboutDlg& about) {
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Sondrix"));
    ExpectEnglishAndWhole(&about);
    Keep(about, "about-en.png");
  }));
}

TEST_F(EnglishMainWindow, RecordsWindowWithARunOnBothTabs) {
  const std::string db = dir.PathText("records.sqlite");
  // The dialog takes ownership of the recorder. It is set before Connect() so that recording is
  // already in place when the tester appears.
  dlg.SetRecorder(std::make_unique<StationRecorder>(RecordingSetup{db, "line-3", "li"}));
  Connect();
  // Five ticks on a tester that stays plugged in make one run, not five, as the single table row
  // and "tests 1" below show. Each tick is finished before the next begins.
  for (int i = 0; i < 5; ++i) {
    dlg.OnTimer2Tick();
    dlg.WaitIdleForTest();
  }
  TriggerMenu("records");
  RecordsWindow* window = dlg.Records();
  ASSERT_NE(window, nullptr);
  // The window is already open when the run ends. The result passes through three stages, each
  // waited for in turn: the link thread, the record writer, and the events that bring it to the
  // window. Leaving one out could find the table still empty.
  sim.Unplug(0);
  dlg.OnTimer1Tick();
  dlg.WaitIdleForTest();
  dlg.Recorder()->Writer()->Flush();
  QApplication::processEvents();
  // An ASSERT because row 0 is opened further down and has to exist.
  ASSERT_EQ(window->RunsTable()->rowCount(), 1);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Production record"));
  EXPECT_TRUE(window->CountsLabel()->text().startsWith("Today: tests 1  units 1  passed 1  failed 0")) << window->CountsLabel()->text().toStdString();
  // The start time of the shift follows here and is not a fixed text, so the comparison stops
  // before it.
  EXPECT_TRUE(window->ShiftLabel()->text().startsWith("This shift (from ")) << window->ShiftLabel()->text().toStdString();
  EXPECT_EQ(window->NextButton()->text(), QStringLiteral("Next page"));
  ExpectEnglishAndWhole(window);
  Keep(*window, "records-en.png");

  // A run whole, in a window of its own.
  window->RunsTable()->cellDoubleClicked(0, 0);
  // Opening the run asks for its record again, so the writer and the event queue are drained once
  // more before the new window is looked for.
  dlg.Recorder()->Writer()->Flush();
  QApplication::processEvents();
  // Found by its object name among the children of the records window; renaming that object, or
  // giving it another parent, makes this null.
  auto* run = window->findChild<QDialog*>(QStringLiteral("run"));
  ASSERT_NE(run, nullptr);
  EXPECT_TRUE(run->windowTitle().startsWith("Test record ")) << run->windowTitle().toStdString();
  const auto* view = run->findChild<QPlainTextEdit*>();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(HasChinese(view->toPlainText())) << view->toPlainText().toStdString();
  for (const char* label : {"Run ID  ", "Serial number 1  ", "Unit code  ", "Started  ", "ch  masked  low  high",
                            "Events"})
    EXPECT_TRUE(view->toPlainText().contains(QLatin1String(label))) << label << "\n" << view->toPlainText().toStdString();

  auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabs"));
  ASSERT_NE(tabs, nullptr);
  // Index 1 is the statistics tab. It has to be the current one before the check and the picture
  // below, which would otherwise see the table of runs.
  tabs->setCurrentIndex(1);
  // The record is read on the tab's worker: wait for that read (and the histogram's), then deliver.
  auto* statsTab = qobject_cast<stats::StatsTab*>(tabs->widget(1));
  ASSERT_NE(statsTab, nullptr);
  statsTab->WaitLoadsForTest();
  // The texts that came with the record ask the layout again; let it settle.
  QApplication::processEvents();
  ExpectEnglishAndWhole(window);
  Keep(*window, "records-statistics-en.png");
}

}  // namespace
}  // namespace sondrix
