#pragma once
// Serial numbers 2 issued through the record file (table serial_issues, migration 0005): the
// station's serial authority when no line server issues them. Every program that records into the
// file (the window, sondrix-cli, on one PC or several sharing the file) takes its numbers here, so
// they continue one sequence per head across restarts and never hand one number out twice.
//
// A number is taken in one transaction (BEGIN IMMEDIATE: one writer at a time, others wait up to
// the store's busy time-out) before it is sent; whether the write into the tester then worked is
// noted afterwards. A number whose write failed stays taken: it may be skipped, never reissued.
// Every statement binds its values; no text of a serial number is ever part of the SQL.
//
// Each issue is chained as runs are (migration 0009): its digest is the SHA-256 of head, number,
// serial, station, run_id, serial_1, issued and reissue as stored (each value with its type and size,
// as a run's digest), its chain the SHA-256 of the previous issue's chain followed by this digest,
// in the order issued (id); RecordStore::VerifyRecord walks it. The outcome of the write is noted
// afterwards and not covered.
//
// Threading: a ledger is one connection to the file and belongs to the thread that opened it (the
// link thread in the window, the command line's one thread). Nothing throws.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "RecordStore.h"

namespace sondrix::records {

// The unit a number is issued for, as the refusal of a second issue names it. UTF-8.
struct LedgerUnit {
  std::string station;
  std::string runId;    // "" when no run was open
  std::string serial1;  // the unit's serial number 1 as written with it; "" when none
};

struct LedgerIssue {
  std::int64_t id = 0;    // for RecordOutcome
  std::string serial;     // the whole text, code page 936 bytes (AB-20261215#0007)
  LedgerUnit unit;
  std::int64_t issuedMs = 0;  // UTC, milliseconds since the epoch
  bool reissue = false;
};

class SerialLedger {
 public:
  enum class Outcome {
    Issued,         // `issue` holds the number, recorded
    AlreadyIssued,  // refused: `first` is the issue that got it before
    TooLong,        // refused before anything was recorded: `serial` would not fit
    Failed,         // the file could not be used: `error` says why
  };
  struct Answer {
    Outcome outcome = Outcome::Failed;
    LedgerIssue issue;
    std::optional<LedgerIssue> first;
    std::string serial;  // TooLong: the text that would have been issued
    std::string error;   // Failed: one line naming the file
  };

  // Opens (creating and migrating when needed) the record file at `path`; a file that is not a
  // Sondrix record is refused and left untouched.
  bool Open(const std::string& path, std::string& error);
  void Close();
  bool IsOpen() const { return store_.IsOpen() && store_.Handle() != nullptr; }
  const std::string& Path() const { return store_.Path(); }

  // The next running number after `head` (everything before "#"): one more than the highest number
  // issued for `head` before and than `seed` (the number the field holds), as head + "#" + the
  // number in at least four digits ("#%04d"). Refused as TooLong, with nothing recorded, when that
  // text has more than `maxBytes` bytes.
  Answer Allocate(std::string_view head, std::int64_t seed, const LedgerUnit& unit, std::int64_t nowMs,
                  std::size_t maxBytes);
  // A number the station chose (the field's own, without Auto Increase): recorded when it was never
  // issued; refused as AlreadyIssued when it was, unless `allowReissue` or the earlier issue was for
  // the same open run (the same unit written again), which record a reissue.
  Answer Claim(std::string_view serial, std::string_view head, std::int64_t number, const LedgerUnit& unit,
               bool allowReissue, std::int64_t nowMs);
  // How the write of issue `id` into the tester went.
  bool RecordOutcome(std::int64_t id, bool written, std::string& error);

 private:
  RecordStore store_;
};

}  // namespace sondrix::records
