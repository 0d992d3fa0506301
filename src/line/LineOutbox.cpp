#include "LineOutbox.h"

#include <optional>
#include <vector>

#include "RecordStore.h"
#include "Tr.h"

namespace sondrix::records {

namespace {

constexpr int kBatch = 50;

// The server will not take this run as it is (the server itself is fine): the run stays waiting,
// named, and the runs after it go on.
bool RefusesTheRun(LineFault fault) {
  return fault == LineFault::Failed || fault == LineFault::RunTaken || fault == LineFault::StationNotBound;
}

// Which refusal the operator is shown when several runs were refused in one pass: one that another
// station caused or the administrator must mend goes before any other.
int Weight(LineFault fault) {
  return fault == LineFault::RunTaken ? 2 : fault == LineFault::StationNotBound ? 1 : 0;
}

}  // namespace

LineSyncResult SyncLineOutbox(RecordStore& store, LineServer& server) {
  LineSyncResult result;
  std::string error;
  // Runs the server refused in this pass: they stay waiting, and the pass goes on past them.
  std::vector<std::string> refused;
  std::size_t skip = 0;
  for (;;) {
    const std::optional<std::vector<std::string>> ids = store.LineOutbox(static_cast<int>(skip) + kBatch, error);
    if (!ids) {
      result.problem = error;
      result.fault = LineFault::None;
      break;
    }
    if (ids->size() <= skip) break;
    std::vector<Run> runs;
    std::vector<std::string> gone;  // queued, but no longer in the record: nothing to upload
    for (std::size_t i = skip; i < ids->size(); ++i) {
      bool ambiguous = false;
      std::optional<Run> run = store.FindRun((*ids)[i], error, &ambiguous);
      if (run && run->runId == (*ids)[i])
        runs.push_back(std::move(*run));
      else if (error.empty())
        gone.push_back((*ids)[i]);
      else
        break;
    }
    if (!error.empty()) {
      result.problem = error;
      result.fault = LineFault::None;
      break;
    }
    if (!gone.empty() && !store.LineUploaded(gone, error)) {
      result.problem = error;
      result.fault = LineFault::None;
      break;
    }
    LineStatus status = server.Upload(runs);
    std::vector<std::string> done;
    if (status.Ok()) {
      for (const Run& r : runs) done.push_back(r.runId);
    } else if (RefusesTheRun(status.fault)) {
      // One run the server will not take must not hold back the others: one by one.
      for (const Run& r : runs) {
        const LineStatus one = server.Upload({&r, 1});
        if (one.Ok()) {
          done.push_back(r.runId);
        } else if (RefusesTheRun(one.fault)) {
          refused.push_back(r.runId);
          if (result.problem.empty() || Weight(one.fault) >= Weight(result.fault)) {
            result.problem = one.message;
            result.fault = one.fault;
          }
        } else {
          status = one;
          break;
        }
      }
    }
    if (!done.empty()) {
      if (!store.LineUploaded(done, error)) {
        result.problem = error;
        result.fault = LineFault::None;
        break;
      }
      result.uploaded += static_cast<std::int64_t>(done.size());
    }
    if (!status.Ok() && !RefusesTheRun(status.fault)) {
      result.problem = status.message;
      result.fault = status.fault;
      break;
    }
    skip = refused.size();
  }
  std::string countError;
  const std::optional<std::int64_t> waiting = store.CountLineOutbox(countError);
  result.waiting = waiting.value_or(-1);
  if (!waiting && result.problem.empty()) result.problem = countError;  // the record's own problem
  if (result.waiting == 0) {
    result.problem.clear();
    result.fault = LineFault::None;
  }
  return result;
}

std::string WaitingForLineText(std::int64_t waiting) {
  if (waiting <= 0) return {};
  return Arg(translate("LineOutbox", "%1 条记录待上传"), {std::to_string(waiting)});
}

struct LineUploader::Core {
  Core(std::string p, LineUrl u, std::chrono::milliseconds retry)
      : path_(std::move(p)), url_(std::move(u)), retryEvery_(retry) {}
  void Loop();

  const std::string path_;
  const LineUrl url_;
  const std::chrono::milliseconds retryEvery_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  Status status_;
  bool stop_ = false;
  bool kicked_ = false;
  bool inPass_ = false;      // a pass is under way (it may have read the outbox already)
  std::uint64_t passes_ = 0;
  // Made by the loop on the worker's thread, destroyed there by the worker's AtEnd: a Qt SQL
  // connection belongs to the thread that opened it.
  std::unique_ptr<LineServer> server_;
  std::unique_ptr<RecordStore> store_;
};

LineUploader::LineUploader(std::string databasePath, LineUrl url, std::chrono::milliseconds retryEvery)
    : core_(std::make_shared<Core>(std::move(databasePath), std::move(url), retryEvery)), worker_("sondrix-line") {
  worker_.AtEnd([core = core_] {
    core->store_.reset();
    core->server_.reset();
  });
  // The loop is the worker's one long job: a pass now, then one at each kick or retry period.
  worker_.Post([core = core_] { core->Loop(); });
}

LineUploader::~LineUploader() { Stop(); }

bool LineUploader::Stop(std::chrono::milliseconds bound) {
  {
    std::lock_guard lock(core_->mutex_);
    core_->stop_ = true;
  }
  core_->wake_.notify_all();
  core_->done_.notify_all();
  return !worker_.Stop(bound, Worker::Pending::Drop).abandoned;
}

void LineUploader::Kick() {
  {
    std::lock_guard lock(core_->mutex_);
    core_->kicked_ = true;
  }
  core_->wake_.notify_all();
}

LineUploader::Status LineUploader::GetStatus() const {
  std::lock_guard lock(core_->mutex_);
  return core_->status_;
}

void LineUploader::Flush() { FlushFor(std::chrono::hours(24 * 365)); }

bool LineUploader::FlushFor(std::chrono::milliseconds limit) {
  Core& c = *core_;
  std::unique_lock lock(c.mutex_);
  // A pass under way may have looked at the outbox already: wait for the one after it.
  const std::uint64_t target = c.passes_ + (c.inPass_ ? 2 : 1);
  c.kicked_ = true;
  c.wake_.notify_all();
  return c.done_.wait_for(lock, limit, [&] { return c.passes_ >= target || c.stop_; }) && c.passes_ >= target;
}

void LineUploader::Core::Loop() {
  server_ = std::make_unique<LineServer>(url_);
  store_ = std::make_unique<RecordStore>();
  LineServer& server = *server_;
  RecordStore& store = *store_;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    inPass_ = true;
    lock.unlock();
    LineSyncResult result;
    std::string error;
    if (!store.IsOpen() && !store.Open(path_, RecordStore::Access::ReadWrite, error)) {
      result.waiting = -1;
      result.problem = error;
    } else {
      result = SyncLineOutbox(store, server);
      // A record file that failed under us is opened afresh next time.
      if (result.waiting < 0) store.Close();
    }
    if (result.waiting == 0 && !server.IsOpen()) {
      if (const LineStatus opened = server.Open(); !opened.Ok()) {
        result.problem = opened.message;
        result.fault = opened.fault;
      }
    }
    lock.lock();
    inPass_ = false;
    status_.uploaded += result.uploaded;
    if (result.waiting >= 0) status_.waiting = result.waiting;
    status_.problem = result.problem;
    status_.fault = result.fault;
    status_.passDone = true;
    ++passes_;
    done_.notify_all();
    wake_.wait_for(lock, retryEvery_, [&] { return stop_ || kicked_; });
    kicked_ = false;
  }
  done_.notify_all();
}

}  // namespace sondrix::records
