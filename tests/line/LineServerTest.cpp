// The line server against a real PostgreSQL cluster (see LineTestServer.h): connection failures as
// the operator reads them, the schema and what a station may do with it, idempotent uploads,
// line-wide serial numbers, statement time-outs.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LineCompare.h"
#include "LineServer.h"
#include "LineTestServer.h"
#include "TempDir.h"

namespace sondrix::records {
namespace {

using test::RunsTableLock;
using test::ScratchLineDatabase;

constexpr const char* kLoginRole = "sondrix_login";  // the one role scripts/pg-cluster asks a password of
constexpr const char* kLoginPassword = "line-test-pw-7f3a";

std::string NewRunId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

Run MakeRun(const std::string& serial2, std::int64_t startedMs = 1765782000123) {
  Run run;
  run.runId = NewRunId();
  run.station = "station-1";
  run.operatorName = "wang";
  run.machine = 3;
  run.tester = "/dev/hidraw3";
  run.serial1 = "S1";
  run.serial2 = serial2;
  run.fwVer = 258;
  run.startedMs = startedMs;
  run.endedMs = startedMs + 4321;
  run.verdict = RunVerdict::Fail;
  for (int ch = 0; ch < kRunChannels; ++ch) {
    ChannelRecord& c = run.channels[static_cast<std::size_t>(ch)];
    c.ch = ch;
    c.masked = ch == 31;
    c.low = 100 + ch;
    c.high = 900 + ch;
    c.ref = 500;
    c.reading = ch == 31 ? std::nullopt : std::optional<std::int32_t>(ch == 5 ? 950 : 500 + ch);
    c.result = ch == 31 ? ChannelResult::Masked : ch == 5 ? ChannelResult::High : ChannelResult::Pass;
  }
  run.events = {{startedMs + 10, "params_written", "SERIAL_2=" + serial2, true},
                {startedMs + 20, "page_written", "page 0", false}};
  return run;
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// Sets an environment variable for one test and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The password role, allowed to build the schema in `db`. Tests of several processes may create it
// at once; whoever comes second finds it there.
void PrepareLoginRole(const ScratchLineDatabase& db) {
  QString error;
  const QString create = QStringLiteral(
      "DO $$ BEGIN CREATE ROLE %1 LOGIN PASSWORD '%2'; "
      "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$")
                             .arg(QLatin1String(kLoginRole), QLatin1String(kLoginPassword));
  ASSERT_TRUE(test::AdminExec(db.Admin(), create, &error)) << error.toStdString();
  const QString member = QStringLiteral(
      "DO $$ BEGIN GRANT sondrix_station TO %1; "
      "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$").arg(QLatin1String(kLoginRole));
  ASSERT_TRUE(test::AdminExec(db.Admin(), member, &error)) << error.toStdString();
}

LineUrl LoginUrl(const ScratchLineDatabase& db) {
  LineUrl url = db.Url();
  url.user = kLoginRole;
  return url;
}

// --- Connecting --------------------------------------------------------------------------------

struct OpenFailure {
  const char* name;
  LineFault fault;
  const char* says;
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class LineServerOpenFails : public ::testing::TestWithParam<OpenFailure> {};

// Each failure is one line that says what is wrong, and never holds a password, even one that
// libpq was given.
TEST_P(LineServerOpenFails, WithOneClearLine) {
  const OpenFailure& c = GetParam();
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  PrepareLoginRole(db);
  LineUrl url = db.Url();
  std::optional<ScopedEnv> password;
  const std::string name = c.name;
  if (name == "unreachable") url.port = FreePort();
  if (name == "no_database") url.database += "_missing";
  if (name == "no_password") {
    url = LoginUrl(db);
    password.emplace("PGPASSFILE", "/nonexistent/pgpass");
  }
  if (name == "wrong_password") {
    url = LoginUrl(db);
    password.emplace("PGPASSWORD", "not-the-password-91c2");
  }
  if (name == "unknown_role") url.user = "nobody_here";
  if (name == "tls_required") url.settings = {{"sslmode", "require"}};

  LineServer server(url);
  const LineStatus status = server.Open();
  EXPECT_EQ(status.fault, c.fault) << status.message;
  EXPECT_NE(status.message.find(c.says), std::string::npos) << status.message;
  EXPECT_NE(status.message.find(url.Display()), std::string::npos) << status.message;
  EXPECT_EQ(status.message.find('\n'), std::string::npos) << status.message;
  EXPECT_EQ(status.message.find("not-the-password"), std::string::npos) << status.message;
  EXPECT_EQ(status.message.find(kLoginPassword), std::string::npos) << status.message;
  EXPECT_FALSE(server.IsOpen());
  // Every other call says the same and writes nothing.
  const records::Run run = MakeRun("AB#0001");
  EXPECT_EQ(server.Upload({&run, 1}).fault, c.fault);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineServerOpenFails,
    ::testing::Values(OpenFailure{"unreachable", LineFault::Unreachable, "cannot be reached: Connection refused"},
                      OpenFailure{"no_database", LineFault::NoDatabase, "no such database"},
                      OpenFailure{"no_password", LineFault::LoginRefused, "refused the login: no password supplied"},
                      OpenFailure{"wrong_password", LineFault::LoginRefused,
                                  "refused the login: password authentication failed"},
                      OpenFailure{"unknown_role", LineFault::LoginRefused, "refused the login"},
                      OpenFailure{"tls_required", LineFault::Unreachable, "SSL"}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

// The password comes from libpq's own places: the password file, or PGPASSWORD.
TEST(LineServer, PasswordComesFromLibpqsOwnPlaces) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  PrepareLoginRole(db);
  {
    ScopedEnv password("PGPASSWORD", kLoginPassword);
    LineServer server(LoginUrl(db));
    const LineStatus status = server.Open();
    EXPECT_TRUE(status.Ok()) << status.message;
  }
  {
    test::TempDir dir;
    const std::string passfile = dir.PathText("pgpass");
    std::ofstream(passfile) << "127.0.0.1:*:*:" << kLoginRole << ':' << kLoginPassword << '\n';
    ASSERT_EQ(::chmod(passfile.c_str(), 0600), 0);
    ScopedEnv file("PGPASSFILE", passfile);
    LineServer server(LoginUrl(db));
    const LineStatus status = server.Open();
    EXPECT_TRUE(status.Ok()) << status.message;
  }
}

// --- Schema ------------------------------------------------------------------------------------

// `line init` by the administrator, several at once: one migration each, and the same again is
// nothing new.
TEST(LineServer, InitBuildsTheSchemaOnceEvenWhenRunTwiceAtOnce) {
  ScratchLineDatabase db(test::LineSetup::Bare);
  ASSERT_TRUE(db.Ok());
  std::vector<LineStatus> results(3);
  std::vector<std::thread> admins;
  for (std::size_t i = 0; i < results.size(); ++i)
    admins.emplace_back([&, i] {
      LineServer server(db.AdminUrl());
      results[i] = server.Init();
    });
  for (std::thread& t : admins) t.join();
  for (const LineStatus& r : results) EXPECT_TRUE(r.Ok()) << r.message;
  EXPECT_EQ(db.Value("SELECT count(*) FROM schema_migrations").toInt(), LineSchemaVersion());
  EXPECT_EQ(db.Value("SELECT max(version) FROM schema_migrations").toInt(), LineSchemaVersion());
  LineServer again(db.AdminUrl());
  EXPECT_TRUE(again.Init().Ok());
  EXPECT_EQ(db.Value("SELECT count(*) FROM schema_migrations").toInt(), LineSchemaVersion());
  EXPECT_EQ(db.Value("SELECT tableowner FROM pg_tables WHERE tablename = 'runs'").toString().toStdString(),
            db.AdminUrl().user);
}

// A station never builds the schema: before `line init` (or after an update that needs it again)
// it says so and what to run, and writes nothing.
TEST(LineServer, AStationBeforeLineInitIsToldSo) {
  ScratchLineDatabase db(test::LineSetup::Bare);
  ASSERT_TRUE(db.Ok());
  for (int stage = 0; stage < 2; ++stage) {
    LineServer station(db.AdminUrl());
    const LineStatus status = station.Open();
    EXPECT_EQ(status.fault, LineFault::NotInitialised) << status.message;
    EXPECT_NE(status.message.find("line init"), std::string::npos) << status.message;
    EXPECT_NE(status.message.find(db.AdminUrl().Display()), std::string::npos) << status.message;
    const records::Run run = MakeRun("AB#0001");
    EXPECT_EQ(station.Upload({&run, 1}).fault, LineFault::NotInitialised);
    SerialIssue issue;
    EXPECT_EQ(station.AllocateSerial("AB", 0, {"station-1", ""}, &issue).fault, LineFault::NotInitialised);
    if (stage == 0) {
      EXPECT_EQ(db.Value("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'").toInt(), 0);
      // An older schema: the first version only, as stations used to build it.
      db.Exec("CREATE TABLE schema_migrations (version integer PRIMARY KEY)");
      db.Exec("INSERT INTO schema_migrations VALUES (1)");
    } else {
      EXPECT_NE(status.message.find("schema version 1"), std::string::npos) << status.message;
    }
  }
}

TEST(LineServer, LeavesANewerSchemaAlone) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  db.Exec("INSERT INTO schema_migrations (version) VALUES (" + std::to_string(LineSchemaVersion() + 1) + ")");
  LineServer server(db.Url());
  const LineStatus status = server.Open();
  EXPECT_EQ(status.fault, LineFault::Schema);
  EXPECT_NE(status.message.find("newer than this program's"), std::string::npos) << status.message;
  const records::Run run = MakeRun("AB#0001");
  EXPECT_EQ(server.Upload({&run, 1}).fault, LineFault::Schema);
  EXPECT_EQ(db.Value("SELECT count(*) FROM runs").toInt(), 0);
  LineServer admin(db.AdminUrl());
  EXPECT_EQ(admin.Init().fault, LineFault::Schema);
}

// --- Least privilege ---------------------------------------------------------------------------

// What a station's own role may not do, each tried by the real server: rewriting or removing runs
// (its own or another's), reaching the serial counters or the issues around the functions, building
// anything; adding to another station's run or under another station's name or run id; moving a
// shared counter far in one call. `sql` is run as `role` (the station that uploaded the run when
// null) after one run, one serial issue for it and a claim for a run not uploaded yet exist;
// `refusal` is what the server says (null: a permission is missing).
struct Forbidden {
  const char* name;
  const char* sql;
  const char* refusal = nullptr;
  const char* role = nullptr;
};

void PrintTo(const Forbidden& c, std::ostream* os) { *os << c.name; }

class StationMayNot : public ::testing::TestWithParam<Forbidden> {};

// Everything a station could change, as one text.
std::string LineState(const ScratchLineDatabase& db) {
  return db.Value("SELECT (SELECT count(*) FROM runs) || '/' || (SELECT count(*) FROM run_channels) || '/' || "
                  "(SELECT count(*) FROM run_events) || '/' || "
                  "(SELECT string_agg(head || last, ',' ORDER BY head) FROM serial_counters) || '/' || "
                  "(SELECT string_agg(serial || outcome, ',' ORDER BY id) FROM serial_issues) || '/' || "
                  "(SELECT string_agg(station || login, ',' ORDER BY station) FROM station_logins) || '/' || "
                  "(SELECT count(*) FROM pg_tables WHERE schemaname = 'public')")
      .toString()
      .toStdString();
}

TEST_P(StationMayNot, AndTheServerRefuses) {
  const Forbidden& c = GetParam();
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer station(db.Url());
  const records::Run run = MakeRun("AB#0001");
  ASSERT_TRUE(station.Upload({&run, 1}).Ok());
  SerialIssue issue;
  ASSERT_TRUE(station.AllocateSerial("AB", 0, {"station-1", run.runId}, &issue).Ok());
  ASSERT_TRUE(station.ClaimSerial("ZZ-1", {"station-1", NewRunId()}, false, &issue).Ok());
  const std::string before = LineState(db);

  QString error;
  const LineUrl as = c.role ? test::AsRole(db.Url(), c.role) : db.Url();
  EXPECT_FALSE(test::AdminExec(as, QString::fromUtf8(c.sql), &error)) << c.sql;
  if (c.refusal)
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.refusal))) << error.toStdString();
  else
    EXPECT_TRUE(error.contains(QLatin1String("permission denied")) || error.contains(QLatin1String("must be owner")))
        << error.toStdString();
  EXPECT_EQ(LineState(db), before);
  // And the station goes on as before: the next number follows the last, its runs go up.
  SerialIssue next;
  ASSERT_TRUE(station.AllocateSerial("AB", 0, {"station-1", ""}, &next).Ok());
  EXPECT_EQ(next.serial, "AB#0002");
  const records::Run later = MakeRun("AB#0002");
  EXPECT_TRUE(station.Upload({&later, 1}).Ok());
}

// A run's columns for an INSERT by hand: run id, station.
#define SONDRIX_FORGED_RUN(id, station)                                                                   \
  "INSERT INTO runs (run_id, station, operator, machine, tester, serial_1, serial_2, started, verdict) " \
  "SELECT " id ", '" station "', 'o', 0, 't', '', '', now(), 'PASS'"

INSTANTIATE_TEST_SUITE_P(
    Cases, StationMayNot,
    ::testing::Values(Forbidden{"update_run", "UPDATE runs SET verdict = 'PASS'"},
                      Forbidden{"update_uploader", "UPDATE runs SET uploaded_by = 'someone'"},
                      Forbidden{"update_channel", "UPDATE run_channels SET reading = 500"},
                      Forbidden{"delete_run", "DELETE FROM runs"},
                      Forbidden{"delete_events", "DELETE FROM run_events"},
                      Forbidden{"truncate_runs", "TRUNCATE runs"},
                      Forbidden{"truncate_channels", "TRUNCATE run_channels CASCADE"},
                      Forbidden{"counter_back", "UPDATE serial_counters SET last = 0"},
                      Forbidden{"counter_new", "INSERT INTO serial_counters (head, last) VALUES ('CD', 5)"},
                      Forbidden{"counter_gone", "DELETE FROM serial_counters"},
                      Forbidden{"issue_forgotten", "DELETE FROM serial_issues"},
                      Forbidden{"issue_rewritten", "UPDATE serial_issues SET serial = 'AB#0009'"},
                      Forbidden{"issue_direct", "INSERT INTO serial_issues (serial, station) VALUES ('AB#0002', 'x')"},
                      Forbidden{"create_table", "CREATE TABLE mine (x integer)"},
                      Forbidden{"create_function",
                                "CREATE FUNCTION serial_counters() RETURNS integer LANGUAGE sql AS 'SELECT 1'"},
                      Forbidden{"drop_runs", "DROP TABLE runs"},
                      Forbidden{"alter_runs", "ALTER TABLE runs DROP COLUMN verdict"},
                      Forbidden{"drop_trigger", "DROP TRIGGER runs_uploaded_by ON runs"},
                      Forbidden{"write_digest",
                                "INSERT INTO runs (run_id, station, operator, machine, tester, serial_1, serial_2, "
                                "started, verdict, digest, chain, chain_seq) VALUES (gen_random_uuid(), 'station-1', "
                                "'o', 0, 't', '', '', now(), 'PASS', '\\x00', '\\x00', 7)"},
                      Forbidden{"rewrite_chain", "UPDATE runs SET digest = NULL, chain = NULL"},
                      Forbidden{"chain_head_back", "UPDATE station_chains SET seq = 0"},
                      Forbidden{"chain_head_new", "INSERT INTO station_chains VALUES ('station-9', 0, NULL, '')"},
                      Forbidden{"chain_head_gone", "DELETE FROM station_chains"},
                      Forbidden{"chain_by_hand", "SELECT sondrix_chain_append(run_id) FROM runs"},
                      Forbidden{"replace_function",
                                "CREATE OR REPLACE FUNCTION sondrix_stamp_uploader() RETURNS trigger LANGUAGE plpgsql "
                                "AS 'BEGIN RETURN NEW; END'"},
                      Forbidden{"bind_own_name", "INSERT INTO station_logins (station, login) VALUES ('x', 'y')"},
                      Forbidden{"take_a_name", "UPDATE station_logins SET login = session_user"},
                      Forbidden{"drop_name_check", "ALTER TABLE runs DISABLE TRIGGER runs_check"},
                      // Another station's run id, read from the serial issues, taken before its owner uploads.
                      Forbidden{"preempt_run_id",
                                SONDRIX_FORGED_RUN("run_id", "station-2") " FROM serial_issues WHERE serial = 'ZZ-1'",
                                "belongs to login", test::kOtherStationRole},
                      Forbidden{"preempt_uploaded_run_id",
                                SONDRIX_FORGED_RUN("run_id", "station-2") " FROM runs", "belongs to login",
                                test::kOtherStationRole},
                      Forbidden{"another_stations_name", SONDRIX_FORGED_RUN("gen_random_uuid()", "station-2"),
                                "is bound to login sondrix_test_station_b"},
                      Forbidden{"an_unbound_name", SONDRIX_FORGED_RUN("gen_random_uuid()", "station-new"),
                                "is bound to no login"},
                      Forbidden{"foreign_events",
                                "INSERT INTO run_events (run_id, seq, at, kind, detail, ok) "
                                "SELECT run_id, 9, now(), 'x', 'y', true FROM runs",
                                "only from its uploader", test::kOtherStationRole},
                      Forbidden{"own_events_later",
                                "INSERT INTO run_events (run_id, seq, at, kind, detail, ok) "
                                "SELECT run_id, 9, now(), 'x', 'y', true FROM runs",
                                "only from its uploader"},
                      Forbidden{"channel_without_run",
                                "INSERT INTO run_channels (run_id, ch, masked, low, high, ref, reading, result) "
                                "VALUES (gen_random_uuid(), 0, false, 0, 1, 0, 0, 'PASS')",
                                "run_channels"},
                      // A forged run with events of its own, then the same events under the real run.
                      Forbidden{"events_beside_a_run_of_ones_own",
                                "WITH f AS (" SONDRIX_FORGED_RUN("gen_random_uuid()", "station-2") " RETURNING run_id) "
                                "INSERT INTO run_events (run_id, seq, at, kind, detail, ok) "
                                "SELECT r.run_id, 9, now(), 'x', 'y', true FROM runs AS r, f WHERE r.station = 'station-1'",
                                "only from its uploader", test::kOtherStationRole},
                      Forbidden{"counter_to_its_end",
                                "SELECT * FROM sondrix_allocate_serial('M2', 9999999999998, 'station-1', '')",
                                "more than 1000 past"},
                      Forbidden{"counter_far_ahead",
                                "SELECT * FROM sondrix_allocate_serial('AB', 1002, 'station-1', '')",
                                "more than 1000 past"},
                      Forbidden{"claim_far_ahead", "SELECT * FROM sondrix_claim_serial('AB#0102', 'station-1', '', false)",
                                "more than 100 past"},
                      Forbidden{"reissue_far_ahead",
                                "SELECT * FROM sondrix_claim_serial('AB#5000', 'station-1', '', true)",
                                "more than 100 past"},
                      Forbidden{"claim_on_a_new_head",
                                "SELECT * FROM sondrix_claim_serial('AB-20261216#0102', 'station-1', '', false)",
                                "more than 100 past"},
                      Forbidden{"long_head",
                                "SELECT * FROM sondrix_allocate_serial(repeat('A', 5000), 0, 'station-1', '')",
                                "longer than 16 bytes"},
                      Forbidden{"long_claim",
                                "SELECT * FROM sondrix_claim_serial(repeat('A', 5000), 'station-1', '', false)",
                                "longer than 16 bytes"},
                      Forbidden{"serial_under_another_name",
                                "SELECT * FROM sondrix_allocate_serial('AB', 0, 'station-2', '')",
                                "is bound to login sondrix_test_station_b"},
                      // A number taken under another station's run id would make its upload look forged.
                      Forbidden{"serial_under_anothers_run_id",
                                "SELECT * FROM sondrix_allocate_serial('XY', 0, 'station-2', "
                                "(SELECT run_id::text FROM serial_issues WHERE serial = 'ZZ-1'))",
                                "belongs to login", test::kOtherStationRole},
                      Forbidden{"claim_under_an_uploaded_run_id",
                                "SELECT * FROM sondrix_claim_serial('XY-1', 'station-2', "
                                "(SELECT run_id::text FROM runs LIMIT 1), false)",
                                "belongs to login", test::kOtherStationRole},
                      Forbidden{"claim_under_another_name",
                                "SELECT * FROM sondrix_claim_serial('CD#0001', 'station-2', '', false)",
                                "is bound to login sondrix_test_station_b"}),
    [](const ::testing::TestParamInfo<Forbidden>& info) { return std::string(info.param.name); });

// The server says who added a row, whatever the station writes into it; a station may report the
// outcome of its own serial issues only; and reading stays open to every station.
TEST(LineServer, TheServerNamesWhoAddedEachRow) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer a(db.Url());
  const records::Run run = MakeRun("AB#0001");
  ASSERT_TRUE(a.Upload({&run, 1}).Ok());
  const std::string where = " WHERE run_id = '" + run.runId + "'";
  EXPECT_EQ(db.Value("SELECT uploaded_by FROM runs" + where).toString().toStdString(), test::kStationRole);
  EXPECT_EQ(db.Value("SELECT count(*) FROM run_channels" + where + " AND uploaded_by = '" + test::kStationRole + "'")
                .toInt(),
            kRunChannels);

  // A forged name in the INSERT itself is replaced.
  const std::string forged = NewRunId();
  QString error;
  ASSERT_TRUE(test::AdminExec(db.Url(),
                              QString::fromStdString("INSERT INTO runs (run_id, station, operator, machine, tester, "
                                                     "serial_1, serial_2, started, verdict, uploaded_by) VALUES ('" +
                                                     forged + "', 'station-1', 'o', 0, 't', '', '', now(), 'PASS', 'postgres')"),
                              &error))
      << error.toStdString();
  EXPECT_EQ(db.Value("SELECT uploaded_by FROM runs WHERE run_id = '" + forged + "'").toString().toStdString(),
            test::kStationRole);

  SerialIssue issue;
  ASSERT_TRUE(a.AllocateSerial("AB", 0, {"station-a", ""}, &issue).Ok());
  EXPECT_EQ(db.Value("SELECT issued_by FROM serial_issues WHERE id = " + std::to_string(issue.id)).toString().toStdString(),
            test::kStationRole);
  LineServer b(test::AsRole(db.Url(), test::kOtherStationRole));
  EXPECT_EQ(b.RecordSerialOutcome(issue.id, SerialOutcome::Failed).fault, LineFault::Failed);
  EXPECT_TRUE(a.RecordSerialOutcome(issue.id, SerialOutcome::Written).Ok());
  EXPECT_EQ(db.Value("SELECT outcome FROM serial_issues WHERE id = " + std::to_string(issue.id)).toString().toStdString(),
            "WRITTEN");
  bool present = false;
  EXPECT_TRUE(b.HasRun(run.runId, &present).Ok());
  EXPECT_TRUE(present);
}

// A role outside the station group is told what it lacks.
TEST(LineServer, ARoleThatIsNoStationIsToldSo) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  QString error;
  ASSERT_TRUE(test::AdminExec(db.Admin(),
                              QStringLiteral("DO $$ BEGIN CREATE ROLE sondrix_test_outsider LOGIN; "
                                             "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$"),
                              &error))
      << error.toStdString();
  LineServer outsider(test::AsRole(db.Url(), "sondrix_test_outsider"));
  const LineStatus status = outsider.Open();
  EXPECT_EQ(status.fault, LineFault::LoginRefused) << status.message;
  EXPECT_NE(status.message.find("sondrix_station"), std::string::npos) << status.message;
}

// --- Time-outs ---------------------------------------------------------------------------------

// A lock held on the runs table (an administrator's maintenance, a stuck session): the upload ends
// at the statement time-out with the run not uploaded, and goes through once the lock is gone.
TEST(LineServer, ALockedTableEndsTheStatementAtTheTimeOut) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  {
    RunsTableLock locker(db.AdminUrl(), QStringLiteral("line-test-locker"));
    ASSERT_TRUE(locker.Held()) << locker.Error();

    LineUrl url = db.Url();
    url.timeoutMs = 300;
    LineServer server(url);
    const records::Run run = MakeRun("AB#0001");
    int inserted = -1;
    const LineStatus status = server.Upload({&run, 1}, &inserted);
    EXPECT_EQ(status.fault, LineFault::Unreachable) << status.message;
    EXPECT_NE(status.message.find("did not finish"), std::string::npos) << status.message;
    EXPECT_NE(status.message.find("0.3 s"), std::string::npos) << status.message;
    EXPECT_EQ(inserted, 0);

    locker.Release();
    EXPECT_TRUE(server.Upload({&run, 1}, &inserted).Ok());
    EXPECT_EQ(inserted, 1);
  }
}

// --- Runs --------------------------------------------------------------------------------------

TEST(LineServer, UploadsARunWholeAndNeverTwice) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer server(db.Url());
  const records::Run run = MakeRun("AB-20261215#0007");
  int inserted = -1;
  LineStatus status = server.Upload({&run, 1}, &inserted);
  ASSERT_TRUE(status.Ok()) << status.message;
  EXPECT_EQ(inserted, 1);

  const std::string where = " WHERE run_id = '" + run.runId + "'";
  EXPECT_EQ(db.Value("SELECT station || '|' || operator || '|' || machine || '|' || tester || '|' || serial_1 || '|' "
                     "|| serial_2 || '|' || fw_ver || '|' || verdict FROM runs" + where)
                .toString()
                .toStdString(),
            "station-1|wang|3|/dev/hidraw3|S1|AB-20261215#0007|258|FAIL");
  EXPECT_EQ(db.Value("SELECT (extract(epoch FROM started) * 1000)::bigint FROM runs" + where).toLongLong(),
            run.startedMs);
  EXPECT_EQ(db.Value("SELECT (extract(epoch FROM ended) * 1000)::bigint FROM runs" + where).toLongLong(),
            run.endedMs);
  EXPECT_EQ(db.Value("SELECT count(*) FROM run_channels" + where).toInt(), kRunChannels);
  EXPECT_EQ(db.Value("SELECT reading || ' ' || result || ' ' || high FROM run_channels" + where + " AND ch = 5")
                .toString()
                .toStdString(),
            "950 HIGH 905");
  EXPECT_EQ(db.Value("SELECT (reading IS NULL AND masked)::text FROM run_channels" + where + " AND ch = 31")
                .toString()
                .toStdString(),
            "true");
  EXPECT_EQ(db.Value("SELECT string_agg(kind || ':' || ok, ',' ORDER BY seq) FROM run_events" + where)
                .toString()
                .toStdString(),
            "params_written:true,page_written:false");

  // Again, alone and in a batch with a new run: the first stays as it was, only the new one is added.
  status = server.Upload({&run, 1}, &inserted);
  ASSERT_TRUE(status.Ok()) << status.message;
  EXPECT_EQ(inserted, 0);
  const std::vector<records::Run> batch{run, MakeRun("AB-20261215#0008")};
  status = server.Upload(batch, &inserted);
  ASSERT_TRUE(status.Ok()) << status.message;
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(db.Value("SELECT count(*) FROM runs").toInt(), 2);
  EXPECT_EQ(db.Value("SELECT count(*) FROM run_channels").toInt(), 2 * kRunChannels);
  EXPECT_EQ(db.Value("SELECT count(*) FROM run_events").toInt(), 4);
  bool present = false;
  EXPECT_TRUE(server.HasRun(batch[1].runId, &present).Ok());
  EXPECT_TRUE(present);
}

// A run still open has no end; a run without a firmware version has none on the server either.
TEST(LineServer, UploadsMissingValuesAsNull) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer server(db.Url());
  records::Run run = MakeRun("AB#0001");
  run.endedMs = 0;
  run.fwVer.reset();
  run.verdict = RunVerdict::None;
  run.events.clear();
  ASSERT_TRUE(server.Upload({&run, 1}).Ok());
  EXPECT_EQ(db.Value("SELECT (ended IS NULL AND fw_ver IS NULL)::text || verdict FROM runs").toString().toStdString(),
            "trueNONE");
}

// One bad run in a batch leaves the batch unwritten, not half-written.
TEST(LineServer, ABatchIsAllOrNothing) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer server(db.Url());
  std::vector<records::Run> batch{MakeRun("AB#0001"), MakeRun("AB#0002")};
  batch[1].runId = "not-a-uuid";
  const LineStatus status = server.Upload(batch);
  EXPECT_EQ(status.fault, LineFault::Failed);
  EXPECT_NE(status.message.find("upload of run not-a-uuid failed"), std::string::npos) << status.message;
  EXPECT_EQ(db.Value("SELECT count(*) FROM runs").toInt(), 0);
  // The connection is still good for the next call.
  EXPECT_TRUE(server.Upload({&batch[0], 1}).Ok());
}

// A connection the server dropped (restart, administrator) costs a reconnect, not a failed call.
TEST(LineServer, ReconnectsWhenTheServerDroppedTheConnection) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer server(db.Url());
  const records::Run first = MakeRun("AB#0001");
  ASSERT_TRUE(server.Upload({&first, 1}).Ok());
  QString error;
  ASSERT_TRUE(test::AdminExec(db.Admin(),
                              QString::fromStdString("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                                                     "application_name = 'sondrix' AND datname = '" +
                                                     db.Url().database + "'"),
                              &error))
      << error.toStdString();
  const records::Run second = MakeRun("AB#0002");
  int inserted = 0;
  const LineStatus status = server.Upload({&second, 1}, &inserted);
  EXPECT_TRUE(status.Ok()) << status.message;
  EXPECT_EQ(inserted, 1);
  SerialIssue issue;
  EXPECT_TRUE(server.AllocateSerial("AB", 0, {"station-1", ""}, &issue).Ok());
}

// --- Serial numbers ----------------------------------------------------------------------------

// Each step asks for the next number after a head with the station file's number as the seed.
struct AllocationStep {
  const char* head;
  std::int64_t seed;
  const char* serial;
};

TEST(LineServer, AllocatesAboveEverythingIssuedAndAboveTheStationsNumber) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer server(db.Url());
  const std::vector<AllocationStep> steps{
      {"AB-20261215", 0, "AB-20261215#0001"},   // a new head starts after the file's number
      {"AB-20261215", 0, "AB-20261215#0002"},   // and goes on from the line's count
      {"AB-20261215", 6, "AB-20261215#0007"},   // a file ahead of the line moves the line on
      {"AB-20261215", 3, "AB-20261215#0008"},   // a file behind it does not move it back
      {"AB-20261216", 0, "AB-20261216#0001"},   // another date is another counter
      {"CD", 1000, "CD#1001"},                  // a file at most 1000 ahead of the line
      {"", -5, "#0001"},                        // no prefix at all; a negative file number counts as 0
      {"批次号-1215", 0, "批次号-1215#0001"},      // the prefix is text: 16 bytes in code page 936
  };
  for (const AllocationStep& step : steps) {
    SerialIssue issue;
    const LineStatus status = server.AllocateSerial(step.head, step.seed, {"station-1", ""}, &issue);
    ASSERT_TRUE(status.Ok()) << status.message;
    EXPECT_EQ(issue.serial, step.serial) << step.head << " seed " << step.seed;
    EXPECT_EQ(issue.station, "station-1");
    EXPECT_GT(issue.id, 0);
  }
  EXPECT_EQ(db.Value("SELECT count(*) FROM serial_issues WHERE outcome = 'ALLOCATED'").toInt(),
            static_cast<int>(steps.size()));
  // Past four digits without a cut.
  db.Exec("UPDATE serial_counters SET last = 9998 WHERE head = 'CD'");
  for (const char* expected : {"CD#9999", "CD#10000"}) {
    SerialIssue issue;
    ASSERT_TRUE(server.AllocateSerial("CD", 0, {"station-1", ""}, &issue).Ok());
    EXPECT_EQ(issue.serial, expected);
  }
}

// A number whose text would not fit the tester is refused for that unit alone: nothing issued, the
// counter where it was, so the head goes on for the next unit whose file is not that far ahead.
TEST(LineServer, ANumberPastTheTestersWidthIsRefusedAndMovesNothing) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer server(db.Url());
  SerialIssue issue;
  ASSERT_TRUE(server.AllocateSerial("AB-20261215", 0, {"station-1", ""}, &issue).Ok());
  EXPECT_EQ(issue.serial, "AB-20261215#0001");
  struct TooFar {
    const char* head;
    std::int64_t seed;
    const char* serial;
  };
  for (const TooFar& c : {TooFar{"AB-20261215", 9999, "AB-20261215#10000"},   // 17 bytes
                          TooFar{"AB-20261215", 99999998, "AB-20261215#99999999"},
                          TooFar{"ABC-20261215", 0, "ABC-20261215#0001"},     // a prefix one byte too long
                          TooFar{"批次号码-1215", 0, "批次号码-1215#0001"}}) {  // 14 characters, 18 bytes
    SerialIssue refused;
    const LineStatus status = server.AllocateSerial(c.head, c.seed, {"station-9", ""}, &refused);
    EXPECT_EQ(status.fault, LineFault::SerialTooLong) << c.head << ": " << status.message;
    EXPECT_EQ(refused.serial, c.serial);
    EXPECT_EQ(refused.id, 0);
  }
  EXPECT_EQ(db.Value("SELECT string_agg(head || '=' || last, ',' ORDER BY head) FROM serial_counters WHERE last > 0")
                .toString()
                .toStdString(),
            "AB-20261215=1");
  EXPECT_EQ(db.Value("SELECT count(*) FROM serial_issues").toInt(), 1);
  ASSERT_TRUE(server.AllocateSerial("AB-20261215", 0, {"station-1", ""}, &issue).Ok());
  EXPECT_EQ(issue.serial, "AB-20261215#0002");
}

// Four stations drawing 25 numbers each at the same time get 100 different, gap-free numbers.
TEST(LineServer, StationsDrawingAtOnceNeverShareANumber) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  constexpr int kStations = 4;
  constexpr int kUnits = 25;
  std::vector<std::vector<std::string>> serials(kStations);
  std::vector<std::string> errors(kStations);
  std::vector<std::thread> threads;
  for (int s = 0; s < kStations; ++s)
    threads.emplace_back([&, s] {
      LineServer server(db.Url());
      for (int u = 0; u < kUnits; ++u) {
        SerialIssue issue;
        const LineStatus status =
            server.AllocateSerial("AB-20261215", 0, {"desk-" + std::to_string(s), NewRunId()}, &issue);
        if (!status.Ok()) {
          errors[static_cast<std::size_t>(s)] = status.message;
          return;
        }
        serials[static_cast<std::size_t>(s)].push_back(issue.serial);
      }
    });
  for (std::thread& t : threads) t.join();
  std::set<std::string> all;
  for (int s = 0; s < kStations; ++s) {
    EXPECT_EQ(errors[static_cast<std::size_t>(s)], "");
    all.insert(serials[static_cast<std::size_t>(s)].begin(), serials[static_cast<std::size_t>(s)].end());
  }
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kStations * kUnits));
  EXPECT_EQ(*all.begin(), "AB-20261215#0001");
  EXPECT_EQ(*all.rbegin(), "AB-20261215#0100");
  EXPECT_EQ(db.Value("SELECT count(DISTINCT run_id) FROM serial_issues").toInt(), kStations * kUnits);
}

// A number typed by hand and claimed is skipped by the counter; a number whose write failed is never
// handed out again, neither by the counter nor to a station that types it.
TEST(LineServer, NeverHandsOutAClaimedOrFailedNumber) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer server(db.Url());
  SerialIssue issue;
  ASSERT_TRUE(server.ClaimSerial("AB#0002", {"station-9", ""}, false, &issue).Ok());
  ASSERT_TRUE(server.AllocateSerial("AB", 0, {"station-1", ""}, &issue).Ok());
  EXPECT_EQ(issue.serial, "AB#0001");
  ASSERT_TRUE(server.RecordSerialOutcome(issue.id, SerialOutcome::Failed).Ok());
  SerialIssue next;
  ASSERT_TRUE(server.AllocateSerial("AB", 0, {"station-1", ""}, &next).Ok());
  EXPECT_EQ(next.serial, "AB#0003");

  std::optional<SerialIssue> first;
  SerialIssue claimed;
  const LineStatus refused = server.ClaimSerial("AB#0001", {"station-3", ""}, false, &claimed, &first);
  EXPECT_EQ(refused.fault, LineFault::AlreadyIssued);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->station, "station-1");
  EXPECT_EQ(first->outcome, SerialOutcome::Failed);
  EXPECT_EQ(db.Value("SELECT outcome FROM serial_issues WHERE serial = 'AB#0001'").toString().toStdString(), "FAILED");
}

TEST(LineServer, RefusesASerialIssuedBeforeUnlessReissuedOnPurpose) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer server(db.Url());
  const std::string run1 = NewRunId();
  SerialIssue issue;
  ASSERT_TRUE(server.ClaimSerial("AB-20261215#0042", {"station-1", run1}, false, &issue).Ok());
  EXPECT_FALSE(issue.reissue);
  ASSERT_TRUE(server.RecordSerialOutcome(issue.id, SerialOutcome::Written).Ok());

  std::optional<SerialIssue> first;
  EXPECT_TRUE(server.LookupSerial("AB-20261215#0042", &first).Ok());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->station, "station-1");
  EXPECT_EQ(first->runId, run1);
  EXPECT_EQ(first->outcome, SerialOutcome::Written);
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  EXPECT_LT(std::abs(first->issuedMs - now), 60000);

  // The same claim once more from the same run (its answer lost on the way) is that claim.
  SerialIssue again;
  EXPECT_TRUE(server.ClaimSerial("AB-20261215#0042", {"station-1", run1}, false, &again).Ok());
  EXPECT_EQ(again.id, issue.id);

  // Another unit: refused, naming the station and when.
  std::optional<SerialIssue> seen;
  SerialIssue refusedIssue;
  const LineStatus refused = server.ClaimSerial("AB-20261215#0042", {"station-9", NewRunId()}, false, &refusedIssue, &seen);
  EXPECT_EQ(refused.fault, LineFault::AlreadyIssued);
  EXPECT_NE(refused.message.find("already issued by station station-1 at 20"), std::string::npos) << refused.message;
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->id, issue.id);

  // On purpose: recorded as a reissue; the first issue stays the first.
  SerialIssue reissue;
  ASSERT_TRUE(server.ClaimSerial("AB-20261215#0042", {"station-9", NewRunId()}, true, &reissue).Ok());
  EXPECT_TRUE(reissue.reissue);
  EXPECT_NE(reissue.id, issue.id);
  EXPECT_TRUE(server.LookupSerial("AB-20261215#0042", &first).Ok());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, issue.id);
  EXPECT_EQ(db.Value("SELECT count(*) FROM serial_issues WHERE serial = 'AB-20261215#0042'").toInt(), 2);

  std::optional<SerialIssue> none;
  EXPECT_TRUE(server.LookupSerial("AB-20261215#0043", &none).Ok());
  EXPECT_FALSE(none);
  EXPECT_EQ(server.RecordSerialOutcome(999999, SerialOutcome::Written).fault, LineFault::Failed);
}

// --- Hash chains -------------------------------------------------------------------------------

// `runs` runs of `station` uploaded one at a time, in order; their ids.
std::vector<std::string> UploadRuns(LineServer& server, const std::string& station, int runs) {
  std::vector<std::string> ids;
  for (int i = 0; i < runs; ++i) {
    records::Run run = MakeRun("AB#" + std::to_string(1000 + i), 1765782000000 + i * 60000);
    run.station = station;
    const LineStatus status = server.Upload({&run, 1});
    EXPECT_TRUE(status.Ok()) << status.message;
    ids.push_back(run.runId);
  }
  return ids;
}

LineChainCheck Verified(const LineUrl& url) {
  LineServer server(url);
  LineChainCheck check;
  const LineStatus status = server.VerifyChains(&check);
  EXPECT_TRUE(status.Ok()) << status.message;
  return check;
}

// A change made by the owner of the tables, who can write anything, to run `victim` (index into
// station-1's runs) and what the check then says about which run.
struct Tampering {
  const char* name;
  const char* sql;   // %1 = the victim's run id
  int victim;
  int named;         // index of the run the check names
  const char* why;
};

void PrintTo(const Tampering& c, std::ostream* os) { *os << c.name; }

class LineChainFinds : public ::testing::TestWithParam<Tampering> {};

TEST_P(LineChainFinds, TheFirstRunThatDoesNotHold) {
  const Tampering& c = GetParam();
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer station(db.Url());
  const std::vector<std::string> first = UploadRuns(station, "station-1", 4);
  LineServer other(test::AsRole(db.Url(), test::kOtherStationRole));
  (void)UploadRuns(other, "station-2", 2);
  const LineChainCheck before = Verified(db.Url());
  EXPECT_TRUE(before.Holds()) << before.brokenRun << ": " << before.why;
  EXPECT_EQ(before.stations, 2);
  EXPECT_EQ(before.runs, 6);

  db.Exec(QString::fromUtf8(c.sql).arg(QString::fromStdString(first[static_cast<std::size_t>(c.victim)])).toStdString());
  const LineChainCheck after = Verified(db.Url());
  EXPECT_FALSE(after.Holds());
  EXPECT_EQ(after.brokenStation, "station-1");
  EXPECT_EQ(after.brokenRun, first[static_cast<std::size_t>(c.named)]);
  EXPECT_NE(after.why.find(c.why), std::string::npos) << after.why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineChainFinds,
    ::testing::Values(
        Tampering{"reading", "UPDATE run_channels SET reading = reading + 1 WHERE run_id = '%1' AND ch = 7", 1, 1,
                  "content was changed"},
        Tampering{"verdict", "UPDATE runs SET verdict = 'PASS' WHERE run_id = '%1'", 0, 0, "content was changed"},
        Tampering{"event", "UPDATE run_events SET ok = true WHERE run_id = '%1' AND seq = 1", 2, 2,
                  "content was changed"},
        // The owner of the tables can switch off the check that refuses events after their run.
        Tampering{"event_added",
                  "ALTER TABLE run_events DISABLE TRIGGER run_events_owner; "
                  "INSERT INTO run_events VALUES ('%1', 9, now(), 'x', 'y', true, 'postgres')",
                  3, 3, "content was changed"},
        // Content and digest rewritten together: the chain value no longer follows.
        Tampering{"digest_recomputed",
                  "UPDATE runs SET verdict = 'PASS' WHERE run_id = '%1'; "
                  "UPDATE runs SET digest = sondrix_run_digest(run_id) WHERE run_id = '%1'",
                  1, 1, "chain value does not follow"},
        Tampering{"removed_between", "DELETE FROM runs WHERE run_id = '%1'", 1, 2, "a run before it was removed"},
        Tampering{"removed_at_end", "DELETE FROM runs WHERE run_id = '%1'", 3, 3, "runs at its end were removed"},
        Tampering{"unchained", "UPDATE runs SET chain = NULL WHERE run_id = '%1'", 2, 2, "not in the chain"}),
    [](const ::testing::TestParamInfo<Tampering>& info) { return std::string(info.param.name); });

// Four sessions uploading runs of one station at the same time: one chain, each run at its own place.
TEST(LineServer, UploadsOfOneStationAtOnceKeepOneChain) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  constexpr int kSessions = 4;
  constexpr int kRuns = 10;
  std::vector<std::thread> threads;
  for (int s = 0; s < kSessions; ++s)
    threads.emplace_back([&] {
      LineServer server(db.Url());
      // Batches of two as well as single runs: a batch's runs follow each other in the chain.
      for (int i = 0; i < kRuns; i += 2) {
        std::vector<records::Run> batch{MakeRun("AB#1"), MakeRun("AB#2")};
        const LineStatus status = server.Upload(batch);
        EXPECT_TRUE(status.Ok()) << status.message;
      }
    });
  for (std::thread& t : threads) t.join();
  const LineChainCheck check = Verified(db.Url());
  EXPECT_TRUE(check.Holds()) << check.brokenRun << ": " << check.why;
  EXPECT_EQ(check.stations, 1);
  EXPECT_EQ(check.runs, kSessions * kRuns);
  EXPECT_EQ(db.Value("SELECT count(DISTINCT chain_seq)::text || '/' || min(chain_seq) || '/' || max(chain_seq) FROM runs")
                .toString()
                .toStdString(),
            "40/1/40");
  EXPECT_EQ(db.Value("SELECT seq FROM station_chains WHERE station = 'station-1'").toInt(), kSessions * kRuns);
}

// A line set up before the chains came: `line init` chains the runs it holds, once, and the runs
// added afterwards go on from there.
TEST(LineServer, InitChainsTheRunsOfAnOlderLineOnce) {
  ScratchLineDatabase db(test::LineSetup::Bare);
  ASSERT_TRUE(db.Ok());
  db.Exec("CREATE TABLE schema_migrations (version integer PRIMARY KEY, applied timestamptz NOT NULL DEFAULT now())");
  for (int version : {1, 2}) {
    QFile file(QStringLiteral(":/sondrix/line-schema/%1.sql").arg(version, 4, 10, QLatin1Char('0')));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << version;
    db.Exec(QString::fromUtf8(file.readAll()).toStdString());
    db.Exec("INSERT INTO schema_migrations (version) VALUES (" + std::to_string(version) + ")");
  }
  // Runs as stations of that version wrote them: one statement each, with their channels.
  std::vector<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    const std::string id = NewRunId();
    ids.push_back(id);
    db.Exec("INSERT INTO runs (run_id, station, operator, machine, tester, serial_1, serial_2, started, verdict, "
            "uploaded) VALUES ('" + id + "', 'station-" + std::to_string(i % 2) + "', 'wang', 0, 't', 'S1', 'AB#" +
            std::to_string(i) + "', now(), 'PASS', now() + interval '" + std::to_string(i) + " seconds'); "
            "INSERT INTO run_channels (run_id, ch, masked, low, high, ref, reading, result) SELECT '" + id +
            "', ch, false, 0, 1000, 500, 500 + ch, 'PASS' FROM generate_series(0, 31) AS ch");
  }
  LineServer admin(db.AdminUrl());
  ASSERT_TRUE(admin.Init().Ok());
  std::string error;
  ASSERT_TRUE(test::InitLineAsAdmin(db.AdminUrl(), &error)) << error;  // again: nothing chained twice
  EXPECT_EQ(db.Value("SELECT string_agg(station || ':' || chain_seq, ',' ORDER BY uploaded) FROM runs")
                .toString()
                .toStdString(),
            "station-0:1,station-1:1,station-0:2,station-1:2,station-0:3");
  LineChainCheck check = Verified(db.Url());
  EXPECT_TRUE(check.Holds()) << check.brokenRun << ": " << check.why;
  EXPECT_EQ(check.runs, 5);

  LineServer station(db.Url());
  (void)UploadRuns(station, "station-1", 1);
  check = Verified(db.Url());
  EXPECT_TRUE(check.Holds()) << check.brokenRun << ": " << check.why;
  EXPECT_EQ(check.runs, 6);
  EXPECT_EQ(db.Value("SELECT seq FROM station_chains WHERE station = 'station-1'").toInt(), 3);

  db.Exec("UPDATE run_channels SET reading = 1 WHERE run_id = '" + ids[2] + "' AND ch = 0");
  check = Verified(db.Url());
  EXPECT_EQ(check.brokenStation, "station-0");
  EXPECT_EQ(check.brokenRun, ids[2]);
}


// --- A station adds only its own ---------------------------------------------------------------

// Another login holds the run's id on the line: taken from the serial issues before the owner
// uploads (refused by the server), or forged before the owner took any number for it (then the
// owner's upload is refused, never counted as uploaded). Either way the owner's retries of its own
// upload stay harmless.
struct Preemption {
  const char* name;
  bool serialFirst;       // the owner took a serial number for the run before the forger tried
  bool forgeryLands;      // the forged run is on the line afterwards
};

void PrintTo(const Preemption& c, std::ostream* os) { *os << c.name; }

class ARunIdOfAnotherLogin : public ::testing::TestWithParam<Preemption> {};

TEST_P(ARunIdOfAnotherLogin, IsNeverTakenAsTheOwnersUpload) {
  const Preemption& c = GetParam();
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer owner(db.Url());
  LineServer forger(test::AsRole(db.Url(), test::kOtherStationRole));
  const records::Run run = MakeRun("AB#0001");
  SerialIssue issue;
  if (c.serialFirst) {
    ASSERT_TRUE(owner.AllocateSerial("AB", 0, {"station-1", run.runId}, &issue).Ok());
  }

  records::Run forged = MakeRun("AB#0001");
  forged.runId = run.runId;
  forged.station = "station-2";
  forged.verdict = RunVerdict::Pass;
  int inserted = -1;
  const LineStatus forgery = forger.Upload({&forged, 1}, &inserted);
  EXPECT_EQ(forgery.Ok(), c.forgeryLands) << forgery.message;
  if (!c.forgeryLands) {
    EXPECT_EQ(forgery.fault, LineFault::RunTaken) << forgery.message;
    EXPECT_NE(forgery.message.find("run id taken by another station"), std::string::npos) << forgery.message;
  }

  for (int attempt = 0; attempt < 2; ++attempt) {
    const records::Run other = MakeRun("AB#0002");
    const std::vector<records::Run> batch{other, run};
    const LineStatus status = owner.Upload(batch, &inserted);
    if (c.forgeryLands) {
      EXPECT_EQ(status.fault, LineFault::RunTaken) << status.message;
      EXPECT_NE(status.message.find("run " + run.runId + " refused: run id taken by another station"),
                std::string::npos)
          << status.message;
      EXPECT_NE(status.message.find(test::kOtherStationRole), std::string::npos) << status.message;
      EXPECT_EQ(inserted, 0);
      // The batch as a whole: the run beside it did not go in either.
      bool present = true;
      EXPECT_TRUE(owner.HasRun(other.runId, &present).Ok());
      EXPECT_FALSE(present);
    } else {
      EXPECT_TRUE(status.Ok()) << status.message;
      EXPECT_EQ(inserted, attempt == 0 ? 2 : 1);  // the second time only the new run is new
    }
  }
  EXPECT_EQ(db.Value("SELECT verdict || '/' || station || '/' || uploaded_by FROM runs WHERE run_id = '" + run.runId + "'")
                .toString()
                .toStdString(),
            c.forgeryLands ? std::string("PASS/station-2/") + test::kOtherStationRole
                           : std::string("FAIL/station-1/") + test::kStationRole);
}

INSTANTIATE_TEST_SUITE_P(Cases, ARunIdOfAnotherLogin,
                         ::testing::Values(Preemption{"read_from_the_serial_issues", true, false},
                                           Preemption{"guessed_before_any_serial", false, true}),
                         [](const ::testing::TestParamInfo<Preemption>& info) { return std::string(info.param.name); });

// A station name is the login's the administrator bound it to: runs under another login's name or
// under a name bound to nobody are refused, naming the command that binds it; binding moves a name.
TEST(LineServer, ARunUnderAStationNameNotBoundToItsLoginIsRefused) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer station(db.Url());
  struct Name {
    const char* station;
    bool taken;
  };
  for (const Name& c : {Name{"station-1", true}, Name{"station-2", false}, Name{"station-new", false}}) {
    records::Run run = MakeRun("AB#0001");
    run.station = c.station;
    const LineStatus status = station.Upload({&run, 1});
    EXPECT_EQ(status.Ok(), c.taken) << c.station << ": " << status.message;
    if (c.taken) continue;
    EXPECT_EQ(status.fault, LineFault::StationNotBound) << status.message;
    EXPECT_NE(status.message.find("station name " + std::string(c.station) + " is not bound to login " +
                                  test::kStationRole),
              std::string::npos)
        << status.message;
    EXPECT_NE(status.message.find(std::string("line bind ") + c.station + " " + test::kStationRole), std::string::npos)
        << status.message;
  }
  EXPECT_EQ(db.Value("SELECT string_agg(station, ',') FROM runs").toString().toStdString(), "station-1");

  LineServer admin(db.AdminUrl());
  ASSERT_TRUE(admin.BindStation("station-new", test::kStationRole).Ok());
  ASSERT_TRUE(admin.BindStation("station-1", test::kOtherStationRole).Ok());  // a station's name moves
  records::Run run = MakeRun("AB#0002");
  run.station = "station-new";
  EXPECT_TRUE(station.Upload({&run, 1}).Ok());
  run = MakeRun("AB#0003");
  EXPECT_EQ(station.Upload({&run, 1}).fault, LineFault::StationNotBound);
  LineServer other(test::AsRole(db.Url(), test::kOtherStationRole));
  EXPECT_TRUE(other.Upload({&run, 1}).Ok());
  EXPECT_EQ(db.Value("SELECT login || '/' || bound_by FROM station_logins WHERE station = 'station-1'")
                .toString()
                .toStdString(),
            std::string(test::kOtherStationRole) + "/" + db.AdminUrl().user);
}

// Only the administrator binds, and only a login of the station group.
TEST(LineServer, BindingAStationNameIsTheAdministratorsAndNeedsAStationLogin) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  QString error;
  ASSERT_TRUE(test::AdminExec(db.Admin(),
                              QStringLiteral("DO $$ BEGIN CREATE ROLE sondrix_test_outsider LOGIN; "
                                             "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$"),
                              &error))
      << error.toStdString();
  struct Bind {
    const char* who;  // null: the administrator
    const char* login;
    LineFault fault;
    const char* says;
  };
  for (const Bind& c : {Bind{nullptr, "nobody_at_all", LineFault::Failed, "no login role named nobody_at_all"},
                        Bind{nullptr, "sondrix_test_outsider", LineFault::Failed, "not a login role in the station group"},
                        Bind{nullptr, "sondrix_station", LineFault::Failed, "not a login role in the station group"},
                        Bind{test::kStationRole, test::kStationRole, LineFault::LoginRefused,
                             "only the line's administrator"}}) {
    LineServer server(c.who ? test::AsRole(db.Url(), c.who) : db.AdminUrl());
    const LineStatus status = server.BindStation("station-x", c.login);
    EXPECT_EQ(status.fault, c.fault) << c.login << ": " << status.message;
    EXPECT_NE(status.message.find(c.says), std::string::npos) << status.message;
  }
  EXPECT_EQ(db.Value("SELECT count(*) FROM station_logins WHERE station = 'station-x'").toInt(), 0);
}

// A line from before the names were bound: `line init` binds each station name to the login that
// uploaded most of its runs (or took most of its numbers), so its stations go on as they were and a
// name is refused to every other login.
TEST(LineServer, InitBindsTheStationsOfAnOlderLineToTheirUploaders) {
  ScratchLineDatabase db(test::LineSetup::Bare);
  ASSERT_TRUE(db.Ok());
  db.Exec("CREATE TABLE schema_migrations (version integer PRIMARY KEY, applied timestamptz NOT NULL DEFAULT now())");
  for (int version : {1, 2, 3}) {
    QFile file(QStringLiteral(":/sondrix/line-schema/%1.sql").arg(version, 4, 10, QLatin1Char('0')));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << version;
    db.Exec(QString::fromUtf8(file.readAll()).toStdString());
    db.Exec("INSERT INTO schema_migrations (version) VALUES (" + std::to_string(version) + ")");
  }
  std::string rolesError;
  ASSERT_TRUE(test::CreateStationRoles(db.AdminUrl(), &rolesError)) << rolesError;
  QString error;
  // As the stations of that version uploaded: "east" mostly by one login, "west" by the other, and
  // "north" only took numbers.
  struct Old {
    const char* station;
    const char* role;
  };
  for (const Old& o : {Old{"east", test::kStationRole}, Old{"east", test::kStationRole},
                       Old{"east", test::kOtherStationRole}, Old{"west", test::kOtherStationRole}}) {
    QString sql = QStringLiteral(SONDRIX_FORGED_RUN("gen_random_uuid()", "%1"));
    ASSERT_TRUE(test::AdminExec(test::AsRole(db.Url(), o.role), sql.arg(QLatin1String(o.station)), &error))
        << error.toStdString();
  }
  ASSERT_TRUE(test::AdminExec(test::AsRole(db.Url(), test::kOtherStationRole),
                              QStringLiteral("SELECT * FROM sondrix_allocate_serial('AB', 0, 'north', '')")));
  LineServer admin(db.AdminUrl());
  const LineStatus init = admin.Init();
  ASSERT_TRUE(init.Ok()) << init.message;
  EXPECT_EQ(db.Value("SELECT string_agg(station || '=' || login, ',' ORDER BY station) FROM station_logins")
                .toString()
                .toStdString(),
            std::string("east=") + test::kStationRole + ",north=" + test::kOtherStationRole +
                ",west=" + test::kOtherStationRole);

  struct Next {
    const char* station;
    const char* role;
    bool taken;
  };
  for (const Next& n : {Next{"east", test::kStationRole, true}, Next{"west", test::kOtherStationRole, true},
                        Next{"east", test::kOtherStationRole, false}, Next{"west", test::kStationRole, false}}) {
    LineServer server(test::AsRole(db.Url(), n.role));
    records::Run run = MakeRun("AB#0009");
    run.station = n.station;
    const LineStatus status = server.Upload({&run, 1});
    EXPECT_EQ(status.Ok(), n.taken) << n.station << " as " << n.role << ": " << status.message;
  }
  const LineChainCheck check = Verified(db.Url());
  EXPECT_TRUE(check.Holds()) << check.brokenRun << ": " << check.why;
  EXPECT_EQ(check.runs, 6);
}

// `line init` waits for a lock no longer than the line's time-out: behind another administrator's
// init, or behind a session holding a table the migration changes. It gives up with nothing
// changed, says so, and goes through once the lock is gone.
struct HeldLock {
  const char* name;
  const char* table;  // the table locked; null: the migration lock of another `line init`
};

void PrintTo(const HeldLock& c, std::ostream* os) { *os << c.name; }

class LineInitBehindALock : public ::testing::TestWithParam<HeldLock> {};

// The number every `line init` takes its migration lock on.
constexpr qint64 kMigrationLock = 0x534f4e4452495831;

TEST_P(LineInitBehindALock, GivesUpWithinTheLineTimeOut) {
  const HeldLock& c = GetParam();
  ScratchLineDatabase db(test::LineSetup::Bare);
  ASSERT_TRUE(db.Ok());
  // A line of the version before, so that `line init` has a table to change.
  db.Exec("CREATE TABLE schema_migrations (version integer PRIMARY KEY, applied timestamptz NOT NULL DEFAULT now())");
  for (int version = 1; version < LineSchemaVersion(); ++version) {
    QFile file(QStringLiteral(":/sondrix/line-schema/%1.sql").arg(version, 4, 10, QLatin1Char('0')));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << version;
    db.Exec(QString::fromUtf8(file.readAll()).toStdString());
    db.Exec("INSERT INTO schema_migrations (version) VALUES (" + std::to_string(version) + ")");
  }
  LineUrl url = db.AdminUrl();
  url.timeoutMs = 400;
  {
    std::optional<RunsTableLock> table;
    std::optional<RunsTableLock> migration;
    if (c.table) {
      table.emplace(db.AdminUrl(), QStringLiteral("line-test-init-locker"), c.table);
      ASSERT_TRUE(table->Held()) << table->Error();
    } else {
      // Another init's migration lock, held by a session of its own. The lock of a table that no
      // init touches is its transaction.
      migration.emplace(db.AdminUrl(), QStringLiteral("line-test-init-locker"), "serial_counters");
      ASSERT_TRUE(migration->Held()) << migration->Error();
      QSqlQuery advisory(QSqlDatabase::database(QStringLiteral("line-test-init-locker"), false));
      ASSERT_TRUE(advisory.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kMigrationLock)))
          << advisory.lastError().text().toStdString();
    }
    LineServer admin(url);
    const LineStatus status = admin.Init();
    EXPECT_EQ(status.fault, LineFault::Unreachable) << status.message;
    EXPECT_NE(status.message.find("line init gave up after waiting 0.4 s for a lock and changed nothing"),
              std::string::npos)
        << status.message;
    EXPECT_EQ(status.message.find('\n'), std::string::npos) << status.message;
    EXPECT_FALSE(admin.IsOpen());
  }
  EXPECT_EQ(db.Value("SELECT max(version) FROM schema_migrations").toInt(), LineSchemaVersion() - 1);
  LineServer admin(url);
  const LineStatus again = admin.Init();
  EXPECT_TRUE(again.Ok()) << again.message;
  EXPECT_EQ(db.Value("SELECT max(version) FROM schema_migrations").toInt(), LineSchemaVersion());
}

INSTANTIATE_TEST_SUITE_P(Cases, LineInitBehindALock,
                         ::testing::Values(HeldLock{"runs_table", "runs"}, HeldLock{"channels_table", "run_channels"},
                                           HeldLock{"another_init", nullptr}),
                         [](const ::testing::TestParamInfo<HeldLock>& info) { return std::string(info.param.name); });

// What one call may move: the station's own number at most 1000 past the line's last, a number
// chosen by hand at most 100 past it, a head of at most 16 bytes. At the bound the call goes
// through; past it nothing is issued, the counter stays, and the line goes on.
struct SerialBound {
  const char* name;
  bool claim;           // a number chosen by hand (else the next running number)
  const char* text;     // the head, or the number claimed
  std::int64_t seed;
  bool refused;
  const char* says;
};

void PrintTo(const SerialBound& c, std::ostream* os) { *os << c.name; }

class OneSerialCall : public ::testing::TestWithParam<SerialBound> {};

TEST_P(OneSerialCall, MovesTheLineOnlySoFar) {
  const SerialBound& c = GetParam();
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer station(db.Url());
  SerialIssue issue;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(station.AllocateSerial("AB", 0, {"station-1", ""}, &issue).Ok());
  const std::string before = LineState(db);
  const LineStatus status = c.claim ? station.ClaimSerial(c.text, {"station-1", NewRunId()}, false, &issue)
                                    : station.AllocateSerial(c.text, c.seed, {"station-1", NewRunId()}, &issue);
  if (!c.refused) {
    EXPECT_TRUE(status.Ok()) << status.message;
    EXPECT_EQ(issue.serial, c.says);
    return;
  }
  EXPECT_EQ(status.fault, LineFault::SerialOutOfBounds) << status.message;
  EXPECT_NE(status.message.find(c.says), std::string::npos) << status.message;
  EXPECT_EQ(LineState(db), before);
  ASSERT_TRUE(station.AllocateSerial("AB", 0, {"station-1", ""}, &issue).Ok());
  EXPECT_EQ(issue.serial, "AB#0006");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneSerialCall,
    ::testing::Values(
        SerialBound{"seed_at_the_bound", false, "AB", 1005, false, "AB#1006"},
        SerialBound{"seed_past_the_bound", false, "AB", 1006, true, "is more than 1000 past the line's last number"},
        SerialBound{"seed_to_the_end", false, "M2", 9999999999998, true, "more than 1000 past"},
        SerialBound{"new_head_at_the_bound", false, "CD", 1000, false, "CD#1001"},
        SerialBound{"new_head_past_the_bound", false, "CD", 1001, true, "more than 1000 past"},
        SerialBound{"claim_at_the_bound", true, "AB#0105", 0, false, "AB#0105"},
        SerialBound{"claim_past_the_bound", true, "AB#0106", 0, true,
                    "serial number AB#0106 is more than 100 past the line's last number"},
        SerialBound{"claim_on_a_new_head", true, "EF#0101", 0, true, "more than 100 past"},
        SerialBound{"claim_of_no_running_number", true, "LOT-7-A", 0, false, "LOT-7-A"},
        SerialBound{"head_of_17_bytes", false, "ABCDEFGHIJKLMNOPQ", 0, true, "longer than the tester's 16 bytes"}),
    [](const ::testing::TestParamInfo<SerialBound>& info) { return std::string(info.param.name); });

// A station's file carries its running number over to the next date: a head new today may start
// from what the line counted for its prefix on another date, not from nothing.
TEST(LineServer, ANewDatesHeadStartsFromWhatItsPrefixCounted) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  db.Exec("INSERT INTO serial_counters (head, last) VALUES ('AB-20261215', 1500), ('CD-20261215', 9000)");
  LineServer station(db.Url());
  SerialIssue issue;
  LineStatus status = station.AllocateSerial("AB-20261216", 1500, {"station-1", ""}, &issue);
  ASSERT_TRUE(status.Ok()) << status.message;
  EXPECT_EQ(issue.serial, "AB-20261216#1501");
  status = station.ClaimSerial("AB-20261217#1600", {"station-1", ""}, false, &issue);
  EXPECT_TRUE(status.Ok()) << status.message;
  // Another prefix counts for nothing here.
  status = station.AllocateSerial("EF-20261216", 9000, {"station-1", ""}, &issue);
  EXPECT_EQ(status.fault, LineFault::SerialOutOfBounds) << status.message;
  status = station.AllocateSerial("AB-20261216", 2502, {"station-1", ""}, &issue);
  EXPECT_EQ(status.fault, LineFault::SerialOutOfBounds) << status.message;
}

// What the line holds of a station comes back as the station sent it, field for field.
TEST(LineServer, FetchesAStationsRunsAsUploaded) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  LineServer station(db.Url());
  records::Run open = MakeRun("AB#0002", 1765782600000);
  open.endedMs = 0;
  open.fwVer.reset();
  open.events.clear();
  const std::vector<records::Run> runs{MakeRun("AB#0001"), open};
  ASSERT_TRUE(station.Upload(runs).Ok());
  LineServer other(test::AsRole(db.Url(), test::kOtherStationRole));
  (void)UploadRuns(other, "station-2", 1);

  std::vector<records::Run> fetched;
  const std::vector<std::string> names{"station-1", "nobody"};
  ASSERT_TRUE(station.FetchRuns(names, {}, &fetched).Ok());
  ASSERT_EQ(fetched.size(), 2u);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(fetched[i], runs[i]) << i << ": " << FirstRunDifference(runs[i], fetched[i]);
  }
  // By id as well, whatever its station; an id that is no UUID asks for nothing.
  const std::string otherId = db.Value("SELECT run_id::text FROM runs WHERE station = 'station-2'").toString().toStdString();
  const std::vector<std::string> ids{otherId, "not-a-uuid", "'); DROP TABLE runs; --"};
  ASSERT_TRUE(station.FetchRuns(std::vector<std::string>{"nobody"}, ids, &fetched).Ok());
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_EQ(fetched[0].station, "station-2");
  EXPECT_EQ(fetched[0].runId, otherId);
}

}  // namespace
}  // namespace sondrix::records
