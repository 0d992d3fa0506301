// The main dialog's menus: the configuration loaders, the parameter file, About, the record windows
// and, with --simulate, the simulator's menu. UI thread only.
#include "CSondrixDlg.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QFile>
#include <QMenuBar>

#include "CAboutDlg.h"
#include "ConfigFile.h"
#include "DialogParamFields.h"
#include "PageSetting.h"
#include "ParamFile.h"
#include "RunEvents.h"
#include "SimBackend.h"
#include "StationRecorder.h"

namespace sondrix {

namespace {

// What each file chooser says it is for: the two configuration loaders name the format they read.
constexpr const char* kTitleLoadConfig = QT_TRANSLATE_NOOP("CSondrixDlg", "载入配置文件（当前格式：GLOBAL 段与多页）");
// QT_TRANSLATE_NOOP only marks these literals for the translation tools; the actual lookup happens
// when a chooser opens, and it must use the same "CSondrixDlg" context to find the entry.
constexpr const char* kTitleLoadOldConfig = QT_TRANSLATE_NOOP("CSondrixDlg", "载入老版本配置文件（单页）");
constexpr const char* kTitleSaveParams = QT_TRANSLATE_NOOP("CSondrixDlg", "配置参数保存（PARAMETER 段）");
constexpr const char* kTitleLoadParams = QT_TRANSLATE_NOOP("CSondrixDlg", "配置参数载入（PARAMETER 段）");

// The simulator menu's random answer delay reaches past the default time-out.
constexpr int kSimJitterMs = 1500;

}  // namespace

// Builds the menus from one table, then wires the actions in a second pass that finds each one by
// its object name. A new row therefore needs a matching connect below, and its name must be set
// before the lookup runs.
void CSondrixDlg::BuildMenu() {
  struct Item {
    const char* menu;
    const char* text;
    int id;
  };
  // Rows of the same menu must stay next to each other, because a new menu is opened whenever the
  // title differs from the row before. The seven rows here give four menus.
  static constexpr Item kMenu129[] = {
      {QT_TRANSLATE_NOOP("CSondrixDlg", "文件(&F)"), QT_TRANSLATE_NOOP("CSondrixDlg", "载入(&L)"), 32771},
      {QT_TRANSLATE_NOOP("CSondrixDlg", "文件(&F)"), QT_TRANSLATE_NOOP("CSondrixDlg", "老版本配置载入"), 32772},
      {QT_TRANSLATE_NOOP("CSondrixDlg", "配置(&S)"), QT_TRANSLATE_NOOP("CSondrixDlg", "配置参数保存"), 32774},
      {QT_TRANSLATE_NOOP("CSondrixDlg", "配置(&S)"), QT_TRANSLATE_NOOP("CSondrixDlg", "配置参数载入"), 32775},
      {QT_TRANSLATE_NOOP("CSondrixDlg", "关于(&A)"), "About", 57664},
      {QT_TRANSLATE_NOOP("CSondrixDlg", "记录(&R)"), QT_TRANSLATE_NOOP("CSondrixDlg", "生产记录…"), 0},
      {QT_TRANSLATE_NOOP("CSondrixDlg", "记录(&R)"), QT_TRANSLATE_NOOP("CSondrixDlg", "工位视图…"), -1},
  };
  QMenu* current = nullptr;
  QString currentTitle;
  for (const Item& item : kMenu129) {
    const QString title = QCoreApplication::translate("CSondrixDlg", item.menu);
    // The comparison uses the translated title, so neighbouring rows whose titles translate alike
    // share one menu.
    if (current == nullptr || title != currentTitle) {
      current = menuBar_->addMenu(title);
      currentTitle = title;
    }
    QAction* action = current->addAction(QCoreApplication::translate("CSondrixDlg", item.text));
    // A positive id becomes its decimal text, such as "32771"; 0 becomes "records" and a negative
    // id "stationView". These names are the keys for the lookup below.
    action->setObjectName(item.id > 0 ? QString::number(item.id)
                                      : item.id == 0 ? QStringLiteral("records") : QStringLiteral("stationView"));
  }
  // findChild searches recursively, which it must, since the actions are children of the menus and
  // not of the menu bar itself. An unknown name yields null.
  auto command = [this](const char* id) { return menuBar_->findChild<QAction*>(QLatin1String(id)); };
  connect(command("32771"), &QAction::triggered, this, &CSondrixDlg::LoadConfigFile);
  connect(command("32772"), &QAction::triggered, this, &CSondrixDlg::LoadOldConfigFile);
  connect(command("32774"), &QAction::triggered, this, &CSondrixDlg::SaveParamFile);
  connect(command("32775"), &QAction::triggered, this, &CSondrixDlg::LoadParamFile);
  connect(command("57664"), &QAction::triggered, this, &CSondrixDlg::OnAbout);
  connect(command("records"), &QAction::triggered, this, &CSondrixDlg::OpenRecordsWindow);
  connect(command("stationView"), &QAction::triggered, this, &CSondrixDlg::OpenStationView);
}

// Adds one group of entries per simulated tester, with the tester's index in each object name. The
// handlers keep a reference to sim, so it must outlive this dialog's connections; the index is
// captured by value because the loop variable is gone by then.
void CSondrixDlg::BuildSimulatorMenu(SimBackend& sim) {
  QMenu* menu = menuBar_->addMenu(QCoreApplication::translate("CSondrixDlg", "模拟器"));
  menu->setObjectName(QStringLiteral("simulator"));
  for (std::size_t i = 0; i < sim.TesterCount(); ++i) {
    const QString name = QStringLiteral("#%1 ").arg(sim.Machine(i));
    QAction* plugged = menu->addAction(name + QCoreApplication::translate("CSondrixDlg", "测试仪已插入"));
    plugged->setObjectName(QStringLiteral("sim-plugged-%1").arg(i));
    plugged->setCheckable(true);
    // The tick is set before the handler is connected, so showing the present state does not
    // itself replug or unplug the tester.
    plugged->setChecked(sim.Plugged(i));
    connect(plugged, &QAction::toggled, this, [&sim, i](bool on) { on ? sim.Replug(i) : sim.Unplug(i); });
    QAction* muted = menu->addAction(name + QCoreApplication::translate("CSondrixDlg", "测试仪无应答"));
    muted->setObjectName(QStringLiteral("sim-muted-%1").arg(i));
    muted->setCheckable(true);
    muted->setChecked(sim.Muted(i));
    connect(muted, &QAction::toggled, this, [&sim, i](bool on) { sim.SetMuted(i, on); });
    // Answer delays, for trying the window against a slow tester.
    QMenu* delays = menu->addMenu(name + QCoreApplication::translate("CSondrixDlg", "应答延时"));
    // An action group is exclusive by default, so choosing one delay clears the others, including
    // the random one added after the loop.
    auto* group = new QActionGroup(delays);
    for (int ms : {0, 300, 1500}) {
      QAction* delay = delays->addAction(QStringLiteral("%1 ms").arg(ms));
      delay->setObjectName(QStringLiteral("sim-delay-%1-%2").arg(i).arg(ms));
      delay->setCheckable(true);
      // A fixed delay is ticked only when there is no jitter; a mixture such as 300 ms plus some
      // jitter leaves every entry unticked.
      delay->setChecked(sim.Faults(i).answerDelayMs == ms && sim.Faults(i).jitterMs == 0);
      group->addAction(delay);
      // Connected to triggered and not toggled: the entry losing its tick toggles too, and would
      // write its own delay as well.
      connect(delay, &QAction::triggered, this, [&sim, i, ms] {
        // Starts from the tester's current faults so that only the two timing values change and
        // its other settings survive.
        SimFaults f = sim.Faults(i);
        f.answerDelayMs = ms;
        f.jitterMs = 0;
        sim.SetFaults(i, f);
      });
    }
    // Delays that straddle the time-out: some answers in time, some late.
    QAction* jitter = delays->addAction(QCoreApplication::translate("CSondrixDlg", "随机 0–%1 ms").arg(kSimJitterMs));
    jitter->setObjectName(QStringLiteral("sim-jitter-%1").arg(i));
    jitter->setCheckable(true);
    // This entry means no fixed delay with jitter of 1500, which keeps it distinct from the fixed
    // 1500 ms entry, where the two values are swapped.
    jitter->setChecked(sim.Faults(i).answerDelayMs == 0 && sim.Faults(i).jitterMs == kSimJitterMs);
    group->addAction(jitter);
    connect(jitter, &QAction::triggered, this, [&sim, i] {
      SimFaults f = sim.Faults(i);
      f.answerDelayMs = 0;
      f.jitterMs = kSimJitterMs;
      sim.SetFaults(i, f);
    });
  }
}

// Reads the chosen file into PageTable and passes the grid size it gave to FinishConfigLoad. An
// empty path ends the action before anything is read or recorded.
void CSondrixDlg::LoadConfigFile() {
  const QString path = prompts_->OpenFileName(this, IniFileFilter(), QString::fromLatin1(kIniDefaultSuffix),
                                              QCoreApplication::translate("CSondrixDlg", kTitleLoadConfig));
  if (path.isEmpty()) return;
  const ConfigLoadResult r = ReadConfigFile(QFile::encodeName(path).toStdString(), PageTable);
  // Recorded for failed loads as well, with r.loaded telling the two apart.
  if (recorder_) recorder_->Event(records::ConfigLoadedEvent(QFile::encodeName(path).toStdString(), r.loaded, records::NowUtcMs()));
  FinishConfigLoad(r.message, r.loaded, r.cols, r.rows, true);
}

void CSondrixDlg::LoadOldConfigFile() {
  const QString path = prompts_->OpenFileName(this, IniFileFilter(), QString::fromLatin1(kIniDefaultSuffix),
                                              QCoreApplication::translate("CSondrixDlg", kTitleLoadOldConfig));
  if (path.isEmpty()) return;
  const ConfigLoadResult r = ReadOldConfigFile(QFile::encodeName(path).toStdString(), PageTable);
  if (recorder_) recorder_->Event(records::ConfigLoadedEvent(QFile::encodeName(path).toStdString(), r.loaded, records::NowUtcMs()));
  // The zeros are placeholders: with setGrid false they are never read, and the grid keeps its
  // present size.
  FinishConfigLoad(r.message, r.loaded, 0, 0, false);
}

// Shared end of both loaders. A failed load shows its message and stops, leaving the grid size
// alone and sending nothing to the tester.
void CSondrixDlg::FinishConfigLoad(const std::string& message, bool loaded, int cols, int rows, bool setGrid) {
  if (!loaded) {
    prompts_->Message(this, QString::fromStdString(message));
    ShowStatus(QString::fromStdString(message));
    return;
  }
  // The new size must be set before the page is worked out. A cell in row 1, column 2 shows page 1
  // × 4 + 2 = 6 with four columns, but page 7 with five.
  if (setGrid) {
    grid_.SetCols(static_cast<std::uint16_t>(cols));
    grid_.SetRows(static_cast<std::uint16_t>(rows));
  }
  // The loader leaves the selected cell alone; the current page follows the new column count.
  const int page = CurrentPageIndex();
  // Here arg fills only %1 with the page; %2 stays in the failure text until RunPageWrite's
  // completion puts the failed steps there. The call returns before the write has finished.
  RunPageWrite(page, QCoreApplication::translate("CSondrixDlg", "配置已载入，第 %1 页已写入测试仪").arg(page),
               QCoreApplication::translate("CSondrixDlg", "配置已载入，但第 %1 页未能写入测试仪：%2").arg(page));
}

void CSondrixDlg::SaveParamFile() {
  const QString path = prompts_->SaveFileName(this, IniFileFilter(), QString::fromLatin1(kIniDefaultSuffix),
                                              QCoreApplication::translate("CSondrixDlg", kTitleSaveParams));
  if (path.isEmpty()) return;
  // The qualifier is needed because this member hides the free function of the same name.
  const ParamFileResult r = sondrix::SaveParamFile(QFile::encodeName(path).toStdString(), *paramFields_);
  // Only a successful save changes the remembered file, which RunPanelAction uses to keep the next
  // serial number 2 under Auto Increase. After a failure the earlier path stays in force.
  if (r.ok) paramFile_ = QFile::encodeName(path).toStdString();
  ShowStatus(QString::fromUtf8(r.status));
  if (!r.ok) prompts_->Message(this, QString::fromUtf8(r.status));
}

void CSondrixDlg::LoadParamFile() {
  const QString path = prompts_->OpenFileName(this, IniFileFilter(), QString::fromLatin1(kIniDefaultSuffix),
                                              QCoreApplication::translate("CSondrixDlg", kTitleLoadParams));
  if (path.isEmpty()) return;
  const ParamFileResult r = sondrix::LoadParamFile(QFile::encodeName(path).toStdString(), *paramFields_);
  // A loaded file becomes the remembered one just as a saved one does, so later Auto Increase
  // updates go to it.
  if (r.ok) paramFile_ = QFile::encodeName(path).toStdString();
  ShowStatus(QString::fromUtf8(r.status));
  if (!r.ok) prompts_->Message(this, QString::fromUtf8(r.status));
}

void CSondrixDlg::OnAbout() {
  CAboutDlg about(this);
  // exec runs its own event loop, so timer polls and link results are still handled while the box
  // is open.
  about.exec();
}

}  // namespace sondrix
