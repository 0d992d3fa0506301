#include "RecordWriter.h"

#include <QThread>
#include <algorithm>
#include <filesystem>
#include <iterator>

#include "Fallback.h"
#include "RecordJson.h"
#include "RecordStore.h"
#include "RunEvents.h"

namespace sondrix::records {

namespace {
// Runs saved in one transaction when several wait (a backlog after a failure, a fallback file, many
// handed in at once). Each commit writes every page it touched, so a batch costs little more than
// one run; each run is still whole or absent. Larger batches gain little and hold the file's write
// lock longer against another program on it.
constexpr std::size_t kBatch = 256;
}  // namespace

RecordWriter::RecordWriter(std::string databasePath, std::chrono::milliseconds retryEvery, bool queueForLine)
    : path_(std::move(databasePath)), retryEvery_(retryEvery), queueForLine_(queueForLine) {
  thread_.reset(QThread::create([this] { Loop(); }));
  thread_->setObjectName(QStringLiteral("sondrix-records"));
  thread_->start();
}

RecordWriter::~RecordWriter() { Finish(std::chrono::milliseconds(500)); }

void RecordWriter::Submit(Run run) {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    pending_.push_back(std::move(run));
    status_.unsaved = pending_.size() + inFlight_;
    retryNow_ = true;  // a new run is worth an attempt at once
  }
  wake_.notify_one();
}

RecordWriter::Status RecordWriter::GetStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void RecordWriter::Post(std::function<void(RecordStore*)> job) {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void RecordWriter::Flush() {
  std::unique_lock lock(mutex_);
  if (finished_) return;
  const std::uint64_t ticket = ++flushAsked_;
  retryNow_ = true;
  wake_.notify_one();
  done_.wait(lock, [&] { return flushDone_ >= ticket || finished_; });
}

bool RecordWriter::OpenStore(RecordStore& store) {
  store.QueueForLine(queueForLine_);
  std::string error;
  if (store.Open(path_, RecordStore::Access::ReadWrite, error)) {
    // The open took in what waited in the fallback files, this writer's and any other program's.
    std::lock_guard lock(mutex_);
    status_.saved += store.TakenIn();
    status_.kept = 0;
    status_.problem.clear();
    status_.refused = false;
    return true;
  }
  std::lock_guard lock(mutex_);
  status_.problem = error;
  status_.refused = CheckRecordFile(path_).kind == RecordFileCheck::Kind::Refused;
  return false;
}

void RecordWriter::KeepPending(RecordStore& store) {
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
    status_.stopped = false;
    status_.keepProblem.clear();
  }
  status_.unsaved = pending_.size() + inFlight_;
}

void RecordWriter::Loop() {
  RecordStore store;
  bool refused = false;
  using Clock = std::chrono::steady_clock;
  Clock::time_point nextAttempt = Clock::now();
  auto tryOpen = [&] {
    if (store.IsOpen() || refused) return;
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
      // Oldest first, up to kBatch runs a transaction; the first failure stops this attempt so the
      // order is kept. Runs being saved stay counted as unsaved until their commit.
      for (;;) {
        lock.lock();
        if (pending_.empty() || !store.IsOpen()) {
          lock.unlock();
          break;
        }
        const auto n = static_cast<std::ptrdiff_t>(std::min(pending_.size(), kBatch));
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
        // A connection that failed may hold a read-only or stale view, and its -wal and -shm files
        // hold room the fallback file may need: closed before the runs are kept elsewhere.
        KeepPending(store);
        lock.lock();
        nextAttempt = Clock::now() + retryEvery_;
        lock.unlock();
      }
    }
    // Reads after the saves, so they see every run handed in before them.
    if (!jobs.empty()) {
      tryOpen();
      for (auto& job : jobs) job(store.IsOpen() ? &store : nullptr);
    }
    lock.lock();
    flushDone_ = std::max(flushDone_, flushTicket);
    done_.notify_all();
  }
  lock.unlock();
  store.Close();
}

RecordWriter::FinishResult RecordWriter::Finish(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  if (finished_) return {};
  // The runs still waiting get further attempts within the grace period; then the thread stops.
  retryNow_ = true;
  wake_.notify_one();
  const auto until = std::chrono::steady_clock::now() + grace;
  while (pending_.size() + inFlight_ > 0 && std::chrono::steady_clock::now() < until) {
    const std::uint64_t ticket = ++flushAsked_;
    retryNow_ = true;
    wake_.notify_one();
    done_.wait_until(lock, until, [&] { return flushDone_ >= ticket; });
    if (pending_.size() + inFlight_ > 0)
      done_.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + retryEvery_ / 4));
  }
  stop_ = true;
  finished_ = true;
  lock.unlock();
  wake_.notify_one();
  done_.notify_all();
  if (thread_) thread_->wait();
  lock.lock();
  FinishResult result;
  result.leftOver = pending_.size() + status_.kept;
  result.fallback = status_.keptIn;
  if (pending_.empty()) return result;
  std::vector<Run> left(pending_.begin(), pending_.end());
  const KeptRuns kept = KeepInFallback(path_, left);
  if (kept.where.empty()) {
    result.error = kept.error;
  } else {
    result.fallback = kept.where;
    pending_.clear();
    status_.kept += left.size();
    status_.keptIn = kept.where;
    status_.unsaved = 0;
  }
  return result;
}

}  // namespace sondrix::records
