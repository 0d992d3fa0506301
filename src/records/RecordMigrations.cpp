// The record file's schema: the numbered migrations (Qt resources under :/records/migrations),
// applied in order, each in its own transaction with PRAGMA user_version, so a program stopped
// half-way leaves a file at one version or the next, never between; a file made at an older version
// for tests. The store's thread (the connection's).
#include <sqlite3.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <algorithm>

#include "RecordStoreInternal.h"
#include "SqliteStatement.h"
#include "Tr.h"

namespace sondrix::records {

namespace {

// The migrations, in order; the file name's number is the schema version it brings.
constexpr const char* kMigrations[] = {
    ":/records/migrations/0001_runs.sql",
    ":/records/migrations/0002_lookups.sql",
    ":/records/migrations/0003_line_outbox.sql",
    ":/records/migrations/0004_judged.sql",
    ":/records/migrations/0005_serial_issues.sql",
    ":/records/migrations/0006_chain.sql",
    ":/records/migrations/0007_unit_code.sql",
    ":/records/migrations/0008_from_fallback.sql",
    ":/records/migrations/0009_ledger_chain.sql",
};
static_assert(std::size(kMigrations) == kLatestVersion, "one migration per schema version");

}  // namespace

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
      error = SqlErrorText(q.lastError());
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
      if (ok && v == kLedgerChainVersion) ok = ChainExistingIssues(SqliteHandleOf(db), error);
      if (ok && v == 1) ok = q.exec(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId));
      if (ok) ok = q.exec(QStringLiteral("PRAGMA user_version = %1").arg(v));
      if (!ok && error.empty()) error = SqlErrorText(q.lastError());
    }
    if (!ok || !q.exec(QStringLiteral("COMMIT"))) {
      if (ok) error = SqlErrorText(q.lastError());
      q.exec(QStringLiteral("ROLLBACK"));
      return false;
    }
  }
  return true;
}

int RecordStore::LatestSchemaVersion() { return kLatestVersion; }

bool RecordStore::CreateAtVersion(const std::string& path, int version, std::string& error) {
  const QString name = NewConnectionName();
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(QText(path));
    if (!db.open()) {
      error = SqlErrorText(db.lastError());
    } else {
      ok = ApplyMigrations(db, 0, std::min(version, kLatestVersion), error);
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

}  // namespace sondrix::records
