// The record store on real SQLite files: round trips, queries, refused files left as they were,
// migration from the first schema, two processes on one file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <fstream>
#include <iterator>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

#include "RecordJson.h"
#include "RecordStore.h"
#include "TempDir.h"

namespace sondrix::records {
namespace {

// Inside a test body plain `Run` would name testing::Test::Run.
using RunRecord = sondrix::records::Run;

using sondrix::test::TempDir;
// The tests add offsets in milliseconds to it. kT0 + 123, for instance, is the instant the JSON
// test expects as 05:46:40.123Z.
constexpr std::int64_t kT0 = 1'765'000'000'000;  // 2025-12-06T05:46:40Z

// Channel k gets low -5-k, high 65535-k, ref 700+k and reading 690+k, so no two channels are alike
// and a mix-up of channels or fields shows. Channel 4, for example, is -9, 65531, 704 and 694. The
// CSV tests expect these figures, the firmware version 258 and the texts literally, and the
// first-schema test inserts the same identity by hand: a change here must be made there too.
RunRecord MakeRun(const std::string& id, std::int64_t started, RunVerdict verdict, const std::string& serial2 = "SN-1") {
  RunRecord r;
  r.runId = id;
  r.station = "line-3";
  r.operatorName = "王工";
  r.machine = 2;
  r.tester = "/dev/hidraw3";
  r.serial1 = "S1";
  r.serial2 = serial2;
  r.fwVer = 258;
  r.startedMs = started;
  r.endedMs = started + 4321;
  r.verdict = verdict;
  for (int k = 0; k < kRunChannels; ++k) {
    ChannelRecord& c = r.channels[static_cast<std::size_t>(k)];
    c.ch = k;
    c.low = -5 - k;
    c.high = 65535 - k;
    c.ref = 700 + k;
    c.reading = 690 + k;
    c.result = ChannelResult::Pass;
  }
  // Masked, yet it keeps its reading of 694: a mask does not erase what was measured, and the CSV
  // test expects both the number and the word MASKED.
  r.channels[4].masked = true;
  r.channels[4].result = ChannelResult::Masked;
  r.channels[5].reading.reset();  // not judged: the result stays as the tracker leaves it
  r.channels[5].result = ChannelResult::Masked;
  // The reading 696 lies inside this channel's limits of -11 to 65529, so High can only come back
  // if the stored result is given as saved and not worked out again from the reading.
  r.channels[6].result = ChannelResult::High;
  // One event with its flag true and one with it false, so both values make the round trip. The
  // EventChanged case of the chain tests relies on the false one: its UPDATE sets every flag of
  // the run to 1 and alters only this event.
  r.events.push_back({started + 10, "config_loaded", "a.ini sha256=00ff", true});
  r.events.push_back({started + 20, "page_written", "page 0", false});
  return r;
}

// Starts from a default query and lets the caller change just the fields a case is about, so that
// a query can be written in place in the parameter tables below.
RunQuery With(std::function<void(RunQuery&)> set) {
  RunQuery q;
  set(q);
  return q;
}

// What a read without identity gives of a run.
RunRecord Lean(const RunRecord& run) {
  // What is not copied stays at its default. A read without identity is compared with this as a
  // whole, not field by field.
  RunRecord lean;
  lean.serial2 = run.serial2;
  lean.unitCode = run.unitCode;
  lean.startedMs = run.startedMs;
  lean.verdict = run.verdict;
  lean.channels = run.channels;
  return lean;
}

// Runs SQL on the file through a connection of its own, as another program would.
void Exec(const std::string& path, const QString& sql) {
  {
    // Qt wants no QSqlDatabase or QSqlQuery of a connection left alive when removeDatabase is
    // called, so both live in this inner block. The connection name is fixed, so one call has to
    // end before the next begins.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exec"));
    db.setDatabaseName(QString::fromStdString(path));
    // An ASSERT in a helper returns from the helper only; the calling test runs on with the
    // failure recorded.
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("exec"));
}

// Reads in binary, so the comparison is of the exact bytes. A file that cannot be opened gives an
// empty string, which is why ForeignFiles asserts that its first copy is not empty before
// comparing with it.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RecordStore, SavesAndReadsBackARunWhole) {
  TempDir dir;
  RecordStore store;
  std::string error;
  // The folder "sub" does not exist yet: opening for writing has to create it along with the file.
  ASSERT_TRUE(store.Open(dir.PathText("sub/records.sqlite"), RecordStore::Access::ReadWrite, error)) << error;
  EXPECT_EQ(store.SchemaVersion(), RecordStore::LatestSchemaVersion());
  RunRecord run = MakeRun("aaaa-1", kT0, RunVerdict::Fail);
  RunRecord noFw = MakeRun("bbbb-2", kT0 + 1, RunVerdict::None);
  // No firmware version and no events: the optional parts of a run have to come back as absent,
  // not as a zero or a stray event.
  noFw.fwVer.reset();
  noFw.events.clear();
  ASSERT_TRUE(store.Save(run, error)) << error;
  ASSERT_TRUE(store.Save(noFw, error)) << error;
  EXPECT_EQ(store.FindRun("aaaa-1", error), run);
  EXPECT_EQ(store.FindRun("bbbb", error), noFw);  // a unique prefix is enough
  EXPECT_FALSE(store.FindRun("cccc", error));
  // Without events the run is whole but its events.
  RunQuery q;
  // Without this the newest run comes first, and index 0 below would be bbbb-2 instead of aaaa-1.
  q.order = RunQuery::Order::OldestFirst;
  const auto runs = store.Runs(q, error);
  ASSERT_TRUE(runs) << error;
  ASSERT_EQ(runs->size(), 2u);
  RunRecord withoutEvents = run;
  withoutEvents.events.clear();
  EXPECT_EQ((*runs)[0], withoutEvents);
}

TEST(RecordStore, WithoutIdentityOnlyTimesSerialTwoVerdictAndChannelsAreRead) {
  TempDir dir;
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.PathText("r.sqlite"), RecordStore::Access::ReadWrite, error)) << error;
  const RunRecord run = MakeRun("lean-1", kT0, RunVerdict::Fail, "SN-9");
  ASSERT_TRUE(store.Save(run, error)) << error;
  RunQuery q;
  q.withIdentity = false;
  const auto runs = store.Runs(q, error);
  ASSERT_TRUE(runs) << error;
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ((*runs)[0], Lean(run));
}

// Statistics read the judged table (schema 4 on): for any channel data and any query it gives
// what the runs themselves hold.
RunRecord Odd(const std::string& id, std::int64_t started, int variant) {
  // The variant alone decides the contents, each field with its own period, so neighbouring runs
  // share some values and differ in others. Variants 0 and 1 share serial "U-0" but have different
  // stations and limits; 0 and 2 share station and limits but have references from 700 and 702.
  RunRecord r = MakeRun(id, started, variant % 3 == 0 ? RunVerdict::Fail : RunVerdict::Pass, "U-" + std::to_string(variant / 2));
  r.station = variant % 2 ? "line-1" : "line-2";
  for (int k = 0; k < kRunChannels; ++k) {
    ChannelRecord& c = r.channels[static_cast<std::size_t>(k)];
    c.low = variant % 2 ? 600 : 500;        // two limit sets, alternating as two stations' runs do
    c.high = 1100 + (variant % 2) * 7;
    c.ref = 700 + variant % 4;               // references that change alone
    c.reading = 650 + 13 * variant + k;
    // The modulo gives 0 to 2 whatever the reading is, so the results do not follow from readings
    // and limits. A statistics read that judged again instead of returning the stored result would
    // differ.
    c.result = static_cast<ChannelResult>((variant + k) % 3);
  }
  // Values at the ends of the 32-bit range, in two readings and in one channel's limits. The
  // distance between the two ends does not fit in 32 bits, so an encoding that narrowed it would
  // not give these numbers back.
  r.channels[0].reading = std::numeric_limits<std::int32_t>::min();
  r.channels[1].reading = std::numeric_limits<std::int32_t>::max();
  r.channels[2].reading = -1;
  r.channels[3].low = std::numeric_limits<std::int32_t>::min();
  r.channels[3].high = std::numeric_limits<std::int32_t>::max();
  // The mask is set for variants 0, 5 and 10 only, while the result is Masked for all of them: the
  // flag and the result have to be kept apart, neither derived from the other.
  r.channels[7].masked = variant % 5 == 0;
  r.channels[7].result = ChannelResult::Masked;
  // Only the reading goes; the result set in the loop stays, so a missing reading must not wipe or
  // replace the result stored with it.
  r.channels[8].reading.reset();
  r.serial2 = variant == 3 ? "" : r.serial2;  // a run without serial 2
  return r;
}

// A query to be run both with and without identity. The name becomes part of the test's name, so
// it must be unique in its table and hold only letters, digits and underscores.
struct LeanCase {
  const char* name;
  RunQuery query;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LeanCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const LeanCase& c, std::ostream* os) { *os << c.name; }

class StatisticsReads : public ::testing::TestWithParam<LeanCase> {};

// The same query is run twice on one store: with identity, reduced through Lean, it gives the
// expected list, and without identity it has to give exactly that list in that order. Two further
// rounds add the split keys and then the station alone.
TEST_P(StatisticsReads, GiveWhatTheRunsHold) {
  TempDir dir;
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.PathText("r.sqlite"), RecordStore::Access::ReadWrite, error)) << error;
  std::vector<RunRecord> runs;
  for (int v = 0; v < 12; ++v) {
    // The division makes runs start in pairs, v = 2 and 3 both at kT0 + 1000, for example. Both
    // ways of reading must therefore also agree on the order of runs with equal start times.
    runs.push_back(Odd("odd-" + std::to_string(v), kT0 + 1000 * (v / 2), v));
    runs.back().machine = v % 3;  // the split's keys, each of its own pattern
    runs.back().operatorName = "op" + std::to_string(v % 4);
  }
  ASSERT_TRUE(store.SaveAll(runs, error)) << error;
  // One saved again with other readings and limits is refused: its statistics stay its own.
  RunRecord changed = Odd("odd-4", kT0 + 2000, 5);
  changed.runId = "odd-4";
  // odd-4 was saved with the start kT0 + 1000 * (4 / 2), the same instant as here, so id and start
  // agree and it is the rest of the contents that gets this one refused.
  EXPECT_FALSE(store.Save(changed, error));
  // Another program removes one, changes one and adds one of its own.
  Exec(store.Path(), QStringLiteral("DELETE FROM runs WHERE run_id = 'odd-9'"));
  // odd-1 has limits from 600 to 1107 on most channels where odd-2 had 500 to 1100, so the change
  // swaps the limit set as well as the readings and the verdict. Statistics still holding the old
  // row would show up below.
  Exec(store.Path(), QStringLiteral("UPDATE runs SET verdict = 'NONE', channels = "
                                    "(SELECT channels FROM runs WHERE run_id = 'odd-1') WHERE run_id = 'odd-2'"));
  // Its start lies between odd-5 at kT0 + 2000 and odd-6 at kT0 + 3000, and its station is line-1,
  // so it falls inside both the SinceUntil and the Station case. It has to be sorted in by time,
  // not appended because it was inserted last.
  const RunRecord foreign = Odd("foreign", kT0 + 2500, 7);
  const std::string packed = PackChannels(foreign.channels);
  // The statement names only columns of the runs table and writes nothing to the statistics
  // itself, as a program that knows nothing of them would. The packed channels go in as a
  // hexadecimal blob literal.
  Exec(store.Path(), QStringLiteral("INSERT INTO runs (run_id, station, operator, machine, tester, serial_1, serial_2, "
                                    "started, ended, verdict, channels) VALUES ('foreign', 'line-1', 'o', 0, 't', "
                                    "'s', 'U-foreign', %1, %2, 'FAIL', x'%3')")
                         .arg(foreign.startedMs)
                         .arg(foreign.endedMs)
                         .arg(QString::fromLatin1(QByteArray(packed.data(), static_cast<qsizetype>(packed.size())).toHex())));

  // The expected list is read back from the file and not taken from the vector above, which no
  // longer matches it after the DELETE, UPDATE and INSERT.
  RunQuery whole = GetParam().query;
  whole.withIdentity = true;
  std::vector<RunRecord> expected;
  ASSERT_TRUE(store.ForEachRun(whole, [&](const RunRecord& r) { expected.push_back(Lean(r)); }, error)) << error;
  RunQuery lean = GetParam().query;
  lean.withIdentity = false;
  const auto got = store.Runs(lean, error);
  ASSERT_TRUE(got) << error;
  EXPECT_EQ(*got, expected);
  // Two empty lists are equal as well; this keeps a filter that matches nothing from passing as
  // agreement.
  EXPECT_FALSE(expected.empty());

  // With the split's keys: the same, and each run's station, tester and operator besides.
  std::vector<RunRecord> keyed;
  ASSERT_TRUE(store.ForEachRun(whole, [&](const RunRecord& r) {
    RunRecord k = Lean(r);
    k.station = r.station;
    k.machine = r.machine;
    k.operatorName = r.operatorName;
    keyed.push_back(k);
  }, error)) << error;
  // The split keys come on top of a read that is still without identity, so run id, serial 1 and
  // the other identity fields must stay at their defaults here.
  lean.withSplitKeys = true;
  const auto gotKeyed = store.Runs(lean, error);
  ASSERT_TRUE(gotKeyed) << error;
  EXPECT_EQ(*gotKeyed, keyed);
  // The station alone, with nothing of the runs' own rows.
  for (RunRecord& k : keyed) {
    k.machine = 0;
    k.operatorName.clear();
  }
  lean.withSplitKeys = false;
  lean.withStation = true;
  const auto gotStation = store.Runs(lean, error);
  ASSERT_TRUE(gotStation) << error;
  EXPECT_EQ(*gotStation, keyed);
}

// In the Limit case the newest three are the pair at kT0 + 5000 and then odd-8, whose partner
// odd-9 was deleted: a row left over from the deleted run would take a place within the limit.
INSTANTIATE_TEST_SUITE_P(
    Store, StatisticsReads,
    ::testing::Values(LeanCase{"OldestFirst", With([](RunQuery& q) { q.order = RunQuery::Order::OldestFirst; })},
                      LeanCase{"NewestFirst", {}},
                      LeanCase{"SinceUntil", With([](RunQuery& q) {
                                 // The lower bound is included and the upper one is not. Of the
                                 // starts in steps of 1000 this keeps odd-2 to odd-7, and the
                                 // foreign run at kT0 + 2500, seven runs in all.
                                 q.sinceMs = kT0 + 1000;
                                 q.untilMs = kT0 + 4000;
                                 q.order = RunQuery::Order::OldestFirst;
                               })},
                      LeanCase{"Station", With([](RunQuery& q) { q.station = "line-1"; })},
                      LeanCase{"Limit", With([](RunQuery& q) { q.limit = 3; })}),
    [](const ::testing::TestParamInfo<LeanCase>& info) { return std::string(info.param.name); });

TEST(RecordStore, TheMigrationGivesStatisticsOfTheRunsRecordedBefore) {
  TempDir dir;
  const std::string path = dir.PathText("v3.sqlite");
  std::string error;
  // Schema 3 is the last one without the judged table, so each statistics row read at the end has
  // to come from the migration.
  ASSERT_TRUE(RecordStore::CreateAtVersion(path, 3, error)) << error;
  std::vector<RunRecord> old;
  for (int v = 0; v < 9; ++v) {
    // Three runs share each start: v = 0 to 2 at kT0, 3 to 5 at kT0 + 500, 6 to 8 at kT0 + 1000.
    // As the expected list is in insertion order, runs that start together must come back in the
    // order they were inserted.
    old.push_back(Odd("v3-" + std::to_string(v), kT0 + 500 * (v / 3), v));
    const RunRecord& r = old.back();
    const std::string packed = PackChannels(r.channels);
    // The texts are put between quotes without escaping, which works only because the test data
    // has no quote in it. Operator and tester are fixed words, since Lean drops them before the
    // comparison.
    Exec(path, QStringLiteral("INSERT INTO runs (run_id, station, operator, machine, tester, serial_1, serial_2, "
                              "fw_ver, started, ended, verdict, channels) VALUES ('%1', '%2', 'o', 0, 't', 's', '%3', "
                              "NULL, %4, %5, '%6', x'%7')")
                      .arg(QString::fromStdString(r.runId), QString::fromStdString(r.station),
                           QString::fromStdString(r.serial2))
                      .arg(r.startedMs)
                      .arg(r.endedMs)
                      .arg(QString::fromLatin1(VerdictName(r.verdict)),
                           QString::fromLatin1(QByteArray(packed.data(), static_cast<qsizetype>(packed.size())).toHex())));
  }
  RecordStore store;
  // Opening for writing is what runs the migration; the reader in the first-schema test below
  // shows that a read-only open leaves the schema as it is.
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
  RunQuery lean;
  lean.withIdentity = false;
  lean.order = RunQuery::Order::OldestFirst;
  std::vector<RunRecord> expected;
  for (const RunRecord& r : old) expected.push_back(Lean(r));
  EXPECT_EQ(store.Runs(lean, error), expected) << error;
}

TEST(RecordStore, DamagedStatisticsAreAnErrorNotOtherFigures) {
  // Three kinds of damage: readings too short for their channels, a limit set cut to one byte, and
  // a judged row whose limit set is gone. The runs table itself is not touched in any of them.
  for (const QString& damage : {QStringLiteral("UPDATE judged SET readings = x'0102'"),
                                QStringLiteral("UPDATE limit_sets SET limits = x'00'"),
                                QStringLiteral("DELETE FROM limit_sets")}) {
    SCOPED_TRACE(damage.toStdString());
    TempDir dir;
    RecordStore store;
    std::string error;
    ASSERT_TRUE(store.Open(dir.PathText("r.sqlite"), RecordStore::Access::ReadWrite, error)) << error;
    ASSERT_TRUE(store.Save(MakeRun("d", kT0, RunVerdict::Pass), error)) << error;
    Exec(store.Path(), damage);
    RunQuery q;
    q.withIdentity = false;
    // A false return is required even though the runs table could still answer: falling back or
    // skipping the row without a word would give figures that hide the damage.
    EXPECT_FALSE(store.ForEachRun(q, [](const RunRecord&) {}, error));
    EXPECT_NE(error.find("统计数据已损坏"), std::string::npos) << error;
  }
}

// A retry saves the same run again: nothing changes. A saved run is never rewritten: another content
// under its id is refused, and the first stays as it was.
TEST(RecordStore, SavingARunAgainChangesNothingAndAnotherContentIsRefused) {
  TempDir dir;
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.PathText("r.sqlite"), RecordStore::Access::ReadWrite, error)) << error;
  const RunRecord run = MakeRun("same", kT0, RunVerdict::None);
  ASSERT_TRUE(store.Save(run, error));
  ASSERT_TRUE(store.Save(run, error)) << error;
  RunRecord other = run;
  // Verdict and events both differ while the id and start stay the same, so this cannot pass for a
  // retry of the run already saved.
  other.verdict = RunVerdict::Pass;
  other.events.pop_back();
  EXPECT_FALSE(store.Save(other, error));
  EXPECT_NE(error.find("same"), std::string::npos) << error;
  EXPECT_EQ(store.CountRuns(error), 1);
  EXPECT_EQ(store.FindRun("same", error), run);
  // The chain still counts one run and holds: neither the repeated save nor the refused one added
  // a link or disturbed the first.
  const auto chain = store.VerifyChain(error);
  ASSERT_TRUE(chain) << error;
  EXPECT_EQ(chain->broken, "");
  EXPECT_EQ(chain->runs, 1);
}

TEST(RecordStore, PrefixWithLikeCharactersIsText) {
  TempDir dir;
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.PathText("r.sqlite"), RecordStore::Access::ReadWrite, error)) << error;
  ASSERT_TRUE(store.Save(MakeRun("ab-1", kT0, RunVerdict::Pass), error));
  ASSERT_TRUE(store.Save(MakeRun("ab-2", kT0, RunVerdict::Pass), error));
  bool ambiguous = false;
  // As a LIKE pattern "%" would match both runs and "a_-1" would match ab-1. Finding nothing, and
  // not even an ambiguity, shows that the prefix is compared as plain text.
  EXPECT_FALSE(store.FindRun("%", error, &ambiguous));
  EXPECT_FALSE(ambiguous);
  // Both a missing run and an ambiguous prefix return no run; only the flag tells them apart. Here
  // "ab" begins both ab-1 and ab-2.
  EXPECT_FALSE(store.FindRun("ab", error, &ambiguous));
  EXPECT_TRUE(ambiguous);
  EXPECT_FALSE(store.FindRun("a_-1", error));
}

// A trigger stands in for whatever makes one run fail in the middle of a transaction.
const QString kRefuseRun = QStringLiteral(
    "CREATE TRIGGER refuse BEFORE INSERT ON runs WHEN NEW.run_id = 'refused' "
    "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END");

// The batch is refused at its second run, when the first has already been inserted within the
// transaction, so a count of zero afterwards can only come from a rollback.
TEST(RecordStore, SeveralRunsInOneTransactionAreAllSavedOrNone) {
  TempDir dir;
  const std::string path = dir.PathText("r.sqlite");
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
  Exec(path, kRefuseRun);
  const std::vector<RunRecord> runs = {MakeRun("first", kT0, RunVerdict::Pass), MakeRun("refused", kT0 + 1, RunVerdict::Fail),
                                       MakeRun("last", kT0 + 2, RunVerdict::None)};
  EXPECT_FALSE(store.SaveAll(runs, error));
  EXPECT_NE(error.find("refused for the test"), std::string::npos) << error;
  EXPECT_EQ(store.CountRuns(error), 0);
  // Counts through a connection of its own, so it sees what is committed in the file. It returns
  // -1 when the file cannot be opened or queried, which cannot be mistaken for the expected 0.
  const auto events = [&] {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
    db.setDatabaseName(QString::fromStdString(path));
    int n = -1;
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec(QStringLiteral("SELECT count(*) FROM events")) && q.next()) n = q.value(0).toInt();
      q.finish();
      db.close();
    }
    // The handle is declared outside any inner block, so it is emptied by hand: removeDatabase
    // needs the last reference to the connection gone.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("count"));
    return n;
  };
  EXPECT_EQ(events(), 0);  // the first run's events went with it

  Exec(path, QStringLiteral("DROP TRIGGER refuse"));
  // The same run twice in one batch: the second copy changes nothing, as across transactions.
  std::vector<RunRecord> batch = runs;
  // Four entries and three distinct runs. The comparison with the three original runs below shows
  // that the repeated one was stored once, with its events.
  batch.push_back(runs[0]);
  ASSERT_TRUE(store.SaveAll(batch, error)) << error;
  RunQuery q;
  q.order = RunQuery::Order::OldestFirst;
  q.withEvents = true;
  const auto saved = store.Runs(q, error);
  ASSERT_TRUE(saved) << error;
  EXPECT_EQ(*saved, runs);
  const int eventsSaved = events();
  // Another content under a saved run id fails the whole batch.
  RunRecord again = runs[0];
  again.verdict = RunVerdict::Fail;
  // The new run stands before the conflicting one on purpose: it is acceptable by itself, and the
  // count staying at 3 shows that it was rolled back with the rest.
  EXPECT_FALSE(store.SaveAll(std::vector<RunRecord>{MakeRun("fourth", kT0 + 3, RunVerdict::Pass), again}, error));
  EXPECT_EQ(store.CountRuns(error), 3);
  EXPECT_EQ(events(), eventsSaved);
}

TEST(RecordStore, TextThatIsNotUtf8IsStoredWithItsBadBytesReplaced) {
  TempDir dir;
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.PathText("r.sqlite"), RecordStore::Access::ReadWrite, error)) << error;
  // Neither 0xFF nor 0xFE can occur in UTF-8, and each is replaced on its own, hence two
  // replacement characters (EF BF BD) in the expected serial.
  RunRecord run = MakeRun("bytes", kT0, RunVerdict::Pass, "AB\xff\xfe-1");
  // 0xE9 opens a three-byte sequence in UTF-8, and here the text ends right after it. The
  // unfinished sequence becomes a single replacement character.
  run.events[0].detail = "caf\xe9";
  ASSERT_TRUE(store.Save(run, error)) << error;
  const auto back = store.FindRun("bytes", error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->serial2, "AB\xef\xbf\xbd\xef\xbf\xbd-1");
  EXPECT_EQ(back->events[0].detail, "caf\xef\xbf\xbd");
  EXPECT_EQ(back->operatorName, "王工");  // good UTF-8 is kept as it is
}

// The ids are the runs expected back, in the order the store must give them, so a case checks
// selection and sorting at once.
struct QueryCase {
  const char* name;
  RunQuery query;
  std::vector<std::string> ids;
};

class RecordQueries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(RecordQueries, SelectAndOrder) {
  TempDir dir;
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(dir.PathText("r.sqlite"), RecordStore::Access::ReadWrite, error)) << error;
  // This run carries SN-1 as serial 1 while r1 and r2 carry it as serial 2, which lets the serial
  // filter show that it looks at both. Its own station sets it apart for the station filters.
  RunRecord other = MakeRun("r4", kT0 + 4000, RunVerdict::Pass, "SN-2");
  other.station = "line-9";
  other.serial1 = "SN-1";
  for (const RunRecord& r : {MakeRun("r1", kT0 + 1000, RunVerdict::Fail), MakeRun("r2", kT0 + 2000, RunVerdict::Pass),
                       MakeRun("r3", kT0 + 3000, RunVerdict::None, "SN-3"), other})
    ASSERT_TRUE(store.Save(r, error)) << error;
  std::vector<std::string> ids;
  ASSERT_TRUE(store.ForEachRun(GetParam().query, [&](const RunRecord& r) { ids.push_back(r.runId); }, error)) << error;
  EXPECT_EQ(ids, GetParam().ids);
}

// Since and Until both use r2's own start, kT0 + 2000. Since still returns r2 and Until returns
// only r1: the range includes its beginning and excludes its end.
INSTANTIATE_TEST_SUITE_P(
    Store, RecordQueries,
    ::testing::Values(
        QueryCase{"AllNewestFirst", {}, {"r4", "r3", "r2", "r1"}},
        QueryCase{"OldestFirst", With([](RunQuery& q) { q.order = RunQuery::Order::OldestFirst; }),
                  {"r1", "r2", "r3", "r4"}},
        QueryCase{"Limit", With([](RunQuery& q) { q.limit = 2; }), {"r4", "r3"}},
        QueryCase{"Since", With([](RunQuery& q) { q.sinceMs = kT0 + 2000; }), {"r4", "r3", "r2"}},
        QueryCase{"Until", With([](RunQuery& q) { q.untilMs = kT0 + 2000; }), {"r1"}},
        QueryCase{"SerialMatchesEitherSerial", With([](RunQuery& q) { q.serial = "SN-1"; }), {"r4", "r2", "r1"}},
        QueryCase{"SerialQuoteIsText", With([](RunQuery& q) { q.serial = "' OR 1=1 --"; }), {}},
        QueryCase{"Verdict", With([](RunQuery& q) { q.verdict = RunVerdict::Pass; }), {"r4", "r2"}},
        QueryCase{"Station", With([](RunQuery& q) { q.station = "line-9"; }), {"r4"}},
        QueryCase{"Combined", With([](RunQuery& q) {
                    // The conditions must hold together. The serial leaves r4, r2 and r1, the
                    // verdict takes away r1, and the station takes away r4.
                    q.serial = "SN-1";
                    q.verdict = RunVerdict::Pass;
                    q.station = "line-3";
                  }),
                  {"r2"}}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST(RecordStore, ReadOnlyOnAMissingFileFindsNothingAndCreatesNothing) {
  TempDir dir;
  RecordStore store;
  std::string error;
  const std::string path = dir.PathText("none.sqlite");
  // A missing file is not an error for a reader: the open succeeds and queries give empty results.
  // Creating the file here would leave an empty record behind wherever someone only looked.
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadOnly, error)) << error;
  const auto runs = store.Runs({}, error);
  ASSERT_TRUE(runs);
  EXPECT_TRUE(runs->empty());
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A file that is not ours: Open says why and the file keeps every byte; nothing appears beside it.
struct ForeignCase {
  // One kind of file that has to be refused: make writes it at the given path, and why is a piece
  // of the reason that must appear in the error.
  const char* name;
  std::function<void(const std::string& path)> make;
  const char* why;
};

// Opening the stream empties a file that already exists, which Truncated relies on to put a
// shorter copy in place of the whole one.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A sound SQLite file with somebody else's table in it, so the refusal has to come from what the
// database holds and not from its format. The inner block closes the connection before the test
// takes its copy of the bytes.
void OtherProgramsDatabase(const std::string& path) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    db.setDatabaseName(QString::fromStdString(path));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE invoices (id INTEGER PRIMARY KEY, total REAL)")));
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO invoices (total) VALUES (12.5)")));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("other"));
}

void NewerSchema(const std::string& path) {
  std::string error;
  ASSERT_TRUE(RecordStore::CreateAtVersion(path, RecordStore::LatestSchemaVersion(), error)) << error;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
    db.setDatabaseName(QString::fromStdString(path));
    ASSERT_TRUE(db.open());
    // 99 only has to be above the latest schema version; everything else in the file is a genuine
    // record of the current schema.
    QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 99"));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("newer"));
}

void Truncated(const std::string& path) {
  std::string error;
  ASSERT_TRUE(RecordStore::CreateAtVersion(path, RecordStore::LatestSchemaVersion(), error)) << error;
  std::string bytes = Bytes(path);
  // The beginning of the file stays intact, so it still looks like a record; only its length no
  // longer matches the whole pages it should consist of.
  bytes.resize(bytes.size() - 100);
  WriteFile(path, bytes);
}

class ForeignFiles : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignFiles, AreRefusedAndLeftByteForByte) {
  TempDir dir;
  const std::string path = dir.PathText("records.sqlite");
  GetParam().make(path);
  const std::string before = Bytes(path);
  ASSERT_FALSE(before.empty());
  // Both ways of opening are tried on the same file, and the byte comparison comes after both, so
  // a change made by either would be seen.
  for (RecordStore::Access access : {RecordStore::Access::ReadWrite, RecordStore::Access::ReadOnly}) {
    RecordStore store;
    std::string error;
    EXPECT_FALSE(store.Open(path, access, error));
    EXPECT_NE(error.find(GetParam().why), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    // A store whose open was refused must not take runs either, or the refused file could still be
    // written to by a caller that ignores the result.
    EXPECT_FALSE(store.Save(MakeRun("x", kT0, RunVerdict::Pass), error));
  }
  EXPECT_EQ(Bytes(path), before);
  // SQLite puts these files beside a database it begins to work on. Their absence shows that the
  // refusal left no such trace in the folder.
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

// ShortBinary is the 16 bytes every SQLite file starts with and nothing more. The explicit length
// keeps the closing NUL, at which the string would otherwise end. A right beginning alone must not
// be enough to be accepted.
INSTANTIATE_TEST_SUITE_P(
    Store, ForeignFiles,
    ::testing::Values(
        ForeignCase{"TextFile", [](const std::string& p) { WriteFile(p, "station=3\nnot a database\n"); },
                    "不是 SQLite 数据库"},
        ForeignCase{"ShortBinary", [](const std::string& p) { WriteFile(p, std::string("SQLite format 3\0", 16)); },
                    "不是 SQLite 数据库"},
        ForeignCase{"OtherProgramsDatabase", OtherProgramsDatabase, "其他程序"},
        ForeignCase{"NewerSchema", NewerSchema, "比本程序的"},
        ForeignCase{"TruncatedFile", Truncated, "已损坏"}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.name); });

TEST(RecordStore, AFolderIsRefused) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("folder"));
  RecordStore store;
  std::string error;
  EXPECT_FALSE(store.Open(dir.PathText("folder"), RecordStore::Access::ReadWrite, error));
  EXPECT_NE(error.find("不是文件"), std::string::npos) << error;
  // A name with bytes a terminal would act on is quoted escaped, not raw.
  const std::string hostile = dir.PathText("r\xFF\x1B[2J");
  std::filesystem::create_directory(hostile);
  EXPECT_FALSE(store.Open(hostile, RecordStore::Access::ReadWrite, error));
  // The doubled backslashes stand for single ones in the message: it must show the characters \xFF
  // and \x1B as text, while the next check makes sure no real escape byte is left in it.
  EXPECT_NE(error.find("r\\xFF\\x1B[2J"), std::string::npos) << error;
  EXPECT_EQ(error.find('\x1B'), std::string::npos);
}

TEST(RecordStore, AnEmptyFileBecomesARecordFile) {
  TempDir dir;
  const std::string path = dir.PathText("empty.sqlite");
  // Zero bytes are the one foreign content that is accepted, since SQLite itself takes a file of
  // length zero as a new database and there is nothing in it to lose.
  WriteFile(path, "");
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
  ASSERT_TRUE(store.Save(MakeRun("e", kT0, RunVerdict::Pass), error)) << error;
  // Closing the last connection makes SQLite move the write-ahead log into the main file, so the
  // check that follows looks at the finished record.
  store.Close();
  EXPECT_EQ(CheckRecordFile(path).kind, RecordFileCheck::Kind::Sondrix);
}

TEST(RecordStore, OpensAFirstSchemaDatabaseAndMigratesIt) {
  TempDir dir;
  const std::string path = dir.PathText("v1.sqlite");
  std::string error;
  ASSERT_TRUE(RecordStore::CreateAtVersion(path, 1, error)) << error;
  // A run as the first schema's program wrote it.
  const RunRecord old = MakeRun("old-run", kT0, RunVerdict::Pass);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
    db.setDatabaseName(QString::fromStdString(path));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    // The values are written out to match MakeRun, and only the times and the packed channels are
    // bound. If MakeRun's identity fields change, the comparison with the old run further down
    // fails.
    ASSERT_TRUE(q.prepare(QStringLiteral(
        "INSERT INTO runs (run_id, station, operator, machine, tester, serial_1, serial_2, fw_ver, started, ended, "
        "verdict, channels) VALUES ('old-run', 'line-3', '王工', 2, '/dev/hidraw3', 'S1', 'SN-1', 258, ?, ?, "
        "'PASS', ?)")));
    q.bindValue(0, QVariant::fromValue<qlonglong>(old.startedMs));
    q.bindValue(1, QVariant::fromValue<qlonglong>(old.endedMs));
    const std::string packed = PackChannels(old.channels);
    q.bindValue(2, QByteArray(packed.data(), static_cast<qsizetype>(packed.size())));
    ASSERT_TRUE(q.exec());
    // These inserts name no columns and so depend on the first schema's column order. The leading
    // 1 is the row id of the only run in the file, followed by the event's place within the run.
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO events VALUES (1, 0, %1, 'config_loaded', 'a.ini sha256=00ff', 1)")
                           .arg(old.events[0].atMs)));
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO events VALUES (1, 1, %1, 'page_written', 'page 0', 0)")
                           .arg(old.events[1].atMs)));
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("v1"));
  EXPECT_EQ(CheckRecordFile(path).schemaVersion, 1);
  RunQuery lean;
  lean.withIdentity = false;
  {
    // Read as it is, statistics come from the runs themselves.
    RecordStore reader;
    // A reader leaves the old schema in place: the version stays 1, and the lean query still has
    // to give the right answer without a judged table.
    ASSERT_TRUE(reader.Open(path, RecordStore::Access::ReadOnly, error)) << error;
    EXPECT_EQ(reader.SchemaVersion(), 1);
    EXPECT_EQ(reader.Runs(lean, error), std::vector<RunRecord>{Lean(old)}) << error;
  }

  RecordStore store;
  // From here on the file is migrated. The old run is compared whole, events included, so the
  // migration may not lose or alter anything of it.
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
  EXPECT_EQ(store.SchemaVersion(), RecordStore::LatestSchemaVersion());
  EXPECT_EQ(store.FindRun("old-run", error), old);
  EXPECT_EQ(store.Runs(lean, error), std::vector<RunRecord>{Lean(old)}) << error;  // the migration's judged row
  ASSERT_TRUE(store.Save(MakeRun("new-run", kT0 + 1, RunVerdict::Fail), error)) << error;
  // The run recorded before the chain was chained by the migration; the new one goes on from it.
  const auto chain = store.VerifyChain(error);
  ASSERT_TRUE(chain) << error;
  EXPECT_EQ(chain->broken, "") << chain->why;
  EXPECT_EQ(chain->runs, 2);
  // The header check and the look into sqlite_master below open the file by themselves, after this
  // store has let go of it.
  store.Close();
  EXPECT_EQ(CheckRecordFile(path).schemaVersion, RecordStore::LatestSchemaVersion());
  // The second migration's look-up is there.
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
    db.setDatabaseName(QString::fromStdString(path));
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'runs_serial_2'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("check"));
}

TEST(RecordStore, TwoProcessesOnOneFileBothRecordEverything) {
  TempDir dir;
  const std::string path = dir.PathText("shared.sqlite");
  constexpr int kEach = 150;
  // Runs in both processes, so it reports through its return value and stderr: a GoogleTest
  // failure recorded in the child would never reach the parent's result. The prefix keeps the ids
  // of the two apart, child-0 and parent-0, while their start times coincide.
  auto writeRuns = [&](const std::string& who) {
    RecordStore store;
    std::string error;
    if (!store.Open(path, RecordStore::Access::ReadWrite, error)) {
      std::fprintf(stderr, "%s open: %s\n", who.c_str(), error.c_str());
      return false;
    }
    for (int i = 0; i < kEach; ++i) {
      if (!store.Save(MakeRun(who + std::to_string(i), kT0 + i, RunVerdict::Pass), error)) {
        std::fprintf(stderr, "%s save %d: %s\n", who.c_str(), i, error.c_str());
        return false;
      }
    }
    return true;
  };
  // The fork comes before either side opens a store, because an SQLite connection must not be
  // carried across a fork. Both then open a file that does not exist yet, so creating it and
  // setting up its schema is contended as well.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit ends the child here, without going on through the rest of the test and without running
  // the exit handlers it inherited from the parent.
  if (child == 0) ::_exit(writeRuns("child-") ? 0 : 1);
  const bool parentOk = writeRuns("parent-");
  int status = 0;
  // The child is waited for before the parent's own result is judged, and the count is taken only
  // after both have finished writing.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(parentOk);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadOnly, error)) << error;
  EXPECT_EQ(store.CountRuns(error), 2 * kEach);
}

// The hash chain: what another program (or a disk) changes in the saved runs is found, at the first
// run it touches.
struct ChainCase {
  // The name, the change made behind the store's back, and the run at which the check has to stop.
  // With runs a, b and c linked in that order, a change can show at a later run than the one it
  // was made to.
  const char* name;
  const char* sql;     // run against the file after runs a, b, c are saved
  const char* broken;  // the first run that no longer holds; "" = the chain holds
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class ChainChanges : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainChanges, AreFoundAtTheFirstRunTheyTouch) {
  TempDir dir;
  const std::string path = dir.PathText("r.sqlite");
  std::string error;
  {
    RecordStore store;
    ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
    // The first letter's character code is added to the start time, so a, b and c start one
    // millisecond apart in the order they are saved.
    for (const char* id : {"a", "b", "c"})
      ASSERT_TRUE(store.Save(MakeRun(id, kT0 + id[0], RunVerdict::Pass), error)) << error;
  }
  // An empty statement marks the untouched case, the control that shows the check does not report
  // a sound file.
  if (*GetParam().sql) Exec(path, QString::fromUtf8(GetParam().sql));
  RecordStore store;
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadOnly, error)) << error;
  const auto check = store.VerifyChain(error);
  ASSERT_TRUE(check) << error;
  EXPECT_EQ(check->broken, GetParam().broken) << check->why;
  // For a chain that holds, the number of runs is checked too, so a check that stopped early
  // without complaint would not pass.
  if (!*GetParam().broken) {
    EXPECT_EQ(check->runs, 3);
  }
}

// A removed b is reported at c, the next run, whose link no longer fits. x'02' in place of the
// number 2 must count as a change of type. SQLite counts bytes from 1, so ReadingChanged replaces
// byte 17 of the channels; joining with || gives text, hence the cast back to a blob. Run d has no
// digest because the program that inserted it did not write one.
INSTANTIATE_TEST_SUITE_P(
    RecordStore, ChainChanges,
    ::testing::Values(
        ChainCase{"Untouched", "", ""},
        ChainCase{"StationChanged", "UPDATE runs SET station = 'line-4' WHERE run_id = 'b'", "b"},
        ChainCase{"NumberBecomesBlob", "UPDATE runs SET machine = x'02' WHERE run_id = 'b'", "b"},
        ChainCase{"ReadingChanged",
                  "UPDATE runs SET channels = CAST(substr(channels, 1, 16) || x'01' || substr(channels, 18) AS BLOB) "
                  "WHERE run_id = 'a'",
                  "a"},
        ChainCase{"EventChanged", "UPDATE events SET ok = 1 WHERE run = (SELECT id FROM runs WHERE run_id = 'c')", "c"},
        ChainCase{"EventRemoved", "DELETE FROM events WHERE seq = 1 AND run = (SELECT id FROM runs WHERE run_id = 'b')",
                  "b"},
        ChainCase{"RunRemoved", "DELETE FROM runs WHERE run_id = 'b'", "c"},
        ChainCase{"DigestRewrittenToo",
                  "UPDATE runs SET verdict = 'FAIL', digest = (SELECT digest FROM runs WHERE run_id = 'a') "
                  "WHERE run_id = 'b'",
                  "b"},
        ChainCase{"StatisticsChanged",
                  "UPDATE judged SET readings = CAST(x'00' || substr(readings, 2) AS BLOB) "
                  "WHERE run = (SELECT id FROM runs WHERE run_id = 'b')",
                  "b"},
        ChainCase{"RunOfAProgramWithoutChain",
                  "INSERT INTO runs (run_id, station, operator, machine, tester, serial_1, serial_2, started, ended, "
                  "verdict, channels) SELECT 'd', station, operator, machine, tester, serial_1, serial_2, started + 9, "
                  "ended, verdict, channels FROM runs WHERE run_id = 'c'",
                  "d"}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// A byte flipped in the file, in the pages that hold a run and its events: either SQLite finds the
// file damaged, or the runs read back as they were saved, or the chain does not hold. An altered run
// is never given as sound.
TEST(RecordStore, AFlippedByteIsNeverAnAlteredRunThatHolds) {
  TempDir dir;
  const std::string path = dir.PathText("r.sqlite");
  std::string error;
  std::vector<RunRecord> saved;
  {
    RecordStore store;
    ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
    for (const char* id : {"run-a", "run-b", "run-c"}) {
      saved.push_back(MakeRun(id, kT0 + id[4], RunVerdict::Pass));
      // Each run gets a detail text of its own, so that the page holding run-b's events can be
      // found by searching the raw bytes.
      saved.back().events[0].detail = std::string("detail of ") + id;
      ASSERT_TRUE(store.Save(saved.back(), error)) << error;
    }
  }
  const std::string original = Bytes(path);
  const std::size_t page = 4096;
  // The store is closed by now, so everything is in the main file. The page arithmetic below
  // relies on pages of 4096 bytes, and a file that is not a whole number of them stops the test
  // here.
  ASSERT_EQ(original.size() % page, 0u);
  // The pages that hold run-b's row and its events.
  std::vector<std::size_t> pages;
  // Every occurrence is looked at, since the id can also stand in an index. A page is listed once,
  // and the first page is left out because it holds the database header.
  for (const std::string& needle : {std::string("run-b"), std::string("detail of run-b")})
    for (std::size_t at = original.find(needle); at != std::string::npos; at = original.find(needle, at + 1))
      if (std::find(pages.begin(), pages.end(), at / page) == pages.end() && at >= page) pages.push_back(at / page);
  ASSERT_FALSE(pages.empty());
  int altered = 0, found = 0;
  for (std::size_t p : pages) {
    // Every 7th byte, from a different start on each page: a few hundred files.
    for (std::size_t at = p * page + p % 7; at < (p + 1) * page; at += 7) {
      // Each trial starts from the original bytes again, so exactly one byte differs from the
      // saved file and changes do not add up.
      std::string bytes = original;
      // Flips a single bit: the letter b, 0x62, becomes r, 0x72. That is a change which can leave
      // the file well formed and still alter the text of a run.
      bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
      {
        // The block closes the stream and so writes everything out before the store opens the
        // file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
      RecordStore store;
      std::string e;
      // A refused open means the damage was found, so there is nothing further to check and the
      // trial is not counted.
      if (!store.Open(path, RecordStore::Access::ReadOnly, e)) continue;
      RunQuery q;
      q.order = RunQuery::Order::OldestFirst;
      q.withEvents = true;
      const auto runs = store.Runs(q, e);
      // A read that fails goes on to the count as well, since it is not equal to what was saved;
      // the chain check then has to fail or name a run too.
      if (runs && *runs == saved) continue;  // nothing the runs hold changed
      ++altered;
      const auto check = store.VerifyChain(e);
      if (!check || !check->broken.empty())
        ++found;
      else
        ADD_FAILURE() << "byte " << at << " changed a run and the chain holds";
    }
  }
  // Guards against an empty success: if hardly any flip reached the runs, found and altered would
  // be equal without having shown anything.
  EXPECT_GT(altered, 50);
  EXPECT_EQ(found, altered);
}

// A new record is the operator's alone; a file that exists keeps its mode.
TEST(RecordStore, ANewFileIsCreated0600InFolders0700) {
  TempDir dir;
  namespace fs = std::filesystem;
  // Neither of the two folders exists, so the modes checked below are those the store gave them
  // itself.
  const std::string path = dir.PathText("a/b/r.sqlite");
  std::string error;
  {
    RecordStore store;
    ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
    ASSERT_TRUE(store.Save(MakeRun("x", kT0, RunVerdict::Pass), error)) << error;
  }
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir.PathText("a")).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir.PathText("a/b")).permissions() & fs::perms::all, fs::perms::owner_all);
  // A mode unlike the one a new file gets, so that the second open would be caught if it set the
  // mode back to 0600.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    RecordStore store;
    ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadWrite, error)) << error;
    ASSERT_TRUE(store.Save(MakeRun("y", kT0 + 1, RunVerdict::Pass), error)) << error;
  }
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A program stopped while creating the file leaves it half-written with its rollback journal: a
// reader puts it back (an empty record), never calls it damaged.
TEST(RecordStore, AFileLeftHalfCreatedIsNotCalledDamaged) {
  TempDir dir;
  const std::string path = dir.PathText("r.sqlite");
  std::string error;
  // What a stop in the middle of the first migration leaves: the journal of a file that was empty,
  // and a main file written in part.
  {
    // The partial file is cut from a real record, so its beginning is genuine and only the missing
    // rest and the journal show that creating it was interrupted.
    const std::string other = dir.PathText("other.sqlite");
    ASSERT_TRUE(RecordStore::CreateAtVersion(other, RecordStore::LatestSchemaVersion(), error)) << error;
    const std::string whole = Bytes(other);
    std::ofstream(path, std::ios::binary).write(whole.data(), 1000);  // not a whole page
    // A hot journal of a file that had 0 pages: its header only (magic, counts, salt, sizes).
    std::string journal(512, '\0');
    const unsigned char magic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    std::memcpy(journal.data(), magic, sizeof magic);
    // Bytes 8..11 records (none), 16..19 the file's size before, in pages (0), 20..23 the sector
    // size (512), 24..27 the page size (4096).
    journal[22] = 0x02;
    // The numbers in the journal header are big-endian, so the second lowest byte is set: 0x02 at
    // 22 makes 0x0200 = 512, and 0x10 at 26 makes 0x1000 = 4096.
    journal[26] = 0x10;
    std::ofstream(path + "-journal", std::ios::binary).write(journal.data(), static_cast<std::streamsize>(journal.size()));
  }
  // The header check does not settle the question by itself; it is the open below that lets SQLite
  // roll the file back to its earlier size of zero pages.
  EXPECT_EQ(CheckRecordFile(path).kind, RecordFileCheck::Kind::Unsettled);
  RecordStore store;
  ASSERT_TRUE(store.Open(path, RecordStore::Access::ReadOnly, error)) << error;
  EXPECT_EQ(store.CountRuns(error), 0) << error;
}

TEST(RecordJson, RoundTripsAndUsesUtcTimes) {
  RunRecord run = MakeRun("j-1", kT0 + 123, RunVerdict::Fail);
  // A quote and a line break are what could break the format of one run per line: both have to be
  // escaped on the way out and restored on the way in.
  run.events[0].detail = "quote \" and\nnewline";
  const QByteArray line = RunJsonLine(run);
  EXPECT_EQ(line.indexOf('\n'), -1);
  EXPECT_NE(line.indexOf("\"started\":\"2025-12-06T05:46:40.123Z\""), -1) << line.constData();
  // Channel 5 has no reading, and its result is then written as null even though the run holds
  // Masked. As the parsed run must equal the original, null has to be read back as Masked.
  EXPECT_NE(line.indexOf("\"reading\":null,\"ref\":705,\"result\":null"), -1) << line.constData();
  EXPECT_EQ(ParseRunJson(line), run);
  // Valid JSON that lacks the fields of a run is refused, not filled up with defaults.
  EXPECT_FALSE(ParseRunJson("{\"run_id\":\"x\"}"));
  EXPECT_FALSE(ParseRunJson("not json"));
}

TEST(RecordCsv, WideAndLongShapes) {
  // The comma in serial 2 forces that cell into quotes in the rows below.
  RunRecord run = MakeRun("c-1", kT0, RunVerdict::Fail, "SN,1");
  std::ostringstream wide, lng;
  WriteCsvHeader(wide, CsvShape::Wide);
  WriteCsvRun(wide, run, CsvShape::Wide);
  WriteCsvHeader(lng, CsvShape::Long);
  WriteCsvRun(lng, run, CsvShape::Long);
  const std::string w = wide.str();
  EXPECT_EQ(w.substr(0, w.find(",ch00")), "run_id,station,operator,machine,tester,serial_1,serial_2,fw_ver,started,ended,verdict");
  // The unit code comes after the last channel, not with the other identity columns, and rows end
  // in CR LF.
  EXPECT_NE(w.find(",ch31,ch31_result,unit_code\r\n"), std::string::npos);
  EXPECT_NE(w.find("c-1,line-3,王工,2,/dev/hidraw3,S1,\"SN,1\",258,2025-12-06T05:46:40.000Z,"), std::string::npos) << w;
  // Pairs of reading and result from channel 0 on. Channel 5 was not judged and leaves both cells
  // empty, so the result is not written as MASKED as it is for channel 4.
  EXPECT_NE(w.find(",FAIL,690,PASS,691,PASS,692,PASS,693,PASS,694,MASKED,,,696,HIGH,"), std::string::npos) << w;
  const std::string l = lng.str();
  // The long shape has one header line and then one row for each channel of the run.
  EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 1 + kRunChannels);
  // After the verdict come channel, mask, low, high, ref, reading, result and unit code. For
  // channel 4 that is -5-4 = -9, 65535-4 = 65531, 700+4 and 690+4, with the unit code empty.
  EXPECT_NE(l.find(",FAIL,4,1,-9,65531,704,694,MASKED,\r\n"), std::string::npos) << l;
  EXPECT_NE(l.find(",FAIL,5,0,-10,65530,705,,,\r\n"), std::string::npos) << l;
}

// Text cells that a spreadsheet would run as a formula get a leading "'"; numbers stay numbers.
TEST(RecordCsv, TextCellsThatLookLikeFormulasAreGuarded) {
  struct Case {
    std::string text, cell;
  };
  // The guard depends on the first character after leading blanks and controls. A tab or carriage
  // return in front is enough by itself, so "\tx" is guarded while "\nx" and plain spaces are not.
  // When a cell also needs quoting, the apostrophe goes inside the quotes. Texts with a NUL are
  // built with an explicit length, 3 and 4 bytes, since they would otherwise end at it.
  const Case cases[] = {
      {"=1+2", "'=1+2"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"=HYPERLINK(\"a\",\"b\")", "\"'=HYPERLINK(\"\"a\"\",\"\"b\"\")\""},
      {"a=1", "a=1"},
      {"line-3", "line-3"},
      {"", ""},
      {"|cmd", "'|cmd"},
      // Blanks and control characters in front are dropped by some spreadsheets before they look.
      {" =1+2", "' =1+2"},
      {"   @SUM(A1)", "'   @SUM(A1)"},
      {"\n=1", "\"'\n=1\""},
      {"\r\n+1", "\"'\r\n+1\""},
      {std::string("\0-1", 3), std::string("'\0-1", 4)},
      {"\x1B=1", "'\x1B=1"},
      {"\x7F|x", "'\x7F|x"},
      {"\t", "'\t"},
      {"\r", "\"'\r\""},
      // Full-width leaders, alone and after full-width, ideographic and no-break spaces.
      {"＝1+2", "'＝1+2"},
      {"＋1", "'＋1"},
      {"－1", "'－1"},
      {"＠SUM(A1)", "'＠SUM(A1)"},
      {"｜cmd", "'｜cmd"},
      {"　＝1", "'　＝1"},
      {"\xC2\xA0=1", "'\xC2\xA0=1"},
      {" 　 +1", "' 　 +1"},
      // Blanks or controls before ordinary text, and leaders later in the cell, are data.
      {" line 3", " line 3"},
      {"\nx", "\"\nx\""},
      {"\x1B[1m", "\x1B[1m"},
      {"　工位", "　工位"},
      {"GR-0004", "GR-0004"},
      {"a|b", "a|b"},
      {"1＝1", "1＝1"},
      {"   ", "   "},
      {"＃1", "＃1"},
      // A lone byte of a full-width leader is not that leader.
      {"\xEF\xBC", "\xEF\xBC"},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvText(c.text), c.cell) << c.text;
  // Every text field of the row starts with a different leader, so a column written without the
  // guard would be noticed in the comparison below.
  RunRecord run = MakeRun("=cmd|' /C calc'!A0", kT0, RunVerdict::Fail, "-5");
  run.station = "+line";
  run.operatorName = "@op";
  run.serial1 = "=S1";
  run.tester = "-t";
  std::ostringstream wide, lng;
  WriteCsvRun(wide, run, CsvShape::Wide);
  WriteCsvRun(lng, run, CsvShape::Long);
  // The comparison stops before the firmware version. Machine 2 stays bare because it is a number,
  // while the serial "-5" is text and gets the apostrophe although it looks like one.
  EXPECT_EQ(wide.str().substr(0, wide.str().find(",258,")), "'=cmd|' /C calc'!A0,'+line,'@op,2,'-t,'=S1,'-5");
  // Negative limits are data: written as numbers.
  EXPECT_NE(lng.str().find(",FAIL,4,1,-9,65531,704,694,MASKED,\r\n"), std::string::npos) << lng.str();
}

}  // namespace
}  // namespace sondrix::records
