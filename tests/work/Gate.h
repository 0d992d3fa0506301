#pragma once
// Helpers shared by the worker and stop-order tests: a gate a job waits at until the test opens it,
// and a sentinel that opens its gate when destroyed (what a job or a cleanup captured was let go).
#include <condition_variable>
#include <memory>
#include <mutex>

namespace sondrix::testwork {

// A gate a job waits at until the test opens it; lives as long as any job holding it.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  bool reached = false;
  void Open() {
    { std::lock_guard lock(mutex); open = true; }
    cv.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mutex);
    reached = true;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
  }
  void WaitReached() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return reached; });
  }
};

// Opens its gate when destroyed: shows that what a job or a cleanup captured was let go.
struct Sentinel {
  std::shared_ptr<Gate> gone;
  ~Sentinel() { gone->Open(); }
};

}  // namespace sondrix::testwork
