/*
 * Counts the units of a period in two steps: the period's runs are read from the store into
 * memory, then CountRuns tallies them and asks back, through a callback, whether a unit was
 * already judged before the period began. A failure in either step gives no counts and leaves its
 * text in `error`. The time functions turn UTC milliseconds into a local wall clock and back, so
 * that day and shift starts are worked out in local time.
 */
#include "UnitCounts.h"

#include <QDateTime>
#include <QTimeZone>

#include "RecordStoreInternal.h"
#include "SqliteStatement.h"
#include "Printable.h"

namespace sondrix::records {

namespace {

// The period's runs of `query`, oldest first; `withIdentity` when the tester is wanted.
bool ReadPeriod(RecordStore& store, const UnitCountQuery& query, bool withIdentity, std::vector<Run>& runs,
                std::string& error) {
  RunQuery q;
  q.sinceMs = query.sinceMs;
  q.untilMs = query.untilMs;
  q.station = query.station;
  q.order = RunQuery::Order::OldestFirst;
  q.withIdentity = withIdentity;
  return store.ForEachRun(
      q,
      [&](const Run& r) {
        // Compares r.machine, so a query that names a tester has to be read with `withIdentity`
        // set.
        if (!query.machine || r.machine == *query.machine) runs.push_back(r);
      },
      error);
}

// The counts of `runs`, read for `query`.
std::optional<RunCounts> CountPeriod(RecordStore& store, const UnitCountQuery& query, const std::vector<Run>& runs,
                                     std::string& error) {
  // A unit's earlier runs, before the period: one look-up by the index of its code or serial.
  sqlite3* h = store.Handle();
  const bool codes = store.SchemaVersion() >= kUnitCodeVersion;
  SqlStatement byCode, bySerial;
  bool failed = false;
  if (h) {
    // Neither look-up filters by station or tester, so an earlier verdict from anywhere in the
    // record makes the unit a retest.
    if (codes && !byCode.Prepare(h, "SELECT 1 FROM runs WHERE unit_code = ? AND started < ? AND verdict <> 'NONE' LIMIT 1")) {
      error = Printable(store.Path()) + ": " + byCode.Error();
      return std::nullopt;
    }
    // Where codes exist, a serial matches only runs without a code; a coded run belongs to its
    // code, even if the serials agree.
    const char* serialSql =
        codes ? "SELECT 1 FROM runs WHERE serial_2 = ? AND unit_code = '' AND started < ? AND verdict <> 'NONE' LIMIT 1"
              : "SELECT 1 FROM runs WHERE serial_2 = ? AND started < ? AND verdict <> 'NONE' LIMIT 1";
    if (!bySerial.Prepare(h, serialSql)) {
      error = Printable(store.Path()) + ": " + bySerial.Error();
      return std::nullopt;
    }
  }
  auto judgedBefore = [&](const Run& first) {
    if (!h || failed || UnitKey(first).empty()) return false;
    SqlStatement& s = first.unitCode.empty() ? bySerial : byCode;
    s.BindText(1, UnitKey(first));
    // The bound is strict: with sinceMs 1000, a run started at 999 is earlier, one at 1000 is in
    // the period.
    s.Bind(2, query.sinceMs);
    const SqlStatement::Step step = s.Next();
    if (step == SqlStatement::Step::Failed) {
      error = Printable(store.Path()) + ": " + s.Error();
      failed = true;
    }
    s.Reset();
    return step == SqlStatement::Step::Row;
  };
  const RunCounts counts = CountRuns(runs, judgedBefore, query.rule);
  // After a failed look-up the callback answers false for the remaining units, so the tally is
  // incomplete and is dropped.
  if (failed) return std::nullopt;
  return counts;
}

}  // namespace

std::optional<RunCounts> CountUnitsSince(RecordStore& store, const UnitCountQuery& query, std::string& error) {
  std::vector<Run> runs;
  // Without a tester to match, the statistics table is enough (it holds the code and serial 2).
  if (!ReadPeriod(store, query, query.machine.has_value(), runs, error)) return std::nullopt;
  return CountPeriod(store, query, runs, error);
}

std::optional<std::map<int, RunCounts>> CountUnitsPerTester(RecordStore& store, const UnitCountQuery& query,
                                                           std::string& error) {
  std::vector<Run> runs;
  if (!ReadPeriod(store, query, true, runs, error)) return std::nullopt;
  std::map<int, std::vector<Run>> byTester;
  for (Run& r : runs) byTester[r.machine].push_back(std::move(r));
  std::map<int, RunCounts> counts;
  for (const auto& [machine, ofTester] : byTester) {
    // A unit run on two testers is in both groups, so these counts need not add up to those of
    // CountUnitsSince.
    std::optional<RunCounts> c = CountPeriod(store, query, ofTester, error);
    if (!c) return std::nullopt;
    counts[machine] = *c;
  }
  return counts;
}

std::int64_t LocalMsOf(std::int64_t utcMs) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime();
  // offsetFromUtc() is in seconds: at UTC+8 it is 28800, so utcMs 0 becomes 28,800,000, which
  // reads as 08:00.
  return utcMs + static_cast<std::int64_t>(local.offsetFromUtc()) * 1000;
}

std::int64_t UtcMsOfLocal(std::int64_t localMs) {
  const QDateTime wall = QDateTime::fromMSecsSinceEpoch(localMs, QTimeZone::utc());
  // The date and time are taken apart as UTC, then read again in the system's zone, with the
  // offset valid at that wall time. When clocks go back, one wall time stands for two instants, so
  // the way back is not exact in that hour.
  return QDateTime(wall.date(), wall.time(), Qt::LocalTime).toMSecsSinceEpoch();
}

std::int64_t DayStartUtcMs(std::int64_t utcMs) { return UtcMsOfLocal(DayStartLocal(LocalMsOf(utcMs))); }

std::int64_t ShiftStartUtcMs(const ShiftPlan& plan, std::int64_t utcMs) {
  return UtcMsOfLocal(ShiftOf(plan, LocalMsOf(utcMs)).startLocalMs);
}

}  // namespace sondrix::records
