#include "RecordStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace sondrix::records {

namespace {

// "SDRX": PRAGMA application_id of a Sondrix record file.
constexpr std::uint32_t kApplicationId = 0x53445258;
constexpr int kBusyTimeoutMs = 5000;
constexpr std::size_t kChannelBytes = 20;

// The migrations, in order; the file name's number is the schema version it brings.
constexpr const char* kMigrations[] = {
    ":/records/migrations/0001_runs.sql",
    ":/records/migrations/0002_lookups.sql",
};
constexpr int kLatestVersion = static_cast<int>(std::size(kMigrations));

std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void PutLe32(std::string& out, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::int32_t GetLe32(std::string_view in, std::size_t at) {
  std::uint32_t u = 0;
  for (std::size_t i = 0; i < 4; ++i) u |= std::uint32_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  return static_cast<std::int32_t>(u);
}

std::string Text(const QString& s) { return s.toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Describe(const QSqlError& e) {
  std::string text = Text(e.databaseText());
  if (text.empty()) text = Text(e.text());
  if (text.empty()) text = "unknown database error";
  return text;
}

// Splits a migration script into statements at a ";" that ends a line; "--" lines are comments.
std::vector<QString> Statements(const QString& script) {
  std::vector<QString> out;
  QString current;
  for (const QString& line : script.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1String("--")) || trimmed.isEmpty()) continue;
    current += line + QLatin1Char('\n');
    if (trimmed.endsWith(QLatin1Char(';'))) {
      out.push_back(current.trimmed());
      current.clear();
    }
  }
  if (!current.trimmed().isEmpty()) out.push_back(current.trimmed());
  return out;
}

QString ConnectionName() {
  static std::atomic<int> next{0};
  return QStringLiteral("sondrix-records-%1").arg(next++);
}

// Runs the migrations after `from` up to `to` on `db`, each in its own transaction with the version.
bool ApplyMigrations(QSqlDatabase& db, int from, int to, std::string& error) {
  for (int v = from + 1; v <= to; ++v) {
    QFile file(QString::fromLatin1(kMigrations[v - 1]));
    if (!file.open(QIODevice::ReadOnly)) {
      error = "migration " + std::to_string(v) + " is missing from the program";
      return false;
    }
    const QString script = QString::fromUtf8(file.readAll());
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
      error = Describe(q.lastError());
      return false;
    }
    // Another program may have migrated while this one waited for the lock.
    int current = 0;
    if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next()) current = q.value(0).toInt();
    bool ok = true;
    if (current < v) {
      for (const QString& statement : Statements(script)) {
        if (!q.exec(statement)) {
          error = "migration " + std::to_string(v) + ": " + Describe(q.lastError());
          ok = false;
          break;
        }
      }
      if (ok && v == 1) ok = q.exec(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId));
      if (ok) ok = q.exec(QStringLiteral("PRAGMA user_version = %1").arg(v));
      if (!ok && error.empty()) error = Describe(q.lastError());
    }
    if (!ok || !q.exec(QStringLiteral("COMMIT"))) {
      if (ok) error = Describe(q.lastError());
      q.exec(QStringLiteral("ROLLBACK"));
      return false;
    }
  }
  return true;
}

}  // namespace

RecordFileCheck CheckRecordFile(const std::string& path) {
  RecordFileCheck check;
  std::error_code ec;
  const std::filesystem::path p(path);
  if (!std::filesystem::exists(p, ec)) {
    check.kind = RecordFileCheck::Kind::Missing;
    return check;
  }
  auto refuse = [&](const std::string& why) {
    check.kind = RecordFileCheck::Kind::Refused;
    check.reason = path + " " + why;
    return check;
  };
  if (!std::filesystem::is_regular_file(p, ec)) return refuse("is not a file");
  const auto size = std::filesystem::file_size(p, ec);
  if (ec) return refuse("cannot be read: " + ec.message());
  if (size == 0) {
    check.kind = RecordFileCheck::Kind::Empty;
    return check;
  }
  std::ifstream in(p, std::ios::binary);
  unsigned char header[100] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (!in) {
    if (!in.eof() && in.gcount() == 0 && size >= sizeof header) return refuse("cannot be read");
    return refuse("is not a Sondrix record file (not an SQLite database)");
  }
  if (std::memcmp(header, "SQLite format 3", 16) != 0)
    return refuse("is not a Sondrix record file (not an SQLite database)");
  const unsigned pageField = (unsigned{header[16]} << 8) | header[17];
  const std::uint64_t pageSize = pageField == 1 ? 65536 : pageField;
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || size % pageSize != 0)
    return refuse("is damaged (its size does not match its page size)");
  const std::uint32_t appId = BigEndian32(header + 68);
  const std::uint32_t version = BigEndian32(header + 60);
  if (appId != kApplicationId) return refuse("is an SQLite database of another program, not a Sondrix record file");
  if (version == 0 || version > static_cast<std::uint32_t>(kLatestVersion))
    return refuse("has record schema " + std::to_string(version) + ", newer than this program's " +
                  std::to_string(kLatestVersion));
  check.kind = RecordFileCheck::Kind::Sondrix;
  check.schemaVersion = static_cast<int>(version);
  return check;
}

std::string PackChannels(const std::array<ChannelRecord, kRunChannels>& channels) {
  std::string out(kRunChannels * kChannelBytes, '\0');
  for (std::size_t k = 0; k < channels.size(); ++k) {
    const ChannelRecord& c = channels[k];
    const std::size_t at = k * kChannelBytes;
    out[at] = static_cast<char>((c.masked ? 1 : 0) | (c.reading ? 2 : 0));
    out[at + 1] = static_cast<char>(static_cast<int>(c.result));
    PutLe32(out, at + 4, c.low);
    PutLe32(out, at + 8, c.high);
    PutLe32(out, at + 12, c.ref);
    PutLe32(out, at + 16, c.reading.value_or(0));
  }
  return out;
}

bool UnpackChannels(std::string_view bytes, std::array<ChannelRecord, kRunChannels>& channels) {
  if (bytes.size() != kRunChannels * kChannelBytes) return false;
  for (std::size_t k = 0; k < channels.size(); ++k) {
    ChannelRecord& c = channels[k];
    const std::size_t at = k * kChannelBytes;
    const auto flags = static_cast<unsigned char>(bytes[at]);
    const auto result = static_cast<unsigned char>(bytes[at + 1]);
    if (result > 3) return false;
    c.ch = static_cast<int>(k);
    c.masked = (flags & 1) != 0;
    c.result = static_cast<ChannelResult>(result);
    c.low = GetLe32(bytes, at + 4);
    c.high = GetLe32(bytes, at + 8);
    c.ref = GetLe32(bytes, at + 12);
    if (flags & 2)
      c.reading = GetLe32(bytes, at + 16);
    else
      c.reading.reset();
  }
  return true;
}

struct RecordStore::Impl {
  QString name;
  QSqlDatabase db;
  bool readOnly = false;
  bool empty = false;  // read-only on a missing file: nothing to read
  std::unique_ptr<QSqlQuery> insertRun, insertEvent, deleteRun, selectEvents;
};

RecordStore::RecordStore() : impl_(std::make_unique<Impl>()) {}

RecordStore::~RecordStore() { Close(); }

int RecordStore::LatestSchemaVersion() { return kLatestVersion; }

bool RecordStore::IsOpen() const { return impl_->empty || impl_->db.isOpen(); }

void RecordStore::Close() {
  impl_->insertRun.reset();
  impl_->insertEvent.reset();
  impl_->deleteRun.reset();
  impl_->selectEvents.reset();
  if (impl_->db.isValid()) {
    impl_->db.close();
    impl_->db = QSqlDatabase();
    QSqlDatabase::removeDatabase(impl_->name);
  }
  impl_->empty = false;
  schemaVersion_ = 0;
}

bool RecordStore::Open(const std::string& path, Access access, std::string& error) {
  Close();
  path_ = path;
  const RecordFileCheck check = CheckRecordFile(path);
  if (check.kind == RecordFileCheck::Kind::Refused) {
    error = check.reason;
    return false;
  }
  const bool readOnly = access == Access::ReadOnly;
  if (readOnly && check.kind != RecordFileCheck::Kind::Sondrix) {
    impl_->empty = true;  // nothing recorded yet
    return true;
  }
  if (!readOnly && check.kind == RecordFileCheck::Kind::Missing) {
    const QString folder = QFileInfo(Q(path)).absolutePath();
    if (!QDir().mkpath(folder)) {
      error = "cannot create the folder " + Text(folder) + " for " + path;
      return false;
    }
  }
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
    error = "the SQLite driver of Qt SQL is not installed (libqt6sql6-sqlite)";
    return false;
  }
  impl_->name = ConnectionName();
  impl_->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), impl_->name);
  impl_->db.setDatabaseName(Q(path));
  QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
  if (readOnly) options += QStringLiteral(";QSQLITE_OPEN_READONLY");
  impl_->db.setConnectOptions(options);
  impl_->readOnly = readOnly;
  auto fail = [&](const std::string& why) {
    error = path + ": " + why;
    Close();
    return false;
  };
  if (!impl_->db.open()) return fail(Describe(impl_->db.lastError()));

  QSqlQuery q(impl_->db);
  // What the database itself says, before anything is written: the header read above may be older
  // than the write-ahead log.
  // One statement, so the three values come from one snapshot even while another program is
  // creating the file.
  if (!q.exec(QStringLiteral("SELECT (SELECT user_version FROM pragma_user_version), "
                             "(SELECT application_id FROM pragma_application_id), "
                             "(SELECT count(*) FROM sqlite_master)")) ||
      !q.next())
    return fail("is damaged or not a database: " + Describe(q.lastError()));
  int version = q.value(0).toInt();
  const std::int64_t appId = q.value(1).toLongLong();
  const int tables = q.value(2).toInt();
  q.finish();
  if (version > kLatestVersion)
    return fail("has record schema " + std::to_string(version) + ", newer than this program's " +
                std::to_string(kLatestVersion));
  if (version == 0 && tables > 0) return fail("is an SQLite database of another program, not a Sondrix record file");
  if (version > 0 && appId != static_cast<std::int64_t>(kApplicationId))
    return fail("is an SQLite database of another program, not a Sondrix record file");

  if (!readOnly) {
    // A new file gets its schema in rollback-journal mode, so its header (application id, version)
    // is in the main file for the next program's first look; then write-ahead logging.
    if (!ApplyMigrations(impl_->db, version, kLatestVersion, error)) {
      const std::string why = error;
      return fail(why);
    }
    if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL"))) return fail(Describe(q.lastError()));
    // NORMAL: in WAL mode a commit is durable against a crash of the program, and the file cannot be
    // damaged by a power cut; a full fsync per run would cost more than the line's pace allows.
    q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    version = kLatestVersion;
  } else if (version == 0) {
    impl_->empty = true;
  }
  // The tables must be there; a file of ours without them is damaged.
  if (version > 0) {
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('runs', 'events')")) ||
        !q.next() || q.value(0).toInt() != 2)
      return fail("is damaged: its tables are missing");
  }
  schemaVersion_ = version;
  return true;
}

bool RecordStore::CreateAtVersion(const std::string& path, int version, std::string& error) {
  const QString name = ConnectionName();
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(Q(path));
    if (!db.open()) {
      error = Describe(db.lastError());
    } else {
      ok = ApplyMigrations(db, 0, std::min(version, kLatestVersion), error);
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

bool RecordStore::Save(const Run& run, std::string& error) {
  if (!impl_->db.isOpen() || impl_->readOnly) {
    error = path_ + ": not open for writing";
    return false;
  }
  Impl& d = *impl_;
  if (!d.insertRun) {
    d.insertRun = std::make_unique<QSqlQuery>(d.db);
    d.insertEvent = std::make_unique<QSqlQuery>(d.db);
    d.deleteRun = std::make_unique<QSqlQuery>(d.db);
    if (!d.insertRun->prepare(QStringLiteral(
            "INSERT INTO runs (run_id, station, operator, machine, tester, serial_1, serial_2, fw_ver, started, "
            "ended, verdict, channels) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (run_id) DO NOTHING")) ||
        !d.insertEvent->prepare(
            QStringLiteral("INSERT INTO events (run, seq, at, kind, detail, ok) VALUES (?, ?, ?, ?, ?, ?)")) ||
        !d.deleteRun->prepare(QStringLiteral("DELETE FROM runs WHERE run_id = ?"))) {
      error = path_ + ": " + Describe(d.insertRun->lastError());
      d.insertRun.reset();
      return false;
    }
  }
  QSqlQuery q(d.db);
  if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
    error = path_ + ": " + Describe(q.lastError());
    return false;
  }
  auto rollback = [&](const QSqlError& e) {
    error = path_ + ": " + Describe(e);
    q.exec(QStringLiteral("ROLLBACK"));
    return false;
  };
  QSqlQuery& ins = *d.insertRun;
  auto bindRun = [&] {
    ins.bindValue(0, Q(run.runId));
    ins.bindValue(1, Q(run.station));
    ins.bindValue(2, Q(run.operatorName));
    ins.bindValue(3, run.machine);
    ins.bindValue(4, Q(run.tester));
    ins.bindValue(5, Q(run.serial1));
    ins.bindValue(6, Q(run.serial2));
    ins.bindValue(7, run.fwVer ? QVariant(*run.fwVer) : QVariant(QMetaType(QMetaType::Int)));
    ins.bindValue(8, QVariant::fromValue<qlonglong>(run.startedMs));
    ins.bindValue(9, QVariant::fromValue<qlonglong>(run.endedMs));
    ins.bindValue(10, QString::fromLatin1(VerdictName(run.verdict)));
    const std::string packed = PackChannels(run.channels);
    ins.bindValue(11, QByteArray(packed.data(), static_cast<qsizetype>(packed.size())));
  };
  bindRun();
  if (!ins.exec()) return rollback(ins.lastError());
  if (ins.numRowsAffected() == 0) {
    // Saved before (a retry after an unclear failure, a fallback file read twice): this copy
    // replaces it, events and all.
    d.deleteRun->bindValue(0, Q(run.runId));
    if (!d.deleteRun->exec()) return rollback(d.deleteRun->lastError());
    bindRun();
    if (!ins.exec()) return rollback(ins.lastError());
  }
  const QVariant rowId = ins.lastInsertId();
  int seq = 0;
  for (const RunEvent& e : run.events) {
    QSqlQuery& ev = *d.insertEvent;
    ev.bindValue(0, rowId);
    ev.bindValue(1, seq++);
    ev.bindValue(2, QVariant::fromValue<qlonglong>(e.atMs));
    ev.bindValue(3, Q(e.kind));
    ev.bindValue(4, Q(e.detail));
    ev.bindValue(5, e.ok ? 1 : 0);
    if (!ev.exec()) return rollback(ev.lastError());
  }
  if (!q.exec(QStringLiteral("COMMIT"))) return rollback(q.lastError());
  return true;
}

bool RecordStore::ForEachRun(const RunQuery& query, const std::function<void(const Run&)>& f, std::string& error) {
  if (impl_->empty) return true;
  if (!impl_->db.isOpen()) {
    error = path_ + ": not open";
    return false;
  }
  Impl& d = *impl_;
  // Only fixed SQL text; every value the caller gives is bound.
  QString sql = query.withIdentity
                    ? QStringLiteral("SELECT id, run_id, station, operator, machine, tester, serial_1, serial_2, "
                                     "fw_ver, started, ended, verdict, channels FROM runs WHERE 1 = 1")
                    : QStringLiteral("SELECT id, run_id, NULL, NULL, NULL, NULL, NULL, serial_2, NULL, started, "
                                     "ended, verdict, channels FROM runs WHERE 1 = 1");
  QVariantList binds;
  if (query.sinceMs) {
    sql += QStringLiteral(" AND started >= ?");
    binds << QVariant::fromValue<qlonglong>(*query.sinceMs);
  }
  if (query.untilMs) {
    sql += QStringLiteral(" AND started < ?");
    binds << QVariant::fromValue<qlonglong>(*query.untilMs);
  }
  if (!query.serial.empty()) {
    sql += QStringLiteral(" AND (serial_2 = ? OR serial_1 = ?)");
    binds << Q(query.serial) << Q(query.serial);
  }
  if (query.verdict) {
    sql += QStringLiteral(" AND verdict = ?");
    binds << QString::fromLatin1(VerdictName(*query.verdict));
  }
  if (!query.station.empty()) {
    sql += QStringLiteral(" AND station = ?");
    binds << Q(query.station);
  }
  sql += query.order == RunQuery::Order::NewestFirst ? QStringLiteral(" ORDER BY started DESC, id DESC")
                                                     : QStringLiteral(" ORDER BY started ASC, id ASC");
  if (query.limit > 0) {
    sql += QStringLiteral(" LIMIT ?");
    binds << query.limit;
  }
  QSqlQuery q(d.db);
  q.setForwardOnly(true);
  if (!q.prepare(sql)) {
    error = path_ + ": " + Describe(q.lastError());
    return false;
  }
  for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
  if (!q.exec()) {
    error = path_ + ": " + Describe(q.lastError());
    return false;
  }
  if (query.withEvents && !d.selectEvents) {
    d.selectEvents = std::make_unique<QSqlQuery>(d.db);
    d.selectEvents->setForwardOnly(true);
    if (!d.selectEvents->prepare(
            QStringLiteral("SELECT at, kind, detail, ok FROM events WHERE run = ? ORDER BY seq"))) {
      error = path_ + ": " + Describe(d.selectEvents->lastError());
      d.selectEvents.reset();
      return false;
    }
  }
  Run run;
  while (q.next()) {
    run.runId = Text(q.value(1).toString());
    if (query.withIdentity) {
      run.station = Text(q.value(2).toString());
      run.operatorName = Text(q.value(3).toString());
      run.machine = q.value(4).toInt();
      run.tester = Text(q.value(5).toString());
      run.serial1 = Text(q.value(6).toString());
      const QVariant fw = q.value(8);
      run.fwVer = fw.isNull() ? std::nullopt : std::optional<int>(fw.toInt());
    }
    run.serial2 = Text(q.value(7).toString());
    run.startedMs = q.value(9).toLongLong();
    run.endedMs = q.value(10).toLongLong();
    run.verdict = VerdictFromName(Text(q.value(11).toString())).value_or(RunVerdict::None);
    const QByteArray blob = q.value(12).toByteArray();
    if (!UnpackChannels(std::string_view(blob.constData(), static_cast<std::size_t>(blob.size())), run.channels)) {
      error = path_ + ": run " + run.runId + " has damaged channel data";
      return false;
    }
    run.events.clear();
    if (query.withEvents) {
      QSqlQuery& ev = *d.selectEvents;
      ev.bindValue(0, q.value(0));
      if (!ev.exec()) {
        error = path_ + ": " + Describe(ev.lastError());
        return false;
      }
      while (ev.next())
        run.events.push_back(RunEvent{ev.value(0).toLongLong(), Text(ev.value(1).toString()),
                                      Text(ev.value(2).toString()), ev.value(3).toInt() != 0});
      ev.finish();
    }
    f(run);
  }
  if (q.lastError().isValid()) {
    error = path_ + ": " + Describe(q.lastError());
    return false;
  }
  return true;
}

std::optional<std::vector<Run>> RecordStore::Runs(const RunQuery& query, std::string& error) {
  std::vector<Run> runs;
  if (!ForEachRun(query, [&](const Run& r) { runs.push_back(r); }, error)) return std::nullopt;
  return runs;
}

std::optional<Run> RecordStore::FindRun(std::string_view idOrPrefix, std::string& error, bool* ambiguous) {
  if (ambiguous) *ambiguous = false;
  if (impl_->empty || idOrPrefix.empty()) return std::nullopt;
  if (!impl_->db.isOpen()) {
    error = path_ + ": not open";
    return std::nullopt;
  }
  // A prefix is compared as text (no LIKE), so "%" or "_" in it mean nothing special.
  QSqlQuery q(impl_->db);
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT run_id FROM runs WHERE run_id >= ? AND substr(run_id, 1, ?) = ? LIMIT 2"));
  const QString prefix = Q(std::string(idOrPrefix));
  q.bindValue(0, prefix);
  q.bindValue(1, static_cast<int>(prefix.size()));
  q.bindValue(2, prefix);
  if (!q.exec()) {
    error = path_ + ": " + Describe(q.lastError());
    return std::nullopt;
  }
  std::vector<QString> ids;
  while (q.next()) ids.push_back(q.value(0).toString());
  if (ids.empty()) return std::nullopt;
  if (ids.size() > 1 && ids[0] != prefix) {
    if (ambiguous) *ambiguous = true;
    return std::nullopt;
  }
  QSqlQuery r(impl_->db);
  r.prepare(QStringLiteral("SELECT started FROM runs WHERE run_id = ?"));
  r.bindValue(0, ids[0]);
  if (!r.exec() || !r.next()) {
    error = path_ + ": " + Describe(r.lastError());
    return std::nullopt;
  }
  // The run is fetched through the one reader, narrowed to its start time, then picked by id.
  RunQuery one;
  one.sinceMs = r.value(0).toLongLong();
  one.untilMs = *one.sinceMs + 1;
  one.withEvents = true;
  std::optional<Run> found;
  const std::string id = Text(ids[0]);
  if (!ForEachRun(one, [&](const Run& run) { if (run.runId == id) found = run; }, error)) return std::nullopt;
  return found;
}

std::optional<std::int64_t> RecordStore::CountRuns(std::string& error) {
  if (impl_->empty) return 0;
  QSqlQuery q(impl_->db);
  if (!q.exec(QStringLiteral("SELECT count(*) FROM runs")) || !q.next()) {
    error = path_ + ": " + Describe(q.lastError());
    return std::nullopt;
  }
  return q.value(0).toLongLong();
}

}  // namespace sondrix::records
