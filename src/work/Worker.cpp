#include "Worker.h"

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <vector>


namespace sondrix {

// Everything the thread touches. Shared by the Worker and its thread, so an abandoned thread keeps it
// alive after the Worker is gone.
struct Worker::State {
  std::mutex mutex;
  std::condition_variable wake;  // a job was queued, or the stop began
  std::condition_variable idle;  // a job ended, or the thread did
  std::deque<Job> queue;
  std::vector<std::function<void()>> atEnd;
  bool running = false;     // a job is running now
  bool stopping = false;    // no more jobs are taken in
  bool finish = false;      // stopping, but the queue is run first
  bool ended = false;       // the thread left its loop
  bool abandoned = false;   // the owner gave up waiting: run, post and clean up nothing more
  // Results waiting for the owner's thread, handed over under `mutex` (not through the event
  // queue's own lock, which thread checkers cannot see).
  std::deque<std::function<void()>> results;
  // Lives on the owner's thread; an event to it makes it run `results`. Null once the Worker is gone.
  QObject* context = nullptr;
};

namespace {

// On the owner's thread: takes the results waiting and runs them, in order. Woken by a queued call
// that carries nothing of ours (the results are handed over under the state's lock), so the owner's
// event loop delivers it like any other queued result.
class ResultPoster : public QObject {
 public:
  explicit ResultPoster(std::weak_ptr<Worker::State> state) : state_(std::move(state)) {}

  void Deliver() {
    const std::shared_ptr<Worker::State> state = state_.lock();
    if (!state) return;
    std::deque<std::function<void()>> results;
    {
      std::lock_guard lock(state->mutex);
      results.swap(state->results);
    }
    for (auto& r : results) r();
  }

 private:
  const std::weak_ptr<Worker::State> state_;
};

// Guards what abandoned threads leave behind. Never destroyed: such a thread may take it while the
// process ends.
std::mutex& LeftoverMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// What an abandoned thread held when its job returned: the job with its captures, the cleanups not
// run. They are the owner's, and the owner's world may be half torn down by then (the process is
// ending: Qt SQL's registry of connections, say), so they are kept here, reachable, until the
// process ends instead of being destroyed on that thread.
void KeepToTheEnd(std::function<void()> held) {
  static auto* kept = new std::vector<std::function<void()>>;
  std::lock_guard lock(LeftoverMutex());
  kept->push_back(std::move(held));
}

// Run at exit, before the exit-time destructors of everything that existed when a thread was
// abandoned: an abandoned thread whose job has returned took the same lock in KeepToTheEnd, so what
// its job left in a library's statics (a connection in Qt SQL's registry, say) is ordered before
// their tear-down on the main thread, for thread checkers too.
void MeetLeftoversAtExit() { std::lock_guard lock(LeftoverMutex()); }

}  // namespace

Worker::Worker(std::string name)
    : state_(std::make_shared<State>()), cancel_(std::make_shared<std::atomic<bool>>(false)) {
  state_->context = new ResultPoster(state_);
  thread_ = std::thread(Loop, state_);
  threadId_ = thread_.get_id();
  // Linux keeps 15 characters of a thread's name.
  name.resize(std::min<std::size_t>(name.size(), 15));
  pthread_setname_np(thread_.native_handle(), name.c_str());
}

Worker::~Worker() {
  Stop();
  QObject* context = nullptr;
  std::deque<std::function<void()>> results;
  {
    std::lock_guard lock(state_->mutex);
    std::swap(context, state_->context);
    results.swap(state_->results);
  }
  // Results not yet delivered are discarded here, on the owner's thread, with their captures.
  delete context;
}

bool Worker::Post(Job job) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return false;
    state_->queue.push_back(std::move(job));
  }
  state_->wake.notify_one();
  return true;
}

void Worker::AtEnd(std::function<void()> cleanup) {
  std::lock_guard lock(state_->mutex);
  if (!state_->stopping) state_->atEnd.push_back(std::move(cleanup));
}

Worker::Stopped Worker::Stop(std::chrono::milliseconds grace, Pending pending) {
  if (stopped_) return outcome_;
  stopped_ = true;
  std::deque<Job> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->finish = pending == Pending::Finish;
    if (!state_->finish) dropped.swap(state_->queue);
  }
  if (pending == Pending::Drop) cancel_->store(true);
  state_->wake.notify_all();
  outcome_.dropped = dropped.size();
  // Destroyed outside the lock: a job's captures may post to this worker as they go.
  dropped.clear();

  bool ended = false;
  {
    std::unique_lock lock(state_->mutex);
    ended = state_->idle.wait_for(lock, grace, [this] { return state_->ended; });
    if (!ended) {
      // Given up: whatever was still queued will never run; the running job is told to end and is
      // left to its thread, which ends on its own when (if) the job returns.
      state_->abandoned = true;
      outcome_.dropped += state_->queue.size();
      dropped.swap(state_->queue);
    }
  }
  cancel_->store(true);
  if (ended) {
    thread_.join();
  } else {
    outcome_.abandoned = true;
    thread_.detach();
    std::atexit(MeetLeftoversAtExit);
  }
  // Jobs taken back from an abandoned thread never started; their captures are the owner's.
  dropped.clear();
  state_->idle.notify_all();
  return outcome_;
}

bool Worker::Idle() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.empty() && !state_->running;
}

bool Worker::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->idle.wait_for(lock, limit, [this] {
    return (state_->queue.empty() && !state_->running) || state_->abandoned;
  });
}

bool Worker::OnWorkerThread() const { return std::this_thread::get_id() == threadId_; }

void Worker::PostBack(const std::weak_ptr<State>& weak, std::function<void()> call) {
  const std::shared_ptr<State> state = weak.lock();
  if (!state) return;
  // Under the lock the context cannot be deleted (~Worker takes the same lock first), and queuing a
  // call to a live object is safe from any thread.
  std::lock_guard lock(state->mutex);
  if (!state->context || state->abandoned) return;
  state->results.push_back(std::move(call));
  QMetaObject::invokeMethod(static_cast<ResultPoster*>(state->context), &ResultPoster::Deliver,
                            Qt::QueuedConnection);
}

void Worker::Loop(std::shared_ptr<State> state) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
      if (state->abandoned || state->queue.empty() || (state->stopping && !state->finish)) break;
      job = std::move(state->queue.front());
      state->queue.pop_front();
      state->running = true;
    }
    job();
    bool givenUp = false;
    {
      std::lock_guard lock(state->mutex);
      givenUp = state->abandoned;
    }
    if (givenUp) {
      KeepToTheEnd(std::move(job));
      break;
    }
    job = nullptr;  // its captures go before the worker counts as idle
    {
      std::lock_guard lock(state->mutex);
      state->running = false;
    }
    state->idle.notify_all();
  }
  std::vector<std::function<void()>> cleanups;
  bool abandoned = false;
  {
    std::lock_guard lock(state->mutex);
    state->running = false;
    cleanups.swap(state->atEnd);
    abandoned = state->abandoned;
  }
  if (!abandoned) {
    for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
  } else {
    for (auto& cleanup : cleanups) KeepToTheEnd(std::move(cleanup));
  }
  cleanups.clear();
  {
    std::lock_guard lock(state->mutex);
    state->ended = true;
  }
  state->idle.notify_all();
}

}  // namespace sondrix
