// The record file: what its first bytes say (CheckRecordFile), opening it for reading or writing
// (creating it, bringing its schema up to date, taking in the fallback files), closing it, and why a
// write failed, told apart for the operator. The rest of the store is in the files named in
// RecordStoreInternal.h.
#include "RecordStore.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <cstring>
#include <filesystem>

#include "Fallback.h"
#include "RecordStoreInternal.h"
#include "SqliteStatement.h"
#include "Tr.h"
#include "Printable.h"

namespace sondrix::records {

namespace {

std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path) { return StdText(QFileInfo(QText(path)).absolutePath()); }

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

enum class HeaderRead { Whole, Short, Failed };

// The file's first bytes, read through SQLite's own file layer rather than a descriptor of ours.
// POSIX record locks belong to the process, and closing any descriptor of a file drops every one the
// process holds on it: a header read with open()/close() while another connection of this process
// has the record would silently release that connection's locks, and a second program closing the
// file would then take itself for the last one and delete the write-ahead log under it, runs and all.
// SQLite keeps a descriptor open until no connection of the process holds a lock on the file.
HeaderRead ReadHeaderThroughSqlite(const std::string& path, unsigned char (&header)[100]) {
  sqlite3* db = nullptr;
  HeaderRead result = HeaderRead::Failed;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file && file->pMethods) {
      const int rc = file->pMethods->xRead(file, header, static_cast<int>(sizeof header), 0);
      if (rc == SQLITE_OK)
        result = HeaderRead::Whole;
      else if (rc == SQLITE_IOERR_SHORT_READ)
        result = HeaderRead::Short;
    }
  }
  sqlite3_close_v2(db);
  return result;
}

}  // namespace

std::string StdText(const QString& s) { return s.toStdString(); }
QString QText(const std::string& s) { return QString::fromStdString(s); }

std::string SqlErrorText(const QSqlError& e) {
  std::string text = StdText(e.databaseText());
  if (text.empty()) text = StdText(e.text());
  if (text.empty()) text = translate("RecordStore", "未知的数据库错误");
  return text;
}

std::string_view StoredUtf8(const std::string& text, std::string& spare) {
  if (QByteArrayView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8())
    return text;
  spare = QString::fromStdString(text).toStdString();
  return spare;
}

QString NewConnectionName() {
  static std::atomic<int> next{0};
  return QStringLiteral("sondrix-records-%1").arg(next++);
}

std::string WhyGone(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (!Exists(folder))
    return Arg(translate("RecordStore", "%1：记录文件所在的文件夹 %2 已被移走或删除"), {Printable(path), Printable(folder)});
  if (!Exists(path)) return Arg(translate("RecordStore", "%1：记录文件已被移走或删除"), {Printable(path)});
  return Arg(translate("RecordStore", "%1：记录文件已被另一个文件替换"), {Printable(path)});
}

std::string WhyNotWritten(const std::string& path, const std::string& said) {
  const std::string folder = FolderOf(path);
  struct statvfs fs {};
  const bool haveFs = ::statvfs(folder.c_str(), &fs) == 0;
  const QString text = QText(said).toLower();
  std::string kind;
  if (!Exists(folder))
    kind = translate("RecordStore", "文件夹已被移走或删除");
  else if (haveFs && (fs.f_flag & ST_RDONLY))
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
  if (kind.empty()) return Printable(path) + ": " + said;
  return Arg(translate("RecordStore", "%1：%2（%3）"), {Printable(path), kind, said});
}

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
  if (!std::filesystem::is_regular_file(p, ec)) return refuse(Arg(translate("RecordStore", "%1 不是文件"), {Printable(path)}));
  // A rollback journal beside it: a program stopped while it created or changed the file (or is at
  // it now). The header says nothing sure until SQLite has rolled the change back.
  if (std::filesystem::file_size(path + "-journal", ec) > 0 && !ec) {
    check.kind = RecordFileCheck::Kind::Unsettled;
    return check;
  }
  ec.clear();
  const auto size = std::filesystem::file_size(p, ec);
  if (ec) return refuse(Arg(translate("RecordStore", "%1 无法读取：%2"), {Printable(path), ec.message()}));
  if (size == 0) {
    check.kind = RecordFileCheck::Kind::Empty;
    return check;
  }
  unsigned char header[100] = {};
  switch (ReadHeaderThroughSqlite(path, header)) {
    case HeaderRead::Whole:
      break;
    case HeaderRead::Short:
      return refuse(Arg(translate("RecordStore", "%1 不是 Sondrix 记录文件（不是 SQLite 数据库）"), {Printable(path)}));
    case HeaderRead::Failed:
      return refuse(Arg(translate("RecordStore", "%1 无法读取"), {Printable(path)}));
  }
  if (std::memcmp(header, "SQLite format 3", 16) != 0)
    return refuse(Arg(translate("RecordStore", "%1 不是 Sondrix 记录文件（不是 SQLite 数据库）"), {Printable(path)}));
  const unsigned pageField = (unsigned{header[16]} << 8) | header[17];
  const std::uint64_t pageSize = pageField == 1 ? 65536 : pageField;
  if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || size % pageSize != 0)
    return refuse(Arg(translate("RecordStore", "%1 已损坏（文件大小与其页大小不符）"), {Printable(path)}));
  const std::uint32_t appId = BigEndian32(header + 68);
  const std::uint32_t version = BigEndian32(header + 60);
  if (appId != kApplicationId) return refuse(Arg(translate("RecordStore", "%1 是其他程序的 SQLite 数据库，不是 Sondrix 记录文件"), {Printable(path)}));
  if (version == 0 || version > static_cast<std::uint32_t>(kLatestVersion))
    return refuse(Arg(translate("RecordStore", "%1 的记录格式版本为 %2，比本程序的 %3 新"),
                      {path, std::to_string(version), std::to_string(kLatestVersion)}));
  check.kind = RecordFileCheck::Kind::Sondrix;
  check.schemaVersion = static_cast<int>(version);
  return check;
}

RecordStore::RecordStore() : impl_(std::make_unique<Impl>()) {}

RecordStore::~RecordStore() { Close(); }

sqlite3* RecordStore::Handle() const { return impl_->db.isOpen() ? SqliteHandleOf(impl_->db) : nullptr; }

bool RecordStore::LeftItsPath(std::string& why) const {
  sqlite3* db = Handle();
  if (!db || impl_->readOnly) return false;
  int moved = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved == 0) return false;
  why = WhyGone(path_);
  return true;
}

bool RecordStore::IsOpen() const { return impl_->empty || impl_->db.isOpen(); }

void RecordStore::Close() {
  impl_->FinalizeStatements();
  // SQLite closes a file that left its path without a checkpoint, so its write-ahead log would stay
  // under the old name, and the next program to open a record made or put there would read that
  // other file's pages into it. The log goes into the file it belongs to first, and is emptied.
  if (std::string gone; LeftItsPath(gone))
    sqlite3_wal_checkpoint_v2(Handle(), "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (impl_->db.isValid()) {
    impl_->db.close();
    impl_->db = QSqlDatabase();
    QSqlDatabase::removeDatabase(impl_->name);
  }
  impl_->empty = false;
  impl_->kept.clear();
  schemaVersion_ = 0;
  impl_->hasUnitCode = false;
  impl_->hasFallbackMark = false;
  impl_->quarantined = 0;
  impl_->quarantinedIn.clear();
}

void RecordStore::LoadKeptRuns() {
  if (!HasFallbackRuns(path_)) return;
  FallbackRuns read = ReadFallbackRuns(path_);
  if (impl_->db.isOpen()) {
    // A run both kept and saved (taken in, its file left for an unreadable line) counts once.
    QSqlQuery q(impl_->db);
    q.prepare(QStringLiteral("SELECT 1 FROM runs WHERE run_id = ?"));
    std::erase_if(read.runs, [&](const Run& r) {
      q.bindValue(0, QText(r.runId));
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
      error = Arg(translate("RecordStore", "%1：上次写入被中断，需要以写入方式打开一次才能恢复：%2"), {Printable(path), why});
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
    const QString folder = QFileInfo(QText(path)).absolutePath();
    if (!MakeFolders(StdText(folder))) {
      error = Arg(translate("RecordStore", "无法为 %2 创建文件夹 %1"), {StdText(folder), path});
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
    impl_->name = NewConnectionName();
    impl_->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), impl_->name);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
    if (readOnly) options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    if (asImmutable) {
      options += QStringLiteral(";QSQLITE_OPEN_URI");
      impl_->db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(QText(path)).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                                QStringLiteral("?immutable=1"));
    } else {
      impl_->db.setDatabaseName(QText(path));
    }
    impl_->db.setConnectOptions(options);
    return impl_->db.open();
  };
  auto fail = [&](const std::string& why) {
    error = readOnly ? Printable(path) + ": " + why : WhyNotWritten(path, why);
    Close();
    return false;
  };
  // The same with the whole message already said.
  auto refused = [&](std::string message) {
    error = std::move(message);
    Close();
    return false;
  };
  if (!connect(immutable)) return fail(SqlErrorText(impl_->db.lastError()));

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
    const std::string said = SqlErrorText(q.lastError());
    const int code = q.lastError().nativeErrorCode().toInt() & 0xFF;
    const bool damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    if (!damaged) {
      // Not the file's fault: say what is in the way (a read-only folder or file system, a full disk).
      if (readOnly) return refused(Arg(translate("RecordStore", "%1：无法读取：%2"), {Printable(path), said}));
      return fail(said);
    }
    return refused(Arg(translate("RecordStore", "%1：已损坏或不是数据库：%2"), {Printable(path), said}));
  }
  int version = q.value(0).toInt();
  const std::int64_t appId = q.value(1).toLongLong();
  const int tables = q.value(2).toInt();
  q.finish();
  if (version > kLatestVersion)
    return refused(Arg(translate("RecordStore", "%1：记录格式版本为 %2，比本程序的 %3 新"),
                       {path, std::to_string(version), std::to_string(kLatestVersion)}));
  if (version == 0 && tables > 0) return refused(Arg(translate("RecordStore", "%1：这是其他程序的 SQLite 数据库，不是 Sondrix 记录文件"), {Printable(path)}));
  if (version > 0 && appId != static_cast<std::int64_t>(kApplicationId))
    return refused(Arg(translate("RecordStore", "%1：这是其他程序的 SQLite 数据库，不是 Sondrix 记录文件"), {Printable(path)}));

  if (!readOnly) {
    // A new file gets its schema in rollback-journal mode, so its header (application id, version)
    // is in the main file for the next program's first look; then write-ahead logging.
    if (!ApplyMigrations(impl_->db, version, kLatestVersion, error)) {
      const std::string why = error;
      return fail(why);
    }
    if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL"))) return fail(SqlErrorText(q.lastError()));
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
      return refused(Arg(translate("RecordStore", "%1：已损坏，缺少其中的表"), {Printable(path)}));
  }
  schemaVersion_ = version;
  impl_->hasUnitCode = version >= kUnitCodeVersion;
  impl_->hasFallbackMark = version >= kFallbackMarkVersion;
  q.finish();
  if (readOnly) {
    LoadKeptRuns();
    return true;
  }
  // Runs kept in a fallback file go in before any other, oldest first.
  std::string why;
  if (!TakeInFallback(*this, takenIn_, why)) {
    error = Arg(translate("RecordStore", "%1：暂存的运行未能存入：%2"), {Printable(path), why});
    Close();
    return false;
  }
  const QuarantineCount quarantine = CountQuarantined(path);
  impl_->quarantined = quarantine.lines;
  impl_->quarantinedIn = quarantine.where;
  return true;
}

}  // namespace sondrix::records
