// The writer thread: saves off the caller's thread; what fails (a full disk, a read-only file system,
// a refused file) goes to a fallback file beside the record or in the state folder, in order, and
// is taken in when the record opens again; while no file takes it, it waits in memory and the
// writer says the station must stop. The full and read-only cases need a small tmpfs of their own
// (root); without it they are skipped.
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

#include "Fallback.h"
#include "RecordJson.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "RunEvents.h"
#include "StateHome.h"
#include "TempDir.h"

namespace sondrix::records {
namespace {

using sondrix::test::ScopedStateHome;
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
  // A run as the tracker settles it: every channel judged inside its limits (a kept run must be one
  // the programs could have recorded to be taken in).
  for (int k = 0; k < kRunChannels; ++k)
    r.channels[static_cast<std::size_t>(k)] = ChannelRecord{k, false, 0, 1000, 500, 500 + k, ChannelResult::Pass};
  r.events.push_back({r.startedMs, "page_written", std::string(eventBytes, 'x'), true});
  return r;
}

std::int64_t CountIn(const std::string& path) {
  RecordStore store;
  std::string error;
  if (!store.Open(path, RecordStore::Access::ReadOnly, error)) return -1;
  return store.CountRuns(error).value_or(-1);
}

// Runs in the file itself, without those a reader shows from the fallback files.
std::int64_t SavedIn(const std::string& path) {
  std::int64_t n = -1;
  {
    QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("saved"));
    c.setDatabaseName(QString::fromStdString(path));
    c.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (c.open()) {
      QSqlQuery q(c);
      if (q.exec(QStringLiteral("SELECT count(*) FROM runs")) && q.next()) n = q.value(0).toLongLong();
    }
    c.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("saved"));
  return n;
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
  ScopedStateHome state;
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
  EXPECT_EQ(s.unsaved, 0u);
  EXPECT_EQ(s.kept, 2u);
  EXPECT_EQ(s.keptIn, FallbackPath(db));
  EXPECT_FALSE(s.stopped);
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
  ScopedStateHome state;
  TempDir dir;
  const std::string db = dir.PathText("r.sqlite");
  std::string error;
  // Kept in both places, interleaved in time: they are taken in oldest first, before the new run.
  std::vector<RunRecord> beside, inState;
  for (int i = 0; i < GetParam(); ++i) (i % 2 ? inState : beside).push_back(MakeRun(1000 + i));
  ASSERT_TRUE(AppendJsonLines(FallbackPath(db), beside, error)) << error;
  ASSERT_TRUE(MakeFolders(state.Path() + "/sondrix"));
  ASSERT_TRUE(AppendJsonLines(StateFallbackPath(db), inState, error)) << error;
  {
    RecordWriter writer(db);
    writer.Submit(MakeRun(9));
    writer.Flush();
    EXPECT_EQ(writer.GetStatus().saved, GetParam() + 1);
  }
  EXPECT_EQ(CountIn(db), GetParam() + 1);
  EXPECT_FALSE(std::filesystem::exists(FallbackPath(db)));
  EXPECT_FALSE(std::filesystem::exists(StateFallbackPath(db)));
  // In the order they were made: the chain runs through them in that order.
  RecordStore store;
  ASSERT_TRUE(store.Open(db, RecordStore::Access::ReadOnly, error)) << error;
  std::vector<std::string> ids;
  ASSERT_TRUE(store.VerifyChain(error)) << error;
  RunQuery q;
  q.order = RunQuery::Order::OldestFirst;
  ASSERT_TRUE(store.ForEachRun(q, [&](const RunRecord& r) { ids.push_back(r.runId); }, error)) << error;
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(GetParam() + 1));
  EXPECT_EQ(ids.front(), "run-9");  // started before all the kept ones
  EXPECT_EQ(ids[1], "run-1000");
  EXPECT_EQ(ids.back(), "run-" + std::to_string(1000 + GetParam() - 1));
}

INSTANTIATE_TEST_SUITE_P(RecordWriter, FallbackImport, ::testing::Values(2, 300));

// A kept line that is no run of this program is set aside, and the writer says so until a person
// removes the quarantine file; the runs beside it are saved.
TEST(RecordWriter, SaysHowManyKeptLinesWereSetAsideAndWhere) {
  ScopedStateHome state;
  TempDir dir;
  const std::string db = dir.PathText("r.sqlite");
  RunRecord forged = MakeRun(2);
  forged.channels[0].reading = 123456789;
  std::string error;
  ASSERT_TRUE(AppendJsonLines(FallbackPath(db), {MakeRun(1), forged, MakeRun(3)}, error)) << error;
  {
    RecordWriter writer(db);
    writer.Flush();
    const RecordWriter::Status s = writer.GetStatus();
    EXPECT_EQ(s.saved, 2);
    EXPECT_EQ(s.quarantined, 1);
    EXPECT_EQ(s.quarantinedIn, db + ".quarantine.jsonl");
    EXPECT_EQ(s.problem, "");
  }
  EXPECT_EQ(CountIn(db), 2);
  // Still there at the next start; gone once the file is.
  {
    RecordWriter writer(db);
    writer.Flush();
    EXPECT_EQ(writer.GetStatus().quarantined, 1);
  }
  std::filesystem::remove(db + ".quarantine.jsonl");
  RecordWriter writer(db);
  writer.Flush();
  EXPECT_EQ(writer.GetStatus().quarantined, 0);
  EXPECT_EQ(writer.GetStatus().quarantinedIn, "");
}

TEST(RecordWriter, ARunThatCannotBeSavedHoldsBackTheRunsAfterItAndTheirOrderIsKept) {
  ScopedStateHome state;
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
  const std::int64_t before = SavedIn(db);
  EXPECT_EQ(CountIn(db), 5);  // a reader sees the kept ones too
  EXPECT_LE(before, 1);  // at most the run before the refused one
  EXPECT_EQ(s.unsaved, 0u);
  EXPECT_EQ(s.kept, static_cast<std::size_t>(5 - before));  // beside the record, in order
  EXPECT_EQ(FallbackRuns(FallbackPath(db)).size(), static_cast<std::size_t>(5 - before));
  EXPECT_NE(s.problem.find("refused for the test"), std::string::npos) << s.problem;

  exec(QStringLiteral("DROP TRIGGER refuse"));
  writer.Flush();
  s = writer.GetStatus();
  EXPECT_EQ(s.unsaved, 0u) << s.problem;
  EXPECT_EQ(s.kept, 0u) << s.problem;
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

void Fill(const std::string& file) {
  std::ofstream filler(file, std::ios::binary);
  const std::string block(4096, 'f');
  while (filler.write(block.data(), block.size())) {
  }
}

TEST_F(SmallDisk, AFullDiskSendsRunsToTheStateFolderUntilThereIsRoomAgain) {
  ScopedStateHome state;
  const std::string db = mountPoint + "/r.sqlite";
  RecordWriter writer(db, 3600s);  // retries only when asked
  writer.Submit(MakeRun(0));
  writer.Flush();
  ASSERT_EQ(writer.GetStatus().unsaved, 0u) << writer.GetStatus().problem;
  Fill(mountPoint + "/filler");
  for (int i = 1; i <= 20; ++i) writer.Submit(MakeRun(i, 8000));
  writer.Flush();
  RecordWriter::Status s = writer.GetStatus();
  EXPECT_EQ(s.unsaved, 0u);
  EXPECT_GE(s.kept, 19u);  // the first may still have found room
  // Beside the record while the room its closed connection gave back lasts, then the state folder.
  // How much room that is depends on SQLite: the close checkpoints and removes the write-ahead log
  // when it can, and how far the failed transactions had grown it depends on how the runs met the
  // writer's batches. When all came back, the runs may all fit beside the record, and a reader
  // cannot open the file until there is room again (it needs to make its shared-memory file).
  EXPECT_TRUE(s.keptIn == StateFallbackPath(db) || s.keptIn == FallbackPath(db)) << s.keptIn;
  EXPECT_FALSE(s.stopped);
  EXPECT_NE(s.problem.find("磁盘已满"), std::string::npos) << s.problem;
  EXPECT_EQ(FallbackRuns(FallbackPath(db)).size() + FallbackRuns(StateFallbackPath(db)).size(), s.kept);
  if (const std::int64_t saved = SavedIn(db); saved >= 0) {
    EXPECT_EQ(s.kept + static_cast<std::size_t>(saved), 21u);
    EXPECT_EQ(CountIn(db), 21);
  } else {
    EXPECT_EQ(s.keptIn, FallbackPath(db));
  }
  std::filesystem::remove(mountPoint + "/filler");
  writer.Flush();
  s = writer.GetStatus();
  EXPECT_EQ(s.unsaved + s.kept, 0u) << s.problem;
  EXPECT_EQ(s.problem, "");
  writer.Finish();
  EXPECT_EQ(CountIn(db), 21);
  EXPECT_FALSE(std::filesystem::exists(StateFallbackPath(db)));
  EXPECT_FALSE(std::filesystem::exists(FallbackPath(db)));
}

TEST_F(SmallDisk, WhenNoFileTakesARunItWaitsInMemoryAndTheStationStops) {
  // The state folder is on the same disk, which turns read-only.
  ScopedStateHome state(mountPoint + "/state");
  const std::string db = mountPoint + "/r.sqlite";
  {
    RecordWriter first(db);
    first.Submit(MakeRun(0));
    first.Flush();
  }
  ASSERT_TRUE(Remount(true));
  RecordWriter writer(db, 3600s);
  for (int i = 1; i <= 3; ++i) writer.Submit(MakeRun(i, 8000));
  writer.Flush();
  RecordWriter::Status s = writer.GetStatus();
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(s.unsaved, 3u);
  EXPECT_EQ(s.kept, 0u);
  EXPECT_NE(s.keepProblem, "");
  ASSERT_TRUE(Remount(false));
  writer.Flush();
  s = writer.GetStatus();
  EXPECT_FALSE(s.stopped);
  EXPECT_EQ(s.unsaved, 0u) << s.problem;
  writer.Finish();
  EXPECT_EQ(CountIn(db), 4);
}

TEST_F(SmallDisk, AReadOnlyFileSystemSendsRunsToTheStateFolderAndReadersStillSeeThem) {
  ScopedStateHome state;
  const std::string db = mountPoint + "/r.sqlite";
  {
    RecordWriter first(db);
    first.Submit(MakeRun(0));
    first.Flush();
  }
  ASSERT_TRUE(Remount(true));
  {
    RecordWriter writer(db, 3600s);
    for (int i = 1; i <= 3; ++i) writer.Submit(MakeRun(i));
    writer.Flush();
    const RecordWriter::Status s = writer.GetStatus();
    EXPECT_EQ(s.unsaved, 0u);
    EXPECT_EQ(s.kept, 3u);
    EXPECT_FALSE(s.refused);
    EXPECT_NE(s.problem.find("只读"), std::string::npos) << s.problem;
    EXPECT_EQ(s.problem.find("已损坏"), std::string::npos) << s.problem;
    const RecordWriter::FinishResult f = writer.Finish(50ms);
    EXPECT_EQ(f.leftOver, 3u);
    EXPECT_EQ(f.fallback, StateFallbackPath(db));
    EXPECT_EQ(f.error, "");
  }
  // Read on the read-only file system: the file is not called damaged, and the kept runs are there.
  EXPECT_EQ(CountIn(db), 4);
  ASSERT_TRUE(Remount(false));
  {
    RecordWriter writer(db, 3600s);
    writer.Flush();
    EXPECT_EQ(writer.GetStatus().saved, 3);
  }
  EXPECT_FALSE(std::filesystem::exists(StateFallbackPath(db)));
  EXPECT_EQ(CountIn(db), 4);
}

TEST_F(SmallDisk, AReadOnlyDatabaseRecoversWhenWritableAgain) {
  ScopedStateHome state;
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
  EXPECT_EQ(writer.GetStatus().kept, 1u);
  ASSERT_TRUE(Remount(false));
  writer.Submit(MakeRun(2));
  writer.Flush();
  EXPECT_EQ(writer.GetStatus().unsaved + writer.GetStatus().kept, 0u) << writer.GetStatus().problem;
  writer.Finish();
  EXPECT_EQ(CountIn(db), 3);
}

TEST(RecordWriter, WhenTheFolderBesideCannotTakeRunsTheStateFolderDoes) {
  ScopedStateHome state;
  TempDir dir;
  // A database in a folder that cannot be made (a file is in the way): every attempt fails.
  { std::ofstream(dir.PathText("blocker")) << "x"; }
  const std::string db = dir.PathText("blocker/r.sqlite");
  RecordWriter writer(db, 3600s);
  writer.Submit(MakeRun(1));
  writer.Flush();
  EXPECT_EQ(writer.GetStatus().unsaved, 0u);
  EXPECT_EQ(writer.GetStatus().kept, 1u);
  EXPECT_NE(writer.GetStatus().problem, "");
  const RecordWriter::FinishResult f = writer.Finish(50ms);
  EXPECT_EQ(f.leftOver, 1u);
  EXPECT_EQ(f.fallback, StateFallbackPath(db));
  EXPECT_EQ(f.error, "");
  EXPECT_EQ(FallbackRuns(f.fallback), std::vector<RunRecord>{MakeRun(1)});
  // The state folder and the fallback file are the operator's alone.
  EXPECT_EQ(std::filesystem::status(state.Path() + "/sondrix").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST(RecordWriter, WhenNoFileTakesARunExitSaysItIsLost) {
  TempDir dir;
  { std::ofstream(dir.PathText("blocker")) << "x"; }
  ScopedStateHome state(dir.PathText("blocker/state"));
  const std::string db = dir.PathText("blocker/r.sqlite");
  RecordWriter writer(db, 3600s);
  writer.Submit(MakeRun(1));
  writer.Flush();
  EXPECT_TRUE(writer.GetStatus().stopped);
  EXPECT_EQ(writer.GetStatus().unsaved, 1u);
  const RecordWriter::FinishResult f = writer.Finish(50ms);
  EXPECT_EQ(f.leftOver, 1u);
  EXPECT_EQ(f.fallback, "");
  EXPECT_NE(f.error, "");
}

}  // namespace
}  // namespace sondrix::records
