#pragma once
// The way from the local record to the line server. The local record is always written first; with
// a line server, each run saved also waits in the record's outbox (RecordStore::QueueForLine) until
// the server holds it. Uploads go by run id and the server keeps the first copy, so a run is never
// doubled, whatever is retried; a run the server refuses stays waiting and is named, never dropped.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <memory>
#include <string>

#include "LineServer.h"
#include "LineUrl.h"
#include "Worker.h"

namespace sondrix::records {

class RecordStore;

struct LineSyncResult {
  std::int64_t uploaded = 0;  // runs that left the outbox in this pass
  std::int64_t waiting = 0;   // runs still waiting after it (-1: the record could not be read)
  std::string problem;        // why some wait, one line ("" when none do)
  LineFault fault = LineFault::None;  // the server's fault behind `problem`; None for the record's own
};

// Uploads everything waiting in `store`'s outbox to `server`, oldest first, in batches; stops at the
// first sign that the server cannot be reached. Same thread as both connections.
LineSyncResult SyncLineOutbox(RecordStore& store, LineServer& server);

// The programs' uploader: a thread of its own with its own connections to the record file and the
// line server, which empties the outbox whenever it is kicked and every `retryEvery` besides (so
// uploading resumes soon after the server is back, and runs queued by another program on the same
// file go too).
//
// While nothing waits, a pass still opens the connection when it is not open, so a server that
// cannot be reached or refuses the login is named before the first run has to wait for it.
//
// Ownership: owned by the main dialog's recorder (or a test); owns its Worker, on whose thread both
// connections are opened and closed (the worker's AtEnd). Kick() and GetStatus() are safe from any
// thread and only take a short lock; Flush() waits for one whole pass that began after the call
// (tests, exit). What the thread touches lives in a block it holds too, so Stop() may give up on a
// pass that hangs in the server's connect and the uploader may still be destroyed.
class LineUploader {
 public:
  struct Status {
    std::int64_t waiting = 0;  // runs in the outbox after the last pass
    std::int64_t uploaded = 0; // runs uploaded since start
    std::string problem;       // why runs wait ("" when none do)
    LineFault fault = LineFault::None;  // the server's fault behind `problem`, if it is one
    bool passDone = false;     // false until the first pass has ended
  };

  LineUploader(std::string databasePath, LineUrl url,
               std::chrono::milliseconds retryEvery = std::chrono::milliseconds(2000));
  // Stop() with its default bound.
  ~LineUploader();
  LineUploader(const LineUploader&) = delete;
  LineUploader& operator=(const LineUploader&) = delete;

  void Kick();
  Status GetStatus() const;
  void Flush();
  // Flush() for at most `limit`; false when the pass had not ended by then.
  bool FlushFor(std::chrono::milliseconds limit);
  // Ends the thread: a pass under way is waited for at most `bound`, then left to its thread (which
  // then closes nothing of ours: its connections go with the process). True when the thread ended.
  // Safe to call twice.
  bool Stop(std::chrono::milliseconds bound = std::chrono::milliseconds(3000));

  struct Core;  // what the uploader's thread shares with it; defined in LineOutbox.cpp

 private:
  std::shared_ptr<Core> core_;
  // Declared last: the thread goes first.
  Worker worker_;
};

// "N 条记录待上传" for the status line, in the program's language; empty when nothing waits.
std::string WaitingForLineText(std::int64_t waiting);

}  // namespace sondrix::records
