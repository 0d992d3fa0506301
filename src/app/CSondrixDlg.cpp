// The main dialog: its controls and layout, its start and end, the windows it opens beside itself.
// The menus, the status line with the timers and the parameter-panel actions are in the files
// CSondrixDlg*.cpp beside this one.
#include "CSondrixDlg.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "SimulatedTester.h"
#include "DialogParamFields.h"
#include "DialogTemplate.h"
#include "ExitOrder.h"
#include "LinkLineSerials.h"
#include "PageCells.h"
#include "PageSetting.h"
#include "RecordSerialIssuer.h"
#include "RecordsWindow.h"
#include "StationRecorder.h"
#include "StationView.h"
#include "SimBackend.h"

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

constexpr int kClientWidthDlu = 392;
constexpr int kClientHeightDlu = 480;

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
  // A window of this dialog's own: a modal dialog blocks every other top-level window, but not its
  // own. Keys typed in it stop at its window and never reach this dialog's default button.
  stationView_ = new StationView(backend_, trace_, recorder_.get(), std::move(setup), *prompts_, this);
  // Shown, this dialog steps aside while the view has the testers: its last reading would only
  // stand there frozen. Closing the view brings it back.
  const bool stepAside = isVisible();
  if (stepAside) showMinimized();
  connect(stationView_, &StationView::closed, this, [this, stepAside] {
    StationView* view = std::exchange(stationView_, nullptr);
    if (!view->StopHub()) stationViewAbandoned_ = true;
    view->deleteLater();
    if (stepAside) {
      showNormal();
      raise();
      activateWindow();
    }
    timer1_.start();
    timer2_.start();
    OnTimer1Tick();
  });
  stationView_->show();
  stationView_->activateWindow();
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

}  // namespace sondrix
