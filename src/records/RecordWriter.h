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
// first, then the runs in memory follow. Status() says how many runs are where and why, for the
// alarm. At exit Finish() gives the writer a moment, then keeps whatever is still in memory in a
// fallback file the same way and says where.
//
// Ownership: owned by the main dialog (or a test); owns its thread and the store, which lives and
// dies on that thread. Submit(), Post(), Status() are safe from any thread and only take a short
// lock; Finish() and Flush() wait and are for exit and tests.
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

class QThread;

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
  // Waits at most `grace` for the waiting runs, stops the thread, and appends what is left to the
  // fallback file. Safe to call once; the destructor calls it with a short grace when nobody did.
  FinishResult Finish(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

 private:
  void Loop();
  bool OpenStore(RecordStore& store);
  // Moves the runs in memory, in order, to a fallback file; the store is closed first.
  void KeepPending(RecordStore& store);

  const std::string path_;
  const std::chrono::milliseconds retryEvery_;
  const bool queueForLine_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Run> pending_;
  std::size_t inFlight_ = 0;  // runs taken from pending_ for the transaction under way
  std::deque<std::function<void(RecordStore*)>> jobs_;
  Status status_;
  bool stop_ = false;
  bool retryNow_ = false;
  std::uint64_t flushAsked_ = 0;
  std::uint64_t flushDone_ = 0;
  bool finished_ = false;
  // A QThread rather than a bare thread: Qt SQL keeps per-thread data that only a thread of Qt's
  // own releases when it ends.
  std::unique_ptr<QThread> thread_;
};

}  // namespace sondrix::records
