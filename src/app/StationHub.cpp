#include "StationHub.h"

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>

#include "Gbk.h"
#include "LinkLineSerials.h"
#include "LinkThread.h"
#include "LiveSession.h"
#include "MemoryParamFields.h"
#include "ParamFile.h"
#include "ParamRows.h"
#include "ParamWork.h"
#include "ProtocolTrace.h"
#include "RecordSerialIssuer.h"
#include "RecordWriter.h"
#include "RunEvents.h"
#include "StationRecorder.h"
#include "UnitCounts.h"
#include "Tr.h"

namespace sondrix {

using records::NowUtcMs;

namespace {
// How long a unit's programming waits for the parameter file that another station holds.
constexpr std::chrono::milliseconds kParamFileWait{5000};

int LocalOffsetMin() { return QDateTime::currentDateTime().offsetFromUtc() / 60; }
}  // namespace

struct StationHub::Station {
  Station(int m, HidBackend& backend, ProtocolTrace* parent, int timeoutMs, records::RunTracker::Setup s)
      : machine(m),
        trace(parent ? parent->ForMachine(m) : nullptr),
        link(std::make_unique<LinkThread>(backend, trace.get(), timeoutMs)),
        tracker(std::move(s)) {}
  int machine;
  // This tester's view of the one trace ("[m] ..." lines); goes after the link, which borrows it.
  std::unique_ptr<ProtocolTrace> trace;
  std::unique_ptr<LinkThread> link;
  records::RunTracker tracker;
  std::shared_ptr<SerialIssuer> serials;
  std::string path;    // where it was found
  bool named = false;  // asked for on the command line: shown even before it is found
  bool seen = false;
  bool present = false;
  bool answering = false;
  long long retries = 0;          // the link's retries so far (hiddata::Retries())
  long long unitRetriesFrom = 0;  // `retries` when the unit on it began
  long long lastUnitRetries = 0;  // the retries the last unit needed
  bool connectionPending = false;
  bool readingPending = false;
  PageSetting page;  // the tester's limits (read back) and its last reading
  bool haveLimits = false;
  // The unit on it.
  bool running = false;
  bool judging = false;  // its start (programming, limits, identity) is done; readings count
  std::string code;
  std::int64_t startedMs = 0;
  std::optional<records::Run> last;  // the last unit's run as it went to the record
  std::string problem;
};

// What a unit's start did on the link thread.
struct StationHub::StartResult {
  bool programmed = false;
  station::ParamWorkResult work;
  MemoryParamFields fields;
  std::string fileError;
  std::optional<DeviceSettings> settings;
  records::IdentityValues identity;
};

StationHub::StationHub(HidBackend& backend, ProtocolTrace* trace, StationRecorder* recorder, HubSetup setup,
                       QObject* parent)
    : QObject(parent),
      backend_(backend),
      trace_(trace),
      recorder_(recorder),
      setup_(std::move(setup)),
      counter_(std::make_unique<station::MemoryUnitCounter>(setup_.shifts)) {
  std::vector<int> machines = setup_.machines;
  const bool named = !machines.empty();
  if (!named)
    for (int m = 0; m < kMachineCount; ++m) machines.push_back(m);
  std::sort(machines.begin(), machines.end());
  machines.erase(std::unique(machines.begin(), machines.end()), machines.end());
  records::RunTracker::Setup trackerSetup;
  if (recorder_) {
    trackerSetup.station = recorder_->Setup().station;
    trackerSetup.operatorName = recorder_->Setup().operatorName;
  }
  for (int m : machines) {
    auto st = std::make_unique<Station>(m, backend_, trace_, setup_.timeoutMs, trackerSetup);
    st->named = named;
    st->serials = MakeIssuer(*st->link);
    stations_.push_back(std::move(st));
  }
  RefreshCounts();
}

StationHub::~StationHub() { Stop(); }

std::shared_ptr<SerialIssuer> StationHub::MakeIssuer(LinkThread& link) const {
  if (!recorder_) return nullptr;
  const RecordingSetup& s = recorder_->Setup();
  std::shared_ptr<SerialIssuer> issuer;
  if (s.line || !s.lineRefused.empty()) {
    // Every tester asks the station's one line desk; a wait for it ends as this tester's link stops.
    auto line = std::make_shared<LinkLineSerials>(recorder_->LineSerials(), s.lineRefused);
    line->StopWaitingWhen(link.CancelFlag());
    issuer = line;
  } else if (recorder_->On()) {
    // Each station's own connection to the one record file: the ledger takes every number in one
    // transaction, so the stations share one sequence without waiting for each other's units.
    auto record = std::make_shared<station::RecordSerialIssuer>(s.databasePath, s.station, s.allowReissue);
    link.AtEnd([record] { record->Disconnect(); });
    issuer = record;
  }
  return issuer;
}

bool StationHub::Stop() {
  if (stopped_) return true;
  stopped_ = true;
  for (auto& st : stations_)
    if (st->running) EndUnit(*st, translate("StationHub", "工位视图关闭时产品尚未判定"));
  bool ok = true;
  for (auto& st : stations_) {
    if (st->link->Stop()) continue;
    // An abandoned unit may still write to the trace view: it stays, as the backend does.
    (void)st->trace.release();
    ok = false;
  }
  return ok;
}

void StationHub::SetMode(station::UnitMode mode, std::string paramsFile) {
  setup_.mode = mode;
  setup_.paramsFile = std::move(paramsFile);
}

void StationHub::OnConnectionTick() {
  if (stopped_) return;
  // A new shift (or day) began since the counts were taken: they start over from the record.
  if (records::ShiftStartUtcMs(setup_.shifts, NowUtcMs()) != countedShiftStartMs_) RefreshCounts();
  emit changed();  // the record's counts may have come in since the last repaint
  for (auto& stp : stations_) {
    Station& st = *stp;
    if (st.connectionPending) continue;
    st.connectionPending = true;
    const int machine = st.machine;
    // A running unit keeps its handle: the search is only for a tester not found or not answering,
    // and the limits are read back only between units (a unit is judged against one set).
    const bool busy = st.running;
    st.link->Run<SessionUpdate>(
        this,
        [machine, busy](hiddata_ex& link) {
          SessionUpdate u;
          u.kind = SessionUpdate::Kind::Connection;
          u.machine = machine;
          u.searched = !link.HasDevice() || !link.Responsive();
          if (u.searched) link.OpenMachine(machine);
          if (link.HasDevice() && !busy) {
            u.settings = ReadBack(link);
            u.answered = u.settings.has_value();
          } else {
            u.answered = link.Responsive();
          }
          u.link = Snapshot(link);
          return u;
        },
        [this, &st](SessionUpdate& u) {
          st.connectionPending = false;
          st.retries = u.link.retries;
          st.present = u.link.found;
          st.answering = u.link.found && u.answered;
          st.seen = st.seen || st.present;
          if (st.present) st.path = u.link.path;
          if (u.settings) {
            ApplySettings(*u.settings, st.page);
            st.haveLimits = true;
          }
          if (st.running && !st.present) EndUnit(st, translate("StationHub", "测试仪在测试中被拔出"));
          Dispatch();
          emit changed();
        });
  }
}

void StationHub::OnReadingTick() {
  if (stopped_) return;
  for (auto& stp : stations_) {
    Station& st = *stp;
    if (!st.judging || st.readingPending) continue;
    st.readingPending = true;
    const int machine = st.machine;
    st.link->Run<SessionUpdate>(
        this, [machine](hiddata_ex& link) { return RunReadingPoll(link, machine); },
        [this, &st](SessionUpdate& u) {
          st.readingPending = false;
          st.retries = u.link.retries;
          if (!st.judging) return;
          const std::int64_t now = NowUtcMs();
          st.answering = u.link.found && u.answered;
          // A poll without answer is no reading: it neither counts toward settling nor breaks the
          // readings around it; the unit's time limit below still ends a unit that never settles.
          if (u.readings) {
            std::copy(u.readings->begin(), u.readings->end(), st.page.Reading.begin());
            st.tracker.Reading(records::SampleOf(st.page), now);
          }
          const auto settled = st.tracker.SettledNow();
          if (settled && *settled != records::PageVerdict::Load)
            EndUnit(st);
          else if (now - st.startedMs >= station::kUnitLimitMs)
            EndUnit(st, translate("StationHub", "读数未能稳定"));
          emit changed();
        });
  }
}

QString StationHub::Scan(const QString& line) {
  const std::optional<station::Scan> scan = station::ParseScan(line.toStdString());
  if (!scan) return {};
  if (stopped_) return QCoreApplication::translate("StationHub", "工位视图已停止");
  const std::string refusal = queue_.Add(*scan, Slots(), RunningCodes());
  if (!refusal.empty()) return QString::fromStdString(refusal);
  Dispatch();
  emit changed();
  return {};
}

bool StationHub::CancelWaiting() {
  const bool cancelled = queue_.CancelLast();
  if (cancelled) emit changed();
  return cancelled;
}

std::vector<station::TesterSlot> StationHub::Slots() const {
  std::vector<station::TesterSlot> testers;
  for (const auto& st : stations_)
    testers.push_back({st->machine, st->present && st->haveLimits, st->answering, st->running, st->named || st->seen});
  return testers;
}

std::vector<std::string> StationHub::RunningCodes() const {
  std::vector<std::string> codes;
  for (const auto& st : stations_)
    if (st->running) codes.push_back(st->code);
  return codes;
}

void StationHub::Dispatch() {
  if (stopped_) return;
  // While runs wait in memory that no file takes, the station takes no next unit (the alarm says so).
  if (recorder_ && recorder_->Writer() && recorder_->Writer()->GetStatus().stopped) return;
  while (std::optional<station::Assignment> a = queue_.Next(Slots())) {
    for (auto& st : stations_)
      if (st->machine == a->machine) StartUnit(*st, a->scan);
  }
}

void StationHub::StartUnit(Station& st, const station::Scan& scan) {
  const std::int64_t now = NowUtcMs();
  st.running = true;
  st.unitRetriesFrom = st.retries;
  st.judging = false;
  st.code = scan.code;
  st.startedMs = now;
  st.problem.clear();
  st.tracker.TesterFound(st.machine, st.path, now);
  st.tracker.UnitCode(scan.code);
  const std::string runId = st.tracker.Current()->runId;
  const bool program = setup_.mode == station::UnitMode::ProgramAndCheck;
  const std::string paramsFile = setup_.paramsFile;
  const std::string serial1 = ToGbk(QString::fromStdString(scan.code));
  std::shared_ptr<SerialIssuer> issuer = st.serials;
  st.link->Run<StartResult>(
      this,
      [program, paramsFile, serial1, issuer, runId](hiddata_ex& link) {
        StartResult r;
        if (program) {
          const ParamFileResult loaded = LoadParamFile(paramsFile, r.fields);
          if (!loaded.ok) {
            r.fileError = loaded.status;
            return r;
          }
          r.fields.SetText(RowOf(Param::Serial1).fieldId, serial1);
          r.fields.SetChecked(kAutoIncreaseCheck, true);
          station::ParamFileLock lock(paramsFile, kParamFileWait);
          if (!lock.Ok()) {
            r.fileError = lock.Error();
            return r;
          }
          station::ParamWork work;
          work.issuer = issuer.get();
          work.file = &lock;
          work.runId = runId;
          r.work = station::RunParamButton(link, r.fields, kAllSetButton, work);
          r.programmed = true;
        }
        r.settings = ReadBack(link);
        r.identity = records::ReadIdentityValues(link);
        return r;
      },
      [this, &st](StartResult& r) { Started(st, r); });
}

void StationHub::Started(Station& st, StartResult& r) {
  if (!st.running) return;  // the tester was lost meanwhile
  const std::int64_t now = NowUtcMs();
  if (r.programmed) records::NoteParamButton(st.tracker, kAllSetButton, r.fields, r.work.panel, now);
  if (!r.fileError.empty()) return EndUnit(st, r.fileError);
  if (r.programmed && !r.work.panel.Ok()) {
    std::string why = r.work.panel.refused ? *r.work.panel.refused : r.work.panel.refusal;
    if (why.empty())
      why = StepsSummary(static_cast<int>(ParamRows.size()), r.work.panel.failed, r.work.panel.late);
    return EndUnit(st, Arg(translate("StationHub", "编程失败：%1"), {why}));
  }
  if (!r.settings) return EndUnit(st, translate("StationHub", "测试仪没有给出限值"));
  ApplySettings(*r.settings, st.page);
  st.haveLimits = true;
  // Read back after the write: what the tester holds now is the run's identity.
  st.tracker.IdentityRead(r.identity.serial1, r.identity.serial2, r.identity.fwVer);
  st.judging = true;
  emit changed();
}

void StationHub::EndUnit(Station& st, std::string problem) {
  st.running = false;
  st.judging = false;
  st.problem = std::move(problem);
  st.tracker.TesterLost(NowUtcMs());
  for (records::Run& run : st.tracker.TakeFinished()) {
    st.lastUnitRetries = st.retries - st.unitRetriesFrom;
    records::NoteLinkRetries(run, st.lastUnitRetries);
    counter_->Add(run);
    st.last = run;
    if (recorder_) recorder_->Submit(std::move(run));
  }
  RefreshCounts();
  Dispatch();
  emit changed();
}

bool StationHub::Recorded() const {
  if (!recorder_ || !recorder_->Writer()) return false;
  const records::RecordWriter::Status s = recorder_->Writer()->GetStatus();
  return s.problem.empty() && !s.refused && !s.stopped;
}

std::vector<StationHub::Tile> StationHub::Tiles() const {
  std::vector<Tile> tiles;
  const bool recorded = Recorded();
  for (const auto& st : stations_) {
    Tile t;
    t.machine = st->machine;
    t.shown = st->named || st->seen;
    station::TesterView v;
    v.present = st->present;
    v.answering = st->answering;
    v.unitRunning = st->running;
    v.lastRun = st->last ? &*st->last : nullptr;
    v.recorded = recorded;
    v.unitProblem = st->problem;
    t.word = station::WordOf(v);
    const long long unitRetries = st->running ? st->retries - st->unitRetriesFrom : st->lastUnitRetries;
    if (unitRetries > 0) t.retries = RetriesText(unitRetries);
    if (st->running) {
      t.code = st->code;
      if (const records::Run* open = st->tracker.Current()) t.serial2 = open->serial2;
    } else if (st->last) {
      t.code = st->last->unitCode;
      t.serial2 = st->last->serial2;
      if (st->last->verdict == records::RunVerdict::Fail) t.failing = station::FailingChannels(*st->last);
      t.problem = st->problem;
    }
    tiles.push_back(std::move(t));
  }
  return tiles;
}

station::UnitTally StationHub::Today() const {
  std::lock_guard lock(recordCounts_->mutex);
  return recordCounts_->today ? *recordCounts_->today : counter_->Today(NowUtcMs(), LocalOffsetMin());
}

station::UnitTally StationHub::Shift() const {
  std::lock_guard lock(recordCounts_->mutex);
  return recordCounts_->shift ? *recordCounts_->shift : counter_->Shift(NowUtcMs(), LocalOffsetMin());
}

void StationHub::RefreshCounts() {
  records::RecordWriter* writer = recorder_ ? recorder_->Writer() : nullptr;
  if (!writer || stopped_) return;
  const std::int64_t now = NowUtcMs();
  records::UnitCountQuery day, shift;
  day.sinceMs = records::DayStartUtcMs(now);
  shift.sinceMs = countedShiftStartMs_ = records::ShiftStartUtcMs(setup_.shifts, now);
  day.station = shift.station = recorder_->Setup().station;
  // The answer is left in the shared box rather than posted back: the view reads it at its next
  // repaint, and the box outlives whichever of the hub and the writer ends first.
  writer->Post([box = recordCounts_, day, shift](records::RecordStore* store) {
    if (!store) return;  // no record open: the hub's own counts stay
    std::string error;
    const std::optional<records::RunCounts> d = records::CountUnitsSince(*store, day, error);
    const std::optional<records::RunCounts> s = records::CountUnitsSince(*store, shift, error);
    if (!d || !s) return;
    std::lock_guard lock(box->mutex);
    box->today = station::UnitTally{d->units, d->firstPass};
    box->shift = station::UnitTally{s->units, s->firstPass};
  });
}

bool StationHub::AnyUnitRunning() const {
  return std::any_of(stations_.begin(), stations_.end(), [](const auto& st) { return st->running; });
}

void StationHub::WaitIdleForTest() {
  for (int round = 0; round < 100; ++round) {
    for (auto& st : stations_) st->link->WaitIdle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (std::all_of(stations_.begin(), stations_.end(), [](const auto& st) { return st->link->Idle(); })) return;
  }
}

}  // namespace sondrix
