#pragma once
// The file that keeps the simulated testers' state between runs (--sim-state FILE): locked for the
// whole run, so two programs on one state take turns instead of losing each other's writes; saved
// through the atomic writer of files/AtomicFile.h (unique exclusive temporary file, sync, rename; a
// symbolic link followed, never replaced). What the state says is SimBackend's business (its
// StateText() and LoadStateText()); this unit moves that text to and from the file and merges it
// into what the file already holds, so comment lines, blank lines and the sections of testers not
// simulated in this run stay where they are.
//
// Format of the text: "[section]" lines, "key=value" lines, and lines starting with "#" or ";"
// (comments), blank lines; LF or CR LF line ends.
//
// Ownership: owned by the SimBackend whose state it keeps. Threading: one thread at a time; the
// backend calls it under its own state mutex.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "AtomicFile.h"

namespace sondrix {

// How long a program waits for a state file that another program holds.
inline constexpr std::chrono::milliseconds kSimStateWait{10000};

// `fresh` (sections and key lines only) merged into the file text `old`: a key of a section that
// `fresh` holds gets its new value in its own line; keys `fresh` no longer has in that section go;
// keys it adds follow the section's last key; sections only `fresh` has are added at the end;
// everything else stays byte for byte. An empty `old` gives a commented header and `fresh`.
std::string MergeStateText(std::string_view old, std::string_view fresh);

class SimStateFile {
 public:
  // Locks the file at `path` (created empty when missing; removed again at the end if nothing is
  // saved into it), waiting up to `wait` for another program, and reads it into `text`. Null on
  // failure, with `error` naming the file and why (held by whom, not a regular file, unreadable).
  static std::unique_ptr<SimStateFile> Open(const std::string& path, std::chrono::milliseconds wait,
                                            std::string& text, std::string& error);

  // Merges `fresh` into the file's text and replaces the file with the result.
  bool Save(std::string_view fresh, std::string& error);
  const std::string& Path() const { return path_; }

 private:
  SimStateFile(std::string path, LockedFile file, std::string text);

  std::string path_;
  LockedFile file_;
  std::string text_;  // what the file holds now
};

}  // namespace sondrix
