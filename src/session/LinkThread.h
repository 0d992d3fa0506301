#pragma once
// The link thread: owns the device link (hiddata_ex) and runs every exchange with the tester, one
// unit of work at a time, in the order the units were posted, on a Worker of its own. A unit is
// everything one timer tick or one user action asks, so nothing else goes between its exchanges on
// the wire. Results go back to the window's thread as queued calls; the window never waits for the
// tester.
//
// Ownership: the owner (the main dialog) owns the LinkThread; the backend and the trace are borrowed
// and must outlive the link itself, which is not always the LinkThread (see Stop()). Threading:
// construct, Stop and destroy on the owner's thread (it runs the Qt event loop); Post/Run/AtEnd/
// WaitIdle/Idle from any thread; units run on the link thread; their results are delivered on the
// owner's thread. QtCore only.
#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "Worker.h"
#include "hiddata.h"

namespace sondrix {

class HidBackend;
class ProtocolTrace;

class LinkThread {
 public:
  using Unit = std::function<void(hiddata_ex&)>;

  LinkThread(HidBackend& backend, ProtocolTrace* trace, int timeoutMs = kDefaultTimeoutMs);
  // Stop(), then the link (and the tester's handle and lock) goes, unless it was abandoned.
  ~LinkThread();
  LinkThread(const LinkThread&) = delete;
  LinkThread& operator=(const LinkThread&) = delete;

  // Queues a unit of work behind everything posted before. Ignored after Stop(). Each unit (of Post
  // and Run) is one action of the link (hiddata::ActionScope): after a command met a silent tester,
  // the unit's remaining commands are not sent.
  void Post(Unit unit);

  // A unit whose result is handed to `done` on the owner's thread, as a queued call; dropped when
  // the receiver is gone by then.
  template <class Result>
  void Run(QObject* receiver, std::function<Result(hiddata_ex&)> work, std::function<void(Result&)> done) {
    worker_.Run<Result>(
        receiver,
        [held = held_, work = std::move(work)] {
          hiddata::ActionScope action(held->link);
          return work(held->link);
        },
        std::move(done));
  }

  // Runs `cleanup` on the link thread as it ends, after its last unit: for what units made there and
  // must release there (a database connection belongs to the thread that opened it). Cleanups run
  // in the reverse order of their registration, and not after an abandoned stop. From the owner's
  // thread, before Stop().
  void AtEnd(std::function<void()> cleanup);

  // Ends the thread: units not started are dropped, the unit running stops before its next command
  // (a command already started is finished, so no SET is left half sent). That takes at most one
  // time-out; the stop waits that long and a second more. A thread still busy then (a write that
  // the system never completes) is abandoned: the link is kept alive for it, and Stop() returns
  // false, telling the owner that the backend and the trace must stay too. Safe to call twice.
  bool Stop();
  bool Abandoned() const { return abandoned_; }

  // True once Stop() began; for what a unit waits on besides the tester (the line server), so that
  // the wait ends with the link. Any thread.
  std::shared_ptr<const std::atomic<bool>> CancelFlag() const { return held_->cancel; }

  // For tests and orderly shutdown: waits until no unit is queued or running (at most `limit`).
  // True when idle.
  bool WaitIdle(std::chrono::milliseconds limit = std::chrono::seconds(30));
  bool Idle() const;

  // The link itself, for tests that look at it while the thread is idle; never while units run.
  hiddata_ex& LinkWhileIdle() { return held_->link; }

 private:
  // The link with the cancel flag it reads. Shared with every unit, so a unit abandoned at exit
  // still has both when it returns, after the LinkThread is gone.
  struct Held {
    Held(HidBackend& backend, std::shared_ptr<const std::atomic<bool>> flag)
        : cancel(std::move(flag)), link(backend) {}
    std::shared_ptr<const std::atomic<bool>> cancel;  // outlives the link, which points to it
    hiddata_ex link;
  };

  Worker worker_;
  std::shared_ptr<Held> held_;
  std::chrono::milliseconds stopGrace_;
  bool abandoned_ = false;
};

}  // namespace sondrix
