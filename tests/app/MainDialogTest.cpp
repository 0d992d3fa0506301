// The main dialog as an operator meets it: its controls, menu, start-up state and the machine number.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>

#include "CAboutDlg.h"
#include "CSondrixApp.h"
#include "CSondrixDlg.h"
#include "DialogTemplate.h"
#include "PageSetting.h"
#include "SimBackend.h"

using namespace sondrix;

namespace {

// One row of the expected layout. `text` is compared for buttons and check boxes alone, so the
// blank text of the line edit 1071 is never checked. In `pixels` halves round up: 285 units give
// 427.5, hence 428.
struct ControlExpectation {
  int id;
  const char* text;
  QRect pixels;  // dialog units × 1.5, rounded
  bool visible;
  bool enabled;
};

// The backend must stay declared before the dialog: the dialog is built on it, and members are
// destroyed in reverse order, so the dialog goes first. No test here shows `dlg` or runs an event
// loop, so its timers count as active but their ticks do not arrive and the start-up state stands
// still.
class MainDialogTest : public ::testing::Test {
 protected:
  SimBackend sim;
  CSondrixDlg dlg{sim};
  QWidget* client() { return dlg.Client(); }
};

}  // namespace

TEST_F(MainDialogTest, StartsWithTitleMachineZeroAndOneCellOfPageZero) {
  EXPECT_EQ(dlg.windowTitle(), "Sondrix");
  EXPECT_EQ(Control<QLineEdit>(client(), 1071)->text(), "0");
  EXPECT_EQ(dlg.MachineNumber(), 0);
  // A tester is plugged into nothing yet from the dialog's view: only a search started by a tick
  // of the first timer can connect it.
  EXPECT_TRUE(dlg.Disconnected());
  EXPECT_TRUE(dlg.Timer1().isActive());
  // The slow timer paces the search for the tester, the fast one the live readings. Both run from
  // construction on, without waiting for the window to be shown.
  EXPECT_EQ(dlg.Timer1().interval(), 1000);
  EXPECT_TRUE(dlg.Timer2().isActive());
  EXPECT_EQ(dlg.Timer2().interval(), 150);

  CColorBar& grid = dlg.Grid();
  EXPECT_EQ(grid.GetCols(), 1);
  EXPECT_EQ(grid.GetRows(), 1);
  EXPECT_TRUE(grid.RefreshEnabled());
  const PageSetting defaults = DefaultPage();
  EXPECT_EQ(grid.GetRangeMax(0, 0), defaults.RangeMax);
  EXPECT_EQ(grid.GetRangeMin(0, 0), defaults.RangeMin);
  // One buffer serves three getters, so each comparison has to follow its own call. The defaults
  // differ (1100 high, 500 low, 700 reference), so a getter that wrote nothing would leave the
  // previous values, or the initial zeros, and fail.
  GridModel::Ints ints{};
  grid.GetThresholdHigh(0, 0, ints);
  EXPECT_EQ(ints, defaults.ThresholdHigh);
  grid.GetThresholdLow(0, 0, ints);
  EXPECT_EQ(ints, defaults.ThresholdLow);
  grid.GetRefData(0, 0, ints);
  EXPECT_EQ(ints, defaults.RefData);
  // Starts as zeros while the default mask holds ones, so a getter that leaves the buffer
  // untouched is noticed.
  GridModel::Bytes mask{};
  grid.GetMask(0, 0, mask);
  EXPECT_EQ(mask, defaults.Mask);
  EXPECT_EQ(PageTable[49], defaults);
}

TEST_F(MainDialogTest, GridTakesThePlaceOfControl1046) {
  CColorBar& grid = dlg.Grid();
  EXPECT_TRUE(grid.IsAttached());
  EXPECT_EQ(grid.parentWidget(), client());
  // The template's rectangle in pixels: 10, 5, 375 and 205 units times 1.5 are 15, 7.5, 562.5 and
  // 307.5, with halves rounded up. The client size below equals it, so the grid may not lose space
  // to a frame.
  EXPECT_EQ(grid.geometry(), QRect(15, 8, 563, 308));
  EXPECT_EQ(grid.ClientWidth(), 563);
  EXPECT_EQ(grid.ClientHeight(), 308);
  // The grid must also answer to the id of the control it replaces, since lookups by id go on
  // using 1046.
  EXPECT_EQ(Control<CColorBar>(client(), 1046), &grid);
  EXPECT_EQ(client()->size(), QSize(588, 720));
}

TEST_F(MainDialogTest, EveryControlInItsPlace) {
  const ControlExpectation expected[] = {
      {1, "确定", {510, 645, 75, 21}, true, true},
      {2, "取消", {428, 645, 75, 21}, true, true},
      {1003, "", {465, 428, 113, 45}, false, true},
      {1012, "GET_SERIAL_1", {15, 330, 120, 21}, true, true},
      {1015, "SET_SERIAL_2", {300, 353, 120, 21}, true, true},
      {1035, "SET_FW_LCD_STRING", {435, 270, 120, 21}, false, false},
      {1036, "SET_FW_LED_STATUS", {435, 248, 120, 21}, false, false},
      {1037, "GET_FW_LED_STATUS", {435, 233, 120, 21}, false, false},
      {1040, "SET_RANGE_MAX", {300, 600, 120, 21}, true, true},
      {1041, "GET_RANGE_MAX", {15, 600, 120, 21}, true, true},
      {1007, "脱机每条通道显示", {143, 495, 150, 15}, true, true},
      {1067, "Auto Increase", {428, 353, 102, 15}, true, true},
      {1000, "All Set", {428, 488, 150, 51}, true, true},
      {1071, "", {428, 555, 60, 21}, true, true},
      {1001, "几号机", {503, 555, 75, 21}, true, true},
      {1072, "", {143, 668, 150, 21}, true, true},
      {1005, "Format", {428, 375, 75, 21}, true, true},
  };
  for (const ControlExpectation& e : expected) {
    QWidget* w = Control(client(), e.id);
    ASSERT_NE(w, nullptr) << e.id;
    EXPECT_EQ(w->geometry(), e.pixels) << e.id;
    // `isHidden()` tells whether the control itself was hidden. `isVisible()` would be false for
    // every control here, because the dialog has not been shown.
    EXPECT_EQ(!w->isHidden(), e.visible) << e.id;
    EXPECT_EQ(w->isEnabled(), e.enabled) << e.id;
    // Push buttons and check boxes both derive from QAbstractButton; other widgets skip the text
    // check.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_EQ(b->text(), QString::fromUtf8(e.text)) << e.id;
    }
  }
  // Every id of the template is present exactly once.
  const int ids[] = {1, 2, 1003, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022,
                     1023, 1024, 1025, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1039, 1040, 1041,
                     1042, 1043, 1044, 1045, 1046, 1047, 1048, 1049, 1050, 1051, 1052, 1053, 1007,
                     1055, 1056, 1059, 1060, 1061, 1063, 1067, 1000, 1071, 1001, 1002, 1072, 1004, 1005};
  // Each control carries its decimal id as object name. The search is recursive, so a second
  // widget with the same name anywhere below the client area gives 2, and a missing one gives 0.
  for (int id : ids) {
    EXPECT_EQ(client()->findChildren<QWidget*>(QString::number(id)).size(), 1) << id;
  }
}

TEST_F(MainDialogTest, TabOrderFollowsTheTemplateAndSkipsControlsWithoutTabStop) {
  // From "确定" the tab chain runs 2, 1012, 1013, then (1014, 1015 have no tab stop) 1016.
  QWidget* w = Control(client(), 1);
  std::vector<QString> chain;
  // The inner loop steps before it tests, so the starting button is not counted. Qt's focus chain
  // also holds widgets that Tab passes over, which is why those without the tab flag and hidden
  // ones are skipped by hand. The chain is a ring, so the loop ends as long as one widget
  // qualifies.
  for (int n = 0; n < 5; ++n) {
    do {
      w = w->nextInFocusChain();
    } while (!(w->focusPolicy() & Qt::TabFocus) || w->isHidden());
    chain.push_back(w->objectName());
  }
  EXPECT_EQ(chain, (std::vector<QString>{"2", "1012", "1013", "1016", "1017"}));
  EXPECT_FALSE(Control(client(), 1048)->focusPolicy() & Qt::TabFocus);
  EXPECT_FALSE(Control(client(), 1067)->focusPolicy() & Qt::TabFocus);
}

TEST_F(MainDialogTest, MenuBarItemsAndCommandIds) {
  const QList<QAction*> menus = dlg.MenuBar()->actions();
  // Stops the test on a wrong count, because the fixed indexes below would otherwise reach past
  // the list.
  ASSERT_EQ(menus.size(), 5);  // the fifth, "模拟器", is there with a simulated tester only
  EXPECT_EQ(menus[3]->text(), "记录(&R)");
  EXPECT_EQ(menus[4]->text(), "模拟器");
  EXPECT_EQ(menus[0]->text(), "文件(&F)");
  EXPECT_EQ(menus[1]->text(), "配置(&S)");
  EXPECT_EQ(menus[2]->text(), "关于(&A)");
  // `menu` is an index into the menu bar and `id` the object name of the action. Most are the
  // command number as text; the production records use a word instead.
  const struct {
    int menu;
    const char* text;
    const char* id;
  } items[] = {{0, "载入(&L)", "32771"}, {0, "老版本配置载入", "32772"}, {1, "配置参数保存", "32774"},
               {1, "配置参数载入", "32775"}, {2, "About", "57664"}, {3, "生产记录…", "records"}};
  for (const auto& item : items) {
    QAction* a = dlg.MenuBar()->findChild<QAction*>(item.id);
    ASSERT_NE(a, nullptr) << item.id;
    EXPECT_EQ(a->text(), QString::fromUtf8(item.text));
    // `findChild` looks through the whole menu bar, so finding the action does not yet prove that
    // it sits in the right menu.
    EXPECT_TRUE(menus[item.menu]->menu()->actions().contains(a)) << item.id;
  }
}

TEST_F(MainDialogTest, AllSetIsTheDefaultButton) {
  // Enter presses the default button, so it must start All Set and not "确定", which closes the
  // dialog.
  EXPECT_TRUE(Control<QPushButton>(client(), 1000)->isDefault());
  EXPECT_FALSE(Control<QPushButton>(client(), 1)->isDefault());
}

TEST_F(MainDialogTest, MachineNumberIsTakenOnlyByTheButton) {
  auto* edit = Control<QLineEdit>(client(), 1071);
  edit->setText("3");
  EXPECT_EQ(dlg.MachineNumber(), 0);  // typing alone changes nothing

  // The text is read as a leading number: blanks in front are skipped and reading stops at the
  // first character that does not fit, so " 42x" gives 42, while "abc" and empty text give 0. Too
  // large a number is held at the 32-bit maximum. Values outside 0..9 are stored as they are; no
  // range check happens at this point.
  const struct {
    const char* text;
    int value;
  } cases[] = {{"3", 3}, {"12", 12}, {"-1", -1}, {"abc", 0}, {" 42x", 42},
               {"99999999999", 2147483647}, {"", 0}};
  for (const auto& c : cases) {
    edit->setText(QString::fromUtf8(c.text));
    Control<QPushButton>(client(), 1001)->click();
    EXPECT_EQ(dlg.MachineNumber(), c.value) << c.text;
  }
}

TEST_F(MainDialogTest, OkCancelAndEscapeEndTheDialog) {
  for (int id : {1, 2}) {
    CSondrixDlg d(sim);
    // Shown first, since a dialog that was never visible would pass the check below without being
    // closed.
    d.show();
    Control<QPushButton>(d.Client(), id)->click();
    EXPECT_FALSE(d.isVisible()) << id;
    EXPECT_EQ(d.result(), id == 1 ? QDialog::Accepted : QDialog::Rejected);
  }
  CSondrixDlg d(sim);
  d.show();
  // Sent straight to the dialog, so it is handled before `sendEvent` returns and needs neither
  // keyboard focus nor an event loop.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&d, &esc);
  EXPECT_FALSE(d.isVisible());
}

// The built program, for what it answers before any window opens.
TEST(Program, VersionIsTheProjectsAndAStateFileNeedsSimulation) {
  // Null skips a check, whereas an empty `out` demands that nothing is printed: the usage errors
  // must go to the error stream alone and exit with 2. A timeout of 5 lies below the lower bound
  // of 50.
  const struct {
    QStringList args;
    int exitCode;
    const char* out;  // exactly, or null
    const char* err;  // contained, or null
  } cases[] = {
      {{"--version"}, 0, "Sondrix " SONDRIX_PROJECT_VERSION "\n", nullptr},
      {{"--sim-state", "/nonexistent/state.ini"}, 2, "", "sondrix: --sim-state 需要与 --simulate 同用"},
      {{"--lang", "en", "--sim-state", "/nonexistent/state.ini"}, 2, "", "sondrix: --sim-state needs --simulate"},
      {{"--timeout", "5"}, 2, "", "sondrix: --timeout 需要 50..10000 的毫秒数"},
      {{"--lang", "en", "--timeout", "5"}, 2, "", "sondrix: --timeout takes milliseconds 50..10000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess program;
    program.start(QStringLiteral(SONDRIX_GUI), c.args);
    // False when the program could not be started as well as when it is still running after a
    // minute, for instance because a window opened instead of an answer.
    ASSERT_TRUE(program.waitForFinished(60000));
    // Checked beside the exit code because that code means nothing after a crash.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.exitCode);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    if (c.out) {
      EXPECT_EQ(out, QString::fromUtf8(c.out));
    }
    if (c.err) {
      EXPECT_TRUE(err.contains(QString::fromUtf8(c.err))) << err.toStdString();
    }
  }
}

// Help and version on a machine without a display (a build server, an ssh session): no window system
// is asked for, so nothing aborts. The environment names no display and no platform at all.
TEST(Program, HelpAndVersionWorkWithoutADisplay) {
  const struct {
    QStringList args;
    const char* out;  // contained
  } cases[] = {
      {{"--version"}, "Sondrix " SONDRIX_PROJECT_VERSION "\n"},
      {{"-v"}, "Sondrix " SONDRIX_PROJECT_VERSION "\n"},
      {{"--help"}, "--simulate <M,M...>"},
      {{"-h"}, "--allow-reissue"},
      {{"--lang", "en", "--help"}, "--sim-state <FILE>"},
      {{"--help-all"}, "--version"},
      // --simulate alone takes no value, so what follows it is still an option.
      {{"--simulate", "--version"}, "Sondrix " SONDRIX_PROJECT_VERSION "\n"},
  };
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // QT_QPA_PLATFORM has to go too: with a value such as "offscreen" inherited from the test run,
  // the program could start without a display and the test would prove nothing. The rest of the
  // environment stays, so libraries are still found.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
    env.remove(QString::fromLatin1(name));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(SONDRIX_GUI), c.args);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QString::fromUtf8(c.out))) << out.toStdString() << program.readAllStandardError().toStdString();
  }
}

// The --lang scan before Qt starts and the option parser read one table: every option that the usage
// text shows with a value keeps the next word as that value, even when it reads "--lang" (a scan that
// did not know the option would take it as --lang and stop with a usage error). --simulate is the one
// whose value may only be joined, so what follows it is read as an option.
TEST(Program, TheLangScanKnowsEveryOptionWithAValue) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
    env.remove(QString::fromLatin1(name));
  // Returns the exit code, or -1 when the program did not start, ran over a minute or crashed; no
  // expected code is -1. `out` receives standard output followed by the error stream, and is left
  // alone if the wait fails.
  auto run = [&env](const QStringList& args, QString* out) {
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(SONDRIX_GUI), args);
    if (!program.waitForFinished(60000)) return -1;
    *out = QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
  };
  QString help;
  ASSERT_EQ(run({QStringLiteral("--help")}, &help), 0) << help.toStdString();
  QStringList withValue;
  QStringList switches;
  // Matches an indented usage line with at most one short form before the long name. "
  // --sim-state <FILE>" captures "sim-state" and " <FILE>"; "  -v, --version" captures "version"
  // and leaves the second group empty, which makes it a switch.
  static const QRegularExpression option(QStringLiteral("^\\s+(?:-\\w, )?--([\\w-]+)( <[^>]+>)?"));
  for (const QString& line : help.split(QLatin1Char('\n'))) {
    const QRegularExpressionMatch m = option.match(line);
    if (m.hasMatch()) (m.hasCaptured(2) ? withValue : switches) << QStringLiteral("--") + m.captured(1);
  }
  // Guards the loops below: if the layout of the usage text changed and the pattern matched
  // nothing, they would run over empty lists and pass.
  EXPECT_GE(withValue.size(), 10) << help.toStdString();
  EXPECT_TRUE(switches.contains(QStringLiteral("--allow-reissue"))) << help.toStdString();
  for (const QString& name : withValue) {
    SCOPED_TRACE(name.toStdString());
    const bool joinedOnly = name == QLatin1String("--simulate");
    EXPECT_EQ(CSondrixApp::OptionTakesValue(name.toStdString()), !joinedOnly);
    if (joinedOnly) continue;
    QString out;
    // With the option known, "--lang" is swallowed as its value and "--version" is answered with
    // exit code 0. The version must be answered before values are judged, or an option that checks
    // its value would reject "--lang" here.
    EXPECT_EQ(run({name, QStringLiteral("--lang"), QStringLiteral("--version")}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Sondrix " SONDRIX_PROJECT_VERSION))) << out.toStdString();
  }
  for (const QString& name : switches) EXPECT_FALSE(CSondrixApp::OptionTakesValue(name.toStdString())) << name.toStdString();
  // Only the whole word names an option that takes the next one.
  for (const char* word : {"--trace=t.txt", "trace", "-trace", "--", "--lang", ""})
    EXPECT_FALSE(CSondrixApp::OptionTakesValue(word)) << word;
}

TEST(AboutDialog, VersionHistoryByteForByte) {
  // Every entry is preceded by CR LF, newest first, so the text begins with a line break and does
  // not end with one.
  const QByteArray expected =
      "\r\nV1.0.0.3/2012.05.08/修改部分参数错误"
      "\r\nV1.0.0.2/2012.05.05/修改更新数据问题，增加基准值设置，增加参数保存。自动递增；"
      "\r\nV1.0.0.1/2012.05.03/增加部分命令"
      "\r\nV1.0.0.0/2012.04.30/初始版本";
  CAboutDlg about;
  EXPECT_EQ(about.VersionHistory().toUtf8(), expected);
  EXPECT_EQ(about.windowTitle(), "关于 Sondrix");
  auto* edit = Control<QPlainTextEdit>(&about, 1068);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isReadOnly());
  // The edit turns each CR LF into a single line feed, so the exact bytes can be compared on the
  // dialog's own string only, not on the widget's text.
  EXPECT_TRUE(edit->toPlainText().startsWith('\n'));  // the empty first line
  EXPECT_EQ(edit->geometry(), QRect(23, 75, 308, 248));
  EXPECT_EQ(Control<QPushButton>(&about, 1)->text(), "确定");
  EXPECT_EQ(about.size(), QSize(353, 345));
}

// Both boxes exist at once. If building one added its entries to text left by an earlier one, the
// second history would be longer than the first.
TEST(AboutDialog, AFreshBoxForEveryOpening) {
  CAboutDlg a;
  CAboutDlg b;
  EXPECT_EQ(a.VersionHistory(), b.VersionHistory());
}
