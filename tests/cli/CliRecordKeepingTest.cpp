// sondrix-cli keeps every run: what the record cannot take goes to a fallback file, every command that
// opens the record takes it in, `records list` and `records stats` find every run even while the
// record's disk is full or read-only, `check` exits 4 with the run on standard error when nothing can
// keep it; `records verify` finds a changed run; exports guard formula-like cells. The full and
// read-only cases need a small tmpfs of their own (root); without it they are skipped.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "CliRun.h"
#include "CmdRecords.h"
#include "Fallback.h"
#include "RecordJson.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "RunEvents.h"
#include "SimBackend.h"
#include "StateHome.h"

namespace sondrix::cli {
namespace {

using test::ReadBytes;
using test::RunResult;

class CliKeeping : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }

  RunResult Do(const std::string& name, const Args& args) {
    return test::DispatchOn(sim, test::StationOptions(db), name, args);
  }

  // The run ids `records list --json` gives, and the runs `records stats --json` counts.
  std::vector<std::string> Listed() {
    const RunResult r = Do("records", {"list", "--json"});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    std::vector<std::string> ids;
    for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array())
      ids.push_back(v.toObject().value(QLatin1String("run_id")).toString().toStdString());
    return ids;
  }
  int Counted() {
    const RunResult r = Do("records", {"stats", "--json"});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    int runs = 0;
    const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    for (const QJsonValue& g : report.value(QLatin1String("groups")).toArray())
      runs += g.toObject().value(QLatin1String("runs")).toInt();
    return runs;
  }


  test::TempDir dir;
  sondrix::test::ScopedStateHome state;
  std::string db = dir.PathText("records.sqlite");
  SimBackend sim{std::vector<int>{0}};
};

records::Run MadeRun(const std::string& id, std::int64_t started) {
  records::Run r;
  r.runId = id;
  r.station = "line-3";
  r.operatorName = "li";
  r.startedMs = started;
  r.endedMs = started + 10;
  r.verdict = records::RunVerdict::Pass;
  // Judged as the tracker judges (a kept run must be one the programs could have recorded).
  for (int k = 0; k < records::kRunChannels; ++k)
    r.channels[static_cast<std::size_t>(k)] = records::ChannelRecord{k, false, 0, 1000, 500, 500, records::ChannelResult::Pass};
  return r;
}

TEST_F(CliKeeping, ListTakesInTheRunsKeptInBothFallbackFilesOnceAndInOrder) {
  ASSERT_EQ(Do("check", {"--timeout", "1.5"}).status, kExitOk);
  const std::int64_t now = records::NowUtcMs();
  std::string error;
  ASSERT_TRUE(records::AppendJsonLines(records::FallbackPath(db), {MadeRun("kept-1", now + 1), MadeRun("kept-3", now + 3)}, error))
      << error;
  ASSERT_TRUE(records::MakeFolders(state.Path() + "/sondrix"));
  ASSERT_TRUE(records::AppendJsonLines(records::StateFallbackPath(db), {MadeRun("kept-2", now + 2)}, error)) << error;
  const std::vector<std::string> ids = Listed();
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 3), (std::vector<std::string>{"kept-3", "kept-2", "kept-1"}));
  EXPECT_EQ(ReadBytes(records::FallbackPath(db)), "<missing>");
  EXPECT_EQ(ReadBytes(records::StateFallbackPath(db)), "<missing>");
  EXPECT_EQ(Counted(), 4);
  // In the record now, saved in the order they were made, the chain through them whole.
  const RunResult verify = Do("records", {"verify"});
  EXPECT_EQ(verify.status, kExitOk) << verify.out << verify.err;
  EXPECT_NE(verify.out.find("4"), std::string::npos) << verify.out;
}

// A kept line that is no run of this program (a FAIL turned PASS by hand) is set aside, not listed,
// and every command that opens the record says so (check and list alike) until the file is removed.
TEST_F(CliKeeping, AForgedKeptLineIsSetAsideAndEveryCommandSaysWhere) {
  records::Run forged = MadeRun("kept-2", 1'765'000'000'002);
  forged.channels[3].reading = 1200;
  forged.channels[3].result = records::ChannelResult::High;
  forged.verdict = records::RunVerdict::Pass;
  std::string error;
  ASSERT_TRUE(records::AppendJsonLines(records::FallbackPath(db),
                                       {MadeRun("kept-1", 1'765'000'000'001), forged, MadeRun("kept-3", 1'765'000'000'003)},
                                       error))
      << error;
  const std::string said = "1 kept lines failed the check and were not recorded: set aside in " + db + ".quarantine.jsonl";
  const RunResult check = Do("check", {"--timeout", "1.5"});
  EXPECT_EQ(check.status, kExitOk) << check.err;
  EXPECT_NE(check.err.find(said), std::string::npos) << check.err;
  const RunResult list = Do("records", {"list"});
  EXPECT_NE(list.err.find(said), std::string::npos) << list.err;
  std::vector<std::string> ids = Listed();
  ASSERT_EQ(ids.size(), 3u);  // check's own run and the two good kept ones
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "kept-1") + std::count(ids.begin(), ids.end(), "kept-3"), 2);
  EXPECT_NE(ReadBytes(db + ".quarantine.jsonl").find("kept-2"), std::string::npos);
  std::filesystem::remove(db + ".quarantine.jsonl");
  EXPECT_EQ(Do("records", {"list"}).err.find("set aside"), std::string::npos);
}

TEST_F(CliKeeping, CheckTakesInTheKeptRunsBeforeItsOwn) {
  std::string error;
  ASSERT_TRUE(records::AppendJsonLines(records::FallbackPath(db), {MadeRun("kept-1", 1'765'000'000'000)}, error)) << error;
  ASSERT_EQ(Do("check", {"--timeout", "1.5"}).status, kExitOk);
  EXPECT_EQ(ReadBytes(records::FallbackPath(db)), "<missing>");
  records::RecordStore store;
  ASSERT_TRUE(store.Open(db, records::RecordStore::Access::ReadOnly, error)) << error;
  EXPECT_EQ(store.CountRuns(error), 2);
}

// A run of another content under a saved id: verify names it; the untouched record holds.
TEST_F(CliKeeping, VerifyNamesTheFirstChangedRun) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Do("check", {"--timeout", "1.5"}).status, kExitOk);
  EXPECT_EQ(Do("records", {"verify"}).status, kExitOk);
  const std::vector<std::string> ids = Listed();  // newest first
  ASSERT_EQ(ids.size(), 3u);
  {
    QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
    c.setDatabaseName(QString::fromStdString(db));
    ASSERT_TRUE(c.open());
    QSqlQuery q(c);
    // One byte of the middle run's readings.
    EXPECT_TRUE(q.exec(QStringLiteral("UPDATE runs SET channels = CAST(substr(channels, 1, 16) || "
                                      "CASE WHEN substr(channels, 17, 1) = x'00' THEN x'01' ELSE x'00' END || "
                                      "substr(channels, 18) AS BLOB) WHERE run_id = '%1'")
                           .arg(QString::fromStdString(ids[1]))))
        << q.lastError().text().toStdString();
    c.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
  const RunResult r = Do("records", {"verify"});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_NE(r.out.find(ids[1]), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the 1 runs before it hold"), std::string::npos) << r.out;
}

// Verify prints the chain's head; the newest run cut off the end leaves a chain that holds, and only
// the head kept from before finds the cut. A head that is not 64 hex digits is a usage error.
TEST_F(CliKeeping, VerifyPrintsTheHeadAndACutTailMissesIt) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Do("check", {"--timeout", "1.5"}).status, kExitOk);
  const RunResult before = Do("records", {"verify"});
  ASSERT_EQ(before.status, kExitOk) << before.out << before.err;
  const std::string label = "head of the runs' chain: ";
  const std::size_t at = before.out.find(label);
  ASSERT_NE(at, std::string::npos) << before.out;
  const std::string head = before.out.substr(at + label.size(), 64);
  ASSERT_EQ(head.find_first_not_of("0123456789abcdef"), std::string::npos) << head;
  EXPECT_NE(before.out.find("the hash chain of the serial ledger's 0 rows holds, head: -"), std::string::npos)
      << before.out;
  EXPECT_EQ(Do("records", {"verify", "--head", head}).status, kExitOk);
  for (const std::string& bad : {head.substr(0, 63), head.substr(0, 63) + "g", std::string("xyz")})
    EXPECT_EQ(Do("records", {"verify", "--head", bad}).status, kExitUsage) << bad;
  {
    QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cut"));
    c.setDatabaseName(QString::fromStdString(db));
    ASSERT_TRUE(c.open());
    QSqlQuery q(c);
    for (const char* sql : {"DELETE FROM events WHERE run = (SELECT max(id) FROM runs)",
                            "DELETE FROM runs WHERE id = (SELECT max(id) FROM runs)"})
      EXPECT_TRUE(q.exec(QLatin1String(sql))) << q.lastError().text().toStdString();
    c.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("cut"));
  EXPECT_EQ(Do("records", {"verify"}).status, kExitOk);
  const RunResult after = Do("records", {"verify", "--head", head});
  EXPECT_EQ(after.status, kExitNoTester);
  EXPECT_NE(after.out.find("no longer reaches head " + head), std::string::npos) << after.out;
}

TEST_F(CliKeeping, ExportGuardsFormulaLikeTextButNotNegativeNumbers) {
  records::Run r = MadeRun("=1+1", 1'765'000'000'000);
  r.station = "@line";
  r.serial2 = "-SN";
  r.channels[0].low = -40;
  r.channels[0].high = 0;
  r.channels[0].ref = 0;
  r.channels[0].reading = -12;
  {
    records::RecordStore store;
    std::string error;
    ASSERT_TRUE(store.Open(db, records::RecordStore::Access::ReadWrite, error)) << error;
    ASSERT_TRUE(store.Save(r, error)) << error;
  }
  const std::string csv = dir.PathText("out.csv");
  ASSERT_EQ(Do("records", {"export", "--csv", csv, "--long"}).status, kExitOk);
  const std::string text = ReadBytes(csv);
  EXPECT_NE(text.find("\r\n'=1+1,'@line,li,0,,,'-SN,,"), std::string::npos) << text;
  EXPECT_NE(text.find(",0,0,-40,0,0,-12,"), std::string::npos) << text;
}

// The record on a tmpfs of its own, filled and made read-only between runs.
class CliSmallDisk : public CliKeeping {
 protected:
  void SetUp() override {
    CliKeeping::SetUp();
    mountPoint = dir.PathText("disk");
    std::filesystem::create_directory(mountPoint);
    if (::geteuid() != 0 || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
      GTEST_SKIP() << "needs root to mount a tmpfs (not permitted here)";
    mounted = true;
    db = mountPoint + "/records.sqlite";
  }
  void TearDown() override {
    if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
  }
  bool Remount(bool readOnly) {
    return ::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0), "size=1m") == 0;
  }
  // Takes whatever room is left (again after something gave room back).
  void Fill() {
    std::ofstream filler(mountPoint + "/filler", std::ios::binary | std::ios::app);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }

  std::string mountPoint;
  bool mounted = false;
};

TEST_F(CliSmallDisk, EveryRunIsFoundWhileTheDiskIsFullOrReadOnlyAndTakenInAfter) {
  ASSERT_EQ(Do("check", {"--timeout", "1.5"}).status, kExitOk);
  // The desktop program's path: its writer thread, on the same record.
  {
    records::RecordWriter writer(db, std::chrono::hours(1));
    writer.Submit(MadeRun("window-1", records::NowUtcMs()));
    writer.Flush();
    Fill();
    records::Run big = MadeRun("window-2", records::NowUtcMs());
    big.events.push_back({big.startedMs, "page_written", std::string(64 * 1024, 'x'), true});
    writer.Submit(big);
    writer.Flush();
    EXPECT_NE(writer.GetStatus().problem.find("disk full"), std::string::npos) << writer.GetStatus().problem;
    EXPECT_EQ(writer.GetStatus().kept, 1u);
  }
  Fill();  // the room the writer's -wal file gave back
  const RunResult full = Do("check", {"--timeout", "1.5"});
  EXPECT_EQ(full.status, kExitOk) << full.err;
  EXPECT_NE(full.err.find("disk full"), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("kept in "), std::string::npos) << full.err;
  std::filesystem::remove(mountPoint + "/filler");
  ASSERT_TRUE(Remount(true));
  const RunResult readOnly = Do("check", {"--timeout", "1.5"});
  EXPECT_EQ(readOnly.status, kExitOk) << readOnly.err;
  EXPECT_NE(readOnly.err.find("read-only file system"), std::string::npos) << readOnly.err;
  EXPECT_EQ(readOnly.err.find("damaged"), std::string::npos) << readOnly.err;

  // Read on the read-only disk: nothing is called damaged, every run is there.
  EXPECT_EQ(Listed().size(), 5u);
  EXPECT_EQ(Counted(), 5);
  const RunResult exported = Do("records", {"export", "--csv", dir.PathText("all.csv")});
  EXPECT_EQ(exported.status, kExitOk) << exported.err;

  ASSERT_TRUE(Remount(false));
  EXPECT_EQ(Listed().size(), 5u);  // taken in by this open
  EXPECT_EQ(ReadBytes(records::StateFallbackPath(db)), "<missing>");
  EXPECT_EQ(ReadBytes(records::FallbackPath(db)), "<missing>");
  records::RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(db, records::RecordStore::Access::ReadOnly, error)) << error;
  const auto chain = store.VerifyChain(error);
  ASSERT_TRUE(chain) << error;
  EXPECT_EQ(chain->broken, "");
  EXPECT_EQ(chain->runs, 5);
}

TEST_F(CliSmallDisk, CheckExitsFourWithTheRunWhenNothingCanKeepIt) {
  sondrix::test::ScopedStateHome sameDisk(mountPoint + "/state");
  ASSERT_EQ(Do("check", {"--timeout", "1.5"}).status, kExitOk);
  ASSERT_TRUE(Remount(true));
  const RunResult r = Do("check", {"--timeout", "1.5"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out.substr(0, 5), "PASS\n");  // the verdict is still said
  const std::string json = r.err.substr(r.err.find("\n{") + 1);
  const QJsonObject run = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
  EXPECT_EQ(run.value(QLatin1String("verdict")).toString(), QLatin1String("PASS")) << r.err;
  EXPECT_FALSE(run.value(QLatin1String("run_id")).toString().isEmpty()) << r.err;
  ASSERT_TRUE(Remount(false));
}

}  // namespace
}  // namespace sondrix::cli
