// The tester lock on the device node: one holder across processes, users and environments, and no
// file left behind. A plain file stands in for the hidraw node (no real tester here).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "TempDir.h"
#include "TesterLock.h"

namespace sondrix {
namespace {

constexpr uid_t kNobody = 65534;

// Runs `body` in a child process with its own XDG_RUNTIME_DIR and, when this test runs as root, as
// another user; the child's exit status is what `body` returns (255 when the user switch failed).
int InOtherProgram(const std::filesystem::path& runtimeDir, bool otherUser, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    if (otherUser && (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0))
      ::_exit(255);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TesterLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.Path("dev");
    std::filesystem::create_directories(root);
    node = root / "hidraw3";
    std::ofstream(node).put('\0');
    // Readable by everyone, as the udev rule's ACL makes the node readable by the seat's user.
    std::filesystem::permissions(node, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    std::filesystem::permissions(root.parent_path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(root, std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    ::setenv("XDG_RUNTIME_DIR", (root / "run-a").c_str(), 1);
  }
  test::TempDir dir;
  std::filesystem::path root;
  std::filesystem::path node;
};

TEST_F(TesterLockTest, SecondHolderInTheSameProgramIsRefusedUntilTheFirstLetsGo) {
  std::string error;
  auto first = TesterLock::Acquire(node, error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(TesterLock::Acquire(node, error), nullptr);
  EXPECT_EQ(error, node.string() + " is in use by another Sondrix program");
  EXPECT_TRUE(IsTesterInUse(error));
  first.reset();
  EXPECT_NE(TesterLock::Acquire(node, error), nullptr) << error;
}

TEST_F(TesterLockTest, AnotherProgramWithItsOwnRuntimeDirAndUserFindsItInUse) {
  const bool asRoot = ::geteuid() == 0;
  std::string error;
  auto held = TesterLock::Acquire(node, error);
  ASSERT_NE(held, nullptr) << error;
  const auto tryLock = [this] {
    std::string e;
    if (TesterLock::Acquire(node, e)) return 0;
    return IsTesterInUse(e) ? 1 : 2;
  };
  EXPECT_EQ(InOtherProgram(root / "run-b", false, tryLock), 1);
  if (asRoot) {
    EXPECT_EQ(InOtherProgram(root / "run-b", true, tryLock), 1) << "a root program and a user's share the node";
  }
  held.reset();
  EXPECT_EQ(InOtherProgram(root / "run-b", asRoot, tryLock), 0) << "free once the holder closed it";
}

TEST_F(TesterLockTest, LeavesNoFileBehind) {
  const auto count = [this] {
    return std::distance(std::filesystem::recursive_directory_iterator(root),
                         std::filesystem::recursive_directory_iterator());
  };
  const auto before = count();
  {
    std::string error;
    auto lock = TesterLock::Acquire(node, error);
    ASSERT_NE(lock, nullptr) << error;
    EXPECT_EQ(count(), before);
  }
  EXPECT_EQ(count(), before);
}

TEST_F(TesterLockTest, NodeThatCannotBeOpenedSaysWhy) {
  std::string error;
  EXPECT_EQ(TesterLock::Acquire((root / "hidraw9").string(), error), nullptr);
  EXPECT_NE(error.find("无法打开"), std::string::npos) << error;
  if (::geteuid() == 0) {
    std::filesystem::permissions(node, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const int r = InOtherProgram(root / "run-b", true, [this] {
      std::string e;
      return !TesterLock::Acquire(node, e) && e.rfind("没有访问 ", 0) == 0 && e.find("packaging/70-sondrix.rules") != std::string::npos ? 0 : 1;
    });
    EXPECT_EQ(r, 0);
  }
}

}  // namespace
}  // namespace sondrix
