/*
 * Hands out serial numbers and records them as rows of serial_issues. Allocate searches for the
 * next free number after a head, while Claim records one its caller chose. Both do their lookup
 * and InsertIssue inside one Transaction, so what the lookup found still holds when the row goes
 * in, and a return before Commit leaves the table as it was. RecordOutcome comes afterwards, with
 * the id from the answer's issue, as a single statement of its own. Without a successful Open
 * these calls end in a failure.
 */
#include "SerialLedger.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "Gbk.h"
#include "RecordStoreInternal.h"
#include "RunEvents.h"
#include "SqliteStatement.h"
#include "Tr.h"
#include "Printable.h"

namespace sondrix::records {

namespace {

// Far more than any line skips by hand; bounds the search for a free number.
constexpr int kMaxSkips = 1000;

// IssueFrom reads these columns by position, 0 to 6, so the order here and the indexes there must
// change together.
constexpr const char* kIssueColumns = "id, serial, station, run_id, serial_1, issued, reissue";

// Four digits are a minimum width, not a limit: 7 gives "#0007", 12345 gives "#12345". The buffer
// holds the longest 64-bit number with its "#" and terminator.
std::string Numbered(std::string_view head, std::int64_t number) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "#%04lld", static_cast<long long>(number));
  return std::string(head) + digits;
}

// Copies each value, because the views from Text and Blob last only until the statement's next
// step or reset. The serial is read as a blob, the way InsertIssue binds it.
LedgerIssue IssueFrom(const SqlStatement& q) {
  LedgerIssue issue;
  issue.id = q.Int(0);
  issue.serial = std::string(q.Blob(1));
  issue.unit.station = std::string(q.Text(2));
  issue.unit.runId = std::string(q.Text(3));
  issue.unit.serial1 = std::string(q.Text(4));
  issue.issuedMs = q.Int(5);
  issue.reissue = q.Int(6) != 0;
  return issue;
}

// One write transaction on the handle; rolled back unless Commit() was reached.
class Transaction {
 public:
  // IMMEDIATE takes the write lock before the first SELECT. With a plain BEGIN, two programs could
  // both read the same highest number before either wrote. If it fails, open_ stays false and the
  // destructor has nothing to roll back.
  explicit Transaction(sqlite3* db) : db_(db) {
    char* message = nullptr;
    open_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, &message) == SQLITE_OK;
    if (!open_) error_ = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
  }
  ~Transaction() {
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool Open() const { return open_; }
  bool Commit() {
    char* message = nullptr;
    const bool ok = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok) error_ = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    // Cleared only on success: after a failed COMMIT the transaction may still be open, and the
    // destructor then rolls it back.
    if (ok) open_ = false;
    return ok;
  }
  const std::string& Error() const { return error_; }

 private:
  sqlite3* db_;
  bool open_ = false;
  std::string error_;
};

// One row of serial_issues inside the caller's transaction; the issue as stored, or nothing with
// `error` set.
std::optional<LedgerIssue> InsertIssue(sqlite3* db, const std::string& head, std::int64_t number,
                                       const std::string& serial, const LedgerUnit& unit, std::int64_t nowMs,
                                       bool reissue, std::string& error) {
  // The row is written in two steps, first its values, then its digest and chain. A failure
  // between them would leave an unchained row, so the caller must roll back when nothing is
  // returned.
  SqlStatement insert;
  if (!insert.Prepare(db, "INSERT INTO serial_issues (head, number, serial, station, run_id, serial_1, issued, reissue) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")) {
    error = insert.Error();
    return std::nullopt;
  }
  // Head and serial are bound as blobs. SQLite never treats a blob as equal to a text, so the
  // lookups in Allocate and Claim must bind them as blobs too or they would miss these rows.
  insert.BindBlob(1, head);
  insert.Bind(2, number);
  insert.BindBlob(3, serial);
  insert.BindText(4, unit.station);
  insert.BindText(5, unit.runId);
  insert.BindText(6, unit.serial1);
  insert.Bind(7, nowMs);
  insert.Bind(8, reissue ? 1 : 0);
  if (!insert.Run()) {
    error = insert.Error();
    return std::nullopt;
  }
  const std::int64_t id = insert.LastInsertRowId();
  // Chained to the issue before it, from the row as stored (RecordStore::VerifyRecord digests it
  // the same way); the caller's transaction holds the file, so no other issue comes between.
  SqlStatement row, previous, update;
  if (!row.Prepare(db, std::string("SELECT ") + kIssueDigestColumns + " FROM serial_issues WHERE id = ?") ||
      !previous.Prepare(db, "SELECT chain FROM serial_issues WHERE id < ? ORDER BY id DESC LIMIT 1") ||
      !update.Prepare(db, "UPDATE serial_issues SET digest = ?, chain = ? WHERE id = ?")) {
    // The || above stops at the first statement that fails to prepare, so the first unprepared one
    // in the same order holds the message.
    error = !row.Prepared() ? row.Error() : !previous.Prepared() ? previous.Error() : update.Error();
    return std::nullopt;
  }
  row.Bind(1, id);
  previous.Bind(1, id);
  // Takes the nearest smaller id, so gaps do not matter: with ids 1, 2 and 4 on file, issue 6
  // continues from 4. Done means this is the first issue, whose chain starts from an empty view.
  const SqlStatement::Step before = previous.Next();
  if (row.Next() != SqlStatement::Step::Row || before == SqlStatement::Step::Failed) {
    error = before == SqlStatement::Step::Failed ? previous.Error() : row.Error();
    return std::nullopt;
  }
  const std::string digest = DigestOfIssue(row);
  update.BindBlob(1, digest);
  update.BindBlob(2, ChainOf(before == SqlStatement::Step::Row ? previous.Blob(0) : std::string_view(), digest));
  update.Bind(3, id);
  if (!update.Run()) {
    error = update.Error();
    return std::nullopt;
  }
  return LedgerIssue{id, serial, unit, nowMs, reissue};
}

}  // namespace

bool SerialLedger::Open(const std::string& path, std::string& error) {
  return store_.Open(path, RecordStore::Access::ReadWrite, error);
}

void SerialLedger::Close() { store_.Close(); }

// Starts from the larger of `seed` and the highest number on file for `head`, then counts up until
// a serial is free. The seed itself is not handed out: seed 12 with nothing on file tries 13
// first.
SerialLedger::Answer SerialLedger::Allocate(std::string_view head, std::int64_t seed, const LedgerUnit& unit,
                                            std::int64_t nowMs, std::size_t maxBytes) {
  Answer answer;
  auto failed = [&](const std::string& why) {
    answer.outcome = Outcome::Failed;
    answer.error = Arg(translate("SerialLedger", "%1：序列号未能发放：%2"), {Printable(store_.Path()), why});
    return answer;
  };
  sqlite3* db = store_.Handle();
  if (!db) return failed(translate("SerialLedger", "记录文件未打开"));
  // A number written into a record that was removed meanwhile would be forgotten with it, and issued
  // again later.
  if (std::string gone; store_.LeftItsPath(gone)) return failed(gone);
  // Bound from a string: an empty view may carry no pointer, which SQLite would bind as NULL.
  const std::string headBytes(head);
  // Declared before the statements below, so on an early return they are finalized first and the
  // rollback comes last.
  Transaction tx(db);
  if (!tx.Open()) return failed(tx.Error());

  SqlStatement last;
  if (!last.Prepare(db, "SELECT max(number) FROM serial_issues WHERE head = ?")) return failed(last.Error());
  last.BindBlob(1, headBytes);
  // max() without GROUP BY gives one row even when no issue matches, with NULL in it, so anything
  // but Row is an error.
  if (last.Next() != SqlStatement::Step::Row) return failed(last.Error());
  // With seed 12 and 40 the highest on file, counting starts at 40 and the first candidate is 41.
  // Reissues count towards the highest as well.
  std::int64_t number = last.IsNull(0) ? seed : std::max(seed, last.Int(0));
  last.Finalize();

  // The whole text is checked besides the number, since Claim stores head and number as its caller
  // passes them and the same serial may be on file under another pair.
  SqlStatement taken;
  if (!taken.Prepare(db, "SELECT 1 FROM serial_issues WHERE serial = ? AND reissue = 0")) return failed(taken.Error());
  std::string serial;
  for (int attempt = 0;; ++attempt) {
    // Attempts 0 to 999 each test one candidate; the search gives up when all of them were taken.
    if (attempt == kMaxSkips)
      return failed(Arg(translate("SerialLedger", "%1 之后连续 %2 个以上的号码都已发放"),
                        {GbkToUtf8(head), std::to_string(kMaxSkips)}));
    serial = Numbered(head, ++number);
    // SQLite refuses to bind to a statement that has been stepped and not reset, and BindBlob does
    // not report it, so the reset must come first.
    taken.Reset();
    taken.BindBlob(1, serial);
    const SqlStatement::Step step = taken.Next();
    if (step == SqlStatement::Step::Failed) return failed(taken.Error());
    if (step == SqlStatement::Step::Done) break;
  }
  taken.Finalize();
  // Counted in bytes, "#" and digits included: a 10-byte head with number 7 makes 15 bytes and is
  // refused when `maxBytes` is 14.
  if (serial.size() > maxBytes) {
    answer.outcome = Outcome::TooLong;
    answer.serial = serial;
    return answer;  // rolled back: nothing taken
  }

  std::string insertError;
  const std::optional<LedgerIssue> issued =
      InsertIssue(db, headBytes, number, serial, unit, nowMs, false, insertError);
  if (!issued) return failed(insertError);
  answer.issue = *issued;
  if (!tx.Commit()) return failed(tx.Error());
  if (std::string gone; store_.LeftItsPath(gone)) return failed(gone);
  // Until here the outcome is not Issued even though `issue` is filled, so callers must look at
  // the outcome first. A failure found after the commit does not undo the row.
  answer.outcome = Outcome::Issued;
  return answer;
}

// Does not search for a number: `serial` is looked up and stored as given. `head` and `number`
// still steer Allocate, which after a claim of 50 goes on from at least 51 for that head.
SerialLedger::Answer SerialLedger::Claim(std::string_view serial, std::string_view head, std::int64_t number,
                                         const LedgerUnit& unit, bool allowReissue, std::int64_t nowMs) {
  Answer answer;
  auto failed = [&](const std::string& why) {
    answer.outcome = Outcome::Failed;
    answer.error = Arg(translate("SerialLedger", "%1：序列号未能核对：%2"), {Printable(store_.Path()), why});
    return answer;
  };
  sqlite3* db = store_.Handle();
  if (!db) return failed(translate("SerialLedger", "记录文件未打开"));
  // A number written into a record that was removed meanwhile would be forgotten with it, and issued
  // again later.
  if (std::string gone; store_.LeftItsPath(gone)) return failed(gone);
  const std::string headBytes(head);
  const std::string serialBytes(serial);
  Transaction tx(db);
  if (!tx.Open()) return failed(tx.Error());

  SqlStatement first;
  if (!first.Prepare(db, std::string("SELECT ") + kIssueColumns + " FROM serial_issues WHERE serial = ? AND reissue = 0"))
    return failed(first.Error());
  first.BindBlob(1, serialBytes);
  const SqlStatement::Step step = first.Next();
  if (step == SqlStatement::Step::Failed) return failed(first.Error());
  if (step == SqlStatement::Step::Row) answer.first = IssueFrom(first);
  first.Finalize();
  // An empty run id never matches. Otherwise two units handled with no run open would both carry
  // "" and pass for the same one.
  const bool sameRun = answer.first && !unit.runId.empty() && answer.first->unit.runId == unit.runId;
  if (answer.first && !allowReissue && !sameRun) {
    answer.outcome = Outcome::AlreadyIssued;
    return answer;
  }

  std::string insertError;
  // The reissue flag is set exactly when a first issue exists. That keeps a single row with
  // reissue = 0 per serial, which the lookups here and in Allocate rely on.
  const std::optional<LedgerIssue> issued =
      InsertIssue(db, headBytes, number, serialBytes, unit, nowMs, answer.first.has_value(), insertError);
  if (!issued) return failed(insertError);
  answer.issue = *issued;
  if (!tx.Commit()) return failed(tx.Error());
  if (std::string gone; store_.LeftItsPath(gone)) return failed(gone);
  answer.outcome = Outcome::Issued;
  return answer;
}

// True means the statement ran: an id without a row changes nothing and gives true as well.
bool SerialLedger::RecordOutcome(std::int64_t id, bool written, std::string& error) {
  sqlite3* db = store_.Handle();
  if (!db) {
    error = translate("SerialLedger", "记录文件未打开");
    return false;
  }
  SqlStatement q;
  if (!q.Prepare(db, "UPDATE serial_issues SET outcome = ? WHERE id = ?")) {
    error = Printable(store_.Path()) + ": " + q.Error();
    return false;
  }
  q.BindText(1, written ? "WRITTEN" : "FAILED");
  q.Bind(2, id);
  if (!q.Run()) {
    error = Printable(store_.Path()) + ": " + q.Error();
    return false;
  }
  return true;
}

}  // namespace sondrix::records
