#pragma once
// The main window's production record: feeds the run tracker from the window's ticks and actions,
// hands finished runs to the writer thread, and words the alarm for the status line. The window's
// thread only hands over (a short lock); the database is the writer thread's. A thin adapter, so
// the inputs can come from wherever the device exchanges run. With a line server, every run saved
// also waits in the record's outbox, and the uploader's thread (which alone talks to the server)
// sends it on.
//
// Ownership: owned by the main dialog; owns the tracker, the writer and the uploader. UI thread only.
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "LineUrl.h"
#include "PageSetting.h"
#include "RunEvents.h"
#include "RunTracker.h"

namespace sondrix {

class LineSerialDesk;
class hiddata_ex;
class ParamFields;
struct PanelResult;
namespace records {
class LineUploader;
class RecordWriter;
}

struct RecordingSetup {
  std::string databasePath;  // "" = recording off
  std::string station;
  std::string operatorName;
  // The line server the recorded runs go on to; none: this station's record alone.
  std::optional<records::LineUrl> line = std::nullopt;
  // Why the line server that was asked for is not used (its URL was refused); "" when none was.
  std::string lineRefused = {};
  // A serial number 2 issued before may be written again (--allow-reissue).
  bool allowReissue = false;
};

class StationRecorder : public QObject {
  Q_OBJECT
 public:
  explicit StationRecorder(RecordingSetup setup, QObject* parent = nullptr);
  ~StationRecorder() override;

  bool On() const { return writer_ != nullptr; }
  const std::string& DatabasePath() const { return setup_.databasePath; }
  const RecordingSetup& Setup() const { return setup_; }
  // Null when recording is off.
  records::RecordWriter* Writer() { return writer_.get(); }
  // Null without a line server (or when recording is off, or after Exit()).
  records::LineUploader* Uploader() { return uploader_.get(); }
  const records::RunTracker& Tracker() const { return tracker_; }
  // The line's serial numbers 2, asked on a thread of their own and shared by every tester of the
  // station (made at the first call); null without a line server or after StopLineSerials().
  std::shared_ptr<LineSerialDesk> LineSerials();

  // After a connection tick: whether a search was made (machine 0..9) and found the tester of
  // `machine` at `path`. True when a run began that wants the tester's serial numbers and firmware
  // version: the caller reads them where the link lives and hands them to OnIdentity().
  bool OnSearch(int machine, bool searched, bool found, const std::string& path);
  // The identity read for run `runId`; ignored when that run is no longer the open one.
  void OnIdentity(const std::string& runId, const records::IdentityValues& values);
  // After a tick of timer 2: page 0 as it stands, and whether its readings are new from the tester.
  void OnReadings(const PageSetting& page0, bool live);
  // The link's retries so far (hiddata::Retries()), with every result: a run that ends gets those
  // of its time as a link_retries event.
  void OnLinkRetries(long long total) { retries_ = total; }
  void OnMachineChanged(int machine);
  void Event(records::RunEvent event);
  // A run that another tracker ended (the station view's testers): to the writer, as the open
  // run's would go. Dropped when recording is off or after Exit().
  void Submit(records::Run run);
  // After a button of the parameter panel: All Set is an event of the run; any write updates the
  // serial numbers and firmware version the run holds.
  void OnParamButton(int id, const PanelResult& result, const ParamFields& fields);
  // The program ends: the open run ends and everything unsaved goes to the database or the
  // fallback file; the uploader makes one more pass (for at most `lineGrace`) and stops. Returns
  // lines for the operator when runs went to the fallback file or were lost, and how many runs still
  // wait for the line server (they stay in the record's outbox for the next start or `records sync`).
  // The three steps below, in their order; each runs once. At exit the window's stop order
  // (ExitOrder.h) calls them one by one, after the link has stopped.
  QString Exit(std::chrono::milliseconds lineGrace = std::chrono::milliseconds(3000));

  // What a step of the exit did: lines for the operator, and whether its thread was left behind.
  struct Ended {
    QString lines;
    bool abandoned = false;
  };
  // The open run ends and is handed to the writer with everything else that ended.
  void EndRun();
  // The writer saves what it holds (3 s), stops, and keeps what is left in a fallback file.
  Ended FinishWriter();
  // The uploader's last pass and its stop, within `grace` together; then how many runs still wait.
  Ended StopUploader(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
  // The line's serial numbers: outcomes still queued are recorded within `grace`, then the thread
  // goes (a request still in the server's hands is left to it). Apart from the three above: it
  // runs after the link has stopped, whether or not recording is on.
  Ended StopLineSerials(std::chrono::milliseconds grace);

  // "" or the red alarm: "记录未保存 (N)" and why; lines of a fallback file set aside in a quarantine
  // file, and where.
  QString AlarmText() const;
  // "" or the line's state for the status line, short: "N 条记录待上传" and, when the server cannot
  // take them, why in a few words ("N 条记录待上传（线服务器无法连接）"); why the server cannot be
  // used even while nothing waits; or why no line server is used.
  QString LineText() const;
  // The whole reason behind LineText() as the server or the record said it ("" when none), for the
  // tooltip.
  QString LineDetail() const;

 signals:
  // A run ended and was handed to the writer.
  void runFinished();
  // The open run changed (started, its verdict or identity, ended).
  void currentChanged();

 private:
  void HandOver();


  RecordingSetup setup_;
  records::RunTracker tracker_;
  // Declared before the writer, so that it outlives the writer's thread, which kicks it.
  std::unique_ptr<records::LineUploader> uploader_;
  std::unique_ptr<records::RecordWriter> writer_;
  std::shared_ptr<LineSerialDesk> lineSerials_;
  bool lineSerialsStopped_ = false;
  records::RunVerdict lastVerdict_ = records::RunVerdict::None;
  long long retries_ = 0;         // the link's retries so far
  long long runRetriesFrom_ = 0;  // retries_ when the open run began
  std::string retriesRunId_;      // the run runRetriesFrom_ belongs to
  bool exited_ = false;         // the open run has ended: nothing more is tracked
  bool writerFinished_ = false;
  bool writerAbandoned_ = false;  // a save never returned: the record file is left alone
  bool lineStopped_ = false;
};

}  // namespace sondrix
