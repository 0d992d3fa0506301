// Reading runs: the lists and searches of ForEachRun() (by time, serial, unit code, verdict,
// station; a page by limit and offset), with the runs kept in fallback files merged in; the quick
// path from the statistics tables for statistics over many runs; a run by its id or a prefix of it;
// the count. Only fixed SQL text: every value a caller gives is bound. The store's thread.
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "RecordStoreInternal.h"
#include "SqliteStatement.h"
#include "Tr.h"
#include "Printable.h"

namespace sondrix::records {

// The runs that statistics read, from the judged table: what ForEachRun gives without identity.
bool RecordStore::Impl::ForEachJudged(const RunQuery& query, const std::function<void(const Run&)>& f,
                                      std::string& error) {
  // The query is put together from the same conditions twice, first as text and then as bound
  // values. The limit sets come from a second statement, looked up row by row. An error set here
  // lacks the file's path; ForEachSaved puts it in front.
  sqlite3* h = SqliteHandleOf(db);
  const bool keys = query.withSplitKeys;
  const bool withStation = keys || query.withStation;
  // The unit code's place is filled with '' when the column is missing, so station stays column 6,
  // machine 7 and operator 8 for the reads below.
  std::string sql = hasUnitCode ? "SELECT j.started, j.serial_2, j.verdict, j.limit_set, j.readings, j.unit_code"
                                : "SELECT j.started, j.serial_2, j.verdict, j.limit_set, j.readings, ''";
  // The runs row is found by its id (the table's key): only its leading columns are decoded.
  sql += keys      ? ", j.station, r.machine, r.operator FROM judged AS j JOIN runs AS r ON r.id = j.run WHERE 1 = 1"
         : withStation ? ", j.station FROM judged AS j WHERE 1 = 1"
                   : " FROM judged AS j WHERE 1 = 1";
  // Placeholders are numbered by position, so each clause added from here on needs its Bind below
  // under the same condition and in the same order. With only untilMs and station given, untilMs
  // is 1 and station is 2.
  if (query.sinceMs) sql += " AND j.started >= ?";
  if (query.untilMs) sql += " AND j.started < ?";
  if (!query.station.empty()) sql += " AND j.station = ?";
  sql += query.order == RunQuery::Order::NewestFirst ? " ORDER BY j.started DESC, j.run DESC"
                                                     : " ORDER BY j.started ASC, j.run ASC";
  if (query.limit > 0 || query.offset > 0) sql += " LIMIT ? OFFSET ?";
  SqlStatement q, limitSet;
  if (!q.Prepare(h, sql) || !limitSet.Prepare(h, "SELECT limits FROM limit_sets WHERE id = ?")) {
    // The || stops at the first failure, so a prepared q means that the limit set statement is the
    // one that failed.
    error = q.Prepared() ? limitSet.Error() : q.Error();
    return false;
  }
  int i = 0;
  // StoredUtf8 may return a view into this string, so it is declared out here to outlive the bind.
  std::string station;
  if (query.sinceMs) q.Bind(++i, *query.sinceMs);
  if (query.untilMs) q.Bind(++i, *query.untilMs);
  if (!query.station.empty()) q.BindText(++i, StoredUtf8(query.station, station));
  if (query.limit > 0 || query.offset > 0) {
    // SQLite takes OFFSET only after a LIMIT, and a negative LIMIT means no limit. An offset of 20
    // alone is therefore bound as LIMIT -1 OFFSET 20.
    q.Bind(++i, query.limit > 0 ? query.limit : -1);
    q.Bind(++i, query.offset);
  }
  // The limit sets seen last, by id: runs share a few, and two stations' runs may alternate.
  constexpr std::size_t kCached = 16;
  std::vector<std::pair<std::int64_t, std::string>> cache;
  std::size_t nextSlot = 0;
  // Gives the limits for an id from the cache or the table. The pointer holds only until the next
  // call, which may grow the vector or overwrite the slot. Null with error filled means the read
  // failed; null without it means there is no such set.
  auto limitsOf = [&](std::int64_t id) -> const std::string* {
    for (const auto& [cachedId, limits] : cache)
      if (cachedId == id) return &limits;
    limitSet.Bind(1, id);
    const SqlStatement::Step step = limitSet.Next();
    // The blob is copied into a string before Reset, because SQLite's column memory does not
    // outlast the row.
    std::string limits(step == SqlStatement::Step::Row ? limitSet.Blob(0) : std::string_view());
    if (step == SqlStatement::Step::Failed) error = limitSet.Error();
    limitSet.Reset();
    if (step != SqlStatement::Step::Row) return nullptr;
    if (cache.size() < kCached) {
      cache.emplace_back(id, std::move(limits));
      return &cache.back().second;
    }
    // Once 16 sets are held, the slots are overwritten in turn: the 17th new id takes slot 0, the
    // 18th slot 1. A hit does not move an entry, so this goes by age of loading, not by last use.
    auto& slot = cache[nextSlot++ % kCached];
    slot = {id, std::move(limits)};
    return &slot.second;
  };
  // One Run serves every row, so f must copy what it wants to keep. Fields that are not read here,
  // such as runId, serial1, endedMs and events, keep their defaults.
  Run run;
  SqlStatement::Step step;
  while ((step = q.Next()) == SqlStatement::Step::Row) {
    run.startedMs = q.Int(0);
    run.serial2.assign(q.Text(1));
    run.unitCode.assign(q.Text(5));
    // A verdict name that is not known is read as None and does not stop the reading.
    run.verdict = VerdictFromName(q.Text(2)).value_or(RunVerdict::None);
    if (withStation) run.station.assign(q.Text(6));
    if (keys) {
      run.machine = static_cast<int>(q.Int(7));
      run.operatorName.assign(q.Text(8));
    }
    const std::string* limits = limitsOf(q.Int(3));
    if (limits == nullptr && !error.empty()) return false;
    // The packed readings can only be read with their limit set, so a missing set counts as damage
    // too. Rows before this one have already gone to f; a caller that gets false holds a partial
    // result.
    if (limits == nullptr || !UnpackJudged(q.Blob(4), *limits, run.channels)) {
      error = Arg(translate("RecordStore", "开始于 %1（UTC 毫秒）的运行的统计数据已损坏"), {std::to_string(run.startedMs)});
      return false;
    }
    f(run);
  }
  // The loop also ends when a step fails, so only this test tells a complete reading from one that
  // was cut short.
  if (step == SqlStatement::Step::Failed) {
    error = q.Error();
    return false;
  }
  return true;
}

bool RecordStore::ForEachRun(const RunQuery& asked, const std::function<void(const Run&)>& f, std::string& error) {
  // With no kept runs there is nothing to merge, and SQL does the paging by itself. An empty store
  // then succeeds without calling f.
  if (impl_->kept.empty()) return impl_->empty || ForEachSaved(asked, f, error);
  if (asked.offset > 0) {
    // Kept runs are merged in below: the runs passed over are counted in the merged order.
    RunQuery whole = asked;
    whole.offset = 0;
    // A page with limit 10 and offset 5 is read as limit 15 and offset 0, and the first 5 merged
    // runs are dropped. A limit of 0 stays 0, meaning no limit. The inner call has offset 0, so it
    // does not come back into this branch.
    if (whole.limit > 0) whole.limit += asked.offset;
    int skip = asked.offset;
    return ForEachRun(whole, [&](const Run& r) { if (skip > 0) --skip; else f(r); }, error);
  }
  const RunQuery& query = asked;
  // The kept runs that match, merged into the saved ones in the query's order.
  std::vector<const Run*> kept;
  for (const Run& r : impl_->kept) {
    // These tests have to select just what the WHERE clauses in ForEachSaved select, or kept and
    // saved runs would answer the same query differently. The time range includes sinceMs and
    // leaves out untilMs.
    if (query.sinceMs && r.startedMs < *query.sinceMs) continue;
    if (query.untilMs && r.startedMs >= *query.untilMs) continue;
    if (!query.serial.empty() && r.serial1 != query.serial && r.serial2 != query.serial) continue;
    if (!query.unitCode.empty() && r.unitCode != query.unitCode) continue;
    if (!query.unit.empty() && r.serial1 != query.unit && r.serial2 != query.unit && r.unitCode != query.unit) continue;
    if (query.verdict && r.verdict != *query.verdict) continue;
    if (!query.station.empty() && r.station != query.station) continue;
    kept.push_back(&r);
  }
  const bool newestFirst = query.order == RunQuery::Order::NewestFirst;
  // The merge walks both lists in one direction, so it relies on the kept runs being held oldest
  // first.
  if (newestFirst) std::reverse(kept.begin(), kept.end());
  std::size_t next = 0;
  std::int64_t given = 0;
  const bool limited = query.limit > 0;
  // Hands out a kept run and counts it against the limit shared with the saved ones. Unless events
  // were asked for, a copy without them is given, as the saved runs come without them too.
  auto give = [&](const Run& r) {
    if (limited && given >= query.limit) return;
    ++given;
    if (query.withEvents) {
      f(r);
    } else {
      Run copy = r;
      copy.events.clear();
      f(copy);
    }
  };
  // The comparison is strict, so at equal start times the saved run goes first in either order.
  auto before = [&](const Run& k, const Run& saved) {
    return newestFirst ? k.startedMs > saved.startedMs : k.startedMs < saved.startedMs;
  };
  // The saved side is read with the full limit, since it may have to fill the whole page. Oldest
  // first with limit 3, saved runs at 10, 20 and 30 and a kept one at 15 give 10, 15, 20; the run
  // at 30 is read but not passed on.
  if (!impl_->empty &&
      !ForEachSaved(
          query,
          [&](const Run& saved) {
            while (next < kept.size() && before(*kept[next], saved)) give(*kept[next++]);
            if (!limited || given < query.limit) {
              ++given;
              f(saved);
            }
          },
          error))
    return false;
  while (next < kept.size()) give(*kept[next++]);
  return true;
}

bool RecordStore::ForEachSaved(const RunQuery& query, const std::function<void(const Run&)>& f, std::string& error) {
  if (impl_->empty) return true;
  if (!impl_->db.isOpen()) {
    error = Arg(translate("RecordStore", "%1：未打开"), {Printable(path_)});
    return false;
  }
  Impl& d = *impl_;
  // The judged table serves only queries that filter by time and station. Run ids, events and the
  // serial, unit code, unit and verdict filters need the runs table, and so does a file whose
  // schema is older than that table.
  if (!query.withIdentity && !query.withEvents && query.serial.empty() && query.unitCode.empty() &&
      query.unit.empty() && !query.verdict &&
      schemaVersion_ >= kJudgedVersion) {
    if (d.ForEachJudged(query, f, error)) return true;
    error = Printable(path_) + ": " + error;
    return false;
  }
  sqlite3* h = SqliteHandleOf(d.db);
  // Only fixed SQL text; every value the caller gives is bound.
  // Identity in full also where only the split's keys were asked for: they are no cheaper here.
  const bool identity = query.withIdentity || query.withSplitKeys || query.withStation;
  // Both column lists have 13 entries in the same order, with NULL for what is not wanted, so the
  // column numbers used below fit either one. The two added next are 13 and 14, with a constant
  // where the file lacks the column.
  std::string sql = identity
                        ? "SELECT id, run_id, station, operator, machine, tester, serial_1, serial_2, "
                          "fw_ver, started, ended, verdict, channels"
                        : "SELECT id, NULL, NULL, NULL, NULL, NULL, NULL, serial_2, NULL, started, "
                          "NULL, verdict, channels";
  sql += d.hasUnitCode ? ", unit_code" : ", ''";
  sql += d.hasFallbackMark ? ", from_fallback FROM runs WHERE 1 = 1" : ", 0 FROM runs WHERE 1 = 1";
  // Before schema 7 no run has a code: a code to match matches nothing (no such column to ask).
  const bool codeColumn = d.hasUnitCode;
  if (query.sinceMs) sql += " AND started >= ?";
  if (query.untilMs) sql += " AND started < ?";
  if (!query.serial.empty()) sql += " AND (serial_2 = ? OR serial_1 = ?)";
  // Without the column the placeholder is still there, so the binds below need no second case.
  // "AND 0" makes the clause match nothing; in the unit clause "? IS NULL" is false for the bound
  // text, which leaves the two serials to decide.
  if (!query.unitCode.empty()) sql += codeColumn ? " AND unit_code = ?" : " AND 0 AND ? IS NULL";
  if (!query.unit.empty())
    sql += codeColumn ? " AND (serial_2 = ? OR serial_1 = ? OR unit_code = ?)" : " AND (serial_2 = ? OR serial_1 = ? OR ? IS NULL)";
  if (query.verdict) sql += " AND verdict = ?";
  if (!query.station.empty()) sql += " AND station = ?";
  // The id settles runs with the same start time, so that pages read by separate calls do not
  // order them differently.
  sql += query.order == RunQuery::Order::NewestFirst ? " ORDER BY started DESC, id DESC" : " ORDER BY started ASC, id ASC";
  if (query.limit > 0 || query.offset > 0) sql += " LIMIT ? OFFSET ?";
  SqlStatement q;
  if (!q.Prepare(h, sql)) {
    error = Printable(path_) + ": " + q.Error();
    return false;
  }
  int i = 0;
  std::string serial, station, code, unit;
  if (query.sinceMs) q.Bind(++i, *query.sinceMs);
  if (query.untilMs) q.Bind(++i, *query.untilMs);
  if (!query.serial.empty()) {
    const std::string_view s = StoredUtf8(query.serial, serial);
    q.BindText(++i, s);
    q.BindText(++i, s);
  }
  if (!query.unitCode.empty()) q.BindText(++i, StoredUtf8(query.unitCode, code));
  if (!query.unit.empty()) {
    const std::string_view u = StoredUtf8(query.unit, unit);
    for (int k = 0; k < 3; ++k) q.BindText(++i, u);
  }
  if (query.verdict) q.BindText(++i, VerdictName(*query.verdict));
  if (!query.station.empty()) q.BindText(++i, StoredUtf8(query.station, station));
  if (query.limit > 0 || query.offset > 0) {
    q.Bind(++i, query.limit > 0 ? query.limit : -1);
    q.Bind(++i, query.offset);
  }
  // This statement belongs to the store and is prepared on first use, then reused for each run and
  // by later calls.
  if (query.withEvents && !d.selectEvents.Prepared() &&
      !d.selectEvents.Prepare(h, "SELECT at, kind, detail, ok FROM events WHERE run = ? ORDER BY seq")) {
    error = Printable(path_) + ": " + d.selectEvents.Error();
    return false;
  }
  // One Run for every row: its strings keep their room from row to row.
  Run run;
  SqlStatement::Step step;
  while ((step = q.Next()) == SqlStatement::Step::Row) {
    run.runId.assign(q.Text(1));
    if (identity) {
      run.station.assign(q.Text(2));
      run.operatorName.assign(q.Text(3));
      run.machine = static_cast<int>(q.Int(4));
      run.tester.assign(q.Text(5));
      run.serial1.assign(q.Text(6));
      // A missing firmware version stays nullopt, apart from a stored 0.
      run.fwVer = q.IsNull(8) ? std::nullopt : std::optional<int>(static_cast<int>(q.Int(8)));
    }
    run.serial2.assign(q.Text(7));
    run.unitCode.assign(q.Text(13));
    run.fromFallback = q.Int(14) != 0;
    run.startedMs = q.Int(9);
    run.endedMs = q.Int(10);
    run.verdict = VerdictFromName(q.Text(11)).value_or(RunVerdict::None);
    // Without identity runId is empty, so the message then names the run by its start time.
    if (!UnpackChannels(q.Blob(12), run.channels)) {
      const std::string which =
          run.runId.empty()
              ? Arg(translate("RecordStore", "开始于 %1（UTC 毫秒）"), {std::to_string(run.startedMs)})
              : run.runId;
      error = Arg(translate("RecordStore", "%1：运行 %2 的通道数据已损坏"), {Printable(path_), which});
      return false;
    }
    // The Run is reused, so the events of the row before must go, or they would pile up from run
    // to run.
    run.events.clear();
    if (query.withEvents) {
      SqlStatement& ev = d.selectEvents;
      // Events refer to the numeric id of the runs row, not to the run_id text.
      ev.Bind(1, q.Int(0));
      SqlStatement::Step e;
      while ((e = ev.Next()) == SqlStatement::Step::Row)
        run.events.push_back(RunEvent{ev.Int(0), std::string(ev.Text(1)), std::string(ev.Text(2)), ev.Int(3) != 0});
      if (e == SqlStatement::Step::Failed) {
        error = Printable(path_) + ": " + ev.Error();
        ev.Reset();
        return false;
      }
      // Reset before f is called, so the shared statement is not in the middle of a reading if f
      // itself asks for events.
      ev.Reset();
    }
    f(run);
  }
  if (step == SqlStatement::Step::Failed) {
    error = Printable(path_) + ": " + q.Error();
    return false;
  }
  return true;
}

std::optional<std::vector<Run>> RecordStore::Runs(const RunQuery& query, std::string& error) {
  std::vector<Run> runs;
  // push_back copies the Run, which is needed because the reader overwrites it for the next row.
  // On failure the runs gathered so far are dropped.
  if (!ForEachRun(query, [&](const Run& r) { runs.push_back(r); }, error)) return std::nullopt;
  return runs;
}

std::optional<Run> RecordStore::FindRun(std::string_view idOrPrefix, std::string& error, bool* ambiguous) {
  if (ambiguous) *ambiguous = false;
  // No match and an ambiguous prefix also give nullopt with error left alone; a failed read fills
  // error. Callers need error and the flag to tell these apart.
  if (idOrPrefix.empty()) return std::nullopt;
  if (impl_->empty) {
    // Nothing saved: only kept runs can match.
    const Run* match = nullptr;
    for (const Run& r : impl_->kept) {
      if (r.runId.compare(0, idOrPrefix.size(), idOrPrefix) != 0) continue;
      if (r.runId == idOrPrefix) return r;
      // A second run that starts the same ends the search: with "A12" and "A13" kept, "A1" is
      // ambiguous.
      if (match) {
        if (ambiguous) *ambiguous = true;
        return std::nullopt;
      }
      match = &r;
    }
    if (match) return *match;
    return std::nullopt;
  }
  if (!impl_->db.isOpen()) {
    error = Arg(translate("RecordStore", "%1：未打开"), {Printable(path_)});
    return std::nullopt;
  }
  // A prefix is compared as text (no LIKE), so "%" or "_" in it mean nothing special.
  QSqlQuery q(impl_->db);
  q.setForwardOnly(true);
  // Text that starts with the prefix sorts at or after it, so the >= test loses no match, and
  // substr does the real comparison. Two rows are enough to show that a prefix is not unique.
  q.prepare(QStringLiteral("SELECT run_id FROM runs WHERE run_id >= ? AND substr(run_id, 1, ?) = ? LIMIT 2"));
  const QString prefix = QText(std::string(idOrPrefix));
  q.bindValue(0, prefix);
  q.bindValue(1, static_cast<int>(prefix.size()));
  q.bindValue(2, prefix);
  if (!q.exec()) {
    error = Printable(path_) + ": " + SqlErrorText(q.lastError());
    return std::nullopt;
  }
  std::vector<QString> ids;
  while (q.next()) ids.push_back(q.value(0).toString());
  for (const Run& r : impl_->kept)
    if (r.runId.compare(0, idOrPrefix.size(), idOrPrefix) == 0 && ids.size() < 2) ids.push_back(QText(r.runId));
  if (ids.empty()) return std::nullopt;
  if (ids.size() > 1 && ids[0] != prefix) {
    if (ambiguous) *ambiguous = true;
    return std::nullopt;
  }
  // A kept run is answered from memory, as its id has no row for the query below to find.
  for (const Run& k : impl_->kept)
    if (QText(k.runId) == ids[0]) return k;
  QSqlQuery r(impl_->db);
  r.prepare(QStringLiteral("SELECT started FROM runs WHERE run_id = ?"));
  r.bindValue(0, ids[0]);
  if (!r.exec() || !r.next()) {
    error = Printable(path_) + ": " + SqlErrorText(r.lastError());
    return std::nullopt;
  }
  // The run is fetched through the one reader, narrowed to its start time, then picked by id.
  RunQuery one;
  // The range covers one millisecond: a run started at 5000 is read with since 5000 and until
  // 5001. Others may share that millisecond, hence the comparison by id. Asking for events also
  // keeps the reading off the judged table, which gives no run ids.
  one.sinceMs = r.value(0).toLongLong();
  one.untilMs = *one.sinceMs + 1;
  one.withEvents = true;
  std::optional<Run> found;
  const std::string id = StdText(ids[0]);
  if (!ForEachRun(one, [&](const Run& run) { if (run.runId == id) found = run; }, error)) return std::nullopt;
  return found;
}

std::optional<std::int64_t> RecordStore::CountRuns(std::string& error) {
  const auto kept = static_cast<std::int64_t>(impl_->kept.size());
  if (impl_->empty) return kept;
  QSqlQuery q(impl_->db);
  if (!q.exec(QStringLiteral("SELECT count(*) FROM runs")) || !q.next()) {
    error = Printable(path_) + ": " + SqlErrorText(q.lastError());
    return std::nullopt;
  }
  // LoadKeptRuns drops kept runs that it finds in the table, so the sum does not count them twice.
  return q.value(0).toLongLong() + kept;
}

namespace {

// The retry count a run's link_retries event gives (0 when it has none or it does not parse).
std::int64_t RetriesOf(const Run& run) {
  // The first such event decides. strtoll reads the leading digits, so "12x" gives 12 and "x"
  // gives 0, as the CAST in RetriesPerTester does for saved runs.
  for (const RunEvent& e : run.events)
    if (e.kind == kLinkRetries) return std::strtoll(e.detail.c_str(), nullptr, 10);
  return 0;
}

// Has to agree with the WHERE clauses in RetriesPerTester, which test the same five fields for
// saved runs; a filter added to one belongs in the other.
bool Selected(const Run& run, const RunQuery& q) {
  if (q.sinceMs && run.startedMs < *q.sinceMs) return false;
  if (q.untilMs && run.startedMs >= *q.untilMs) return false;
  if (!q.station.empty() && run.station != q.station) return false;
  if (q.verdict && run.verdict != *q.verdict) return false;
  if (!q.serial.empty() && run.serial1 != q.serial && run.serial2 != q.serial) return false;
  return true;
}

}  // namespace

std::optional<std::vector<RecordStore::TesterRetries>> RecordStore::RetriesPerTester(const RunQuery& query,
                                                                                    std::string& error) {
  // Kept and saved runs of one tester meet in one entry. The map also sets the order of the
  // result: by machine, then by tester name.
  std::map<std::pair<int, std::string>, TesterRetries> byTester;
  // Adds one kept run or a whole group of saved ones. A kept run with 2 retries and a saved group
  // of 10 runs, 3 of them with 5 retries in all, come to 11 runs, 4 with retries and 7 retries.
  const auto add = [&](int machine, const std::string& tester, std::int64_t runs, std::int64_t with,
                       std::int64_t retries) {
    TesterRetries& t = byTester[{machine, tester}];
    t.machine = machine;
    t.tester = tester;
    t.runs += runs;
    t.runsWithRetries += with;
    t.retries += retries;
  };
  for (const Run& run : impl_->kept) {
    if (!Selected(run, query)) continue;
    const std::int64_t r = RetriesOf(run);
    add(run.machine, run.tester, 1, r > 0 ? 1 : 0, r);
  }
  if (!impl_->empty) {
    if (!impl_->db.isOpen()) {
      error = Arg(translate("RecordStore", "%1：未打开"), {path_});
      return std::nullopt;
    }
    // Only fixed SQL text; every value the caller gives is bound. One row per tester; a run has at
    // most one link_retries event.
    std::string sql =
        "SELECT runs.machine, runs.tester, count(*), count(events.run), "
        "coalesce(sum(CAST(events.detail AS INTEGER)), 0) FROM runs "
        "LEFT JOIN events ON events.run = runs.id AND events.kind = ? WHERE 1 = 1";
    if (query.sinceMs) sql += " AND runs.started >= ?";
    if (query.untilMs) sql += " AND runs.started < ?";
    if (!query.station.empty()) sql += " AND runs.station = ?";
    if (query.verdict) sql += " AND runs.verdict = ?";
    if (!query.serial.empty()) sql += " AND (runs.serial_2 = ? OR runs.serial_1 = ?)";
    sql += " GROUP BY runs.machine, runs.tester";
    SqlStatement q;
    if (!q.Prepare(SqliteHandleOf(impl_->db), sql)) {
      error = path_ + ": " + q.Error();
      return std::nullopt;
    }
    int i = 0;
    std::string station, serial;
    // The event kind is bound first because its placeholder stands in the JOIN, ahead of the WHERE
    // clauses. It is tested there so that runs without such an event stay in the count; their
    // events.run is NULL, which count(events.run) passes over.
    q.BindText(++i, kLinkRetries);
    if (query.sinceMs) q.Bind(++i, *query.sinceMs);
    if (query.untilMs) q.Bind(++i, *query.untilMs);
    if (!query.station.empty()) q.BindText(++i, StoredUtf8(query.station, station));
    if (query.verdict) q.BindText(++i, VerdictName(*query.verdict));
    if (!query.serial.empty()) {
      const std::string_view s = StoredUtf8(query.serial, serial);
      q.BindText(++i, s);
      q.BindText(++i, s);
    }
    SqlStatement::Step step;
    while ((step = q.Next()) == SqlStatement::Step::Row)
      add(static_cast<int>(q.Int(0)), std::string(q.Text(1)), q.Int(2), q.Int(3), q.Int(4));
    // A failure gives no result at all, even though the kept runs and some groups are already
    // added up.
    if (step == SqlStatement::Step::Failed) {
      error = path_ + ": " + q.Error();
      return std::nullopt;
    }
  }
  std::vector<TesterRetries> out;
  for (auto& [key, t] : byTester) out.push_back(std::move(t));
  return out;
}

}  // namespace sondrix::records
