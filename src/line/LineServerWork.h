#pragma once
// What the parts of LineServer share, and nothing else includes: the connection's own state, the
// one way every call reaches the server (WithConnection, QueryFault) and small conversions. The
// connection, the schema and `line init` are in LineServer.cpp, runs and their hash chains in
// LineServerRuns.cpp, serial numbers in LineServerSerials.cpp.
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringDecoder>
#include <QTimeZone>
#include <QVariant>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "LineServer.h"

namespace sondrix::records {

struct LineServer::Impl {
  QString name;
  bool driver = false;
  // Kept prepared for the connection's life; reset before it closes.
  std::optional<QSqlQuery> upload;
  std::optional<QSqlQuery> allocate;

  QSqlDatabase Db() const { return QSqlDatabase::database(name, false); }
};

namespace linework {

inline QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string S(const QString& text) { return text.toStdString(); }

inline std::string UtcText(std::int64_t ms) {
  return S(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODate));
}

inline bool IsUtf8(std::string_view text) {
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  (void)decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  return !decoder.hasError();
}

inline QVariant NullableMs(std::int64_t ms) {
  return ms == 0 ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(static_cast<qlonglong>(ms));
}

inline LineStatus Fault(LineFault fault, std::string message) { return LineStatus{fault, std::move(message)}; }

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

// libpq's message as one line, without the prefixes that repeat what our own line says.
std::string Detail(const QSqlError& error);

// Runs `work` on an open connection. When the connection turns out to be gone and it was not opened
// by this very call, it is opened again and the work tried once more: a server that restarted since
// the last call costs nothing but a reconnect. Every piece of work here may be repeated safely.
LineStatus WithConnection(LineServer& server, const std::function<LineStatus(bool* lost)>& work);

// The fault of a statement that failed: the connection lost (*lost set, so WithConnection tries
// again), the statement time-out, or a refusal. `what`: the work that failed, in the chosen language.
LineStatus QueryFault(const LineUrl& url, const std::string& what, const QSqlError& error, bool* lost);

}  // namespace linework
}  // namespace sondrix::records
