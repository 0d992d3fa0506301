// The writer thread: saves off the caller's thread, keeps and retries what fails (a full disk, a
// read-only file system), says why, and leaves what is still unsaved at exit in the fallback file.
// The full and read-only cases need a small tmpfs of their own (root); without it they are skipped.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <fstream>
#include <iterator>
#include <thread>

#include "RecordJson.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "RunEvents.h"
#include "TempDir.h"

namespace sondrix::records {
namespace {

using sondrix::test::TempDir;
using RunRecord = sondrix::records::Run;
using namespace std::chrono_literals;

RunRecord MakeRun(int i, std::size_t eventBytes = 20) {
  RunRecord r;
  r.runId = "run-" + std::to_string(i);
  r.station = "s";
  r.operatorName = "o";
  r.startedMs = 1'765'000'000'000 + i;
  r.endedMs = r.startedMs + 1;
  r.verdict = RunVerdict::Pass;
  for (int k = 0; k < kRunChannels; ++k) r.channels[static_cast<std::size_t>(k)].ch = k;
  r.events.push_back({r.startedMs, "page_written", std::string(eventBytes, 'x'), true});
  return r;
}

std::int64_t CountIn(const std::string& path) {
  RecordStore store;
  std::string error;
  if (!store.Open(path, RecordStore::Access::ReadOnly, error)) return -1;
  return store.CountRuns(error).value_or(-1);
}

std::vector<RunRecord> FallbackRuns(const std::string& path) {
  std::vector<RunRecord> runs;
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return runs;
  while (!f.atEnd())
    if (auto r = ParseRunJson(f.readLine().trimmed())) runs.push_back(*r);
  return runs;
}

TEST(RecordWriter, SavesRunsAndSaysNothingIsWrong) {
  TempDir dir;
  const std::string db = dir.PathText("r.sqlite");
  RecordWriter writer(db);
  for (int i = 0; i < 5; ++i) writer.Submit(MakeRun(i));
  writer.Flush();
  const RecordWriter::Status s = writer.GetStatus();
  EXPECT_EQ(s.unsaved, 0u);
  EXPECT_EQ(s.saved, 5);
  EXPECT_EQ(s.problem, "");
  const RecordWriter::FinishResult f = writer.Finish();
  EXPECT_EQ(f.leftOver, 0u);
  EXPECT_EQ(f.fallback, "");
  EXPECT_EQ(CountIn(db), 5);
  EXPECT_FALSE(std::filesystem::exists(FallbackPath(db)));
}

TEST(RecordWriter, PostedReadsRunOnTheWriterThreadWithTheStore) {
  TempDir dir;
  RecordWriter writer(dir.PathText("r.sqlite"));
  writer.Submit(MakeRun(1));
  std::thread::id seen;
  std::int64_t count = -1;
  writer.Post([&](RecordStore* store) {
    seen = std::this_thread::get_id();
    std::string error;
    if (store) count = store->CountRuns(error).value_or(-1);
  });
  writer.Flush();
  EXPECT_NE(seen, std::this_thread::get_id());
  EXPECT_EQ(count, 1);
}

TEST(RecordWriter, AForeignFileIsNeverWrittenAndItsRunsGoToTheFallback) {
  TempDir dir;
  const std::string db = dir.PathText("r.sqlite");
  { std::ofstream(db, std::ios::binary) << "PK\x03\x04 a zip, not records"; }
  const std::string before = std::string(std::istreambuf_iterator<char>(std::ifstream(db, std::ios::binary).rdbuf()), {});
  RecordWriter writer(db);
  writer.Submit(MakeRun(1));
  writer.Submit(MakeRun(2));
  writer.Flush();
  const RecordWriter::Status s = writer.GetStatus();
  EXPECT_TRUE(s.refused);
  EXPECT_EQ(s.unsaved, 2u);
  EXPECT_NE(s.problem.find("不是 Sondrix 记录文件"), std::string::npos) << s.problem;
  const RecordWriter::FinishResult f = writer.Finish(100ms);
  EXPECT_EQ(f.leftOver, 2u);
  EXPECT_EQ(f.fallback, FallbackPath(db));
  EXPECT_EQ(f.error, "");
  EXPECT_EQ(FallbackRuns(f.fallback), (std::vector<RunRecord>{MakeRun(1), MakeRun(2)}));
  const std::string after = std::string(std::istreambuf_iterator<char>(std::ifstream(db, std::ios::binary).rdbuf()), {});
  EXPECT_EQ(after, before);
}

// A few runs, and more than one transaction takes at a time.
class FallbackImport : public ::testing::TestWithParam<int> {};

TEST_P(FallbackImport, RunsLeftInTheFallbackAreSavedWhenTheDatabaseOpensAgain) {
  TempDir dir;
  const std::string db = dir.PathText("r.sqlite");
  std::string error;
  std::vector<RunRecord> left;
  for (int i = 0; i < GetParam(); ++i) left.push_back(MakeRun(1000 + i));
  ASSERT_TRUE(AppendJsonLines(FallbackPath(db), left, error)) << error;
  {
    RecordWriter writer(db);
    writer.Submit(MakeRun(9));
    writer.Flush();
    EXPECT_EQ(writer.GetStatus().saved, GetParam() + 1);
  }
  EXPECT_EQ(CountIn(db), GetParam() + 1);
  EXPECT_FALSE(std::filesystem::exists(FallbackPath(db)));
}

INSTANTIATE_TEST_SUITE_P(RecordWriter, FallbackImport, ::testing::Values(2, 300));

TEST(RecordWriter, ARunThatCannotBeSavedHoldsBackTheRunsAfterItAndTheirOrderIsKept) {
  TempDir dir;
  const std::string db = dir.PathText("r.sqlite");
  {
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.Open(db, RecordStore::Access::ReadWrite, error)) << error;
  }
  auto exec = [&](const QString& sql) {
    {
      QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exec"));
      c.setDatabaseName(QString::fromStdString(db));
      ASSERT_TRUE(c.open());
      QSqlQuery q(c);
      EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
      c.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("exec"));
  };
  exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON runs WHEN NEW.run_id = 'run-2' "
                      "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END"));
  RecordWriter writer(db, 3600s);
  for (int i = 1; i <= 5; ++i) writer.Submit(MakeRun(i));
  writer.Flush();
  RecordWriter::Status s = writer.GetStatus();
  const std::int64_t before = CountIn(db);
  EXPECT_LE(before, 1);  // at most the run before the refused one
  EXPECT_EQ(s.unsaved, static_cast<std::size_t>(5 - before));
  EXPECT_NE(s.problem.find("refused for the test"), std::string::npos) << s.problem;

  exec(QStringLiteral("DROP TRIGGER refuse"));
  writer.Flush();
  s = writer.GetStatus();
  EXPECT_EQ(s.unsaved, 0u) << s.problem;
  EXPECT_EQ(s.problem, "");
  writer.Finish();
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(db, RecordStore::Access::ReadOnly, error)) << error;
  std::vector<std::string> ids;
  RunQuery q;
  q.order = RunQuery::Order::OldestFirst;
  ASSERT_TRUE(store.ForEachRun(q, [&](const RunRecord& r) { ids.push_back(r.runId); }, error)) << error;
  EXPECT_EQ(ids, (std::vector<std::string>{"run-1", "run-2", "run-3", "run-4", "run-5"}));
}

// A tmpfs of its own, so the test can fill it or make it read-only.
class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    mountPoint = dir.PathText("disk");
    std::filesystem::create_directory(mountPoint);
    if (::geteuid() != 0 || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
      GTEST_SKIP() << "needs root to mount a tmpfs";
    mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
  }
  bool Remount(bool readOnly) {
    return ::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0), "size=1m") == 0;
  }

  TempDir dir;
  std::string mountPoint;
  bool mounted = false;
};

TEST_F(SmallDisk, AFullDiskKeepsRunsInMemoryUntilThereIsRoomAgain) {
  const std::string db = mountPoint + "/r.sqlite";
  RecordWriter writer(db, 3600s);  // retries only when asked
  writer.Submit(MakeRun(0));
  writer.Flush();
  ASSERT_EQ(writer.GetStatus().unsaved, 0u) << writer.GetStatus().problem;
  // Fill what is left of the disk.
  {
    std::ofstream filler(mountPoint + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }
  for (int i = 1; i <= 20; ++i) writer.Submit(MakeRun(i, 8000));
  writer.Flush();
  RecordWriter::Status s = writer.GetStatus();
  EXPECT_GT(s.unsaved, 0u);
  EXPECT_NE(s.problem.find("full"), std::string::npos) << s.problem;
  std::filesystem::remove(mountPoint + "/filler");
  writer.Flush();
  s = writer.GetStatus();
  EXPECT_EQ(s.unsaved, 0u) << s.problem;
  EXPECT_EQ(s.problem, "");
  writer.Finish();
  EXPECT_EQ(CountIn(db), 21);
}

TEST_F(SmallDisk, AReadOnlyDatabaseRaisesTheAlarmAndExitLeavesTheRunsInTheFallback) {
  const std::string db = mountPoint + "/r.sqlite";
  {
    RecordWriter first(db);
    first.Submit(MakeRun(0));
    first.Flush();
  }
  ASSERT_TRUE(Remount(true));
  RecordWriter writer(db, 3600s);
  for (int i = 1; i <= 3; ++i) writer.Submit(MakeRun(i));
  writer.Flush();
  RecordWriter::Status s = writer.GetStatus();
  EXPECT_EQ(s.unsaved, 3u);
  EXPECT_FALSE(s.refused);
  EXPECT_NE(s.problem, "");
  // The fallback cannot go beside a read-only database either: the writer says so.
  RecordWriter::FinishResult f = writer.Finish(50ms);
  EXPECT_EQ(f.leftOver, 3u);
  EXPECT_NE(f.error, "");
  ASSERT_TRUE(Remount(false));
}

TEST_F(SmallDisk, AReadOnlyDatabaseRecoversWhenWritableAgain) {
  const std::string db = mountPoint + "/r.sqlite";
  {
    RecordWriter first(db);
    first.Submit(MakeRun(0));
    first.Flush();
  }
  ASSERT_TRUE(Remount(true));
  RecordWriter writer(db, 3600s);
  writer.Submit(MakeRun(1));
  writer.Flush();
  EXPECT_EQ(writer.GetStatus().unsaved, 1u);
  ASSERT_TRUE(Remount(false));
  writer.Flush();
  EXPECT_EQ(writer.GetStatus().unsaved, 0u) << writer.GetStatus().problem;
  writer.Finish();
  EXPECT_EQ(CountIn(db), 2);
}

TEST(RecordWriter, UnsavedRunsAtExitGoToTheFallbackFile) {
  TempDir dir;
  // A database in a folder that cannot be made (a file is in the way): every attempt fails.
  { std::ofstream(dir.PathText("blocker")) << "x"; }
  const std::string db = dir.PathText("blocker/r.sqlite");
  RecordWriter writer(db, 3600s);
  writer.Submit(MakeRun(1));
  writer.Flush();
  EXPECT_EQ(writer.GetStatus().unsaved, 1u);
  EXPECT_NE(writer.GetStatus().problem, "");
  const RecordWriter::FinishResult f = writer.Finish(50ms);
  EXPECT_EQ(f.leftOver, 1u);
  EXPECT_EQ(f.fallback, db + ".unsaved.jsonl");
  EXPECT_NE(f.error, "");  // beside it is no better: the fallback says why it failed too
}

}  // namespace
}  // namespace sondrix::records
