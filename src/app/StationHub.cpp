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
// A tester that gives no reading this long during a unit has stopped answering: the unit ends then,
// rather than at its time limit with the blame on the unit.
constexpr std::int64_t kSilentUnitMs = 2000;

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
  std::int64_t pluggedAtMs = 0;  // when it was last found after being absent
  bool hadUnit = false;          // a unit started on it since
  // The unit on it.
  bool running = false;
  bool judging = false;  // its start (programming, limits, identity) is done; readings count
  std::string code;
  std::int64_t startedMs = 0;
  std::optional<records::Run> last;  // the last unit's run as it went to the record
  std::string problem;
  station::UnitFault fault = station::UnitFault::None;
  int polls = 0, missed = 0;        // the unit's reading polls, and those that got no reading
  std::int64_t silentSinceMs = 0;   // the first of the polls missed in a row (0: the last one answered)
  station::MemoryUnitCounter counter;  // this tester's units, until the record has answered
};

// What a unit's start did on the link thread.
struct StationHub::StartResult {
  bool programmed = false;
  station::ParamWorkResult work;
  MemoryParamFields fields;
  std::string fileError;
  std::optional<DeviceSettings> settings;
  records::IdentityValues identity;
  LinkSnapshot link;  // after the reads: whether the tester was there and answered
};

StationHub::StationHub(HidBackend& backend, ProtocolTrace* trace, StationRecorder* recorder, HubSetup setup,
                       QObject* parent)
    : QObject(parent),
      backend_(backend),
      trace_(trace),
      recorder_(recorder),
      setup_(std::move(setup)),
      desk_(setup_.mode, setup_.labels,
            [](const std::string& code) { return static_cast<std::size_t>(ToGbk(QString::fromStdString(code)).size()); }),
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
    if (st->running) EndUnit(*st, station::UnitFault::ViewClosed);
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
  desk_.SetMode(mode);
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
          if (u.link.found && !st.present) {
            // Plugged in (or found first): in program mode the newest such tester takes the next code.
            st.pluggedAtMs = NowUtcMs();
            st.hadUnit = false;
          }
          st.retries = u.link.retries;
          st.present = u.link.found;
          st.answering = u.link.found && u.answered;
          st.seen = st.seen || st.present;
          if (st.present) st.path = u.link.path;
          if (u.settings) {
            ApplySettings(*u.settings, st.page);
            st.haveLimits = true;
          }
          if (st.running && !st.present) EndUnit(st, station::UnitFault::NoTester);
          // A tester that failed its last unit answers again: its tile is ready for the next one.
          if (!st.running && st.present && st.answering && station::TesterFault(st.fault)) {
            st.last.reset();
            st.problem.clear();
            st.fault = station::UnitFault::None;
          }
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
          // readings around it; the unit's time limit below still ends a unit that never settles, and a
          // tester silent for kSilentUnitMs ends it sooner.
          ++st.polls;
          if (u.readings) {
            std::copy(u.readings->begin(), u.readings->end(), st.page.Reading.begin());
            st.tracker.Reading(records::SampleOf(st.page), now);
            st.silentSinceMs = 0;
          } else {
            ++st.missed;
            if (!st.silentSinceMs) st.silentSinceMs = now;
          }
          const auto settled = st.tracker.SettledNow();
          if (settled && *settled != records::PageVerdict::Load)
            EndUnit(st);
          else if (st.silentSinceMs && now - st.silentSinceMs >= kSilentUnitMs)
            EndUnit(st, station::UnitFault::NoAnswer);  // the tester, not the unit: no need to wait out the limit
          else if (now - st.startedMs >= station::kUnitLimitMs)
            EndUnit(st, st.missed * 2 > st.polls ? station::UnitFault::NoAnswer
                        : st.missed > 0          ? station::UnitFault::Unreliable
                                                 : station::UnitFault::NotSettled);
          emit changed();
        });
  }
}

QString StationHub::Scan(const QString& typed) {
  if (stopped_) return QCoreApplication::translate("StationHub", "工位视图已停止");
  QString said;
  for (const std::string& line : station::SplitScans(typed.toStdString())) {
    const QString text = Answered(desk_.Line(line, Slots(), RunningCodes()));
    if (!text.isEmpty()) said = text;
  }
  Dispatch();
  emit changed();
  return said;
}

QString StationHub::Key(int machine) {
  if (stopped_ || !desk_.Asked()) return {};
  const QString said = Answered(desk_.Key(machine, Slots(), RunningCodes()));
  Dispatch();
  emit changed();
  return said;
}

QString StationHub::Answered(const station::DeskAnswer& answer) {
  using Kind = station::DeskAnswer::Kind;
  switch (answer.kind) {
    case Kind::Queued:
    case Kind::Ignored:
      return {};
    case Kind::LabelHeld:
    case Kind::Asking:
    case Kind::Refused:
      break;
  }
  return QString::fromStdString(answer.text);
}

bool StationHub::CancelWaiting() {
  const bool cancelled = desk_.CancelLast();
  if (cancelled) emit changed();
  return cancelled;
}

std::vector<station::TesterSlot> StationHub::Slots() const {
  std::vector<station::TesterSlot> testers;
  for (const auto& st : stations_)
    testers.push_back({st->machine, st->present && st->haveLimits, st->answering, st->running, st->named || st->seen,
                       st->pluggedAtMs, st->hadUnit});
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
  while (std::optional<station::Assignment> a = desk_.Next(Slots())) {
    for (auto& st : stations_)
      if (st->machine == a->machine) StartUnit(*st, a->scan);
  }
}

void StationHub::StartUnit(Station& st, const station::Scan& scan) {
  const std::int64_t now = NowUtcMs();
  st.running = true;
  st.unitRetriesFrom = st.retries;
  st.judging = false;
  st.hadUnit = true;
  desk_.Started(scan.code, st.machine);
  // The unit's earlier verdict on another tile goes: it is on this one now.
  for (auto& other : stations_)
    if (other.get() != &st && !other->running && other->last && other->last->unitCode == scan.code) {
      other->last.reset();
      other->problem.clear();
    }
  st.code = scan.code;
  st.startedMs = now;
  st.problem.clear();
  st.fault = station::UnitFault::None;
  st.polls = st.missed = 0;
  st.silentSinceMs = 0;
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
        r.link = Snapshot(link);
        return r;
      },
      [this, &st](StartResult& r) { Started(st, r); });
}

void StationHub::Started(Station& st, StartResult& r) {
  if (!st.running) return;  // the tester was lost meanwhile
  const std::int64_t now = NowUtcMs();
  if (r.programmed) records::NoteParamButton(st.tracker, kAllSetButton, r.fields, r.work.panel, now);
  if (!r.fileError.empty()) return EndUnit(st, station::UnitFault::ProgrammingFailed, r.fileError);
  if (r.programmed && !r.work.panel.Ok()) {
    std::string why = r.work.panel.refused ? *r.work.panel.refused : r.work.panel.refusal;
    if (why.empty())
      why = StepsSummary(static_cast<int>(ParamRows.size()), r.work.panel.failed, r.work.panel.late);
    return EndUnit(st, station::UnitFault::ProgrammingFailed, why);
  }
  if (!r.settings)
    return EndUnit(st, !r.link.found       ? station::UnitFault::NoTester
                       : !r.link.answering ? station::UnitFault::NoAnswer
                                           : station::UnitFault::LimitsNotRead);
  ApplySettings(*r.settings, st.page);
  st.haveLimits = true;
  // Read back after the write: what the tester holds now is the run's identity.
  st.tracker.IdentityRead(r.identity.serial1, r.identity.serial2, r.identity.fwVer);
  st.judging = true;
  emit changed();
}

void StationHub::EndUnit(Station& st, station::UnitFault fault, const std::string& detail) {
  st.running = false;
  st.judging = false;
  st.fault = fault;
  st.problem = station::FaultText(fault, st.machine, detail);
  st.tracker.TesterLost(NowUtcMs());
  for (records::Run& run : st.tracker.TakeFinished()) {
    st.lastUnitRetries = st.retries - st.unitRetriesFrom;
    records::NoteLinkRetries(run, st.lastUnitRetries);
    counter_->Add(run);
    st.counter.Add(run);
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
      t.endedMs = st->last->endedMs;
      if (t.problem.empty() && !recorded) t.problem = station::FaultText(station::UnitFault::NotRecorded, st->machine);
    }
    // A tester missing or silent says what to do about it before any unit is scanned for it, too.
    if (!st->running && t.problem.empty() && t.word == station::TileWord::NoTester)
      t.problem = station::FaultText(station::UnitFault::NoTester, st->machine);
    if (!st->running && t.problem.empty() && t.word == station::TileWord::NoAnswer)
      t.problem = station::FaultText(station::UnitFault::NoAnswer, st->machine);
    {
      std::lock_guard lock(recordCounts_->mutex);
      const auto& known = recordCounts_->todayPerTester;
      auto it = known.find(st->machine);
      t.today = it != known.end() ? it->second : st->counter.Today(NowUtcMs(), LocalOffsetMin());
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
  day.rule.codedOnly = shift.rule.codedOnly = true;
  std::vector<int> machines;
  for (const auto& st : stations_) machines.push_back(st->machine);
  writer->Post([box = recordCounts_, day, shift, machines](records::RecordStore* store) {
    if (!store) return;  // no record open: the hub's own counts stay
    std::string error;
    const std::optional<records::RunCounts> d = records::CountUnitsSince(*store, day, error);
    const std::optional<records::RunCounts> s = records::CountUnitsSince(*store, shift, error);
    if (!d || !s) return;
    // Each tester's counts from one read of today's runs, not one read per tester after every unit.
    std::map<int, station::UnitTally> perTester;
    if (std::optional<std::map<int, records::RunCounts>> c = records::CountUnitsPerTester(*store, day, error))
      for (int m : machines) perTester[m] = c->count(m) ? c->at(m) : station::UnitTally{};
    std::lock_guard lock(box->mutex);
    box->today = *d;
    box->shift = *s;
    box->todayPerTester = std::move(perTester);
  });
}

std::string StationHub::StateOf(const std::string& code) const {
  if (desk_.Asked() && desk_.Asked()->code == code) return "asked";
  for (const station::Scan& s : desk_.Waiting())
    if (s.code == code) return "waiting";
  for (const auto& st : stations_)
    if (st->running && st->code == code) return "running:" + std::to_string(st->machine);
  for (const auto& st : stations_)
    if (!st->running && st->last && st->last->unitCode == code)
      return "ended:" + std::to_string(st->machine) + ":" + records::VerdictName(st->last->verdict);
  return {};
}

int StationHub::RunningCount() const {
  return static_cast<int>(std::count_if(stations_.begin(), stations_.end(), [](const auto& st) { return st->running; }));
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
