#pragma once
// Saves finished runs on a thread of its own, so the window's thread never waits for the database.
//
// A run handed to Submit() stays in memory until the store has taken it. Runs waiting together are
// saved several to a transaction, each whole (a backlog costs a fraction of a transaction per run);
// a failure keeps them all, in order. A save that fails (disk full, read-only file or folder,
// locked past the busy time-out) is retried every retry period with the connection closed and
// opened again; Status() says how many runs are unsaved and why, for the
// alarm. A file that is not a Sondrix record is never opened for writing: the runs are kept and the
// status says why. At exit Finish() gives the writer a moment, then appends whatever is still
// unsaved to the JSON-lines fallback file beside the database (FallbackPath) and says so. When the
// database opens again later, runs found in that fallback file are saved and the file removed.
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
    std::size_t unsaved = 0;  // runs handed in and not yet in the database
    bool refused = false;     // the file is not a Sondrix record: nothing is written to it
    std::string problem;      // why the last attempt failed ("" after a success)
    std::int64_t saved = 0;   // runs saved since start (fallback imports included)
  };
  struct FinishResult {
    std::size_t leftOver = 0;  // runs that were not in the database at exit
    std::string fallback;      // where they went ("" when none were left)
    std::string error;         // why they could not go there either ("" when they did)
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
  void ImportFallback(RecordStore& store);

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
