#include "CSondrixDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include <QActionGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QPointer>
#include <chrono>
#include <optional>
#include <algorithm>
#include <map>
#include <set>

#include "SimulatedTester.h"
#include "ConfigFile.h"
#include "Gbk.h"
#include "MemoryParamFields.h"
#include "ParamFile.h"
#include "ParamPanel.h"
#include "ParamRows.h"
#include "CAboutDlg.h"
#include "CBaseLineDlg.h"
#include "DialogTemplate.h"
#include "ExitOrder.h"
#include "LinkLineSerials.h"
#include "PageCells.h"
#include "PageSetting.h"
#include "PageTransfer.h"
#include "ParamWork.h"
#include "RecordSerialIssuer.h"
#include "RecordsWindow.h"
#include "RunEvents.h"
#include "StationRecorder.h"
#include "StationView.h"
#include "SimBackend.h"
#include "TextRules.h"

namespace sondrix {

namespace {

using K = ControlKind;

// Dialog 102, in template (and tab) order.
constexpr ControlSpec kDialog102[] = {
    {1, K::DefPushButton, QT_TRANSLATE_NOOP("CSondrixDlg", "确定"), 340, 430, 50, 14, kTab},
    {2, K::PushButton, QT_TRANSLATE_NOOP("CSondrixDlg", "取消"), 285, 430, 50, 14, kTab},
    {1003, K::EditMultiDigits, "", 310, 285, 75, 30, kHidden | kTab},
    {1012, K::PushButton, "GET_SERIAL_1", 10, 220, 80, 14, kTab},
    {1013, K::PushButton, "SET_SERIAL_1", 200, 220, 80, 14, kTab},
    {1014, K::PushButton, "GET_SERIAL_2", 10, 235, 80, 14, 0},
    {1015, K::PushButton, "SET_SERIAL_2", 200, 235, 80, 14, 0},
    {1016, K::PushButton, "GET_FW_VER", 10, 250, 80, 14, kTab},
    {1017, K::PushButton, "SET_FW_VER", 200, 250, 80, 14, kTab},
    {1018, K::PushButton, "GET_FW_YEAR", 10, 265, 80, 14, kTab},
    {1019, K::PushButton, "SET_FW_YEAR", 200, 265, 80, 14, kTab},
    {1020, K::PushButton, "GET_FW_MONTH", 10, 280, 80, 14, kTab},
    {1021, K::PushButton, "SET_FW_MONTH", 200, 280, 80, 14, kTab},
    {1022, K::PushButton, "GET_FW_DATE", 10, 295, 80, 14, kTab},
    {1023, K::PushButton, "SET_FW_DATE", 200, 295, 80, 14, kTab},
    {1024, K::PushButton, "GET_FW_AUTHOR", 10, 340, 80, 14, kTab},
    {1025, K::PushButton, "SET_FW_AUTHOR", 200, 340, 80, 14, kTab},
    {1031, K::PushButton, "GET_FW_LCD_LOGO", 10, 385, 80, 14, kTab},
    {1032, K::PushButton, "SET_FW_LCD_LOGO", 200, 385, 80, 14, kTab},
    {1033, K::PushButton, "GET_RAWDATA_SPEED", 10, 310, 80, 14, kTab},
    {1034, K::PushButton, "SET_RAWDATA_SPEED", 200, 310, 80, 14, kTab},
    {1035, K::PushButton, "SET_FW_LCD_STRING", 290, 180, 80, 14, kHidden | kDisabled | kTab},
    {1036, K::PushButton, "SET_FW_LED_STATUS", 290, 165, 80, 14, kHidden | kDisabled | kTab},
    {1037, K::PushButton, "GET_FW_LED_STATUS", 290, 155, 80, 14, kHidden | kDisabled | kTab},
    {1039, K::PushButton, "GET_FW_RUNOFF_TYPE", 10, 325, 80, 14, kTab},
    {1040, K::PushButton, "SET_RANGE_MAX", 200, 400, 80, 14, kTab},
    {1041, K::PushButton, "GET_RANGE_MAX", 10, 400, 80, 14, kTab},
    {1042, K::PushButton, "GET_RANGE_MIN", 10, 415, 80, 14, kTab},
    {1043, K::PushButton, "SET_RANGE_MIN", 200, 415, 80, 14, kTab},
    {1044, K::PushButton, "GET_DEVICE_TYPE", 10, 430, 80, 14, kTab},
    {1045, K::PushButton, "SET_DEVICE_TYPE", 200, 430, 80, 14, kTab},
    {1046, K::Frame, "", 10, 5, 375, 205, 0},
    {1047, K::Edit, "", 95, 220, 100, 14, kTab},
    {1048, K::Edit, "", 95, 235, 100, 14, 0},
    {1049, K::Edit, "", 95, 250, 100, 14, kTab},
    {1050, K::Edit, "", 95, 265, 100, 14, kTab},
    {1051, K::Edit, "", 95, 280, 100, 14, kTab},
    {1052, K::Edit, "", 95, 295, 100, 14, kTab},
    {1053, K::Edit, "", 95, 310, 100, 14, kTab},
    {1007, K::CheckBox, QT_TRANSLATE_NOOP("CSondrixDlg", "脱机每条通道显示"), 95, 330, 100, 10, kTab},
    {1055, K::PushButton, "SET_FW_RUNOFF_TYPE", 200, 325, 80, 14, kTab},
    {1056, K::Edit, "", 95, 340, 100, 14, kTab},
    {1059, K::Edit, "", 95, 385, 100, 14, kTab},
    {1060, K::Edit, "", 95, 400, 100, 14, kTab},
    {1061, K::Edit, "", 95, 415, 100, 14, kTab},
    {1063, K::Edit, "", 95, 430, 100, 14, kTab},
    {1067, K::CheckBox, "Auto Increase", 285, 235, 68, 10, 0},
    {1000, K::DefPushButton, "All Set", 285, 325, 100, 34, kTab},
    {1071, K::Edit, "", 285, 370, 40, 14, kTab},
    {1001, K::PushButton, QT_TRANSLATE_NOOP("CSondrixDlg", "几号机"), 335, 370, 50, 14, kTab},
    {1002, K::PushButton, "GET_FW_USER_ID", 10, 445, 80, 14, kTab},
    {1072, K::Edit, "", 95, 445, 100, 14, kTab},
    {1004, K::PushButton, "SET_FW_USER_ID", 200, 445, 80, 14, kTab},
    {1005, K::PushButton, "Format", 285, 250, 50, 14, kTab},
};

// What each file chooser says it is for: the two configuration loaders name the format they read.
constexpr const char* kTitleLoadConfig = QT_TRANSLATE_NOOP("CSondrixDlg", "载入配置文件（当前格式：GLOBAL 段与多页）");
constexpr const char* kTitleLoadOldConfig = QT_TRANSLATE_NOOP("CSondrixDlg", "载入老版本配置文件（单页）");
constexpr const char* kTitleSaveParams = QT_TRANSLATE_NOOP("CSondrixDlg", "配置参数保存（PARAMETER 段）");
constexpr const char* kTitleLoadParams = QT_TRANSLATE_NOOP("CSondrixDlg", "配置参数载入（PARAMETER 段）");

// How long an action waits for the parameter file while another program (sondrix-cli) works on it;
// the link thread waits, never the window's.
constexpr std::chrono::milliseconds kParamFileWait{10000};

constexpr int kClientWidthDlu = 392;
constexpr int kClientHeightDlu = 480;

}  // namespace

// The parameter panel's fields as bytes of code page 936; the conversion happens here, at the edge.
// Each field keeps the bytes it was last given beside the text it shows, so bytes that no text can
// show (a double-byte character cut by the tester's 16-byte field) go back as they came; only what
// the operator typed since is converted. UI thread only.
class DialogParamFields : public ParamFields {
 public:
  explicit DialogParamFields(QWidget* client) : client_(client) {}
  std::string Text(int id) const override {
    const auto* edit = Control<QLineEdit>(client_, id);
    if (!edit) return std::string();
    const auto kept = bytes_.find(id);
    return kept != bytes_.end() ? ToGbkKeeping(edit->text(), kept->second) : ToGbk(edit->text());
  }
  void SetText(int id, const std::string& bytes) override {
    if (auto* edit = Control<QLineEdit>(client_, id)) {
      edit->setText(FromGbk(bytes));
      bytes_[id] = bytes;
    }
  }
  bool Checked(int id) const override {
    const auto* box = Control<QCheckBox>(client_, id);
    return box && box->isChecked();
  }
  void SetChecked(int id, bool checked) override {
    if (auto* box = Control<QCheckBox>(client_, id)) box->setChecked(checked);
  }

 private:
  QWidget* client_;
  std::map<int, std::string> bytes_;  // per field id: the bytes last set
};

namespace {
// The simulator menu's random answer delay reaches past the default time-out.
constexpr int kSimJitterMs = 1500;

// A copy of the panel's fields for an action on the link thread; remembers which fields the action
// set, so only those go back to the dialog (the operator may type into the others meanwhile).
class SnapshotFields : public MemoryParamFields {
 public:
  void SetText(int id, const std::string& bytes) override {
    MemoryParamFields::SetText(id, bytes);
    changedTexts.insert(id);
  }
  void SetChecked(int id, bool checked) override {
    MemoryParamFields::SetChecked(id, checked);
    changedChecks.insert(id);
  }
  void Take(const ParamFields& from) {
    for (const ParamRow& row : ParamRows) {
      if (row.kind == ParamKind::Check)
        MemoryParamFields::SetChecked(row.fieldId, from.Checked(row.fieldId));
      else
        MemoryParamFields::SetText(row.fieldId, from.Text(row.fieldId));
    }
    MemoryParamFields::SetChecked(kAutoIncreaseCheck, from.Checked(kAutoIncreaseCheck));
  }
  void GiveBack(ParamFields& to) const {
    for (int id : changedTexts) to.SetText(id, Text(id));
    for (int id : changedChecks) to.SetChecked(id, Checked(id));
  }
  std::set<int> changedTexts;
  std::set<int> changedChecks;
};

// What a panel action brings back from the link thread.
struct PanelOutcome {
  PanelResult result;
  std::optional<std::string> fileError;  // the parameter file could not keep serial number 2 after it was sent
  std::shared_ptr<SnapshotFields> fields;
  SessionUpdate update;
};

// What a page write brings back.
struct PageOutcome {
  std::vector<std::string> failed;
  std::vector<std::string> late;  // of `failed`: answered after the time-out
  SessionUpdate update;
};

}  // namespace

CSondrixDlg::CSondrixDlg(HidBackend& backend, ProtocolTrace* trace, QWidget* parent, int timeoutMs)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      icon_(SondrixIcon()),
      linkThread_(std::make_unique<LinkThread>(backend, trace, timeoutMs)),
      backend_(backend),
      trace_(trace),
      timeoutMs_(timeoutMs) {
  setWindowTitle(QStringLiteral("Sondrix"));
  setFont(DialogFont());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  menuBar_ = new QMenuBar(this);
  layout->setMenuBar(menuBar_);
  client_ = new QWidget(this);
  client_->setFixedSize(DluToPx(kClientWidthDlu), DluToPx(kClientHeightDlu));
  layout->addWidget(client_);
  // The status line sits under the template's area, so no control moves for it.
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setContentsMargins(DluToPx(10), 2, DluToPx(10), 4);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* statusRow = new QWidget(this);
  statusRow->setFixedWidth(client_->width());
  auto* statusLayout = new QHBoxLayout(statusRow);
  statusLayout->setContentsMargins(0, 0, DluToPx(10), 0);
  status_->setTextFormat(Qt::PlainText);
  statusLayout->addWidget(status_, 1);
  recordAlarm_ = new QLabel(statusRow);
  recordAlarm_->setObjectName(QStringLiteral("recordAlarm"));
  recordAlarm_->setStyleSheet(QStringLiteral("color: rgb(220,0,0); font-weight: bold"));
  recordAlarm_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  recordAlarm_->hide();
  // The line server's state: runs waiting for it and why, beside the connection's.
  lineState_ = new QLabel(statusRow);
  lineState_->setObjectName(QStringLiteral("lineState"));
  lineState_->setStyleSheet(QStringLiteral("color: rgb(176,96,0)"));
  lineState_->setTextFormat(Qt::PlainText);
  lineState_->hide();
  statusLayout->addWidget(lineState_);
  statusLayout->addWidget(recordAlarm_);
  layout->addWidget(statusRow);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  BuildControls(client_, kDialog102, "CSondrixDlg");
  BuildMenu();
  if (SimBackend* sim = SimulatedTester(&backend)) BuildSimulatorMenu(*sim);

  // "All Set" is the later of the two buttons with the default style, so it is the default
  // button: Enter in an edit runs it. "确定" shows as an ordinary button.
  Control<QPushButton>(client_, 1)->setDefault(false);
  Control<QPushButton>(client_, 1000)->setDefault(true);
  connect(Control<QPushButton>(client_, 1), &QPushButton::clicked, this, &QDialog::accept);
  connect(Control<QPushButton>(client_, 2), &QPushButton::clicked, this, &QDialog::reject);
  connect(Control<QPushButton>(client_, 1001), &QPushButton::clicked, this, &CSondrixDlg::OnMachineButton);

  connect(&grid_, &CColorBar::clicked, this, &CSondrixDlg::OpenBaselineDialog);
  paramFields_ = std::make_unique<DialogParamFields>(client_);
  ConnectPanelButtons();
  connect(&timer1_, &QTimer::timeout, this, &CSondrixDlg::OnTimer1Tick);
  connect(&timer2_, &QTimer::timeout, this, &CSondrixDlg::OnTimer2Tick);

  OnInitDialog();
}

CSondrixDlg::~CSondrixDlg() { Shutdown(); }

const StopOrder::Outcome& CSondrixDlg::Shutdown() {
  if (!exitOrder_) exitOrder_ = std::make_unique<StopOrder>(MakeExitOrder(*this));
  return exitOrder_->Run();
}

void CSondrixDlg::WaitIdleForTest() {
  // A result may post nothing new today, but loop in case one ever does.
  for (int round = 0; round < 100; ++round) {
    linkThread_->WaitIdle();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (linkThread_->Idle()) return;
  }
}

void CSondrixDlg::SetRecorder(std::unique_ptr<StationRecorder> recorder) { recorder_ = std::move(recorder); }

void CSondrixDlg::SetLineSerials(std::shared_ptr<LinkLineSerials> serials) {
  lineSerials_ = std::move(serials);
  // The line server is asked on the line's own thread; the link's wait for it ends as the link stops.
  if (lineSerials_) lineSerials_->StopWaitingWhen(linkThread_->CancelFlag());
}

std::shared_ptr<SerialIssuer> CSondrixDlg::SerialAuthority() {
  if (lineSerials_) return lineSerials_;
  if (!recordSerials_ && recorder_ && recorder_->On()) {
    const RecordingSetup& setup = recorder_->Setup();
    recordSerials_ = std::make_shared<station::RecordSerialIssuer>(setup.databasePath, setup.station, setup.allowReissue);
    // Its connection to the record file is opened on the link thread and closed there.
    linkThread_->AtEnd([serials = recordSerials_] { serials->Disconnect(); });
  }
  return recordSerials_;
}

QString CSondrixDlg::EndRecording() { return recorder_ ? recorder_->Exit() : QString(); }

QString CSondrixDlg::RecordAlarmText() const { return recordAlarm_->isVisible() || !recordAlarm_->text().isEmpty() ? recordAlarm_->text() : QString(); }

void CSondrixDlg::OpenRecordsWindow() {
  if (!recorder_) recorder_ = std::make_unique<StationRecorder>(RecordingSetup{});  // shows "recording off"
  if (!recordsWindow_) {
    recordsWindow_ = new RecordsWindow(*recorder_, *prompts_, this);
    recordsWindow_->SetShifts(stationSetup_.shifts);
  }
  recordsWindow_->show();
  recordsWindow_->raise();
}

void CSondrixDlg::BuildMenu() {
  struct Item {
    const char* menu;
    const char* text;
    int id;
  };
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
    if (current == nullptr || title != currentTitle) {
      current = menuBar_->addMenu(title);
      currentTitle = title;
    }
    QAction* action = current->addAction(QCoreApplication::translate("CSondrixDlg", item.text));
    action->setObjectName(item.id > 0 ? QString::number(item.id)
                                      : item.id == 0 ? QStringLiteral("records") : QStringLiteral("stationView"));
  }
  auto command = [this](const char* id) { return menuBar_->findChild<QAction*>(QLatin1String(id)); };
  connect(command("32771"), &QAction::triggered, this, &CSondrixDlg::LoadConfigFile);
  connect(command("32772"), &QAction::triggered, this, &CSondrixDlg::LoadOldConfigFile);
  connect(command("32774"), &QAction::triggered, this, &CSondrixDlg::SaveParamFile);
  connect(command("32775"), &QAction::triggered, this, &CSondrixDlg::LoadParamFile);
  connect(command("57664"), &QAction::triggered, this, &CSondrixDlg::OnAbout);
  connect(command("records"), &QAction::triggered, this, &CSondrixDlg::OpenRecordsWindow);
  connect(command("stationView"), &QAction::triggered, this, &CSondrixDlg::OpenStationView);
}

StationView* CSondrixDlg::OpenStationView() {
  if (stationView_) {
    stationView_->raise();
    stationView_->activateWindow();
    return stationView_;
  }
  // Let go of the tester: no more polls, and a unit that closes the handle (a search for no machine
  // number), whose result ends this dialog's run as a lost tester would.
  timer1_.stop();
  timer2_.stop();
  linkThread_->Run<SessionUpdate>(
      this, [](hiddata_ex& link) { return RunConnectionPoll(link, -1); },
      [this](SessionUpdate& u) { ApplyUpdate(u); });
  if (!recorder_) recorder_ = std::make_unique<StationRecorder>(RecordingSetup{});
  HubSetup setup = stationSetup_;
  setup.timeoutMs = timeoutMs_;
  stationView_ = new StationView(backend_, trace_, recorder_.get(), std::move(setup), *prompts_, nullptr);
  connect(stationView_, &StationView::closed, this, [this] {
    StationView* view = std::exchange(stationView_, nullptr);
    if (!view->StopHub()) stationViewAbandoned_ = true;
    view->deleteLater();
    timer1_.start();
    timer2_.start();
    OnTimer1Tick();
  });
  stationView_->show();
  return stationView_;
}

void CSondrixDlg::EndStationView() {
  delete std::exchange(stationView_, nullptr);  // its runs go to the record before the recorder ends
}

bool CSondrixDlg::StopLink() {
  bool ok = !stationViewAbandoned_;
  if (stationView_) ok = stationView_->StopHub() && ok;
  return linkThread_->Stop() && ok;
}

void CSondrixDlg::OnInitDialog() {
  MachineNumber_ = 0;
  // The window has no system menu on this platform, so no About item is added to one.
  setWindowIcon(icon_);
  // Precise: a coarse timer may tick 5 % early, which would bring two searches (and two possible
  // time-outs of a mute tester) closer than a second.
  timer1_.setTimerType(Qt::PreciseTimer);
  timer1_.start(1000);
  timer2_.start(150);

  grid_.Attach(1046, client_);
  grid_.EnableRefresh(1, true);
  grid_.SetCols(1);
  grid_.SetRows(1);
  ApplyPageDefaults();
  CopyPagesToGrid(PageTable, grid_, PageReadings::Keep);
  Control<QLineEdit>(client_, 1071)->setText(QString::number(MachineNumber_));
  Control<QPushButton>(client_, 1)->setFocus();
  session_.SetMachine(MachineNumber_);
  UpdateStatus();
  ShowPage0Liveness();
}

void CSondrixDlg::BuildSimulatorMenu(SimBackend& sim) {
  QMenu* menu = menuBar_->addMenu(QCoreApplication::translate("CSondrixDlg", "模拟器"));
  menu->setObjectName(QStringLiteral("simulator"));
  for (std::size_t i = 0; i < sim.TesterCount(); ++i) {
    const QString name = QStringLiteral("#%1 ").arg(sim.Machine(i));
    QAction* plugged = menu->addAction(name + QCoreApplication::translate("CSondrixDlg", "测试仪已插入"));
    plugged->setObjectName(QStringLiteral("sim-plugged-%1").arg(i));
    plugged->setCheckable(true);
    plugged->setChecked(sim.Plugged(i));
    connect(plugged, &QAction::toggled, this, [&sim, i](bool on) { on ? sim.Replug(i) : sim.Unplug(i); });
    QAction* muted = menu->addAction(name + QCoreApplication::translate("CSondrixDlg", "测试仪无应答"));
    muted->setObjectName(QStringLiteral("sim-muted-%1").arg(i));
    muted->setCheckable(true);
    muted->setChecked(sim.Muted(i));
    connect(muted, &QAction::toggled, this, [&sim, i](bool on) { sim.SetMuted(i, on); });
    // Answer delays, for trying the window against a slow tester.
    QMenu* delays = menu->addMenu(name + QCoreApplication::translate("CSondrixDlg", "应答延时"));
    auto* group = new QActionGroup(delays);
    for (int ms : {0, 300, 1500}) {
      QAction* delay = delays->addAction(QStringLiteral("%1 ms").arg(ms));
      delay->setObjectName(QStringLiteral("sim-delay-%1-%2").arg(i).arg(ms));
      delay->setCheckable(true);
      delay->setChecked(sim.Faults(i).answerDelayMs == ms && sim.Faults(i).jitterMs == 0);
      group->addAction(delay);
      connect(delay, &QAction::triggered, this, [&sim, i, ms] {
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

void CSondrixDlg::OnTimer1Tick() {
  UpdateStatus();  // an operation message may have run out
  if (!session_.BeginPoll(PollKind::Connection)) return;
  const int machine = MachineNumber_;
  linkThread_->Run<SessionUpdate>(
      this, [machine](hiddata_ex& link) { return RunConnectionPoll(link, machine); },
      [this](SessionUpdate& u) { ApplyUpdate(u); });
}

void CSondrixDlg::OnTimer2Tick() {
  if (!session_.BeginPoll(PollKind::Readings)) return;
  const int machine = MachineNumber_;
  linkThread_->Run<SessionUpdate>(
      this, [machine](hiddata_ex& link) { return RunReadingPoll(link, machine); },
      [this](SessionUpdate& u) { ApplyUpdate(u); });
}

void CSondrixDlg::ApplyUpdate(SessionUpdate& update) {
  session_.Apply(update, PageTable[0], LiveSession::Clock::now());
  if (update.kind == SessionUpdate::Kind::Connection) {
    setWindowTitle(session_.Connected() ? QCoreApplication::translate("CSondrixDlg", "#%1-设备已经连接").arg(MachineNumber_)
                                        : QCoreApplication::translate("CSondrixDlg", "#%1-设备已经断开").arg(MachineNumber_));
  }
  if (update.kind == SessionUpdate::Kind::Readings) CopyPagesToGrid(PageTable, grid_, PageReadings::Copy);
  ShowPage0Liveness();
  Record(update);
  UpdateStatus();
  emit sessionUpdated(update);
}

void CSondrixDlg::Record(const SessionUpdate& update) {
  if (!recorder_) return;
  if (update.kind == SessionUpdate::Kind::Connection) {
    if (!recorder_->OnSearch(update.machine, update.searched, update.link.found, update.link.path)) return;
    const std::string runId = recorder_->Tracker().Current()->runId;
    linkThread_->Run<records::IdentityValues>(
        this, [](hiddata_ex& link) { return records::ReadIdentityValues(link); },
        [this, runId](records::IdentityValues& values) {
          if (recorder_) recorder_->OnIdentity(runId, values);
        });
  } else if (update.kind == SessionUpdate::Kind::Readings) {
    recorder_->OnReadings(PageTable[0], update.readings.has_value() && update.page0Live);
  }
}

void CSondrixDlg::ShowPage0Liveness() {
  // Page r × cols + c is shown by cell (c, r); only cell (0, 0) shows page 0.
  if (grid_.GetCols() > 0 && grid_.GetRows() > 0) grid_.SetLive(0, 0, session_.Page0Live());
}

void CSondrixDlg::PostProgress(const QString& action, const CommandSpec& command, int step, int steps) {
  // Called on the link thread: only a queued call reaches the window.
  const QString text = steps > 0 ? QCoreApplication::translate("CSondrixDlg", "%1 进行中：%2（%3/%4）…").arg(action).arg(QLatin1String(command.name.data(), static_cast<qsizetype>(command.name.size()))).arg(step).arg(steps)
                                 : QCoreApplication::translate("CSondrixDlg", "%1 进行中：%2（%3）…").arg(action).arg(QLatin1String(command.name.data(), static_cast<qsizetype>(command.name.size()))).arg(step);
  QPointer<CSondrixDlg> self(this);
  QMetaObject::invokeMethod(this, [self, text] {
    if (!self || self->actionsRunning_ == 0) return;
    self->progress_ = text;
    self->UpdateStatus();
  }, Qt::QueuedConnection);
}

int CSondrixDlg::CurrentPageIndex() const {
  return sondrix::CurrentPageIndex(grid_.GetSelectedRow(), grid_.GetSelectedCol(), grid_.GetCols(),
                                   grid_.GetRows());
}

void CSondrixDlg::OpenBaselineDialog() {
  const int page = CurrentPageIndex();
  CBaseLineDlg dialog(PageTable, page, prompts_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.StoreInto(PageTable[page]);
  if (recorder_) recorder_->Event(records::BaselineAppliedEvent(page, PageTable[page], records::NowUtcMs()));
  RunPageWrite(page, QCoreApplication::translate("CSondrixDlg", "第 %1 页已写入测试仪").arg(page),
               QCoreApplication::translate("CSondrixDlg", "第 %1 页已保存，但未能写入测试仪：%2").arg(page));
}

void CSondrixDlg::RunPageWrite(int page, const QString& done, const QString& failed) {
  const PageSetting copy = PageTable[page];
  const QString action = QCoreApplication::translate("CSondrixDlg", "第 %1 页写入").arg(page);
  ++actionsRunning_;
  progress_ = action + QString::fromUtf8("…");
  UpdateStatus();
  const int machine = MachineNumber_;
  QPointer<CSondrixDlg> self(this);
  linkThread_->Run<PageOutcome>(
      this,
      [self, this, copy, action, machine](hiddata_ex& link) {
        int step = 0;
        ActionLog log;
        link.SetExchangeObserver([&](const CommandSpec& c) {
          log.Started(link, c);
          PostProgress(action, c, ++step, kPageWriteSteps);
        });
        PageOutcome out;
        out.failed = WritePageSteps(link, copy);
        link.SetExchangeObserver(nullptr);
        log.Finished(link);
        out.late = log.late;
        out.update.kind = SessionUpdate::Kind::Action;
        out.update.machine = machine;
        out.update.action = action.toStdString();
        out.update.link = Snapshot(link);
        out.update.answered = out.failed.empty();
        out.update.commands = log.Outcomes(out.failed);
        return out;
      },
      [this, done, failed, page, copy](PageOutcome& out) {
        --actionsRunning_;
        if (recorder_)
          recorder_->Event(records::PageWrittenEvent(page, copy, out.failed.empty(), records::NowUtcMs()));
        progress_.clear();
        session_.Apply(out.update, PageTable[0], LiveSession::Clock::now());
        ShowPage0Liveness();
        ShowStatus(out.failed.empty()
                       ? done
                       : QString(failed).arg(QString::fromStdString(StepsSummary(kPageWriteSteps, out.failed, out.late))));
        emit sessionUpdated(out.update);
      });
}

void CSondrixDlg::ConnectPanelButtons() {
  std::vector<int> ids{kAllSetButton, kFormatButton, kLcdStringButton, kLedSetButton, kLedGetButton};
  for (const ParamRow& row : ParamRows) {
    ids.push_back(row.readId);
    ids.push_back(row.writeId);
  }
  for (int id : ids) {
    connect(Control<QPushButton>(client_, id), &QPushButton::clicked, this, [this, id] { OnParamButton(id); });
  }
}

void CSondrixDlg::OnParamButton(int id) { RunPanelAction(id); }

void CSondrixDlg::SetPanelEnabled(bool enabled) {
  std::vector<int> ids{kAllSetButton, kFormatButton};
  for (const ParamRow& row : ParamRows) {
    ids.push_back(row.readId);
    ids.push_back(row.writeId);
  }
  for (int id : ids)
    if (auto* b = Control<QPushButton>(client_, id)) b->setEnabled(enabled);
}

void CSondrixDlg::RunPanelAction(int id) {
  // One panel action at a time: the next one must start from the fields this one leaves (a
  // serial number 2 taken before the last one came back would repeat it).
  if (!ParamPanel::IsButton(id)) return;
  auto fields = std::make_shared<SnapshotFields>();
  fields->Take(*paramFields_);
  const auto* button = Control<QPushButton>(client_, id);
  const QString action = button ? button->text() : QString::number(id);
  ++actionsRunning_;
  SetPanelEnabled(false);
  progress_ = QCoreApplication::translate("CSondrixDlg", "%1 进行中…").arg(action);
  UpdateStatus();
  const int machine = MachineNumber_;
  // Serial number 2 comes from the station's authority, asked on the link thread for the open run:
  // the line server, else the record file; with neither, the parameter file written ahead.
  std::shared_ptr<SerialIssuer> serials = SerialAuthority();
  const records::Run* run = recorder_ ? recorder_->Tracker().Current() : nullptr;
  const std::string runId = run ? run->runId : std::string();
  // With Auto Increase, the parameter file the fields came from keeps the number for the next unit.
  const bool keepInFile = !paramFile_.empty() && fields->Checked(kAutoIncreaseCheck) &&
                          (id == kAllSetButton || id == RowOf(Param::Serial2).writeId);
  const std::string paramFile = keepInFile ? paramFile_ : std::string();
  linkThread_->Run<PanelOutcome>(
      this,
      [this, fields, id, action, machine, serials, runId, paramFile](hiddata_ex& link) {
        int step = 0;
        ActionLog log;
        link.SetExchangeObserver([&](const CommandSpec& c) {
          log.Started(link, c);
          PostProgress(action, c, ++step, 0);
        });
        std::optional<station::ParamFileLock> file;
        if (!paramFile.empty()) file.emplace(paramFile, kParamFileWait);
        PanelOutcome out;
        const station::ParamWorkResult work = station::RunParamButton(
            link, *fields, id, {serials.get(), file ? &*file : nullptr, runId, TodayLocal});
        out.result = work.panel;
        if (!work.fileRefused && !work.fileError.empty()) out.fileError = work.fileError;
        link.SetExchangeObserver(nullptr);
        log.Finished(link);
        out.fields = fields;
        out.update.kind = SessionUpdate::Kind::Action;
        out.update.machine = machine;
        out.update.action = action.toStdString();
        out.update.link = Snapshot(link);
        out.update.answered = out.result.Ok();
        out.update.commands = log.Outcomes(out.result.failed);
        for (CommandOutcome& c : out.update.commands)
          if (c.command == "SET_SERIAL_2") c.sent = fields->Text(kSerial2Field);
        return out;
      },
      [this, id](PanelOutcome& out) {
        --actionsRunning_;
        progress_.clear();
        out.fields->GiveBack(*paramFields_);
        if (recorder_ && out.result.handled) recorder_->OnParamButton(id, out.result, *paramFields_);
        SetPanelEnabled(true);
        if (!out.update.commands.empty()) {
          session_.Apply(out.update, PageTable[0], LiveSession::Clock::now());
          ShowPage0Liveness();
        }
        if (out.fileError)
          ShowStatus(QCoreApplication::translate("CSondrixDlg", "%1；参数文件未能更新：%2")
                         .arg(QString::fromUtf8(out.result.status), QString::fromUtf8(*out.fileError)));
        else
          ShowStatus(QString::fromUtf8(out.result.status));
        if (out.result.messageBox)
          prompts_->Message(this, QString::fromUtf8(*out.result.messageBox));
        else if (out.result.refused)  // the serial authority refused serial number 2: nothing was sent
          prompts_->Message(this, QString::fromUtf8(*out.result.refused));
        emit sessionUpdated(out.update);
      });
}

void CSondrixDlg::LoadConfigFile() {
  const QString path = prompts_->OpenFileName(this, IniFileFilter(), QString::fromLatin1(kIniDefaultSuffix),
                                              QCoreApplication::translate("CSondrixDlg", kTitleLoadConfig));
  if (path.isEmpty()) return;
  const ConfigLoadResult r = ReadConfigFile(QFile::encodeName(path).toStdString(), PageTable);
  if (recorder_) recorder_->Event(records::ConfigLoadedEvent(QFile::encodeName(path).toStdString(), r.loaded, records::NowUtcMs()));
  FinishConfigLoad(r.message, r.loaded, r.cols, r.rows, true);
}

void CSondrixDlg::LoadOldConfigFile() {
  const QString path = prompts_->OpenFileName(this, IniFileFilter(), QString::fromLatin1(kIniDefaultSuffix),
                                              QCoreApplication::translate("CSondrixDlg", kTitleLoadOldConfig));
  if (path.isEmpty()) return;
  const ConfigLoadResult r = ReadOldConfigFile(QFile::encodeName(path).toStdString(), PageTable);
  if (recorder_) recorder_->Event(records::ConfigLoadedEvent(QFile::encodeName(path).toStdString(), r.loaded, records::NowUtcMs()));
  FinishConfigLoad(r.message, r.loaded, 0, 0, false);
}

void CSondrixDlg::FinishConfigLoad(const std::string& message, bool loaded, int cols, int rows, bool setGrid) {
  if (!loaded) {
    prompts_->Message(this, QString::fromStdString(message));
    ShowStatus(QString::fromStdString(message));
    return;
  }
  if (setGrid) {
    grid_.SetCols(static_cast<std::uint16_t>(cols));
    grid_.SetRows(static_cast<std::uint16_t>(rows));
  }
  // The loader leaves the selected cell alone; the current page follows the new column count.
  const int page = CurrentPageIndex();
  RunPageWrite(page, QCoreApplication::translate("CSondrixDlg", "配置已载入，第 %1 页已写入测试仪").arg(page),
               QCoreApplication::translate("CSondrixDlg", "配置已载入，但第 %1 页未能写入测试仪：%2").arg(page));
}

void CSondrixDlg::SaveParamFile() {
  const QString path = prompts_->SaveFileName(this, IniFileFilter(), QString::fromLatin1(kIniDefaultSuffix),
                                              QCoreApplication::translate("CSondrixDlg", kTitleSaveParams));
  if (path.isEmpty()) return;
  const ParamFileResult r = sondrix::SaveParamFile(QFile::encodeName(path).toStdString(), *paramFields_);
  if (r.ok) paramFile_ = QFile::encodeName(path).toStdString();
  ShowStatus(QString::fromUtf8(r.status));
  if (!r.ok) prompts_->Message(this, QString::fromUtf8(r.status));
}

void CSondrixDlg::LoadParamFile() {
  const QString path = prompts_->OpenFileName(this, IniFileFilter(), QString::fromLatin1(kIniDefaultSuffix),
                                              QCoreApplication::translate("CSondrixDlg", kTitleLoadParams));
  if (path.isEmpty()) return;
  const ParamFileResult r = sondrix::LoadParamFile(QFile::encodeName(path).toStdString(), *paramFields_);
  if (r.ok) paramFile_ = QFile::encodeName(path).toStdString();
  ShowStatus(QString::fromUtf8(r.status));
  if (!r.ok) prompts_->Message(this, QString::fromUtf8(r.status));
}

void CSondrixDlg::ShowStatus(const QString& text) {
  session_.SetOperation(text.toStdString(), LiveSession::Clock::now());
  UpdateStatus();
}

QString CSondrixDlg::StatusText() const { return statusFull_; }

void CSondrixDlg::UpdateStatus() {
  // The record's alarm and the line's state change on other threads: looked at on every update.
  const QString alarm = recorder_ ? recorder_->AlarmText() : QString();
  recordAlarm_->setText(alarm);
  recordAlarm_->setToolTip(alarm);
  recordAlarm_->setVisible(!alarm.isEmpty());
  const QString line = recorder_ ? recorder_->LineText() : QString();
  const QString detail = recorder_ ? recorder_->LineDetail() : QString();
  if (line != lineFull_ || detail != lineDetail_) {
    lineFull_ = line;
    lineDetail_ = detail;
    // At most half the row, so the connection's state stays readable; the whole, and the server's
    // own words, as its tooltip.
    lineState_->setText(QFontMetrics(lineState_->font()).elidedText(line, Qt::ElideRight, client_->width() / 2));
    lineState_->setToolTip(line.isEmpty() ? QString() : detail.isEmpty() ? line : line + QLatin1Char('\n') + detail);
    lineState_->setVisible(!line.isEmpty());
  }

  const auto now = LiveSession::Clock::now();
  QString text = QString::fromStdString(session_.ConnectionText());
  const QString op = !progress_.isEmpty() ? progress_ : QString::fromStdString(session_.OperationText(now));
  if (!op.isEmpty()) text = QCoreApplication::translate("CSondrixDlg", "%1　|　%2").arg(text, op);
  // Elided as characters, never inside one; the whole line stays readable as the tooltip.
  const QMargins m = status_->contentsMargins();
  const int room = status_->width() - m.left() - m.right();
  if (text == statusFull_ && room == statusRoom_) return;
  statusFull_ = text;
  statusRoom_ = room;
  const QString shown = QFontMetrics(status_->font()).elidedText(text, Qt::ElideRight, room);
  status_->setText(shown);
  status_->setToolTip(shown == text ? QString() : text);
}

void CSondrixDlg::OnMachineButton() {
  const QByteArray text = Control<QLineEdit>(client_, 1071)->text().toLocal8Bit().left(254);
  MachineNumber_ = ParseInt32(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  if (recorder_) recorder_->OnMachineChanged(MachineNumber_);
  session_.SetMachine(MachineNumber_);
  ShowPage0Liveness();
  UpdateStatus();
}

void CSondrixDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

}  // namespace sondrix
