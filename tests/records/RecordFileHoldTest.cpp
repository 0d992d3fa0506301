// A program's hold on its record file: what it does beside its own connection never loosens another
// program's, and a record that leaves its path while open (removed, moved, its folder too, replaced)
// is noticed before anything more is written into it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <filesystem>
#include <functional>

#include "Fallback.h"
#include "RecordJson.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "SerialLedger.h"
#include "StateHome.h"
#include "TempDir.h"

namespace sondrix::records {
namespace {

namespace fs = std::filesystem;
using sondrix::test::ScopedStateHome;
using sondrix::test::TempDir;
using namespace std::chrono_literals;

Run HoldRun(int i) {
  Run r;
  r.runId = "hold-" + std::to_string(i);
  r.station = "s";
  r.operatorName = "o";
  r.startedMs = 1'765'000'000'000 + i;
  r.endedMs = r.startedMs + 1;
  r.verdict = RunVerdict::Pass;
  // Judged inside its limits on every channel, as a kept run must be to be taken in again.
  for (int k = 0; k < kRunChannels; ++k)
    r.channels[static_cast<std::size_t>(k)] = ChannelRecord{k, false, 0, 1000, 500, 500 + k, ChannelResult::Pass};
  return r;
}

// Another program opens the record, reads it and closes it, as `sondrix-cli records list` would.
// Finding itself the last connection, SQLite in that program would checkpoint and delete the
// write-ahead log. A child process, so its locks are its own; it touches nothing but SQLite.
void AnotherProgramReadsAndCloses(const std::string& path) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "SELECT count(*) FROM runs", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ::_exit(rc == SQLITE_OK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Whether another process finds this one holding a lock on `path`, as SQLite does on its record for
// as long as a connection is open. A child process: F_GETLK reports no lock of the asking process.
bool ThisProgramHoldsALockOn(const std::string& path) {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid == parent;
    ::_exit(held ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::int64_t RowsIn(const std::string& path) {
  sqlite3* db = nullptr;
  std::int64_t n = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* q = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM runs", -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
      n = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
  }
  sqlite3_close(db);
  return n;
}

// What a program does beside its writer's connection to the same file: the header check before an
// open, a reader (the records window, statistics), a second writer (the serial ledger, the outbox).
struct Look {
  const char* name;
  std::function<void(const std::string&)> take;
};

class SecondLook : public testing::TestWithParam<Look> {};

TEST_P(SecondLook, LeavesThisProgramsHoldSoAnotherProgramNeverDeletesTheLogUnderIt) {
  TempDir dir;
  const std::string path = dir.PathText("r.sqlite");
  RecordStore writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, RecordStore::Access::ReadWrite, error)) << error;
  ASSERT_TRUE(writer.Save(HoldRun(1), error)) << error;
  ASSERT_TRUE(fs::exists(path + "-wal"));
  ASSERT_TRUE(ThisProgramHoldsALockOn(path));

  GetParam().take(path);
  // Closing any descriptor of the file would have dropped every lock the process holds on it, and a
  // program closing the file next would take itself for the last one and delete the log under this
  // one.
  EXPECT_TRUE(ThisProgramHoldsALockOn(path));
  AnotherProgramReadsAndCloses(path);
  // The other program saw this one still holding the file and left the log alone, so what this one
  // commits next lands in the log every program reads.
  EXPECT_TRUE(fs::exists(path + "-wal"));
  EXPECT_TRUE(fs::exists(path + "-shm"));
  ASSERT_TRUE(writer.Save(HoldRun(2), error)) << error;
  AnotherProgramReadsAndCloses(path);
  EXPECT_EQ(RowsIn(path), 2);
  writer.Close();
  EXPECT_EQ(RowsIn(path), 2);
}

INSTANTIATE_TEST_SUITE_P(
    RecordFileHold, SecondLook,
    testing::Values(Look{"HeaderCheck", [](const std::string& p) { CheckRecordFile(p); }},
                    Look{"Reader",
                         [](const std::string& p) {
                           RecordStore reader;
                           std::string e;
                           EXPECT_TRUE(reader.Open(p, RecordStore::Access::ReadOnly, e)) << e;
                         }},
                    Look{"SecondWriter",
                         [](const std::string& p) {
                           RecordStore other;
                           std::string e;
                           EXPECT_TRUE(other.Open(p, RecordStore::Access::ReadWrite, e)) << e;
                         }},
                    Look{"SerialLedger",
                         [](const std::string& p) {
                           SerialLedger ledger;
                           std::string e;
                           EXPECT_TRUE(ledger.Open(p, e)) << e;
                         }}),
    [](const testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

// What happens to the record while the writer has it open, and whether it is back afterwards.
struct Departure {
  const char* name;
  std::function<void(const fs::path& folder, const fs::path& file)> act;
  const char* said;                // in the problem the writer reports
  bool besideTakesRuns;            // the fallback file beside the record can be written
  std::function<void(const fs::path& folder, const fs::path& file)> undo;  // null: it stays gone
};

class RecordLeavesItsPath : public testing::TestWithParam<Departure> {};

TEST_P(RecordLeavesItsPath, TheWriterKeepsItsRunsElsewhereAndStopsTheStation) {
  ScopedStateHome state;
  TempDir dir;
  const fs::path folder = dir.Path("line");
  const fs::path file = folder / "r.sqlite";
  const Departure& d = GetParam();
  RecordWriter writer(file.string(), 3600s);
  writer.Submit(HoldRun(1));
  writer.Flush();
  ASSERT_EQ(writer.GetStatus().saved, 1);

  d.act(folder, file);
  writer.Submit(HoldRun(2));
  writer.Flush();
  RecordWriter::Status s = writer.GetStatus();
  EXPECT_TRUE(s.lost);
  EXPECT_TRUE(s.stopped) << "the station takes no next unit";
  EXPECT_NE(s.problem.find(d.said), std::string::npos) << s.problem;
  EXPECT_EQ(s.unsaved, 0u);
  EXPECT_EQ(s.kept, 1u);
  EXPECT_EQ(s.keptIn, d.besideTakesRuns ? FallbackPath(file.string()) : StateFallbackPath(file.string()));

  // Nothing is made anew in its place while it is gone: a fresh empty record would hide the loss.
  writer.Flush();
  EXPECT_TRUE(writer.GetStatus().lost);
  EXPECT_FALSE(fs::exists(file));

  if (d.undo) {
    d.undo(folder, file);
    writer.Flush();
    s = writer.GetStatus();
    EXPECT_FALSE(s.lost);
    EXPECT_FALSE(s.stopped);
    EXPECT_EQ(s.kept, 0u);
    EXPECT_EQ(RowsIn(file.string()), 2);
  }
  writer.Finish(100ms);
}

void RemoveRecordFiles(const fs::path& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
}

INSTANTIATE_TEST_SUITE_P(
    RecordFileHold, RecordLeavesItsPath,
    testing::Values(
        Departure{"FileRemoved", [](const fs::path&, const fs::path& f) { RemoveRecordFiles(f); }, "移走或删除", true,
                  nullptr},
        Departure{"FileMovedAndBack",
                  [](const fs::path& d, const fs::path& f) { fs::rename(f, d / "elsewhere.sqlite"); },
                  "移走或删除", true,
                  [](const fs::path& d, const fs::path& f) { fs::rename(d / "elsewhere.sqlite", f); }},
        Departure{"FolderRemoved", [](const fs::path& d, const fs::path&) { fs::remove_all(d); }, "文件夹", false,
                  nullptr},
        Departure{"FolderMovedAndBack",
                  [](const fs::path& d, const fs::path&) { fs::rename(d, d.string() + "-old"); }, "文件夹", false,
                  [](const fs::path& d, const fs::path&) { fs::rename(d.string() + "-old", d); }}),
    [](const testing::TestParamInfo<Departure>& info) { return std::string(info.param.name); });

TEST(RecordFileHold, ARecordReplacedWhileOpenIsNoticedAndTheRunGoesIntoTheOneNowThere) {
  ScopedStateHome state;
  TempDir dir;
  const std::string file = dir.PathText("r.sqlite");
  const std::string other = dir.PathText("other.sqlite");
  {
    RecordStore s;
    std::string error;
    ASSERT_TRUE(s.Open(other, RecordStore::Access::ReadWrite, error)) << error;
  }
  RecordWriter writer(file, 3600s);
  writer.Submit(HoldRun(1));
  writer.Flush();
  fs::rename(other, file);
  writer.Submit(HoldRun(2));
  writer.Flush();
  // The save found another file at the path and kept the run beside it; at the next attempt the record
  // now there takes it in, and nothing of the file it replaced.
  writer.Flush();
  EXPECT_FALSE(writer.GetStatus().lost);
  EXPECT_EQ(RowsIn(file), 1);
  std::string error;
  RecordStore reader;
  ASSERT_TRUE(reader.Open(file, RecordStore::Access::ReadOnly, error)) << error;
  EXPECT_TRUE(reader.FindRun("hold-2", error).has_value());
  writer.Finish(100ms);
}

TEST(RecordFileHold, NoSerialNumberIsIssuedIntoARecordThatWasRemoved) {
  TempDir dir;
  const std::string file = dir.PathText("r.sqlite");
  SerialLedger ledger;
  std::string error;
  ASSERT_TRUE(ledger.Open(file, error)) << error;
  ASSERT_EQ(ledger.Allocate("SN", 0, {"s", "", ""}, 1, 16).outcome, SerialLedger::Outcome::Issued);
  RemoveRecordFiles(file);
  const SerialLedger::Answer a = ledger.Allocate("SN", 0, {"s", "", ""}, 2, 16);
  EXPECT_EQ(a.outcome, SerialLedger::Outcome::Failed);
  EXPECT_NE(a.error.find("移走或删除"), std::string::npos) << a.error;
}

}  // namespace
}  // namespace sondrix::records
