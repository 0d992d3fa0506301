#include "StationRecorder.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "LineOutbox.h"
#include "LineSerialDesk.h"
#include "ParamPanel.h"
#include "ParamRows.h"
#include "Printable.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "RunEvents.h"
#include "hiddata.h"

namespace sondrix {

using records::NowUtcMs;

StationRecorder::StationRecorder(RecordingSetup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), tracker_({setup_.station, setup_.operatorName, records::NewRunId}) {
  if (setup_.databasePath.empty()) return;
  const bool line = setup_.line.has_value();
  writer_ = std::make_unique<records::RecordWriter>(setup_.databasePath, std::chrono::milliseconds(2000), line);
  if (line) uploader_ = std::make_unique<records::LineUploader>(setup_.databasePath, *setup_.line);
}

StationRecorder::~StationRecorder() { Exit(); }

void StationRecorder::HandOver() {
  std::vector<records::Run> runs = tracker_.TakeFinished();
  // Retries count for the run that was open while they happened; a run that began since counts
  // from now.
  for (records::Run& r : runs)
    if (r.runId == retriesRunId_) records::NoteLinkRetries(r, retries_ - runRetriesFrom_);
  if (const records::Run* open = tracker_.Current(); open && open->runId != retriesRunId_) {
    retriesRunId_ = open->runId;
    runRetriesFrom_ = retries_;
  }
  if (runs.empty()) return;
  if (writer_)
    for (records::Run& r : runs) writer_->Submit(std::move(r));
  // Once the writer has saved them (its jobs run after its saves), they wait in the outbox: the
  // uploader goes at once rather than at its next round.
  if (writer_ && uploader_) writer_->Post([uploader = uploader_.get()](records::RecordStore*) { uploader->Kick(); });
  emit runFinished();
  emit currentChanged();
}

void StationRecorder::Submit(records::Run run) {
  if (!On() || exited_) return;
  writer_->Submit(std::move(run));
  if (uploader_) writer_->Post([uploader = uploader_.get()](records::RecordStore*) { uploader->Kick(); });
  emit runFinished();
}

bool StationRecorder::OnSearch(int machine, bool searched, bool found, const std::string& path) {
  if (!On() || exited_) return false;
  const records::Run* before = tracker_.Current();
  const std::string beforeId = before ? before->runId : std::string();
  // A machine number outside 0..9 makes no search, so no tester of it is found: the handle the
  // window still reads through belongs to the earlier number, whose run has ended.
  if (searched && found) {
    // While runs wait in memory that no file takes, the station takes no next unit: a unit found
    // now begins its run only once a run is saved again (the alarm says so). A run under way goes on.
    const bool sameUnit = before && before->tester == path && before->machine == machine;
    if (sameUnit || !writer_->GetStatus().stopped)
      tracker_.TesterFound(machine, path, NowUtcMs());
    else
      tracker_.TesterLost(NowUtcMs());
  } else {
    tracker_.TesterLost(NowUtcMs());
  }
  HandOver();
  const records::Run* after = tracker_.Current();
  if ((after ? after->runId : std::string()) != beforeId) emit currentChanged();
  return tracker_.IdentityWanted();
}

void StationRecorder::OnIdentity(const std::string& runId, const records::IdentityValues& values) {
  if (!On() || exited_ || !tracker_.Current() || tracker_.Current()->runId != runId) return;
  tracker_.IdentityRead(values.serial1, values.serial2, values.fwVer);
  emit currentChanged();
}

void StationRecorder::OnReadings(const PageSetting& page0, bool live) {
  if (!On() || exited_ || !tracker_.Current()) return;
  // A tick without a live reading (a poll without answer) is no reading: it neither counts toward
  // settling nor breaks the readings around it. A tester lost or another machine number ends the
  // run through the connection instead.
  if (live) tracker_.Reading(records::SampleOf(page0), NowUtcMs());
  // Other limits ended the run and began the next one.
  HandOver();
  if (tracker_.Current()->verdict != lastVerdict_) {
    lastVerdict_ = tracker_.Current()->verdict;
    emit currentChanged();
  }
}

void StationRecorder::OnMachineChanged(int machine) {
  if (!On() || exited_) return;
  tracker_.MachineChanged(machine, NowUtcMs());
  HandOver();
}

void StationRecorder::Event(records::RunEvent event) {
  if (!On() || exited_) return;
  tracker_.Event(std::move(event));
}

void StationRecorder::OnParamButton(int id, const PanelResult& result, const ParamFields& fields) {
  if (!On() || exited_ || !tracker_.Current()) return;
  // A read, Format or a hidden button changes nothing the run holds.
  if (!records::NoteParamButton(tracker_, id, fields, result, NowUtcMs())) return;
  emit currentChanged();
}

QString StationRecorder::Exit(std::chrono::milliseconds lineGrace) {
  const Ended serials = StopLineSerials(LineSerialDesk::kOwnStopGrace);
  if (!On()) return serials.lines;
  EndRun();
  QStringList lines;
  for (const Ended& e : {serials, FinishWriter(), StopUploader(lineGrace)})
    if (!e.lines.isEmpty()) lines << e.lines;
  return lines.join(QLatin1Char('\n'));
}

std::shared_ptr<LineSerialDesk> StationRecorder::LineSerials() {
  if (!lineSerials_ && setup_.line && !lineSerialsStopped_)
    lineSerials_ = std::make_shared<LineSerialDesk>(*setup_.line, setup_.station, setup_.allowReissue);
  return lineSerials_;
}

StationRecorder::Ended StationRecorder::StopLineSerials(std::chrono::milliseconds grace) {
  if (lineSerialsStopped_) return {};
  lineSerialsStopped_ = true;
  if (!lineSerials_) return {};
  // The issuers may hold the desk a while longer; it is stopped here, on its owner's thread.
  const std::shared_ptr<LineSerialDesk> desk = std::exchange(lineSerials_, nullptr);
  Ended ended;
  ended.abandoned = desk->Stop(grace).abandoned;
  if (const std::size_t left = desk->OutcomesLeft(); left > 0)
    ended.lines = QCoreApplication::translate("StationRecorder", "%1 个序列号2的写入结果未能记录到线服务器 %2")
                      .arg(static_cast<qulonglong>(left))
                      .arg(QString::fromStdString(desk->Url().Display()));
  return ended;
}

void StationRecorder::EndRun() {
  if (!On() || exited_) return;
  exited_ = true;
  tracker_.Exit(NowUtcMs());
  for (records::Run& r : tracker_.TakeFinished()) {
    if (r.runId == retriesRunId_) records::NoteLinkRetries(r, retries_ - runRetriesFrom_);
    writer_->Submit(std::move(r));
  }
}

StationRecorder::Ended StationRecorder::FinishWriter() {
  if (!On() || writerFinished_) return {};
  writerFinished_ = true;
  const records::RecordWriter::FinishResult f = writer_->Finish();
  Ended ended;
  ended.abandoned = writerAbandoned_ = writer_->Abandoned();
  if (f.leftOver > 0 && f.error.empty())
    ended.lines = QCoreApplication::translate("StationRecorder", "%1 条记录未能存入 %2，已写入 %3")
                      .arg(f.leftOver)
                      .arg(QString::fromStdString(Printable(setup_.databasePath)), QString::fromStdString(Printable(f.fallback)));
  else if (f.leftOver > 0)
    ended.lines = QCoreApplication::translate("StationRecorder", "%1 条记录未能保存：%2")
                      .arg(f.leftOver)
                      .arg(QString::fromStdString(f.error));
  return ended;
}

StationRecorder::Ended StationRecorder::StopUploader(std::chrono::milliseconds grace) {
  if (!uploader_ || lineStopped_) return {};
  lineStopped_ = true;
  // The last runs are in the outbox now: one more pass may take them, then the thread goes. Both
  // share the grace; a pass still stuck in the server's connect after it is left to its thread.
  const auto until = std::chrono::steady_clock::now() + grace;
  uploader_->FlushFor(grace);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  Ended ended;
  ended.abandoned = !uploader_->Stop(std::max(left, std::chrono::milliseconds(0)));
  uploader_.reset();
  // A record file whose last save never returned is not opened again here.
  if (writerAbandoned_) return ended;
  // Counted in the record itself: only what left the outbox is on the server.
  records::RecordStore store;
  std::string error;
  std::optional<std::int64_t> waiting;
  if (store.Open(setup_.databasePath, records::RecordStore::Access::ReadOnly, error))
    waiting = store.CountLineOutbox(error);
  if (!waiting) {
    ended.lines = QCoreApplication::translate("StationRecorder", "无法读出还有多少条记录待上传到线服务器：%1")
                      .arg(QString::fromStdString(error));
    return ended;
  }
  if (*waiting == 0) return ended;
  ended.lines = QCoreApplication::translate("StationRecorder",
                                            "%1 条记录尚未上传到线服务器 %2，留在 %3 中，下次启动时或由 "
                                            "sondrix-cli records sync 上传")
                    .arg(*waiting)
                    .arg(QString::fromStdString(setup_.line->Display()), QString::fromStdString(setup_.databasePath));
  return ended;
}

namespace {

// What the writer's status says of the runs it saves: "" when nothing is wrong.
QString SavingAlarm(const records::RecordWriter::Status& s) {
  if (s.lost && s.kept > 0)
    return QCoreApplication::translate("StationRecorder", "工位已停止，不测下一个产品：%1；%2 条记录暂存在 %3")
        .arg(QString::fromStdString(s.problem), QString::number(s.kept), QString::fromStdString(s.keptIn));
  if (s.lost)
    return QCoreApplication::translate("StationRecorder", "工位已停止，不测下一个产品：%1")
        .arg(QString::fromStdString(s.problem));
  if (s.stopped)
    return QCoreApplication::translate("StationRecorder",
                                       "工位已停止，不测下一个产品：%1 条记录无法保存，只在内存中：%2；暂存文件也无法写入：%3")
        .arg(QString::number(s.unsaved), QString::fromStdString(s.problem), QString::fromStdString(s.keepProblem));
  if (s.kept > 0)
    return QCoreApplication::translate("StationRecorder", "%1 条记录未存入记录文件，暂存在 %2：%3")
        .arg(QString::number(s.kept), QString::fromStdString(s.keptIn), QString::fromStdString(s.problem));
  // Runs merely waiting for the writer's next moment are no alarm; a failed attempt is.
  if (s.problem.empty() && !s.refused) return {};
  if (s.problem.empty()) return QCoreApplication::translate("StationRecorder", "记录未保存 (%1)").arg(s.unsaved);
  return QCoreApplication::translate("StationRecorder", "记录未保存 (%1)：%2")
      .arg(QString::number(s.unsaved), QString::fromStdString(s.problem));
}

}  // namespace

QString StationRecorder::AlarmText() const {
  if (!writer_) return {};
  const records::RecordWriter::Status s = writer_->GetStatus();
  const QString saving = SavingAlarm(s);
  if (s.quarantined == 0) return saving;
  // Set aside lines stay an alarm until a person has looked at them and removed the file.
  const QString quarantine =
      QCoreApplication::translate("StationRecorder", "%1 行暂存记录未通过检查，未存入记录，已隔离在 %2")
          .arg(QString::number(s.quarantined), QString::fromStdString(s.quarantinedIn));
  return saving.isEmpty() ? quarantine : saving + QStringLiteral("; ") + quarantine;
}

QString StationRecorder::LineText() const {
  if (!setup_.lineRefused.empty())
    return QCoreApplication::translate("StationRecorder", "未使用线服务器：%1").arg(QString::fromStdString(setup_.lineRefused));
  if (!uploader_) return {};
  const records::LineUploader::Status s = uploader_->GetStatus();
  QString why;
  switch (s.fault) {
    case records::LineFault::Unreachable:
      why = QCoreApplication::translate("StationRecorder", "线服务器无法连接");
      break;
    case records::LineFault::LoginRefused:
      why = QCoreApplication::translate("StationRecorder", "线服务器拒绝登录");
      break;
    case records::LineFault::NoDatabase:
      why = QCoreApplication::translate("StationRecorder", "线服务器上没有该数据库");
      break;
    case records::LineFault::NotInitialised:
      why = QCoreApplication::translate("StationRecorder", "线服务器尚未初始化（line init）");
      break;
    case records::LineFault::RunTaken:
      why = QCoreApplication::translate("StationRecorder", "运行编号已被另一个工位占用");
      break;
    case records::LineFault::StationNotBound:
      why = QCoreApplication::translate("StationRecorder", "工位名称未绑定到此登录（line bind）");
      break;
    default:  // the server's own words, or the record's
      why = QString::fromStdString(s.problem);
      break;
  }
  const QString waiting = QString::fromStdString(records::WaitingForLineText(s.waiting));
  if (waiting.isEmpty() || why.isEmpty()) return waiting.isEmpty() ? why : waiting;
  return QCoreApplication::translate("StationRecorder", "%1（%2）").arg(waiting, why);
}

QString StationRecorder::LineDetail() const {
  if (!uploader_) return {};
  return QString::fromStdString(uploader_->GetStatus().problem);
}

}  // namespace sondrix
