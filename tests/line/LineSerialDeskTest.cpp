// The line's serial numbers asked on a thread of their own: numbers and outcomes reach the real
// line server as before; testers sharing the desk each get the answer to their own request; a
// silent server leaves the caller within its bound, with a refusal and nothing issued; and an
// answer that comes after the caller gave up is never taken for the next request (the number it
// brought is skipped, never issued twice). Against a real PostgreSQL (LineTestServer.h).
#include <gtest/gtest.h>

#include <QUuid>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LineSerialDesk.h"
#include "LineServer.h"
#include "LineTestServer.h"
#include "LineUrl.h"
#include "SilentListener.h"

namespace sondrix {
namespace {

using test::RunsTableLock;
using test::ScratchLineDatabase;
using NoAnswer = LineSerialDesk::NoAnswer;

std::string NewRun() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

std::string Outcome(const ScratchLineDatabase& db, const std::string& serial) {
  return db.Value("SELECT outcome FROM serial_issues WHERE serial = '" + serial + "'").toString().toStdString();
}

TEST(LineSerialDesk, IssuesNumbersAndRecordsTheirOutcomesOnTheLine) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineSerialDesk desk(db.Url(), "station-a", false);
  const std::string run = NewRun();

  const LineSerialDesk::IssueReply first = desk.Issue("AB-20261215#0000", true, run);
  ASSERT_EQ(first.noAnswer, NoAnswer::None);
  ASSERT_EQ(first.issued.refusal, "");
  EXPECT_EQ(first.issued.text, "AB-20261215#0001");
  ASSERT_TRUE(first.last);
  EXPECT_EQ(first.last->runId, run);
  EXPECT_EQ(desk.Outcome(*first.last, true).noAnswer, NoAnswer::None);

  const LineSerialDesk::IssueReply second = desk.Issue("AB-20261215#0000", true, run);
  ASSERT_TRUE(second.last);
  EXPECT_EQ(second.issued.text, "AB-20261215#0002");
  EXPECT_NE(second.tag, first.tag);
  EXPECT_EQ(desk.Outcome(*second.last, false).error, "");

  // A number typed by hand that the line issued before for another run is refused, naming its
  // first issue.
  const LineSerialDesk::IssueReply typed = desk.Issue("AB-20261215#0001", false, NewRun());
  EXPECT_EQ(typed.noAnswer, NoAnswer::None);
  EXPECT_NE(typed.issued.refusal, "");
  EXPECT_EQ(typed.status.fault, records::LineFault::AlreadyIssued);
  ASSERT_TRUE(typed.first);
  EXPECT_EQ(typed.first->station, "station-a");
  EXPECT_FALSE(typed.last);

  EXPECT_EQ(Outcome(db, "AB-20261215#0001"), "WRITTEN");
  EXPECT_EQ(Outcome(db, "AB-20261215#0002"), "FAILED");
  EXPECT_EQ(desk.OutcomesLeft(), 0u);
  EXPECT_FALSE(desk.Stop(std::chrono::seconds(5)).abandoned);
  // Stopped: a caller is refused at once, never left waiting.
  EXPECT_EQ(desk.Issue("AB-20261215#0000", true, run).noAnswer, NoAnswer::Stopped);
}

// Testers of one station on their own threads, all through one desk at once: each reply belongs to
// the request that asked (its run), and no number is given twice.
TEST(LineSerialDesk, TestersSharingTheDeskEachGetTheirOwnAnswer) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineSerialDesk desk(db.Url(), "station-a", false);
  constexpr int kTesters = 3;
  constexpr int kUnits = 4;
  std::vector<std::vector<LineSerialDesk::IssueReply>> replies(kTesters);
  std::vector<std::vector<std::string>> runs(kTesters);
  std::vector<std::thread> testers;
  for (int t = 0; t < kTesters; ++t) {
    for (int u = 0; u < kUnits; ++u) runs[t].push_back(NewRun());
    testers.emplace_back([&, t] {
      for (int u = 0; u < kUnits; ++u) {
        replies[t].push_back(desk.Issue("CD-#0000", true, runs[t][u]));
        if (replies[t].back().last) (void)desk.Outcome(*replies[t].back().last, true);
      }
    });
  }
  for (std::thread& t : testers) t.join();
  std::set<std::string> serials;
  for (int t = 0; t < kTesters; ++t)
    for (int u = 0; u < kUnits; ++u) {
      const LineSerialDesk::IssueReply& r = replies[t][u];
      ASSERT_EQ(r.noAnswer, NoAnswer::None);
      ASSERT_TRUE(r.last);
      EXPECT_EQ(r.last->runId, runs[t][u]);
      EXPECT_EQ(r.issued.text, r.last->serial);
      EXPECT_TRUE(serials.insert(r.issued.text).second) << r.issued.text << " issued twice";
    }
  EXPECT_EQ(db.Value("SELECT count(*) FROM serial_issues WHERE outcome = 'WRITTEN'").toInt(), kTesters * kUnits);
}

// A server that takes the connection and never answers: every request is refused within the
// caller's bound, whether it is the one stuck in the login or one queued behind it; a caller whose
// thread ends (its cancel flag) stops waiting at once; the desk's own stop gives up on the login.
TEST(LineSerialDesk, SilentServerRefusesWithinTheBound) {
  test::SilentListener silent;
  ASSERT_NE(silent.Port(), 0);
  std::string error;
  std::optional<records::LineUrl> url = records::ParseLineUrl(
      "postgresql://" + std::string(test::kStationRole) + "@127.0.0.1:" + std::to_string(silent.Port()) + "/line", &error);
  ASSERT_TRUE(url) << error;
  url->timeoutMs = 2000;  // the login's own time-out: longer than the caller waits
  LineSerialDesk desk(*url, "station-a", false, std::chrono::milliseconds(200));

  for (const char* which : {"stuck in the login", "queued behind it"}) {
    SCOPED_TRACE(which);
    const LineSerialDesk::IssueReply r = desk.Issue("AB-#0000", true, "");
    EXPECT_EQ(r.noAnswer, NoAnswer::TimedOut);
    EXPECT_EQ(r.issued.text, "");
    EXPECT_FALSE(r.last);
  }
  const std::atomic<bool> linkStopping{true};
  EXPECT_EQ(desk.Issue("AB-#0000", true, "", &linkStopping).noAnswer, NoAnswer::Stopped);
  records::SerialIssue someIssue;
  someIssue.id = 1;
  EXPECT_EQ(desk.Outcome(someIssue, true).noAnswer, NoAnswer::TimedOut);

  const Worker::Stopped stopped = desk.Stop(std::chrono::milliseconds(0));
  EXPECT_TRUE(stopped.abandoned);
  // The outcome never reached the server, and the owner can tell.
  EXPECT_EQ(desk.OutcomesLeft(), 1u);
}

// The server is held up (another session locks the counters) past the caller's bound: the request
// is refused; the one queued behind it, given up too, never reaches the server; once the server
// goes on, the late number is marked as never written and the next request gets the one after it.
TEST(LineSerialDesk, LateAnswerIsNeverTakenForTheNextRequest) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  records::LineUrl url = db.Url();
  url.timeoutMs = 30000;  // the server waits on the lock; only the caller gives up
  LineSerialDesk desk(url, "station-a", false, std::chrono::milliseconds(1500));
  // Connected before the lock, so what is held up is the statement.
  const LineSerialDesk::IssueReply warm = desk.Issue("OTHER-#0000", true, "");
  ASSERT_EQ(warm.noAnswer, NoAnswer::None) << warm.issued.refusal;

  RunsTableLock lock(db.AdminUrl(), QStringLiteral("desk-counter-lock"), "serial_counters");
  ASSERT_TRUE(lock.Held()) << lock.Error();
  const std::string lateRun = NewRun();
  const std::string queuedRun = NewRun();
  const LineSerialDesk::IssueReply late = desk.Issue("AB-#0000", true, lateRun);
  EXPECT_EQ(late.noAnswer, NoAnswer::TimedOut);
  const LineSerialDesk::IssueReply queued = desk.Issue("AB-#0000", true, queuedRun);
  EXPECT_EQ(queued.noAnswer, NoAnswer::TimedOut);
  lock.Release();
  ASSERT_TRUE(desk.WaitIdle(std::chrono::seconds(30)));

  const std::string nextRun = NewRun();
  const LineSerialDesk::IssueReply next = desk.Issue("AB-#0000", true, nextRun);
  ASSERT_EQ(next.noAnswer, NoAnswer::None) << next.issued.refusal;
  ASSERT_TRUE(next.last);
  EXPECT_EQ(next.issued.text, "AB-#0002");
  EXPECT_EQ(next.last->runId, nextRun);
  EXPECT_EQ(desk.Outcome(*next.last, true).noAnswer, NoAnswer::None);

  EXPECT_EQ(db.Value("SELECT run_id::text FROM serial_issues WHERE serial = 'AB-#0001'").toString().toStdString(), lateRun);
  EXPECT_EQ(Outcome(db, "AB-#0001"), "FAILED");
  EXPECT_EQ(Outcome(db, "AB-#0002"), "WRITTEN");
  EXPECT_EQ(db.Value("SELECT count(*) FROM serial_issues WHERE serial LIKE 'AB-%'").toInt(), 2);
  EXPECT_EQ(db.Value("SELECT count(*) FROM serial_issues WHERE run_id::text = '" + queuedRun + "'").toInt(), 0);
}

}  // namespace
}  // namespace sondrix
