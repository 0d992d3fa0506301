#pragma once
// The PostgreSQL cluster the line tests run against, and a fresh database on it for each test.
// scripts/test starts a throw-away cluster and names it in SONDRIX_TEST_LINE; a plain `ctest` starts
// one of the build's own through a CTest fixture (scripts/pg-cluster ctest-start) whose URL lies in
// SONDRIX_LINE_CLUSTER_DIR/url. A line test without either fails: it is never skipped.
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

// A database of its own for one test, dropped when the test ends; the tests of a program run in
// parallel and never see one another's rows.
class ScratchLineDatabase {
 public:
  ScratchLineDatabase() {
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
  }
  ~ScratchLineDatabase() {
    if (ok_) AdminExec(admin_, QString::fromStdString("DROP DATABASE " + url_.database + " WITH (FORCE)"));
  }
  ScratchLineDatabase(const ScratchLineDatabase&) = delete;
  ScratchLineDatabase& operator=(const ScratchLineDatabase&) = delete;

  bool Ok() const { return ok_; }
  // The scratch database, as the superuser.
  const records::LineUrl& Url() const { return url_; }
  std::string UrlText() const {
    return "postgresql://" + url_.user + "@" + url_.host + ":" + std::to_string(url_.port) + "/" + url_.database;
  }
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
    url_ = url;
  }
  ~PrivateLineCluster() {
    if (!dir_.empty()) Script("stop " + dir_, nullptr);
  }
  PrivateLineCluster(const PrivateLineCluster&) = delete;
  PrivateLineCluster& operator=(const PrivateLineCluster&) = delete;

  bool Ok() const { return !url_.empty(); }
  const std::string& Url() const { return url_; }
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
};
#endif

}  // namespace sondrix::test
