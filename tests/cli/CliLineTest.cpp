// sondrix-cli on a line: several stations, each its own process with its own simulated tester and its
// own parameter file, sharing one line server (a real PostgreSQL, see LineTestServer.h).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "CliRun.h"
#include "LineTestServer.h"
#include "RecordStore.h"

#ifndef SONDRIX_CLI
#error "SONDRIX_CLI must name the sondrix-cli program"
#endif

namespace sondrix::cli {
namespace {

using test::ReadBytes;
using test::RunResult;
using sondrix::test::RunsTableLock;
using sondrix::test::ScratchLineDatabase;
using test::TempDir;
using test::WriteBytes;

using sondrix::test::Quoted;

// One run of the program; `tag` keeps the output files of runs in parallel apart. `env`: variables
// for it (NAME=VALUE ...). The messages expected here are the English ones, so the locale chooses English.
RunResult RunCli(const TempDir& dir, const std::string& tag, const std::vector<std::string>& words,
                 const std::string& env = {}) {
  std::string locale = "env -u LC_ALL -u LC_MESSAGES LANG=en_GB.UTF-8";
  if (!env.empty()) locale += " " + env;
  return sondrix::test::RunProgram(locale, SONDRIX_CLI, words, dir.PathText(tag + ".out"), dir.PathText(tag + ".err"));
}

// A parameter file with all fourteen keys, as params write requires.
std::string ParamFile(const std::string& serial2) {
  return "[PARAMETER]\nGET_SERIAL_1=S1\nGET_SERIAL_2=" + serial2 +
         "\nGET_FW_VER=258\nGET_FW_YEAR=2026\nGET_FW_MONTH=12\nGET_FW_DATE=15\nGET_RAWDATA_SPEED=10\n"
         "GET_FW_RUNOFF_TYPE=0\nGET_FW_AUTHOR=QA\nGET_FW_LCD_LOGO=LOGO\nGET_RANGE_MAX=1000\nGET_RANGE_MIN=0\n"
         "GET_DEVICE_TYPE=1\nGET_FW_USER_ID=7\n";
}

// The commands of a protocol trace that change something in the tester (the record reads the unit's
// identity first, which changes nothing).
int Sets(const std::string& trace) {
  if (trace == "<missing>") return 0;  // refused before the trace was even opened
  int n = 0;
  for (const std::string& code : test::CommandCodes(trace)) {
    const CommandSpec* spec = FindCommandByCode(static_cast<std::uint8_t>(std::stoi(code, nullptr, 16)));
    if (spec && spec->direction == CommandDirection::Set) ++n;
  }
  return n;
}

class CliLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    ASSERT_TRUE(db.Ok());
  }

  // A station: its simulated tester's state file and its parameter file.
  std::vector<std::string> Station(const std::string& name, std::vector<std::string> words) {
    words.insert(words.begin(), {"--simulate", "--sim-state", dir.PathText(name + ".sim"), "--line", db.UrlText()});
    return words;
  }

  TempDir dir;
  ScratchLineDatabase db;
};

// Four stations started from the same parameter file, programming 25 units each at the same time:
// every unit gets its own serial number, and the line records each number once, as written.
TEST_F(CliLine, FourStationsAtOnceNeverIssueOneNumberTwice) {
  constexpr int kStations = 4;
  constexpr int kUnits = 25;
  std::vector<std::vector<std::string>> printed(kStations);
  std::vector<std::string> problems(kStations);
  std::vector<std::thread> stations;
  for (int s = 0; s < kStations; ++s) {
    const std::string name = "station" + std::to_string(s);
    WriteBytes(dir.PathText(name + ".ini"), ParamFile("AB-20261215#0000"));
    stations.emplace_back([&, s, name] {
      for (int u = 0; u < kUnits; ++u) {
        const RunResult r =
            RunCli(dir, name, Station(name, {"params", "write", dir.PathText(name + ".ini"), "--auto-increase"}));
        if (r.status != kExitOk) {
          problems[static_cast<std::size_t>(s)] = r.err;
          return;
        }
        printed[static_cast<std::size_t>(s)].push_back(r.out);
      }
    });
  }
  for (std::thread& t : stations) t.join();

  std::set<std::string> serials;
  for (int s = 0; s < kStations; ++s) {
    EXPECT_EQ(problems[static_cast<std::size_t>(s)], "");
    for (const std::string& out : printed[static_cast<std::size_t>(s)]) {
      ASSERT_EQ(out.rfind("GET_SERIAL_2=AB-20261215#", 0), 0u) << out;
      serials.insert(out);
    }
  }
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(kStations * kUnits));
  EXPECT_EQ(db.Value("SELECT count(*) FROM serial_issues").toInt(), kStations * kUnits);
  EXPECT_EQ(db.Value("SELECT count(DISTINCT serial) FROM serial_issues WHERE outcome = 'WRITTEN'").toInt(),
            kStations * kUnits);
  // Each tester holds the last number its station printed.
  for (int s = 0; s < kStations; ++s) {
    const std::string name = "station" + std::to_string(s);
    const RunResult r = RunCli(dir, name, Station(name, {"get", "SERIAL_2"}));
    EXPECT_EQ("GET_SERIAL_2=" + r.out, printed[static_cast<std::size_t>(s)].back());
  }
}

// A number the line issued before, typed into another station's file: refused before anything is
// sent, naming the station and the time; written again only on purpose.
TEST_F(CliLine, RefusesASerialIssuedBeforeAndSendsNothing) {
  WriteBytes(dir.PathText("a.ini"), ParamFile("AB-20261215#0041"));
  RunResult r = RunCli(dir, "a", Station("a", {"params", "write", dir.PathText("a.ini"), "--auto-increase"}));
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "GET_SERIAL_2=AB-20261215#0042\n");

  const std::string file = ParamFile("AB-20261215#0042");
  WriteBytes(dir.PathText("b.ini"), file);
  const std::string trace = dir.PathText("b.trace");
  r = RunCli(dir, "b", Station("b", {"--trace", trace, "params", "write", dir.PathText("b.ini")}));
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_NE(r.err.find("serial number AB-20261215#0042 was already issued by station "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" at 20"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
  EXPECT_EQ(Sets(ReadBytes(trace)), 0) << ReadBytes(trace);
  EXPECT_EQ(ReadBytes(dir.PathText("b.ini")), file);
  // With Auto Increase from that file the line hands out the next free number instead.
  r = RunCli(dir, "b", Station("b", {"params", "write", dir.PathText("b.ini"), "--allow-reissue"}));
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "GET_SERIAL_2=AB-20261215#0042\n");
  EXPECT_EQ(db.Value("SELECT count(*) FROM serial_issues WHERE reissue").toInt(), 1);
}

struct Refusal {
  const char* name;
  int status;
  const char* says;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class CliLineRefuses : public CliLine, public ::testing::WithParamInterface<Refusal> {};

// Whatever the line cannot vouch for sends nothing and leaves the file as it was; a password in the
// URL is refused before anything else, and never repeated.
TEST_P(CliLineRefuses, AndSendsNothing) {
  const Refusal& c = GetParam();
  const std::string name = c.name;
  const std::string file = ParamFile(name == "too_long" ? "ABC-20261215#0000" : "AB-20261215#0000");
  WriteBytes(dir.PathText("p.ini"), file);
  const std::string trace = dir.PathText("trace");
  std::string url = db.UrlText();
  std::string env;
  if (name == "password_in_url") url.replace(url.find('@'), 1, ":s3cret@");
  if (name == "password_in_environment") {
    env = "SONDRIX_LINE=" + Quoted(url.replace(url.find('@'), 1, ":s3cret@"));
    url.clear();
  }
  if (name == "unreachable") url = "postgresql://postgres@127.0.0.1:1/line";
  std::vector<std::string> words{"--simulate", "--sim-state", dir.PathText("sim"), "--trace", trace};
  if (!url.empty()) words.insert(words.end(), {"--line", url});
  words.insert(words.end(), {"params", "write", dir.PathText("p.ini"), "--auto-increase"});
  const RunResult r = RunCli(dir, "run", words, env);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Sets(ReadBytes(trace)), 0) << ReadBytes(trace);
  EXPECT_EQ(ReadBytes(dir.PathText("p.ini")), file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliLineRefuses,
    ::testing::Values(Refusal{"password_in_url", kExitUsage, "holds a password"},
                      Refusal{"password_in_environment", kExitUsage, "holds a password"},
                      Refusal{"unreachable", kExitNoTester,
                              "cannot be reached: Connection refused; Auto Increase takes its numbers only from"},
                      // Three bytes of prefix, the date and four digits are 17 bytes; the tester keeps 16.
                      Refusal{"too_long", kExitNoTester, "has 17 bytes, more than the tester's 16"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A station on a line whose administrator has not run `line init`: told so in the chosen language,
// with what to run; the tester is left alone. After `line init` the same station goes on.
TEST_F(CliLine, AStationBeforeLineInitIsToldSoInBothLanguages) {
  ScratchLineDatabase bare(sondrix::test::LineSetup::Bare);
  ASSERT_TRUE(bare.Ok());
  const std::string admin = sondrix::test::UrlText(bare.AdminUrl());
  WriteBytes(dir.PathText("p.ini"), ParamFile("AB-20261215#0000"));
  const struct {
    const char* lang;
    const char* says;
  } cases[] = {{"en", "has not been set up: the line's administrator must run sondrix-cli --line "},
               {"zh", "尚未初始化：请线的管理员运行一次 sondrix-cli --line "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    const std::string trace = dir.PathText(std::string(c.lang) + ".trace");
    const RunResult r = RunCli(dir, c.lang,
                               {"--lang", c.lang, "--simulate", "--sim-state", dir.PathText("sim"), "--trace", trace,
                                "--line", admin, "params", "write", dir.PathText("p.ini"), "--auto-increase"});
    EXPECT_EQ(r.status, kExitNoTester) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" line init"), std::string::npos) << r.err;
    EXPECT_EQ(Sets(ReadBytes(trace)), 0) << ReadBytes(trace);
  }
  EXPECT_EQ(bare.Value("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'").toInt(), 0);

  const RunResult init = RunCli(dir, "init", {"--line", admin, "line", "init"});
  ASSERT_EQ(init.status, kExitOk) << init.err;
  EXPECT_NE(init.out.find("is ready (schema version " + std::to_string(records::LineSchemaVersion()) + ")"),
            std::string::npos)
      << init.out;
  std::string error;
  ASSERT_TRUE(sondrix::test::InitLineAsAdmin(bare.AdminUrl(), &error)) << error;  // the station roles
  const RunResult r = RunCli(dir, "after", {"--simulate", "--sim-state", dir.PathText("sim"), "--line", bare.UrlText(),
                                            "params", "write", dir.PathText("p.ini"), "--auto-increase"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "GET_SERIAL_2=AB-20261215#0001\n");
}

// A parameter file whose running number is far ahead (99999998 after a long head): the next number
// would not fit the tester, so that unit is refused and nothing is sent, and the line's counter stays
// where it was, so the other stations of the head go on. A head short enough takes the number that
// still fits and refuses only the one after it.
TEST_F(CliLine, ARunningNumberPastTheTestersWidthIsRefusedForThatUnitOnly) {
  const std::string far = ParamFile("AB-20261215#99999998");
  WriteBytes(dir.PathText("far.ini"), far);
  WriteBytes(dir.PathText("near.ini"), ParamFile("AB-20261215#0000"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string trace = dir.PathText("far" + std::to_string(attempt) + ".trace");
    const RunResult refused =
        RunCli(dir, "far", Station("far", {"--trace", trace, "params", "write", dir.PathText("far.ini"), "--auto-increase"}));
    EXPECT_EQ(refused.status, kExitNoTester) << refused.err;
    EXPECT_NE(refused.err.find("AB-20261215#99999999"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("more than the tester's 16"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Sets(ReadBytes(trace)), 0) << ReadBytes(trace);
    EXPECT_EQ(ReadBytes(dir.PathText("far.ini")), far);

    const RunResult next =
        RunCli(dir, "near", Station("near", {"params", "write", dir.PathText("near.ini"), "--auto-increase"}));
    EXPECT_EQ(next.status, kExitOk) << next.err;
    EXPECT_EQ(next.out, "GET_SERIAL_2=AB-20261215#000" + std::to_string(attempt + 1) + "\n");
  }
  EXPECT_EQ(db.Value("SELECT string_agg(head || '=' || last, ',') FROM serial_counters").toString().toStdString(),
            "AB-20261215=2");
  EXPECT_EQ(db.Value("SELECT count(*) FROM serial_issues").toInt(), 2);

  // Seven bytes of head: #99999999 still fits in 16 bytes, #100000000 does not. The line's count is
  // that far already (a file may move it at most 1000 on).
  db.Exec("INSERT INTO serial_counters (head, last) VALUES ('AB-1215', 99999000)");
  WriteBytes(dir.PathText("short.ini"), ParamFile("AB-1215#99999998"));
  const RunResult fits =
      RunCli(dir, "short", Station("short", {"params", "write", dir.PathText("short.ini"), "--auto-increase"}));
  EXPECT_EQ(fits.status, kExitOk) << fits.err;
  EXPECT_EQ(fits.out, "GET_SERIAL_2=AB-1215#99999999\n");
  const RunResult past =
      RunCli(dir, "short", Station("short", {"params", "write", dir.PathText("short.ini"), "--auto-increase"}));
  EXPECT_EQ(past.status, kExitNoTester) << past.err;
  EXPECT_NE(past.err.find("has 17 bytes, more than the tester's 16"), std::string::npos) << past.err;
  EXPECT_EQ(db.Value("SELECT last FROM serial_counters WHERE head = 'AB-1215'").toLongLong(), 99999999);
}

// `line verify` as a station after runs of two stations: the chains hold; after the owner of the
// tables changed one reading, it names that station and run and exits 1.
TEST_F(CliLine, LineVerifyNamesTheFirstRunThatDoesNotHold) {
  const std::string records = dir.PathText("records.sqlite");
  for (const char* station : {"east", "west", "east"}) {
    const RunResult r = RunCli(dir, station,
                               {"--simulate", "--sim-state", dir.PathText("sim"), "--records", records, "--station",
                                station, "--line", db.UrlText(), "check"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
  }
  ASSERT_EQ(db.Value("SELECT count(*) FROM runs").toInt(), 3);
  RunResult r = RunCli(dir, "verify", {"--line", db.UrlText(), "line", "verify"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "the hash chains of 2 stations and 3 runs hold\n");

  const std::string changed =
      db.Value("SELECT run_id::text FROM runs WHERE station = 'east' AND chain_seq = 2").toString().toStdString();
  db.Exec("UPDATE run_channels SET reading = reading + 1 WHERE run_id = '" + changed + "' AND ch = 3");
  for (const auto& [lang, says] : {std::pair<std::string, std::string>{"en", "the hash chain of station east does not "
                                                                               "hold at run " + changed + ": "},
                                   {"zh", "工位 east 的哈希链在运行 " + changed + " 处不符："}}) {
    SCOPED_TRACE(lang);
    r = RunCli(dir, "verify", {"--lang", lang, "--line", db.UrlText(), "line", "verify"});
    EXPECT_EQ(r.status, kExitNoTester) << r.err;
    EXPECT_EQ(r.out.rfind(says, 0), 0u) << r.out;
  }

  r = RunCli(dir, "verify", {"line", "verify"});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_NE(r.err.find("line verify needs a line server"), std::string::npos) << r.err;
}

// `records verify --line`: the record and the line agree after a station's runs went up; each change
// on the line (made by whoever can write its tables) is named by its run and field, and a run of the
// station's name that the record lacks, or one that left the outbox and is not on the line, too.
TEST_F(CliLine, RecordsVerifyLineComparesTheRecordWithTheLine) {
  const std::string records = dir.PathText("records.sqlite");
  const std::vector<std::string> east{"--records", records, "--station", "east", "--line", db.UrlText()};
  const auto check = [&](const std::string& tag, const std::string& url) {
    const RunResult r = RunCli(dir, tag,
                               {"--simulate", "--sim-state", dir.PathText("sim"), "--records", records, "--station",
                                "east", "--line", url, "check"});
    EXPECT_EQ(r.status, kExitOk) << r.err;
  };
  for (int i = 0; i < 3; ++i) check("check", db.UrlText());
  // One more while the line cannot be reached: it waits in the outbox, which is no difference.
  check("away", "postgresql://" + std::string(sondrix::test::kStationRole) + "@127.0.0.1:1/line");
  ASSERT_EQ(db.Value("SELECT count(*) FROM runs").toInt(), 3);
  const auto verify = [&](const std::string& lang = "en") {
    std::vector<std::string> words{"--lang", lang};
    words.insert(words.end(), east.begin(), east.end());
    words.insert(words.end(), {"records", "verify", "--line"});
    return RunCli(dir, "verify", words);
  };
  RunResult r = verify();
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "the record and the line server " + db.UrlText() +
                       " agree: 3 runs the same on both, 1 runs still waiting for upload\n");

  const std::string first =
      db.Value("SELECT run_id::text FROM runs ORDER BY started, run_id LIMIT 1").toString().toStdString();
  const std::string where = " WHERE run_id = '" + first + "'";
  struct Change {
    const char* name;
    std::string change;
    std::string undo;  // statements apart by "; " (the owner must switch off the check of rows added late)
    std::string says;  // after "run FIRST on the line differs from the record: "
  };
  const std::vector<Change> changes{
      {"verdict", "UPDATE runs SET verdict = 'FAIL'" + where, "UPDATE runs SET verdict = 'PASS'" + where,
       "verdict: \"PASS\" ≠ \"FAIL\""},
      {"serial", "UPDATE runs SET serial_2 = serial_2 || 'X'" + where, "UPDATE runs SET serial_2 = rtrim(serial_2, 'X')" + where,
       "serial_2: "},
      {"start", "UPDATE runs SET started = started + interval '1 millisecond'" + where,
       "UPDATE runs SET started = started - interval '1 millisecond'" + where, "started: "},
      {"reading", "UPDATE run_channels SET reading = reading + 1" + where + " AND ch = 3",
       "UPDATE run_channels SET reading = reading - 1" + where + " AND ch = 3", "channel 3 reading: "},
      {"channel_gone",
       "CREATE TABLE kept AS SELECT * FROM run_channels" + where + " AND ch = 31; DELETE FROM run_channels" + where +
           " AND ch = 31",
       "ALTER TABLE run_channels DISABLE TRIGGER run_channels_owner; INSERT INTO run_channels SELECT * FROM kept; "
       "ALTER TABLE run_channels ENABLE TRIGGER run_channels_owner; DROP TABLE kept",
       "channel 31 not on the line"},
      {"event_added",
       "ALTER TABLE run_events DISABLE TRIGGER run_events_owner; INSERT INTO run_events (run_id, seq, at, kind, detail, "
       "ok) VALUES ('" + first + "', 0, now(), 'x', 'y', true); ALTER TABLE run_events ENABLE TRIGGER run_events_owner",
       "DELETE FROM run_events" + where, "events: 0 ≠ 1"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    db.Exec(c.change);
    r = verify();
    EXPECT_EQ(r.status, kExitNoTester) << r.err;
    EXPECT_EQ(r.out.rfind("the record and the line server " + db.UrlText() + " disagree: run " + first +
                              " on the line differs from the record: " + c.says,
                          0),
              0u)
        << r.out;
    for (std::size_t from = 0; from < c.undo.size();) {
      const std::size_t end = std::min(c.undo.find("; ", from), c.undo.size());
      db.Exec(c.undo.substr(from, end - from));
      from = end + 2;
    }
    r = verify();
    EXPECT_EQ(r.status, kExitOk) << r.out;
  }

  // A run under the station's name that the record lacks.
  const std::string extra = db.Value("SELECT gen_random_uuid()::text").toString().toStdString();
  QString error;
  ASSERT_TRUE(sondrix::test::AdminExec(db.Url(),
                                       QString::fromStdString("INSERT INTO runs (run_id, station, operator, machine, "
                                                              "tester, serial_1, serial_2, started, verdict) VALUES ('" +
                                                              extra + "', 'east', 'o', 0, 't', '', '', now(), 'PASS')"),
                                       &error))
      << error.toStdString();
  for (const auto& [lang, says] :
       {std::pair<std::string, std::string>{"en", "disagree: the line holds run " + extra + " of station east"},
        {"zh", "不符：线上有工位 east 的运行 " + extra}}) {
    r = verify(lang);
    EXPECT_EQ(r.status, kExitNoTester) << r.err;
    EXPECT_NE(r.out.find(says), std::string::npos) << r.out;
  }
  db.Exec("DELETE FROM runs WHERE run_id = '" + extra + "'");

  // A run gone from the line that had left the outbox.
  db.Exec("DELETE FROM runs" + where);
  r = verify();
  EXPECT_EQ(r.status, kExitNoTester) << r.err;
  EXPECT_NE(r.out.find("disagree: run " + first + " (station east, started "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(") has left the outbox but is not on the line"), std::string::npos) << r.out;

  r = RunCli(dir, "verify", {"--records", records, "records", "verify", "--line"});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_NE(r.err.find("records verify --line needs a line server"), std::string::npos) << r.err;
}

// Another station put a run under this run's id on the line before it went up: `records sync` does
// not count it as uploaded, says why, and keeps it waiting; `records verify --line` names the run.
TEST_F(CliLine, ARunIdTakenByAnotherStationStaysWaitingAndIsSaid) {
  const std::string records = dir.PathText("records.sqlite");
  RunResult r = RunCli(dir, "away",
                       {"--simulate", "--sim-state", dir.PathText("sim"), "--records", records, "--station", "east",
                        "--line", "postgresql://" + std::string(sondrix::test::kStationRole) + "@127.0.0.1:1/line",
                        "check"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  std::string id;
  {
    records::RecordStore store;
    std::string error;
    ASSERT_TRUE(store.Open(records, records::RecordStore::Access::ReadOnly, error)) << error;
    const std::vector<std::string> ids = store.LineOutbox(0, error).value_or(std::vector<std::string>{});
    ASSERT_EQ(ids.size(), 1u) << error;
    id = ids[0];
  }
  QString error;
  ASSERT_TRUE(sondrix::test::AdminExec(
      sondrix::test::AsRole(db.Url(), sondrix::test::kOtherStationRole),
      QString::fromStdString("INSERT INTO runs (run_id, station, operator, machine, tester, serial_1, serial_2, started, "
                             "verdict) VALUES ('" + id + "', 'station-2', 'o', 0, 't', '', '', now(), 'PASS')"),
      &error))
      << error.toStdString();

  for (const auto& [lang, says] : {std::pair<std::string, std::string>{"en", "run id taken by another station"},
                                   {"zh", "运行编号已被另一个工位占用"}}) {
    SCOPED_TRACE(lang);
    r = RunCli(dir, "sync", {"--lang", lang, "--records", records, "--line", db.UrlText(), "records", "sync"});
    EXPECT_EQ(r.status, kExitNoTester) << r.err;
    EXPECT_EQ(r.out, lang == "en" ? "0 runs uploaded, 1 run waits\n" : "已上传 0 次运行，1 次运行在等待\n");
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(id), std::string::npos) << r.err;
  }
  r = RunCli(dir, "verify", {"--records", records, "--station", "east", "--line", db.UrlText(), "records", "verify", "--line"});
  EXPECT_EQ(r.status, kExitNoTester) << r.err;
  EXPECT_NE(r.out.find("run " + id + " still waits in the outbox, and the line holds a different run under its id: "
                       "station: \"east\" ≠ \"station-2\""),
            std::string::npos)
      << r.out;
}

// The administrator binds a station name to a login: from then on that login's runs under it go
// up, and the name it had is refused to it.
TEST_F(CliLine, LineBindGivesAStationNameToALogin) {
  const std::string records = dir.PathText("records.sqlite");
  const auto check = [&](const std::string& station) {
    return RunCli(dir, station,
                  {"--simulate", "--sim-state", dir.PathText("sim"), "--records", records, "--station", station,
                   "--line", db.UrlText(), "check"});
  };
  RunResult r = check("north");
  EXPECT_EQ(r.status, kExitOk) << r.err;  // the verdict's: the run is recorded and waits
  EXPECT_NE(r.err.find("station name north is not bound to login " + std::string(sondrix::test::kStationRole)),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("line bind north " + std::string(sondrix::test::kStationRole)), std::string::npos) << r.err;

  const std::string admin = sondrix::test::UrlText(db.AdminUrl());
  struct Bind {
    std::vector<std::string> words;
    int status;
    std::string says;
  };
  for (const Bind& b :
       {Bind{{"--line", admin, "line", "bind", "north", sondrix::test::kStationRole}, kExitOk,
             "station north is bound to login " + std::string(sondrix::test::kStationRole)},
        Bind{{"--line", admin, "line", "bind", "north"}, kExitUsage, "line bind needs a station name and a login"},
        Bind{{"--line", admin, "line", "bind", "north", "nobody_at_all"}, kExitNoTester,
             "no login role named nobody_at_all"},
        Bind{{"--line", db.UrlText(), "line", "bind", "south", sondrix::test::kStationRole}, kExitNoTester,
             "only the line's administrator"},
        Bind{{"line", "bind", "north", sondrix::test::kStationRole}, kExitUsage, "line bind needs a line server"}}) {
    r = RunCli(dir, "bind", b.words);
    EXPECT_EQ(r.status, b.status) << r.err;
    EXPECT_NE((r.out + r.err).find(b.says), std::string::npos) << r.out << r.err;
  }
  r = RunCli(dir, "sync", {"--records", records, "--line", db.UrlText(), "records", "sync"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "1 run uploaded, none waits\n");
  EXPECT_EQ(db.Value("SELECT string_agg(station, ',') FROM runs").toString().toStdString(), "north");
}

// A server that takes nothing (a lock held on its runs table, an address where something listens
// but never answers): `check` still gives its verdict and exit status, the run is in the record and
// stays in the outbox, named, and `records sync` sends it once the server is back. How long the
// command takes is measured by bench/line (line_check_bench), not here.
TEST_F(CliLine, CheckGivesItsVerdictWhateverTheServerDoes) {
  // Something that accepts connections (the kernel completes the handshake) and never says a word.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(silent, 16), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string blackHole =
      "postgresql://" + std::string(sondrix::test::kStationRole) + "@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) +
      "/line";

  // The lock: another session's transaction, kept open while the station works.
  {
    RunsTableLock locker(db.AdminUrl(), QStringLiteral("cli-line-locker"));
    ASSERT_TRUE(locker.Held()) << locker.Error();

    const std::string records = dir.PathText("records.sqlite");
    const struct {
      const char* name;
      std::string url;
    } cases[] = {{"locked_table", db.UrlText()}, {"black_hole", blackHole}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const RunResult r = RunCli(dir, c.name,
                                 {"--simulate", "--sim-state", dir.PathText("sim"), "--records", records, "--line",
                                  c.url, "check"});
      EXPECT_EQ(r.status, kExitOk) << r.err;
      EXPECT_EQ(r.out, "PASS\n");
      EXPECT_NE(r.err.find("for the line server (records sync sends them)"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("did not take them within 0.6 s"), std::string::npos) << r.err;
    }
    // Both runs are in the record and still in its outbox, each named in the last message.
    records::RecordStore store;
    std::string error;
    ASSERT_TRUE(store.Open(records, records::RecordStore::Access::ReadOnly, error)) << error;
    EXPECT_EQ(store.CountLineOutbox(error).value_or(-1), 2) << error;
    const std::vector<std::string> ids = store.LineOutbox(0, error).value_or(std::vector<std::string>{});
    ASSERT_EQ(ids.size(), 2u);
    const std::string last = ReadBytes(dir.PathText("black_hole.err"));
    for (const std::string& id : ids) EXPECT_NE(last.find(id), std::string::npos) << last;
    store.Close();

    // `records sync` waits for the server, but each statement only as long as the setting says.
    for (const auto& [tag, words, env] :
         {std::tuple<const char*, std::vector<std::string>, std::string>{"option", {"--line-timeout", "0.3"}, ""},
          {"environment", {}, "SONDRIX_LINE_TIMEOUT=0.4"}}) {
      SCOPED_TRACE(tag);
      std::vector<std::string> command = words;
      command.insert(command.end(), {"--records", records, "--line", db.UrlText(), "records", "sync"});
      const RunResult locked = RunCli(dir, "locked", command, env);
      EXPECT_EQ(locked.status, kExitNoTester) << locked.err;
      EXPECT_EQ(locked.out, "0 runs uploaded, 2 runs wait\n");
      EXPECT_NE(locked.err.find(env.empty() ? "within 0.3 s" : "within 0.4 s"), std::string::npos) << locked.err;
    }

    locker.Release();
    const RunResult sync = RunCli(dir, "sync", {"--records", records, "--line", db.UrlText(), "records", "sync"});
    EXPECT_EQ(sync.status, kExitOk) << sync.err;
    EXPECT_EQ(sync.out, "2 runs uploaded, none waits\n");
    EXPECT_EQ(db.Value("SELECT count(*) FROM runs").toInt(), 2);
  }
  ::close(silent);
}

// A run of units with the server stopped in the middle and started again. While it is down, each
// unit is refused a number (nothing sent) but still recorded here; every run reaches the line
// exactly once when it is back.
TEST(CliLineOutage, EveryRunReachesTheLineExactlyOnce) {
  sondrix::test::PrivateLineCluster cluster;
  ASSERT_TRUE(cluster.Ok());
  TempDir dir;
  WriteBytes(dir.PathText("p.ini"), ParamFile("AB-20261215#0000"));
  const std::string records = dir.PathText("records.sqlite");
  auto unit = [&](const std::vector<std::string>& command) {
    std::vector<std::string> words{"--simulate", "--sim-state", dir.PathText("sim"), "--records", records,
                                   "--line", cluster.Url()};
    words.insert(words.end(), command.begin(), command.end());
    return RunCli(dir, "unit", words);
  };
  const std::vector<std::string> write{"params", "write", dir.PathText("p.ini"), "--auto-increase"};

  for (int u = 1; u <= 2; ++u) {
    const RunResult r = unit(write);
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.err, "");
  }
  ASSERT_TRUE(cluster.Halt());
  for (int u = 3; u <= 4; ++u) {
    const RunResult r = unit(write);
    EXPECT_EQ(r.status, kExitNoTester) << r.err;
    EXPECT_NE(r.err.find("cannot be reached"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(u == 3 ? "1 run waits for the line server" : "2 runs wait for the line server"),
              std::string::npos)
        << r.err;
  }
  RunResult sync = unit({"records", "sync"});
  EXPECT_EQ(sync.status, kExitNoTester);
  EXPECT_EQ(sync.out, "0 runs uploaded, 2 runs wait\n");

  ASSERT_TRUE(cluster.Resume());
  const RunResult fifth = unit(write);
  EXPECT_EQ(fifth.status, kExitOk) << fifth.err;
  EXPECT_EQ(fifth.out, "GET_SERIAL_2=AB-20261215#0003\n");
  sync = unit({"records", "sync"});
  EXPECT_EQ(sync.status, kExitOk) << sync.err;
  EXPECT_EQ(sync.out, "0 runs uploaded, none waits\n");

  // The server holds the five runs of the local record, each once.
  records::RecordStore store;
  std::string error;
  ASSERT_TRUE(store.Open(records, records::RecordStore::Access::ReadOnly, error)) << error;
  records::RunQuery all;
  all.order = records::RunQuery::Order::OldestFirst;
  std::string local;
  for (const records::Run& r : store.Runs(all, error).value_or(std::vector<records::Run>{}))
    local += (local.empty() ? "" : ",") + r.runId;
  const std::optional<records::LineUrl> url = records::ParseLineUrl(cluster.Url(), &error);
  ASSERT_TRUE(url);
  QString sqlError;
  QVariant server, count;
  ASSERT_TRUE(sondrix::test::AdminExec(*url, QStringLiteral("SELECT string_agg(run_id::text, ',' ORDER BY started) FROM runs"),
                                       &sqlError, &server))
      << sqlError.toStdString();
  ASSERT_TRUE(sondrix::test::AdminExec(*url, QStringLiteral("SELECT count(*) FROM runs"), &sqlError, &count));
  EXPECT_EQ(count.toInt(), 5);
  EXPECT_EQ(server.toString().toStdString(), local);
  ASSERT_TRUE(sondrix::test::AdminExec(
      *url, QStringLiteral("SELECT string_agg(serial || ' ' || outcome, ',' ORDER BY id) FROM serial_issues"), &sqlError,
      &server));
  EXPECT_EQ(server.toString().toStdString(),
            "AB-20261215#0001 WRITTEN,AB-20261215#0002 WRITTEN,AB-20261215#0003 WRITTEN");
}

}  // namespace
}  // namespace sondrix::cli
