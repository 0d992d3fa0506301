// sondrix-cli's production record in-process against the simulated tester: check and its exit
// statuses, the runs of params write and page write, records list/show/export, refused files.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliRun.h"
#include "CmdRecords.h"
#include "RecordStore.h"
#include "SimBackend.h"
#include "RecordedRuns.h"

namespace sondrix::cli {
namespace {

using test::ReadBytes;
using test::RunResult;
using test::WriteBytes;

// The base fixture for tests of the record. Its simulated tester and record file last for one
// test, so what an earlier command wrote to either is there for the next command in that test, and
// expected values such as run counts start from nothing.
class CliRecords : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }

  // One command against the simulated tester the test holds (never destroyed between commands).
  RunResult Do(const std::string& name, const Args& args, const std::string& records) {
    // The options built here also give the station "line-3" and the operator "li" that the tests
    // below expect in the recorded runs.
    return test::DispatchOn(sim, test::StationOptions(records), name, args);
  }
  RunResult Do(const std::string& name, const Args& args) { return Do(name, args, db); }

  std::vector<records::Run> Runs() {
    // Reads the record itself rather than going through `records list`, so the writing commands
    // are checked apart from the reading ones. The tests rely on the runs coming back in the order
    // they were made.
    return sondrix::test::RecordedRuns(db);
  }


  test::TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string db = dir.PathText("records.sqlite");
  SimBackend sim{std::vector<int>{0}};
};

// Gives every channel the same reading, so that a test changes only the channels it wants judged
// differently.
ChannelValues Fixed(std::uint16_t value) {
  ChannelValues v{};
  v.fill(value);
  return v;
}

// One row of the check table. The verdict text is used twice, as the first line of output and as
// the name of the recorded verdict, so the two cannot drift apart unnoticed.
struct CheckCase {
  const char* name;
  // Changes the simulated tester before check runs; an empty body leaves the simulator's own
  // readings in place.
  std::function<void(SimBackend&)> arrange;
  int status;
  const char* verdict;
  std::vector<std::string> failing;  // lines after the verdict
};

class CliCheck : public CliRecords, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CliCheck, JudgesRecordsAndExits) {
  const CheckCase& c = GetParam();
  c.arrange(sim);
  // The timeout is in seconds. It bounds the case that never settles, which has to wait it out,
  // and so sets how long that case takes.
  const RunResult r = Do("check", {"--timeout", "1.5"});
  EXPECT_EQ(r.status, c.status) << r.err;
  std::string expected = std::string(c.verdict) + "\n";
  for (const std::string& line : c.failing) expected += line + "\n";
  // The whole output is compared, so an extra, missing or reordered channel line fails the test as
  // well as a wrong verdict.
  EXPECT_EQ(r.out, expected);
  const std::vector<records::Run> runs = Runs();
  // Holds for all three cases: a check that never settled is still recorded as a run, with the
  // verdict NONE.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_STREQ(records::VerdictName(runs[0].verdict), c.verdict);
  EXPECT_EQ(runs[0].station, "line-3");
  EXPECT_EQ(runs[0].operatorName, "li");
  // Serial 1, the firmware version and the tester's name come from the simulator, not from the
  // options, which shows that check read the identity before it recorded the run.
  EXPECT_EQ(runs[0].serial1, "SIM-0");
  EXPECT_EQ(runs[0].fwVer, 258);
  EXPECT_EQ(runs[0].tester, "sim:0");
  EXPECT_GE(runs[0].endedMs, runs[0].startedMs);
}

// Three outcomes with three exit statuses: readings within their limits, readings outside them,
// and every one of the 32 channels masked. In the last case no channel is left to judge, so check
// ends without a verdict and names no failing channel.
INSTANTIATE_TEST_SUITE_P(
    Records, CliCheck,
    ::testing::Values(
        CheckCase{"Pass", [](SimBackend&) {}, kExitOk, "PASS", {}},
        CheckCase{"Fail",
                  [](SimBackend& s) {
                    // 700 lies within the limits 500 to 1100, so only the two channels changed
                    // below fail: channel 5 by 1200 - 1100 = 100 above, channel 30 by 500 - 450 =
                    // 50 below. They are reported in channel order.
                    ChannelValues v = Fixed(700);
                    v[5] = 1200;
                    v[30] = 450;
                    s.FixReadings(0, v);
                  },
                  kExitCheckFail,
                  "FAIL",
                  {"ch05 reading 1200 above high 1100 by 100", "ch30 reading 450 below low 500 by 50"}},
        CheckCase{"AllMaskedNeverSettles",
                  [](SimBackend& s) { s.SetField(0, "MASK", CommandValue{std::vector<std::int32_t>(32, 1), {}}); },
                  kExitCheckUnsettled,
                  "NONE",
                  {}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST_F(CliRecords, CheckWithoutATesterExitsOneAndRecordsNothing) {
  sim.Unplug(0);
  const RunResult r = Do("check", {"--timeout", "1"});
  EXPECT_EQ(r.status, kExitNoTester);
  // Not even an empty record file may appear when there was no tester to check.
  EXPECT_FALSE(std::filesystem::exists(db));
}

TEST_F(CliRecords, CheckUsageErrors) {
  // In turn: an option without its value, a timeout that is not above 0, one that is no number,
  // and a word check does not take.
  for (const Args& args : {Args{"--timeout"}, Args{"--timeout", "0"}, Args{"--timeout", "x"}, Args{"extra"}})
    EXPECT_EQ(Do("check", args).status, kExitUsage);
}

TEST_F(CliRecords, PageWriteAndParamsWriteEachMakeARunWithTheirEvents) {
  const std::string config = dir.PathText("c.ini");
  // A page of one column and one row makes this page 0, and only the high threshold of channel 0
  // is given, so 1234 can be found again in the event's detail.
  WriteBytes(config, test::CrLf({"[GLOBAL]", "COL=1", "ROW=1", "[PAGE00_THRESHOLDHIGH]", "CH00=1234"}));
  ASSERT_EQ(Do("page", {"write", config}).status, kExitOk);
  const std::string params = dir.PathText("p.ini");
  // All fourteen keys: params write refuses a section that lacks any.
  WriteBytes(params, test::CrLf({"[PARAMETER]", "GET_SERIAL_1=NEW-1", "GET_SERIAL_2=AB-20240607#0041",
                                 "GET_FW_VER=513", "GET_FW_YEAR=2024", "GET_FW_MONTH=6", "GET_FW_DATE=7", "GET_RAWDATA_SPEED=10",
                                 "GET_FW_RUNOFF_TYPE=0", "GET_FW_AUTHOR=A", "GET_FW_LCD_LOGO=L", "GET_RANGE_MAX=1500",
                                 "GET_RANGE_MIN=10", "GET_DEVICE_TYPE=1", "GET_FW_USER_ID="}));
  const RunResult written = Do("params", {"write", params});
  ASSERT_EQ(written.status, kExitOk) << written.err;

  const std::vector<records::Run> runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_EQ(runs[0].events.size(), 2u);
  EXPECT_EQ(runs[0].events[0].kind, "config_loaded");
  EXPECT_EQ(runs[0].events[0].detail.rfind(config + " sha256=", 0), 0u) << runs[0].events[0].detail;
  // The detail is the path, then " sha256=" (8 characters), then the 64 hex digits of the digest,
  // with nothing after it.
  EXPECT_EQ(runs[0].events[0].detail.size(), config.size() + 8 + 64);
  EXPECT_EQ(runs[0].events[1].kind, "page_written");
  EXPECT_NE(runs[0].events[1].detail.find("page 0 mask="), std::string::npos);
  // The space and the comma around the number matter: they pin 1234 as the first value of a longer
  // list, which is channel 0's place.
  EXPECT_NE(runs[0].events[1].detail.find(" high=1234,"), std::string::npos) << runs[0].events[1].detail;
  EXPECT_TRUE(runs[0].events[1].ok);
  // Writing a page judges no readings, so its run carries no verdict.
  EXPECT_EQ(runs[0].verdict, records::RunVerdict::None);

  // The run of All Set: the identity as read at its start, then as written.
  ASSERT_EQ(runs[1].events.size(), 1u);
  EXPECT_EQ(runs[1].events[0].kind, "params_written");
  EXPECT_NE(runs[1].events[0].detail.find("GET_SERIAL_1=NEW-1; "), std::string::npos) << runs[1].events[0].detail;
  // Without --auto-increase the serial goes out as the file gives it: 0041 stays 0041.
  EXPECT_NE(runs[1].events[0].detail.find("serial_2_issued=AB-20240607#0041"), std::string::npos);
  EXPECT_EQ(runs[1].serial1, "NEW-1");
  EXPECT_EQ(runs[1].serial2, "AB-20240607#0041");
  EXPECT_EQ(runs[1].fwVer, 513);
}

TEST_F(CliRecords, NothingIsRecordedWithRecordsNone) {
  const std::string params = dir.PathText("p.ini");
  WriteBytes(params, test::CrLf({"[PARAMETER]", "GET_SERIAL_1=", "GET_SERIAL_2=X", "GET_FW_VER=1",
                                 "GET_FW_YEAR=2024", "GET_FW_MONTH=6", "GET_FW_DATE=7", "GET_RAWDATA_SPEED=10",
                                 "GET_FW_RUNOFF_TYPE=0", "GET_FW_AUTHOR=A", "GET_FW_LCD_LOGO=L", "GET_RANGE_MAX=1500",
                                 "GET_RANGE_MIN=10", "GET_DEVICE_TYPE=1", "GET_FW_USER_ID="}));
  // The tester is written to as usual; doing without a record is no failure for params write,
  // whereas `records list` below has nothing to read and does fail.
  ASSERT_EQ(Do("params", {"write", params}, "").status, kExitOk);
  EXPECT_FALSE(std::filesystem::exists(db));
  EXPECT_EQ(Do("records", {"list"}, "").status, kExitNoTester);
}

TEST_F(CliRecords, AForeignRecordFileIsLeftAsItWasAndTheRunGoesBesideIt) {
  WriteBytes(db, "serial,verdict\r\nA1,PASS\r\n");
  // Compared again after the write command and after the list command, since either of them
  // opening the file as a database could change it.
  const std::string before = ReadBytes(db);
  const std::string config = dir.PathText("c.ini");
  WriteBytes(config, test::CrLf({"[GLOBAL]", "COL=1", "ROW=1"}));
  const RunResult r = Do("page", {"write", config});
  EXPECT_EQ(r.status, kExitOk);  // the tester got its page
  EXPECT_NE(r.err.find("record not saved: " + db + " is not a Sondrix record file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kept in " + db + ".unsaved.jsonl"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(db), before);
  const std::string kept = ReadBytes(db + ".unsaved.jsonl");
  EXPECT_NE(kept.find("\"kind\":\"page_written\""), std::string::npos) << kept;

  const RunResult list = Do("records", {"list"});
  // This status is not only for a missing tester: the records commands also return it when the
  // record cannot be read or a run is not found.
  EXPECT_EQ(list.status, kExitNoTester);
  EXPECT_NE(list.err.find("not a Sondrix record file"), std::string::npos) << list.err;
  EXPECT_EQ(ReadBytes(db), before);
}

// Saves three finished runs straight into the store, without the simulator, so that ids, times and
// verdicts are fixed and whole lines of output can be compared. Run 0 is PASS with SN-0, run 1
// FAIL with SN-1 and unit code C-1, run 2 NONE with SN-0.
class CliRecordsRead : public CliRecords {
 protected:
  void SetUp() override {
    CliRecords::SetUp();
    records::RecordStore store;
    std::string error;
    ASSERT_TRUE(store.Open(db, records::RecordStore::Access::ReadWrite, error)) << error;
    const records::RunVerdict verdicts[] = {records::RunVerdict::Pass, records::RunVerdict::Fail,
                                            records::RunVerdict::None};
    for (int i = 0; i < 3; ++i) {
      records::Run r;
      // The ids differ only in their eighth character, so "00000001" picks out one run while
      // "0000000" fits all three; the show tests depend on both.
      r.runId = "0000000" + std::to_string(i) + "-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
      r.station = "line-3";
      r.operatorName = "li";
      r.tester = "sim:0";
      r.serial2 = "SN-" + std::to_string(i % 2);
      if (i == 1) r.unitCode = "C-1";
      // The first run starts at 2025-12-06T05:46:40Z and the others follow a minute apart, which
      // gives the list a definite order.
      r.startedMs = 1'765'000'000'000 + i * 60'000;
      r.endedMs = r.startedMs + 1500;
      r.verdict = verdicts[i];
      for (int k = 0; k < 32; ++k) {
        auto& c = r.channels[static_cast<std::size_t>(k)];
        c.ch = k;
        c.low = 500;
        c.high = 1100;
        c.ref = 700;
        c.reading = 700;
        c.result = records::ChannelResult::Pass;
      }
      // Reading and result change together to agree with the verdict: 1200 is above the limit of
      // 1100, so channel 7 is High and the run a FAIL.
      if (r.verdict == records::RunVerdict::Fail) {
        r.channels[7].reading = 1200;
        r.channels[7].result = records::ChannelResult::High;
      }
      r.events.push_back({r.startedMs + 5, "page_written", "page 0", true});
      ASSERT_TRUE(store.Save(r, error)) << error;
    }
  }
};

TEST_F(CliRecordsRead, ListAsTextAndWithFilters) {
  const RunResult all = Do("records", {"list"});
  ASSERT_EQ(all.status, kExitOk) << all.err;
  EXPECT_EQ(all.out,
            "started\trun_id\tserial_2\tverdict\tfailing\tunit_code\n"
            "2025-12-06T05:48:40.000Z\t00000002-aaaa-4aaa-8aaa-aaaaaaaaaaaa\tSN-0\tNONE\t-\t-\n"
            "2025-12-06T05:47:40.000Z\t00000001-aaaa-4aaa-8aaa-aaaaaaaaaaaa\tSN-1\tFAIL\tch07\tC-1\n"
            "2025-12-06T05:46:40.000Z\t00000000-aaaa-4aaa-8aaa-aaaaaaaaaaaa\tSN-0\tPASS\t-\t-\n");
  struct Filter {
    Args args;
    std::size_t lines;  // runs listed
  };
  // Filters given together must all match: SN-0 alone finds runs 0 and 2, and adding PASS leaves
  // run 0. The last two rows show that --code does not search serials, nor --serial unit codes.
  const Filter filters[] = {{{"--serial", "SN-0"}, 2},       {{"--verdict", "FAIL"}, 1},
                            {{"--limit", "1"}, 1},           {{"--since", "2025-12-01"}, 3},
                            {{"--since", "2026-01-01"}, 0},  {{"--serial", "SN-0", "--verdict", "PASS"}, 1},
                            {{"--code", "C-1"}, 1},          {{"--code", "SN-1"}, 0},
                            {{"--serial", "C-1"}, 0}};
  for (const Filter& f : filters) {
    Args args{"list"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    const RunResult r = Do("records", args);
    EXPECT_EQ(r.status, kExitOk) << r.err;
    // One line more than the runs, for the header, which is printed even when nothing matches.
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), f.lines + 1) << r.out;
  }
  for (const Args& bad : {Args{"list", "--verdict", "ok"}, Args{"list", "--limit", "0"},
                          Args{"list", "--since", "15.12.2026"}, Args{"list", "--bogus"}, Args{"show"},
                          Args{"export"}, Args{"frobnicate"}})
    EXPECT_EQ(Do("records", bad).status, kExitUsage) << bad[0];
}

TEST_F(CliRecordsRead, ListAndShowAsJsonCarryEveryField) {
  const RunResult r = Do("records", {"list", "--json", "--verdict", "FAIL"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const QJsonArray runs = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
  ASSERT_EQ(runs.size(), 1);
  const QJsonObject run = runs[0].toObject();
  QStringList keys = run.keys();
  keys.sort();
  // The exact set of keys, sorted, so adding, dropping or renaming a field of the JSON output
  // fails here.
  EXPECT_EQ(keys.join(QLatin1Char(',')).toStdString(),
            "channels,ended,events,from_fallback,fw_ver,machine,operator,run_id,serial_1,serial_2,started,station,tester,"
            "unit_code,verdict");
  EXPECT_EQ(run[QStringLiteral("unit_code")].toString().toStdString(), "C-1");
  EXPECT_EQ(run[QStringLiteral("started")].toString().toStdString(), "2025-12-06T05:47:40.000Z");
  // The channel is found by its position, so the array has to keep channel order and include the
  // channels that passed.
  const QJsonObject ch7 = run[QStringLiteral("channels")].toArray()[7].toObject();
  EXPECT_EQ(ch7[QStringLiteral("reading")].toInt(), 1200);
  EXPECT_EQ(ch7[QStringLiteral("result")].toString().toStdString(), "HIGH");
  EXPECT_EQ(run[QStringLiteral("events")].toArray()[0].toObject()[QStringLiteral("kind")].toString().toStdString(),
            "page_written");

  const RunResult shown = Do("records", {"show", "00000001", "--json"});
  ASSERT_EQ(shown.status, kExitOk) << shown.err;
  // Show, given only the start of the id, must produce the very object that list did.
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(shown.out)).object(), run);
  const RunResult text = Do("records", {"show", "00000001-aaaa-4aaa-8aaa-aaaaaaaaaaaa"});
  EXPECT_NE(text.out.find("verdict   FAIL\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\nunit_code C-1\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("07  no  500  1100  700  1200  HIGH\n"), std::string::npos) << text.out;
  EXPECT_EQ(Do("records", {"show", "00000009"}).status, kExitNoTester);
  const RunResult ambiguous = Do("records", {"show", "0000000"});
  EXPECT_EQ(ambiguous.status, kExitNoTester);
  EXPECT_NE(ambiguous.err.find("more than one run"), std::string::npos);
}

TEST_F(CliRecordsRead, ExportWideAndLong) {
  const std::string wide = dir.PathText("wide.csv"), lng = dir.PathText("long.csv");
  ASSERT_EQ(Do("records", {"export", "--csv", wide}).status, kExitOk);
  ASSERT_EQ(Do("records", {"export", "--csv", lng, "--long"}).status, kExitOk);
  const std::string w = ReadBytes(wide), l = ReadBytes(lng);
  EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 4);
  // The long form has a row for each channel of each run: 3 runs of 32 channels and the header
  // make 97 lines.
  EXPECT_EQ(std::count(l.begin(), l.end(), '\n'), 1 + 3 * 32);
  // The first id must follow directly after the header's two-character line end. The export runs
  // oldest first, the reverse of `records list`.
  EXPECT_EQ(w.find("00000000-"), w.find("\r\n") + 2) << "oldest first";
  // A missing folder is not created for the export; the command fails instead.
  EXPECT_EQ(Do("records", {"export", "--csv", dir.PathText("no/such/dir.csv")}).status, kExitNoTester);
}

}  // namespace
}  // namespace sondrix::cli
