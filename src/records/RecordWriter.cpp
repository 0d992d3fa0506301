#include "RecordWriter.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <iterator>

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
  if (store.Open(path_, RecordStore::Access::ReadWrite, error)) return true;
  std::lock_guard lock(mutex_);
  status_.problem = error;
  status_.refused = CheckRecordFile(path_).kind == RecordFileCheck::Kind::Refused;
  return false;
}

void RecordWriter::ImportFallback(RecordStore& store) {
  const std::string fallback = FallbackPath(path_);
  QFile file(QString::fromStdString(fallback));
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
  bool all = true;
  std::int64_t imported = 0;
  std::vector<Run> batch;
  auto save = [&] {
    std::string error;
    // Saving by run id replaces, so a run imported twice is still one run.
    if (store.SaveAll(batch, error))
      imported += static_cast<std::int64_t>(batch.size());
    else
      all = false;
    batch.clear();
  };
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    if (line.isEmpty()) continue;
    std::optional<Run> run = ParseRunJson(line);
    if (!run) {
      all = false;
      continue;
    }
    batch.push_back(std::move(*run));
    if (batch.size() == kBatch) save();
  }
  if (!batch.empty()) save();
  file.close();
  if (all) file.remove();  // a line that could not be taken keeps the whole file for a person to see
  std::lock_guard lock(mutex_);
  status_.saved += imported;
}

void RecordWriter::Loop() {
  RecordStore store;
  bool refused = false;
  using Clock = std::chrono::steady_clock;
  Clock::time_point nextAttempt = Clock::now();
  auto tryOpen = [&] {
    if (store.IsOpen() || refused) return;
    if (OpenStore(store)) {
      ImportFallback(store);
    } else {
      std::lock_guard lock(mutex_);
      refused = status_.refused;
    }
  };
  tryOpen();
  std::unique_lock lock(mutex_);
  for (;;) {
    const bool due = !pending_.empty() && !refused && (retryNow_ || Clock::now() >= nextAttempt);
    if (!due && jobs_.empty() && flushDone_ == flushAsked_) {
      if (stop_) break;
      if (pending_.empty())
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
    tryOpen();
    // Oldest first, up to kBatch runs a transaction; the first failure stops this attempt so the
    // order is kept. Runs being saved stay counted as unsaved until their commit.
    for (;;) {
      lock.lock();
      if (pending_.empty() || refused) {
        lock.unlock();
        break;
      }
      const auto n = static_cast<std::ptrdiff_t>(std::min(pending_.size(), kBatch));
      std::vector<Run> batch(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.begin() + n));
      pending_.erase(pending_.begin(), pending_.begin() + n);
      inFlight_ = batch.size();
      lock.unlock();
      std::string error;
      const bool saved = store.IsOpen() && store.SaveAll(batch, error);
      lock.lock();
      inFlight_ = 0;
      if (saved) {
        status_.unsaved = pending_.size();
        status_.saved += static_cast<std::int64_t>(batch.size());
        status_.problem.clear();
        lock.unlock();
        continue;
      }
      pending_.insert(pending_.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
      if (!error.empty()) status_.problem = error;
      nextAttempt = Clock::now() + retryEvery_;
      lock.unlock();
      // A connection that failed may hold a read-only or stale view; the next attempt opens anew.
      store.Close();
      break;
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
  while (pending_.size() + inFlight_ > 0 && !status_.refused && std::chrono::steady_clock::now() < until) {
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
  result.leftOver = pending_.size();
  if (pending_.empty()) return result;
  std::vector<Run> left(pending_.begin(), pending_.end());
  result.fallback = FallbackPath(path_);
  if (AppendJsonLines(result.fallback, left, result.error)) {
    pending_.clear();
    status_.unsaved = 0;
  }
  return result;
}

}  // namespace sondrix::records
