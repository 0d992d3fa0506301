// The main dialog's user actions on the tester: the parameter panel's buttons and the page writes
// (after the baseline dialog or a configuration load). Each runs as one unit on the link thread
// against a copy of what it needs; the window applies its outcome when it comes back.
#include "CSondrixDlg.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <chrono>
#include <optional>
#include <set>

#include "CBaseLineDlg.h"
#include "DialogParamFields.h"
#include "DialogTemplate.h"
#include "MemoryParamFields.h"
#include "PageSetting.h"
#include "PageTransfer.h"
#include "ParamPanel.h"
#include "ParamRows.h"
#include "ParamWork.h"
#include "RunEvents.h"
#include "StationRecorder.h"

namespace sondrix {

namespace {

// How long an action waits for the parameter file while another program (sondrix-cli) works on it;
// the link thread waits, never the window's.
constexpr std::chrono::milliseconds kPanelParamFileWait{10000};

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
        if (!paramFile.empty()) file.emplace(paramFile, kPanelParamFileWait);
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

}  // namespace sondrix
