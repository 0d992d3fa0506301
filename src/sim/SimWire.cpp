// How the simulated testers meet the host: the handles that write and read reports, the time a
// report takes on the wire, and the faults a test or the state file injects (a tester unplugged,
// mute, slow, late, doubled, or refusing to open).
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "SimTester.h"
#include "Printable.h"
#include "Tr.h"

namespace sondrix {

// Reseeding starts the jitter sequence over, so the same faults and seed give the same delays
// again. answerCount runs on, so the every-n faults keep their phase across a change.
void SimTester::SetFaults(const SimFaults& f) {
  faults = f;
  jitter.seed(f.seed);
}

// A muted tester returns before counting, so a swallowed answer advances neither the every-n
// faults nor the jitter sequence.
void SimTester::Answer(const HidReport& report) {
  if (muted) return;
  ++answerCount;
  // With n = 3 this picks answers 3, 6, 9 and so on; zero or a negative n switches the fault off,
  // which also keeps the modulo from dividing by zero.
  const auto every = [this](int n) { return n > 0 && answerCount % static_cast<std::uint64_t>(n) == 0; };
  int delayMs = faults.answerDelayMs;
  // The + 1 makes the upper bound reachable: jitterMs = 5 adds 0 to 5 ms.
  if (faults.jitterMs > 0) delayMs += static_cast<int>(jitter() % (static_cast<std::uint32_t>(faults.jitterMs) + 1));
  PendingAnswer a{report, SimClock::now() + std::chrono::milliseconds(delayMs), false};
  if (delayNext || every(faults.lateEvery)) {
    delayNext = false;
    a.afterTimeout = true;
  }
  answers.push_back(a);
  // The double copies the due time and the afterTimeout mark too, so a held answer and its double
  // are held and released together.
  if (extraNext || every(faults.extraEvery)) {
    extraNext = false;
    answers.push_back(a);
  }
  // There is room for one copy: a newer one replaces a copy that no request has released yet.
  if (every(faults.lateCopyEvery)) lateCopy = report;
}

void SimTester::RequestArrived() {
  if (!lateCopy) return;
  // Queued ahead of the request's own answer, so it is what the host's read meets first.
  answers.push_back(PendingAnswer{*lateCopy, SimClock::now() + std::chrono::milliseconds(kSimLateCopyMs), false});
  lateCopy.reset();
}

// A read on this tester gave up: answers held back for that arrive now.
void SimTester::ReadTimedOut(bool realTime) {
  const auto now = SimClock::now();
  for (PendingAnswer& a : answers) {
    if (a.afterTimeout) {
      a.afterTimeout = false;
      // An answer whose own delay outlasts the read keeps its due time: with a 500 ms delay and a
      // read that gave up after 100 ms, about 400 ms remain.
      if (a.due > now) continue;
      a.due = now;
    } else if (!realTime && a.due > now) {
      // Without real waiting, an answer slower than the read arrives right after it gave up.
      a.due = now;
    }
  }
}

namespace {

// A handle belongs to the plugged-in period it was opened in: it remembers the tester's
// generation, and once an unplug has moved that on, reads and writes fail for good, even after a
// replug. The shared pointers keep the tester and the mutex alive for as long as the handle
// exists.
class SimHandle : public HidHandle {
 public:
  SimHandle(std::shared_ptr<SimTester> tester, std::shared_ptr<SimBackend::Shared> shared)
      : tester_(std::move(tester)), shared_(std::move(shared)), generation_(tester_->generation) {
    ++shared_->openHandles;  // made under the mutex by SimBackend::Open
  }
  ~SimHandle() override {
    // Takes the mutex itself, so a handle must not be destroyed by a thread that already holds it.
    std::lock_guard lock(shared_->mutex);
    --shared_->openHandles;
  }

  bool Write(const HidReport& report) override {
    {
      std::lock_guard lock(shared_->mutex);
      if (!Alive()) return false;
    }
    // The mutex is free during the wire time, so the tester may be unplugged meanwhile; that is
    // why Alive() is asked again before the report is delivered.
    Wire();
    std::lock_guard lock(shared_->mutex);
    if (!Alive()) return false;
    tester_->Receive(report);
    shared_->answered.notify_all();
    return true;
  }

  HidReadStatus Read(HidReport& report, int timeoutMs) override {
    std::unique_lock lock(shared_->mutex);
    const bool realTime = shared_->realTimeouts;
    const auto deadline = SimClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (!Alive()) return HidReadStatus::Error;
      auto& answers = tester_->answers;
      const auto now = SimClock::now();
      // Only the front answer is looked at, so a held or slow one also holds back those behind it
      // and the order stays. Without real timeouts, a read of 100 ms takes an answer due in 60 ms
      // at once, while one due in 150 ms makes it time out. A read with timeout 0 gets only what
      // is due already.
      if (!answers.empty() && !answers.front().afterTimeout &&
          (answers.front().due <= now || (!realTime && timeoutMs > 0 && answers.front().due <= deadline))) {
        report = answers.front().report;
        answers.pop_front();
        // Wire() locks the same non-recursive mutex, so it has to be released first.
        lock.unlock();
        Wire();
        return HidReadStatus::Ok;
      }
      if (timeoutMs <= 0 || !realTime || now >= deadline) break;
      auto until = deadline;
      // Sleeps to the deadline or to the moment the front answer falls due, whichever is earlier.
      // Each wake-up runs the loop's checks afresh, so a spurious one does no harm and an unplug
      // ends the read with Error.
      if (!answers.empty() && !answers.front().afterTimeout && answers.front().due < until) until = answers.front().due;
      shared_->answered.wait_until(lock, until);
    }
    // A poll with timeout 0 does not count as giving up, so it never releases a held answer.
    if (timeoutMs > 0) tester_->ReadTimedOut(realTime);
    return HidReadStatus::Timeout;
  }

 private:
  // Under the mutex.
  bool Alive() const { return tester_->plugged && tester_->generation == generation_; }
  // Not under the mutex: the time a report takes on the wire.
  void Wire() const {
    std::chrono::microseconds latency;
    {
      std::lock_guard lock(shared_->mutex);
      // Copied under the mutex and slept on without it, so that other threads can go on meanwhile.
      latency = shared_->latency;
    }
    if (latency.count() > 0) std::this_thread::sleep_for(latency);
  }

  std::shared_ptr<SimTester> tester_;
  std::shared_ptr<SimBackend::Shared> shared_;
  unsigned generation_;
};

}  // namespace

std::unique_ptr<HidHandle> SimBackend::Open(const std::string& path, std::string& error) {
  std::lock_guard lock(shared_->mutex);
  for (const auto& t : testers_) {
    // An unplugged tester is passed over, so its path gives the same error as an unknown one.
    if (t->path != path || !t->plugged) continue;
    if (!t->refuseReason.empty()) {
      error = t->refuseReason;
      return nullptr;
    }
    return std::make_unique<SimHandle>(t, shared_);
  }
  error = Arg(translate("SimBackend", "%1 处没有模拟测试仪"), {Printable(path)});
  return nullptr;
}

void SimBackend::Unplug(std::size_t index) {
  std::lock_guard lock(shared_->mutex);
  SimTester& t = At(index);
  t.plugged = false;
  // Replug leaves the generation alone, so this step is what keeps old handles dead afterwards.
  // Reports under way are dropped, while the stored fields, the faults and the mute setting stay.
  ++t.generation;
  t.answers.clear();
  t.lateCopy.reset();
  t.pendingSet.reset();
  shared_->answered.notify_all();
}

void SimBackend::Replug(std::size_t index) {
  std::lock_guard lock(shared_->mutex);
  At(index).plugged = true;
}
bool SimBackend::Plugged(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return At(index).plugged;
}
void SimBackend::SetMuted(std::size_t index, bool muted) {
  std::lock_guard lock(shared_->mutex);
  // Affects answers produced from now on; those already queued can still be read.
  At(index).muted = muted;
}
bool SimBackend::Muted(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return At(index).muted;
}
void SimBackend::DelayNextAnswer(std::size_t index) {
  std::lock_guard lock(shared_->mutex);
  At(index).delayNext = true;
}
void SimBackend::AddExtraAnswer(std::size_t index) {
  std::lock_guard lock(shared_->mutex);
  At(index).extraNext = true;
}
void SimBackend::SetFaults(std::size_t index, SimFaults faults) {
  std::lock_guard lock(shared_->mutex);
  At(index).SetFaults(faults);
  shared_->answered.notify_all();
}
SimFaults SimBackend::Faults(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return At(index).faults;
}
void SimBackend::RefuseOpen(std::size_t index, std::string reason) {
  std::lock_guard lock(shared_->mutex);
  // An empty reason lets the tester be opened again. Handles that are already open are not
  // affected.
  At(index).refuseReason = std::move(reason);
}
void SimBackend::SetLatency(std::chrono::microseconds perReport) {
  std::lock_guard lock(shared_->mutex);
  shared_->latency = perReport;
}
void SimBackend::SetRealTimeouts(bool real) {
  std::lock_guard lock(shared_->mutex);
  shared_->realTimeouts = real;
}
int SimBackend::OpenHandles() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->openHandles;
}

}  // namespace sondrix
