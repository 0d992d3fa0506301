#pragma once
// Runs that the record file cannot take, kept until it can: JSON lines (RunJsonLine), first in the
// fallback file beside the record (FallbackPath), else in one in the user's state folder
// ($XDG_STATE_HOME/sondrix/, by default ~/.local/state/sondrix/), named after the record's own name
// and path so two records never share one. Every open of the record for writing takes them in first
// (RecordStore::Open), oldest first; a file is removed only after all of its runs are saved. A store
// open for reading shows them beside the saved runs, so nothing kept is missing from a list or a
// statistic while the record cannot take it.
//
// A fallback file is plain text that anyone who may write beside the record can edit, so each line
// is checked before it is taken in or shown: it must be a run as this program writes it (every field
// of its type, nothing else) and one it could have recorded (RunCheck.h). A line that is not, or that
// reuses the id of a saved run with another content, is set aside whole in a quarantine file (beside
// the record, else in the state folder) with the reason, and never taken in; the lines after it are
// taken in as ever. Runs taken in carry the mark (Run::fromFallback).
//
// Each file is locked (flock) while it is appended to or taken in, so a program appending while
// another takes in never loses a line. Any thread; nothing throws.
#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Run.h"

namespace sondrix::records {

class RecordStore;

// Creates the folders of `folder` that are missing, each 0700 (they hold operators' names); folders
// that exist keep their mode. False when one cannot be made.
bool MakeFolders(const std::string& folder);

// The fallback file in the state folder for `databasePath`.
std::string StateFallbackPath(const std::string& databasePath);
// Beside the record first, then in the state folder.
std::vector<std::string> FallbackPaths(const std::string& databasePath);
bool HasFallbackRuns(const std::string& databasePath);

// The quarantine files: beside the record ("<record>.quarantine.jsonl"), then in the state folder.
// Each line a JSON object: quarantined (ISO time), file (the fallback file it came from), reason,
// and the line itself as it was: line (text) or, when it was not UTF-8, line_base64.
std::vector<std::string> QuarantinePaths(const std::string& databasePath);
struct QuarantineCount {
  std::int64_t lines = 0;
  std::string where;  // the first file holding lines; "" when none
};
QuarantineCount CountQuarantined(const std::string& databasePath);

// One line of a fallback file, read strictly: the run, or nothing with `why` (one line, the language
// chosen) when the line is not a run as this program writes them or not one it could have recorded.
// `nowMs`: UTC milliseconds, the bound for times in the future.
std::optional<Run> ParseKeptRun(const QByteArray& line, std::int64_t nowMs, std::string& why);

struct KeptRuns {
  std::string where;  // the file that took the runs; "" when none could
  std::string error;  // why each place refused them ("" when one took them)
};
// Appends `runs`, in order, to the first fallback file that takes them all (flushed to the disk).
KeptRuns KeepInFallback(const std::string& databasePath, const std::vector<Run>& runs);

struct FallbackRuns {
  std::vector<Run> runs;  // oldest first (by start, then file order); one copy per run id; marked fromFallback
  std::vector<std::string> files;  // the files they came from
  bool complete = true;   // false when a file could not be read or a line is no run (not shown)
  std::int64_t refused = 0;  // lines that are no run this program could have written
  std::string error;      // why, naming the file
};
FallbackRuns ReadFallbackRuns(const std::string& databasePath);

// Saves the fallback runs of the store's record into it (open for writing), sets aside in the
// quarantine file the lines that fail the check (or reuse a saved run's id with another content),
// then removes the files whose every line was saved or set aside. False with `error` when the runs
// could not be saved: nothing is removed or set aside then. `taken` counts the runs saved (a run
// found saved already with the same content counts as taken, not twice).
bool TakeInFallback(RecordStore& store, std::int64_t& taken, std::string& error);

}  // namespace sondrix::records
