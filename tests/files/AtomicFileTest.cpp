// The one atomic writer and the per-file lock: what a replaced file keeps, what is refused, that a
// failure leaves no temporary file, and that the lock follows the file through its replacement.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "AtomicFile.h"
#include "TempDir.h"

namespace sondrix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

struct stat StatOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

// Runs `body` in a child process and returns its exit status (-1 when it did not exit normally).
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AtomicFile, ReplacementKeepsOwnerGroupAndMode) {
  // Run as root (as the line's scripts sometimes are), a replaced file must not become root's.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
  test::TempDir dir;
  const fs::path file = dir.Path("p.ini");
  Spit(file, "old");
  ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  std::string error;
  ASSERT_TRUE(ReplaceFileAtomically(file, "new", &error)) << error;
  EXPECT_EQ(Slurp(file), "new");
  const struct stat st = StatOf(file);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir.Path("")), (std::set<std::string>{"p.ini"}));
}

TEST(AtomicFile, NewFileGetsTheUsualModeAndSymlinksAreFollowed) {
  test::TempDir dir;
  const mode_t mask = ::umask(022);
  std::string error;
  ASSERT_TRUE(ReplaceFileAtomically(dir.Path("new.ini"), "a", &error)) << error;
  EXPECT_EQ(StatOf(dir.Path("new.ini")).st_mode & 07777, 0644u);
  // A link to a file, and a link to a file not there yet: the file it names gets the content, the
  // link stays a link.
  fs::create_symlink("new.ini", dir.Path("link.ini"));
  fs::create_symlink(dir.Path("later.ini"), dir.Path("dangling.ini"));
  ASSERT_TRUE(ReplaceFileAtomically(dir.Path("link.ini"), "b", &error)) << error;
  ASSERT_TRUE(ReplaceFileAtomically(dir.Path("dangling.ini"), "c", &error)) << error;
  ::umask(mask);
  EXPECT_TRUE(fs::is_symlink(dir.Path("link.ini")));
  EXPECT_TRUE(fs::is_symlink(dir.Path("dangling.ini")));
  EXPECT_EQ(Slurp(dir.Path("new.ini")), "b");
  EXPECT_EQ(Slurp(dir.Path("later.ini")), "c");
  EXPECT_EQ(Names(dir.Path("")), (std::set<std::string>{"new.ini", "link.ini", "dangling.ini", "later.ini"}));
}

TEST(AtomicFile, RefusedFilesStayAsTheyWere) {
  test::TempDir dir;
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
  } cases[] = {
      // Root could write it, but nobody meant it to be written.
      {"read-only", [](const fs::path& p) { Spit(p, "keep"); fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); },
       "read-only (mode 0444)"},
      {"hard link", [&dir](const fs::path& p) { Spit(p, "keep"); fs::create_hard_link(p, dir.Path("other-name")); },
       "2 names (hard links)"},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.Path(std::string(c.name) + ".ini");
    c.make(file);
    const std::set<std::string> before = Names(dir.Path(""));
    const std::string content = fs::is_regular_file(file) ? Slurp(file) : "";
    std::string error;
    EXPECT_EQ(CheckReplaceable(file).empty(), false);
    EXPECT_FALSE(ReplaceFileAtomically(file, "new", &error));
    EXPECT_NE(error.find(file.filename().string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(Names(dir.Path("")), before) << "no temporary file left";
    if (fs::is_regular_file(file)) {
      EXPECT_EQ(Slurp(file), content);
    }
  }
}

TEST(AtomicFile, AnotherUsersFileIsRefusedUnlessItsOwnerOrRootWrites) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.Path("").c_str(), 0777), 0);
  const fs::path file = dir.Path("shared.ini");
  Spit(file, "root's");
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  const int status = InChild([&] {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 10;
    std::string error;
    if (ReplaceFileAtomically(file, "nobody's", &error)) return 11;
    return error.find("belongs to") != std::string::npos ? 0 : 12;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Slurp(file), "root's");
  EXPECT_EQ(StatOf(file).st_uid, 0u);
  EXPECT_EQ(Names(dir.Path("")), (std::set<std::string>{"shared.ini"}));
}

TEST(AtomicFile, AFailedWriteRemovesItsTemporaryFile) {
  test::TempDir dir;
  const fs::path file = dir.Path("p.ini");
  Spit(file, "old");
  // A disk that fills up half-way: the file size limit makes the write fail.
  const int status = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    std::string error;
    if (ReplaceFileAtomically(file, std::string(100000, 'x'), &error)) return 11;
    return error.find("p.ini") != std::string::npos ? 0 : 12;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Slurp(file), "old");
  EXPECT_EQ(Names(dir.Path("")), (std::set<std::string>{"p.ini"}));
  // A folder that is not there: nothing is made.
  std::string error;
  EXPECT_FALSE(ReplaceFileAtomically(dir.Path("nowhere/p.ini"), "x", &error));
  EXPECT_FALSE(fs::exists(dir.Path("nowhere")));
}

// The streaming form, as the CSV export, the PDF report and the pictures use it: the target keeps its
// old content until Commit(), and a writer given up on (cancelled, destroyed, refused) leaves no trace.
TEST(AtomicFile, StreamedContentLandsOnlyAtCommit) {
  test::TempDir dir;
  const fs::path file = dir.Path("export.csv");
  Spit(file, "old");
  ::chmod(file.c_str(), 0640);
  {
    AtomicWriter out(file);
    ASSERT_TRUE(out.Ok()) << out.Error();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(out.Write("row " + std::to_string(i) + "\n"));
    EXPECT_EQ(Slurp(file), "old");
    ASSERT_TRUE(out.Commit()) << out.Error();
    EXPECT_FALSE(out.Write("late"));
  }
  const std::string written = Slurp(file);
  EXPECT_EQ(written.substr(0, 6), "row 0\n");
  EXPECT_EQ(written.substr(written.size() - 8), "row 999\n");
  EXPECT_EQ(StatOf(file).st_mode & 07777, 0640u);

  {
    AtomicWriter out(file);
    ASSERT_TRUE(out.Write("half"));
    out.Cancel();
    EXPECT_FALSE(out.Commit());
  }
  { AtomicWriter(file).Write("dropped"); }
  EXPECT_EQ(Slurp(file), written);
  EXPECT_EQ(Names(dir.Path("")), (std::set<std::string>{"export.csv"}));

  ::chmod(file.c_str(), 0444);
  AtomicWriter refused(file);
  EXPECT_FALSE(refused.Ok());
  EXPECT_NE(refused.Error().find("export.csv"), std::string::npos) << refused.Error();
  EXPECT_FALSE(refused.Write("x"));
  EXPECT_EQ(Slurp(file), written);
}

TEST(AtomicFile, PlantedLinksAtTemporaryNamesAreNeverWrittenThrough) {
  // Links planted where a writer with a fixed temporary name would write: the victim stays whole.
  test::TempDir dir;
  const fs::path victim = dir.Path("victim");
  Spit(victim, "precious");
  const fs::path file = dir.Path("p.ini");
  Spit(file, "old");
  for (const char* name : {"p.ini.tmp", ".p.ini.tmp", "p.ini~", ".p.ini.swp"})
    fs::create_symlink(victim, dir.Path(name));
  std::string error;
  for (int round = 0; round < 20; ++round)
    ASSERT_TRUE(ReplaceFileAtomically(file, "round " + std::to_string(round), &error)) << error;
  EXPECT_EQ(Slurp(victim), "precious");
  EXPECT_EQ(Slurp(file), "round 19");
  EXPECT_EQ(Names(dir.Path("")).size(), 6u) << "no temporary file left";
}

TEST(LockedFile, ASecondHolderWaitsAndIsToldWhoHoldsTheFile) {
  test::TempDir dir;
  const fs::path file = dir.Path("p.ini");
  Spit(file, "v1");
  std::string error;
  auto first = LockedFile::Acquire(file, false, 0ms, &error);
  ASSERT_TRUE(first) << error;

  // Each Acquire is a separate open, so a second one in this process is a second holder too.
  EXPECT_FALSE(LockedFile::Acquire(file, false, 0ms, &error));
  EXPECT_NE(error.find("in use by process " + std::to_string(::getpid())), std::string::npos) << error;
  EXPECT_NE(error.find("p.ini"), std::string::npos) << error;

  // The lock moves to the new file at its rename: the name stays held.
  ASSERT_TRUE(first->Replace("v2", &error)) << error;
  EXPECT_FALSE(LockedFile::Acquire(file, false, 0ms, &error));
  std::string bytes;
  ASSERT_TRUE(first->Read(bytes, &error)) << error;
  EXPECT_EQ(bytes, "v2");

  // A child that waits gets the file once this holder lets go, and reads what it saved.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    if (::write(ready[1], "x", 1) != 1) ::_exit(10);
    std::string e, b;
    auto waited = LockedFile::Acquire(file, false, 10000ms, &e);
    if (!waited || !waited->Read(b, &e)) ::_exit(11);
    ::_exit(b == "v3" ? 0 : 12);
  }
  ::close(ready[1]);
  char x;
  ASSERT_EQ(::read(ready[0], &x, 1), 1);
  ::close(ready[0]);
  ASSERT_TRUE(first->Replace("v3", &error)) << error;
  first.reset();
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(LockedFile, AFileMadeForTheLockGoesAgainUnlessSomethingWasSaved) {
  test::TempDir dir;
  std::string error;
  {
    auto lock = LockedFile::Acquire(dir.Path("new.ini"), true, 0ms, &error);
    ASSERT_TRUE(lock) << error;
    EXPECT_TRUE(lock->Created());
    EXPECT_TRUE(fs::exists(dir.Path("new.ini")));
  }
  EXPECT_FALSE(fs::exists(dir.Path("new.ini")));
  {
    auto lock = LockedFile::Acquire(dir.Path("new.ini"), true, 0ms, &error);
    ASSERT_TRUE(lock) << error;
    ASSERT_TRUE(lock->Replace("saved", &error)) << error;
  }
  EXPECT_EQ(Slurp(dir.Path("new.ini")), "saved");
  // Not asked to create: a missing file is refused, and nothing is made.
  EXPECT_FALSE(LockedFile::Acquire(dir.Path("none.ini"), false, 0ms, &error));
  EXPECT_NE(error.find("none.ini"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(dir.Path("none.ini")));
  // Not a regular file: refused before it is opened (a FIFO would block the open).
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(LockedFile::Acquire(dir.Path("fifo"), true, 0ms, &error));
  EXPECT_NE(error.find("FIFO"), std::string::npos) << error;
}

}  // namespace
}  // namespace sondrix
