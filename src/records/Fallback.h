#pragma once
// Runs that the record file cannot take, kept until it can: JSON lines (RunJsonLine), first in the
// fallback file beside the record (FallbackPath), else in one in the user's state folder
// ($XDG_STATE_HOME/sondrix/, by default ~/.local/state/sondrix/), named after the record's own name
// and path so two records never share one. Every open of the record for writing takes them in first
// (RecordStore::Open), oldest first; a file is removed only after all of its runs are saved. A store
// open for reading shows them beside the saved runs, so nothing kept is missing from a list or a
// statistic while the record cannot take it.
//
// Each file is locked (flock) while it is appended to or taken in, so a program appending while
// another takes in never loses a line. Any thread; nothing throws.
#include <cstdint>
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

struct KeptRuns {
  std::string where;  // the file that took the runs; "" when none could
  std::string error;  // why each place refused them ("" when one took them)
};
// Appends `runs`, in order, to the first fallback file that takes them all (flushed to the disk).
KeptRuns KeepInFallback(const std::string& databasePath, const std::vector<Run>& runs);

struct FallbackRuns {
  std::vector<Run> runs;  // oldest first (by start, then file order); one copy per run id
  std::vector<std::string> files;  // the files they came from
  bool complete = true;   // false when a line could not be read (its file stays for a person)
  std::string error;      // why, naming the file
};
FallbackRuns ReadFallbackRuns(const std::string& databasePath);

// Saves the fallback runs of the store's record into it (open for writing), then removes the files
// whose every line was saved. False with `error` when they could not be saved: nothing is removed
// then. `taken` counts the runs saved.
bool TakeInFallback(RecordStore& store, std::int64_t& taken, std::string& error);

}  // namespace sondrix::records
