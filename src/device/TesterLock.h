#pragma once
// A lock per tester, held while its handle is open. hidraw gives every open handle a copy of every
// input report, so two programs talking to one tester would read each other's answers; the lock
// keeps a second Sondrix process away. An advisory flock on the device node itself (the hidraw
// path): the node is the same inode for every user and environment, so a program run with sudo and
// the operator's window exclude each other, and nothing is left behind. The kernel drops the lock
// when the descriptor closes or the process dies.
#include <memory>
#include <string>

namespace sondrix {

// The words of a tester held by another Sondrix program, and the test for them: a search stops at
// such a tester instead of taking the next one with the same identity.
std::string TesterInUseMessage(const std::string& devicePath);
bool IsTesterInUse(const std::string& error);

class TesterLock {
 public:
  // Takes the lock of the node at `devicePath` without waiting. Null when another descriptor holds
  // it or the node cannot be opened; `error` then says so in words for the operator ("... is in use
  // by another Sondrix program", "permission denied on ...").
  static std::unique_ptr<TesterLock> Acquire(const std::string& devicePath, std::string& error);
  ~TesterLock();
  TesterLock(const TesterLock&) = delete;
  TesterLock& operator=(const TesterLock&) = delete;

 private:
  explicit TesterLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace sondrix
