/*
 * Turns a path or an open descriptor into the file's whole content, or into one translated line
 * saying why not. Refusal holds the type and size test; CheckReadableFile applies it to a path's
 * status and ReadOpenRegularFile to the descriptor's, so ReadRegularFile passes through it twice,
 * before and after the open. The read loop then holds the limit against the bytes that arrive, not
 * just the size reported.
 */
#include "FileGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileErrorText.h"
#include "Printable.h"
#include "Tr.h"

namespace sondrix {

namespace fs = std::filesystem;
using file_errors::CannotOpen;
using file_errors::SetError;

namespace {

std::string Cannot(const fs::path& path, const std::string& why) {
  return Arg(translate("Files", "无法读取“%1”：%2"), {Printable(path.string()), why});
}

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return translate("Files", "是文件夹");
  if (S_ISFIFO(mode)) return translate("Files", "是 FIFO（命名管道）");
  if (S_ISCHR(mode)) return translate("Files", "是字符设备");
  if (S_ISBLK(mode)) return translate("Files", "是块设备");
  if (S_ISSOCK(mode)) return translate("Files", "是套接字");
  return translate("Files", "是特殊文件");
}

// "" when the status is that of a regular file within the limit.
std::string Refusal(const fs::path& path, const struct stat& st) {
  // Type is tested before size, since the size reported for a device or FIFO does not bound what a
  // read would deliver.
  if (!S_ISREG(st.st_mode))
    return Cannot(path, Arg(translate("Files", "%1，不是普通文件"), {KindOf(st.st_mode)}));
  // A size equal to the limit passes: 16777216 bytes are accepted, 16777217 refused.
  if (static_cast<std::uintmax_t>(st.st_size) > kReadFileMaxBytes)
    return Cannot(path, Arg(translate("Files", "有 %1 字节，超过此处文件最多允许的 %2 字节（16 MiB）"),
                            {std::to_string(static_cast<long long>(st.st_size)), std::to_string(kReadFileMaxBytes)}));
  return {};
}

}  // namespace

std::string CheckReadableFile(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Cannot(path, std::strerror(errno));
  return Refusal(path, st);
}

bool ReadOpenRegularFile(int fd, const fs::path& path, std::string& bytes, std::string* error) {
  bytes.clear();
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    SetError(error, Cannot(path, std::strerror(errno)));
    return false;
  }
  if (std::string why = Refusal(path, st); !why.empty()) {
    SetError(error, std::move(why));
    return false;
  }
  // Read up to one byte past the limit, so a file that grew since its status was taken is caught.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    // The buffer fills only if the file outgrew its reported size. For 100 bytes it holds 101, so
    // one stays free and the next read returns 0; if it does fill, it doubles to 202, and so on up
    // to the limit plus one.
    if (got == bytes.size()) {
      if (bytes.size() > kReadFileMaxBytes) break;
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, kReadFileMaxBytes + 1));
    }
    // The explicit offset reads from the start wherever the descriptor's position is, and leaves
    // that position unmoved. Short reads simply continue at the next offset.
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      bytes.clear();
      SetError(error, Cannot(path, std::strerror(err)));
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kReadFileMaxBytes) {
    bytes.clear();
    SetError(error, Cannot(path, Arg(translate("Files", "超过此处文件最多允许的 %1 字节（16 MiB）"),
                                     {std::to_string(kReadFileMaxBytes)})));
    return false;
  }
  // Cuts the unused tail, so a file that shrank meanwhile yields only the bytes received.
  bytes.resize(got);
  return true;
}

bool ReadRegularFile(const fs::path& path, std::string& bytes, std::string* error) {
  bytes.clear();
  if (std::string why = CheckReadableFile(path); !why.empty()) {
    SetError(error, std::move(why));
    return false;
  }
  // Non-blocking, so a FIFO put in the file's place since the check cannot hold the open; the
  // descriptor's own status is checked again before reading.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    SetError(error, CannotOpen(path, std::strerror(errno)));
    return false;
  }
  const bool ok = ReadOpenRegularFile(fd, path, bytes, error);
  ::close(fd);
  return ok;
}

}  // namespace sondrix
