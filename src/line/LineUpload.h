#pragma once
// The upload that follows a unit's verdict on the command line: the run is in the local record and
// its outbox already; the line gets it now if it can within a short bound, and otherwise it stays
// in the outbox for the next command or `records sync`. Whatever the server does (a lock held on its
// tables, a silent network), the caller waits no longer than the bound.
//
// The pass runs on a Worker of its own with its own connections to the record file and the server.
// When the bound passes first, that thread is left to finish or fail on its own and the caller must
// end the process without waiting for it (LinePassLeftRunning(), then std::_Exit): a run the server
// takes after that is simply uploaded again, harmlessly, by the next pass, since the outbox is only
// emptied after the server's answer and the server keeps the first copy of a run id.
#include <chrono>
#include <string>
#include <vector>

#include "LineOutbox.h"
#include "LineUrl.h"

namespace sondrix::records {

struct BoundedSyncResult {
  bool finished = false;        // the pass ended within the bound; `sync` says how
  LineSyncResult sync;
  std::vector<std::string> waiting;  // when not finished: the run ids still in the outbox
  std::string problem;          // when not finished: why, one line (the bound, or the record's error)
};

// One pass of SyncLineOutbox over the record at `recordPath`, waited for at most `bound`.
BoundedSyncResult SyncLineOutboxWithin(const std::string& recordPath, const LineUrl& url,
                                       std::chrono::milliseconds bound);

// True once a pass was left running past its bound in this process.
bool LinePassLeftRunning();

}  // namespace sondrix::records
