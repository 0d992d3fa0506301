#pragma once
// The PostgreSQL cluster the line tests run against, and a fresh database on it for each test.
// scripts/test starts a throw-away cluster and names it in SONDRIX_TEST_LINE; a plain `ctest` starts
// one of the build's own through a CTest fixture (scripts/pg-cluster ctest-start) whose URL lies in
// SONDRIX_LINE_CLUSTER_DIR/url. A line test without either fails: it is never skipped.
//
// As on a real line, the cluster's superuser plays the line's administrator: it runs `line init`
// (LineServer::Init) on each database; the stations are roles of their own, members of
// sondrix_station, and the tests act as them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "LineServer.h"
#include "LineUrl.h"

namespace sondrix::test {

// The cluster's URL (its superuser, its database "sondrix_test"); empty when there is none, after
// a test failure that says how to get one.
inline std::string LineTestUrl() {
  if (const char* env = std::getenv("SONDRIX_TEST_LINE"); env && *env) return env;
#ifdef SONDRIX_LINE_CLUSTER_DIR
  std::ifstream in(std::string(SONDRIX_LINE_CLUSTER_DIR) + "/url");
  std::string url;
  if (in && std::getline(in, url) && !url.empty()) return url;
#endif
  ADD_FAILURE() << "no PostgreSQL cluster for the line tests: run them through ctest (its fixture starts one) "
                   "or scripts/test, or start one with scripts/pg-cluster start DIR PORT and set "
                   "SONDRIX_TEST_LINE to the URL it prints";
  return {};
}

// Runs one statement on a short-lived connection of its own (thread-safe: a connection per call).
inline bool AdminExec(const records::LineUrl& url, const QString& sql, QString* error = nullptr,
                      QVariant* firstValue = nullptr) {
  static std::atomic<int> serial{0};
  const QString name = QStringLiteral("sondrix-test-admin-%1").arg(serial.fetch_add(1));
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(QString::fromStdString(url.host));
    db.setPort(url.port);
    db.setDatabaseName(QString::fromStdString(url.database));
    db.setUserName(QString::fromStdString(url.user));
    if (db.open()) {
      QSqlQuery q(db);
      ok = q.exec(sql);
      if (!ok && error) *error = q.lastError().text();
      if (ok && firstValue && q.next()) *firstValue = q.value(0);
    } else if (error) {
      *error = db.lastError().text();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

// The stations' own login roles (no password: the test cluster trusts loopback), members of the
// group role that `line init` creates. Roles belong to the cluster, so every test shares them.
inline constexpr const char* kStationRole = "sondrix_test_station";
inline constexpr const char* kOtherStationRole = "sondrix_test_station_b";

// The station names the tests' stations upload under, each bound by the administrator to the login
// that uses it (`line bind`); the host name is a station's name when none is given.
inline std::vector<std::pair<std::string, const char*>> TestStationNames() {
  std::vector<std::pair<std::string, const char*>> names;
  for (const char* name : {"station-1", "station-0", "station-a", "station-b", "east", "west"})
    names.emplace_back(name, kStationRole);
  names.emplace_back("station-2", kOtherStationRole);
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !*host) std::snprintf(host, sizeof host, "station");
  names.emplace_back(host, kStationRole);
  return names;
}

// The station roles of the cluster, members of sondrix_station (which the schema's second version
// creates). Test programs running at once may create them together; whoever comes second finds them.
inline bool CreateStationRoles(const records::LineUrl& admin, std::string* error) {
  for (const char* role : {kStationRole, kOtherStationRole}) {
    QString sqlError;
    const QString create = QStringLiteral(
                               "DO $$ BEGIN CREATE ROLE %1 LOGIN IN ROLE sondrix_station; "
                               "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$")
                               .arg(QLatin1String(role));
    if (!AdminExec(admin, create, &sqlError)) {
      *error = "CREATE ROLE " + std::string(role) + ": " + sqlError.toStdString();
      return false;
    }
  }
  return true;
}

// `line init` on `admin`'s database as `admin`, then the station roles, and the test stations' names
// bound to them.
inline bool InitLineAsAdmin(const records::LineUrl& admin, std::string* error) {
  records::LineServer server(admin);
  const records::LineStatus status = server.Init();
  if (!status.Ok()) {
    *error = "line init: " + status.message;
    return false;
  }
  if (!CreateStationRoles(admin, error)) return false;
  for (const auto& [station, role] : TestStationNames()) {
    if (const records::LineStatus bound = server.BindStation(station, role); !bound.Ok()) {
      *error = "line bind " + station + ": " + bound.message;
      return false;
    }
  }
  server.Close();
  return true;
}

inline records::LineUrl AsRole(records::LineUrl url, const char* role) {
  url.user = role;
  return url;
}

inline std::string UrlText(const records::LineUrl& url) {
  return "postgresql://" + url.user + "@" + url.host + ":" + std::to_string(url.port) + "/" + url.database;
}

// Another session's transaction holding the runs table (or `table`) in ACCESS EXCLUSIVE mode (an
// administrator's maintenance, a stuck session) until Release() or the end of the object. Its
// connection is named `name` and belongs to the thread that made it.
class RunsTableLock {
 public:
  RunsTableLock(const records::LineUrl& admin, QString name, const char* table = "runs") : name_(std::move(name)) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
    db.setHostName(QString::fromStdString(admin.host));
    db.setPort(admin.port);
    db.setDatabaseName(QString::fromStdString(admin.database));
    db.setUserName(QString::fromStdString(admin.user));
    if (!db.open() || !db.transaction()) {
      error_ = db.lastError().text().toStdString();
      return;
    }
    QSqlQuery lock(db);
    held_ = lock.exec(QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(QLatin1String(table)));
    if (!held_) error_ = lock.lastError().text().toStdString();
  }
  ~RunsTableLock() {
    Release();
    QSqlDatabase::removeDatabase(name_);
  }
  RunsTableLock(const RunsTableLock&) = delete;
  RunsTableLock& operator=(const RunsTableLock&) = delete;

  bool Held() const { return held_; }
  const std::string& Error() const { return error_; }
  void Release() {
    if (!QSqlDatabase::contains(name_)) return;
    {
      QSqlDatabase db = QSqlDatabase::database(name_, false);
      if (db.isOpen()) {
        db.rollback();
        db.close();
      }
    }
    held_ = false;
  }

 private:
  QString name_;
  bool held_ = false;
  std::string error_;
};

// How a scratch database starts: set up by the line's administrator, or bare (no `line init` yet).
enum class LineSetup { Initialised, Bare };

// A database of its own for one test, dropped when the test ends; the tests of a program run in
// parallel and never see one another's rows.
class ScratchLineDatabase {
 public:
  explicit ScratchLineDatabase(LineSetup setup = LineSetup::Initialised) {
    const std::string base = LineTestUrl();
    if (base.empty()) return;
    std::string error;
    const std::optional<records::LineUrl> url = records::ParseLineUrl(base, &error);
    if (!url) {
      ADD_FAILURE() << error;
      return;
    }
    admin_ = *url;
    static std::atomic<int> serial{0};
    const std::string name = "line_" + std::to_string(::getpid()) + "_" + std::to_string(serial.fetch_add(1));
    QString sqlError;
    if (!AdminExec(admin_, QString::fromStdString("CREATE DATABASE " + name), &sqlError)) {
      ADD_FAILURE() << "CREATE DATABASE " << name << ": " << sqlError.toStdString();
      return;
    }
    url_ = admin_;
    url_.database = name;
    ok_ = true;
    if (setup == LineSetup::Initialised) {
      std::string initError;
      if (!InitLineAsAdmin(url_, &initError)) {
        ADD_FAILURE() << initError;
        return;
      }
    }
  }
  ~ScratchLineDatabase() {
    if (ok_) AdminExec(admin_, QString::fromStdString("DROP DATABASE " + url_.database + " WITH (FORCE)"));
  }
  ScratchLineDatabase(const ScratchLineDatabase&) = delete;
  ScratchLineDatabase& operator=(const ScratchLineDatabase&) = delete;

  bool Ok() const { return ok_; }
  // The scratch database as a station sees it: its own role, a member of sondrix_station.
  records::LineUrl Url() const { return AsRole(url_, kStationRole); }
  std::string UrlText() const { return test::UrlText(Url()); }
  // The scratch database as the line's administrator (the cluster's superuser).
  const records::LineUrl& AdminUrl() const { return url_; }
  // The cluster's own database, for statements about the cluster (roles, sessions).
  const records::LineUrl& Admin() const { return admin_; }

  // One statement in the scratch database; its first value, if any.
  QVariant Value(const std::string& sql) const {
    QVariant value;
    QString error;
    if (!AdminExec(url_, QString::fromStdString(sql), &error, &value)) ADD_FAILURE() << sql << ": " << error.toStdString();
    return value;
  }
  void Exec(const std::string& sql) const { (void)Value(sql); }

 private:
  records::LineUrl admin_;
  records::LineUrl url_;
  bool ok_ = false;
};

#ifdef SONDRIX_PG_CLUSTER
// A cluster of one test's own (scripts/pg-cluster), for what the shared one must not go through: a
// server that stops in the middle of the work and starts again. Removed when the test ends.
class PrivateLineCluster {
 public:
  PrivateLineCluster() {
    std::string pattern = "/tmp/sondrix-pg-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      ADD_FAILURE() << "no folder for a cluster";
      return;
    }
    dir_ = pattern;
    std::string url;
    if (!Script("free-port", &port_) || !Script("start " + dir_ + " " + port_, &url) || url.empty()) {
      ADD_FAILURE() << "scripts/pg-cluster could not start a cluster in " << dir_;
      return;
    }
    std::string error;
    const std::optional<records::LineUrl> admin = records::ParseLineUrl(url, &error);
    if (!admin || !InitLineAsAdmin(*admin, &error)) {
      ADD_FAILURE() << error;
      return;
    }
    adminUrl_ = url;
    url_ = test::UrlText(AsRole(*admin, kStationRole));
  }
  ~PrivateLineCluster() {
    if (!dir_.empty()) Script("stop " + dir_, nullptr);
  }
  PrivateLineCluster(const PrivateLineCluster&) = delete;
  PrivateLineCluster& operator=(const PrivateLineCluster&) = delete;

  bool Ok() const { return !url_.empty(); }
  // The line as a station sees it (its own role), and as the administrator.
  const std::string& Url() const { return url_; }
  const std::string& AdminUrl() const { return adminUrl_; }
  // The server stops (its data kept) and starts again.
  bool Halt() { return Script("halt " + dir_, nullptr); }
  bool Resume() { return Script("resume " + dir_, nullptr); }

 private:
  // Runs the script; its first line of output into *line.
  static bool Script(const std::string& args, std::string* line) {
    const std::string command = std::string(SONDRIX_PG_CLUSTER) + " " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    if (status != 0) ADD_FAILURE() << "pg-cluster " << args << ": " << output;
    if (line) *line = output.substr(0, output.find('\n'));
    return status == 0;
  }

  std::string dir_;
  std::string port_;
  std::string url_;
  std::string adminUrl_;
};
#endif

}  // namespace sondrix::test
