#include "LineServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QTimeZone>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QVariant>
#include <atomic>
#include <functional>
#include <map>

#include "Tr.h"

namespace sondrix::records {

namespace {

constexpr int kSchemaVersion = 3;
// Any number of our own, so that two runs of `line init` at once migrate one after the other.
constexpr qint64 kMigrationLock = 0x534f4e4452495831;  // "SONDRIX1"

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string S(const QString& text) { return text.toStdString(); }

std::string UtcText(std::int64_t ms) {
  return S(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODate));
}

bool IsUtf8(std::string_view text) {
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  (void)decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  return !decoder.hasError();
}

QVariant NullableMs(std::int64_t ms) {
  return ms == 0 ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(static_cast<qlonglong>(ms));
}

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

class Transaction {
 public:
  explicit Transaction(QSqlDatabase& db) : db_(db), open_(db.transaction()) {}
  ~Transaction() {
    if (open_) db_.rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  bool Began() const { return open_; }
  bool Commit() {
    open_ = false;
    return db_.commit();
  }

 private:
  QSqlDatabase& db_;
  bool open_;
};

QString ChannelsJson(const Run& run) {
  QJsonArray channels;
  for (const ChannelRecord& c : run.channels) {
    QJsonObject o;
    o[QStringLiteral("ch")] = c.ch;
    o[QStringLiteral("masked")] = c.masked;
    o[QStringLiteral("low")] = static_cast<qint64>(c.low);
    o[QStringLiteral("high")] = static_cast<qint64>(c.high);
    o[QStringLiteral("ref")] = static_cast<qint64>(c.ref);
    o[QStringLiteral("reading")] = c.reading ? QJsonValue(static_cast<qint64>(*c.reading)) : QJsonValue();
    o[QStringLiteral("result")] = QString::fromLatin1(ResultName(c.result));
    channels.append(o);
  }
  return QString::fromUtf8(QJsonDocument(channels).toJson(QJsonDocument::Compact));
}

QString EventsJson(const Run& run) {
  QJsonArray events;
  int seq = 0;
  for (const RunEvent& e : run.events) {
    QJsonObject o;
    o[QStringLiteral("seq")] = seq++;
    o[QStringLiteral("at")] = static_cast<qint64>(e.atMs);
    o[QStringLiteral("kind")] = Q(e.kind);
    o[QStringLiteral("detail")] = Q(e.detail);
    o[QStringLiteral("ok")] = e.ok;
    events.append(o);
  }
  return QString::fromUtf8(QJsonDocument(events).toJson(QJsonDocument::Compact));
}

constexpr const char* kUploadSql = R"sql(
WITH r AS (
  INSERT INTO runs (run_id, station, operator, machine, tester, serial_1, serial_2, fw_ver, started, ended, verdict)
  VALUES (?::uuid, ?, ?, ?, ?, ?, ?, ?,
          timestamptz 'epoch' + ?::bigint * interval '1 millisecond',
          timestamptz 'epoch' + ?::bigint * interval '1 millisecond', ?)
  ON CONFLICT (run_id) DO NOTHING
  RETURNING run_id),
c AS (
  INSERT INTO run_channels (run_id, ch, masked, low, high, ref, reading, result)
  SELECT r.run_id, x.ch, x.masked, x.low, x.high, x.ref, x.reading, x.result
  FROM r, jsonb_to_recordset(?::jsonb)
    AS x(ch smallint, masked boolean, low integer, high integer, ref integer, reading integer, result text)),
e AS (
  INSERT INTO run_events (run_id, seq, at, kind, detail, ok)
  SELECT r.run_id, x.seq, timestamptz 'epoch' + x.at * interval '1 millisecond', x.kind, x.detail, x.ok
  FROM r, jsonb_to_recordset(?::jsonb) AS x(seq integer, at bigint, kind text, detail text, ok boolean))
SELECT count(*) FROM r
)sql";

// Serial numbers go through the schema's SECURITY DEFINER functions: a station may not write the
// counters or the issues itself.
constexpr const char* kAllocateSql = "SELECT issue_id, issued_serial, issued_ms FROM sondrix_allocate_serial(?, ?, ?, ?)";

constexpr const char* kIssueColumns =
    "id, serial, station, COALESCE(run_id::text, ''), (extract(epoch FROM issued) * 1000)::bigint, outcome, reissue";

SerialIssue IssueFrom(const QSqlQuery& q) {
  SerialIssue issue;
  issue.id = q.value(0).toLongLong();
  issue.serial = S(q.value(1).toString());
  issue.station = S(q.value(2).toString());
  issue.runId = S(q.value(3).toString());
  issue.issuedMs = q.value(4).toLongLong();
  const QString outcome = q.value(5).toString();
  issue.outcome = outcome == QLatin1String("WRITTEN")  ? SerialOutcome::Written
                  : outcome == QLatin1String("FAILED") ? SerialOutcome::Failed
                                                       : SerialOutcome::Allocated;
  issue.reissue = q.value(6).toBool();
  return issue;
}

}  // namespace

const char* SerialOutcomeName(SerialOutcome outcome) {
  switch (outcome) {
    case SerialOutcome::Allocated: return "ALLOCATED";
    case SerialOutcome::Written: return "WRITTEN";
    case SerialOutcome::Failed: return "FAILED";
  }
  return "ALLOCATED";
}

int LineSchemaVersion() { return kSchemaVersion; }

struct LineServer::Impl {
  QString name;
  bool driver = false;
  // Kept prepared for the connection's life; reset before it closes.
  std::optional<QSqlQuery> upload;
  std::optional<QSqlQuery> allocate;

  QSqlDatabase Db() const { return QSqlDatabase::database(name, false); }
};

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

namespace {

LineStatus Fault(LineFault fault, std::string message) { return LineStatus{fault, std::move(message)}; }

}  // namespace

namespace {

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
  int current = 0;
  {
    QSqlQuery q(db);
    // The server's notices ("relation already exists, skipping") are not the operator's business.
    q.exec(QStringLiteral("SET client_min_messages = warning"));
    // Building a schema takes longer than a station's statement may.
    q.exec(QStringLiteral("SET statement_timeout = 0"));
    Transaction tx(db);
    if (!tx.Began()) return schemaFault(Detail(db.lastError()));
    // The objects go into public, whatever the administrator's own search path holds.
    if (!q.exec(QStringLiteral("SET LOCAL search_path = public")) ||
        !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kMigrationLock)) ||
        !q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_migrations ("
                               "version integer PRIMARY KEY, applied timestamptz NOT NULL DEFAULT now())")) ||
        !q.exec(QStringLiteral("SELECT COALESCE(max(version), 0) FROM schema_migrations")) || !q.next())
      return schemaFault(Detail(q.lastError()));
    current = q.value(0).toInt();
    if (current > kSchemaVersion) {
      q.finish();
      Close();
      return Fault(LineFault::Schema,
                   Arg(translate("LineServer", "线服务器 %1 的数据库结构版本为 %2，比本程序的 %3 新；不向其写入任何内容"),
                       {where, std::to_string(current), std::to_string(kSchemaVersion)}));
    }
    for (int version = current + 1; version <= kSchemaVersion; ++version) {
      QFile file(QStringLiteral(":/sondrix/line-schema/%1.sql").arg(version, 4, 10, QLatin1Char('0')));
      if (!file.open(QIODevice::ReadOnly))
        return schemaFault(Arg(translate("LineServer", "缺少迁移 %1"), {std::to_string(version)}));
      if (!q.exec(QString::fromUtf8(file.readAll()))) return schemaFault(Detail(q.lastError()));
      if (!q.exec(QStringLiteral("INSERT INTO schema_migrations (version) VALUES (%1)").arg(version)))
        return schemaFault(Detail(q.lastError()));
    }
    q.finish();
    if (!tx.Commit()) return schemaFault(Detail(db.lastError()));
  }
  Close();
  return {};
}

namespace {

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

}  // namespace

namespace {

// `what`: the work that failed, in the chosen language.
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

}  // namespace

LineStatus LineServer::Upload(std::span<const Run> runs, int* inserted) {
  if (inserted) *inserted = 0;
  if (runs.empty()) return {};
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    QSqlDatabase db = impl_->Db();
    if (!impl_->upload) {
      impl_->upload.emplace(db);
      if (!impl_->upload->prepare(QString::fromLatin1(kUploadSql))) {
        const QSqlError error = impl_->upload->lastError();
        impl_->upload.reset();
        return QueryFault(url_, translate("LineServer", "上传"), error, lost);
      }
    }
    QSqlQuery& q = *impl_->upload;
    Transaction tx(db);
    if (!tx.Began()) return QueryFault(url_, translate("LineServer", "上传"), db.lastError(), lost);
    int added = 0;
    for (const Run& run : runs) {
      int i = 0;
      q.bindValue(i++, Q(run.runId));
      q.bindValue(i++, Q(run.station));
      q.bindValue(i++, Q(run.operatorName));
      q.bindValue(i++, run.machine);
      q.bindValue(i++, Q(run.tester));
      q.bindValue(i++, Q(run.serial1));
      q.bindValue(i++, Q(run.serial2));
      q.bindValue(i++, run.fwVer ? QVariant(*run.fwVer) : QVariant(QMetaType::fromType<int>()));
      q.bindValue(i++, static_cast<qlonglong>(run.startedMs));
      q.bindValue(i++, NullableMs(run.endedMs));
      q.bindValue(i++, QString::fromLatin1(VerdictName(run.verdict)));
      q.bindValue(i++, ChannelsJson(run));
      q.bindValue(i++, EventsJson(run));
      if (!q.exec() || !q.next()) return QueryFault(url_, Arg(translate("LineServer", "运行 %1 的上传"), {run.runId}), q.lastError(), lost);
      added += q.value(0).toInt();
      q.finish();
    }
    if (!tx.Commit()) return QueryFault(url_, translate("LineServer", "上传"), db.lastError(), lost);
    if (inserted) *inserted = added;
    return {};
  });
}

LineStatus LineServer::HasRun(const std::string& runId, bool* present) {
  *present = false;
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    QSqlQuery q(impl_->Db());
    q.prepare(QStringLiteral("SELECT count(*) FROM runs WHERE run_id = ?::uuid"));
    q.addBindValue(Q(runId));
    if (!q.exec() || !q.next()) return QueryFault(url_, Arg(translate("LineServer", "查找运行 %1"), {runId}), q.lastError(), lost);
    *present = q.value(0).toInt() > 0;
    return {};
  });
}

LineStatus LineServer::AllocateSerial(std::string_view head, std::int64_t seed, const SerialRequester& who,
                                      SerialIssue* issue) {
  const std::string where = url_.Display();
  if (!IsUtf8(head) || head.find('#') != std::string_view::npos)
    return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：序列号前缀不是有效的文字"), {where}));
  if (!IsUtf8(who.station))
    return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：工位名称不是有效的文字"), {where}));
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    QSqlDatabase db = impl_->Db();
    if (!impl_->allocate) {
      impl_->allocate.emplace(db);
      if (!impl_->allocate->prepare(QString::fromLatin1(kAllocateSql))) {
        const QSqlError error = impl_->allocate->lastError();
        impl_->allocate.reset();
        return QueryFault(url_, translate("LineServer", "序列号分配"), error, lost);
      }
    }
    QSqlQuery& q = *impl_->allocate;
    q.bindValue(0, Q(head));
    q.bindValue(1, static_cast<qlonglong>(std::max<std::int64_t>(seed, 0)));
    q.bindValue(2, Q(who.station));
    q.bindValue(3, Q(who.runId));
    if (!q.exec() || !q.next()) return QueryFault(url_, translate("LineServer", "序列号分配"), q.lastError(), lost);
    SerialIssue made;
    made.serial = S(q.value(1).toString());
    made.station = who.station;
    made.runId = who.runId;
    if (q.value(0).isNull()) {
      q.finish();
      *issue = std::move(made);
      return Fault(LineFault::SerialTooLong,
                   Arg(translate("LineServer", "线服务器 %1：下一个序列号 %2 超出测试仪的 16 字节，未发放"),
                       {where, issue->serial}));
    }
    made.id = q.value(0).toLongLong();
    made.issuedMs = q.value(2).toLongLong();
    q.finish();
    *issue = std::move(made);
    return {};
  });
}

LineStatus LineServer::LookupSerial(std::string_view serial, std::optional<SerialIssue>* first) {
  first->reset();
  if (!IsUtf8(serial))
    return Fault(LineFault::Failed,
                 Arg(translate("LineServer", "线服务器 %1：序列号不是有效的文字"), {url_.Display()}));
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    QSqlQuery q(impl_->Db());
    q.prepare(QStringLiteral("SELECT %1 FROM serial_issues WHERE serial = ? AND NOT reissue")
                  .arg(QLatin1String(kIssueColumns)));
    q.addBindValue(Q(serial));
    if (!q.exec()) return QueryFault(url_, translate("LineServer", "序列号查询"), q.lastError(), lost);
    if (q.next()) *first = IssueFrom(q);
    return {};
  });
}

LineStatus LineServer::ClaimSerial(std::string_view serial, const SerialRequester& who, bool allowReissue,
                                   SerialIssue* issue, std::optional<SerialIssue>* first) {
  std::optional<SerialIssue> scratch;
  if (!first) first = &scratch;
  first->reset();
  const std::string where = url_.Display();
  if (!IsUtf8(serial) || serial.empty())
    return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：序列号不是有效的文字"), {where}));
  if (!IsUtf8(who.station))
    return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：工位名称不是有效的文字"), {where}));
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    QSqlDatabase db = impl_->Db();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM sondrix_claim_serial(?, ?, ?, false)").arg(QLatin1String(kIssueColumns)));
    q.addBindValue(Q(serial));
    q.addBindValue(Q(who.station));
    q.addBindValue(Q(who.runId));
    if (!q.exec()) return QueryFault(url_, translate("LineServer", "序列号登记"), q.lastError(), lost);
    if (q.next()) {
      *issue = IssueFrom(q);
      return {};
    }
    q.prepare(QStringLiteral("SELECT %1 FROM serial_issues WHERE serial = ? AND NOT reissue")
                  .arg(QLatin1String(kIssueColumns)));
    q.addBindValue(Q(serial));
    if (!q.exec() || !q.next()) return QueryFault(url_, translate("LineServer", "序列号查询"), q.lastError(), lost);
    *first = IssueFrom(q);
    // Our own claim, made by an earlier try whose answer was lost with the connection.
    if (!who.runId.empty() && (*first)->runId == who.runId && (*first)->station == who.station) {
      *issue = **first;
      first->reset();
      return {};
    }
    if (!allowReissue)
      return Fault(LineFault::AlreadyIssued,
                   Arg(translate("LineServer", "线服务器 %1：序列号 %2 已由工位 %3 于 %4 发放"),
                       {where, serial, (*first)->station, UtcText((*first)->issuedMs)}));
    q.prepare(QStringLiteral("SELECT %1 FROM sondrix_claim_serial(?, ?, ?, true)").arg(QLatin1String(kIssueColumns)));
    q.addBindValue(Q(serial));
    q.addBindValue(Q(who.station));
    q.addBindValue(Q(who.runId));
    if (!q.exec() || !q.next()) return QueryFault(url_, translate("LineServer", "序列号重发"), q.lastError(), lost);
    *issue = IssueFrom(q);
    return {};
  });
}

LineStatus LineServer::RecordSerialOutcome(std::int64_t issueId, SerialOutcome outcome) {
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    QSqlQuery q(impl_->Db());
    q.prepare(QStringLiteral("SELECT sondrix_serial_outcome(?, ?)"));
    q.addBindValue(static_cast<qlonglong>(issueId));
    q.addBindValue(QString::fromLatin1(SerialOutcomeName(outcome)));
    if (!q.exec() || !q.next()) return QueryFault(url_, translate("LineServer", "记录序列号的结果"), q.lastError(), lost);
    // None when the issue is not this login's (or does not exist).
    if (q.value(0).toInt() != 1)
      return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：序列号发放记录 %2 不存在"),
                                          {url_.Display(), std::to_string(issueId)}));
    return {};
  });
}

LineStatus LineServer::VerifyChains(LineChainCheck* check) {
  *check = LineChainCheck{};
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    *check = LineChainCheck{};
    QSqlDatabase db = impl_->Db();
    // One snapshot for the runs and the chains' ends, so that uploads meanwhile are either wholly
    // seen or not at all; recomputing every digest takes longer than a station's statement may.
    Transaction tx(db);
    if (!tx.Began()) return QueryFault(url_, translate("LineServer", "哈希链检查"), db.lastError(), lost);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY")) ||
        !q.exec(QStringLiteral("SET LOCAL statement_timeout = 0")))
      return QueryFault(url_, translate("LineServer", "哈希链检查"), q.lastError(), lost);

    // Where each station's chain ends by the server's own record.
    struct Head {
      qint64 seq = 0;
      QString runId;
      QByteArray chain;
    };
    std::map<QString, Head> heads;
    if (!q.exec(QStringLiteral("SELECT station, seq, COALESCE(run_id::text, ''), chain FROM station_chains")))
      return QueryFault(url_, translate("LineServer", "哈希链检查"), q.lastError(), lost);
    while (q.next()) heads[q.value(0).toString()] = Head{q.value(1).toLongLong(), q.value(2).toString(), q.value(3).toByteArray()};

    // The first fault found ends the walk; the call itself went well.
    const auto broken = [&](const QString& station, const QString& runId, std::string why) {
      check->brokenStation = S(station);
      check->brokenRun = S(runId);
      check->why = std::move(why);
      return LineStatus{};
    };
    const auto endMissing = [&](const QString& station, qint64 expected, qint64 found, const QString& runId) {
      return broken(station, runId,
                    Arg(translate("LineServer", "链尾应为第 %1 次运行，只找到 %2 次：链尾的运行被删除或改动"),
                        {std::to_string(expected), std::to_string(found)}));
    };
    // The end of one station's chain, walked up to `seq` with `chain` as its last value.
    const auto endHolds = [&](const QString& station, qint64 seq, const QByteArray& chain, const QString& lastRun) {
      const auto head = heads.find(station);
      if (head == heads.end()) {
        (void)broken(station, lastRun, translate("LineServer", "服务器没有这个工位的链尾记录"));
        return false;
      }
      if (head->second.seq != seq || head->second.chain != chain) {
        (void)endMissing(station, head->second.seq, seq, head->second.runId.isEmpty() ? lastRun : head->second.runId);
        return false;
      }
      heads.erase(head);
      ++check->stations;
      return true;
    };

    if (!q.exec(QStringLiteral("SELECT station, chain_seq, run_id::text, digest, chain, sondrix_run_digest(run_id) "
                               "FROM runs ORDER BY station, chain_seq NULLS FIRST, run_id")))
      return QueryFault(url_, translate("LineServer", "哈希链检查"), q.lastError(), lost);
    QString station;
    bool first = true;
    qint64 seq = 0;
    QByteArray chain;
    QString lastRun;
    while (q.next()) {
      const QString runStation = q.value(0).toString();
      const QString runId = q.value(2).toString();
      if (first || runStation != station) {
        if (!first && !endHolds(station, seq, chain, lastRun)) return {};
        first = false;
        station = runStation;
        seq = 0;
        chain.clear();
      }
      if (q.value(1).isNull() || q.value(3).isNull() || q.value(4).isNull())
        return broken(station, runId, translate("LineServer", "运行不在链中（没有哈希）"));
      if (q.value(1).toLongLong() != seq + 1)
        return broken(station, runId,
                      Arg(translate("LineServer", "运行在链中的位置为 %1，应为 %2：它之前的运行被删除或插入"),
                          {std::to_string(q.value(1).toLongLong()), std::to_string(seq + 1)}));
      const QByteArray digest = q.value(3).toByteArray();
      if (digest != q.value(5).toByteArray())
        return broken(station, runId, translate("LineServer", "运行的内容与其哈希不符：内容被改动"));
      QCryptographicHash link(QCryptographicHash::Sha256);
      link.addData(chain);
      link.addData(digest);
      const QByteArray stored = q.value(4).toByteArray();
      if (stored != link.result())
        return broken(station, runId, translate("LineServer", "链值与前一次运行不符：链被改动"));
      chain = stored;
      seq = q.value(1).toLongLong();
      lastRun = runId;
      ++check->runs;
    }
    if (!first && !endHolds(station, seq, chain, lastRun)) return {};
    // A chain whose every run is gone.
    for (const auto& [name, head] : heads) {
      if (head.seq > 0) return endMissing(name, head.seq, 0, head.runId);
    }
    q.finish();
    return {};
  });
}

}  // namespace sondrix::records
