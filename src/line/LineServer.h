#pragma once
// The line server: one PostgreSQL database that every station of a line shares, holding the runs of
// all stations and the serial numbers issued across the line. One LineServer is one connection (Qt
// SQL, driver QPSQL) and belongs to the thread that uses it; make one per thread. Nothing throws;
// every call says how it went in a LineStatus whose message is one line for the operator.
//
// The schema belongs to the line's administrator, who creates or migrates it once with Init()
// (`sondrix-cli --line URL line init`); a station only connects (on first use or Open()) and checks
// that the schema is there and is this program's, and then may add runs, take serial numbers through
// the schema's functions and read. When a call finds the connection gone (server restarted, network
// cut), the connection is closed and the next call opens it again. Every statement ends within the
// URL's time-out (the server cancels it), and so does a connect attempt. No password is ever held
// here: libpq finds it itself (PGPASSFILE, ~/.pgpass, PGPASSWORD), and its messages never carry one.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LineUrl.h"
#include "Run.h"

namespace sondrix::records {

enum class LineFault {
  None,
  NoDriver,       // Qt's PostgreSQL driver is not installed
  Unreachable,    // no server at that address, time-out, TLS refused, connection lost
  LoginRefused,   // wrong or missing password, unknown role, not allowed by pg_hba.conf
  NoDatabase,     // the database does not exist
  Schema,         // the schema could not be created or migrated, or is newer than this program's
  NotInitialised, // `line init` has not been run (or not since this program's schema came)
  SerialTooLong,  // the next number would not fit the tester's 16 bytes (AllocateSerial); nothing issued
  AlreadyIssued,  // the serial number was issued before (ClaimSerial)
  StationNotBound,  // the station name is not bound to this login (`line bind`): its runs are refused
  RunTaken,       // the run id was uploaded, or its serial number taken, by another login; not uploaded
  SerialOutOfBounds,  // a head past 16 bytes, a number too far past the line's last; nothing issued
  Failed,         // any other refusal by the server
};

struct LineStatus {
  LineFault fault = LineFault::None;
  std::string message;  // one line, empty when ok

  bool Ok() const { return fault == LineFault::None; }
};

enum class SerialOutcome { Allocated, Written, Failed };
const char* SerialOutcomeName(SerialOutcome outcome);  // "ALLOCATED", "WRITTEN", "FAILED"

// One issue of a serial number on the line: who asked for it, for which run, when, and how its write
// into the tester went (Allocated until the station says).
struct SerialIssue {
  std::int64_t id = 0;     // the issue's number on the server, for RecordSerialOutcome
  std::string serial;      // the whole text, e.g. AB-20261215#0007
  std::string station;
  std::string runId;       // empty when the issue names no run
  std::int64_t issuedMs = 0;  // UTC, milliseconds since the epoch, by the server's clock
  SerialOutcome outcome = SerialOutcome::Allocated;
  bool reissue = false;    // written again on purpose after an earlier issue
};

// Who asks for a serial number.
struct SerialRequester {
  std::string station;
  std::string runId;  // the run that writes it; may be empty
};

// What VerifyChains found: every station's chain of runs, walked from its first run.
struct LineChainCheck {
  std::int64_t stations = 0;  // stations whose chains hold (all of them when nothing is broken)
  std::int64_t runs = 0;      // runs checked and found sound
  // The first run that does not hold, in the order of station names and then of the chain
  // ("" = every chain holds); brokenRun may name a run that is gone, taken off a chain's end.
  std::string brokenStation;
  std::string brokenRun;
  std::string why;  // one line, in the chosen language

  bool Holds() const { return brokenRun.empty() && brokenStation.empty(); }
};

class LineServer {
 public:
  explicit LineServer(LineUrl url);
  ~LineServer();
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  const LineUrl& Url() const { return url_; }

  // Connects (when not connected) and checks that the schema is this program's version.
  LineStatus Open();
  // For the line's administrator, once per line and again after a program update: creates or
  // migrates the schema, its functions and the group role sondrix_station (the URL's user then
  // owns them). Safe to repeat; several at once wait for one another, each for at most the URL's
  // time-out for a lock, then gives up (LineFault::Unreachable) with nothing changed. Leaves the
  // connection closed.
  LineStatus Init();
  // For the administrator: the station name `station` is `login`'s from now on (a login role, a
  // member of sondrix_station); only that login's runs may carry it. Binding it again moves it.
  LineStatus BindStation(std::string_view station, std::string_view login);
  void Close();
  bool IsOpen() const;

  // Uploads runs, each at most once by its run id: a run this login uploaded before is left as it
  // is, so a retry after a lost answer never doubles one. All of `runs` or none in one transaction.
  // *inserted (when given) counts the runs that were new to the server. Refused whole, naming the
  // run: a run whose station name is not bound to this login (StationNotBound), a run id that
  // another login uploaded or took a serial number for (RunTaken).
  LineStatus Upload(std::span<const Run> runs, int* inserted = nullptr);
  // The runs on the server whose station is one of `stations` or whose id is one of `runIds` (ids
  // that are no UUID are passed over), with their channels and events, in the order they started
  // (for comparing a station's record with the line).
  LineStatus FetchRuns(std::span<const std::string> stations, std::span<const std::string> runIds,
                       std::vector<Run>* runs);
  // Whether the server holds that run (for tests and checks).
  LineStatus HasRun(const std::string& runId, bool* present);

  // The next running number after `head` (everything before "#": the prefix and its date stamp),
  // atomically across the line: higher than every number issued for `head` before and than `seed`
  // (the number the station's file holds). The issue is recorded as Allocated, with the station and
  // run; *issue receives it, serial = head + "#" + the number in at least four digits. A number is
  // never handed out twice, whether its write then succeeded or not; numbers that were claimed by
  // hand (ClaimSerial) are skipped. A number whose text would not fit the tester (16 bytes in code
  // page 936) is refused with LineFault::SerialTooLong and issue->serial the text it would have had:
  // nothing is issued and the line's counter stays where it was.
  LineStatus AllocateSerial(std::string_view head, std::int64_t seed, const SerialRequester& who, SerialIssue* issue);

  // A serial number chosen by the station (typed, or from a file): recorded as Allocated when the
  // line has never issued it; refused with LineFault::AlreadyIssued (and the first issue in *first)
  // when it has, unless `allowReissue`, which records a reissue. *issue receives this issue.
  LineStatus ClaimSerial(std::string_view serial, const SerialRequester& who, bool allowReissue, SerialIssue* issue,
                         std::optional<SerialIssue>* first = nullptr);

  // The first issue of a serial number, or nothing when the line never issued it.
  LineStatus LookupSerial(std::string_view serial, std::optional<SerialIssue>* first);

  // How the write of an issued number went.
  LineStatus RecordSerialOutcome(std::int64_t issueId, SerialOutcome outcome);

  // Recomputes every run's digest on the server and walks each station's chain (the chain value of
  // a run is the SHA-256 of the previous one's followed by its digest), and checks that each chain
  // ends where the server's record of its end says. Ok() with check->Holds() false when a run was
  // changed, removed or put in (by anyone who could write the tables, such as their owner). A
  // station may run it as well: it only reads.
  LineStatus VerifyChains(LineChainCheck* check);

 private:
  struct Impl;
  LineUrl url_;
  std::unique_ptr<Impl> impl_;
};

// The schema version this program creates and understands on the line server.
int LineSchemaVersion();

}  // namespace sondrix::records
