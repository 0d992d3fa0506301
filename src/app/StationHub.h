#pragma once
// The station view's testers: one station per machine number, each with its own link thread (a
// LinkThread on the one Worker class), its own polling and its own RunTracker. They share the main
// dialog's StationRecorder (one record writer, one line uploader) and one serial authority (the line
// server or the record file, whose numbers are taken in one transaction each, so stations on their
// own threads never get the same number). Stations never wait for each other: every exchange runs
// on the station's own link thread and comes back as a queued result; the window's thread only
// posts and applies.
//
// A unit: a scan is dispatched by station::ScanQueue; the tester's run begins with the scan (its code
// is the run's unit code), in program-and-check mode All Set is sent with serial number 1 = the code,
// then readings are judged until the run's verdict settles (or kUnitLimitMs pass, or the tester is
// lost); the run ends and goes to the record. The tile shows that run's recorded verdict.
//
// Ownership: owned by the StationView; borrows the backend, the trace and the recorder, which outlive
// it. Threading: the window's thread, except what its link units do.
#include <QObject>
#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PageSetting.h"
#include "RunTracker.h"
#include "ScanDesk.h"
#include "StationFloor.h"
#include "hiddata.h"

namespace sondrix {

class HidBackend;
class LinkThread;
class ProtocolTrace;
class SerialIssuer;
class StationRecorder;

struct HubSetup {
  // The testers to use; empty: every machine number 0..9, shown once found.
  std::vector<int> machines;
  station::UnitMode mode = station::UnitMode::CheckOnly;
  std::string paramsFile;  // the parameter file of program-and-check mode, local 8-bit path
  int timeoutMs = kDefaultTimeoutMs;
  records::ShiftPlan shifts = records::DefaultShifts();
  station::TesterLabels labels;  // the testers' printed labels, scanned to choose one
  std::int64_t staleAfterMs = station::kDefaultStaleAfterMs;  // a verdict older than this is greyed
};

class StationHub : public QObject {
  Q_OBJECT
 public:
  // `recorder` may be null or off: units are judged, not recorded (their tiles say 未记录).
  StationHub(HidBackend& backend, ProtocolTrace* trace, StationRecorder* recorder, HubSetup setup,
             QObject* parent = nullptr);
  // Stop().
  ~StationHub() override;

  // Ends every open unit (its run goes to the record) and stops the link threads. False when one
  // of them did not end in time and was abandoned: the backend and trace must then stay alive.
  bool Stop();

  // The two ticks (1 s: search and limits; 150 ms: readings of running units). Public so tests
  // drive them without waiting.
  void OnConnectionTick();
  void OnReadingTick();

  // What the scanner typed (one scan, or several ended by CR, LF or Tab): "" when every scan was
  // taken (started or waiting for its tester), else what the operator is told: why one was refused,
  // the question which tester a unit is on, the tester a label chose.
  QString Scan(const QString& typed);
  // A number key 0..9: the answer to the question which tester (ignored when none is asked).
  QString Key(int machine);
  // Esc: the code asked about, else the label held, else the last waiting scan. False when none.
  bool CancelWaiting();
  const std::deque<station::Scan>& Waiting() const { return desk_.Waiting(); }
  bool Asking() const { return desk_.Asked().has_value(); }
  std::string AskedCode() const { return desk_.Asked() ? desk_.Asked()->code : std::string(); }
  // Where unit `code` is now: "asked", "waiting", "running:N", "ended:N:VERDICT", or "" when this hub
  // has not seen it. A message about a unit goes once its state has changed.
  std::string StateOf(const std::string& code) const;
  const HubSetup& Setup() const { return setup_; }

  void SetMode(station::UnitMode mode, std::string paramsFile);
  station::UnitMode Mode() const { return setup_.mode; }
  const std::string& ParamsFile() const { return setup_.paramsFile; }

  // One tester as its tile shows it.
  struct Tile {
    int machine = 0;
    bool shown = false;  // named on the command line or found at least once
    station::TileWord word = station::TileWord::NoTester;
    std::string code;     // the running or last unit's code
    std::string serial2;  // its serial number 2
    std::vector<std::string> failing;  // FAIL: "CH05 699 > 690"
    std::string problem;  // why the last unit ended without a verdict ("" none)
    station::UnitTally today;  // this tester's products today
    std::int64_t endedMs = 0;  // when the last unit ended (0: none shown)
    std::string retries;  // "测试仪应答不稳定，已重试 N 次" when the unit needed retries ("" none)
  };
  std::vector<Tile> Tiles() const;
  station::UnitTally Today() const;
  station::UnitTally Shift() const;

  // For tests: the link threads have run everything posted and the results are applied.
  void WaitIdleForTest();
  bool AnyUnitRunning() const;
  int RunningCount() const;
  bool Stopped() const { return stopped_; }

 signals:
  void changed();

 private:
  struct Station;
  struct StartResult;

  std::vector<station::TesterSlot> Slots() const;
  std::vector<std::string> RunningCodes() const;
  void Dispatch();
  // What the operator is told of the desk's answer ("" when the scan was simply taken).
  QString Answered(const station::DeskAnswer& answer);
  void StartUnit(Station& st, const station::Scan& scan);
  void Started(Station& st, StartResult& result);
  void EndUnit(Station& st, station::UnitFault fault = station::UnitFault::None, const std::string& detail = {});
  bool Recorded() const;
  std::shared_ptr<SerialIssuer> MakeIssuer(LinkThread& link) const;
  // Asks the record (on its writer's thread, after the saves queued so far) for today's and this
  // shift's units of this station; the answer comes back to this thread and replaces the counts.
  void RefreshCounts();

  HidBackend& backend_;
  ProtocolTrace* trace_;
  StationRecorder* recorder_;
  HubSetup setup_;
  std::vector<std::unique_ptr<Station>> stations_;
  station::ScanDesk desk_;
  // The units this hub handed over, counted here: what the tiles show until the record has answered,
  // and always when nothing is recorded.
  std::unique_ptr<station::UnitCounter> counter_;
  // The record's own counts (runs of earlier sessions and of the main window included), once known:
  // written by the writer's thread, read by this one.
  struct RecordCounts {
    std::mutex mutex;
    std::optional<station::UnitTally> today, shift;
    std::map<int, station::UnitTally> todayPerTester;
  };
  std::shared_ptr<RecordCounts> recordCounts_ = std::make_shared<RecordCounts>();
  std::int64_t countedShiftStartMs_ = 0;  // the shift the last request counted
  bool stopped_ = false;
};

}  // namespace sondrix
