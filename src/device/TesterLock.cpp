#include "TesterLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "Printable.h"
#include "Tr.h"

namespace sondrix {

namespace {
constexpr std::string_view kInUse = " is in use by another Sondrix program";
}

std::string TesterInUseMessage(const std::string& devicePath) { return devicePath + std::string(kInUse); }

bool IsTesterInUse(const std::string& error) {
  return error.size() >= kInUse.size() && error.compare(error.size() - kInUse.size(), kInUse.size(), kInUse) == 0;
}

std::unique_ptr<TesterLock> TesterLock::Acquire(const std::string& devicePath, std::string& error) {
  // Read-only and non-blocking: this descriptor only carries the lock. On hidraw it is one more
  // reader whose queue nobody reads; the kernel drops reports beyond its small queue, so it costs
  // nothing but that queue.
  const int fd = ::open(devicePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int e = errno;
    if (e == EACCES || e == EPERM)
      error = Arg(translate("Device", "没有访问 %1 的权限：请安装 packaging/70-sondrix.rules"), {Printable(devicePath)});
    else
      error = Arg(translate("Device", "无法打开 %1：%2"), {Printable(devicePath), std::strerror(e)});
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK)
      error = TesterInUseMessage(devicePath);
    else
      error = Arg(translate("Device", "无法锁定 %1：%2"), {Printable(devicePath), std::strerror(e)});
    return nullptr;
  }
  return std::unique_ptr<TesterLock>(new TesterLock(fd));
}

TesterLock::~TesterLock() { ::close(fd_); }

}  // namespace sondrix
