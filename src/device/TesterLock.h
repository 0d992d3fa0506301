#pragma once
// A lock per tester, held while its handle is open. hidraw gives every open handle a copy of every
// input report, so two programs talking to one tester would read each other's answers; the lock
// keeps a second Sondrix process away. An advisory flock on a file named from the device path, in
// $XDG_RUNTIME_DIR (or /tmp when that is not set). The kernel drops the lock when the process dies.
#include <memory>
#include <string>

namespace sondrix {

class TesterLock {
 public:
  // Takes the lock of `devicePath` without waiting. Null when another handle holds it or the lock
  // file cannot be made; `error` then says so in words for the operator.
  static std::unique_ptr<TesterLock> Acquire(const std::string& devicePath, std::string& error);
  ~TesterLock();
  TesterLock(const TesterLock&) = delete;
  TesterLock& operator=(const TesterLock&) = delete;

  // The lock file of a device path: only letters, digits, '.', '-' and '_' of the path are kept in
  // the name, so no path can point the lock file elsewhere.
  static std::string LockFilePath(const std::string& devicePath);

 private:
  explicit TesterLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace sondrix
