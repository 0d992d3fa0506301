#include "LineServer.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <functional>

#include "LineServerWork.h"
#include "Tr.h"

namespace sondrix::records {

using namespace linework;

namespace {

constexpr int kSchemaVersion = 4;
// Any number of our own, so that two runs of `line init` at once migrate one after the other.
constexpr qint64 kMigrationLock = 0x534f4e4452495831;  // "SONDRIX1"

// 5000 -> "5", 1500 -> "1.5".
std::string SecondsText(int ms) {
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += '.' + fraction;
  }
  return text;
}

bool Contains(const std::string& text, std::initializer_list<const char*> needles) {
  for (const char* needle : needles)
    if (text.find(needle) != std::string::npos) return true;
  return false;
}

bool ConnectionLost(const QSqlError& error, const std::string& detail) {
  const QString code = error.nativeErrorCode();
  if (code.startsWith(QLatin1String("08")) || code == QLatin1String("57P01") || code == QLatin1String("57P02") ||
      code == QLatin1String("57P03"))
    return true;
  return Contains(detail, {"server closed the connection", "no connection to the server", "terminating connection",
                           "could not receive data", "could not send data", "connection to server was lost",
                           "SSL SYSCALL", "SSL connection has been closed", "database system is shutting down",
                           "database system is starting up", "Connection refused", "connection refused",
                           "timeout expired", "Connection timed out"});
}

// The connection of `db`, opened, or the fault that kept it shut (one line for the operator).
LineStatus Connect(QSqlDatabase& db, const std::string& where) {
  if (db.open()) return {};
  const QSqlError error = db.lastError();
  const std::string detail = Detail(error);
  db.close();
  if (detail.find("database \"") != std::string::npos && detail.find("does not exist") != std::string::npos)
    return Fault(LineFault::NoDatabase, Arg(translate("LineServer", "线服务器 %1：没有该数据库（%2）"), {where, detail}));
  if (Contains(detail, {"password", "authentication", "role \"", "pg_hba.conf", "permission denied",
                        "not permitted to log in"}))
    return Fault(LineFault::LoginRefused, Arg(translate("LineServer", "线服务器 %1 拒绝登录：%2"), {where, detail}));
  return Fault(LineFault::Unreachable, Arg(translate("LineServer", "无法连接线服务器 %1：%2"), {where, detail}));
}

std::string InitHint(const std::string& where) {
  return Arg(translate("LineServer", "请线的管理员运行一次 sondrix-cli --line %1 line init"), {where});
}

}  // namespace

namespace linework {

// libpq's message, reduced to its first line and without the "connection to server at ... failed:"
// and severity prefixes that repeat what our own line says.
std::string Detail(const QSqlError& error) {
  QString text = error.databaseText().trimmed();
  if (text.isEmpty()) text = error.driverText().trimmed();
  if (text.isEmpty()) text = error.text().trimmed();
  const qsizetype failed = text.indexOf(QLatin1String(" failed: "));
  if (text.startsWith(QLatin1String("connection to server")) && failed >= 0) text = text.mid(failed + 9);
  text = text.section(QLatin1Char('\n'), 0, 0).trimmed();
  for (const char* prefix : {"FATAL:", "ERROR:"}) {
    if (text.startsWith(QLatin1String(prefix))) text = text.mid(static_cast<qsizetype>(qstrlen(prefix))).trimmed();
  }
  if (text.startsWith(QLatin1String("fe_sendauth: no password supplied")))
    text = QStringLiteral("no password supplied (libpq looks in PGPASSFILE or ~/.pgpass, and PGPASSWORD)");
  return S(text);
}

// Runs `work` on an open connection. When the connection turns out to be gone and it was not opened
// by this very call, it is opened again and the work tried once more: a server that restarted since
// the last call costs nothing but a reconnect. Every piece of work here may be repeated safely.
LineStatus WithConnection(LineServer& server, const std::function<LineStatus(bool* lost)>& work) {
  bool fresh = !server.IsOpen();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (LineStatus opened = server.Open(); !opened.Ok()) return opened;
    bool lost = false;
    LineStatus status = work(&lost);
    if (!lost) return status;
    server.Close();
    if (fresh) return status;
    fresh = true;
  }
  return Fault(LineFault::Unreachable, Arg(translate("LineServer", "无法连接线服务器 %1"), {server.Url().Display()}));
}

LineStatus QueryFault(const LineUrl& url, const std::string& what, const QSqlError& error, bool* lost) {
  const std::string detail = Detail(error);
  if (ConnectionLost(error, detail)) {
    *lost = true;
    return Fault(LineFault::Unreachable, Arg(translate("LineServer", "无法连接线服务器 %1：%2"), {url.Display(), detail}));
  }
  // The statement time-out (a lock held on a table, a server too busy): the server is there but
  // cannot take the work now, like one that cannot be reached; trying the same again at once would
  // only wait as long again.
  if (error.nativeErrorCode() == QLatin1String("57014") || error.nativeErrorCode() == QLatin1String("55P03"))
    return Fault(LineFault::Unreachable,
                 Arg(translate("LineServer", "线服务器 %1 未在 %2 秒内完成%3：%4"),
                     {url.Display(), SecondsText(url.timeoutMs), what, detail}));
  return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：%2失败：%3"), {url.Display(), what, detail}));
}

}  // namespace linework

int LineSchemaVersion() { return kSchemaVersion; }

LineServer::LineServer(LineUrl url) : url_(std::move(url)), impl_(std::make_unique<Impl>()) {
  static std::atomic<int> serial{0};
  impl_->name = QStringLiteral("sondrix-line-%1").arg(serial.fetch_add(1));
  impl_->driver = QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"));
  if (!impl_->driver) return;
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), impl_->name);
  db.setHostName(Q(url_.host));
  db.setPort(url_.port);
  db.setDatabaseName(Q(url_.database));
  db.setUserName(Q(url_.user));
  db.setConnectOptions(Q(url_.ConnectOptions()));
}

LineServer::~LineServer() {
  Close();
  if (impl_->driver) QSqlDatabase::removeDatabase(impl_->name);
}

bool LineServer::IsOpen() const { return impl_->driver && impl_->Db().isOpen(); }

void LineServer::Close() {
  // The prepared statements go first, while the connection can still free them on the server.
  impl_->upload.reset();
  impl_->allocate.reset();
  if (!impl_->driver) return;
  QSqlDatabase db = impl_->Db();
  db.close();
}

LineStatus LineServer::Open() {
  const std::string where = url_.Display();
  if (!impl_->driver)
    return Fault(LineFault::NoDriver,
                 Arg(translate("LineServer", "线服务器 %1：未安装 Qt 的 PostgreSQL 驱动（libqt6sql6-psql）"), {where}));
  if (IsOpen()) return {};
  QSqlDatabase db = impl_->Db();
  if (LineStatus connected = Connect(db, where); !connected.Ok()) return connected;

  // A station never creates or migrates the schema: that is the administrator's `line init`.
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT COALESCE(max(version), 0) FROM schema_migrations")) || !q.next()) {
    const QSqlError error = q.lastError();
    const std::string detail = Detail(error);
    q.finish();
    db.close();
    if (error.nativeErrorCode() == QLatin1String("42P01"))
      return Fault(LineFault::NotInitialised,
                   Arg(translate("LineServer", "线服务器 %1 尚未初始化：%2"), {where, InitHint(where)}));
    if (error.nativeErrorCode() == QLatin1String("42501"))
      return Fault(LineFault::LoginRefused,
                   Arg(translate("LineServer", "线服务器 %1：登录的用户不是工位组 sondrix_station 的成员（%2）"),
                       {where, detail}));
    if (ConnectionLost(error, detail))
      return Fault(LineFault::Unreachable, Arg(translate("LineServer", "无法连接线服务器 %1：%2"), {where, detail}));
    return Fault(LineFault::Schema, Arg(translate("LineServer", "线服务器 %1：无法读出数据库结构版本：%2"), {where, detail}));
  }
  const int current = q.value(0).toInt();
  q.finish();
  if (current > kSchemaVersion) {
    db.close();
    return Fault(LineFault::Schema,
                 Arg(translate("LineServer", "线服务器 %1 的数据库结构版本为 %2，比本程序的 %3 新；不向其写入任何内容"),
                     {where, std::to_string(current), std::to_string(kSchemaVersion)}));
  }
  if (current < kSchemaVersion) {
    db.close();
    return Fault(LineFault::NotInitialised,
                 Arg(translate("LineServer", "线服务器 %1 的数据库结构版本为 %2，本程序需要版本 %3：%4"),
                     {where, std::to_string(current), std::to_string(kSchemaVersion), InitHint(where)}));
  }
  return {};
}

LineStatus LineServer::Init() {
  const std::string where = url_.Display();
  if (!impl_->driver)
    return Fault(LineFault::NoDriver,
                 Arg(translate("LineServer", "线服务器 %1：未安装 Qt 的 PostgreSQL 驱动（libqt6sql6-psql）"), {where}));
  Close();
  QSqlDatabase db = impl_->Db();
  if (LineStatus connected = Connect(db, where); !connected.Ok()) return connected;

  // Created or migrated in one transaction under an advisory lock, so two administrators (or one
  // twice) wait for each other; a server whose schema is newer than ours is left alone.
  const auto schemaFault = [&](const std::string& detail) {
    Close();
    return Fault(LineFault::Schema, Arg(translate("LineServer", "线服务器 %1：数据库结构无法升级到版本 %2：%3"),
                                        {where, std::to_string(kSchemaVersion), detail}));
  };
  // A statement that failed: waiting past the lock time-out (another init, a session holding a
  // table the migration changes) is said as such; the transaction rolls back whole either way.
  const auto statementFault = [&](const QSqlError& error) {
    if (error.nativeErrorCode() == QLatin1String("55P03")) {
      const std::string detail = Detail(error);
      Close();
      return Fault(LineFault::Unreachable,
                   Arg(translate("LineServer",
                                 "线服务器 %1：line init 等待锁超过 %2 秒，已放弃，未做任何改动（另一个会话占用着表，或另一个 "
                                 "line init 正在运行）：%3"),
                       {where, SecondsText(url_.timeoutMs), detail}));
    }
    return schemaFault(Detail(error));
  };
  int current = 0;
  {
    QSqlQuery q(db);
    // The server's notices ("relation already exists, skipping") are not the operator's business.
    q.exec(QStringLiteral("SET client_min_messages = warning"));
    // Building a schema takes longer than a station's statement may; waiting for a lock does not:
    // behind another session it gives up within the line's time-out.
    q.exec(QStringLiteral("SET statement_timeout = 0"));
    q.exec(QStringLiteral("SET lock_timeout = %1").arg(url_.timeoutMs));
    Transaction tx(db);
    if (!tx.Began()) return schemaFault(Detail(db.lastError()));
    // The objects go into public, whatever the administrator's own search path holds.
    if (!q.exec(QStringLiteral("SET LOCAL search_path = public")) ||
        !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kMigrationLock)) ||
        !q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_migrations ("
                               "version integer PRIMARY KEY, applied timestamptz NOT NULL DEFAULT now())")) ||
        !q.exec(QStringLiteral("SELECT COALESCE(max(version), 0) FROM schema_migrations")) || !q.next())
      return statementFault(q.lastError());
    current = q.value(0).toInt();
    if (current > kSchemaVersion) {
      q.finish();
      Close();
      return Fault(LineFault::Schema,
                   Arg(translate("LineServer", "线服务器 %1 的数据库结构版本为 %2，比本程序的 %3 新；不向其写入任何内容"),
                       {where, std::to_string(current), std::to_string(kSchemaVersion)}));
    }
    // The tables a migration changes are locked first, in one statement: a lock held elsewhere is
    // then said as such (a statement that waits inside a migration file is not told apart by the
    // driver), and the migration itself waits for nothing.
    if (current < kSchemaVersion) {
      if (!q.exec(QStringLiteral("SELECT string_agg(format('%I', c.relname), ', ') FROM pg_class AS c JOIN pg_namespace "
                                 "AS n ON n.oid = c.relnamespace WHERE n.nspname = 'public' AND c.relkind = 'r' AND c.relname IN "
                                 "('runs', 'run_channels', 'run_events', 'serial_counters', 'serial_issues', "
                                 "'station_chains', 'station_logins')")) ||
          !q.next())
        return statementFault(q.lastError());
      const QString tables = q.value(0).toString();
      q.finish();
      if (!tables.isEmpty() && !q.exec(QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(tables)))
        return statementFault(q.lastError());
    }
    for (int version = current + 1; version <= kSchemaVersion; ++version) {
      QFile file(QStringLiteral(":/sondrix/line-schema/%1.sql").arg(version, 4, 10, QLatin1Char('0')));
      if (!file.open(QIODevice::ReadOnly))
        return schemaFault(Arg(translate("LineServer", "缺少迁移 %1"), {std::to_string(version)}));
      if (!q.exec(QString::fromUtf8(file.readAll()))) return statementFault(q.lastError());
      if (!q.exec(QStringLiteral("INSERT INTO schema_migrations (version) VALUES (%1)").arg(version)))
        return schemaFault(Detail(q.lastError()));
    }
    q.finish();
    if (!tx.Commit()) return schemaFault(Detail(db.lastError()));
  }
  Close();
  return {};
}

LineStatus LineServer::BindStation(std::string_view station, std::string_view login) {
  const std::string where = url_.Display();
  if (station.empty() || !IsUtf8(station))
    return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：工位名称不是有效的文字"), {where}));
  if (login.empty() || !IsUtf8(login))
    return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：登录名不是有效的文字"), {where}));
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    QSqlDatabase db = impl_->Db();
    QSqlQuery q(db);
    const std::string what = translate("LineServer", "工位绑定");
    // Only a login that may add runs at all: a role of the cluster, in the station group.
    q.prepare(QStringLiteral("SELECT pg_has_role(r.oid, 'sondrix_station', 'MEMBER') AND r.rolcanlogin "
                             "FROM pg_roles AS r WHERE r.rolname = ?"));
    q.addBindValue(Q(login));
    if (!q.exec()) return QueryFault(url_, what, q.lastError(), lost);
    if (!q.next())
      return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：没有名为 %2 的登录用户"), {where, login}));
    if (!q.value(0).toBool())
      return Fault(LineFault::Failed,
                   Arg(translate("LineServer", "线服务器 %1：%2 不是可登录的工位组 sondrix_station 成员"), {where, login}));
    q.finish();
    q.prepare(QStringLiteral("INSERT INTO station_logins (station, login) VALUES (?, ?) ON CONFLICT (station) DO "
                             "UPDATE SET login = EXCLUDED.login, bound = now(), bound_by = session_user"));
    q.addBindValue(Q(station));
    q.addBindValue(Q(login));
    if (!q.exec()) {
      if (q.lastError().nativeErrorCode() == QLatin1String("42501"))
        return Fault(LineFault::LoginRefused,
                     Arg(translate("LineServer", "线服务器 %1：只有线的管理员（数据库结构的所有者）可以绑定工位"), {where}));
      return QueryFault(url_, what, q.lastError(), lost);
    }
    return {};
  });
}

}  // namespace sondrix::records
