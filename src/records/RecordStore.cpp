#include "RecordStore.h"

#include <sqlite3.h>

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "SqliteStatement.h"
#include "Tr.h"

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
    ":/records/migrations/0003_line_outbox.sql",
    ":/records/migrations/0004_judged.sql",
    ":/records/migrations/0005_serial_issues.sql",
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
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&u, in.data() + at, 4);  // one load: statistics unpack 32 channels of every run
  } else {
    for (std::size_t i = 0; i < 4; ++i) u |= std::uint32_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
  }
  return static_cast<std::int32_t>(u);
}

std::string Text(const QString& s) { return s.toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Describe(const QSqlError& e) {
  std::string text = Text(e.databaseText());
  if (text.empty()) text = Text(e.text());
  if (text.empty()) text = translate("RecordStore", "未知的数据库错误");
  return text;
}

// Texts go to the file as UTF-8; a text that is not (it should be, see Run.h) is stored as Qt SQL
// always stored it, its bad bytes replaced, so the file never holds malformed text.
std::string_view Utf8(const std::string& text, std::string& spare) {
  if (QByteArrayView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8())
    return text;
  spare = QString::fromStdString(text).toStdString();
  return spare;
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
      error = Arg(translate("RecordStore", "程序中缺少迁移 %1"), {std::to_string(v)});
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
    q.finish();
    bool ok = true;
    if (current < v) {
      // The script whole, by SQLite itself: its statements may hold statements (triggers).
      char* message = nullptr;
      if (sqlite3_exec(SqliteHandleOf(db), script.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? Arg(translate("RecordStore", "迁移 %1：%2"), {std::to_string(v), message})
                        : Arg(translate("RecordStore", "迁移 %1 失败"), {std::to_string(v)});
        ok = false;
      }
      sqlite3_free(message);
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
  auto refuse = [&](std::string reason) {
    check.kind = RecordFileCheck::Kind::Refused;
    check.reason = std::move(reason);
    return check;
  };
  if (!std::filesystem::is_regular_file(p, ec)) return refuse(Arg(translate("RecordStore", "%1 不是文件"), {path}));
  const auto size = std::filesystem::file_size(p, ec);
  if (ec) return refuse(Arg(translate("RecordStore", "%1 无法读取：%2"), {path, ec.message()}));
  if (size == 0) {
    check.kind = RecordFileCheck::Kind::Empty;
    return check;
  }
  std::ifstream in(p, std::ios::binary);
  unsigned char header[100] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  if (!in) {
    if (!in.eof() && in.gcount() == 0 && size >= sizeof header) return refuse(Arg(translate("RecordStore", "%1 无法读取"), {path}));
    return refuse(Arg(translate("RecordStore", "%1 不是 Sondrix 记录文件（不是 SQLite 数据库）"), {path}));
  }
  if (std::memcmp(header, "SQLite format 3", 16) != 0)
    return refuse(Arg(translate("RecordStore", "%1 不是 Sondrix 记录文件（不是 SQLite 数据库）"), {path}));
  const unsigned pageField = (unsigned{header[16]} << 8) | header[17];
  const std::uint64_t pageSize = pageField == 1 ? 65536 : pageField;
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || size % pageSize != 0)
    return refuse(Arg(translate("RecordStore", "%1 已损坏（文件大小与其页大小不符）"), {path}));
  const std::uint32_t appId = BigEndian32(header + 68);
  const std::uint32_t version = BigEndian32(header + 60);
  if (appId != kApplicationId) return refuse(Arg(translate("RecordStore", "%1 是其他程序的 SQLite 数据库，不是 Sondrix 记录文件"), {path}));
  if (version == 0 || version > static_cast<std::uint32_t>(kLatestVersion))
    return refuse(Arg(translate("RecordStore", "%1 的记录格式版本为 %2，比本程序的 %3 新"),
                      {path, std::to_string(version), std::to_string(kLatestVersion)}));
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

namespace {

// The statistics tables' blobs (migration 4): per channel 12 bytes of a limit set (low, high, ref)
// and 6 bytes of a run (flags, result, reading), cut from the 20 bytes of runs.channels.
constexpr std::size_t kLimitBytes = 12;
constexpr std::size_t kJudgedBytes = 6;

bool UnpackJudged(std::string_view readings, std::string_view limits, std::array<ChannelRecord, kRunChannels>& channels) {
  if (readings.size() != kRunChannels * kJudgedBytes || limits.size() != kRunChannels * kLimitBytes) return false;
  for (std::size_t k = 0; k < channels.size(); ++k) {
    ChannelRecord& c = channels[k];
    const std::size_t at = k * kJudgedBytes;
    const auto flags = static_cast<unsigned char>(readings[at]);
    const auto result = static_cast<unsigned char>(readings[at + 1]);
    if (result > 3) return false;
    c.ch = static_cast<int>(k);
    c.masked = (flags & 1) != 0;
    c.result = static_cast<ChannelResult>(result);
    c.low = GetLe32(limits, k * kLimitBytes);
    c.high = GetLe32(limits, k * kLimitBytes + 4);
    c.ref = GetLe32(limits, k * kLimitBytes + 8);
    if (flags & 2)
      c.reading = GetLe32(readings, at + 2);
    else
      c.reading.reset();
  }
  return true;
}

// The schema version that brings the statistics tables.
constexpr int kJudgedVersion = 4;

}  // namespace

struct RecordStore::Impl {
  QString name;
  QSqlDatabase db;
  bool readOnly = false;
  bool empty = false;  // read-only on a missing file: nothing to read
  // Prepared on first use through the connection's SQLite handle; finalized before it closes.
  SqlStatement begin, commit, rollback, findRun, nextId, insertRun, insertEvent, deleteRun, selectEvents, queueRun,
      findLimitSet, insertLimitSet, insertJudged;
  bool queueForLine = false;

  void FinalizeStatements() {
    for (SqlStatement* s : {&begin, &commit, &rollback, &findRun, &nextId, &insertRun, &insertEvent, &deleteRun,
                            &selectEvents, &queueRun, &findLimitSet, &insertLimitSet, &insertJudged})
      s->Finalize();
  }
  bool PrepareWrites(std::string& error);
  bool SaveOne(const Run& run, std::string& error);
  bool ForEachJudged(const RunQuery& query, const std::function<void(const Run&)>& f, std::string& error);
};

bool RecordStore::Impl::PrepareWrites(std::string& error) {
  if (insertRun.Prepared()) return true;
  sqlite3* h = SqliteHandleOf(db);
  const std::pair<SqlStatement*, const char*> statements[] = {
      {&begin, "BEGIN IMMEDIATE"},
      {&commit, "COMMIT"},
      {&rollback, "ROLLBACK"},
      {&findRun, "SELECT 1 FROM runs WHERE run_id = ?"},
      {&nextId, "SELECT coalesce(max(id), 0) + 1 FROM runs"},
      {&queueRun, "INSERT OR IGNORE INTO line_outbox (run_id, queued) VALUES (?, ?)"},
      {&insertEvent, "INSERT INTO events (run, seq, at, kind, detail, ok) VALUES (?, ?, ?, ?, ?, ?)"},
      {&deleteRun, "DELETE FROM runs WHERE run_id = ?"},
      {&findLimitSet, "SELECT id FROM limit_sets WHERE limits = ?"},
      {&insertLimitSet, "INSERT INTO limit_sets (limits) VALUES (?)"},
      {&insertJudged,
       "INSERT INTO judged (started, run, station, serial_2, verdict, limit_set, readings) VALUES (?, ?, ?, ?, ?, ?, ?)"},
      // Last: its being prepared says all are.
      {&insertRun,
       "INSERT INTO runs (id, run_id, station, operator, machine, tester, serial_1, serial_2, fw_ver, started, ended, "
       "verdict, channels) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"},
  };
  for (const auto& [statement, sql] : statements) {
    if (!statement->Prepare(h, sql)) {
      error = statement->Error();
      FinalizeStatements();
      return false;
    }
  }
  return true;
}

// One run inside the caller's transaction. Its judged row is written here, before the run, from the
// same bytes the migration's triggers cut (which then find it there and do nothing): the triggers'
// SQL costs several times what the rest of a save does, and they stay for other writers.
bool RecordStore::Impl::SaveOne(const Run& run, std::string& error) {
  std::string spare[7];
  const std::string_view runId = Utf8(run.runId, spare[0]);
  const std::string_view station = Utf8(run.station, spare[1]);
  const std::string_view serial2 = Utf8(run.serial2, spare[2]);
  const char* verdict = VerdictName(run.verdict);
  const std::string packed = PackChannels(run.channels);
  auto failed = [&](SqlStatement& s) {
    error = s.Error();
    s.Reset();
    return false;
  };
  // Saved before (a retry after an unclear failure, a fallback file read twice): this copy replaces
  // it, events and all.
  findRun.BindText(1, runId);
  const SqlStatement::Step found = findRun.Next();
  if (found == SqlStatement::Step::Failed) return failed(findRun);
  findRun.Reset();
  if (found == SqlStatement::Step::Row) {
    deleteRun.BindText(1, runId);
    if (!deleteRun.Run()) return failed(deleteRun);
    deleteRun.Reset();
  }
  // The id SQLite would give the run, known before so its judged row can go first.
  if (nextId.Next() != SqlStatement::Step::Row) return failed(nextId);
  const std::int64_t id = nextId.Int(0);
  nextId.Reset();

  std::string limits, readings;
  limits.reserve(kRunChannels * kLimitBytes);
  readings.reserve(kRunChannels * kJudgedBytes);
  for (std::size_t k = 0; k < kRunChannels; ++k) {
    const std::string_view channel = std::string_view(packed).substr(k * kChannelBytes, kChannelBytes);
    limits.append(channel.substr(4, kLimitBytes));
    readings.append(channel.substr(0, 2));
    readings.append(channel.substr(16, 4));
  }
  findLimitSet.BindBlob(1, limits);
  const SqlStatement::Step set = findLimitSet.Next();
  if (set == SqlStatement::Step::Failed) return failed(findLimitSet);
  std::int64_t limitSet = set == SqlStatement::Step::Row ? findLimitSet.Int(0) : 0;
  findLimitSet.Reset();
  if (set != SqlStatement::Step::Row) {
    insertLimitSet.BindBlob(1, limits);
    if (!insertLimitSet.Run()) return failed(insertLimitSet);
    limitSet = insertLimitSet.LastInsertRowId();
    insertLimitSet.Reset();
  }
  insertJudged.Bind(1, run.startedMs);
  insertJudged.Bind(2, id);
  insertJudged.BindText(3, station);
  insertJudged.BindText(4, serial2);
  insertJudged.BindText(5, verdict);
  insertJudged.Bind(6, limitSet);
  insertJudged.BindBlob(7, readings);
  if (!insertJudged.Run()) return failed(insertJudged);
  insertJudged.Reset();

  insertRun.Bind(1, id);
  insertRun.BindText(2, runId);
  insertRun.BindText(3, station);
  insertRun.BindText(4, Utf8(run.operatorName, spare[3]));
  insertRun.Bind(5, run.machine);
  insertRun.BindText(6, Utf8(run.tester, spare[4]));
  insertRun.BindText(7, Utf8(run.serial1, spare[5]));
  insertRun.BindText(8, serial2);
  if (run.fwVer)
    insertRun.Bind(9, *run.fwVer);
  else
    insertRun.BindNull(9);
  insertRun.Bind(10, run.startedMs);
  insertRun.Bind(11, run.endedMs);
  insertRun.BindText(12, verdict);
  insertRun.BindBlob(13, packed);
  if (!insertRun.Run()) return failed(insertRun);
  insertRun.Reset();
  int seq = 0;
  for (const RunEvent& e : run.events) {
    std::string kind, detail;
    insertEvent.Bind(1, id);
    insertEvent.Bind(2, seq++);
    insertEvent.Bind(3, e.atMs);
    insertEvent.BindText(4, Utf8(e.kind, kind));
    insertEvent.BindText(5, Utf8(e.detail, detail));
    insertEvent.Bind(6, e.ok ? 1 : 0);
    if (!insertEvent.Run()) return failed(insertEvent);
  }
  insertEvent.Reset();
  if (queueForLine) {
    queueRun.BindText(1, runId);
    queueRun.Bind(2, QDateTime::currentMSecsSinceEpoch());
    if (!queueRun.Run()) return failed(queueRun);
    queueRun.Reset();
  }
  return true;
}

RecordStore::RecordStore() : impl_(std::make_unique<Impl>()) {}

RecordStore::~RecordStore() { Close(); }

int RecordStore::LatestSchemaVersion() { return kLatestVersion; }

sqlite3* RecordStore::Handle() const { return impl_->db.isOpen() ? SqliteHandleOf(impl_->db) : nullptr; }

void RecordStore::QueueForLine(bool on) { impl_->queueForLine = on; }

bool RecordStore::IsOpen() const { return impl_->empty || impl_->db.isOpen(); }

void RecordStore::Close() {
  impl_->FinalizeStatements();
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
      error = Arg(translate("RecordStore", "无法为 %2 创建文件夹 %1"), {Text(folder), path});
      return false;
    }
  }
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
    error = translate("RecordStore", "未安装 Qt SQL 的 SQLite 驱动（libqt6sql6-sqlite）");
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
  // The same with the whole message already said.
  auto refused = [&](std::string message) {
    error = std::move(message);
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
    return refused(Arg(translate("RecordStore", "%1：已损坏或不是数据库：%2"), {path, Describe(q.lastError())}));
  int version = q.value(0).toInt();
  const std::int64_t appId = q.value(1).toLongLong();
  const int tables = q.value(2).toInt();
  q.finish();
  if (version > kLatestVersion)
    return refused(Arg(translate("RecordStore", "%1：记录格式版本为 %2，比本程序的 %3 新"),
                       {path, std::to_string(version), std::to_string(kLatestVersion)}));
  if (version == 0 && tables > 0) return refused(Arg(translate("RecordStore", "%1：这是其他程序的 SQLite 数据库，不是 Sondrix 记录文件"), {path}));
  if (version > 0 && appId != static_cast<std::int64_t>(kApplicationId))
    return refused(Arg(translate("RecordStore", "%1：这是其他程序的 SQLite 数据库，不是 Sondrix 记录文件"), {path}));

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
      return refused(Arg(translate("RecordStore", "%1：已损坏，缺少其中的表"), {path}));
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

bool RecordStore::Save(const Run& run, std::string& error) { return SaveAll({&run, 1}, error); }

bool RecordStore::SaveAll(std::span<const Run> runs, std::string& error) {
  if (!impl_->db.isOpen() || impl_->readOnly) {
    error = Arg(translate("RecordStore", "%1：未以写入方式打开"), {path_});
    return false;
  }
  Impl& d = *impl_;
  if (!d.PrepareWrites(error)) {
    error = path_ + ": " + error;
    return false;
  }
  if (!d.begin.Run()) {
    error = path_ + ": " + d.begin.Error();
    return false;
  }
  bool ok = true;
  for (const Run& run : runs) {
    if (!d.SaveOne(run, error)) {
      ok = false;
      break;
    }
  }
  if (ok && !d.commit.Run()) {
    error = d.commit.Error();
    ok = false;
  }
  if (!ok) {
    error = path_ + ": " + error;
    // A failed COMMIT may have left the transaction open (SQLITE_BUSY) or ended it already.
    if (!sqlite3_get_autocommit(SqliteHandleOf(d.db))) d.rollback.Run();
  }
  return ok;
}

std::optional<std::vector<std::string>> RecordStore::LineOutbox(int limit, std::string& error) {
  std::vector<std::string> ids;
  if (impl_->empty) return ids;
  if (!impl_->db.isOpen()) {
    error = Arg(translate("RecordStore", "%1：未打开"), {path_});
    return std::nullopt;
  }
  QSqlQuery q(impl_->db);
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT run_id FROM line_outbox ORDER BY queued, rowid LIMIT ?"));
  q.bindValue(0, limit > 0 ? limit : -1);
  if (!q.exec()) {
    error = path_ + ": " + Describe(q.lastError());
    return std::nullopt;
  }
  while (q.next()) ids.push_back(Text(q.value(0).toString()));
  return ids;
}

std::optional<std::int64_t> RecordStore::CountLineOutbox(std::string& error) {
  if (impl_->empty) return 0;
  if (!impl_->db.isOpen()) {
    error = Arg(translate("RecordStore", "%1：未打开"), {path_});
    return std::nullopt;
  }
  QSqlQuery q(impl_->db);
  if (!q.exec(QStringLiteral("SELECT count(*) FROM line_outbox")) || !q.next()) {
    error = path_ + ": " + Describe(q.lastError());
    return std::nullopt;
  }
  return q.value(0).toLongLong();
}

bool RecordStore::LineUploaded(const std::vector<std::string>& runIds, std::string& error) {
  if (runIds.empty()) return true;
  if (!impl_->db.isOpen() || impl_->readOnly) {
    error = Arg(translate("RecordStore", "%1：未以写入方式打开"), {path_});
    return false;
  }
  QSqlQuery q(impl_->db);
  if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
    error = path_ + ": " + Describe(q.lastError());
    return false;
  }
  QSqlQuery del(impl_->db);
  del.prepare(QStringLiteral("DELETE FROM line_outbox WHERE run_id = ?"));
  for (const std::string& id : runIds) {
    del.bindValue(0, Q(id));
    if (!del.exec()) {
      error = path_ + ": " + Describe(del.lastError());
      q.exec(QStringLiteral("ROLLBACK"));
      return false;
    }
  }
  if (!q.exec(QStringLiteral("COMMIT"))) {
    error = path_ + ": " + Describe(q.lastError());
    q.exec(QStringLiteral("ROLLBACK"));
    return false;
  }
  return true;
}

// The runs that statistics read, from the judged table: what ForEachRun gives without identity.
bool RecordStore::Impl::ForEachJudged(const RunQuery& query, const std::function<void(const Run&)>& f,
                                      std::string& error) {
  sqlite3* h = SqliteHandleOf(db);
  std::string sql = "SELECT started, serial_2, verdict, limit_set, readings FROM judged WHERE 1 = 1";
  if (query.sinceMs) sql += " AND started >= ?";
  if (query.untilMs) sql += " AND started < ?";
  if (!query.station.empty()) sql += " AND station = ?";
  sql += query.order == RunQuery::Order::NewestFirst ? " ORDER BY started DESC, run DESC" : " ORDER BY started ASC, run ASC";
  if (query.limit > 0) sql += " LIMIT ?";
  SqlStatement q, limitSet;
  if (!q.Prepare(h, sql) || !limitSet.Prepare(h, "SELECT limits FROM limit_sets WHERE id = ?")) {
    error = q.Prepared() ? limitSet.Error() : q.Error();
    return false;
  }
  int i = 0;
  std::string station;
  if (query.sinceMs) q.Bind(++i, *query.sinceMs);
  if (query.untilMs) q.Bind(++i, *query.untilMs);
  if (!query.station.empty()) q.BindText(++i, Utf8(query.station, station));
  if (query.limit > 0) q.Bind(++i, query.limit);
  // The limit sets seen last, by id: runs share a few, and two stations' runs may alternate.
  constexpr std::size_t kCached = 16;
  std::vector<std::pair<std::int64_t, std::string>> cache;
  std::size_t nextSlot = 0;
  auto limitsOf = [&](std::int64_t id) -> const std::string* {
    for (const auto& [cachedId, limits] : cache)
      if (cachedId == id) return &limits;
    limitSet.Bind(1, id);
    const SqlStatement::Step step = limitSet.Next();
    std::string limits(step == SqlStatement::Step::Row ? limitSet.Blob(0) : std::string_view());
    if (step == SqlStatement::Step::Failed) error = limitSet.Error();
    limitSet.Reset();
    if (step != SqlStatement::Step::Row) return nullptr;
    if (cache.size() < kCached) {
      cache.emplace_back(id, std::move(limits));
      return &cache.back().second;
    }
    auto& slot = cache[nextSlot++ % kCached];
    slot = {id, std::move(limits)};
    return &slot.second;
  };
  Run run;
  SqlStatement::Step step;
  while ((step = q.Next()) == SqlStatement::Step::Row) {
    run.startedMs = q.Int(0);
    run.serial2.assign(q.Text(1));
    run.verdict = VerdictFromName(q.Text(2)).value_or(RunVerdict::None);
    const std::string* limits = limitsOf(q.Int(3));
    if (limits == nullptr && !error.empty()) return false;
    if (limits == nullptr || !UnpackJudged(q.Blob(4), *limits, run.channels)) {
      error = Arg(translate("RecordStore", "开始于 %1（UTC 毫秒）的运行的统计数据已损坏"), {std::to_string(run.startedMs)});
      return false;
    }
    f(run);
  }
  if (step == SqlStatement::Step::Failed) {
    error = q.Error();
    return false;
  }
  return true;
}

bool RecordStore::ForEachRun(const RunQuery& query, const std::function<void(const Run&)>& f, std::string& error) {
  if (impl_->empty) return true;
  if (!impl_->db.isOpen()) {
    error = Arg(translate("RecordStore", "%1：未打开"), {path_});
    return false;
  }
  Impl& d = *impl_;
  if (!query.withIdentity && !query.withEvents && query.serial.empty() && !query.verdict &&
      schemaVersion_ >= kJudgedVersion) {
    if (d.ForEachJudged(query, f, error)) return true;
    error = path_ + ": " + error;
    return false;
  }
  sqlite3* h = SqliteHandleOf(d.db);
  // Only fixed SQL text; every value the caller gives is bound.
  std::string sql = query.withIdentity
                        ? "SELECT id, run_id, station, operator, machine, tester, serial_1, serial_2, "
                          "fw_ver, started, ended, verdict, channels FROM runs WHERE 1 = 1"
                        : "SELECT id, NULL, NULL, NULL, NULL, NULL, NULL, serial_2, NULL, started, "
                          "NULL, verdict, channels FROM runs WHERE 1 = 1";
  if (query.sinceMs) sql += " AND started >= ?";
  if (query.untilMs) sql += " AND started < ?";
  if (!query.serial.empty()) sql += " AND (serial_2 = ? OR serial_1 = ?)";
  if (query.verdict) sql += " AND verdict = ?";
  if (!query.station.empty()) sql += " AND station = ?";
  sql += query.order == RunQuery::Order::NewestFirst ? " ORDER BY started DESC, id DESC" : " ORDER BY started ASC, id ASC";
  if (query.limit > 0) sql += " LIMIT ?";
  SqlStatement q;
  if (!q.Prepare(h, sql)) {
    error = path_ + ": " + q.Error();
    return false;
  }
  int i = 0;
  std::string serial, station;
  if (query.sinceMs) q.Bind(++i, *query.sinceMs);
  if (query.untilMs) q.Bind(++i, *query.untilMs);
  if (!query.serial.empty()) {
    const std::string_view s = Utf8(query.serial, serial);
    q.BindText(++i, s);
    q.BindText(++i, s);
  }
  if (query.verdict) q.BindText(++i, VerdictName(*query.verdict));
  if (!query.station.empty()) q.BindText(++i, Utf8(query.station, station));
  if (query.limit > 0) q.Bind(++i, query.limit);
  if (query.withEvents && !d.selectEvents.Prepared() &&
      !d.selectEvents.Prepare(h, "SELECT at, kind, detail, ok FROM events WHERE run = ? ORDER BY seq")) {
    error = path_ + ": " + d.selectEvents.Error();
    return false;
  }
  // One Run for every row: its strings keep their room from row to row.
  Run run;
  SqlStatement::Step step;
  while ((step = q.Next()) == SqlStatement::Step::Row) {
    run.runId.assign(q.Text(1));
    if (query.withIdentity) {
      run.station.assign(q.Text(2));
      run.operatorName.assign(q.Text(3));
      run.machine = static_cast<int>(q.Int(4));
      run.tester.assign(q.Text(5));
      run.serial1.assign(q.Text(6));
      run.fwVer = q.IsNull(8) ? std::nullopt : std::optional<int>(static_cast<int>(q.Int(8)));
    }
    run.serial2.assign(q.Text(7));
    run.startedMs = q.Int(9);
    run.endedMs = q.Int(10);
    run.verdict = VerdictFromName(q.Text(11)).value_or(RunVerdict::None);
    if (!UnpackChannels(q.Blob(12), run.channels)) {
      const std::string which =
          run.runId.empty()
              ? Arg(translate("RecordStore", "开始于 %1（UTC 毫秒）"), {std::to_string(run.startedMs)})
              : run.runId;
      error = Arg(translate("RecordStore", "%1：运行 %2 的通道数据已损坏"), {path_, which});
      return false;
    }
    run.events.clear();
    if (query.withEvents) {
      SqlStatement& ev = d.selectEvents;
      ev.Bind(1, q.Int(0));
      SqlStatement::Step e;
      while ((e = ev.Next()) == SqlStatement::Step::Row)
        run.events.push_back(RunEvent{ev.Int(0), std::string(ev.Text(1)), std::string(ev.Text(2)), ev.Int(3) != 0});
      if (e == SqlStatement::Step::Failed) {
        error = path_ + ": " + ev.Error();
        ev.Reset();
        return false;
      }
      ev.Reset();
    }
    f(run);
  }
  if (step == SqlStatement::Step::Failed) {
    error = path_ + ": " + q.Error();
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
    error = Arg(translate("RecordStore", "%1：未打开"), {path_});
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
