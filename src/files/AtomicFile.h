#pragma once
// The one way either program writes a file it keeps (parameter files through the INI engine, the
// simulated tester's state, anything new): the whole new content goes into a temporary file beside
// the target, is synced to disk and renamed over the target, so a crash or a kill leaves either the
// old file or the new one, never half of one.
//
//   - The temporary file has a name no other writer picks and is created exclusively (O_EXCL), so a
//     file or symbolic link planted at a likely name is never written through; it is removed on
//     every path that does not end in the rename.
//   - A target that exists keeps its owner, group and mode (set on the temporary file before the
//     rename). It is refused, and left as it was, when it is not a regular file, has no write
//     permission bit at all (also for root), the caller may not write it, it has more than one name
//     (a hard link: replacing it would leave the other names with the old content), or its owner
//     could not be kept (a file of another user, written by someone but root).
//   - A target given as a symbolic link is followed: the file it points to is replaced, the link
//     stays a link, also when it points to a file that does not exist yet.
//   - The folder is synced after the rename, so the new name survives a power cut.
//
// LockedFile adds one writer at a time: an exclusive flock on the file itself, held from before the
// first read to after the last save, handed on to each new file at its rename, so a second program
// that opens the name at any moment waits for this one.
//
// Errors: nothing throws; failures return false and put one line naming the file and the reason
// into *error (when error is not null). Threading: none of its own; a LockedFile belongs to one
// thread at a time. POSIX only (flock, fchown, fsync).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sondrix {

// The file that writes to `path` land in: `path` itself, or the end of its chain of symbolic links.
std::filesystem::path WriteTarget(const std::filesystem::path& path);

// "" when the file at `path` (following links) may be replaced by the rules above, or does not exist
// yet; otherwise why not, naming the file.
std::string CheckReplaceable(const std::filesystem::path& path);

// Replaces (or creates) the file at `path` with `bytes` by the rules above.
bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error);

// The same replacement for content made piece by piece (a CSV export of a large record, a PDF, a
// picture): the pieces go straight into the temporary file, so nothing has to be held whole in
// memory, and the target changes only at Commit(). The target is checked when the writer is made,
// so a refused file is named before any work is done. A writer that is destroyed or cancelled
// without Commit() removes its temporary file and leaves the target as it was.
class AtomicWriter {
 public:
  explicit AtomicWriter(const std::filesystem::path& path);
  ~AtomicWriter();
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;

  // False once anything failed (the target refused, a write short); Error() says why.
  bool Ok() const { return fd_ >= 0; }
  const std::string& Error() const { return error_; }
  // Appends to the new content. False (and the writer cancelled) when the bytes could not be written.
  bool Write(std::string_view bytes);
  // Keeps owner, group and mode, syncs, renames over the target and syncs its folder. False (the
  // target as it was, Error() says why) on any failure. `lockedFd`: see LockedFile::Replace.
  bool Commit(int* lockedFd = nullptr);
  void Cancel();

 private:
  friend class LockedFile;
  AtomicWriter(std::filesystem::path shown, std::filesystem::path target);
  bool Fail(const std::string& why);

  std::filesystem::path shown_;   // as given, for messages
  std::filesystem::path target_;  // where the rename lands
  std::filesystem::path tmp_;
  bool exists_ = false;
  unsigned ownerUid_ = 0, ownerGid_ = 0, mode_ = 0;  // of the target that exists
  int fd_ = -1;
  std::string error_;
};

class LockedFile {
 public:
  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  // Unlocks. An empty file that Acquire created and that nothing was saved into is removed first,
  // so a run that ends without saving leaves no file behind.
  ~LockedFile();

  // Locks the file at `path` (following links), waiting up to `wait` while another program holds it.
  // A missing file is created empty when `createMissing` (and is then a file like any other to a
  // second program, which waits for it), otherwise refused. A FIFO, a device or a folder is refused
  // before it is opened. nullopt on any failure; when the wait ran out, *error names the process
  // that holds the file.
  static std::optional<LockedFile> Acquire(const std::filesystem::path& path, bool createMissing,
                                           std::chrono::milliseconds wait, std::string* error);

  // The file's whole content (regular, at most 16 MiB; see FileGuard.h).
  bool Read(std::string& bytes, std::string* error) const;
  // "" when Replace() may write the file; otherwise why not (see CheckReplaceable).
  std::string CheckReplaceable() const;
  // Replaces the file as ReplaceFileAtomically does; the lock moves to the new file before it
  // takes the name, so no other program gets in between.
  bool Replace(std::string_view bytes, std::string* error);

  // True when Acquire created the file and nothing has been saved into it since.
  bool Created() const { return created_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  LockedFile(std::filesystem::path path, std::filesystem::path target, int fd, bool created);
  void Release();

  std::filesystem::path path_;    // as given, for messages
  std::filesystem::path target_;  // what the name resolves to
  int fd_ = -1;
  bool created_ = false;
};

// Who holds an flock on the file open as `fd`: "process 1234 (sondrix-cli)", or "another program"
// when that cannot be told.
std::string FlockHolder(int fd);

}  // namespace sondrix
