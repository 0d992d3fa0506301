#include "LineUpload.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "LineServer.h"
#include "RecordStore.h"
#include "Tr.h"
#include "Worker.h"

namespace sondrix::records {

namespace {

std::atomic<bool> leftRunning{false};

// Shared by the caller and the pass's thread, which may outlive the caller's wait.
struct Pass {
  std::mutex mutex;
  bool finished = false;
  LineSyncResult result;
};

std::string MsText(std::chrono::milliseconds ms) {
  const auto n = ms.count();
  std::string text = std::to_string(n / 1000);
  if (n % 1000 != 0) {
    std::string fraction = std::to_string(1000 + n % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += '.' + fraction;
  }
  return text;
}

}  // namespace

BoundedSyncResult SyncLineOutboxWithin(const std::string& recordPath, const LineUrl& url,
                                       std::chrono::milliseconds bound) {
  auto pass = std::make_shared<Pass>();
  Worker worker("sondrix-linepass");
  worker.Post([pass, recordPath, url] {
    LineSyncResult result;
    {
      // Both connections live and die on the worker's thread, within this job.
      RecordStore store;
      LineServer server(url);
      std::string error;
      if (store.Open(recordPath, RecordStore::Access::ReadWrite, error)) {
        result = SyncLineOutbox(store, server);
      } else {
        result.waiting = -1;
        result.problem = error;
      }
    }
    std::lock_guard lock(pass->mutex);
    pass->finished = true;
    pass->result = std::move(result);
  });

  // The pass is the worker's only job: the thread ends with it, or is left to it after the bound.
  const Worker::Stopped stopped = worker.Stop(bound, Worker::Pending::Finish);
  BoundedSyncResult out;
  {
    std::lock_guard lock(pass->mutex);
    out.finished = !stopped.abandoned && pass->finished;
    if (out.finished) out.sync = pass->result;
  }
  if (out.finished) return out;
  leftRunning = true;

  // What still waits, read from the record itself: only what left the outbox is on the server.
  out.problem = Arg(translate("LineUpload", "线服务器 %1 未在 %2 秒内接收"), {url.Display(), MsText(bound)});
  RecordStore store;
  std::string error;
  std::optional<std::vector<std::string>> ids;
  if (store.Open(recordPath, RecordStore::Access::ReadOnly, error)) ids = store.LineOutbox(0, error);
  if (ids)
    out.waiting = std::move(*ids);
  else
    out.problem += Arg(translate("LineUpload", "；无法读出待上传的运行：%1"), {error});
  return out;
}

bool LinePassLeftRunning() { return leftRunning; }

}  // namespace sondrix::records
