#pragma once
// The record store: runs in one SQLite file through Qt SQL.
//
// Schema (numbered migrations, kept as Qt resources under :/records/migrations, applied in order;
// PRAGMA user_version holds the number of the last one applied, PRAGMA application_id marks the file
// as ours):
//   runs    one row per run; its 32 channels in one BLOB column `channels`, so reading a run costs
//           one row, not 32: per channel 20 bytes, channel 0 first:
//             byte 0   flags: bit 0 masked, bit 1 a reading is present
//             byte 1   result: 0 PASS, 1 HIGH, 2 LOW, 3 MASKED
//             bytes 2..3  zero
//             bytes 4..19 low, high, ref, reading: signed 32-bit, little-endian
//           times are UTC milliseconds since the epoch (INTEGER); verdict is "PASS", "FAIL", "NONE".
//   events  the run's events, (run, seq) in the order they happened.
//   line_outbox  run ids waiting for the line server (QueueForLine), oldest first.
//   limit_sets, judged  what statistics read of each run, kept by triggers (see migration 0004).
//   runs.unit_code, judged.unit_code  the code scanned to start the unit, '' when none (migration 0007).
//   serial_issues  serial numbers 2 issued through this file (SerialLedger.h, migration 0005).
//   runs.from_fallback  1 for a run taken in from a fallback file (migration 0008, Fallback.h).
//   runs.digest, runs.chain  evidence of change (migration 0006): digest is the SHA-256 of the run's
//           content as stored, chain the SHA-256 of the previous run's chain (none for the first run)
//           followed by this digest, in the order runs were saved (id). The content is, in this
//           order, run_id, station, operator, machine, tester, serial_1, serial_2, fw_ver, started,
//           ended, verdict, channels, unit_code only when it is not '' (so the runs digested before
//           codes existed keep their digests), from_fallback only when it is 1 (as an integer), then
//           per event seq, at, kind, detail, ok; each value as a
//           type byte ('I' integer, 'R' real, 'T' text, 'B' blob, 'N' null) and 8 bytes little-endian
//           (the integer, the real's bits, or the length of the text or blob, which follows). A
//           byte changed anywhere in a run, a run taken out or put in between, breaks the chain from
//           there on; VerifyChain() finds it.
//
// Safety: a file that is not a Sondrix record (not SQLite, damaged, another program's database, a
// newer schema) is refused by Open() after looking only at its first 100 bytes, and is never
// written to. A new file is created 0600 and the folders made for it 0700; an existing file keeps
// its mode. Opening for writing first takes in the runs kept in the fallback files (Fallback.h);
// opening for reading shows them beside the saved runs. The file is kept in WAL mode with a busy time-out, so two programs on one file both
// record safely; Save() writes one run in one transaction, SaveAll() several whole runs in one (a
// run saved again with the same content changes nothing, so a retry never doubles a run; a saved
// run is never rewritten: another content under its run id is refused).
//
// Saving and reading many runs go through the SQLite handle under the Qt SQL connection (see
// SqliteStatement.h); Qt SQL opens, migrates and closes the file.
//
// Threading: a store is one Qt SQL connection and belongs to the thread that opened it; use it on
// that thread only (the writer thread in the programs). Nothing throws; failures return false with a
// line in `error`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Run.h"

struct sqlite3;

namespace sondrix::records {

struct RunQuery {
  enum class Order { NewestFirst, OldestFirst };
  std::optional<std::int64_t> sinceMs;  // runs started at or after (UTC ms)
  std::optional<std::int64_t> untilMs;  // runs started before (UTC ms)
  std::string serial;                   // serial 1 or serial 2 equal to this; "" = any
  std::string unitCode;                 // the unit code equal to this; "" = any
  std::string unit;                     // serial 1, serial 2 or the unit code equal to this; "" = any
  std::optional<RunVerdict> verdict;
  std::string station;                  // "" = any
  int limit = 0;                        // 0 = all
  int offset = 0;                       // the first runs (in the query's order) that are passed over
  Order order = Order::NewestFirst;
  bool withEvents = false;              // events cost one more query per run
  // False: only serial 2, the start time, verdict and channels are read, all that statistics over
  // many runs need; the rest stays empty. Without events, a serial or a verdict to match, these come
  // from the judged table, a fraction of the runs' size.
  bool withIdentity = true;
  // With withIdentity false: the station, tester (machine) and operator are read as well, all that a
  // split by who or when made the runs needs. They come from the judged table joined to the runs by
  // id, which reads none of a run's channels or texts beyond these.
  bool withSplitKeys = false;
  // With withIdentity false: the station as well, from the judged table alone (no cost beyond it);
  // enough for a split by station, shift or day.
  bool withStation = false;
};

// What the first bytes of a file say about it, before SQLite touches it.
struct RecordFileCheck {
  // Unsettled: a rollback journal lies beside it (a program stopped while creating or changing it):
  // the header is not to be trusted until a connection that may write has rolled the change back.
  enum class Kind { Missing, Empty, Sondrix, Refused, Unsettled };
  Kind kind = Kind::Missing;
  int schemaVersion = 0;  // Sondrix: the version in the file's header
  std::string reason;     // Refused: why, in one line naming the file
};
RecordFileCheck CheckRecordFile(const std::string& path);

class RecordStore {
 public:
  enum class Access { ReadWrite, ReadOnly };

  RecordStore();
  ~RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Opens `path`, creating it (and its folder) for ReadWrite when missing, and brings an older
  // schema up to date. A refused file is left untouched. ReadOnly on a missing file opens nothing
  // and succeeds: every query then finds no run.
  bool Open(const std::string& path, Access access, std::string& error);
  void Close();
  bool IsOpen() const;
  const std::string& Path() const { return path_; }
  // The schema version of the open file (after migrations); 0 when nothing is open.
  int SchemaVersion() const { return schemaVersion_; }
  static int LatestSchemaVersion();
  // The SQLite handle under the connection, for the small classes that keep a table of their own in
  // the file (SerialLedger); null when nothing is open. The store's thread only.
  sqlite3* Handle() const;

  // True, with `why` for the operator, when the open file is no longer the file at Path(): removed,
  // moved (or its folder), or replaced by another. Whatever is written to it then is lost with it, so
  // every save checks this before it begins and after it commits. One stat() of the path.
  bool LeftItsPath(std::string& why) const;

  // Runs the last Open() for writing took in from the fallback files.
  std::int64_t TakenIn() const { return takenIn_; }
  // After an open for writing: how many lines the quarantine files beside the record and in the
  // state folder hold (fallback lines that were no run of this program, or reused a saved run's id
  // with another content: never taken in), and the first file holding them ("" when none).
  std::int64_t Quarantined() const;
  const std::string& QuarantinedIn() const;

  // Whether a run with `run`'s id is saved and with the same content (the mark of a run taken in
  // from a fallback file aside: a run saved, then kept too after an unclear failure, is the same
  // run). Open for writing; nothing (and `error`) when the file cannot be read.
  enum class Saved { No, Same, Other };
  std::optional<Saved> SavedAs(const Run& run, std::string& error);

  // One run in one transaction. False (nothing written) on any failure: disk full, read-only,
  // locked past the busy time-out, damaged file; the message tells these apart ("磁盘已满",
  // "只读", "已损坏").
  bool Save(const Run& run, std::string& error);
  // Several runs, each whole, in one transaction: all of them or none. A backlog saved this way
  // costs a fraction of one transaction per run (each commit writes every page it touched).
  bool SaveAll(std::span<const Run> runs, std::string& error);

  // With a line server: every run saved from now on also waits in the line outbox, in the same
  // transaction, until LineUploaded() names it.
  void QueueForLine(bool on);
  // The run ids waiting for the line server, oldest first; at most `limit` (0 = all).
  std::optional<std::vector<std::string>> LineOutbox(int limit, std::string& error);
  std::optional<std::int64_t> CountLineOutbox(std::string& error);
  // The line server holds these runs now: they leave the outbox (one transaction).
  bool LineUploaded(const std::vector<std::string>& runIds, std::string& error);

  // Streams the runs that match, without keeping them: `f` sees each in turn.
  bool ForEachRun(const RunQuery& query, const std::function<void(const Run&)>& f, std::string& error);
  // The same, collected.
  std::optional<std::vector<Run>> Runs(const RunQuery& query, std::string& error);
  // The run whose id is `idOrPrefix` or starts with it (events included). Nothing when none
  // matches or, with `ambiguous` set, when more than one does.
  std::optional<Run> FindRun(std::string_view idOrPrefix, std::string& error, bool* ambiguous = nullptr);
  // How many runs the file holds (read-only: and the runs kept in fallback files beside).
  std::optional<std::int64_t> CountRuns(std::string& error);

  // The link's retries per tester (machine number and path) over the runs `query` selects (its
  // time span, station, verdict and serial; order and paging are ignored), from the runs'
  // link_retries events, in one aggregate query; runs kept in fallback files count too. Ordered by
  // machine and path.
  struct TesterRetries {
    int machine = 0;
    std::string tester;
    std::int64_t runs = 0;             // runs on it
    std::int64_t runsWithRetries = 0;  // of those, runs that needed retries
    std::int64_t retries = 0;          // retries over all of them
    bool operator==(const TesterRetries&) const = default;
  };
  std::optional<std::vector<TesterRetries>> RetriesPerTester(const RunQuery& query, std::string& error);

  // The chain of the saved runs, checked from the first run (or from where `from` ended), and with
  // it what statistics read of each run (its judged row, every column).
  struct ChainCheck {
    std::int64_t runs = 0;          // runs checked, holding
    std::int64_t events = 0;        // their events
    std::string broken;             // the first run whose digest or chain does not hold ("" = holds)
    std::int64_t brokenStartedMs = 0;
    std::string why;                // what does not hold
    std::int64_t lastId = 0;        // where a later check goes on from
    std::string lastChain;          // the chain's head so far (32 bytes; "" before the first run)
    bool reached = false;           // a holding run's chain value was `seek`
  };
  // Nothing (and `error`) when the file cannot be read to the end. `seek`: a chain value (a head
  // kept from an earlier check) to look for among the holding runs.
  std::optional<ChainCheck> VerifyChain(std::string& error, const ChainCheck* from = nullptr,
                                        std::string_view seek = {});

  // The serial ledger's chain (serial_issues, migration 0009): each issue's digest over what it
  // issued (head, number, serial, station, run id, serial 1, time, reissue; not the outcome of the
  // write, noted after the row is chained), and its chain value over the one before.
  struct LedgerCheck {
    std::int64_t rows = 0;      // rows checked, holding
    std::int64_t broken = 0;    // the id of the first row that does not hold (0 = holds)
    std::string serial;         // its serial number (UTF-8)
    std::string why;
    std::string head;           // the last holding row's chain value ("" when there is none)
    bool reached = false;       // a holding row's chain value was `seek`
  };
  // Everything `records verify` checks, in one read of the file: PRAGMA integrity_check first (its
  // findings, when not "ok", end the check), the runs' chain, rows that belong to no run (judged,
  // events, line_outbox), the ledger's chain.
  struct RecordCheck {
    std::string integrity;      // "" when integrity_check says ok; else its first findings
    ChainCheck chain;
    std::string orphans;        // "" when every row belongs to a run; else which do not
    LedgerCheck ledger;
    bool holds() const { return integrity.empty() && chain.broken.empty() && orphans.empty() && ledger.broken == 0; }
  };
  std::optional<RecordCheck> VerifyRecord(std::string& error, std::string_view seekRuns = {},
                                          std::string_view seekLedger = {});

  // Test support: creates `path` holding the schema only up to `version` (a database as an older
  // program left it).
  static bool CreateAtVersion(const std::string& path, int version, std::string& error);

 private:
  void LoadKeptRuns();
  bool ForEachSaved(const RunQuery& query, const std::function<void(const Run&)>& f, std::string& error);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
  int schemaVersion_ = 0;
  std::int64_t takenIn_ = 0;
};

// The channels column: 32 × 20 bytes as laid out above.
std::string PackChannels(const std::array<ChannelRecord, kRunChannels>& channels);
bool UnpackChannels(std::string_view bytes, std::array<ChannelRecord, kRunChannels>& channels);

}  // namespace sondrix::records
