// The main dialog's live side: the two timers' polls, the results that come back from the link, the
// production record's share of them, the machine number and the status line. UI thread only, but for
// PostProgress, which the link thread calls.
#include "CSondrixDlg.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "DialogTemplate.h"
#include "PageCells.h"
#include "PageSetting.h"
#include "RunEvents.h"
#include "StationRecorder.h"
#include "TextRules.h"

namespace sondrix {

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
  recorder_->OnLinkRetries(update.link.retries);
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

}  // namespace sondrix
