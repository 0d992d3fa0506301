#pragma once
// The one worker: a thread of its own with a serial queue. Jobs run one at a time in the order they
// were posted; a job's result goes back to the owner's thread as a queued call. The link, the record
// writer, the line uploader and the statistics loads each run on one Worker.
//
// Ownership: the owner (the object that made the Worker) owns it. Threading: construct, Stop() and
// destroy on the owner's thread, which must run a Qt event loop for Run()'s results to arrive. Post,
// Run, AtEnd, Idle and WaitIdle may be called from any thread, including from a job. Jobs and
// cleanups run on the worker's thread; Run()'s `done` runs on the owner's thread. QtCore only.
//
// Stopping is bounded. Stop(grace, ...) asks the running job to end (Cancelled() turns true), waits
// at most `grace` for the thread, and if the job still has not returned, abandons the thread rather
// than hang the program's exit. An abandoned thread is detached and from then on touches only what it
// shares with nobody but itself: the queue, the flags and the cleanups live in a block the thread
// keeps alive, so the Worker may be destroyed under it. When (if) its job returns, the thread runs
// nothing more: no queued job, no cleanup (they are the owner's code, whose objects may be gone), no
// result (the owner's thread no longer hears from it). Nor does it destroy them, or the job it ran:
// by the time it gets there the process is usually ending and the owner's world (Qt SQL's registry
// of connections, say) may be half torn down, so they are kept, reachable, to the end of the process.
// A thread whose job has returned before the process ends is met at exit (one lock, taken before the
// libraries' statics are torn down), so what its job left in them is freed after it, not beside it.
// What the job borrows from outside (a device, a connection, a file) is the owner's to keep alive:
// after an abandoned Stop the owner must not destroy what a running job may still touch; it leaks it
// on purpose and the process ends soon after (see Stopped::abandoned).
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace sondrix {

class Worker {
 public:
  using Job = std::function<void()>;

  // What happens to jobs that were queued but not started when Stop() is called.
  enum class Pending {
    Drop,    // dropped at once (polling, anything a later start asks again)
    Finish,  // run first, within the grace (writes that must not be lost)
  };

  struct Stopped {
    bool abandoned = false;   // the thread did not end within the grace and was detached
    std::size_t dropped = 0;  // queued jobs that never ran
  };

  // Starts the thread. `name` is given to the thread (seen in debuggers and ps -L).
  explicit Worker(std::string name);
  // Stop(kDefaultGrace, Pending::Drop) unless stopped before.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  static constexpr std::chrono::milliseconds kDefaultGrace{3000};

  // Queues `job` behind everything posted before. False (and the job is dropped) once Stop() began.
  bool Post(Job job);

  // Runs `work` on the worker's thread, then `done` with its result on the owner's thread, as a
  // queued call; `done` is skipped when `receiver` is gone by then, or the Worker is.
  template <class Result>
  bool Run(QObject* receiver, std::function<Result()> work, std::function<void(Result&)> done) {
    QPointer<QObject> target(receiver);
    std::weak_ptr<State> state = state_;
    return Post([state, target, work = std::move(work), done = std::move(done)]() mutable {
      auto result = std::make_shared<Result>(work());
      // The QPointer is read on the owner's thread only, where the receiver lives and dies.
      PostBack(state, [target, result, done = std::move(done)]() {
        if (target) done(*result);
      });
    });
  }

  // Runs `cleanup` on the worker's thread as it ends, after its last job: for what jobs made there
  // and must release there (a database connection belongs to the thread that opened it). Cleanups
  // run in the reverse order of their registration, and not at all after an abandoned Stop.
  void AtEnd(std::function<void()> cleanup);

  // Ends the thread as described above; waits at most `grace` (plus the time to drop the queue).
  // Safe to call twice: the second call returns what the first did.
  Stopped Stop(std::chrono::milliseconds grace = kDefaultGrace, Pending pending = Pending::Drop);

  // True once Stop() began: a job checks it between its steps and ends early. The flag lives as
  // long as any holder of the pointer, so a job or a link may keep it beyond the Worker.
  bool Cancelled() const { return cancel_->load(); }
  std::shared_ptr<const std::atomic<bool>> CancelFlag() const { return cancel_; }

  // True when nothing is queued or running.
  bool Idle() const;
  // Waits until Idle() (at most `limit`); true when idle. Never from a job of this worker.
  bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // True on the worker's own thread (for assertions in code that must run there).
  bool OnWorkerThread() const;

  // What the thread shares with the Worker; opaque, named here for Worker.cpp's helpers.
  struct State;

 private:
  static void Loop(std::shared_ptr<State> state);
  // Queues `call` to the owner's thread unless the Worker is gone; thread-safe against ~Worker.
  static void PostBack(const std::weak_ptr<State>& state, std::function<void()> call);

  std::shared_ptr<State> state_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::thread thread_;
  std::thread::id threadId_;
  bool stopped_ = false;
  Stopped outcome_;
};

}  // namespace sondrix
