// The line outbox: the runs saved while a line server is set (QueueForLine), waiting in the record
// file until the server holds them. The uploader (src/line) reads it oldest first and names the runs
// it delivered. A run goes in within its save's own transaction (RecordWrites.cpp), so no run saved
// while the line is set is missing from it. The store's thread.
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include "RecordStoreInternal.h"
#include "Tr.h"
#include "Printable.h"

namespace sondrix::records {

void RecordStore::QueueForLine(bool on) { impl_->queueForLine = on; }

std::optional<std::vector<std::string>> RecordStore::LineOutbox(int limit, std::string& error) {
  std::vector<std::string> ids;
  if (impl_->empty) return ids;
  if (!impl_->db.isOpen()) {
    error = Arg(translate("RecordStore", "%1：未打开"), {Printable(path_)});
    return std::nullopt;
  }
  QSqlQuery q(impl_->db);
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT run_id FROM line_outbox ORDER BY queued, rowid LIMIT ?"));
  q.bindValue(0, limit > 0 ? limit : -1);
  if (!q.exec()) {
    error = Printable(path_) + ": " + SqlErrorText(q.lastError());
    return std::nullopt;
  }
  while (q.next()) ids.push_back(StdText(q.value(0).toString()));
  return ids;
}

std::optional<std::int64_t> RecordStore::CountLineOutbox(std::string& error) {
  if (impl_->empty) return 0;
  if (!impl_->db.isOpen()) {
    error = Arg(translate("RecordStore", "%1：未打开"), {Printable(path_)});
    return std::nullopt;
  }
  QSqlQuery q(impl_->db);
  if (!q.exec(QStringLiteral("SELECT count(*) FROM line_outbox")) || !q.next()) {
    error = Printable(path_) + ": " + SqlErrorText(q.lastError());
    return std::nullopt;
  }
  return q.value(0).toLongLong();
}

bool RecordStore::LineUploaded(const std::vector<std::string>& runIds, std::string& error) {
  if (runIds.empty()) return true;
  if (!impl_->db.isOpen() || impl_->readOnly) {
    error = Arg(translate("RecordStore", "%1：未以写入方式打开"), {Printable(path_)});
    return false;
  }
  QSqlQuery q(impl_->db);
  if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
    error = Printable(path_) + ": " + SqlErrorText(q.lastError());
    return false;
  }
  QSqlQuery del(impl_->db);
  del.prepare(QStringLiteral("DELETE FROM line_outbox WHERE run_id = ?"));
  for (const std::string& id : runIds) {
    del.bindValue(0, QText(id));
    if (!del.exec()) {
      error = Printable(path_) + ": " + SqlErrorText(del.lastError());
      q.exec(QStringLiteral("ROLLBACK"));
      return false;
    }
  }
  if (!q.exec(QStringLiteral("COMMIT"))) {
    error = Printable(path_) + ": " + SqlErrorText(q.lastError());
    q.exec(QStringLiteral("ROLLBACK"));
    return false;
  }
  return true;
}

}  // namespace sondrix::records
