#include "LineOutbox.h"

#include <optional>
#include <vector>

#include "RecordStore.h"
#include "Tr.h"

namespace sondrix::records {

namespace {

constexpr int kBatch = 50;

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
    } else if (status.fault == LineFault::Failed) {
      // One run the server will not take must not hold back the others: one by one.
      for (const Run& r : runs) {
        const LineStatus one = server.Upload({&r, 1});
        if (one.Ok()) {
          done.push_back(r.runId);
        } else if (one.fault == LineFault::Failed) {
          refused.push_back(r.runId);
          result.problem = one.message;
          result.fault = one.fault;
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
    if (!status.Ok() && status.fault != LineFault::Failed) {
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

LineUploader::LineUploader(std::string databasePath, LineUrl url, std::chrono::milliseconds retryEvery)
    : path_(std::move(databasePath)), url_(std::move(url)), retryEvery_(retryEvery) {
  thread_ = std::thread([this] { Loop(); });
}

LineUploader::~LineUploader() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void LineUploader::Kick() {
  {
    std::lock_guard lock(mutex_);
    kicked_ = true;
  }
  wake_.notify_all();
}

LineUploader::Status LineUploader::GetStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void LineUploader::Flush() { FlushFor(std::chrono::hours(24 * 365)); }

bool LineUploader::FlushFor(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // A pass under way may have looked at the outbox already: wait for the one after it.
  const std::uint64_t target = passes_ + (inPass_ ? 2 : 1);
  kicked_ = true;
  wake_.notify_all();
  return done_.wait_for(lock, limit, [&] { return passes_ >= target || stop_; }) && passes_ >= target;
}

void LineUploader::Loop() {
  // Both connections live and die on this thread.
  LineServer server(url_);
  RecordStore store;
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
