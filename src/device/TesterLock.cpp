#include "TesterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sondrix {

std::string TesterLock::LockFilePath(const std::string& devicePath) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? runtime : "/tmp";
  std::string name = "sondrix-";
  for (char c : devicePath) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    name.push_back(keep ? c : '_');
  }
  return dir + "/" + name + ".lock";
}

std::unique_ptr<TesterLock> TesterLock::Acquire(const std::string& devicePath, std::string& error) {
  const std::string file = LockFilePath(devicePath);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot make the lock file " + file + " for " + devicePath + ": " + std::strerror(errno);
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK)
      error = devicePath + " is in use by another Sondrix program";
    else
      error = "cannot lock " + file + " for " + devicePath + ": " + std::strerror(e);
    return nullptr;
  }
  return std::unique_ptr<TesterLock>(new TesterLock(fd));
}

TesterLock::~TesterLock() { ::close(fd_); }

}  // namespace sondrix
