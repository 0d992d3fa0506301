#pragma once
// The main window's production record: feeds the run tracker from the window's ticks and actions,
// hands finished runs to the writer thread, and words the alarm for the status line. The window's
// thread only hands over (a short lock); the database is the writer thread's. A thin adapter, so
// the inputs can come from wherever the device exchanges run.
//
// Ownership: owned by the main dialog; owns the tracker and the writer. UI thread only.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "PageSetting.h"
#include "RunEvents.h"
#include "RunTracker.h"

namespace sondrix {

class hiddata_ex;
class ParamFields;
struct PanelResult;
namespace records {
class RecordWriter;
}

struct RecordingSetup {
  std::string databasePath;  // "" = recording off
  std::string station;
  std::string operatorName;
};

class StationRecorder : public QObject {
  Q_OBJECT
 public:
  explicit StationRecorder(RecordingSetup setup, QObject* parent = nullptr);
  ~StationRecorder() override;

  bool On() const { return writer_ != nullptr; }
  const std::string& DatabasePath() const { return setup_.databasePath; }
  // Null when recording is off.
  records::RecordWriter* Writer() { return writer_.get(); }
  const records::RunTracker& Tracker() const { return tracker_; }

  // After a connection tick: whether a search was made (machine 0..9) and found the tester of
  // `machine` at `path`. True when a run began that wants the tester's serial numbers and firmware
  // version: the caller reads them where the link lives and hands them to OnIdentity().
  bool OnSearch(int machine, bool searched, bool found, const std::string& path);
  // The identity read for run `runId`; ignored when that run is no longer the open one.
  void OnIdentity(const std::string& runId, const records::IdentityValues& values);
  // After a tick of timer 2: page 0 as it stands, and whether its readings are new from the tester.
  void OnReadings(const PageSetting& page0, bool live);
  void OnMachineChanged(int machine);
  void Event(records::RunEvent event);
  // After a button of the parameter panel: All Set is an event of the run; any write updates the
  // serial numbers and firmware version the run holds.
  void OnParamButton(int id, const PanelResult& result, const ParamFields& fields);
  // The program ends: the open run ends and everything unsaved goes to the database or the
  // fallback file. Returns a line for the operator when runs went to the fallback file or were lost.
  QString Exit();

  // "" or the red alarm: "记录未保存 (N)" and why.
  QString AlarmText() const;

 signals:
  // A run ended and was handed to the writer.
  void runFinished();
  // The open run changed (started, its verdict or identity, ended).
  void currentChanged();

 private:
  void HandOver();

  RecordingSetup setup_;
  records::RunTracker tracker_;
  std::unique_ptr<records::RecordWriter> writer_;
  records::RunVerdict lastVerdict_ = records::RunVerdict::None;
  bool exited_ = false;
};

}  // namespace sondrix
