#pragma once
// Saves finished runs on a thread of its own, so the window's thread never waits for the database.
//
// A run handed to Submit() stays in memory until the store has taken it. Runs waiting together are
// saved several to a transaction, each whole (a backlog costs a fraction of a transaction per run).
// A run that cannot be saved (disk full, read-only file, folder or file system, locked past the
// busy time-out, damaged file, a file that is not a Sondrix record) is kept, in order: the
// connection is closed first (so its -wal and -shm files give their room back), then the runs go to
// the fallback file beside the record, else to the one in the state folder (Fallback.h). While no
// file takes them they stay in memory and the writer says the station must stop (Status::stopped).
// Every retry period the record is opened again; that open takes the kept runs in first, oldest
// first, then the runs in memory follow. Before each save and after a failed one the writer checks
// that its open file is still the one at the path (Status::lost). Status() says how many runs are where and why, for the
// alarm. At exit Finish() gives the writer a moment, then keeps whatever is still in memory in a
// fallback file the same way and says where.
//
// Ownership: owned by the main dialog's recorder (or a test); owns its Worker, on whose thread the
// store lives and dies (its connection is closed by the worker's AtEnd, on that thread). Submit(),
// Post(), Status() are safe from any thread and only take a short lock; Finish() and Flush() wait
// and are for exit and tests. What the writer's thread touches (the queue, the status, the store)
// lives in a block the thread holds too: should a save never return (a file system that hangs), the
// stop gives up on it after a bound and the writer may still be destroyed.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <memory>
#include <vector>

#include "Run.h"
#include "Worker.h"

namespace sondrix::records {

class RecordStore;

class RecordWriter {
 public:
  struct Status {
    std::size_t unsaved = 0;  // runs handed in and neither in the database nor in a fallback file
    bool refused = false;     // the file is not a Sondrix record: nothing is written to it
    std::string problem;      // why the last attempt failed ("" after a success)
    std::int64_t saved = 0;   // runs saved since start (fallback imports included)
    std::size_t kept = 0;     // runs this writer put in a fallback file, not yet taken in
    std::string keptIn;       // the last fallback file that took runs
    // Runs wait in memory because no fallback file takes them either: the station must take no next
    // unit until one is saved. keepProblem says why the fallback files refused them.
    bool stopped = false;
    std::string keepProblem;
    // The record file was removed, moved (or its folder) or replaced while open: runs go to a fallback
    // file and the station takes no next unit (stopped) until a record file is at its path again;
    // the writer never makes a new empty one in its place. `problem` says which.
    bool lost = false;
    // Lines of the fallback files set aside in a quarantine file as no run of this program (or
    // reusing a saved run's id with another content), as the last open found; never taken in.
    std::int64_t quarantined = 0;
    std::string quarantinedIn;  // the first quarantine file holding them
  };
  struct FinishResult {
    std::size_t leftOver = 0;  // runs that were not in the database at exit (kept or lost)
    std::string fallback;      // the fallback file they went to ("" when none were left or none took them)
    std::string error;         // why the last of them could not be kept ("" when they were)
  };

  // Starts the thread, which opens `databasePath` (created when missing). With `queueForLine`,
  // every run saved also waits in the record's outbox for the line server (LineUploader).
  explicit RecordWriter(std::string databasePath,
                        std::chrono::milliseconds retryEvery = std::chrono::milliseconds(2000),
                        bool queueForLine = false);
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  const std::string& DatabasePath() const { return path_; }
  void Submit(Run run);
  Status GetStatus() const;
  // Runs `job` on the writer thread with the open store (null while it cannot be opened or is
  // refused). For reads of the records window; the job must not take long.
  void Post(std::function<void(RecordStore*)> job);
  // Makes one attempt now (when runs are waiting) and returns when it and any posted jobs are done.
  void Flush();
  // Waits at most `grace` for the waiting runs, stops the thread (waiting at most `stopBound` for a
  // save under way), and appends what is left to the fallback file. Safe to call once; the
  // destructor calls it with a short grace when nobody did.
  FinishResult Finish(std::chrono::milliseconds grace = std::chrono::milliseconds(3000),
                      std::chrono::milliseconds stopBound = std::chrono::milliseconds(3000));
  // True when Finish() gave up on a save that never returned; its thread was left behind.
  bool Abandoned() const { return abandoned_; }

  struct Core;  // what the writer's thread shares with the writer; defined in RecordWriter.cpp

 private:
  const std::string path_;
  std::shared_ptr<Core> core_;
  bool abandoned_ = false;
  // Declared last: the thread goes first (~Worker stops it, if Finish() did not).
  Worker worker_;
};

}  // namespace sondrix::records
