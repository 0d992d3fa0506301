// The hash chain of the saved runs: each run's digest over its content as stored, the chain value
// that joins it to the run saved before it, the chaining of runs recorded before the chain existed
// (migration 6), and VerifyChain(), which reads the file from the first run (or where a previous
// check ended) and names the first run that does not hold. The store's thread.
#include <sqlite3.h>

#include <QByteArrayView>
#include <QCryptographicHash>
#include <bit>

#include "RecordStoreInternal.h"
#include "SqliteStatement.h"
#include "Tr.h"
#include "Printable.h"

namespace sondrix::records {

void RunDigest::Text(std::string_view s) {
  Tag('T', s.size());
  Add(s);
}

void RunDigest::Blob(std::string_view s) {
  Tag('B', s.size());
  Add(s);
}

void RunDigest::Int(std::int64_t v) { Tag('I', static_cast<std::uint64_t>(v)); }

void RunDigest::Null() { Tag('N', 0); }

void RunDigest::Real(double v) { Tag('R', std::bit_cast<std::uint64_t>(v)); }

void RunDigest::Column(const SqlStatement& row, int column) {
  switch (row.Type(column)) {
    case SQLITE_INTEGER:
      Int(row.Int(column));
      break;
    case SQLITE_FLOAT:
      Real(row.Real(column));
      break;
    case SQLITE_TEXT:
      Text(row.Text(column));
      break;
    case SQLITE_BLOB:
      Blob(row.Blob(column));
      break;
    default:
      Null();
      break;
  }
}

std::string RunDigest::Result() { return hash_.result().toStdString(); }

void RunDigest::Add(std::string_view s) { hash_.addData(QByteArrayView(s.data(), static_cast<qsizetype>(s.size()))); }

void RunDigest::Tag(char tag, std::uint64_t n) {
  char bytes[9];
  bytes[0] = tag;
  for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  Add(std::string_view(bytes, sizeof bytes));
}

std::string ChainOf(std::string_view previous, std::string_view digest) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArrayView(previous.data(), static_cast<qsizetype>(previous.size())));
  hash.addData(QByteArrayView(digest.data(), static_cast<qsizetype>(digest.size())));
  return hash.result().toStdString();
}

namespace {

// The columns of runs that a digest always covers, in its order; `digest` and `chain` follow them in
// StoredRunSql(), the row id comes first, then the unit code (column 15: covered when not '') and
// the fallback mark (column 16: covered when not 0).
constexpr int kContentColumns = 12;
constexpr int kUnitCodeColumn = 15;
constexpr int kFallbackMarkColumn = 16;
// The file's schema says which of the later columns it has: runs.unit_code from 7 on, before which
// every run's code is ''; runs.from_fallback from 8 on, before which no run has the mark.
std::string StoredRunSql(int schemaVersion) {
  std::string sql = "SELECT id, run_id, station, operator, machine, tester, serial_1, serial_2, fw_ver, started, ended, "
                    "verdict, channels, digest, chain, ";
  sql += schemaVersion >= kUnitCodeVersion ? "unit_code, " : "'', ";
  sql += schemaVersion >= kFallbackMarkVersion ? "from_fallback" : "0";
  return sql + " FROM runs WHERE id > ? ORDER BY id";
}
constexpr const char* kStoredEventsSql = "SELECT seq, at, kind, detail, ok FROM events WHERE run = ? ORDER BY seq";

// The digest of the run in `row` (a row of kStoredRunSql) and its events, read as they are stored;
// `eventRows` counts the events read.
bool DigestStoredRun(const SqlStatement& row, SqlStatement& events, std::string& digest, std::string& error,
                     std::int64_t* eventRows = nullptr) {
  RunDigest d;
  for (int c = 1; c <= kContentColumns; ++c) d.Column(row, c);
  // Only a code that is there: runs digested before codes existed keep their digest.
  if (!(row.Type(kUnitCodeColumn) == SQLITE_TEXT && row.Text(kUnitCodeColumn).empty())) d.Column(row, kUnitCodeColumn);
  if (!(row.Type(kFallbackMarkColumn) == SQLITE_INTEGER && row.Int(kFallbackMarkColumn) == 0))
    d.Column(row, kFallbackMarkColumn);
  events.Bind(1, row.Int(0));
  SqlStatement::Step step;
  while ((step = events.Next()) == SqlStatement::Step::Row) {
    for (int c = 0; c < 5; ++c) d.Column(events, c);
    if (eventRows) ++*eventRows;
  }
  if (step == SqlStatement::Step::Failed) error = events.Error();
  events.Reset();
  digest = d.Result();
  return step != SqlStatement::Step::Failed;
}

}  // namespace

bool ChainExistingRuns(sqlite3* h, std::string& error) {
  SqlStatement rows, events, update;
  // The chain comes with schema 6, before runs had a code.
  if (!rows.Prepare(h, StoredRunSql(kChainVersion)) || !events.Prepare(h, kStoredEventsSql) ||
      !update.Prepare(h, "UPDATE runs SET digest = ?, chain = ? WHERE id = ?")) {
    error = !rows.Prepared() ? rows.Error() : !events.Prepared() ? events.Error() : update.Error();
    return false;
  }
  rows.Bind(1, 0);
  std::string previous, digest;
  SqlStatement::Step step;
  while ((step = rows.Next()) == SqlStatement::Step::Row) {
    if (!DigestStoredRun(rows, events, digest, error)) return false;
    std::string chain = ChainOf(previous, digest);
    update.BindBlob(1, digest);
    update.BindBlob(2, chain);
    update.Bind(3, rows.Int(0));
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

std::optional<RecordStore::ChainCheck> RecordStore::VerifyChain(std::string& error, const ChainCheck* from,
                                                                std::string_view seek) {
  ChainCheck check;
  if (from) {
    check.runs = from->runs;
    check.events = from->events;
    check.lastId = from->lastId;
    check.lastChain = from->lastChain;
    check.reached = from->reached;
  }
  if (impl_->empty) return check;
  if (!impl_->db.isOpen()) {
    error = Arg(translate("RecordStore", "%1：未打开"), {Printable(path_)});
    return std::nullopt;
  }
  if (schemaVersion_ < kChainVersion) {
    error = Arg(translate("RecordStore", "%1：记录格式版本 %2 还没有哈希链（以写入方式打开一次即可补上）"),
                {path_, std::to_string(schemaVersion_)});
    return std::nullopt;
  }
  sqlite3* h = SqliteHandleOf(impl_->db);
  SqlStatement rows, events, judged;
  // Every column of judged that statistics read, beside the run's own (started and run are its key).
  const std::string judgedSql = std::string("SELECT j.readings, l.limits, j.verdict, j.station, j.serial_2, ") +
                                (schemaVersion_ >= kUnitCodeVersion ? "j.unit_code" : "''") +
                                " FROM judged j LEFT JOIN limit_sets l ON l.id = j.limit_set "
                                "WHERE j.started = ? AND j.run = ?";
  if (!rows.Prepare(h, StoredRunSql(schemaVersion_)) || !events.Prepare(h, kStoredEventsSql) ||
      !judged.Prepare(h, judgedSql)) {
    error = Printable(path_) + ": " + (!rows.Prepared() ? rows.Error() : !events.Prepared() ? events.Error() : judged.Error());
    return std::nullopt;
  }
  rows.Bind(1, check.lastId);
  std::string digest;
  SqlStatement::Step step;
  while ((step = rows.Next()) == SqlStatement::Step::Row) {
    if (!DigestStoredRun(rows, events, digest, error, &check.events)) {
      error = Printable(path_) + ": " + error;
      return std::nullopt;
    }
    const std::string_view storedDigest = rows.Type(13) == SQLITE_BLOB ? rows.Blob(13) : std::string_view();
    const std::string_view storedChain = rows.Type(14) == SQLITE_BLOB ? rows.Blob(14) : std::string_view();
    std::string why;
    if (storedDigest.empty() || storedChain.empty())
      why = translate("RecordStore", "没有哈希（由不记哈希的程序写入）");
    else if (storedDigest != digest)
      why = translate("RecordStore", "内容与其哈希不符（运行被改动过）");
    else if (storedChain != ChainOf(check.lastChain, digest))
      why = translate("RecordStore", "与前一次运行的链不相接（运行被删除、插入或改动过）");
    if (why.empty()) {
      // What statistics read of it must be what it holds.
      const std::string_view channels = rows.Type(12) == SQLITE_BLOB ? rows.Blob(12) : std::string_view();
      judged.Bind(1, rows.Int(9));
      judged.Bind(2, rows.Int(0));
      const SqlStatement::Step j = judged.Next();
      if (j == SqlStatement::Step::Row && channels.size() == kRunChannels * kChannelBytes) {
        std::string limits, readings;
        CutJudged(channels, limits, readings);
        // Compared as stored, type included: a verdict turned into another type is a change too.
        auto same = [&](int j, int r) { return judged.Type(j) == rows.Type(r) && judged.Text(j) == rows.Text(r); };
        if (judged.Blob(0) != readings || judged.Blob(1) != limits || !same(2, 11) || !same(3, 2) || !same(4, 7) ||
            !same(5, kUnitCodeColumn))
          why = translate("RecordStore", "统计数据与运行不符（被改动过）");
      } else if (j == SqlStatement::Step::Failed) {
        error = Printable(path_) + ": " + judged.Error();
        return std::nullopt;
      } else {
        why = translate("RecordStore", "缺少统计数据");
      }
      judged.Reset();
    }
    if (!why.empty()) {
      check.broken = rows.Type(1) == SQLITE_TEXT ? std::string(rows.Text(1)) : "#" + std::to_string(rows.Int(0));
      check.brokenStartedMs = rows.Int(9);
      check.why = why;
      return check;
    }
    ++check.runs;
    check.lastId = rows.Int(0);
    check.lastChain.assign(storedChain);
    check.reached = check.reached || (!seek.empty() && storedChain == seek);
  }
  if (step == SqlStatement::Step::Failed) {
    error = Printable(path_) + ": " + rows.Error();
    return std::nullopt;
  }
  return check;
}

}  // namespace sondrix::records
