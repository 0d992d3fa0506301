#include "Fallback.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "RecordJson.h"
#include "RecordStore.h"
#include "RunEvents.h"
#include "Tr.h"

namespace sondrix::records {

namespace {

// Runs saved per transaction while taking a file in (see RecordWriter's batches).
constexpr std::size_t kTakeInBatch = 256;

std::string StateFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') return std::string(state) + "/sondrix";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/state/sondrix";
}

// An open descriptor of `path`, locked, that is still the file at `path` (not one another program
// took in and removed meanwhile). -1 when it cannot be had (`create`: made when missing).
int OpenLocked(const std::string& path, bool create) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::open(path.c_str(), create ? (O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC) : (O_RDONLY | O_CLOEXEC), 0600);
    if (fd < 0) return -1;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat open {}, named {};
    if (::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_ino == named.st_ino &&
        open.st_dev == named.st_dev)
      return fd;
    ::close(fd);
    if (!create) return -1;  // removed after being taken in: nothing left to read
  }
  errno = EAGAIN;
  return -1;
}

bool WriteAll(int fd, const QByteArray& bytes) {
  const char* p = bytes.constData();
  std::size_t left = static_cast<std::size_t>(bytes.size());
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, QByteArray& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, n);
  }
}

// One file's runs, in file order; false when a line is not a run.
bool ParseLines(const QByteArray& bytes, std::vector<Run>& runs) {
  bool all = true;
  for (const QByteArray& raw : bytes.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (line.isEmpty()) continue;
    if (std::optional<Run> run = ParseRunJson(line))
      runs.push_back(std::move(*run));
    else
      all = false;
  }
  return all;
}

// Oldest first by start time (a file keeps its order among equal times); the later copy of a run id
// read twice is dropped.
void Order(std::vector<Run>& runs) {
  std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.startedMs < b.startedMs; });
  std::set<std::string> seen;
  std::erase_if(runs, [&](const Run& r) { return !seen.insert(r.runId).second; });
}

}  // namespace

bool MakeFolders(const std::string& folder) {
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) == 0) return folder.empty() || S_ISDIR(st.st_mode);
  const auto slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string StateFallbackPath(const std::string& databasePath) {
  const QString absolute = QFileInfo(QString::fromStdString(databasePath)).absoluteFilePath();
  const QByteArray tag = QCryptographicHash::hash(absolute.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return StateFolder() + "/" + QFileInfo(absolute).fileName().toStdString() + "-" + tag.toStdString() +
         ".unsaved.jsonl";
}

std::vector<std::string> FallbackPaths(const std::string& databasePath) {
  return {FallbackPath(databasePath), StateFallbackPath(databasePath)};
}

bool HasFallbackRuns(const std::string& databasePath) {
  for (const std::string& path : FallbackPaths(databasePath)) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) return true;
  }
  return false;
}

KeptRuns KeepInFallback(const std::string& databasePath, const std::vector<Run>& runs) {
  KeptRuns kept;
  if (runs.empty()) return kept;
  QByteArray bytes;
  for (const Run& r : runs) bytes += RunJsonLine(r) + '\n';
  const std::vector<std::string> places = FallbackPaths(databasePath);
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::string& path = places[i];
    if (i > 0) MakeFolders(path.substr(0, path.find_last_of('/')));
    const int fd = OpenLocked(path, true);
    bool ok = fd >= 0;
    struct stat before {};
    if (ok) ok = ::fstat(fd, &before) == 0;
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const int why = errno;
    if (fd >= 0) {
      // A half-written tail would spoil the line after it: cut back to where this append began.
      if (!ok) (void)::ftruncate(fd, before.st_size);
      ::close(fd);
    }
    if (ok) {
      kept.where = path;
      kept.error.clear();
      return kept;
    }
    const std::string line = Arg(translate("RecordJson", "无法写入 %1：%2"), {path, std::strerror(why)});
    kept.error += (kept.error.empty() ? "" : "; ") + line;
  }
  return kept;
}

FallbackRuns ReadFallbackRuns(const std::string& databasePath) {
  FallbackRuns read;
  for (const std::string& path : FallbackPaths(databasePath)) {
    const int fd = OpenLocked(path, false);
    if (fd < 0) continue;
    QByteArray bytes;
    const bool ok = ReadAll(fd, bytes);
    ::close(fd);
    read.files.push_back(path);
    if (!ok || !ParseLines(bytes, read.runs)) {
      read.complete = false;
      read.error = Arg(translate("Fallback", "%1 中有无法读取的行"), {path});
    }
  }
  Order(read.runs);
  return read;
}

bool TakeInFallback(RecordStore& store, std::int64_t& taken, std::string& error) {
  taken = 0;
  struct Held {
    std::string path;
    int fd;
    bool whole;
  };
  std::vector<Held> held;
  std::vector<Run> runs;
  for (const std::string& path : FallbackPaths(store.Path())) {
    const int fd = OpenLocked(path, false);
    if (fd < 0) continue;
    QByteArray bytes;
    const bool whole = ReadAll(fd, bytes) && ParseLines(bytes, runs);
    held.push_back({path, fd, whole});
  }
  Order(runs);
  bool saved = true;
  for (std::size_t at = 0; saved && at < runs.size(); at += kTakeInBatch) {
    const std::size_t n = std::min(kTakeInBatch, runs.size() - at);
    saved = store.SaveAll(std::span<const Run>(runs.data() + at, n), error);
    if (saved) taken += static_cast<std::int64_t>(n);
  }
  // Removed while still locked, so nobody appends to a file that is about to go; a file with a line
  // that is not a run stays for a person to look at (its runs are saved and a second take-in finds
  // them there already).
  for (const Held& h : held) {
    if (saved && h.whole) ::unlink(h.path.c_str());
    ::close(h.fd);
  }
  return saved;
}

}  // namespace sondrix::records
