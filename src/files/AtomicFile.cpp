/*
 * Replaces files by writing a temporary sibling and renaming it over the target, and hands an
 * exclusive lock from the old file to the new. A path first passes through WriteTarget, and the
 * resolved name is then used for checks, temporary file and rename, while the path as given goes
 * into messages. AtomicWriter runs from constructor through Write to Commit; LockedFile runs from
 * Acquire through Read and Replace to Release, and Replace drives an AtomicWriter. In both classes
 * a descriptor of -1 means nothing is held, which makes cleanup after a failure, a commit or a
 * move do nothing.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "FileErrorText.h"
#include "FileGuard.h"
#include "Printable.h"
#include "Tr.h"

namespace sondrix {

namespace fs = std::filesystem;
using file_errors::CannotOpen;
using file_errors::SetError;

namespace {

std::string CannotWrite(const fs::path& path, const std::string& why) {
  return Arg(translate("Files", "无法写入“%1”：%2"), {Printable(path.string()), why});
}

std::string UserName(uid_t uid) {
  if (const passwd* pw = ::getpwuid(uid)) return std::string(pw->pw_name) + " (uid " + std::to_string(uid) + ")";
  return "uid " + std::to_string(uid);
}

// Masks off the file type: a st_mode of 0100644 gives "0644".
std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why an existing file with this status may not be replaced; "" when it may.
std::string Unreplaceable(const fs::path& shown, const fs::path& target, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return CannotWrite(shown, translate("Files", "不是普通文件"));
  // Root passes the access check below even on a file with mode 0444, so the bits are tested on
  // their own.
  if ((st.st_mode & 0222) == 0)
    return CannotWrite(shown, Arg(translate("Files", "文件为只读（权限 %1）"), {ModeText(st.st_mode)}));
  // AT_EACCESS asks for the effective user, the same identity the owner check below uses, not the
  // real one.
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return CannotWrite(shown, std::strerror(errno));
  if (st.st_nlink > 1)
    return CannotWrite(shown, Arg(translate("Files", "文件有 %1 个名称（硬链接）；替换它会让其他名称仍指向旧内容"),
                                  {std::to_string(static_cast<unsigned long>(st.st_nlink))}));
  if (::geteuid() != 0 && st.st_uid != ::geteuid())
    return CannotWrite(shown, Arg(translate("Files", "文件属于 %1；只有该用户或 root 能替换它并保留其所有者"),
                                  {UserName(st.st_uid)}));
  return {};
}

// A name beside the target that no other writer picks: the target's own name hidden behind a dot,
// the process and 64 random bits.
fs::path TemporaryName(const fs::path& target) {
  static std::atomic<unsigned long long> counter{0};
  // One generator per thread needs no lock. A forked child inherits its state, but the process
  // number in the name still keeps parent and child apart.
  thread_local std::mt19937_64 random{std::random_device{}() ^
                                      (static_cast<unsigned long long>(::getpid()) << 32)};
  char tail[64];
  std::snprintf(tail, sizeof tail, ".tmp-%ld-%016llx", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(random() ^ counter.fetch_add(1)));
  // Staying in the target's folder keeps the rename within one file system. For "conf/a.ini" and
  // process 1234 the name starts "conf/.a.ini.tmp-1234-".
  return target.parent_path() / ("." + target.filename().string() + tail);
}

// write() may take fewer bytes than offered: if 4 of 10 are taken, the loop offers the remaining
// 6. On failure errno is left for the caller to report; empty input succeeds without a call.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void SyncFolder(const fs::path& target) {
  // A bare name such as "a.ini" has an empty parent, which open() would reject, so the current
  // folder stands in.
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename is done; a folder that cannot be synced leaves it to the kernel
  ::close(fd);
}

// Inode numbers are unique only within one device, so both must match.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

fs::path WriteTarget(const fs::path& path) {
  fs::path p = path;
  // Links are followed by hand so that a dangling one still yields the missing name it points to.
  // The bound ends a cycle such as a -> b -> a; the result is then still a link, and the callers'
  // stat() reports the error.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code ec;
    const fs::path next = fs::read_symlink(p, ec);
    if (ec) return p;
    // A relative link counts from the folder holding it: /etc/a.ini -> conf/a.ini becomes
    // /etc/conf/a.ini.
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  return p;
}

std::string CheckReplaceable(const fs::path& path) {
  const fs::path target = WriteTarget(path);
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return errno == ENOENT ? std::string() : CannotWrite(path, std::strerror(errno));
  return Unreplaceable(path, target, st);
}

bool ReplaceFileAtomically(const fs::path& path, std::string_view bytes, std::string* error) {
  AtomicWriter out(path);
  // A target refused in the constructor makes Write return false at once, so this one test covers
  // every stage and Error() holds the first reason.
  if (out.Write(bytes) && out.Commit()) return true;
  SetError(error, out.Error());
  return false;
}

// ---- AtomicWriter -------------------------------------------------------------------------------

AtomicWriter::AtomicWriter(const fs::path& path) : AtomicWriter(path, WriteTarget(path)) {}

// Takes a target that is already resolved, so LockedFile::Replace writes to the name it locked
// even if a link on the way has changed since.
AtomicWriter::AtomicWriter(fs::path shown, fs::path target) : shown_(std::move(shown)), target_(std::move(target)) {
  struct stat old {};
  exists_ = ::stat(target_.c_str(), &old) == 0;
  if (!exists_ && errno != ENOENT) {
    error_ = CannotWrite(shown_, std::strerror(errno));
    return;
  }
  if (exists_) {
    if (std::string why = Unreplaceable(shown_, target_, old); !why.empty()) {
      error_ = std::move(why);
      return;
    }
    ownerUid_ = old.st_uid;
    ownerGid_ = old.st_gid;
    mode_ = old.st_mode & 07777;
  }
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    tmp_ = TemporaryName(target_);
    // The umask narrows 0666, and for a target that did not exist this stays the final mode,
    // because Commit sets modes only when exists_.
    fd_ = ::open(tmp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  // After 100 taken names "file exists" would seem to speak of the target, so the text for EAGAIN
  // is used instead.
  if (fd_ < 0) error_ = CannotWrite(shown_, std::strerror(errno == EEXIST ? EAGAIN : errno));
}

AtomicWriter::~AtomicWriter() { Cancel(); }

void AtomicWriter::Cancel() {
  if (fd_ < 0) return;
  ::unlink(tmp_.c_str());
  ::close(fd_);
  fd_ = -1;
}

// The reason arrives as finished text, so the unlink and close in Cancel cannot disturb the errno
// it came from.
bool AtomicWriter::Fail(const std::string& why) {
  Cancel();
  error_ = CannotWrite(shown_, why);
  return false;
}

bool AtomicWriter::Write(std::string_view bytes) {
  if (fd_ < 0) return false;
  return WriteAll(fd_, bytes) || Fail(std::strerror(errno));
}

bool AtomicWriter::Commit(int* lockedFd) {
  if (fd_ < 0) return false;
  if (exists_) {
    // Owner first: a change of owner clears set-id bits, which the mode then puts back.
    if (::fchown(fd_, ownerUid_, ownerGid_) != 0) {
      struct stat now {};
      // A refused fchown is no failure when the temporary file already has the wanted owner and
      // group.
      if (::fstat(fd_, &now) != 0 || now.st_uid != ownerUid_ || now.st_gid != ownerGid_) {
        const std::string why = std::strerror(errno);  // before the user look-up may change errno
        return Fail(Arg(translate("Files", "无法保留其所有者 %1 和组 %2：%3"),
                        {UserName(ownerUid_), std::to_string(ownerGid_), why}));
      }
    }
    // fchmod ignores the umask: under umask 022 the temporary file starts as 0644, and a target of
    // 0664 gets its group write bit back here.
    if (::fchmod(fd_, mode_) != 0) return Fail(std::strerror(errno));
  }
  // Content must reach the disk before the rename, or a power cut could leave the target's name on
  // incomplete data.
  if (::fsync(fd_) != 0) return Fail(std::strerror(errno));
  // Locked while it still has its temporary name, so the file is never visible under the target's
  // name unlocked.
  if (lockedFd && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) return Fail(std::strerror(errno));
  if (::rename(tmp_.c_str(), target_.c_str()) != 0) return Fail(std::strerror(errno));
  SyncFolder(target_);
  // The lock lives as long as the open descriptor, so it is handed over open; closing it here
  // would unlock the new file.
  if (lockedFd)
    *lockedFd = fd_;
  else
    ::close(fd_);
  // Stops the destructor from unlinking or closing; later calls to Write or Commit return false.
  fd_ = -1;
  return true;
}

// ---- LockedFile ---------------------------------------------------------------------------------

LockedFile::LockedFile(fs::path path, fs::path target, int fd, bool created)
    : path_(std::move(path)), target_(std::move(target)), fd_(fd), created_(created) {}

// The source gives up its descriptor and its created flag, so its destructor neither unlocks nor
// removes the file.
LockedFile::LockedFile(LockedFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      fd_(std::exchange(other.fd_, -1)),
      created_(std::exchange(other.created_, false)) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    fd_ = std::exchange(other.fd_, -1);
    created_ = std::exchange(other.created_, false);
  }
  return *this;
}

LockedFile::~LockedFile() { Release(); }

void LockedFile::Release() {
  if (fd_ < 0) return;
  if (created_) {
    // Still locked here, so no other program is between the checks and the removal.
    struct stat mine {}, named {};
    // Removal needs the file to be still empty and the name to still lead to it; a file that has
    // since taken the name stays.
    if (::fstat(fd_, &mine) == 0 && mine.st_size == 0 && ::stat(target_.c_str(), &named) == 0 && SameFile(mine, named))
      ::unlink(target_.c_str());
  }
  ::close(fd_);
  fd_ = -1;
}

std::optional<LockedFile> LockedFile::Acquire(const fs::path& path, bool createMissing, std::chrono::milliseconds wait,
                                              std::string* error) {
  const fs::path target = WriteTarget(path);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Reset on each pass, so the flag is true only if the pass that made the file also wins its
    // lock.
    bool created = false;
    int fd = -1;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
      // Only what the guard would read: a regular file within its size limit.
      if (std::string why = CheckReadableFile(path); !why.empty()) {
        SetError(error, std::move(why));
        return std::nullopt;
      }
      // Read-only is enough, since flock does not need write access and saves go to a new file.
      // O_NONBLOCK keeps open() from hanging if a FIFO took the name after the check.
      fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd < 0 && errno == ENOENT) continue;  // replaced or removed just now: look again
    } else if (errno == ENOENT && createMissing) {
      fd = ::open(target.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd < 0 && errno == EEXIST) continue;  // another program made it first
      created = fd >= 0;
    }
    if (fd < 0) {
      SetError(error, CannotOpen(path, std::strerror(errno)));
      return std::nullopt;
    }
    // Checks the opened file itself, as the name may have changed hands since stat(). It also
    // refills st with the identity compared after locking.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      SetError(error, CheckReadableFile(path));
      return std::nullopt;
    }
    // flock has no timeout, so the wait is built from non-blocking tries up to the deadline.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      if (err != EWOULDBLOCK) {
        ::close(fd);
        SetError(error, Arg(translate("Files", "无法锁定“%1”：%2"), {Printable(path.string()), std::strerror(err)}));
        return std::nullopt;
      }
      const auto now = std::chrono::steady_clock::now();
      // With a wait of zero the first busy try ends here. The seconds shown are rounded up: 1500
      // ms reads as 2. FlockHolder needs fd, so the text is built before closing.
      if (now >= deadline) {
        std::string text =
            wait.count() > 0
                ? Arg(translate("Files", "“%1”正被%2使用（已等待 %3 秒）"),
                      {Printable(path.string()), FlockHolder(fd), std::to_string((wait.count() + 999) / 1000)})
                : Arg(translate("Files", "“%1”正被%2使用"), {Printable(path.string()), FlockHolder(fd)});
        ::close(fd);
        SetError(error, std::move(text));
        return std::nullopt;
      }
      ::close(fd);
      // Sleeps 20 ms, or less near the deadline: with 5 ms left it sleeps 5. The descriptor is
      // already closed, so the next pass opens whatever file has the name then.
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          std::chrono::milliseconds(20), deadline - now));
      continue;
    }
    // Locked; but the holder before may have replaced the file meanwhile, and a lock on a file
    // that no longer has the name excludes nobody.
    struct stat named {};
    if (::stat(target.c_str(), &named) != 0 || !SameFile(st, named)) {
      ::close(fd);
      continue;
    }
    return LockedFile(path, target, fd, created);
  }
}

bool LockedFile::Read(std::string& bytes, std::string* error) const {
  // Reads through the locked descriptor, not by name, so the content is that of the file the lock
  // covers.
  return ReadOpenRegularFile(fd_, path_, bytes, error);
}

std::string LockedFile::CheckReplaceable() const {
  struct stat st {};
  // Unlike the free function, a missing file is an error here, because the locked file should
  // still have its name.
  if (::stat(target_.c_str(), &st) != 0) return CannotWrite(path_, std::strerror(errno));
  return Unreplaceable(path_, target_, st);
}

bool LockedFile::Replace(std::string_view bytes, std::string* error) {
  int fresh = -1;
  AtomicWriter out(path_, target_);
  // On failure fd_ is untouched, so the old file stays open and locked and the caller may try
  // again.
  if (!out.Write(bytes) || !out.Commit(&fresh)) {
    SetError(error, out.Error());
    return false;
  }
  ::close(fd_);  // the old file has no name now; whoever waited on it looks again and finds ours
  fd_ = fresh;
  // Without this, Release would take a deliberately saved empty file for an unused one and remove
  // it.
  created_ = false;
  return true;
}

std::string FlockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return translate("Files", "另一个程序");
  std::ifstream locks("/proc/locks");
  long pid = -1, pidByInode = -1;
  for (std::string line; std::getline(locks, line);) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiting requests carry "->" after the number.
    std::istringstream in(line);
    std::string number, kind, advisory, mode, where;
    long owner = -1;
    // A waiting request has "->" as its second word, so this test skips it and keeps only holders.
    if (!(in >> number >> kind) || kind != "FLOCK") continue;
    if (!(in >> advisory >> mode >> owner >> where)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    // The device parts are hexadecimal and the inode decimal: "08:01:5678" gives 8, 1 and 5678.
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (inode != static_cast<unsigned long long>(st.st_ino)) continue;
    // A match on device and inode settles it; a match on inode alone is kept only as a fallback,
    // the first one found.
    if (major == ::major(st.st_dev) && minor == ::minor(st.st_dev)) {
      pid = owner;
      break;
    }
    if (pidByInode < 0) pidByInode = owner;  // a file system whose numbers stat reports otherwise
  }
  if (pid < 0) pid = pidByInode;
  if (pid <= 0) return translate("Files", "另一个程序");
  std::string name;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  // If the process has ended or its name cannot be read, name stays empty and the number alone is
  // reported.
  std::getline(comm, name);
  return name.empty() ? Arg(translate("Files", "进程 %1"), {std::to_string(pid)})
                      : Arg(translate("Files", "进程 %1（%2）"), {std::to_string(pid), Printable(name)});
}

}  // namespace sondrix
