// The unit's scanned code in the record: stored, read back, searched, exported, covered by the
// hash chain without breaking the chains of files written before it existed, and counted as the
// unit in the period counts.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <sstream>

#include "RecordJson.h"
#include "RecordStore.h"
#include "TempDir.h"
#include "UnitCounts.h"

namespace sondrix::records {
namespace {

using RunRecord = sondrix::records::Run;
using sondrix::test::TempDir;
constexpr std::int64_t kCodeT0 = 1'765'000'000'000;  // 2025-12-06T05:46:40Z

// Builds a complete run so that equality after a round trip covers more than the code. Station,
// tester and serial 1 are the same in each run; tests tell runs apart by id, start, verdict,
// serial 2 and code.
RunRecord CodedRun(const std::string& id, std::int64_t started, RunVerdict verdict, const std::string& serial2,
                  const std::string& code = "") {
  RunRecord r;
  r.runId = id;
  r.station = "line-3";
  r.operatorName = "op";
  r.machine = 1;
  r.tester = "/dev/hidraw1";
  r.serial1 = "S1";
  r.serial2 = serial2;
  r.unitCode = code;
  r.startedMs = started;
  r.endedMs = started + 1000;
  r.verdict = verdict;
  for (int k = 0; k < kRunChannels; ++k) {
    ChannelRecord& c = r.channels[static_cast<std::size_t>(k)];
    c.ch = k;
    c.low = 600;
    c.high = 700;
    c.ref = 650;
    // Each channel gets its own reading within 600 to 700, so a swapped channel shows up; channel
    // 31 reads 650 + 31 = 681, the number the CSV checks look for.
    c.reading = 650 + k;
    c.result = ChannelResult::Pass;
  }
  r.events.push_back({started + 10, "page_written", "page 0", true});
  return r;
}

// Runs SQL on the file through a separate connection, past RecordStore, to stand for tampering, an
// older schema or another writer. It returns void because ASSERT_TRUE needs that, and callers
// close their store first by ending its scope.
void Exec(const std::string& path, const std::vector<QString>& statements) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exec"));
    db.setDatabaseName(QString::fromStdString(path));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    for (const QString& sql : statements) EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    db.close();
  }
  // The inner block has to end before this: Qt wants no QSqlDatabase or QSqlQuery left on a
  // connection when it is removed. Removing it also lets the next call use the name again.
  QSqlDatabase::removeDatabase(QStringLiteral("exec"));
}

// Keeps the order of the query, so callers that compare whole lists must ask for a fixed order. A
// nullopt gives an empty list.
std::vector<std::string> Ids(const std::optional<std::vector<RunRecord>>& runs) {
  std::vector<std::string> ids;
  if (runs)
    for (const RunRecord& r : *runs) ids.push_back(r.runId);
  return ids;
}

TEST(UnitCode, RoundTripsThroughStoreJsonTextAndCsv) {
  TempDir dir;
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.PathText("r.sqlite"), RecordStore::Access::ReadWrite, error)) << error;
  const RunRecord coded = CodedRun("a", kCodeT0, RunVerdict::Pass, "SN-1", "扫码-0001");
  const RunRecord plain = CodedRun("b", kCodeT0 + 1, RunVerdict::Fail, "SN-2");
  ASSERT_TRUE(store.Save(coded, error)) << error;
  ASSERT_TRUE(store.Save(plain, error)) << error;
  // Comparing the optional with a run also fails when no run was found, so no separate check is
  // needed.
  EXPECT_EQ(store.FindRun("a", error), coded);
  EXPECT_EQ(store.FindRun("b", error), plain);
  // Statistics read the code from their own table.
  RunQuery lean;
  lean.withIdentity = false;
  // The checks below go by index, so the order is fixed: coded starts at kCodeT0 and plain one
  // millisecond later.
  lean.order = RunQuery::Order::OldestFirst;
  const auto runs = store.Runs(lean, error);
  ASSERT_TRUE(runs) << error;
  ASSERT_EQ(runs->size(), 2u);
  EXPECT_EQ((*runs)[0].unitCode, "扫码-0001");
  EXPECT_EQ((*runs)[1].unitCode, "");

  const QByteArray line = RunJsonLine(coded);
  EXPECT_NE(line.indexOf("\"unit_code\":\"扫码-0001\""), -1) << line.constData();
  EXPECT_EQ(ParseRunJson(line), coded);
  // A line written before codes existed reads as a run without one.
  QByteArray old = RunJsonLine(plain);
  // The comma goes with the key, so what is left is still valid JSON. This works on plain because
  // its code is empty and the text to cut is therefore known exactly.
  old.replace("\"unit_code\":\"\",", "");
  // Without this, a change in how the line is written would make the replacement miss, and the
  // parse below would pass without having tried an old line.
  ASSERT_EQ(old.indexOf("unit_code"), -1);
  EXPECT_EQ(ParseRunJson(old), plain);

  std::ostringstream text;
  WriteRunText(text, coded);
  EXPECT_NE(text.str().find("\nunit_code 扫码-0001\n"), std::string::npos) << text.str();

  // The column goes last, so the existing columns keep their places.
  std::ostringstream wide, lng;
  WriteCsvHeader(wide, CsvShape::Wide);
  WriteCsvRun(wide, coded, CsvShape::Wide);
  WriteCsvHeader(lng, CsvShape::Long);
  WriteCsvRun(lng, coded, CsvShape::Long);
  // The line end is part of the searched text: it is what proves that unit_code is the last
  // column, in the header and in the rows.
  EXPECT_NE(wide.str().find(",ch31,ch31_result,unit_code\r\n"), std::string::npos);
  EXPECT_NE(wide.str().find(",681,PASS,扫码-0001\r\n"), std::string::npos) << wide.str();
  EXPECT_EQ(lng.str().substr(0, lng.str().find("\r\n")),
            "run_id,station,operator,machine,tester,serial_1,serial_2,fw_ver,started,ended,verdict,ch,masked,low,high,"
            "ref,reading,result,unit_code");
  // The long shape has a row per channel, and the code is repeated in it. This is channel 31:
  // masked 0, limits 600 and 700, reference 650, reading 681.
  EXPECT_NE(lng.str().find(",31,0,600,700,650,681,PASS,扫码-0001\r\n"), std::string::npos) << lng.str();
}

TEST(UnitCode, QueriesFindRunsByCodeOrByEitherSerialOrCode) {
  TempDir dir;
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.PathText("r.sqlite"), RecordStore::Access::ReadWrite, error)) << error;
  ASSERT_TRUE(store.Save(CodedRun("a", kCodeT0, RunVerdict::Pass, "SN-1", "C-1"), error)) << error;
  ASSERT_TRUE(store.Save(CodedRun("b", kCodeT0 + 1, RunVerdict::Pass, "C-1"), error)) << error;  // a serial that looks like it
  ASSERT_TRUE(store.Save(CodedRun("c", kCodeT0 + 2, RunVerdict::Pass, "SN-3", "C-3"), error)) << error;
  struct Case {
    const char* name;
    std::string code, unit;
    std::vector<std::string> ids;  // oldest first
  };
  // An empty code or unit puts no condition on the query. Run b has C-1 as serial 2 and no code,
  // so a search by code must leave it out while a search by unit finds it beside a. C-% would
  // match a and c if it were taken as a LIKE pattern.
  const Case cases[] = {
      {"CodeOnly", "C-1", "", {"a"}},
      {"UnitMatchesCodeAndSerial", "", "C-1", {"a", "b"}},
      {"UnitBySerial", "", "SN-3", {"c"}},
      {"UnknownCode", "C-9", "", {}},
      {"CodeIsNotAPattern", "C-%", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunQuery q;
    q.unitCode = c.code;
    q.unit = c.unit;
    q.order = RunQuery::Order::OldestFirst;
    EXPECT_EQ(Ids(store.Runs(q, error)), c.ids) << error;
  }
}

TEST(UnitCode, TheChainCoversTheCode) {
  TempDir dir;
  const std::string path = dir.PathText("r.sqlite");
  std::string error;
  struct Case {
    const char* name;
    QString sql;
    // The id of the run at which the chain must fail, or an empty text where it must hold.
    const char* broken;
  };
  // Both directions matter: emptying a code and giving one to a run saved without it must each
  // break the chain. So a run without a code can't simply be left out of the check when it is
  // given one later.
  const Case cases[] = {
      {"Untouched", QString(), ""},
      {"CodeChanged", QStringLiteral("UPDATE runs SET unit_code = 'C-X' WHERE run_id = 'a'"), "a"},
      {"CodeRemoved", QStringLiteral("UPDATE runs SET unit_code = '' WHERE run_id = 'a'"), "a"},
      {"CodeGivenToARunWithout", QStringLiteral("UPDATE runs SET unit_code = 'C-2' WHERE run_id = 'b'"), "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file for each case, so that one case's change can't break the chain of the next.
    TempDir each;
    const std::string file = each.PathText("r.sqlite");
    {
      RecordStore store;
      ASSERT_TRUE(store.Open(file, RecordStore::Access::ReadWrite, error)) << error;
      ASSERT_TRUE(store.Save(CodedRun("a", kCodeT0, RunVerdict::Pass, "SN-1", "C-1"), error)) << error;
      ASSERT_TRUE(store.Save(CodedRun("b", kCodeT0 + 1, RunVerdict::Pass, "SN-2"), error)) << error;
    }
    // The update goes past Save, so the chain values stored with the runs stay as they were and no
    // longer fit the changed code.
    if (!c.sql.isEmpty()) Exec(file, {c.sql});
    RecordStore store;
    ASSERT_TRUE(store.Open(file, RecordStore::Access::ReadOnly, error)) << error;
    const auto check = store.VerifyChain(error);
    ASSERT_TRUE(check) << error;
    EXPECT_EQ(check->broken, c.broken) << check->why;
  }
}

// A file as the program before codes left it (schema 6): its chain holds before and after the
// upgrade, and runs with codes saved after it go on from it.
TEST(UnitCode, AnOlderFileUpgradedKeepsItsChain) {
  TempDir dir;
  const std::string path = dir.PathText("v6.sqlite");
  std::string error;
  {
    RecordStore store;
    ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
    // Neither run has a code, so dropping the column below loses no value and the chain values
    // saved here must still hold without it.
    ASSERT_TRUE(store.Save(CodedRun("old-1", kCodeT0, RunVerdict::Pass, "SN-1"), error)) << error;
    ASSERT_TRUE(store.Save(CodedRun("old-2", kCodeT0 + 1, RunVerdict::Fail, "SN-2"), error)) << error;
  }
  // Back to schema 6: what migrations 7 to 9 added, taken out.
  Exec(path, {QStringLiteral("ALTER TABLE serial_issues DROP COLUMN digest"),
              QStringLiteral("ALTER TABLE serial_issues DROP COLUMN chain"),
              QStringLiteral("ALTER TABLE runs DROP COLUMN from_fallback"),
              QStringLiteral("DROP TRIGGER judged_unit_code"), QStringLiteral("DROP INDEX runs_unit_code"),
              QStringLiteral("ALTER TABLE runs DROP COLUMN unit_code"),
              QStringLiteral("ALTER TABLE judged DROP COLUMN unit_code"), QStringLiteral("PRAGMA user_version = 6")});
  // Makes sure the downgrade took hold before anything relies on it. In the statements above, the
  // trigger and the index go before the column, since SQLite refuses to drop a column that either
  // still uses.
  ASSERT_EQ(CheckRecordFile(path).schemaVersion, 6);
  {
    // Read as it is, the codes are all "" and the chain holds.
    RecordStore reader;
    // Opened read-only, the file stays at schema 6, so the chain check and both queries below have
    // to cope with tables that have no unit_code column.
    ASSERT_TRUE(reader.Open(path, RecordStore::Access::ReadOnly, error)) << error;
    const auto check = reader.VerifyChain(error);
    ASSERT_TRUE(check) << error;
    EXPECT_EQ(check->broken, "") << check->why;
    RunQuery byCode;
    byCode.unitCode = "C-1";
    EXPECT_EQ(Ids(reader.Runs(byCode, error)), std::vector<std::string>{}) << error;
    RunQuery lean;
    lean.withIdentity = false;
    // The statistics read must also work without the column in judged, and still return both runs.
    EXPECT_EQ(reader.Runs(lean, error)->size(), 2u) << error;
  }
  RecordStore store;
  // Opening for writing is what brings the schema up to date. The check compares with
  // LatestSchemaVersion and not a fixed number, so a later migration doesn't break this test.
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
  EXPECT_EQ(store.SchemaVersion(), RecordStore::LatestSchemaVersion());
  // This run has a code and follows two that have none, so the chain must carry on across the
  // change.
  ASSERT_TRUE(store.Save(CodedRun("new-1", kCodeT0 + 2, RunVerdict::Pass, "SN-3", "C-3"), error)) << error;
  const auto check = store.VerifyChain(error);
  ASSERT_TRUE(check) << error;
  EXPECT_EQ(check->broken, "") << check->why;
  // The count shows that the check went through the two old runs and the new one; an empty broken
  // alone would not say so.
  EXPECT_EQ(check->runs, 3);
  EXPECT_EQ(store.FindRun("old-1", error)->unitCode, "");
  EXPECT_EQ(store.FindRun("new-1", error)->unitCode, "C-3");
}

// Another program's insert (the triggers fill judged) still gives statistics the code.
TEST(UnitCode, JudgedRowsOfOtherWritersTakeTheCode) {
  TempDir dir;
  const std::string path = dir.PathText("r.sqlite");
  std::string error;
  {
    RecordStore store;
    ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
    ASSERT_TRUE(store.Save(CodedRun("a", kCodeT0, RunVerdict::Pass, "SN-1"), error)) << error;
  }
  // The table holds only run a, so this adds one copy of it, x, with code C-X and a start 5 ms
  // later. It writes nothing to judged itself.
  Exec(path, {QStringLiteral("INSERT INTO runs (run_id, station, operator, machine, tester, serial_1, serial_2, "
                             "started, ended, verdict, channels, unit_code) SELECT 'x', station, operator, machine, "
                             "tester, serial_1, serial_2, started + 5, ended, verdict, channels, 'C-X' FROM runs")});
  RecordStore store;
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadOnly, error)) << error;
  RunQuery lean;
  lean.withIdentity = false;
  const auto runs = store.Runs(lean, error);
  ASSERT_TRUE(runs) << error;
  ASSERT_EQ(runs->size(), 2u);
  // The query sets no order, so this relies on the newest run coming first by default: x starts at
  // kCodeT0 + 5 and a at kCodeT0.
  EXPECT_EQ((*runs)[0].unitCode, "C-X");
}

// Units are codes when the runs have them, else serial numbers 2; retests of units judged before the
// period are not first-pass.
TEST(UnitCode, CountsSinceATimeCountUnitsByCode) {
  TempDir dir;
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.PathText("r.sqlite"), RecordStore::Access::ReadWrite, error)) << error;
  // The period starts 100 seconds after kCodeT0, which leaves p1 before it and r1 to r6 inside.
  const std::int64_t since = kCodeT0 + 100'000;
  std::vector<RunRecord> runs = {
      // Before the period: unit C-OLD failed once.
      CodedRun("p1", kCodeT0, RunVerdict::Fail, "SN-9", "C-OLD"),
      // In it: C-OLD retested and passes; its serial 2 is one another code's unit shares (a tester
      // reused), so serial 2 alone would count them as one unit.
      CodedRun("r1", since + 1, RunVerdict::Pass, "SN-9", "C-OLD"),
      CodedRun("r2", since + 2, RunVerdict::Pass, "SN-9", "C-A"),
      // C-B fails first, then passes: passed by its latest run, not first-pass.
      CodedRun("r3", since + 3, RunVerdict::Fail, "SN-9", "C-B"),
      CodedRun("r4", since + 4, RunVerdict::Pass, "SN-9", "C-B"),
      // No code: counted by serial 2.
      CodedRun("r5", since + 5, RunVerdict::Pass, "SN-5"),
      CodedRun("r6", since + 6, RunVerdict::Fail, "SN-6"),
  };
  // Index 6 is r6, because p1 takes index 0. It is the only run of tester 2; the others keep
  // machine 1 from CodedRun.
  runs[6].machine = 2;
  ASSERT_TRUE(store.SaveAll(runs, error)) << error;

  struct Case {
    const char* name;
    std::optional<int> machine;
    int runs, units, passed, failed, firstPass;
  };
  // For all testers, r1 to r6 are six runs of five units: C-OLD, C-A, C-B, SN-5 and SN-6. The
  // latest run decides, so four passed and only SN-6 failed. First-pass are C-A and SN-5: C-B
  // failed in the period, and C-OLD was already judged in p1, which is looked at though it isn't
  // counted.
  const Case cases[] = {
      {"AllTesters", std::nullopt, 6, 5, 4, 1, 2},
      {"Tester1", 1, 5, 4, 4, 0, 2},
      {"Tester2", 2, 1, 1, 0, 1, 0},
      {"Tester7", 7, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnitCountQuery q;
    q.sinceMs = since;
    q.machine = c.machine;
    const auto counts = CountUnitsSince(store, q, error);
    ASSERT_TRUE(counts) << error;
    EXPECT_EQ(counts->runs, c.runs);
    EXPECT_EQ(counts->units, c.units);
    EXPECT_EQ(counts->passed, c.passed);
    EXPECT_EQ(counts->failed, c.failed);
    EXPECT_EQ(counts->firstPass, c.firstPass);
    // With no units there is no yield, rather than a yield of 0. Tester 2 has one unit and no
    // first pass, so its yield is present.
    EXPECT_EQ(counts->FirstPassYield().has_value(), c.units > 0);
  }
  // Every tester's counts from one read give what one query per tester gives.
  UnitCountQuery all;
  all.sinceMs = since;
  const auto perTester = CountUnitsPerTester(store, all, error);
  ASSERT_TRUE(perTester) << error;
  // Only testers 1 and 2 have runs in the period. Tester 7 gets no entry, which is why the lookups
  // below read a missing one as zero.
  EXPECT_EQ(perTester->size(), 2u);
  for (const Case& c : cases) {
    // The row for all testers has no single entry to compare with.
    if (!c.machine) continue;
    const auto it = perTester->find(*c.machine);
    EXPECT_EQ(it == perTester->end() ? 0 : it->second.units, c.units) << c.name;
    EXPECT_EQ(it == perTester->end() ? 0 : it->second.firstPass, c.firstPass) << c.name;
  }
  UnitCountQuery other;
  other.sinceMs = since;
  other.station = "line-9";
  // Every run here is from line-3, so line-9 has no units. This tests whether the optional is
  // empty, not whether the yield is zero.
  EXPECT_FALSE(CountUnitsSince(store, other, error)->FirstPassYield());
}

}  // namespace
}  // namespace sondrix::records
