#include "CSondrixDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCheckBox>
#include <QFile>
#include <map>

#include "SimulatedTester.h"
#include "ConfigFile.h"
#include "Gbk.h"
#include "ParamFile.h"
#include "ParamPanel.h"
#include "ParamRows.h"
#include "CAboutDlg.h"
#include "CBaseLineDlg.h"
#include "DialogTemplate.h"
#include "PageCells.h"
#include "PageSetting.h"
#include "PageTransfer.h"
#include "RecordsWindow.h"
#include "RunEvents.h"
#include "StationRecorder.h"
#include "SimBackend.h"
#include "TextRules.h"

namespace sondrix {

namespace {

using K = ControlKind;

// Dialog 102, in template (and tab) order.
constexpr ControlSpec kDialog102[] = {
    {1, K::DefPushButton, "确定", 340, 430, 50, 14, kTab},
    {2, K::PushButton, "取消", 285, 430, 50, 14, kTab},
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
    {1007, K::CheckBox, "脱机每条通道显示", 95, 330, 100, 10, kTab},
    {1055, K::PushButton, "SET_FW_RUNOFF_TYPE", 200, 325, 80, 14, kTab},
    {1056, K::Edit, "", 95, 340, 100, 14, kTab},
    {1059, K::Edit, "", 95, 385, 100, 14, kTab},
    {1060, K::Edit, "", 95, 400, 100, 14, kTab},
    {1061, K::Edit, "", 95, 415, 100, 14, kTab},
    {1063, K::Edit, "", 95, 430, 100, 14, kTab},
    {1067, K::CheckBox, "Auto Increase", 285, 235, 68, 10, 0},
    {1000, K::DefPushButton, "All Set", 285, 325, 100, 34, kTab},
    {1071, K::Edit, "", 285, 370, 40, 14, kTab},
    {1001, K::PushButton, "几号机", 335, 370, 50, 14, kTab},
    {1002, K::PushButton, "GET_FW_USER_ID", 10, 445, 80, 14, kTab},
    {1072, K::Edit, "", 95, 445, 100, 14, kTab},
    {1004, K::PushButton, "SET_FW_USER_ID", 200, 445, 80, 14, kTab},
    {1005, K::PushButton, "Format", 285, 250, 50, 14, kTab},
};

// What each file chooser says it is for: the two configuration loaders name the format they read.
constexpr const char* kTitleLoadConfig = "载入配置文件（当前格式：GLOBAL 段与多页）";
constexpr const char* kTitleLoadOldConfig = "载入老版本配置文件（单页）";
constexpr const char* kTitleSaveParams = "配置参数保存（PARAMETER 段）";
constexpr const char* kTitleLoadParams = "配置参数载入（PARAMETER 段）";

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

CSondrixDlg::CSondrixDlg(HidBackend& backend, ProtocolTrace* trace, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      icon_(SondrixIcon()),
      link_(backend) {
  link_.SetTrace(trace);
  // A tester that went mute is tried again a second after its time-out, not at every search, so
  // the window is never blocked by more than one time-out in any second.
  link_.SetRecoveryHoldOff(std::chrono::milliseconds(1000));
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
  statusLayout->addWidget(status_, 1);
  recordAlarm_ = new QLabel(statusRow);
  recordAlarm_->setObjectName(QStringLiteral("recordAlarm"));
  recordAlarm_->setStyleSheet(QStringLiteral("color: rgb(220,0,0); font-weight: bold"));
  recordAlarm_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  recordAlarm_->hide();
  statusLayout->addWidget(recordAlarm_);
  layout->addWidget(statusRow);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  BuildControls(client_, kDialog102);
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
  paramPanel_ = std::make_unique<ParamPanel>(link_, *paramFields_);
  ConnectPanelButtons();
  connect(&timer1_, &QTimer::timeout, this, &CSondrixDlg::OnTimer1Tick);
  connect(&timer2_, &QTimer::timeout, this, &CSondrixDlg::OnTimer2Tick);

  OnInitDialog();
}

CSondrixDlg::~CSondrixDlg() { EndRecording(); }

void CSondrixDlg::SetRecorder(std::unique_ptr<StationRecorder> recorder) { recorder_ = std::move(recorder); }

QString CSondrixDlg::EndRecording() { return recorder_ ? recorder_->Exit() : QString(); }

QString CSondrixDlg::RecordAlarmText() const { return recordAlarm_->isVisible() || !recordAlarm_->text().isEmpty() ? recordAlarm_->text() : QString(); }

void CSondrixDlg::OpenRecordsWindow() {
  if (!recorder_) recorder_ = std::make_unique<StationRecorder>(RecordingSetup{});  // shows "recording off"
  if (!recordsWindow_) recordsWindow_ = new RecordsWindow(*recorder_, *prompts_, this);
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
      {"文件(&F)", "载入(&L)", 32771},
      {"文件(&F)", "老版本配置载入", 32772},
      {"配置(&S)", "配置参数保存", 32774},
      {"配置(&S)", "配置参数载入", 32775},
      {"关于(&A)", "About", 57664},
      {"记录(&R)", "生产记录…", 0},
  };
  QMenu* current = nullptr;
  QString currentTitle;
  for (const Item& item : kMenu129) {
    const QString title = QString::fromUtf8(item.menu);
    if (current == nullptr || title != currentTitle) {
      current = menuBar_->addMenu(title);
      currentTitle = title;
    }
    QAction* action = current->addAction(QString::fromUtf8(item.text));
    action->setObjectName(item.id ? QString::number(item.id) : QStringLiteral("records"));
  }
  auto command = [this](const char* id) { return menuBar_->findChild<QAction*>(QLatin1String(id)); };
  connect(command("32771"), &QAction::triggered, this, &CSondrixDlg::LoadConfigFile);
  connect(command("32772"), &QAction::triggered, this, &CSondrixDlg::LoadOldConfigFile);
  connect(command("32774"), &QAction::triggered, this, &CSondrixDlg::SaveParamFile);
  connect(command("32775"), &QAction::triggered, this, &CSondrixDlg::LoadParamFile);
  connect(command("57664"), &QAction::triggered, this, &CSondrixDlg::OnAbout);
  connect(command("records"), &QAction::triggered, this, &CSondrixDlg::OpenRecordsWindow);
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
  status_->setText(QString::fromUtf8("正在查找 #%1 号测试仪…").arg(MachineNumber_));
}

void CSondrixDlg::BuildSimulatorMenu(SimBackend& sim) {
  QMenu* menu = menuBar_->addMenu(QString::fromUtf8("模拟器"));
  menu->setObjectName(QStringLiteral("simulator"));
  for (std::size_t i = 0; i < sim.TesterCount(); ++i) {
    const QString name = QStringLiteral("#%1 ").arg(sim.Machine(i));
    QAction* plugged = menu->addAction(name + QString::fromUtf8("测试仪已插入"));
    plugged->setObjectName(QStringLiteral("sim-plugged-%1").arg(i));
    plugged->setCheckable(true);
    plugged->setChecked(sim.Plugged(i));
    connect(plugged, &QAction::toggled, this, [&sim, i](bool on) { on ? sim.Replug(i) : sim.Unplug(i); });
    QAction* muted = menu->addAction(name + QString::fromUtf8("测试仪无应答"));
    muted->setObjectName(QStringLiteral("sim-muted-%1").arg(i));
    muted->setCheckable(true);
    muted->setChecked(sim.Muted(i));
    connect(muted, &QAction::toggled, this, [&sim, i](bool on) { sim.SetMuted(i, on); });
  }
}

void CSondrixDlg::OnTimer1Tick() {
  // Machine numbers outside 0..9 make no search; the handle held so far stays in use.
  const bool searched = MachineNumber_ >= 0 && MachineNumber_ <= 9;
  if (searched) Disconnected_ = !link_.OpenMachine(MachineNumber_);
  if (recorder_) recorder_->OnSearch(MachineNumber_, searched, !Disconnected_, link_);
  if (!Disconnected_) {
    setWindowTitle(QString::fromUtf8("#%1-设备已经连接").arg(MachineNumber_));
    ReadBackDeviceSettings(link_, PageTable[0]);
  } else {
    setWindowTitle(QString::fromUtf8("#%1-设备已经断开").arg(MachineNumber_));
  }
  UpdateStatus();
}

void CSondrixDlg::OnTimer2Tick() {
  // A reading that did not arrive leaves page 0 with its last good values.
  const auto readings = link_.GET_RAWDATA();
  if (readings) {
    std::copy(readings->begin(), readings->end(), PageTable[0].Reading.begin());
  }
  if (recorder_) recorder_->OnReadings(PageTable[0], readings.has_value());
  CopyPagesToGrid(PageTable, grid_, PageReadings::Copy);
  if (link_.HasDevice() && !link_.Responsive()) UpdateStatus();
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
  const bool written = WriteCurrentPage(link_, PageTable[page]);
  if (recorder_) {
    recorder_->Event(records::BaselineAppliedEvent(page, PageTable[page], records::NowUtcMs()));
    recorder_->Event(records::PageWrittenEvent(page, PageTable[page], written, records::NowUtcMs()));
  }
  if (written) {
    ShowStatus(QString::fromUtf8("第 %1 页已写入测试仪").arg(page));
  } else {
    ShowStatus(QString::fromUtf8("第 %1 页已保存，但未能写入测试仪（无应答）").arg(page));
  }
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

void CSondrixDlg::OnParamButton(int id) {
  const PanelResult result = paramPanel_->OnButton(id);
  if (!result.handled) return;
  if (recorder_) recorder_->OnParamButton(id, result, *paramFields_);
  ShowStatus(QString::fromUtf8(result.status));
  if (result.messageBox) prompts_->Message(this, QString::fromUtf8(*result.messageBox));
}

void CSondrixDlg::LoadConfigFile() {
  const QString path = prompts_->OpenFileName(this, IniFileFilter(), QString::fromLatin1(kIniDefaultSuffix),
                                              QString::fromUtf8(kTitleLoadConfig));
  if (path.isEmpty()) return;
  const ConfigLoadResult r = ReadConfigFile(QFile::encodeName(path).toStdString(), PageTable);
  if (recorder_) recorder_->Event(records::ConfigLoadedEvent(QFile::encodeName(path).toStdString(), r.loaded, records::NowUtcMs()));
  FinishConfigLoad(r.message, r.loaded, r.cols, r.rows, true);
}

void CSondrixDlg::LoadOldConfigFile() {
  const QString path = prompts_->OpenFileName(this, IniFileFilter(), QString::fromLatin1(kIniDefaultSuffix),
                                              QString::fromUtf8(kTitleLoadOldConfig));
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
  const bool written = WriteCurrentPage(link_, PageTable[page]);
  if (recorder_) recorder_->Event(records::PageWrittenEvent(page, PageTable[page], written, records::NowUtcMs()));
  if (written) {
    ShowStatus(QString::fromUtf8("配置已载入，第 %1 页已写入测试仪").arg(page));
  } else {
    ShowStatus(QString::fromUtf8("配置已载入，但第 %1 页未能写入测试仪（无应答）").arg(page));
  }
}

void CSondrixDlg::SaveParamFile() {
  const QString path = prompts_->SaveFileName(this, IniFileFilter(), QString::fromLatin1(kIniDefaultSuffix),
                                              QString::fromUtf8(kTitleSaveParams));
  if (path.isEmpty()) return;
  const ParamFileResult r = sondrix::SaveParamFile(QFile::encodeName(path).toStdString(), *paramFields_);
  ShowStatus(QString::fromUtf8(r.status));
  if (!r.ok) prompts_->Message(this, QString::fromUtf8(r.status));
}

void CSondrixDlg::LoadParamFile() {
  const QString path = prompts_->OpenFileName(this, IniFileFilter(), QString::fromLatin1(kIniDefaultSuffix),
                                              QString::fromUtf8(kTitleLoadParams));
  if (path.isEmpty()) return;
  const ParamFileResult r = sondrix::LoadParamFile(QFile::encodeName(path).toStdString(), *paramFields_);
  ShowStatus(QString::fromUtf8(r.status));
  if (!r.ok) prompts_->Message(this, QString::fromUtf8(r.status));
}

void CSondrixDlg::ShowStatus(const QString& text) {
  operationStatus_ = text;
  UpdateStatus();
}

QString CSondrixDlg::StatusText() const { return status_->text(); }

void CSondrixDlg::UpdateStatus() {
  QString connection;
  const QString path = QString::fromStdString(link_.DevicePath());
  if (link_.HasDevice() && !link_.Responsive()) {
    connection = QString::fromUtf8("测试仪 %1 无应答").arg(path);
  } else if (link_.HasDevice()) {
    connection = QString::fromUtf8("已连接测试仪：%1").arg(path);
  } else if (!link_.SearchProblem().empty()) {
    connection = QString::fromUtf8("无法使用测试仪：%1").arg(QString::fromStdString(link_.SearchProblem()));
  } else if (MachineNumber_ < 0 || MachineNumber_ > 9) {
    connection = QString::fromUtf8("机号 %1 不在 0..9 之内，不搜索测试仪").arg(MachineNumber_);
  } else {
    connection = QString::fromUtf8("未找到 #%1 号测试仪").arg(MachineNumber_);
  }
  status_->setText(operationStatus_.isEmpty() ? connection : connection + QStringLiteral("　|　") + operationStatus_);
  const QString alarm = recorder_ ? recorder_->AlarmText() : QString();
  recordAlarm_->setText(alarm);
  recordAlarm_->setToolTip(alarm);
  recordAlarm_->setVisible(!alarm.isEmpty());
}

void CSondrixDlg::OnMachineButton() {
  const QByteArray text = Control<QLineEdit>(client_, 1071)->text().toLocal8Bit().left(254);
  MachineNumber_ = ParseInt32(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  if (recorder_) recorder_->OnMachineChanged(MachineNumber_);
}

void CSondrixDlg::OnAbout() {
  CAboutDlg about(this);
  about.exec();
}

}  // namespace sondrix
