#include "RecordWriter.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "Fallback.h"
#include "RecordJson.h"
#include "RecordStore.h"
#include "RunEvents.h"
#include "Tr.h"

namespace sondrix::records {

namespace {
// Runs saved in one transaction when several wait (a backlog after a failure, a fallback file, many
// handed in at once). Each commit writes every page it touched, so a batch costs little more than
// one run; each run is still whole or absent. Larger batches gain little and hold the file's write
// lock longer against another program on it.
constexpr std::size_t kSaveBatch = 256;
}  // namespace

// Shared by the writer and the job that runs its loop on the worker's thread, so an abandoned save
// still finds everything it touches after the writer is gone.
struct RecordWriter::Core {
  Core(std::string p, std::chrono::milliseconds retry, bool line)
      : path_(std::move(p)), retryEvery_(retry), queueForLine_(line) {}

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
  // Finish() gave up on a save that had not returned: the loop, should it come back, runs no posted
  // job (they are the owner's code, whose objects may be gone) and ends.
  bool abandoned_ = false;
  // Made by the loop on the worker's thread and destroyed there by the worker's AtEnd: its Qt SQL
  // connection belongs to that thread.
  std::unique_ptr<RecordStore> store_;
};

RecordWriter::RecordWriter(std::string databasePath, std::chrono::milliseconds retryEvery, bool queueForLine)
    : path_(std::move(databasePath)),
      core_(std::make_shared<Core>(path_, retryEvery, queueForLine)),
      worker_("sondrix-records") {
  worker_.AtEnd([core = core_] { core->store_.reset(); });
  // The loop is the worker's one long job: it waits for runs, saves, retries and runs the posted
  // reads until Finish() tells it to stop.
  worker_.Post([core = core_] { core->Loop(); });
}

RecordWriter::~RecordWriter() { Finish(std::chrono::milliseconds(500)); }

void RecordWriter::Submit(Run run) {
  Core& c = *core_;
  {
    std::lock_guard lock(c.mutex_);
    if (c.finished_) return;
    c.pending_.push_back(std::move(run));
    c.status_.unsaved = c.pending_.size() + c.inFlight_;
    c.retryNow_ = true;  // a new run is worth an attempt at once
  }
  c.wake_.notify_one();
}

RecordWriter::Status RecordWriter::GetStatus() const {
  std::lock_guard lock(core_->mutex_);
  return core_->status_;
}

void RecordWriter::Post(std::function<void(RecordStore*)> job) {
  Core& c = *core_;
  {
    std::lock_guard lock(c.mutex_);
    if (c.finished_) return;
    c.jobs_.push_back(std::move(job));
  }
  c.wake_.notify_one();
}

void RecordWriter::Flush() {
  Core& c = *core_;
  std::unique_lock lock(c.mutex_);
  if (c.finished_) return;
  const std::uint64_t ticket = ++c.flushAsked_;
  c.retryNow_ = true;
  c.wake_.notify_one();
  c.done_.wait(lock, [&] { return c.flushDone_ >= ticket || c.finished_; });
}

bool RecordWriter::Core::OpenStore(RecordStore& store) {
  store.QueueForLine(queueForLine_);
  std::string error;
  if (store.Open(path_, RecordStore::Access::ReadWrite, error)) {
    // The open took in what waited in the fallback files, this writer's and any other program's.
    std::lock_guard lock(mutex_);
    status_.saved += store.TakenIn();
    status_.quarantined = store.Quarantined();
    status_.quarantinedIn = store.QuarantinedIn();
    status_.kept = 0;
    status_.problem.clear();
    status_.refused = false;
    status_.lost = false;
    status_.stopped = false;
    return true;
  }
  std::lock_guard lock(mutex_);
  status_.problem = error;
  status_.refused = CheckRecordFile(path_).kind == RecordFileCheck::Kind::Refused;
  return false;
}

void RecordWriter::Core::KeepPending(RecordStore& store) {
  store.Close();
  std::vector<Run> runs;
  {
    std::lock_guard lock(mutex_);
    runs.assign(pending_.begin(), pending_.end());
  }
  if (runs.empty()) return;
  const KeptRuns kept = KeepInFallback(path_, runs);
  std::lock_guard lock(mutex_);
  if (kept.where.empty()) {
    status_.stopped = true;
    status_.keepProblem = kept.error;
  } else {
    // Runs handed in meanwhile came after these: they stay, in order, for the next attempt.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(runs.size()));
    status_.kept += runs.size();
    status_.keptIn = kept.where;
    status_.stopped = status_.lost;
    status_.keepProblem.clear();
  }
  status_.unsaved = pending_.size() + inFlight_;
}

void RecordWriter::Core::Loop() {
  store_ = std::make_unique<RecordStore>();
  RecordStore& store = *store_;
  bool refused = false;
  using Clock = std::chrono::steady_clock;
  Clock::time_point nextAttempt = Clock::now();
  auto tryOpen = [&] {
    if (store.IsOpen() || refused) return;
    {
      // A record that went away is not made anew and empty in its place: that would hide the loss.
      // The writer goes on once a record is at the path again (put back, or one put there).
      std::lock_guard lock(mutex_);
      if (status_.lost && CheckRecordFile(path_).kind == RecordFileCheck::Kind::Missing) return;
    }
    if (!OpenStore(store)) {
      std::lock_guard lock(mutex_);
      refused = status_.refused;
    }
  };
  tryOpen();
  std::unique_lock lock(mutex_);
  for (;;) {
    // Runs in memory are saved or kept at once; runs in a fallback file are taken in when the
    // record opens again, tried every retry period.
    const bool waiting = !pending_.empty() || (status_.kept > 0 && !refused);
    const bool due = waiting && (retryNow_ || Clock::now() >= nextAttempt);
    if (!due && jobs_.empty() && flushDone_ == flushAsked_) {
      if (stop_) break;
      if (!waiting)
        wake_.wait(lock);
      else
        wake_.wait_until(lock, nextAttempt);
      continue;
    }
    const std::uint64_t flushTicket = flushAsked_;
    retryNow_ = false;
    std::deque<std::function<void(RecordStore*)>> jobs;
    jobs.swap(jobs_);
    lock.unlock();
    if (due) {
      tryOpen();
      bool failed = !store.IsOpen();
      // Oldest first, up to kSaveBatch runs a transaction; the first failure stops this attempt so the
      // order is kept. Runs being saved stay counted as unsaved until their commit.
      for (;;) {
        lock.lock();
        if (pending_.empty() || !store.IsOpen()) {
          lock.unlock();
          break;
        }
        const auto n = static_cast<std::ptrdiff_t>(std::min(pending_.size(), kSaveBatch));
        std::vector<Run> batch(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.begin() + n));
        pending_.erase(pending_.begin(), pending_.begin() + n);
        inFlight_ = batch.size();
        lock.unlock();
        std::string error;
        const bool saved = store.SaveAll(batch, error);
        lock.lock();
        inFlight_ = 0;
        if (saved) {
          status_.unsaved = pending_.size();
          status_.saved += static_cast<std::int64_t>(batch.size());
          status_.problem.clear();
          status_.stopped = false;
          status_.keepProblem.clear();
          lock.unlock();
          continue;
        }
        pending_.insert(pending_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        if (!error.empty()) status_.problem = error;
        lock.unlock();
        failed = true;
        break;
      }
      if (failed) {
        if (std::string gone; store.IsOpen() && store.LeftItsPath(gone)) {
          lock.lock();
          status_.lost = true;
          status_.stopped = true;
          status_.problem = gone;
          lock.unlock();
        }
        // A connection that failed may hold a read-only or stale view, and its -wal and -shm files
        // hold room the fallback file may need: closed before the runs are kept elsewhere.
        KeepPending(store);
        lock.lock();
        nextAttempt = Clock::now() + retryEvery_;
        lock.unlock();
      }
    }
    lock.lock();
    if (abandoned_) break;
    lock.unlock();
    // Reads after the saves, so they see every run handed in before them.
    if (!jobs.empty()) {
      tryOpen();
      for (auto& job : jobs) job(store.IsOpen() ? &store : nullptr);
    }
    lock.lock();
    flushDone_ = std::max(flushDone_, flushTicket);
    done_.notify_all();
  }
}

RecordWriter::FinishResult RecordWriter::Finish(std::chrono::milliseconds grace,
                                                std::chrono::milliseconds stopBound) {
  Core& c = *core_;
  std::unique_lock lock(c.mutex_);
  if (c.finished_) return {};
  // The runs still waiting get further attempts within the grace period; then the thread stops.
  c.retryNow_ = true;
  c.wake_.notify_one();
  const auto until = std::chrono::steady_clock::now() + grace;
  while (c.pending_.size() + c.inFlight_ > 0 && std::chrono::steady_clock::now() < until) {
    const std::uint64_t ticket = ++c.flushAsked_;
    c.retryNow_ = true;
    c.wake_.notify_one();
    c.done_.wait_until(lock, until, [&] { return c.flushDone_ >= ticket; });
    if (c.pending_.size() + c.inFlight_ > 0)
      c.done_.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + c.retryEvery_ / 4));
  }
  c.stop_ = true;
  c.finished_ = true;
  lock.unlock();
  c.wake_.notify_one();
  c.done_.notify_all();
  // The loop ends after the step under way; a save that never returns is left to its thread, which
  // keeps the core (and the store) alive, and runs nothing of ours after it.
  abandoned_ = worker_.Stop(stopBound, Worker::Pending::Finish).abandoned;
  lock.lock();
  c.abandoned_ = abandoned_;
  FinishResult result;
  result.leftOver = c.pending_.size() + c.inFlight_ + c.status_.kept;
  result.fallback = c.status_.keptIn;
  if (c.pending_.empty()) {
    if (c.inFlight_ > 0)
      result.error = translate("RecordWriter", "记录文件在退出时没有完成保存；已放弃等待");
    return result;
  }
  // Runs not yet taken by a save (after an abandoned stop, the one under way keeps its own).
  std::vector<Run> left(c.pending_.begin(), c.pending_.end());
  c.pending_.clear();
  lock.unlock();
  const KeptRuns kept = KeepInFallback(path_, left);
  lock.lock();
  if (kept.where.empty()) {
    result.error = kept.error;
    c.pending_.insert(c.pending_.begin(), left.begin(), left.end());
  } else {
    result.fallback = kept.where;
    c.status_.kept += left.size();
    c.status_.keptIn = kept.where;
    c.status_.unsaved = c.inFlight_;
  }
  if (c.inFlight_ > 0 && result.error.empty())
    result.error = translate("RecordWriter", "记录文件在退出时没有完成保存；已放弃等待");
  return result;
}

}  // namespace sondrix::records
