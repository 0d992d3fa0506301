// sondrix-cli records stats / plot / report in-process, on record files written through the store.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "CliRun.h"
#include "CmdRecords.h"
#include "ConfigWriter.h"
#include "PageSetting.h"
#include "RecordStore.h"

namespace sondrix::cli {
namespace {

using test::ReadBytes;
using test::RunResult;

// Writes small lots of made-up test runs into a record database in a temporary folder, then runs
// the records command on it in-process and checks exit status, text, JSON, pictures and PDF. A run
// is built by MakeRun, put on disk by Save and read back by a command started through Do, so the
// database file is the only thing that passes from the lot to the command. A test therefore has to
// save its runs before it calls Do; without that the file does not exist, which some tests use on
// purpose. Expected figures are worked out from the readings by hand, so changing a reading, a
// limit or a time in a shared lot moves numbers in several tests.
constexpr std::int64_t kT0 = 1796083200000;  // 2026-12-01 00:00 UTC

class CliStats : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on with a folder that
  // could not be made.
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }

  // A fresh context and fresh streams per call: nothing but the files on disk carries over from
  // one command to the next, as with separate processes. `records` is the database path, and the
  // empty string stands for recording turned off.
  RunResult Do(const Args& args, const std::string& records) {
    std::ostringstream out, err;
    GlobalOptions o;
    o.records = records;
    o.simulate = true;  // no tester is asked for; keep away from real devices all the same
    CliContext ctx(o, out, err);
    const int status = test::Dispatch(ctx, "records", args);
    return {status, out.str(), err.str()};
  }
  RunResult Do(const Args& args) { return Do(args, db); }

  // Channel 0 two-sided 94..101, channel 1 upper limit 50 only, the rest masked.
  static records::Run MakeRun(int i, std::int64_t at, const std::string& serial, std::int32_t r0, std::int32_t r1,
                              std::int32_t high0 = 101, const std::string& station = "line-3") {
    // The times and `i` are independent: `i` only makes the run id, so runs of one test need
    // different `i`, while their order in the statistics comes from `at`.
    records::Run r;
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    r.runId = id;
    r.station = station;
    r.operatorName = "li";
    r.tester = "sim:0";
    r.serial2 = serial;
    r.startedMs = at;
    r.endedMs = at + 5000;
    for (int k = 0; k < 32; ++k) {
      auto& c = r.channels[static_cast<std::size_t>(k)];
      c.ch = k;
      c.masked = k > 1;
      // The limits have to be in place before judge() runs below, because it compares with them.
      // Channel 1 has low 0, which the statistics treat as no lower limit.
      c.low = k == 0 ? 94 : k == 1 ? 0 : 500;
      c.high = k == 0 ? high0 : k == 1 ? 50 : 1100;
      c.ref = k == 0 ? 98 : 40;
      // A starting value for all 32 channels; only 0 and 1 are judged afterwards, so 2..31 stay
      // Masked and carry no reading of their own.
      c.result = records::ChannelResult::Masked;
    }
    // A reading equal to a limit passes: with 94..101, 101 is Pass, 102 is High and 93 is Low.
    auto judge = [](records::ChannelRecord& c, std::int32_t v) {
      c.reading = v;
      c.result = v > c.high ? records::ChannelResult::High : v < c.low ? records::ChannelResult::Low
                                                                       : records::ChannelResult::Pass;
    };
    judge(r.channels[0], r0);
    judge(r.channels[1], r1);
    // The verdict is derived from the two judged channels, so a test that changes limits or
    // results afterwards has to set the verdict itself as well.
    const bool fail = r.channels[0].result != records::ChannelResult::Pass ||
                      r.channels[1].result != records::ChannelResult::Pass;
    r.verdict = fail ? records::RunVerdict::Fail : records::RunVerdict::Pass;
    return r;
  }

  // The store is local, so it is gone before a command opens the same file. A failed ASSERT leaves
  // only this function, not the test that called it; the test then carries on with whatever was
  // saved.
  void Save(const std::vector<records::Run>& runs) {
    records::RecordStore store;
    std::string error;
    ASSERT_TRUE(store.Open(db, records::RecordStore::Access::ReadWrite, error)) << error;
    for (const auto& r : runs) ASSERT_TRUE(store.Save(r, error)) << error;
  }

  // The lot worked by hand in the statistics tests: ch0 100, 102, 98, 101, 93; ch1 40..48;
  // serials U1, U2, U2, U3, U4. Saved newest first, to show the order comes from the times.
  void SaveHandLot() {
    // Against 94..101 the second reading (102) is High and the fifth (93) is Low, while 101 still
    // passes. U2 therefore fails first and passes on its retest, U4 fails, U1 and U3 pass. Channel
    // 1 stays under 50 throughout.
    const std::int32_t r0[] = {100, 102, 98, 101, 93};
    const std::int32_t r1[] = {40, 44, 42, 46, 48};
    const char* serial[] = {"U1", "U2", "U2", "U3", "U4"};
    std::vector<records::Run> runs;
    // Run i starts i minutes after kT0, so i is the time order although the loop saves from 4 down
    // to 0.
    for (int i = 4; i >= 0; --i) runs.push_back(MakeRun(i, kT0 + i * 60000, serial[i], r0[i], r1[i]));
    Save(runs);
  }

  // Has to stay declared before `db`, whose initialiser asks it for a path; members are
  // initialised in the order of declaration.
  test::TempDir dir;
  std::string db = dir.PathText("records.sqlite");
};

// Checks the JSON against figures that can be recomputed on paper from SaveHandLot's ten readings,
// then one line of the text form.
TEST_F(CliStats, JsonOfTheHandWorkedLot) {
  SaveHandLot();
  const RunResult r = Do({"stats", "--json"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
  const QJsonArray groups = root["groups"].toArray();
  ASSERT_EQ(groups.size(), 1);
  const QJsonObject g = groups[0].toObject();
  EXPECT_EQ(g["limits_id"].toString().size(), 16);
  // Five runs but four serial numbers: the second run of U2 counts as a retest, not as a unit.
  EXPECT_EQ(g["runs"].toInt(), 5);
  EXPECT_EQ(g["units"].toInt(), 4);
  EXPECT_EQ(g["retests"].toInt(), 1);
  // First runs only: U1 and U3 pass, U2 and U4 fail, 2/4. The final yield takes the last run of a
  // unit, so U2 turns to a pass and it becomes 3/4.
  EXPECT_DOUBLE_EQ(g["first_pass_yield"].toDouble(), 0.5);
  EXPECT_DOUBLE_EQ(g["final_yield"].toDouble(), 0.75);
  const QJsonArray pareto = g["pareto"].toArray();
  // Both failures are on channel 0, one High and one Low, and they are counted as separate
  // entries. With one failure each, HIGH is expected first.
  ASSERT_EQ(pareto.size(), 2);
  EXPECT_EQ(pareto[0].toObject()["direction"].toString(), QStringLiteral("HIGH"));
  const QJsonArray channels = g["channels"].toArray();
  ASSERT_EQ(channels.size(), 2);
  const QJsonObject c0 = channels[0].toObject();
  // The 13 figures of capability, then stability's verdict, in_control, rule_breaks, rule_signals,
  // rule_allowed, stability_tests, the intervals of Cpk and Ppk, normality, percentile figures,
  // i_lcl, i_ucl, mr_ucl and why.
  EXPECT_EQ(c0.keys().size(), 27);
  // (100 + 102 + 98 + 101 + 93) / 5 = 494 / 5.
  EXPECT_NEAR(c0["mean"].toDouble(), 98.8, 1e-12);
  // The moving ranges in time order are 2, 4, 3 and 8, mean 17 / 4 = 4.25; 1.128 is the usual d2
  // constant for ranges of two. This figure depends on the order of the runs, so it would show if
  // they were taken in the order saved.
  EXPECT_NEAR(c0["sd_within"].toDouble(), 4.25 / 1.128, 1e-12);
  // The nearer limit decides: 101 − 98.8 = 2.2 against 98.8 − 94 = 4.8. Divided by three sigma, 3
  // × 4.25 / 1.128, that gives the expression here.
  EXPECT_NEAR(c0["cpk"].toDouble(), 2.2 * 1.128 / 12.75, 1e-12);
  // Same distance of 2.2, but with the overall sigma: the squared deviations add up to 50.8, and
  // 50.8 / 4 = 12.7.
  EXPECT_NEAR(c0["ppk"].toDouble(), 2.2 / (3 * std::sqrt(12.7)), 1e-12);
  EXPECT_EQ(c0["high"].toInt(), 1);
  EXPECT_EQ(c0["low"].toInt(), 1);
  const QJsonObject c1 = channels[1].toObject();
  // Cp and Pp need the width between two limits, and channel 1 has only the upper one, so they are
  // null rather than zero.
  EXPECT_TRUE(c1["cp"].isNull());
  EXPECT_TRUE(c1["pp"].isNull());
  // Mean 44, moving ranges 4, 2, 4, 2 with mean 3: (50 − 44) × 1.128 / (3 × 3) = 0.752.
  EXPECT_NEAR(c1["cpk"].toDouble(), 0.752, 1e-12);

  const RunResult text = Do({"stats"});
  ASSERT_EQ(text.status, kExitOk);
  EXPECT_NE(text.out.find("一次通过率 50.0% (2/4)"), std::string::npos) << text.out;
}

TEST_F(CliStats, SinceAndStationSelectRuns) {
  std::vector<records::Run> runs;
  // One run a day at 00:00 UTC from 1 to 4 December on line-3; the extra run on line-9 follows on
  // the 6th. The limits are the same throughout, so they form a single group.
  for (int i = 0; i < 4; ++i) runs.push_back(MakeRun(i, kT0 + i * 86400000LL, "A" + std::to_string(i), 98, 40));
  runs.push_back(MakeRun(9, kT0 + 5 * 86400000LL, "B", 98, 40, 101, "line-9"));
  Save(runs);
  // Reads the first group only, which is enough while the selected runs share their limits; no
  // group at all counts as 0 runs.
  auto runsOf = [](const RunResult& r) {
    const QJsonArray g = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object()["groups"].toArray();
    return g.isEmpty() ? 0 : g[0].toObject()["runs"].toInt();
  };
  EXPECT_EQ(runsOf(Do({"stats", "--json"})), 5);
  EXPECT_EQ(runsOf(Do({"stats", "--json", "--station", "line-3"})), 4);
  EXPECT_EQ(runsOf(Do({"stats", "--json", "--station", "line-9"})), 1);
  // --since is a local date: two days after the first run leaves the last two of line-3 (and
  // line-9's) whatever the zone, within a day.
  const int since = runsOf(Do({"stats", "--json", "--since", "2026-12-03", "--station", "line-3"}));
  EXPECT_GE(since, 1);
  EXPECT_LE(since, 2);
  EXPECT_EQ(Do({"stats", "--json", "--since", "2027-01-01"}).out, "{\"groups\": [], \"link_retries\": []}\n");
}

// Retries per tester, from the runs' link_retries events: summed over the runs the options select,
// apart per machine and path, in text and JSON.
TEST_F(CliStats, RetriesPerTester) {
  std::vector<records::Run> runs;
  // The rows become runs one minute apart in this order. The zero rows matter: such runs still
  // count under `runs` but not under `runs_with_retries`.
  const struct {
    int machine;
    const char* tester;
    int retries;  // 0: no event
    const char* station;
  } made[] = {
      {0, "sim:0", 3, "line-3"}, {0, "sim:0", 0, "line-3"}, {0, "sim:0", 4, "line-3"},
      {2, "sim:1", 0, "line-3"}, {0, "sim:0", 9, "line-9"},
  };
  int i = 0;
  for (const auto& m : made) {
    records::Run r = MakeRun(i, kT0 + i * 60000, "S" + std::to_string(i), 98, 40, 101, m.station);
    ++i;
    r.machine = m.machine;
    r.tester = m.tester;
    // An unrelated event on each run, so the sums below hold only if events are picked by kind.
    r.events.push_back({r.endedMs, "page_written", "page 0", true});
    if (m.retries) r.events.push_back({r.endedMs, records::kLinkRetries, std::to_string(m.retries), true});
    runs.push_back(r);
  }
  Save(runs);
  const RunResult json = Do({"stats", "--json", "--station", "line-3"});
  ASSERT_EQ(json.status, kExitOk) << json.err;
  const QJsonArray testers =
      QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object()["link_retries"].toArray();
  ASSERT_EQ(testers.size(), 2) << json.out;
  const QJsonObject first = testers[0].toObject();
  EXPECT_EQ(first["machine"].toInt(), 0);
  EXPECT_EQ(first["tester"].toString(), "sim:0");
  // Of the four sim:0 runs three are on line-3, with 3, 0 and 4 retries: two runs with retries, 7
  // in all. The 9 belongs to line-9.
  EXPECT_EQ(first["runs"].toInt(), 3);
  EXPECT_EQ(first["runs_with_retries"].toInt(), 2);
  EXPECT_EQ(first["retries"].toInt(), 7) << "line-9's run is not selected";
  // JSON lists a tester whose count is 0, unlike the text form checked further down.
  EXPECT_EQ(testers[1].toObject()["tester"].toString(), "sim:1");
  EXPECT_EQ(testers[1].toObject()["retries"].toInt(), 0);

  const RunResult text = Do({"stats"});
  ASSERT_EQ(text.status, kExitOk) << text.err;
  // Without --station the line-9 run joins in: 4 runs, 3 of them with retries, 3 + 4 + 9 = 16.
  EXPECT_NE(text.out.find("#0 sim:0：4 次运行中 3 次需要重试，共重试 16 次"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("sim:1："), std::string::npos) << "a tester without retries is not listed";
}

// Nothing is saved here, so the database file is absent. The commands differ on purpose in what
// they make of that: stats, the yield picture and the report succeed, while a histogram has no
// readings to draw and fails.
TEST_F(CliStats, AnEmptyOrMissingRecord) {
  const RunResult r = Do({"stats"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "没有记录的运行\n");
  EXPECT_EQ(Do({"stats", "--json"}).out, "{\"groups\": [], \"link_retries\": []}\n");
  const RunResult plot = Do({"plot", "histogram", "--channel", "0", "--out", dir.PathText("h.png")});
  EXPECT_EQ(plot.status, kExitNoTester);
  EXPECT_NE(plot.err.find("没有记录的运行"), std::string::npos) << plot.err;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("h.png")));
  // The yield picture and the report say there is nothing.
  EXPECT_EQ(Do({"plot", "yield", "--out", dir.PathText("y.png")}).status, kExitOk);
  EXPECT_EQ(Do({"report", "--pdf", dir.PathText("r.pdf")}).status, kExitOk);
  // rfind with position 0 can match only at the very start, so this asks whether the file begins
  // with the PDF signature.
  EXPECT_EQ(ReadBytes(dir.PathText("r.pdf")).rfind("%PDF", 0), 0u);
  // Recording off: nothing to read.
  EXPECT_EQ(Do({"stats"}, "").status, kExitNoTester);
}

// Both halves matter: the refusal names the reason, and the file's bytes are the same afterwards,
// so opening it did not turn it into a database.
TEST_F(CliStats, AForeignFileIsRefusedAndLeftAlone) {
  test::WriteBytes(db, "not a database at all\n");
  const RunResult r = Do({"stats"});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_NE(r.err.find("不是 Sondrix 记录文件"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(db), "not a database at all\n");
}

TEST_F(CliStats, PicturesOfTheNewestLimitsOrTheGroupAsked) {
  // Morning limits 94..101, afternoon 94..120: two groups; the newest is the afternoon's.
  std::vector<records::Run> runs;
  // Morning readings run 95..99 and afternoon ones 97..99; the afternoon starts six hours later
  // with an upper limit of 120. Different limits put the runs into different groups even though
  // channel and station agree.
  for (int i = 0; i < 30; ++i) runs.push_back(MakeRun(i, kT0 + i * 60000, "M" + std::to_string(i), 95 + i % 5, 40));
  for (int i = 0; i < 20; ++i)
    runs.push_back(MakeRun(100 + i, kT0 + 6 * 3600000 + i * 60000, "A" + std::to_string(i), 97 + i % 3, 41, 120));
  Save(runs);
  const RunResult stats = Do({"stats", "--json"});
  const QJsonArray groups = QJsonDocument::fromJson(QByteArray::fromStdString(stats.out)).object()["groups"].toArray();
  ASSERT_EQ(groups.size(), 2);
  // Groups come oldest first, so index 0 is the morning. The id is read from the output instead of
  // being written down here, and the first six characters of it are enough for --limits below.
  const std::string morning = groups[0].toObject()["limits_id"].toString().toStdString();

  struct Case {
    Args args;
    const char* file;
  };
  const Case cases[] = {
      {{"plot", "histogram", "--channel", "0", "--out", dir.PathText("h.png")}, "h.png"},
      {{"plot", "histogram", "--channel", "0", "--limits", morning.substr(0, 6), "--out", dir.PathText("hm.png")},
       "hm.png"},
      {{"plot", "imr", "--channel", "1", "--out", dir.PathText("i.png")}, "i.png"},
      {{"plot", "yield", "--out", dir.PathText("y.png")}, "y.png"},
      {{"plot", "yield", "--per", "shift", "--out", dir.PathText("ys.png")}, "ys.png"},
  };
  for (const Case& c : cases) {
    const RunResult r = Do(c.args);
    EXPECT_EQ(r.status, kExitOk) << c.file << ": " << r.err;
    // A file that is missing or cannot be decoded gives a null image of size 0 × 0, so the size
    // check also covers whether a readable picture was written.
    const QImage img(QString::fromStdString(dir.PathText(c.file)));
    EXPECT_EQ(img.size(), QSize(900, 560)) << c.file;
  }
  // The two histograms differ (other runs, other limits); the same command twice gives the same bytes.
  EXPECT_NE(ReadBytes(dir.PathText("h.png")), ReadBytes(dir.PathText("hm.png")));
  // Written to a second name, so the comparison below sets two separate renderings side by side.
  ASSERT_EQ(Do({"plot", "histogram", "--channel", "0", "--out", dir.PathText("h2.png")}).status, kExitOk);
  EXPECT_EQ(ReadBytes(dir.PathText("h.png")), ReadBytes(dir.PathText("h2.png")));

  // When this variable names a folder, samples are also kept there for looking at; their results
  // are not checked, and without the variable nothing is written outside the temporary folder.
  const QByteArray keep = qgetenv("SONDRIX_STATS_PNG_DIR");
  if (!keep.isEmpty()) {
    Do({"plot", "histogram", "--channel", "0", "--out", keep.toStdString() + "/cli-histogram.png"});
    Do({"plot", "yield", "--out", keep.toStdString() + "/cli-yield.png"});
    Do({"report", "--pdf", keep.toStdString() + "/cli-report.pdf"});
  }

  const RunResult report = Do({"report", "--pdf", dir.PathText("lot.pdf"), "--station", "line-3"});
  EXPECT_EQ(report.status, kExitOk) << report.err;
  EXPECT_EQ(ReadBytes(dir.PathText("lot.pdf")).rfind("%PDF", 0), 0u);
}

TEST_F(CliStats, RefusalsSayWhyAndWriteNothing) {
  // The lot is there so that the later cases fail on what they ask for, not for want of records.
  SaveHandLot();
  struct Case {
    Args args;
    int status;
    const char* said;
  };
  const std::string png = dir.PathText("x.png");
  // Two kinds of refusal: kExitUsage for options that are wrong in themselves, and kExitNoTester
  // for well-formed ones that cannot be met, such as masked channel 7, an unknown limits group or
  // a folder that does not exist.
  const Case cases[] = {
      {{"stats", "--since", "yesterday"}, kExitUsage, "--since 需要日期"},
      {{"stats", "--out", png}, kExitUsage, "多余的参数 --out"},
      {{"plot"}, kExitUsage, "histogram、imr 或 yield"},
      {{"plot", "pie", "--out", png}, kExitUsage, "histogram、imr 或 yield"},
      {{"plot", "histogram", "--out", png}, kExitUsage, "需要 --channel"},
      {{"plot", "histogram", "--channel", "32", "--out", png}, kExitUsage, "0..31"},
      {{"plot", "imr", "--channel", "1"}, kExitUsage, "需要 --out"},
      {{"plot", "yield", "--channel", "1", "--out", png}, kExitUsage, "多余的参数 --channel"},
      {{"plot", "yield", "--per", "week", "--out", png}, kExitUsage, "--per 需要 hour 或 shift"},
      {{"report"}, kExitUsage, "需要 --pdf"},
      {{"report", "--pdf", dir.PathText("x.pdf"), "--machine", "10"}, kExitUsage, "0..9"},
      {{"plot", "histogram", "--channel", "7", "--out", png}, kExitNoTester, "通道 7 在限值组"},
      {{"plot", "histogram", "--channel", "0", "--limits", "zz", "--out", png}, kExitNoTester, "没有限值组 zz"},
      {{"plot", "histogram", "--channel", "0", "--out", dir.PathText("no/such/x.png")}, kExitNoTester, "no/such"},
  };
  for (const Case& c : cases) {
    const RunResult r = Do(c.args);
    EXPECT_EQ(r.status, c.status) << c.said;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    // The path is shared between cases and never removed, so a picture written by one case would
    // fail that case and the ones after it.
    EXPECT_FALSE(std::filesystem::exists(png)) << c.said;
  }
}

// What-if on the hand lot: limits suggested from it are written as a configuration file that
// `config show` reads back, and rejudging with the recorded limits changes nothing.
TEST_F(CliStats, SuggestedLimitsAreAConfigurationFileAndRejudgingWithTheRecordedOnesChangesNothing) {
  SaveHandLot();
  const std::string ini = dir.PathText("suggested.ini");
  // Five runs are too few to suggest anything by default, and the words say so.
  const RunResult refused = Do({"suggest-limits"});
  ASSERT_EQ(refused.status, kExitOk) << refused.err;
  EXPECT_NE(refused.out.find("00 (只有 5 个读数，少于 30 个)"), std::string::npos) << refused.out;
  // --min-n 5 admits the five-run lot, and --allow-wider lets the new limits go beyond the
  // recorded ones. The file at `ini` is used again by `config show` and by the last rejudge, so
  // this call has to come first.
  const RunResult r = Do({"suggest-limits", "--min-n", "5", "--k", "4.5", "--allow-wider", "--config-out", ini, "--json"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
  EXPECT_DOUBLE_EQ(root["k"].toDouble(), 4.5);
  const QJsonArray channels = root["channels"].toArray();
  ASSERT_EQ(channels.size(), 32);
  // ch0: mean 98.8, σ √12.7: floor(98.8 − 16.04) = 82, ceil(98.8 + 16.04) = 115; ch1 (upper limit
  // only): mean 44, σ √10: no low limit still, high 59; ch2 masked and kept. Each is wider than
  // the limit it replaces, so each widening is listed.
  EXPECT_EQ(channels[0].toObject()["low"].toInt(), 82);
  EXPECT_EQ(channels[0].toObject()["high"].toInt(), 115);
  // The reference is the mean rounded to a whole number: 98.8 becomes 99.
  EXPECT_EQ(channels[0].toObject()["ref"].toInt(), 99);
  EXPECT_EQ(channels[1].toObject()["low"].toInt(), 0);
  EXPECT_EQ(channels[1].toObject()["high"].toInt(), 59);
  EXPECT_EQ(channels[2].toObject()["why"].toString(), QStringLiteral("masked"));
  const QJsonArray widenings = root["widenings"].toArray();
  // Channel 0 low 94 to 82, channel 0 high 101 to 115, channel 1 high 50 to 59, in that order,
  // which is why index 2 is channel 1.
  ASSERT_EQ(widenings.size(), 3);
  EXPECT_EQ(widenings[2].toObject()["ch"].toInt(), 1);
  EXPECT_EQ(widenings[2].toObject()["from"].toInt(), 50);
  EXPECT_EQ(widenings[2].toObject()["to"].toInt(), 59);
  EXPECT_TRUE(widenings[2].toObject()["applied"].toBool());
  // Without leave to widen the limits stay, and the text lists what was held back.
  const RunResult held = Do({"suggest-limits", "--min-n", "5", "--k", "4.5"});
  EXPECT_NE(held.out.find("通道 00 的下限本应由 94 放宽为 82"), std::string::npos) << held.out;
  // Under 82..115 and 29..59 every run passes: all four units pass first time.
  EXPECT_DOUBLE_EQ(root["rejudged"].toObject()["first_pass_yield"].toDouble(), 1.0);
  EXPECT_DOUBLE_EQ(root["recorded"].toObject()["first_pass_yield"].toDouble(), 0.5);

  std::ostringstream out, err;
  GlobalOptions o;
  CliContext ctx(o, out, err);
  // Reads the written file through another command, so writer and reader have to agree on the
  // layout: one page in a 1 × 1 grid, with arrays indexed by channel.
  ASSERT_EQ(test::Dispatch(ctx, "config", {"show", ini}), kExitOk) << err.str();
  const QJsonObject shown = QJsonDocument::fromJson(QByteArray::fromStdString(out.str())).object();
  EXPECT_EQ(shown["cols"].toInt(), 1);
  EXPECT_EQ(shown["rows"].toInt(), 1);
  const QJsonObject page = shown["pages"].toArray()[0].toObject();
  EXPECT_EQ(page["ThresholdLow"].toArray()[0].toInt(), 82);
  EXPECT_EQ(page["ThresholdHigh"].toArray()[1].toInt(), 59);
  EXPECT_EQ(page["RefData"].toArray()[1].toInt(), 44);

  // The text names what it did and where the file went.
  const RunResult text = Do({"suggest-limits", "--k", "3"});
  ASSERT_EQ(text.status, kExitOk) << text.err;
  EXPECT_NE(text.out.find("3 × 总体σ"), std::string::npos) << text.out;

  // Rejudged with the limits it was recorded under (ch0 94..101, ch1 0..50): nothing changes.
  PageSetting recorded = DefaultPage();
  // Repeats MakeRun's mask, 1 meaning masked. Channels 2..31 were recorded without readings, so
  // they have to stay out of the rejudging for it to change nothing.
  for (int k = 0; k < 32; ++k) recorded.Mask[static_cast<std::size_t>(k)] = k > 1 ? 1 : 0;
  recorded.ThresholdLow[0] = 94;
  recorded.ThresholdHigh[0] = 101;
  recorded.ThresholdLow[1] = 0;
  recorded.ThresholdHigh[1] = 50;
  const std::string same = dir.PathText("same.ini");
  std::string error;
  ASSERT_TRUE(WriteConfigFile(same, {recorded}, 1, 1, &error)) << error;
  const RunResult again = Do({"rejudge", "--config", same, "--json"});
  ASSERT_EQ(again.status, kExitOk) << again.err;
  const QJsonObject j = QJsonDocument::fromJson(QByteArray::fromStdString(again.out)).object();
  EXPECT_EQ(j["changed_units"].toInt(), 0);
  // Compares the two counts with each other, in addition to the units: changes that cancelled out
  // would show in changed_units, not here.
  EXPECT_EQ(j["recorded"].toObject()["fail_runs"].toInt(), j["rejudged"].toObject()["fail_runs"].toInt());
  // Against the suggested limits: U2 and U4 would have passed.
  const RunResult wider = Do({"rejudge", "--config", ini});
  ASSERT_EQ(wider.status, kExitOk) << wider.err;
  EXPECT_NE(wider.out.find("U2"), std::string::npos) << wider.out;
  EXPECT_NE(wider.out.find("U4"), std::string::npos) << wider.out;
  EXPECT_NE(wider.out.find("FAIL -> PASS"), std::string::npos) << wider.out;
}

TEST_F(CliStats, RejudgeRefusalsSayWhy) {
  SaveHandLot();
  PageSetting page = DefaultPage();
  const std::string ini = dir.PathText("one.ini");
  std::string error;
  // One default page is written, so page 3 asked for below cannot exist.
  ASSERT_TRUE(WriteConfigFile(ini, {page}, 1, 1, &error)) << error;
  // No --config at all is a usage error, while a page or file that is not there gives
  // kExitNoTester.
  EXPECT_EQ(Do({"rejudge"}).status, kExitUsage);
  const RunResult noPage = Do({"rejudge", "--config", ini, "--page", "3"});
  EXPECT_EQ(noPage.status, kExitNoTester);
  EXPECT_NE(noPage.err.find("没有第 3 页"), std::string::npos) << noPage.err;
  const RunResult missing = Do({"rejudge", "--config", dir.PathText("missing.ini")});
  EXPECT_EQ(missing.status, kExitNoTester);
  EXPECT_EQ(Do({"suggest-limits", "--k", "-1"}).status, kExitUsage);
  // This database does not exist. Unlike plain stats, which succeeds with nothing to report,
  // suggesting limits needs readings and fails.
  EXPECT_EQ(Do({"suggest-limits"}, dir.PathText("empty.sqlite")).status, kExitNoTester);
}

// The lot report read back as text: a σ of tens of thousands keeps every digit, and the first page
// names the unstable channel.
TEST_F(CliStats, TheReportsNumbersReadBackWhole) {
  // The PDF can only be checked as text with this outside tool, so the test is skipped where the
  // tool is missing.
  if (std::system("pdftotext -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  std::vector<records::Run> runs;
  for (int i = 0; i < 40; ++i) {
    // ch0 jumps between 1000 and 60000 halfway (a step: not in control, σ in the tens of thousands).
    records::Run r = MakeRun(i, kT0 + i * 60000, "W" + std::to_string(i), i < 20 ? 1000 + i % 3 : 60000 + i % 3, 45);
    // MakeRun judged these readings against 94..101 and marked them High. Limits, result and
    // verdict are replaced together to keep the run consistent: 1000 and 60000 both lie within
    // 0..65535.
    r.channels[0].low = 0;
    r.channels[0].high = 65535;
    r.channels[0].result = records::ChannelResult::Pass;
    r.verdict = records::RunVerdict::Pass;
    runs.push_back(r);
  }
  Save(runs);
  const RunResult json = Do({"stats", "--json"});
  ASSERT_EQ(json.status, kExitOk);
  const QJsonObject c0 = QJsonDocument::fromJson(QByteArray::fromStdString(json.out))
                             .object()["groups"].toArray()[0].toObject()["channels"].toArray()[0].toObject();
  const double sd = c0["sd_overall"].toDouble();
  // Two halves about 59000 apart give a sigma near 29900. The check makes sure the number searched
  // for below really has five digits before the point, otherwise finding it would prove little.
  ASSERT_GT(sd, 10000);
  EXPECT_FALSE(c0["in_control"].toBool());
  const std::string pdf = dir.PathText("lot.pdf");
  ASSERT_EQ(Do({"report", "--pdf", pdf}).status, kExitOk);
  const std::string txt = dir.PathText("lot.txt");
  // -layout keeps the columns of a table line together; the quotes keep the shell from splitting
  // the paths.
  ASSERT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + txt + "'").c_str()), 0);
  const std::string text = ReadBytes(txt);
  char expected[32];
  // The sigma from the JSON, printed with three decimals as the report does, so a cut-off or
  // shortened number in the PDF is not found.
  std::snprintf(expected, sizeof expected, "%.3f", sd);
  EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_NE(text.find("不稳定的通道"), std::string::npos);
  EXPECT_NE(text.find("00 (Cp/Cpk"), std::string::npos) << text;
  EXPECT_NE(text.find("一次通过率 100.0%"), std::string::npos) << text;
}

// Two testers interleaved on one station, machine 1 reading 20 higher on channel 0 (σ about 2):
// split by machine each is a group of its own with its part, their difference flagged; --machine
// keeps one tester's runs.
TEST_F(CliStats, SplitByMachineAndOneMachinesRuns) {
  std::vector<records::Run> runs;
  const std::int32_t noise[] = {0, 2, -1, 3, -2, 1, -3, 2, 0, -1};
  for (int i = 0; i < 60; ++i) {
    const int machine = i % 2;
    // Readings stay within 197..223 against limits 94..400, so no run fails and the two machines
    // differ in level only.
    records::Run r = MakeRun(i, kT0 + i * 60000, "M" + std::to_string(i), 200 + noise[i % 10] + machine * 20, 40, 400);
    r.machine = machine;
    // Station and operator follow the machine, so splitting by any of the three keys gives the
    // same two halves of 30 runs, told apart by their names.
    r.station = machine == 0 ? "L1" : "L2";
    r.operatorName = machine == 0 ? "ann" : "bo";
    runs.push_back(r);
  }
  Save(runs);
  // Each key is read from its own column: the parts name the station, operator and tester.
  struct Key {
    const char* by;
    const char* part0;
    const char* part1;
  };
  for (const Key& k : {Key{"machine", "0", "1"}, Key{"station", "L1", "L2"}, Key{"operator", "ann", "bo"}}) {
    const RunResult r = Do({"stats", "--by", k.by, "--json"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const QJsonArray parts = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object()["groups"].toArray();
    ASSERT_EQ(parts.size(), 2) << k.by;
    EXPECT_EQ(parts[0].toObject()["part"].toString(), QString::fromUtf8(k.part0)) << k.by;
    EXPECT_EQ(parts[1].toObject()["part"].toString(), QString::fromUtf8(k.part1)) << k.by;
    EXPECT_EQ(parts[1].toObject()["runs"].toInt(), 30) << k.by;
  }
  const RunResult json = Do({"stats", "--by", "machine", "--json"});
  ASSERT_EQ(json.status, kExitOk) << json.err;
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
  EXPECT_EQ(root["by"].toString(), QStringLiteral("machine"));
  const QJsonArray groups = root["groups"].toArray();
  ASSERT_EQ(groups.size(), 2);
  EXPECT_EQ(groups[0].toObject()["part"].toString(), QStringLiteral("0"));
  EXPECT_EQ(groups[1].toObject()["part"].toString(), QStringLiteral("1"));
  EXPECT_EQ(groups[1].toObject()["runs"].toInt(), 30);
  // Stays false if the list has no entry for channel 0 and part 1, so a missing difference fails
  // the test just like an unflagged one.
  bool flagged = false;
  for (const auto& v : root["differences"].toArray()) {
    const QJsonObject d = v.toObject();
    if (d["ch"].toInt() == 0 && d["part"].toString() == QStringLiteral("1")) {
      flagged = d["flagged"].toBool();
      // Machine 1's noise (odd runs: 2, 3, 1, 2, −1) averages 1.4, machine 0's −1.2: 20 + 2.6.
      EXPECT_NEAR(d["difference"].toDouble(), 22.6, 1e-9);
    }
  }
  EXPECT_TRUE(flagged) << json.out;
  const RunResult text = Do({"stats", "--by", "machine"});
  EXPECT_NE(text.out.find("== 机号 0 =="), std::string::npos) << text.out;

  const RunResult one = Do({"stats", "--machine", "1", "--json"});
  ASSERT_EQ(one.status, kExitOk) << one.err;
  const QJsonObject g = QJsonDocument::fromJson(QByteArray::fromStdString(one.out)).object()["groups"].toArray()[0].toObject();
  EXPECT_EQ(g["runs"].toInt(), 30);
  // Only the keys tried above are used as splits here; "tester" is refused as a usage error.
  EXPECT_EQ(Do({"stats", "--by", "tester"}).status, kExitUsage);
}

// The lot report split by tester: each tester's group is named by it, the flagged difference has a
// page; with --machine only that tester's runs, and the selection says so.
TEST_F(CliStats, TheReportSplitByTesterNamesEachPartAndItsDifferences) {
  if (std::system("pdftotext -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext is not installed";
  std::vector<records::Run> runs;
  const std::int32_t noise[] = {0, 2, -1, 3, -2, 1, -3, 2, 0, -1};
  for (int i = 0; i < 60; ++i) {
    // The machine changes every second run, not every run as in the test before. Within 20 runs
    // each machine then meets each of the ten noise values exactly once, so the noise averages out
    // equally and the difference is exactly 20.
    const int machine = (i / 2) % 2;
    records::Run r = MakeRun(i, kT0 + i * 60000, "M" + std::to_string(i), 200 + noise[i % 10] + machine * 20, 40, 400);
    r.machine = machine;
    runs.push_back(r);
  }
  Save(runs);
  // Makes a report with the extra options and returns its text. Each call needs its own `name`, as
  // both files are named after it. EXPECT is used because gtest's ASSERT macros cannot stand in a
  // function that returns a value.
  auto text = [this](const std::vector<std::string>& args, const std::string& name) {
    const std::string pdf = dir.PathText(name + ".pdf"), txt = dir.PathText(name + ".txt");
    std::vector<std::string> all = {"report", "--pdf", pdf};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult r = Do(all);
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + txt + "'").c_str()), 0);
    return ReadBytes(txt);
  };
  const std::string split = text({"--by", "machine"}, "split");
  EXPECT_NE(split.find("机号 0"), std::string::npos) << split;
  EXPECT_NE(split.find("机号 1"), std::string::npos) << split;
  EXPECT_NE(split.find("各机号之间的均值差别"), std::string::npos) << split;
  EXPECT_NE(split.find("通道 00 机号 1 与其余之差 +20.000"), std::string::npos) << split;
  // Channel 1 reads 40 on both machines, so it must not appear among the differences.
  EXPECT_EQ(split.find("通道 01 机号"), std::string::npos) << split;
  const std::string one = text({"--machine", "1"}, "one");
  EXPECT_NE(one.find("范围: 机号 1"), std::string::npos) << one;
  // Half of the 60 runs belong to machine 1, and with a single machine selected there is nothing
  // to compare, hence no page of differences.
  EXPECT_NE(one.find("共 30 个运行"), std::string::npos) << one;
  EXPECT_EQ(one.find("各机号之间"), std::string::npos) << one;
  EXPECT_EQ(Do({"report", "--pdf", dir.PathText("x.pdf"), "--by", "tester"}).status, kExitUsage);
}

}  // namespace
}  // namespace sondrix::cli
