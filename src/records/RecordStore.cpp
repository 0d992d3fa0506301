#include "RecordStore.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Fallback.h"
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
    ":/records/migrations/0006_chain.sql",
    ":/records/migrations/0007_unit_code.sql",
};
// The schema version that brings each run's digest and chain.
constexpr int kChainVersion = 6;
// The schema version that brings runs.unit_code and judged.unit_code.
constexpr int kUnitCodeVersion = 7;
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

// SHA-256 over a run's content as stored: each value with its type and size before it, so no two
// different contents give the same bytes (see RecordStore.h for the order of the values).
class Digest {
 public:
  void Text(std::string_view s) {
    Tag('T', s.size());
    Add(s);
  }
  void Blob(std::string_view s) {
    Tag('B', s.size());
    Add(s);
  }
  void Int(std::int64_t v) { Tag('I', static_cast<std::uint64_t>(v)); }
  void Null() { Tag('N', 0); }
  void Real(double v) { Tag('R', std::bit_cast<std::uint64_t>(v)); }
  // A column of `row` as it is stored, whatever its type: a value changed to another type is a
  // change too.
  void Column(const SqlStatement& row, int column) {
    switch (row.Type(column)) {
      case SQLITE_INTEGER:
        Int(row.Int(column));
        break;
      case SQLITE_FLOAT:
        Real(row.Real(column));
        break;
      case SQLITE_TEXT:
        Text(row.Text(column));
        break;
      case SQLITE_BLOB:
        Blob(row.Blob(column));
        break;
      default:
        Null();
        break;
    }
  }
  std::string Result() { return hash_.result().toStdString(); }

 private:
  void Add(std::string_view s) { hash_.addData(QByteArrayView(s.data(), static_cast<qsizetype>(s.size()))); }
  void Tag(char tag, std::uint64_t n) {
    char bytes[9];
    bytes[0] = tag;
    for (int i = 0; i < 8; ++i) bytes[1 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    Add(std::string_view(bytes, sizeof bytes));
  }
  QCryptographicHash hash_{QCryptographicHash::Sha256};
};

std::string ChainOf(std::string_view previous, std::string_view digest) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArrayView(previous.data(), static_cast<qsizetype>(previous.size())));
  hash.addData(QByteArrayView(digest.data(), static_cast<qsizetype>(digest.size())));
  return hash.result().toStdString();
}

// The columns of runs that a digest always covers, in its order; `digest` and `chain` follow them in
// StoredRunSql(), the row id comes first, the unit code last (column 15: covered when not '').
constexpr int kContentColumns = 12;
constexpr int kUnitCodeColumn = 15;
// `withCode`: the file has runs.unit_code (schema 7 on); before, every run's code is ''.
const char* StoredRunSql(bool withCode) {
  return withCode ? "SELECT id, run_id, station, operator, machine, tester, serial_1, serial_2, fw_ver, started, ended, "
                    "verdict, channels, digest, chain, unit_code FROM runs WHERE id > ? ORDER BY id"
                  : "SELECT id, run_id, station, operator, machine, tester, serial_1, serial_2, fw_ver, started, ended, "
                    "verdict, channels, digest, chain, '' FROM runs WHERE id > ? ORDER BY id";
}
constexpr const char* kStoredEventsSql = "SELECT seq, at, kind, detail, ok FROM events WHERE run = ? ORDER BY seq";

// The digest of the run in `row` (a row of kStoredRunSql) and its events, read as they are stored.
bool DigestStoredRun(const SqlStatement& row, SqlStatement& events, std::string& digest, std::string& error) {
  Digest d;
  for (int c = 1; c <= kContentColumns; ++c) d.Column(row, c);
  // Only a code that is there: runs digested before codes existed keep their digest.
  if (!(row.Type(kUnitCodeColumn) == SQLITE_TEXT && row.Text(kUnitCodeColumn).empty())) d.Column(row, kUnitCodeColumn);
  events.Bind(1, row.Int(0));
  SqlStatement::Step step;
  while ((step = events.Next()) == SqlStatement::Step::Row)
    for (int c = 0; c < 5; ++c) d.Column(events, c);
  if (step == SqlStatement::Step::Failed) error = events.Error();
  events.Reset();
  digest = d.Result();
  return step != SqlStatement::Step::Failed;
}

// Gives every run recorded before the chain its digest and chain value, in the order they were
// saved. Inside the migration's transaction.
bool ChainExistingRuns(sqlite3* h, std::string& error) {
  SqlStatement rows, events, update;
  // The chain comes with schema 6, before runs had a code.
  if (!rows.Prepare(h, StoredRunSql(false)) || !events.Prepare(h, kStoredEventsSql) ||
      !update.Prepare(h, "UPDATE runs SET digest = ?, chain = ? WHERE id = ?")) {
    error = !rows.Prepared() ? rows.Error() : !events.Prepared() ? events.Error() : update.Error();
    return false;
  }
  rows.Bind(1, 0);
  std::string previous, digest;
  SqlStatement::Step step;
  while ((step = rows.Next()) == SqlStatement::Step::Row) {
    if (!DigestStoredRun(rows, events, digest, error)) return false;
    std::string chain = ChainOf(previous, digest);
    update.BindBlob(1, digest);
    update.BindBlob(2, chain);
    update.Bind(3, rows.Int(0));
    if (!update.Run()) {
      error = update.Error();
      return false;
    }
    update.Reset();
    previous = std::move(chain);
  }
  if (step == SqlStatement::Step::Failed) {
    error = rows.Error();
    return false;
  }
  return true;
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
      if (ok && v == kChainVersion) ok = ChainExistingRuns(SqliteHandleOf(db), error);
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

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path) { return Text(QFileInfo(Q(path)).absolutePath()); }

// The folder cannot take new files (read-only file system or folder), so neither -wal nor -shm
// can be made beside the record.
bool CannotWriteBeside(const std::string& path) {
  const std::string folder = FolderOf(path);
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) return true;
  return ::access(folder.c_str(), W_OK) != 0;
}

bool HasWriteAheadLog(const std::string& path) {
  struct stat st {};
  return ::stat((path + "-wal").c_str(), &st) == 0 && st.st_size > 0;
}

// A -shm or -wal file left by a program that had the record while it was read-only keeps that
// mode (SQLite gives them the record's own); once the record is writable again they would keep
// every writer out and send its runs to the fallback. They take the record's mode again.
void MatchSidecarModes(const std::string& path) {
  struct stat record {};
  if (::stat(path.c_str(), &record) != 0 || ::access(path.c_str(), W_OK) != 0) return;
  for (const char* suffix : {"-shm", "-wal"}) {
    const std::string side = path + suffix;
    struct stat st {};
    if (::stat(side.c_str(), &st) == 0 && ::access(side.c_str(), W_OK) != 0 && st.st_uid == ::geteuid())
      ::chmod(side.c_str(), record.st_mode & 0777);
  }
}

// Why `path` could not be written, told apart for the operator: a read-only file system, folder or
// file, a full disk, a damaged file; then what SQLite said.
std::string WhyNotWritten(const std::string& path, const std::string& said) {
  const std::string folder = FolderOf(path);
  struct statvfs fs {};
  const bool haveFs = ::statvfs(folder.c_str(), &fs) == 0;
  const QString text = Q(said).toLower();
  std::string kind;
  if (haveFs && (fs.f_flag & ST_RDONLY))
    kind = translate("RecordStore", "只读文件系统");
  else if (::access(folder.c_str(), W_OK) != 0)
    kind = translate("RecordStore", "文件夹只读");
  else if (Exists(path) && ::access(path.c_str(), W_OK) != 0)
    kind = translate("RecordStore", "文件只读");
  else if ((Exists(path + "-shm") && ::access((path + "-shm").c_str(), W_OK) != 0) ||
           (Exists(path + "-wal") && ::access((path + "-wal").c_str(), W_OK) != 0))
    kind = translate("RecordStore", "它的 -shm 或 -wal 文件只读");
  else if (text.contains(QLatin1String("malformed")) || text.contains(QLatin1String("not a database")) ||
           text.contains(QLatin1String("corrupt")))
    kind = translate("RecordStore", "已损坏");
  else if (text.contains(QLatin1String("full")) ||
           (haveFs && static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize < 256 * 1024))
    kind = translate("RecordStore", "磁盘已满");
  if (kind.empty()) return path + ": " + said;
  return Arg(translate("RecordStore", "%1：%2（%3）"), {path, kind, said});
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
  // A rollback journal beside it: a program stopped while it created or changed the file (or is at
  // it now). The header says nothing sure until SQLite has rolled the change back.
  if (std::filesystem::file_size(path + "-journal", ec) > 0 && !ec) {
    check.kind = RecordFileCheck::Kind::Unsettled;
    return check;
  }
  ec.clear();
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
  SqlStatement begin, commit, rollback, findRun, nextId, insertRun, insertEvent, selectEvents, queueRun,
      findLimitSet, insertLimitSet, insertJudged;
  bool queueForLine = false;
  // Read-only: the runs kept in fallback files and not in the file, oldest first.
  std::vector<Run> kept;

  void FinalizeStatements() {
    for (SqlStatement* s : {&begin, &commit, &rollback, &findRun, &nextId, &insertRun, &insertEvent,
                            &selectEvents, &queueRun, &findLimitSet, &insertLimitSet, &insertJudged})
      s->Finalize();
  }
  bool PrepareWrites(std::string& error);
  bool SaveOne(const Run& run, std::string& error);
  bool ForEachJudged(const RunQuery& query, const std::function<void(const Run&)>& f, std::string& error);
  bool hasUnitCode = false;  // the open file has the unit_code columns (schema 7 on)
};

bool RecordStore::Impl::PrepareWrites(std::string& error) {
  if (insertRun.Prepared()) return true;
  sqlite3* h = SqliteHandleOf(db);
  const std::pair<SqlStatement*, const char*> statements[] = {
      {&begin, "BEGIN IMMEDIATE"},
      {&commit, "COMMIT"},
      {&rollback, "ROLLBACK"},
      {&findRun, "SELECT digest FROM runs WHERE run_id = ?"},
      // The last run saved: the next id, and the chain value the next run's chain goes on from.
      {&nextId, "SELECT id, chain FROM runs ORDER BY id DESC LIMIT 1"},
      {&queueRun, "INSERT OR IGNORE INTO line_outbox (run_id, queued) VALUES (?, ?)"},
      {&insertEvent, "INSERT INTO events (run, seq, at, kind, detail, ok) VALUES (?, ?, ?, ?, ?, ?)"},
      {&findLimitSet, "SELECT id FROM limit_sets WHERE limits = ?"},
      {&insertLimitSet, "INSERT INTO limit_sets (limits) VALUES (?)"},
      {&insertJudged,
       "INSERT INTO judged (started, run, station, serial_2, verdict, limit_set, readings, unit_code) "
       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"},
      // Last: its being prepared says all are.
      {&insertRun,
       "INSERT INTO runs (id, run_id, station, operator, machine, tester, serial_1, serial_2, fw_ver, started, ended, "
       "verdict, channels, digest, chain, unit_code) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"},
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
  std::string spare[3];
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
  // The digest of the content as it goes to the file (texts after Utf8()).
  std::string spareTexts[4];
  const std::string_view operatorName = Utf8(run.operatorName, spareTexts[0]);
  const std::string_view tester = Utf8(run.tester, spareTexts[1]);
  const std::string_view serial1 = Utf8(run.serial1, spareTexts[2]);
  const std::string_view unitCode = Utf8(run.unitCode, spareTexts[3]);
  std::vector<std::pair<std::string, std::string>> events;  // kind, detail as stored
  events.reserve(run.events.size());
  Digest digest;
  digest.Text(runId);
  digest.Text(station);
  digest.Text(operatorName);
  digest.Int(run.machine);
  digest.Text(tester);
  digest.Text(serial1);
  digest.Text(serial2);
  if (run.fwVer)
    digest.Int(*run.fwVer);
  else
    digest.Null();
  digest.Int(run.startedMs);
  digest.Int(run.endedMs);
  digest.Text(verdict);
  digest.Blob(packed);
  if (!unitCode.empty()) digest.Text(unitCode);
  for (std::size_t seq = 0; seq < run.events.size(); ++seq) {
    const RunEvent& e = run.events[seq];
    std::string kind, detail;
    events.emplace_back(std::string(Utf8(e.kind, kind)), std::string(Utf8(e.detail, detail)));
    digest.Int(static_cast<std::int64_t>(seq));
    digest.Int(e.atMs);
    digest.Text(events.back().first);
    digest.Text(events.back().second);
    digest.Int(e.ok ? 1 : 0);
  }
  const std::string contentDigest = digest.Result();

  // Saved before (a retry after an unclear failure, a fallback file read twice): the same content is
  // already there and nothing changes. A saved run is never rewritten: another content under its id
  // is refused.
  findRun.BindText(1, runId);
  const SqlStatement::Step found = findRun.Next();
  if (found == SqlStatement::Step::Failed) return failed(findRun);
  const bool same = found == SqlStatement::Step::Row && findRun.Blob(0) == contentDigest;
  findRun.Reset();
  if (found == SqlStatement::Step::Row && same) {
    // Still queued for the line as a new save is: the server keeps one copy of a run sent twice.
    if (queueForLine) {
      queueRun.BindText(1, runId);
      queueRun.Bind(2, QDateTime::currentMSecsSinceEpoch());
      if (!queueRun.Run()) return failed(queueRun);
      queueRun.Reset();
    }
    return true;
  }
  if (found == SqlStatement::Step::Row) {
    error = Arg(translate("RecordStore", "运行 %1 已保存过且内容不同；已保存的运行不会被改写"), {std::string(runId)});
    return false;
  }
  // The id SQLite would give the run, known before so its judged row can go first, and the chain
  // value of the run before it.
  const SqlStatement::Step last = nextId.Next();
  if (last == SqlStatement::Step::Failed) return failed(nextId);
  const std::int64_t id = last == SqlStatement::Step::Row ? nextId.Int(0) + 1 : 1;
  const std::string chain =
      ChainOf(last == SqlStatement::Step::Row ? nextId.Blob(1) : std::string_view(), contentDigest);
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
  insertJudged.BindText(8, unitCode);
  if (!insertJudged.Run()) return failed(insertJudged);
  insertJudged.Reset();

  insertRun.Bind(1, id);
  insertRun.BindText(2, runId);
  insertRun.BindText(3, station);
  insertRun.BindText(4, operatorName);
  insertRun.Bind(5, run.machine);
  insertRun.BindText(6, tester);
  insertRun.BindText(7, serial1);
  insertRun.BindText(8, serial2);
  if (run.fwVer)
    insertRun.Bind(9, *run.fwVer);
  else
    insertRun.BindNull(9);
  insertRun.Bind(10, run.startedMs);
  insertRun.Bind(11, run.endedMs);
  insertRun.BindText(12, verdict);
  insertRun.BindBlob(13, packed);
  insertRun.BindBlob(14, contentDigest);
  insertRun.BindBlob(15, chain);
  insertRun.BindText(16, unitCode);
  if (!insertRun.Run()) return failed(insertRun);
  insertRun.Reset();
  for (std::size_t seq = 0; seq < run.events.size(); ++seq) {
    const RunEvent& e = run.events[seq];
    insertEvent.Bind(1, id);
    insertEvent.Bind(2, static_cast<std::int64_t>(seq));
    insertEvent.Bind(3, e.atMs);
    insertEvent.BindText(4, events[seq].first);
    insertEvent.BindText(5, events[seq].second);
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
  impl_->kept.clear();
  schemaVersion_ = 0;
  impl_->hasUnitCode = false;
}

void RecordStore::LoadKeptRuns() {
  if (!HasFallbackRuns(path_)) return;
  FallbackRuns read = ReadFallbackRuns(path_);
  if (impl_->db.isOpen()) {
    // A run both kept and saved (taken in, its file left for an unreadable line) counts once.
    QSqlQuery q(impl_->db);
    q.prepare(QStringLiteral("SELECT 1 FROM runs WHERE run_id = ?"));
    std::erase_if(read.runs, [&](const Run& r) {
      q.bindValue(0, Q(r.runId));
      const bool saved = q.exec() && q.next();
      q.finish();
      return saved;
    });
  }
  impl_->kept = std::move(read.runs);
}

bool RecordStore::Open(const std::string& path, Access access, std::string& error) {
  Close();
  path_ = path;
  takenIn_ = 0;
  const bool readOnly = access == Access::ReadOnly;
  RecordFileCheck check = CheckRecordFile(path);
  if (check.kind == RecordFileCheck::Kind::Unsettled && readOnly) {
    // Its header is not to be trusted until SQLite has put the file back as it was, which takes a
    // connection that may write.
    RecordStore settle;
    std::string why;
    if (!settle.Open(path, Access::ReadWrite, why)) {
      error = Arg(translate("RecordStore", "%1：上次写入被中断，需要以写入方式打开一次才能恢复：%2"), {path, why});
      return false;
    }
    settle.Close();
    check = CheckRecordFile(path);
  }
  if (check.kind == RecordFileCheck::Kind::Refused) {
    error = check.reason;
    return false;
  }
  if (readOnly && check.kind != RecordFileCheck::Kind::Sondrix) {
    impl_->empty = true;  // nothing recorded yet
    LoadKeptRuns();
    return true;
  }
  if (!readOnly && check.kind == RecordFileCheck::Kind::Missing) {
    const QString folder = QFileInfo(Q(path)).absolutePath();
    if (!MakeFolders(Text(folder))) {
      error = Arg(translate("RecordStore", "无法为 %2 创建文件夹 %1"), {Text(folder), path});
      return false;
    }
    // Created here rather than by SQLite, so it is the operator's alone from its first byte (its
    // -wal and -shm files take its mode).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  } else if (!readOnly) {
    MatchSidecarModes(path);
  }
  if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
    error = translate("RecordStore", "未安装 Qt SQL 的 SQLite 驱动（libqt6sql6-sqlite）");
    return false;
  }
  impl_->readOnly = readOnly;
  // Read-only, a file on a read-only file system with no write-ahead log beside it is opened as
  // unchanging: SQLite could not make its -shm file there and would fail to read it at all.
  const bool immutable = readOnly && CannotWriteBeside(path) && !HasWriteAheadLog(path);
  auto connect = [&](bool asImmutable) {
    impl_->name = ConnectionName();
    impl_->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), impl_->name);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
    if (readOnly) options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    if (asImmutable) {
      options += QStringLiteral(";QSQLITE_OPEN_URI");
      impl_->db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(Q(path)).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                                QStringLiteral("?immutable=1"));
    } else {
      impl_->db.setDatabaseName(Q(path));
    }
    impl_->db.setConnectOptions(options);
    return impl_->db.open();
  };
  auto fail = [&](const std::string& why) {
    error = readOnly ? path + ": " + why : WhyNotWritten(path, why);
    Close();
    return false;
  };
  // The same with the whole message already said.
  auto refused = [&](std::string message) {
    error = std::move(message);
    Close();
    return false;
  };
  if (!connect(immutable)) return fail(Describe(impl_->db.lastError()));

  QSqlQuery q(impl_->db);
  // What the database itself says, before anything is written: the header read above may be older
  // than the write-ahead log.
  // One statement, so the three values come from one snapshot even while another program is
  // creating the file.
  const QString first = QStringLiteral(
      "SELECT (SELECT user_version FROM pragma_user_version), "
      "(SELECT application_id FROM pragma_application_id), "
      "(SELECT count(*) FROM sqlite_master)");
  if (!q.exec(first) || !q.next()) {
    const std::string said = Describe(q.lastError());
    const int code = q.lastError().nativeErrorCode().toInt() & 0xFF;
    const bool damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    if (!damaged) {
      // Not the file's fault: say what is in the way (a read-only folder or file system, a full disk).
      if (readOnly) return refused(Arg(translate("RecordStore", "%1：无法读取：%2"), {path, said}));
      return fail(said);
    }
    return refused(Arg(translate("RecordStore", "%1：已损坏或不是数据库：%2"), {path, said}));
  }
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
  impl_->hasUnitCode = version >= kUnitCodeVersion;
  q.finish();
  if (readOnly) {
    LoadKeptRuns();
    return true;
  }
  // Runs kept in a fallback file go in before any other, oldest first.
  std::string why;
  if (!TakeInFallback(*this, takenIn_, why)) {
    error = Arg(translate("RecordStore", "%1：暂存的运行未能存入：%2"), {path, why});
    Close();
    return false;
  }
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
    error = WhyNotWritten(path_, d.begin.Error());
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
    error = WhyNotWritten(path_, error);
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
  std::string sql = hasUnitCode ? "SELECT started, serial_2, verdict, limit_set, readings, unit_code FROM judged WHERE 1 = 1"
                                : "SELECT started, serial_2, verdict, limit_set, readings, '' FROM judged WHERE 1 = 1";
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
    run.unitCode.assign(q.Text(5));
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
  if (impl_->kept.empty()) return impl_->empty || ForEachSaved(query, f, error);
  // The kept runs that match, merged into the saved ones in the query's order.
  std::vector<const Run*> kept;
  for (const Run& r : impl_->kept) {
    if (query.sinceMs && r.startedMs < *query.sinceMs) continue;
    if (query.untilMs && r.startedMs >= *query.untilMs) continue;
    if (!query.serial.empty() && r.serial1 != query.serial && r.serial2 != query.serial) continue;
    if (!query.unitCode.empty() && r.unitCode != query.unitCode) continue;
    if (!query.unit.empty() && r.serial1 != query.unit && r.serial2 != query.unit && r.unitCode != query.unit) continue;
    if (query.verdict && r.verdict != *query.verdict) continue;
    if (!query.station.empty() && r.station != query.station) continue;
    kept.push_back(&r);
  }
  const bool newestFirst = query.order == RunQuery::Order::NewestFirst;
  if (newestFirst) std::reverse(kept.begin(), kept.end());
  std::size_t next = 0;
  std::int64_t given = 0;
  const bool limited = query.limit > 0;
  auto give = [&](const Run& r) {
    if (limited && given >= query.limit) return;
    ++given;
    if (query.withEvents) {
      f(r);
    } else {
      Run copy = r;
      copy.events.clear();
      f(copy);
    }
  };
  auto before = [&](const Run& k, const Run& saved) {
    return newestFirst ? k.startedMs > saved.startedMs : k.startedMs < saved.startedMs;
  };
  if (!impl_->empty &&
      !ForEachSaved(
          query,
          [&](const Run& saved) {
            while (next < kept.size() && before(*kept[next], saved)) give(*kept[next++]);
            if (!limited || given < query.limit) {
              ++given;
              f(saved);
            }
          },
          error))
    return false;
  while (next < kept.size()) give(*kept[next++]);
  return true;
}

bool RecordStore::ForEachSaved(const RunQuery& query, const std::function<void(const Run&)>& f, std::string& error) {
  if (impl_->empty) return true;
  if (!impl_->db.isOpen()) {
    error = Arg(translate("RecordStore", "%1：未打开"), {path_});
    return false;
  }
  Impl& d = *impl_;
  if (!query.withIdentity && !query.withEvents && query.serial.empty() && query.unitCode.empty() &&
      query.unit.empty() && !query.verdict &&
      schemaVersion_ >= kJudgedVersion) {
    if (d.ForEachJudged(query, f, error)) return true;
    error = path_ + ": " + error;
    return false;
  }
  sqlite3* h = SqliteHandleOf(d.db);
  // Only fixed SQL text; every value the caller gives is bound.
  std::string sql = query.withIdentity
                        ? "SELECT id, run_id, station, operator, machine, tester, serial_1, serial_2, "
                          "fw_ver, started, ended, verdict, channels"
                        : "SELECT id, NULL, NULL, NULL, NULL, NULL, NULL, serial_2, NULL, started, "
                          "NULL, verdict, channels";
  sql += d.hasUnitCode ? ", unit_code FROM runs WHERE 1 = 1" : ", '' FROM runs WHERE 1 = 1";
  // Before schema 7 no run has a code: a code to match matches nothing (no such column to ask).
  const bool codeColumn = d.hasUnitCode;
  if (query.sinceMs) sql += " AND started >= ?";
  if (query.untilMs) sql += " AND started < ?";
  if (!query.serial.empty()) sql += " AND (serial_2 = ? OR serial_1 = ?)";
  if (!query.unitCode.empty()) sql += codeColumn ? " AND unit_code = ?" : " AND 0 AND ? IS NULL";
  if (!query.unit.empty())
    sql += codeColumn ? " AND (serial_2 = ? OR serial_1 = ? OR unit_code = ?)" : " AND (serial_2 = ? OR serial_1 = ? OR ? IS NULL)";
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
  std::string serial, station, code, unit;
  if (query.sinceMs) q.Bind(++i, *query.sinceMs);
  if (query.untilMs) q.Bind(++i, *query.untilMs);
  if (!query.serial.empty()) {
    const std::string_view s = Utf8(query.serial, serial);
    q.BindText(++i, s);
    q.BindText(++i, s);
  }
  if (!query.unitCode.empty()) q.BindText(++i, Utf8(query.unitCode, code));
  if (!query.unit.empty()) {
    const std::string_view u = Utf8(query.unit, unit);
    for (int k = 0; k < 3; ++k) q.BindText(++i, u);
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
    run.unitCode.assign(q.Text(13));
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
  if (idOrPrefix.empty()) return std::nullopt;
  if (impl_->empty) {
    // Nothing saved: only kept runs can match.
    const Run* match = nullptr;
    for (const Run& r : impl_->kept) {
      if (r.runId.compare(0, idOrPrefix.size(), idOrPrefix) != 0) continue;
      if (r.runId == idOrPrefix) return r;
      if (match) {
        if (ambiguous) *ambiguous = true;
        return std::nullopt;
      }
      match = &r;
    }
    if (match) return *match;
    return std::nullopt;
  }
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
  for (const Run& r : impl_->kept)
    if (r.runId.compare(0, idOrPrefix.size(), idOrPrefix) == 0 && ids.size() < 2) ids.push_back(Q(r.runId));
  if (ids.empty()) return std::nullopt;
  if (ids.size() > 1 && ids[0] != prefix) {
    if (ambiguous) *ambiguous = true;
    return std::nullopt;
  }
  for (const Run& k : impl_->kept)
    if (Q(k.runId) == ids[0]) return k;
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
  const auto kept = static_cast<std::int64_t>(impl_->kept.size());
  if (impl_->empty) return kept;
  QSqlQuery q(impl_->db);
  if (!q.exec(QStringLiteral("SELECT count(*) FROM runs")) || !q.next()) {
    error = path_ + ": " + Describe(q.lastError());
    return std::nullopt;
  }
  return q.value(0).toLongLong() + kept;
}

std::optional<RecordStore::ChainCheck> RecordStore::VerifyChain(std::string& error, const ChainCheck* from) {
  ChainCheck check;
  if (from) {
    check.runs = from->runs;
    check.lastId = from->lastId;
    check.lastChain = from->lastChain;
  }
  if (impl_->empty) return check;
  if (!impl_->db.isOpen()) {
    error = Arg(translate("RecordStore", "%1：未打开"), {path_});
    return std::nullopt;
  }
  if (schemaVersion_ < kChainVersion) {
    error = Arg(translate("RecordStore", "%1：记录格式版本 %2 还没有哈希链（以写入方式打开一次即可补上）"),
                {path_, std::to_string(schemaVersion_)});
    return std::nullopt;
  }
  sqlite3* h = SqliteHandleOf(impl_->db);
  SqlStatement rows, events, judged;
  if (!rows.Prepare(h, StoredRunSql(schemaVersion_ >= kUnitCodeVersion)) || !events.Prepare(h, kStoredEventsSql) ||
      !judged.Prepare(h,
                      "SELECT j.readings, l.limits FROM judged j LEFT JOIN limit_sets l ON l.id = j.limit_set "
                      "WHERE j.started = ? AND j.run = ?")) {
    error = path_ + ": " + (!rows.Prepared() ? rows.Error() : !events.Prepared() ? events.Error() : judged.Error());
    return std::nullopt;
  }
  rows.Bind(1, check.lastId);
  std::string digest;
  SqlStatement::Step step;
  while ((step = rows.Next()) == SqlStatement::Step::Row) {
    if (!DigestStoredRun(rows, events, digest, error)) {
      error = path_ + ": " + error;
      return std::nullopt;
    }
    const std::string_view storedDigest = rows.Type(13) == SQLITE_BLOB ? rows.Blob(13) : std::string_view();
    const std::string_view storedChain = rows.Type(14) == SQLITE_BLOB ? rows.Blob(14) : std::string_view();
    std::string why;
    if (storedDigest.empty() || storedChain.empty())
      why = translate("RecordStore", "没有哈希（由不记哈希的程序写入）");
    else if (storedDigest != digest)
      why = translate("RecordStore", "内容与其哈希不符（运行被改动过）");
    else if (storedChain != ChainOf(check.lastChain, digest))
      why = translate("RecordStore", "与前一次运行的链不相接（运行被删除、插入或改动过）");
    if (why.empty()) {
      // What statistics read of it must be what it holds.
      const std::string_view channels = rows.Type(12) == SQLITE_BLOB ? rows.Blob(12) : std::string_view();
      judged.Bind(1, rows.Int(9));
      judged.Bind(2, rows.Int(0));
      const SqlStatement::Step j = judged.Next();
      if (j == SqlStatement::Step::Row && channels.size() == kRunChannels * kChannelBytes) {
        std::string limits, readings;
        for (std::size_t k = 0; k < kRunChannels; ++k) {
          const std::string_view channel = channels.substr(k * kChannelBytes, kChannelBytes);
          limits.append(channel.substr(4, kLimitBytes));
          readings.append(channel.substr(0, 2));
          readings.append(channel.substr(16, 4));
        }
        if (judged.Blob(0) != readings || judged.Blob(1) != limits)
          why = translate("RecordStore", "统计数据与运行不符（被改动过）");
      } else if (j == SqlStatement::Step::Failed) {
        error = path_ + ": " + judged.Error();
        return std::nullopt;
      } else {
        why = translate("RecordStore", "缺少统计数据");
      }
      judged.Reset();
    }
    if (!why.empty()) {
      check.broken = rows.Type(1) == SQLITE_TEXT ? std::string(rows.Text(1)) : "#" + std::to_string(rows.Int(0));
      check.brokenStartedMs = rows.Int(9);
      check.why = why;
      return check;
    }
    ++check.runs;
    check.lastId = rows.Int(0);
    check.lastChain.assign(storedChain);
  }
  if (step == SqlStatement::Step::Failed) {
    error = path_ + ": " + rows.Error();
    return std::nullopt;
  }
  return check;
}

}  // namespace sondrix::records
