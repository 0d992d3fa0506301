// The guard every file read goes through: only regular files, at most 16 MiB, refused before they
// are opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "AtomicFile.h"
#include "FileGuard.h"
#include "TempDir.h"

namespace sondrix {
namespace {

namespace fs = std::filesystem;

// As large as it says, without taking the disk.
void Sparse(const fs::path& path, std::uintmax_t size) {
  std::ofstream{path};
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

TEST(FileGuard, OnlyRegularFilesWithinTheLimitAreRead) {
  test::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  std::ofstream(dir.Path("plain.ini"), std::ios::binary) << "[A]\r\nk=v\r\n";
  fs::create_directory(dir.Path("folder.ini"));
  ASSERT_EQ(::mkfifo(dir.Path("fifo.ini").c_str(), 0600), 0);  // opening it for reading would block
  fs::create_symlink(dir.Path("plain.ini"), dir.Path("link.ini"));
  fs::create_symlink("/dev/zero", dir.Path("zero.ini"));  // would read without end
  Sparse(dir.Path("big.ini"), kReadFileMaxBytes + 1);
  Sparse(dir.Path("limit.ini"), kReadFileMaxBytes);

  const struct {
    const char* name;
    bool read;
    const char* reason;  // the refusal says this
    std::size_t size;
  } cases[] = {
      {"plain.ini", true, "", 10},
      {"link.ini", true, "", 10},  // links are followed
      {"limit.ini", true, "", kReadFileMaxBytes},
      {"big.ini", false, "16777217 bytes", 0},
      {"folder.ini", false, "a folder", 0},
      {"fifo.ini", false, "a FIFO", 0},
      {"zero.ini", false, "a character device", 0},
      {"missing.ini", false, "No such file", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.Path(c.name);
    std::string bytes = "old", error;
    EXPECT_EQ(ReadRegularFile(path, bytes, &error), c.read) << error;
    EXPECT_EQ(CheckReadableFile(path).empty(), c.read);
    if (c.read) {
      EXPECT_EQ(bytes.size(), c.size);
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(bytes, "");
      EXPECT_NE(error.find(c.name), std::string::npos) << "names the file: " << error;
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      EXPECT_EQ(CheckReadableFile(path), error);
    }
  }
}

TEST(FileGuard, AFileThatGrowsPastTheLimitWhileOpenIsRefused) {
  test::TempDir dir;
  const fs::path path = dir.Path("growing.ini");
  std::ofstream(path) << "small";
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string bytes, error;
  ASSERT_TRUE(ReadOpenRegularFile(fd, path, bytes, &error)) << error;
  EXPECT_EQ(bytes, "small");
  ASSERT_EQ(::truncate(path.c_str(), kReadFileMaxBytes + 10), 0);
  EXPECT_FALSE(ReadOpenRegularFile(fd, path, bytes, &error));
  EXPECT_NE(error.find("16 MiB"), std::string::npos) << error;
  ::close(fd);
}

// A name is outside input: its bytes that are not text, and its control characters, are quoted
// escaped, never raw, whichever way the file was reached.
TEST(FileGuard, ANameThatIsNotTextIsQuotedEscaped) {
  test::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  fs::create_directory(dir.Path("\x1B[2J\xFF.ini"));
  const struct {
    const char* how;
    fs::path path;
    const char* shown;  // the message quotes this
    const char* raw;    // and never this
  } cases[] = {
      {"read, missing", dir.Path("bad\xFF\xFE.ini"), "bad\\xFF\\xFE.ini", "\xFF"},
      {"read, a folder", dir.Path("\x1B[2J\xFF.ini"), "\\x1B[2J\\xFF.ini", "\x1B"},
      {"write, missing folder", dir.Path("gone\xC0\r") / "out.ini", "gone\\xC0\\x0D", "\r"},
      {"lock, missing folder", dir.Path("gone\x07\xE5") / "p.ini", "gone\\x07\\xE5", "\x07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::string error;
    if (std::string_view(c.how).starts_with("read")) {
      std::string bytes;
      EXPECT_FALSE(ReadRegularFile(c.path, bytes, &error));
    } else if (std::string_view(c.how).starts_with("write")) {
      AtomicWriter out(c.path);
      EXPECT_FALSE(out.Ok() && out.Write("x") && out.Commit());
      error = out.Error();
    } else {
      EXPECT_FALSE(LockedFile::Acquire(c.path, true, std::chrono::milliseconds(0), &error));
    }
    EXPECT_NE(error.find(c.shown), std::string::npos) << error;
    EXPECT_EQ(error.find(c.raw), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace sondrix
