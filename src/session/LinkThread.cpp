#include "LinkThread.h"

namespace sondrix {

LinkThread::LinkThread(HidBackend& backend, ProtocolTrace* trace, int timeoutMs) : link_(backend) {
  link_.SetTrace(trace);
  link_.SetTimeout(timeoutMs);
  link_.SetCancelFlag(&cancel_);
  thread_ = std::thread([this] { Loop(); });
}

LinkThread::~LinkThread() { Stop(); }

void LinkThread::Post(Unit unit) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(unit));
  }
  wake_.notify_one();
}

void LinkThread::AtEnd(std::function<void()> cleanup) {
  std::lock_guard lock(mutex_);
  if (!stopping_) atEnd_.push_back(std::move(cleanup));
}

void LinkThread::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  cancel_ = true;
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  idle_.notify_all();
}

bool LinkThread::Idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && !running_;
}

bool LinkThread::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return queue_.empty() && !running_; });
}

void LinkThread::Loop() {
  for (;;) {
    Unit unit;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) break;
      unit = std::move(queue_.front());
      queue_.pop_front();
      running_ = true;
    }
    unit(link_);
    {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
    idle_.notify_all();
  }
  std::vector<std::function<void()>> cleanups;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    cleanups.swap(atEnd_);
  }
  for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
}

}  // namespace sondrix
