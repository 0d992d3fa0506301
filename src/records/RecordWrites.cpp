// Saving runs: each run with its events, its statistics row and its place in the hash chain, in the
// caller's transaction; SaveAll() wraps several in one. The statements are prepared once per
// connection (RecordStore::Impl) and reused: a save is the line's hot path. The store's thread.
#include <sqlite3.h>

#include <QDateTime>
#include <utility>

#include "RecordStoreInternal.h"
#include "SqliteStatement.h"
#include "Tr.h"
#include "Printable.h"

namespace sondrix::records {

std::string DigestOfRun(const Run& run) {
  std::string spare[8];
  RunDigest digest;
  digest.Text(StoredUtf8(run.runId, spare[0]));
  digest.Text(StoredUtf8(run.station, spare[1]));
  digest.Text(StoredUtf8(run.operatorName, spare[2]));
  digest.Int(run.machine);
  digest.Text(StoredUtf8(run.tester, spare[3]));
  digest.Text(StoredUtf8(run.serial1, spare[4]));
  digest.Text(StoredUtf8(run.serial2, spare[5]));
  if (run.fwVer)
    digest.Int(*run.fwVer);
  else
    digest.Null();
  digest.Int(run.startedMs);
  digest.Int(run.endedMs);
  digest.Text(VerdictName(run.verdict));
  digest.Blob(PackChannels(run.channels));
  if (const std::string_view code = StoredUtf8(run.unitCode, spare[6]); !code.empty()) digest.Text(code);
  // Only a mark that is set: runs digested before it existed keep their digest. An integer cannot be
  // mistaken for the code (a text) nor for the first event (whose sequence number is 0).
  if (run.fromFallback) digest.Int(1);
  for (std::size_t seq = 0; seq < run.events.size(); ++seq) {
    const RunEvent& e = run.events[seq];
    std::string kind, detail;
    digest.Int(static_cast<std::int64_t>(seq));
    digest.Int(e.atMs);
    digest.Text(StoredUtf8(e.kind, kind));
    digest.Text(StoredUtf8(e.detail, detail));
    digest.Int(e.ok ? 1 : 0);
  }
  return digest.Result();
}

bool RecordStore::Impl::PrepareWrites(std::string& error) {
  if (insertRun.Prepared()) return true;
  sqlite3* h = SqliteHandleOf(db);
  const std::pair<SqlStatement*, const char*> statements[] = {
      {&begin, "BEGIN IMMEDIATE"},
      {&commit, "COMMIT"},
      {&rollback, "ROLLBACK"},
      {&findRun, "SELECT digest FROM runs WHERE run_id = ?"},
      // The last run saved: the next id, and the chain value the next run's chain goes on from.
      {&nextId, "SELECT id, chain FROM runs ORDER BY id DESC LIMIT 1"},
      {&queueRun, "INSERT OR IGNORE INTO line_outbox (run_id, queued) VALUES (?, ?)"},
      {&insertEvent, "INSERT INTO events (run, seq, at, kind, detail, ok) VALUES (?, ?, ?, ?, ?, ?)"},
      {&findLimitSet, "SELECT id FROM limit_sets WHERE limits = ?"},
      {&insertLimitSet, "INSERT INTO limit_sets (limits) VALUES (?)"},
      {&insertJudged,
       "INSERT INTO judged (started, run, station, serial_2, verdict, limit_set, readings, unit_code) "
       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"},
      // Last: its being prepared says all are.
      {&insertRun,
       "INSERT INTO runs (id, run_id, station, operator, machine, tester, serial_1, serial_2, fw_ver, started, ended, "
       "verdict, channels, digest, chain, unit_code, from_fallback) "
       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"},
  };
  for (const auto& [statement, sql] : statements) {
    if (!statement->Prepare(h, sql)) {
      error = statement->Error();
      FinalizeStatements();
      return false;
    }
  }
  return true;
}

// One run inside the caller's transaction. Its judged row is written here, before the run, from the
// same bytes the migration's triggers cut (which then find it there and do nothing): the triggers'
// SQL costs several times what the rest of a save does, and they stay for other writers.
bool RecordStore::Impl::SaveOne(const Run& run, std::string& error) {
  std::string spare[3];
  const std::string_view runId = StoredUtf8(run.runId, spare[0]);
  const std::string_view station = StoredUtf8(run.station, spare[1]);
  const std::string_view serial2 = StoredUtf8(run.serial2, spare[2]);
  const char* verdict = VerdictName(run.verdict);
  const std::string packed = PackChannels(run.channels);
  auto failed = [&](SqlStatement& s) {
    error = s.Error();
    s.Reset();
    return false;
  };
  // The texts as they go to the file (after StoredUtf8()), and the digest of that content.
  std::string spareTexts[4];
  const std::string_view operatorName = StoredUtf8(run.operatorName, spareTexts[0]);
  const std::string_view tester = StoredUtf8(run.tester, spareTexts[1]);
  const std::string_view serial1 = StoredUtf8(run.serial1, spareTexts[2]);
  const std::string_view unitCode = StoredUtf8(run.unitCode, spareTexts[3]);
  std::vector<std::pair<std::string, std::string>> events;  // kind, detail as stored
  events.reserve(run.events.size());
  for (const RunEvent& e : run.events) {
    std::string kind, detail;
    events.emplace_back(std::string(StoredUtf8(e.kind, kind)), std::string(StoredUtf8(e.detail, detail)));
  }
  const std::string contentDigest = DigestOfRun(run);

  // Saved before (a retry after an unclear failure, a fallback file read twice): the same content is
  // already there and nothing changes. A saved run is never rewritten: another content under its id
  // is refused.
  findRun.BindText(1, runId);
  const SqlStatement::Step found = findRun.Next();
  if (found == SqlStatement::Step::Failed) return failed(findRun);
  const bool same = found == SqlStatement::Step::Row && findRun.Blob(0) == contentDigest;
  findRun.Reset();
  if (found == SqlStatement::Step::Row && same) {
    // Still queued for the line as a new save is: the server keeps one copy of a run sent twice.
    if (queueForLine) {
      queueRun.BindText(1, runId);
      queueRun.Bind(2, QDateTime::currentMSecsSinceEpoch());
      if (!queueRun.Run()) return failed(queueRun);
      queueRun.Reset();
    }
    return true;
  }
  if (found == SqlStatement::Step::Row) {
    error = Arg(translate("RecordStore", "运行 %1 已保存过且内容不同；已保存的运行不会被改写"), {std::string(runId)});
    return false;
  }
  // The id SQLite would give the run, known before so its judged row can go first, and the chain
  // value of the run before it.
  const SqlStatement::Step last = nextId.Next();
  if (last == SqlStatement::Step::Failed) return failed(nextId);
  const std::int64_t id = last == SqlStatement::Step::Row ? nextId.Int(0) + 1 : 1;
  const std::string chain =
      ChainOf(last == SqlStatement::Step::Row ? nextId.Blob(1) : std::string_view(), contentDigest);
  nextId.Reset();

  std::string limits, readings;
  CutJudged(packed, limits, readings);
  findLimitSet.BindBlob(1, limits);
  const SqlStatement::Step set = findLimitSet.Next();
  if (set == SqlStatement::Step::Failed) return failed(findLimitSet);
  std::int64_t limitSet = set == SqlStatement::Step::Row ? findLimitSet.Int(0) : 0;
  findLimitSet.Reset();
  if (set != SqlStatement::Step::Row) {
    insertLimitSet.BindBlob(1, limits);
    if (!insertLimitSet.Run()) return failed(insertLimitSet);
    limitSet = insertLimitSet.LastInsertRowId();
    insertLimitSet.Reset();
  }
  insertJudged.Bind(1, run.startedMs);
  insertJudged.Bind(2, id);
  insertJudged.BindText(3, station);
  insertJudged.BindText(4, serial2);
  insertJudged.BindText(5, verdict);
  insertJudged.Bind(6, limitSet);
  insertJudged.BindBlob(7, readings);
  insertJudged.BindText(8, unitCode);
  if (!insertJudged.Run()) return failed(insertJudged);
  insertJudged.Reset();

  insertRun.Bind(1, id);
  insertRun.BindText(2, runId);
  insertRun.BindText(3, station);
  insertRun.BindText(4, operatorName);
  insertRun.Bind(5, run.machine);
  insertRun.BindText(6, tester);
  insertRun.BindText(7, serial1);
  insertRun.BindText(8, serial2);
  if (run.fwVer)
    insertRun.Bind(9, *run.fwVer);
  else
    insertRun.BindNull(9);
  insertRun.Bind(10, run.startedMs);
  insertRun.Bind(11, run.endedMs);
  insertRun.BindText(12, verdict);
  insertRun.BindBlob(13, packed);
  insertRun.BindBlob(14, contentDigest);
  insertRun.BindBlob(15, chain);
  insertRun.BindText(16, unitCode);
  insertRun.Bind(17, run.fromFallback ? 1 : 0);
  if (!insertRun.Run()) return failed(insertRun);
  insertRun.Reset();
  for (std::size_t seq = 0; seq < run.events.size(); ++seq) {
    const RunEvent& e = run.events[seq];
    insertEvent.Bind(1, id);
    insertEvent.Bind(2, static_cast<std::int64_t>(seq));
    insertEvent.Bind(3, e.atMs);
    insertEvent.BindText(4, events[seq].first);
    insertEvent.BindText(5, events[seq].second);
    insertEvent.Bind(6, e.ok ? 1 : 0);
    if (!insertEvent.Run()) return failed(insertEvent);
  }
  insertEvent.Reset();
  if (queueForLine) {
    queueRun.BindText(1, runId);
    queueRun.Bind(2, QDateTime::currentMSecsSinceEpoch());
    if (!queueRun.Run()) return failed(queueRun);
    queueRun.Reset();
  }
  return true;
}

std::int64_t RecordStore::Quarantined() const { return impl_->quarantined; }
const std::string& RecordStore::QuarantinedIn() const { return impl_->quarantinedIn; }

std::optional<RecordStore::Saved> RecordStore::SavedAs(const Run& run, std::string& error) {
  if (!impl_->db.isOpen() || impl_->readOnly) {
    error = Arg(translate("RecordStore", "%1：未以写入方式打开"), {Printable(path_)});
    return std::nullopt;
  }
  Impl& d = *impl_;
  if (!d.PrepareWrites(error)) {
    error = Printable(path_) + ": " + error;
    return std::nullopt;
  }
  std::string spare;
  d.findRun.BindText(1, StoredUtf8(run.runId, spare));
  const SqlStatement::Step found = d.findRun.Next();
  if (found == SqlStatement::Step::Failed) {
    error = Printable(path_) + ": " + d.findRun.Error();
    d.findRun.Reset();
    return std::nullopt;
  }
  std::string stored;
  if (found == SqlStatement::Step::Row) stored.assign(d.findRun.Blob(0));
  d.findRun.Reset();
  if (found != SqlStatement::Step::Row) return Saved::No;
  Run other = run;
  other.fromFallback = !run.fromFallback;
  return stored == DigestOfRun(run) || stored == DigestOfRun(other) ? Saved::Same : Saved::Other;
}

bool RecordStore::Save(const Run& run, std::string& error) { return SaveAll({&run, 1}, error); }

bool RecordStore::SaveAll(std::span<const Run> runs, std::string& error) {
  if (!impl_->db.isOpen() || impl_->readOnly) {
    error = Arg(translate("RecordStore", "%1：未以写入方式打开"), {Printable(path_)});
    return false;
  }
  if (LeftItsPath(error)) return false;
  Impl& d = *impl_;
  if (!d.PrepareWrites(error)) {
    error = Printable(path_) + ": " + error;
    return false;
  }
  if (!d.begin.Run()) {
    error = WhyNotWritten(path_, d.begin.Error());
    return false;
  }
  bool ok = true;
  for (const Run& run : runs) {
    if (!d.SaveOne(run, error)) {
      ok = false;
      break;
    }
  }
  if (ok && !d.commit.Run()) {
    error = d.commit.Error();
    ok = false;
  }
  if (!ok) {
    error = WhyNotWritten(path_, error);
    // A failed COMMIT may have left the transaction open (SQLITE_BUSY) or ended it already.
    if (!sqlite3_get_autocommit(SqliteHandleOf(d.db))) d.rollback.Run();
  }
  // Committed into a file that left its path meanwhile: the caller keeps the runs elsewhere too (a
  // run saved twice is taken once).
  if (ok && LeftItsPath(error)) return false;
  return ok;
}

}  // namespace sondrix::records
