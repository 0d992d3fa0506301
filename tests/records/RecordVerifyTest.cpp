// What `records verify` checks (RecordStore::VerifyRecord) against edits made to the file by another
// program: each edit that changes what the lists, the statistics or the serial ledger read is found,
// and a cut or rewritten tail is found through the heads kept from an earlier check.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <fstream>
#include <functional>

#include "RecordStore.h"
#include "SerialLedger.h"
#include "TempDir.h"

namespace sondrix::records {
namespace {

using VerifiedRun = sondrix::records::Run;
// Fixed base for all times here, so results don't depend on the clock: runs v-1 to v-3 start 1000,
// 2000 and 3000 after it, and the ledger issues are stamped 1, 2 and 3 after it.
constexpr std::int64_t kVerifyT0 = 1'765'000'000'000;

// Builds a complete run whose contents follow from its arguments alone. The serial comes from the
// id ("v-2" gives "SN-v-2"), which the forged run in the edit table relies on, and each run
// carries two events, which the event count in the test relies on.
VerifiedRun VerifiedRunAt(const std::string& id, std::int64_t started, RunVerdict verdict) {
  VerifiedRun r;
  r.runId = id;
  r.station = "line-3";
  r.operatorName = "li";
  r.machine = 1;
  r.serial2 = "SN-" + id;
  r.startedMs = started;
  r.endedMs = started + 50;
  r.verdict = verdict;
  for (int k = 0; k < kRunChannels; ++k)
    r.channels[static_cast<std::size_t>(k)] = ChannelRecord{k, false, 100, 900, 500, 500, ChannelResult::Pass};
  // A failed run needs a channel that explains it: channel 2 reads 950 against its 900 and is
  // marked High, while the others stay at 500 and pass.
  if (verdict == RunVerdict::Fail) {
    r.channels[2].reading = 950;
    r.channels[2].result = ChannelResult::High;
  }
  r.events.push_back({started + 1, "page_written", "page 0", true});
  r.events.push_back({started + 2, "params_written", "serial_2_issued=" + r.serial2, true});
  return r;
}

// Statements run through a connection of their own, as another program (sqlite3) would.
void EditWith(const std::string& path, const std::vector<std::string>& statements) {
  {
    // The inner block makes the query and the connection handle go out of scope before
    // removeDatabase, since Qt warns about a connection still in use and breaks its queries if it
    // is removed earlier. The connection has its own name so that it doesn't replace the default
    // one.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("verify-edit"));
    db.setDatabaseName(QString::fromStdString(path));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    // A failing statement is reported with its SQL and the remaining ones still run. An UPDATE or
    // DELETE that matches no row counts as success here, so the ids in the statements must fit the
    // rows the test wrote.
    for (const std::string& sql : statements) EXPECT_TRUE(q.exec(QString::fromStdString(sql))) << sql << ": " << q.lastError().text().toStdString();
    q.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("verify-edit"));
}

// The first page of table `name`, filled with bytes no b-tree page has (the file closed, its log
// checkpointed into it).
void SpoilPageOf(const std::string& path, const char* name) {
  int page = 0, pageSize = 0;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("verify-page"));
    db.setDatabaseName(QString::fromStdString(path));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    // Moves everything in the write-ahead log into the main file and empties the log. Otherwise a
    // newer copy of the page in the log could be read in place of the bytes spoiled below.
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA page_size")) && q.next());
    pageSize = q.value(0).toInt();
    // SQLite keeps the number of a table's topmost b-tree page in sqlite_master; for a small table
    // that may be its only page.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(QLatin1String(name))) && q.next());
    page = q.value(0).toInt();
    q.finish();
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("verify-page"));
  // Page 1 holds the file header and the schema. Spoiling it would damage the whole database
  // rather than one table.
  ASSERT_GT(page, 1);
  // Opening for both input and output keeps the existing contents; output alone would truncate the
  // file.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  // Pages are numbered from 1, so with a page size of 4096, page 5 starts at byte 16384.
  f.seekp(static_cast<std::streamoff>(page - 1) * pageSize);
  // A b-tree page header takes 8 or 12 bytes and begins with the page type, so 64 bytes cover all
  // of it; 0x7f is not a valid type.
  const std::string junk(64, '\x7f');
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// The one finding a case is sorted under. The last two mean that the file agrees with itself but
// no longer contains a head noted earlier.
enum class Found { Nothing, Integrity, Chain, Orphans, Ledger, RunsHeadLost, LedgerHeadLost };

struct VerifyEdit {
  const char* name;
  // Runs while no store or ledger of the test is open on the file.
  std::function<void(const std::string& path)> edit;
  Found found;
  const char* said;  // a part of what the check says ("" = nothing to say)
};

void Sql(const std::string& path, std::vector<std::string> statements) { EditWith(path, statements); }

// The statements count on the file the test writes: runs 1 to 3, of which run 2 failed, and ledger
// rows 1 to 3. Cases expecting Nothing mark what may change without a finding, such as the outcome
// of an issue noted after it was made.
const VerifyEdit kVerifyEdits[] = {
    {"Untouched", [](const std::string&) {}, Found::Nothing, ""},
    {"JudgedVerdictFlipped",
     [](const std::string& p) { Sql(p, {"UPDATE judged SET verdict = 'PASS' WHERE verdict = 'FAIL'"}); }, Found::Chain,
     "统计数据"},
    {"JudgedStationChanged", [](const std::string& p) { Sql(p, {"UPDATE judged SET station = 'line-9' WHERE run = 1"}); },
     Found::Chain, "统计数据"},
    {"JudgedSerialChanged", [](const std::string& p) { Sql(p, {"UPDATE judged SET serial_2 = 'SN-x' WHERE run = 2"}); },
     Found::Chain, "统计数据"},
    {"JudgedUnitCodeChanged", [](const std::string& p) { Sql(p, {"UPDATE judged SET unit_code = 'C-9' WHERE run = 2"}); },
     Found::Chain, "统计数据"},
    {"OrphanJudgedRow",
     [](const std::string& p) {
       // Copies a real judged row but points it at run 101, which doesn't exist, so the missing
       // run is what gives it away.
       Sql(p, {"INSERT INTO judged (started, run, station, serial_2, verdict, limit_set, readings, unit_code) "
               "SELECT started + 1, run + 100, station, serial_2, 'PASS', limit_set, readings, unit_code FROM judged "
               "WHERE run = 1"});
     },
     Found::Orphans, "judged"},
    {"OrphanEvent",
     [](const std::string& p) {
       Sql(p, {"INSERT INTO events (run, seq, at, kind, detail, ok) VALUES (999, 0, 0, 'page_written', 'x', 1)"});
     },
     Found::Orphans, "events"},
    {"OrphanOutboxEntry",
     [](const std::string& p) { Sql(p, {"INSERT INTO line_outbox (run_id, queued) VALUES ('ghost', 0)"}); },
     Found::Orphans, "line_outbox"},
    {"LastRunDeleted",
     [](const std::string& p) {
       // The events and the queue entry go along with the run, because left behind they would
       // count as orphans, which rank before a lost head. Runs 1 and 2 still form an unbroken
       // chain, so only the head kept from before shows the loss.
       Sql(p, {"DELETE FROM events WHERE run = 3", "DELETE FROM line_outbox WHERE run_id = 'v-3'",
               "DELETE FROM runs WHERE id = 3"});
     },
     Found::RunsHeadLost, ""},
    {"LastRunRewrittenWithItsDigestAndChain",
     [](const std::string& p) {
       // The queue is left alone, as the forged run takes the same id, v-3, and an entry for it
       // still has its run.
       Sql(p, {"DELETE FROM events WHERE run = 3", "DELETE FROM runs WHERE id = 3"});
       // Saved again through the program's own code: digest and chain as they would be.
       RecordStore store;
       std::string error;
       ASSERT_TRUE(store.Open(p, RecordStore::Access::ReadWrite, error)) << error;
       // Same id and start time as the deleted run, so the changed serial is what makes the new
       // chain value differ from the kept head.
       VerifiedRun forged = VerifiedRunAt("v-3", kVerifyT0 + 3000, RunVerdict::Pass);
       forged.serial2 = "SN-v-2";  // the unit of the failed run, passed
       ASSERT_TRUE(store.Save(forged, error)) << error;
     },
     Found::RunsHeadLost, ""},
    {"MiddleRunDeleted",
     [](const std::string& p) { Sql(p, {"DELETE FROM events WHERE run = 2", "DELETE FROM runs WHERE id = 2"}); },
     Found::Chain, ""},
    {"LedgerRowDeleted", [](const std::string& p) { Sql(p, {"DELETE FROM serial_issues WHERE id = 1"}); }, Found::Ledger,
     "链不相接"},
    {"LedgerRowEdited",
     [](const std::string& p) { Sql(p, {"UPDATE serial_issues SET serial = CAST('AB#0009' AS BLOB) WHERE id = 2"}); },
     Found::Ledger, "哈希不符"},
    {"LedgerNumberEdited", [](const std::string& p) { Sql(p, {"UPDATE serial_issues SET number = 1 WHERE id = 3"}); },
     Found::Ledger, "哈希不符"},
    {"LastLedgerRowDeleted", [](const std::string& p) { Sql(p, {"DELETE FROM serial_issues WHERE id = 3"}); },
     Found::LedgerHeadLost, ""},
    {"OutcomeNotedLater",
     [](const std::string& p) { Sql(p, {"UPDATE serial_issues SET outcome = 'WRITTEN' WHERE id = 1"}); }, Found::Nothing,
     ""},
    {"PageOfJudgedSpoiled", [](const std::string& p) { SpoilPageOf(p, "judged"); }, Found::Integrity, ""},
    {"PageOfTheLedgerSpoiled", [](const std::string& p) { SpoilPageOf(p, "serial_issues"); }, Found::Integrity, ""},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const VerifyEdit& e, std::ostream* os) { *os << e.name; }

class VerifyEdits : public ::testing::TestWithParam<VerifyEdit> {};

// Each case writes a fresh file, checks that it holds and keeps both heads, applies its edit, then
// checks again with those heads passed in.
TEST_P(VerifyEdits, AreFoundAndTheUntouchedFileHolds) {
  const VerifyEdit& e = GetParam();
  sondrix::test::TempDir dir;
  const std::string path = dir.PathText("r.sqlite");
  std::string error;
  {
    RecordStore store;
    store.QueueForLine(true);
    ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
    // Run 2 is the failed one, which the verdict edit and the forged run depend on.
    for (int i = 1; i <= 3; ++i)
      ASSERT_TRUE(store.Save(VerifiedRunAt("v-" + std::to_string(i), kVerifyT0 + 1000 * i,
                                           i == 2 ? RunVerdict::Fail : RunVerdict::Pass),
                             error))
          << error;
    SerialLedger ledger;
    ASSERT_TRUE(ledger.Open(path, error)) << error;
    for (int i = 1; i <= 3; ++i)
      ASSERT_EQ(ledger.Allocate("AB", 0, LedgerUnit{"line-3", "v-" + std::to_string(i), ""}, kVerifyT0 + i, 16).outcome,
                SerialLedger::Outcome::Issued);
  }
  // The heads as an earlier check printed them.
  std::string runsHead, ledgerHead;
  {
    RecordStore store;
    ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadOnly, error)) << error;
    const std::optional<RecordStore::RecordCheck> before = store.VerifyRecord(error);
    ASSERT_TRUE(before) << error;
    // Without a file that holds before the edit, a later finding could not be put down to the
    // edit.
    ASSERT_TRUE(before->holds()) << before->chain.why << before->orphans << before->ledger.why << before->integrity;
    EXPECT_EQ(before->chain.runs, 3);
    // Three runs with two events each.
    EXPECT_EQ(before->chain.events, 6);
    EXPECT_EQ(before->ledger.rows, 3);
    runsHead = before->chain.lastChain;
    ledgerHead = before->ledger.head;
    ASSERT_EQ(runsHead.size(), 32u);
    ASSERT_EQ(ledgerHead.size(), 32u);
  }
  e.edit(path);
  // A failed ASSERT inside an edit or its helpers only leaves that function, so the test has to
  // stop here itself or it would judge a file that was not edited as meant.
  if (HasFatalFailure()) return;

  RecordStore store;
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadOnly, error)) << error;
  const std::optional<RecordStore::RecordCheck> check = store.VerifyRecord(error, runsHead, ledgerHead);
  ASSERT_TRUE(check) << error;
  // One edit can cause several findings, and the first in this order counts. Damaged pages come
  // first, and a break comes before a lost head, since a lost head says something of its own only
  // when the chain is otherwise whole.
  const Found found = !check->integrity.empty()         ? Found::Integrity
                      : !check->chain.broken.empty()    ? Found::Chain
                      : !check->orphans.empty()         ? Found::Orphans
                      : check->ledger.broken != 0       ? Found::Ledger
                      : !check->chain.reached           ? Found::RunsHeadLost
                      : !check->ledger.reached          ? Found::LedgerHeadLost
                                                        : Found::Nothing;
  EXPECT_EQ(found, e.found) << check->integrity << " | " << check->chain.why << " | " << check->orphans << " | "
                            << check->ledger.why;
  // The messages are joined so that a case need not name the part that speaks; an empty expected
  // text matches whatever is said.
  const std::string said = check->integrity + check->chain.why + check->orphans + check->ledger.why;
  EXPECT_NE(said.find(e.said), std::string::npos) << said;
  // holds() stays true when only a head is lost, so a caller that passes heads must also look at
  // `reached` for the runs and for the ledger.
  EXPECT_EQ(check->holds(), e.found == Found::Nothing || e.found == Found::RunsHeadLost || e.found == Found::LedgerHeadLost);
}

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(RecordStore, VerifyEdits, ::testing::ValuesIn(kVerifyEdits),
                         [](const ::testing::TestParamInfo<VerifyEdit>& i) { return std::string(i.param.name); });

// A ledger recorded before its chain existed is chained when the file is brought up to date, and
// holds from then on, new issues after it.
TEST(VerifyLedger, IssuesRecordedBeforeTheChainAreChainedByTheUpgrade) {
  sondrix::test::TempDir dir;
  const std::string path = dir.PathText("r.sqlite");
  std::string error;
  ASSERT_TRUE(RecordStore::CreateAtVersion(path, 8, error)) << error;
  // The casts matter because a plain literal would be stored as text, and SQLite never treats a
  // text value as equal to a blob.
  EditWith(path, {"INSERT INTO serial_issues (head, number, serial, station, run_id, serial_1, issued) "
                  "VALUES (CAST('AB' AS BLOB), 1, CAST('AB#0001' AS BLOB), 's', '', '', 1)",
                  "INSERT INTO serial_issues (head, number, serial, station, run_id, serial_1, issued) "
                  "VALUES (CAST('AB' AS BLOB), 2, CAST('AB#0002' AS BLOB), 's', '', '', 2)"});
  {
    // The ledger opens the old file for writing before the store below opens it read-only.
    SerialLedger ledger;
    ASSERT_TRUE(ledger.Open(path, error)) << error;
    const SerialLedger::Answer a = ledger.Allocate("AB", 0, LedgerUnit{"s", "", ""}, kVerifyT0, 16);
    ASSERT_EQ(a.outcome, SerialLedger::Outcome::Issued) << a.error;
    // Numbering carries on from the two older rows, 1 and 2, rather than starting again.
    EXPECT_EQ(a.issue.serial, "AB#0003");
  }
  RecordStore store;
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadOnly, error)) << error;
  // No earlier heads are passed, so this checks only that the file agrees with itself.
  const std::optional<RecordStore::RecordCheck> check = store.VerifyRecord(error);
  ASSERT_TRUE(check) << error;
  EXPECT_TRUE(check->holds()) << check->ledger.why;
  // The two inserted rows and the one issued after them.
  EXPECT_EQ(check->ledger.rows, 3);
}

}  // namespace
}  // namespace sondrix::records
