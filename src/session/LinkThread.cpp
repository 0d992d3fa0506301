#include "LinkThread.h"

namespace sondrix {

namespace {
// Beyond the time-out, what the stop allows for a command that was already on the wire and for the
// thread's cleanups (closing a line server's connection).
constexpr std::chrono::milliseconds kStopMargin{1000};
}  // namespace

LinkThread::LinkThread(HidBackend& backend, ProtocolTrace* trace, int timeoutMs)
    : worker_("sondrix-link"),
      held_(std::make_shared<Held>(backend, worker_.CancelFlag())),
      stopGrace_(std::chrono::milliseconds(timeoutMs) + kStopMargin) {
  held_->link.SetTrace(trace);
  held_->link.SetTimeout(timeoutMs);
  held_->link.SetCancelFlag(held_->cancel.get());
}

// After an abandoned stop the link goes with the last unit that holds it, on the link thread.
LinkThread::~LinkThread() { Stop(); }

void LinkThread::Post(Unit unit) {
  worker_.Post([held = held_, unit = std::move(unit)] {
    hiddata::ActionScope action(held->link);
    unit(held->link);
  });
}

void LinkThread::AtEnd(std::function<void()> cleanup) { worker_.AtEnd(std::move(cleanup)); }

bool LinkThread::Stop() {
  abandoned_ = worker_.Stop(stopGrace_, Worker::Pending::Drop).abandoned;
  return !abandoned_;
}

bool LinkThread::Idle() const { return worker_.Idle(); }

bool LinkThread::WaitIdle(std::chrono::milliseconds limit) { return worker_.WaitIdle(limit); }

}  // namespace sondrix
