#pragma once
// The link thread: owns the device link (hiddata_ex) and runs every exchange with the tester, one
// unit of work at a time, in the order the units were posted. A unit is everything one timer tick
// or one user action asks, so nothing else goes between its exchanges on the wire. Results go back
// to the window's thread as queued calls; the window never waits for the tester.
//
// Ownership: the owner (the main dialog) owns the LinkThread; the backend and the trace are borrowed
// and outlive it. Threading: Post/Run/Stop/WaitIdle from the owner's thread; units run on the link
// thread; their results are delivered on the receiver's thread. QtCore only.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hiddata.h"

namespace sondrix {

class HidBackend;
class ProtocolTrace;

class LinkThread {
 public:
  using Unit = std::function<void(hiddata_ex&)>;

  LinkThread(HidBackend& backend, ProtocolTrace* trace, int timeoutMs = kDefaultTimeoutMs);
  // Stop(), then the link (and the tester's handle and lock) goes.
  ~LinkThread();
  LinkThread(const LinkThread&) = delete;
  LinkThread& operator=(const LinkThread&) = delete;

  // Queues a unit of work behind everything posted before. Ignored after Stop().
  void Post(Unit unit);

  // A unit whose result is handed to `done` on `receiver`'s thread, as a queued call; dropped when
  // the receiver is gone by then.
  template <class Result>
  void Run(QObject* receiver, std::function<Result(hiddata_ex&)> work, std::function<void(Result&)> done) {
    QPointer<QObject> target(receiver);
    Post([target, work = std::move(work), done = std::move(done)](hiddata_ex& link) {
      auto result = std::make_shared<Result>(work(link));
      if (!target) return;
      QMetaObject::invokeMethod(target.data(), [result, done] { done(*result); }, Qt::QueuedConnection);
    });
  }

  // Runs `cleanup` on the link thread as it ends, after its last unit: for what units made there and
  // must release there (a database connection belongs to the thread that opened it). Cleanups run
  // in the reverse order of their registration. From the owner's thread, before Stop().
  void AtEnd(std::function<void()> cleanup);

  // Ends the thread: units not started are dropped, the unit running stops before its next command
  // (a command already started is finished, so no SET is left half sent). Returns within one
  // time-out. Safe to call twice.
  void Stop();

  // For tests and orderly shutdown: waits until no unit is queued or running (at most `limit`).
  // True when idle.
  bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(30));
  bool Idle() const;

  // The link itself, for tests that look at it while the thread is idle; never while units run.
  hiddata_ex& LinkWhileIdle() { return link_; }

 private:
  void Loop();

  hiddata_ex link_;
  std::atomic<bool> cancel_{false};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Unit> queue_;
  std::vector<std::function<void()>> atEnd_;
  bool running_ = false;   // a unit is running now
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace sondrix
