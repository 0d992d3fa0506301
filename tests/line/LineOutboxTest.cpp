// The outbox between the local record and the line server: queued with the run in one transaction,
// emptied by run id (never doubling a run on the server), not held back by a run the server refuses,
// and emptied again by the uploader thread once a stopped server is back.
#include <gtest/gtest.h>

#include <QUuid>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LineOutbox.h"
#include "LineServer.h"
#include "LineTestServer.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "TempDir.h"

namespace sondrix::records {
namespace {

using sondrix::test::ScratchLineDatabase;
using sondrix::test::TempDir;
using RunRecord = sondrix::records::Run;

RunRecord MakeRun(int i) {
  RunRecord r;
  r.runId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  r.station = "station-1";
  r.operatorName = "wang";
  r.tester = "sim:0";
  r.serial2 = "AB-20261215#" + std::to_string(1000 + i);
  r.startedMs = 1'765'000'000'000 + i;
  r.endedMs = r.startedMs + 1;
  r.verdict = RunVerdict::Pass;
  for (int k = 0; k < kRunChannels; ++k) r.channels[static_cast<std::size_t>(k)].ch = k;
  r.events.push_back({r.startedMs, "page_written", "page 0", true});
  return r;
}

std::vector<std::string> Waiting(RecordStore& store) {
  std::string error;
  const auto ids = store.LineOutbox(0, error);
  EXPECT_TRUE(ids) << error;
  return ids.value_or(std::vector<std::string>{});
}

void Save(RecordStore& store, const RunRecord& run) {
  std::string error;
  ASSERT_TRUE(store.Save(run, error)) << error;
}

int RunsOnServer(const ScratchLineDatabase& db) { return db.Value("SELECT count(*) FROM runs").toInt(); }

TEST(LineOutbox, QueuesWithTheRunOnlyWithALineAndKeepsItsPlaceWhenSavedAgain) {
  TempDir dir;
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.PathText("r.sqlite"), RecordStore::Access::ReadWrite, error)) << error;
  Save(store, MakeRun(0));
  EXPECT_TRUE(Waiting(store).empty());  // no line server: nothing waits for one

  store.QueueForLine(true);
  const RunRecord a = MakeRun(1), b = MakeRun(2);
  Save(store, a);
  Save(store, b);
  Save(store, a);  // saved again by its run id: still waiting once, in its place
  EXPECT_EQ(Waiting(store), (std::vector<std::string>{a.runId, b.runId}));
  EXPECT_EQ(store.CountLineOutbox(error), 2);

  ASSERT_TRUE(store.LineUploaded({a.runId}, error)) << error;
  EXPECT_EQ(Waiting(store), std::vector<std::string>{b.runId});
  EXPECT_EQ(store.CountRuns(error), 3);  // leaving the outbox leaves the record alone
}

// The programs' writer thread queues what it saves when the station has a line server, and also
// what it imports from the fallback file of an earlier run of the program.
TEST(LineOutbox, TheWriterThreadQueuesWhatItSaves) {
  TempDir dir;
  const std::string path = dir.PathText("r.sqlite");
  std::vector<std::string> ids;
  {
    RecordWriter writer(path, std::chrono::milliseconds(2000), true);
    for (int i = 0; i < 3; ++i) {
      RunRecord run = MakeRun(i);
      ids.push_back(run.runId);
      writer.Submit(std::move(run));
    }
    writer.Flush();
    EXPECT_EQ(writer.Finish().leftOver, 0u);
  }
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
  EXPECT_EQ(Waiting(store), ids);
}

TEST(LineOutbox, SyncUploadsEachRunOnceAndEmptiesTheOutbox) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  TempDir dir;
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.PathText("r.sqlite"), RecordStore::Access::ReadWrite, error)) << error;
  store.QueueForLine(true);
  std::vector<RunRecord> runs;
  for (int i = 0; i < 120; ++i) runs.push_back(MakeRun(i));  // more than one batch
  for (const RunRecord& r : runs) Save(store, r);

  LineServer server(db.Url());
  LineSyncResult result = SyncLineOutbox(store, server);
  EXPECT_EQ(result.uploaded, 120);
  EXPECT_EQ(result.waiting, 0);
  EXPECT_EQ(result.problem, "");
  EXPECT_EQ(RunsOnServer(db), 120);

  // A run whose upload went through but whose answer was lost waits again: it leaves the outbox,
  // and the server keeps its one copy.
  Save(store, runs[7]);
  result = SyncLineOutbox(store, server);
  EXPECT_EQ(result.uploaded, 1);
  EXPECT_EQ(result.waiting, 0);
  EXPECT_EQ(RunsOnServer(db), 120);
  EXPECT_EQ(db.Value("SELECT count(DISTINCT run_id) FROM run_channels").toInt(), 120);
}

TEST(LineOutbox, ARunTheServerRefusesWaitsWithoutHoldingBackTheOthers) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  TempDir dir;
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.PathText("r.sqlite"), RecordStore::Access::ReadWrite, error)) << error;
  store.QueueForLine(true);
  RunRecord bad = MakeRun(0);
  bad.runId = "not-a-uuid";  // the server's run id is a UUID
  Save(store, bad);
  Save(store, MakeRun(1));
  Save(store, MakeRun(2));

  LineServer server(db.Url());
  const LineSyncResult result = SyncLineOutbox(store, server);
  EXPECT_EQ(result.uploaded, 2);
  EXPECT_EQ(result.waiting, 1);
  EXPECT_NE(result.problem.find("运行 not-a-uuid"), std::string::npos) << result.problem;
  EXPECT_EQ(Waiting(store), std::vector<std::string>{"not-a-uuid"});
  EXPECT_EQ(RunsOnServer(db), 2);
}

// Runs the line refuses as another's: one whose id another login already holds there, one under a
// station name not bound to this login. Both wait, the others go up, and the alarm names the taken
// run id first; once the administrator binds the name, that run goes too, and the taken one keeps
// waiting (the uploader's state says so for the window).
TEST(LineOutbox, RunsTheLineHoldsForAnotherStationWaitWithTheirAlarm) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  TempDir dir;
  const std::string path = dir.PathText("r.sqlite");
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
  store.QueueForLine(true);
  const RunRecord first = MakeRun(0);
  RunRecord unbound = MakeRun(1);
  unbound.station = "station-new";
  const RunRecord taken = MakeRun(2);
  const RunRecord last = MakeRun(3);
  for (const RunRecord& r : {first, unbound, taken, last}) Save(store, r);
  RunRecord forged = taken;
  forged.station = "station-2";
  LineServer forger(sondrix::test::AsRole(db.Url(), sondrix::test::kOtherStationRole));
  ASSERT_TRUE(forger.Upload({&forged, 1}).Ok());

  LineServer server(db.Url());
  LineSyncResult result = SyncLineOutbox(store, server);
  EXPECT_EQ(result.uploaded, 2);
  EXPECT_EQ(result.waiting, 2);
  EXPECT_EQ(result.fault, LineFault::RunTaken);
  EXPECT_NE(result.problem.find("运行 " + taken.runId + " 被拒绝：运行编号已被另一个工位占用"), std::string::npos)
      << result.problem;
  EXPECT_EQ(Waiting(store), (std::vector<std::string>{unbound.runId, taken.runId}));

  LineServer admin(db.AdminUrl());
  ASSERT_TRUE(admin.BindStation("station-new", sondrix::test::kStationRole).Ok());
  store.Close();
  LineUploader uploader(path, db.Url(), std::chrono::hours(1));
  ASSERT_TRUE(uploader.FlushFor(std::chrono::seconds(60)));
  const LineUploader::Status status = uploader.GetStatus();
  EXPECT_EQ(status.uploaded, 1);
  EXPECT_EQ(status.waiting, 1);
  EXPECT_EQ(status.fault, LineFault::RunTaken);
  EXPECT_NE(status.problem.find(taken.runId), std::string::npos) << status.problem;
  EXPECT_EQ(db.Value("SELECT station FROM runs WHERE run_id = '" + taken.runId + "'").toString().toStdString(),
            "station-2");
  EXPECT_EQ(RunsOnServer(db), 4);
}

TEST(LineOutbox, StatusLineText) {
  EXPECT_EQ(WaitingForLineText(0), "");
  EXPECT_EQ(WaitingForLineText(3), "3 条记录待上传");
}

// A station whose line server cannot be used hears of it at start, not only once a run has to wait.
// The retry period is an hour: a flush is one pass that starts now, not the next scheduled one.
TEST(LineUploader, NamesAnUnusableServerBeforeAnyRunWaits) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineUrl missing = db.Url();
  missing.database = "no_such_database";
  std::string error;
  const std::optional<LineUrl> refused = ParseLineUrl("postgresql://postgres@127.0.0.1:1/line", &error);
  ASSERT_TRUE(refused) << error;
  const struct {
    const char* name;
    LineUrl url;
    const char* problem;  // part of the status's problem; "" for none
    LineFault fault;
  } cases[] = {
      {"usable", db.Url(), "", LineFault::None},
      {"unreachable", *refused, "无法连接线服务器", LineFault::Unreachable},
      {"no_database", missing, "没有该数据库", LineFault::NoDatabase},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    LineUploader uploader(dir.PathText("r.sqlite"), c.url, std::chrono::hours(1));
    ASSERT_TRUE(uploader.FlushFor(std::chrono::seconds(60)));
    const LineUploader::Status status = uploader.GetStatus();
    EXPECT_EQ(status.waiting, 0);
    EXPECT_TRUE(status.passDone);
    EXPECT_EQ(status.fault, c.fault);
    if (*c.problem)
      EXPECT_NE(status.problem.find(c.problem), std::string::npos) << status.problem;
    else
      EXPECT_EQ(status.problem, "");
  }
}

// The server stops while units are recorded and starts again: the uploader keeps what waits, says
// so, and uploads it by itself once the server is back (no kick), each run exactly once.
TEST(LineUploader, ResumesByItselfAfterTheServerWasDown) {
  test::PrivateLineCluster cluster;
  ASSERT_TRUE(cluster.Ok());
  std::string error;
  const std::optional<LineUrl> url = ParseLineUrl(cluster.Url(), &error);
  ASSERT_TRUE(url) << error;
  TempDir dir;
  const std::string path = dir.PathText("r.sqlite");
  RecordStore store;  // the record writer's part, on this thread
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
  store.QueueForLine(true);

  LineUploader uploader(path, *url, std::chrono::milliseconds(500));
  for (int i = 0; i < 3; ++i) Save(store, MakeRun(i));
  uploader.Flush();
  EXPECT_EQ(uploader.GetStatus().waiting, 0) << uploader.GetStatus().problem;

  ASSERT_TRUE(cluster.Halt());
  for (int i = 3; i < 7; ++i) Save(store, MakeRun(i));
  uploader.Flush();
  LineUploader::Status status = uploader.GetStatus();
  EXPECT_EQ(status.waiting, 4);
  EXPECT_NE(status.problem.find("无法连接线服务器"), std::string::npos) << status.problem;
  EXPECT_EQ(status.fault, LineFault::Unreachable);
  EXPECT_EQ(WaitingForLineText(status.waiting), "4 条记录待上传");

  ASSERT_TRUE(cluster.Resume());
  // Not kicked: its own retry finds the server back. The bound only keeps a broken build from
  // hanging; how soon it resumes is the retry period, 2 s in the programs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (uploader.GetStatus().waiting != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  status = uploader.GetStatus();
  EXPECT_EQ(status.waiting, 0) << status.problem;
  EXPECT_EQ(status.uploaded, 7);
  EXPECT_EQ(status.problem, "");
  EXPECT_EQ(status.fault, LineFault::None);

  LineServer server(*url);
  QString sqlError;
  QVariant count;
  records::LineUrl admin = *url;
  ASSERT_TRUE(test::AdminExec(admin, QStringLiteral("SELECT count(*) FROM runs"), &sqlError, &count))
      << sqlError.toStdString();
  EXPECT_EQ(count.toInt(), 7);
}

}  // namespace
}  // namespace sondrix::records
