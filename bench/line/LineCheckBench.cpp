// How much longer `sondrix-cli check --line` takes than `check` without a line, when the line server
// takes nothing: a lock held on its runs table (another session's LOCK TABLE ... ACCESS EXCLUSIVE),
// and an address where something accepts connections but never answers. For reference, the same
// against a server that works. Prints the wall time of each command (median and slowest of a few
// runs, each a process of its own with a simulated tester) and the difference to `check` alone.
//
// Needs a PostgreSQL server whose URL names a role that may create databases and roles (the
// cluster's superuser): SONDRIX_BENCH_LINE (or SONDRIX_TEST_LINE), e.g.
//   d=$(mktemp -d); url=$(scripts/pg-cluster start $d $(scripts/pg-cluster free-port))
//   SONDRIX_BENCH_LINE=$url build/bench/line_check_bench; scripts/pg-cluster stop $d
// It makes a database of its own (dropped at the end), runs `line init` there and acts as a station.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "LineServer.h"
#include "LineUrl.h"

#ifndef SONDRIX_CLI
#error "SONDRIX_CLI must name the sondrix-cli program"
#endif

namespace {

using sondrix::records::LineUrl;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;

bool Exec(const LineUrl& url, const std::string& sql) {
  bool ok = false;
  const QString name = QStringLiteral("bench-admin");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(QString::fromStdString(url.host));
    db.setPort(url.port);
    db.setDatabaseName(QString::fromStdString(url.database));
    db.setUserName(QString::fromStdString(url.user));
    if (db.open()) {
      QSqlQuery q(db);
      ok = q.exec(QString::fromStdString(sql));
      if (!ok) std::cerr << "line_check_bench: " << sql << ": " << q.lastError().text().toStdString() << '\n';
    } else {
      std::cerr << "line_check_bench: " << db.lastError().text().toStdString() << '\n';
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

std::string Text(const LineUrl& url) {
  return "postgresql://" + url.user + "@" + url.host + ":" + std::to_string(url.port) + "/" + url.database;
}

// Milliseconds of one `check`; the exit status into *status.
double TimeCheck(const std::string& dir, const std::string& line, int* status) {
  std::string command = std::string(SONDRIX_CLI) + " --simulate --sim-state " + dir + "/sim --records " + dir +
                        "/records.sqlite";
  if (!line.empty()) command += " --line '" + line + "'";
  command += " check >/dev/null 2>>" + dir + "/err";
  const auto start = Clock::now();
  const int raw = std::system(command.c_str());
  const auto end = Clock::now();
  *status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return std::chrono::duration<double, std::milli>(end - start).count();
}

struct Figures {
  double median = 0;
  double slowest = 0;
};

Figures Measure(const std::string& dir, const std::string& line) {
  std::vector<double> ms;
  for (int i = 0; i < kRounds; ++i) {
    int status = -1;
    ms.push_back(TimeCheck(dir, line, &status));
    if (status != 0 && status != 3) std::cerr << "line_check_bench: check exited " << status << '\n';
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main() {
  const char* text = std::getenv("SONDRIX_BENCH_LINE");
  if (!text || !*text) text = std::getenv("SONDRIX_TEST_LINE");
  if (!text || !*text) {
    std::cerr << "line_check_bench: set SONDRIX_BENCH_LINE to a line URL (see the top of LineCheckBench.cpp)\n";
    return 2;
  }
  std::string error;
  const std::optional<LineUrl> admin = sondrix::records::ParseLineUrl(text, &error);
  if (!admin) {
    std::cerr << "line_check_bench: " << error << '\n';
    return 2;
  }
  char pattern[] = "/tmp/sondrix-check-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string dir = pattern;

  LineUrl line = *admin;
  line.database = "check_bench_" + std::to_string(::getpid());
  if (!Exec(*admin, "CREATE DATABASE " + line.database)) return 1;
  {
    sondrix::records::LineServer server(line);
    const sondrix::records::LineStatus init = server.Init();
    if (!init.Ok()) {
      std::cerr << "line_check_bench: " << init.message << '\n';
      return 1;
    }
  }
  Exec(line, "DO $$ BEGIN CREATE ROLE sondrix_bench_station LOGIN IN ROLE sondrix_station; "
             "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$");
  LineUrl station = line;
  station.user = "sondrix_bench_station";
  {
    // `check` records under the host's name when no --station is given: bound to the bench's login,
    // as the administrator binds a station's name.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !*host) std::snprintf(host, sizeof host, "station");
    sondrix::records::LineServer server(line);
    const sondrix::records::LineStatus bound = server.BindStation(host, station.user);
    if (!bound.Ok()) {
      std::cerr << "line_check_bench: " << bound.message << '\n';
      return 1;
    }
  }

  // Something that accepts connections (the kernel completes the handshake) and never says a word.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(silent, 64) != 0 ||
      ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return 1;
  const std::string blackHole =
      "postgresql://sondrix_bench_station@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/line";

  std::printf("%-34s %10s %10s %12s\n", "check", "median ms", "slowest ms", "+median ms");
  const Figures alone = Measure(dir, "");
  const auto print = [&](const char* what, const Figures& f) {
    std::printf("%-34s %10.0f %10.0f %12.0f\n", what, f.median, f.slowest, f.median - alone.median);
  };
  print("without --line", alone);
  print("--line, server working", Measure(dir, Text(station)));

  const QString name = QStringLiteral("bench-locker");
  {
    QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    locker.setHostName(QString::fromStdString(line.host));
    locker.setPort(line.port);
    locker.setDatabaseName(QString::fromStdString(line.database));
    locker.setUserName(QString::fromStdString(line.user));
    if (!locker.open() || !locker.transaction()) return 1;
    QSqlQuery lock(locker);
    if (!lock.exec(QStringLiteral("LOCK TABLE runs IN ACCESS EXCLUSIVE MODE"))) return 1;
    print("--line, runs table locked", Measure(dir, Text(station)));
    print("--line, address never answers", Measure(dir, blackHole));
    locker.rollback();
    locker.close();
  }
  QSqlDatabase::removeDatabase(name);
  ::close(silent);
  Exec(*admin, "DROP DATABASE " + line.database + " WITH (FORCE)");
  std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
