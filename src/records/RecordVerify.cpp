// What `records verify` checks beyond the runs' chain (RecordChain.cpp): the file's own integrity,
// rows that belong to no run, and the serial ledger's chain, in one read transaction so they see the
// file as it was at one moment while other programs go on writing. The store's thread; the integrity
// check runs beside it on a Worker of its own, on a connection of its own (see VerifyRecord).
#include <sqlite3.h>

#include <functional>
#include <future>
#include <memory>

#include "Worker.h"

#include "Gbk.h"
#include "RecordStoreInternal.h"
#include "SqliteStatement.h"
#include "Tr.h"
#include "Printable.h"

namespace sondrix::records {

namespace {

// The integrity check's findings worth a line; more would be noise.
constexpr int kIntegrityFindings = 5;

std::string LedgerSql() {
  return std::string("SELECT ") + kIssueDigestColumns + ", id, digest, chain FROM serial_issues ORDER BY id";
}

// "" when PRAGMA integrity_check says ok, else its first findings (or why it could not run: a file
// too damaged to read is not ok either).
std::string IntegrityFindings(sqlite3* h) {
  SqlStatement q;
  if (!q.Prepare(h, "PRAGMA integrity_check(" + std::to_string(kIntegrityFindings) + ")")) return q.Error();
  std::string found;
  SqlStatement::Step step;
  while ((step = q.Next()) == SqlStatement::Step::Row) {
    const std::string_view line = q.Text(0);
    if (line == "ok") continue;
    found += (found.empty() ? "" : "; ") + std::string(line);
  }
  if (step == SqlStatement::Step::Failed) found += (found.empty() ? "" : "; ") + q.Error();
  return found;
}

// The integrity check on a read-only connection of its own; nothing when that connection cannot
// read the file (a read-only file system where SQLite cannot make the log's index: the store's own
// connection reads such a file as unchanging, and runs the check itself).
std::optional<std::string> IntegrityFindingsOf(const std::string& path) {
  sqlite3* h = nullptr;
  std::optional<std::string> found;
  if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(h, kBusyTimeoutMs);
    char* message = nullptr;
    // Reads the schema: a connection that cannot read the file at all says so here.
    if (sqlite3_exec(h, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &message) == SQLITE_OK)
      found = IntegrityFindings(h);
    else if ((sqlite3_errcode(h) & 0xFF) == SQLITE_CORRUPT || (sqlite3_errcode(h) & 0xFF) == SQLITE_NOTADB)
      found = message ? message : sqlite3_errmsg(h);
    sqlite3_free(message);
  }
  sqlite3_close(h);
  return found;
}

// One number from a query of one row and column; nothing (and `error`) when it fails.
std::optional<std::int64_t> CountOf(sqlite3* h, const char* sql, std::string& error) {
  SqlStatement q;
  if (!q.Prepare(h, sql) || q.Next() != SqlStatement::Step::Row) {
    error = q.Error();
    return std::nullopt;
  }
  return q.Int(0);
}

}  // namespace

std::string DigestOfIssue(const SqlStatement& row) {
  RunDigest d;
  for (int c = 0; c < kIssueDigestCount; ++c) d.Column(row, c);
  return d.Result();
}

bool ChainExistingIssues(sqlite3* h, std::string& error) {
  SqlStatement rows, update;
  if (!rows.Prepare(h, LedgerSql()) || !update.Prepare(h, "UPDATE serial_issues SET digest = ?, chain = ? WHERE id = ?")) {
    error = !rows.Prepared() ? rows.Error() : update.Error();
    return false;
  }
  std::string previous;
  SqlStatement::Step step;
  while ((step = rows.Next()) == SqlStatement::Step::Row) {
    const std::string digest = DigestOfIssue(rows);
    std::string chain = ChainOf(previous, digest);
    update.BindBlob(1, digest);
    update.BindBlob(2, chain);
    update.Bind(3, rows.Int(kIssueDigestCount));
    if (!update.Run()) {
      error = update.Error();
      return false;
    }
    update.Reset();
    previous = std::move(chain);
  }
  if (step == SqlStatement::Step::Failed) {
    error = rows.Error();
    return false;
  }
  return true;
}

std::optional<RecordStore::RecordCheck> RecordStore::VerifyRecord(std::string& error, std::string_view seekRuns,
                                                                  std::string_view seekLedger) {
  RecordCheck check;
  if (impl_->empty) return check;
  if (!impl_->db.isOpen()) {
    error = Arg(translate("RecordStore", "%1：未打开"), {Printable(path_)});
    return std::nullopt;
  }
  sqlite3* h = SqliteHandleOf(impl_->db);
  // integrity_check reads the whole file, as the walk of the chain does: beside it, on a worker and a
  // connection of its own, the two take about the time of the longer. Its findings come first: a file
  // it finds damaged is reported as such, whatever the walk met.
  struct Side {
    std::optional<std::string> findings;
    std::promise<void> done;
  };
  auto side = std::make_shared<Side>();
  std::future<void> sideDone = side->done.get_future();
  Worker worker("sondrix-verify");
  const bool beside = worker.Post([side, path = path_] {
    side->findings = IntegrityFindingsOf(path);
    side->done.set_value();
  });
  std::optional<std::string> integrity;
  auto integrityFound = [&] {
    if (!integrity) {
      if (beside) sideDone.wait();
      integrity = beside && side->findings ? *side->findings : IntegrityFindings(h);
    }
    return !integrity->empty();
  };
  // Whatever ends the check, the side job has ended before the worker goes.
  struct Join {
    std::function<bool()> found;
    ~Join() { found(); }
  } join{integrityFound};

  // One snapshot for every step (a read transaction in WAL mode), ended whatever happens.
  struct ReadTransaction {
    sqlite3* h;
    bool open;
    ~ReadTransaction() {
      if (open) sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    }
  } transaction{h, sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK};

  std::optional<ChainCheck> chain = VerifyChain(error, nullptr, seekRuns);
  if (integrityFound()) {
    check.integrity = *integrity;
    return check;
  }
  if (!chain) return std::nullopt;
  check.chain = std::move(*chain);
  if (!check.chain.broken.empty()) return check;

  // Rows that belong to no run: every run holding has just been matched with its judged row and read
  // with its events, so any more of them belong to none; a run id waiting for the line must be saved.
  const std::optional<std::int64_t> judged = CountOf(h, "SELECT count(*) FROM judged", error);
  const std::optional<std::int64_t> events = judged ? CountOf(h, "SELECT count(*) FROM events", error) : std::nullopt;
  const std::optional<std::int64_t> outbox =
      events ? CountOf(h, "SELECT count(*) FROM line_outbox WHERE run_id NOT IN (SELECT run_id FROM runs)", error)
             : std::nullopt;
  if (!outbox) {
    error = Printable(path_) + ": " + error;
    return std::nullopt;
  }
  auto orphan = [&](std::int64_t n, const char* table) {
    if (n <= 0) return;
    check.orphans += (check.orphans.empty() ? "" : "; ") +
                     Arg(translate("RecordStore", "%1 中有 %2 行不属于任何运行"), {table, std::to_string(n)});
  };
  orphan(*judged - check.chain.runs, "judged");
  orphan(*events - check.chain.events, "events");
  orphan(*outbox, "line_outbox");

  if (schemaVersion_ < kLedgerChainVersion) return check;
  SqlStatement rows;
  if (!rows.Prepare(h, LedgerSql())) {
    error = Printable(path_) + ": " + rows.Error();
    return std::nullopt;
  }
  LedgerCheck& ledger = check.ledger;
  SqlStatement::Step step;
  while ((step = rows.Next()) == SqlStatement::Step::Row) {
    const int id = kIssueDigestCount, digestColumn = kIssueDigestCount + 1, chainColumn = kIssueDigestCount + 2;
    const std::string_view storedDigest = rows.Type(digestColumn) == SQLITE_BLOB ? rows.Blob(digestColumn) : std::string_view();
    const std::string_view storedChain = rows.Type(chainColumn) == SQLITE_BLOB ? rows.Blob(chainColumn) : std::string_view();
    const std::string digest = DigestOfIssue(rows);
    std::string why;
    if (storedDigest.empty() || storedChain.empty())
      why = translate("RecordStore", "没有哈希（由不记哈希的程序写入）");
    else if (storedDigest != digest)
      why = translate("RecordStore", "内容与其哈希不符（被改动过）");
    else if (storedChain != ChainOf(ledger.head, digest))
      why = translate("RecordStore", "与前一行的链不相接（有行被删除、插入或改动过）");
    if (!why.empty()) {
      ledger.broken = rows.Int(id);
      ledger.serial = GbkToUtf8(rows.Type(2) == SQLITE_BLOB || rows.Type(2) == SQLITE_TEXT ? rows.Blob(2) : std::string_view());
      ledger.why = why;
      return check;
    }
    ++ledger.rows;
    ledger.head.assign(storedChain);
    ledger.reached = ledger.reached || (!seekLedger.empty() && storedChain == seekLedger);
  }
  if (step == SqlStatement::Step::Failed) {
    error = Printable(path_) + ": " + rows.Error();
    return std::nullopt;
  }
  return check;
}

}  // namespace sondrix::records
