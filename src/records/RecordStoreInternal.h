#pragma once
// What the parts of the record store share and nobody else sees: the connection with its prepared
// statements (RecordStore::Impl), the schema's landmarks, the channel blob's sizes, the run digest
// and the small conversions between Qt SQL and the store's UTF-8 strings. The store is written in
// parts: the record file (RecordStore.cpp), its migrations (RecordMigrations.cpp), the channel blobs
// (ChannelBlob.cpp), the hash chain (RecordChain.cpp), the writes (RecordWrites.cpp), the queries
// (RecordQueries.cpp) and the line outbox (RecordOutbox.cpp). Include it from those files and from
// the few of this library that read the store's tables through its handle (UnitCounts.cpp); callers
// include RecordStore.h.
//
// Threading: as the store, the thread that opened it.
#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "RecordStore.h"
#include "SqliteStatement.h"

class QSqlError;

namespace sondrix::records {

// "SDRX": PRAGMA application_id of a Sondrix record file.
inline constexpr std::uint32_t kApplicationId = 0x53445258;
inline constexpr int kBusyTimeoutMs = 5000;

// The schema versions (the number of the last migration applied) that the code depends on.
// The statistics tables (limit_sets, judged).
inline constexpr int kJudgedVersion = 4;
// Each run's digest and chain.
inline constexpr int kChainVersion = 6;
// runs.unit_code and judged.unit_code.
inline constexpr int kUnitCodeVersion = 7;
// runs.from_fallback: the run was taken in from a fallback file.
inline constexpr int kFallbackMarkVersion = 8;
// serial_issues.digest and serial_issues.chain.
inline constexpr int kLedgerChainVersion = 9;
// The newest this program knows: one migration per version (RecordMigrations.cpp checks the count).
inline constexpr int kLatestVersion = 9;

// The bytes of one channel in runs.channels (see RecordStore.h), and its two cuts in the statistics
// tables' blobs (migration 4): 12 bytes of a limit set (low, high, ref) and 6 bytes of a run (flags,
// result, reading).
inline constexpr std::size_t kChannelBytes = 20;
inline constexpr std::size_t kLimitBytes = 12;
inline constexpr std::size_t kJudgedBytes = 6;

// Qt SQL's strings and the store's (UTF-8 in std::string).
std::string StdText(const QString& s);
QString QText(const std::string& s);
// What went wrong in a Qt SQL call, in one line.
std::string SqlErrorText(const QSqlError& e);
// Texts go to the file as UTF-8; a text that is not (it should be, see Run.h) is stored as Qt SQL
// always stored it, its bad bytes replaced (in `spare`), so the file never holds malformed text.
std::string_view StoredUtf8(const std::string& text, std::string& spare);
// A connection name no other store of this process uses.
QString NewConnectionName();
// Why `path` could not be written, told apart for the operator: a read-only file system, folder or
// file, a full disk, a damaged file; then what SQLite said.
std::string WhyNotWritten(const std::string& path, const std::string& said);
// Why the file open at `path` is no longer the one there: its folder or itself moved or removed, or
// another file in its place.
std::string WhyGone(const std::string& path);

// Runs the migrations after `from` up to `to` on `db`, each in its own transaction with the version.
bool ApplyMigrations(QSqlDatabase& db, int from, int to, std::string& error);

// The statistics tables' blobs of one run, cut from its 32 × 20 bytes of runs.channels.
void CutJudged(std::string_view packed, std::string& limits, std::string& readings);
// A run's channels from a judged row's readings and its limit set's limits.
bool UnpackJudged(std::string_view readings, std::string_view limits, std::array<ChannelRecord, kRunChannels>& channels);

// SHA-256 over a run's content as stored: each value with its type and size before it, so no two
// different contents give the same bytes (see RecordStore.h for the order of the values).
class RunDigest {
 public:
  void Text(std::string_view s);
  void Blob(std::string_view s);
  void Int(std::int64_t v);
  void Null();
  void Real(double v);
  // A column of `row` as it is stored, whatever its type: a value changed to another type is a
  // change too.
  void Column(const SqlStatement& row, int column);
  std::string Result();

 private:
  void Add(std::string_view s);
  void Tag(char tag, std::uint64_t n);
  QCryptographicHash hash_{QCryptographicHash::Sha256};
};

// The digest of `run` as SaveOne() stores it (texts after StoredUtf8()).
std::string DigestOfRun(const Run& run);

// The serial ledger's columns an issue's digest covers, in its order (SerialLedger.h), as a SELECT
// list; the statement that digests a row reads them first.
inline constexpr const char* kIssueDigestColumns = "head, number, serial, station, run_id, serial_1, issued, reissue";
inline constexpr int kIssueDigestCount = 8;
// The digest of the issue in `row`, whose first kIssueDigestCount columns are kIssueDigestColumns.
std::string DigestOfIssue(const SqlStatement& row);
// Gives every issue recorded before the ledger's chain its digest and chain value, in the order
// issued. Inside the migration's transaction.
bool ChainExistingIssues(sqlite3* h, std::string& error);

// The chain value of a run: SHA-256 of the previous run's chain followed by this run's digest.
std::string ChainOf(std::string_view previous, std::string_view digest);
// Gives every run recorded before the chain its digest and chain value, in the order they were
// saved. Inside the migration's transaction.
bool ChainExistingRuns(sqlite3* h, std::string& error);

struct RecordStore::Impl {
  QString name;
  QSqlDatabase db;
  bool readOnly = false;
  bool empty = false;  // read-only on a missing file: nothing to read
  // Prepared on first use through the connection's SQLite handle; finalized before it closes.
  SqlStatement begin, commit, rollback, findRun, nextId, insertRun, insertEvent, selectEvents, queueRun,
      findLimitSet, insertLimitSet, insertJudged;
  bool queueForLine = false;
  // Read-only: the runs kept in fallback files and not in the file, oldest first.
  std::vector<Run> kept;

  void FinalizeStatements() {
    for (SqlStatement* s : {&begin, &commit, &rollback, &findRun, &nextId, &insertRun, &insertEvent,
                            &selectEvents, &queueRun, &findLimitSet, &insertLimitSet, &insertJudged})
      s->Finalize();
  }
  bool PrepareWrites(std::string& error);
  bool SaveOne(const Run& run, std::string& error);
  bool ForEachJudged(const RunQuery& query, const std::function<void(const Run&)>& f, std::string& error);
  bool hasUnitCode = false;  // the open file has the unit_code columns (schema 7 on)
  bool hasFallbackMark = false;  // the open file has runs.from_fallback (schema 8 on)
  // After an open for writing: the lines set aside in the quarantine files, and the first file
  // holding them.
  std::int64_t quarantined = 0;
  std::string quarantinedIn;
};

}  // namespace sondrix::records
