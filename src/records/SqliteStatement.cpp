/*
 * Runs SQLite statements directly on the connection that Qt SQL owns. A statement goes through
 * Prepare, the binds, then Next or Run; the column readers need a Next that just returned Row. The
 * binds drop SQLite's result code, so a wrong index or a missing Reset goes unreported there.
 */
#include "SqliteStatement.h"

#include <sqlite3.h>

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <cstring>

namespace sondrix::records {

sqlite3* SqliteHandleOf(const QSqlDatabase& db) {
  if (!db.isOpen() || db.driver() == nullptr) return nullptr;
  const QVariant handle = db.driver()->handle();
  // The type name is checked because the cast below is valid only if the variant really stores a
  // sqlite3*; constData() points to that stored pointer, hence the extra dereference.
  if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(handle.constData());
}

SqlStatement::~SqlStatement() { Finalize(); }

bool SqlStatement::Prepare(sqlite3* db, std::string_view sql) {
  // Lets one object be prepared again without leaking its previous statement.
  Finalize();
  db_ = db;
  if (db == nullptr) {
    error_ = "no SQLite connection";
    return false;
  }
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) !=
      SQLITE_OK) {
    error_ = sqlite3_errmsg(db);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    return false;
  }
  return true;
}

// Clearing stmt_ makes a second call harmless, such as the destructor's after an explicit
// Finalize.
void SqlStatement::Finalize() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

void SqlStatement::Bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

void SqlStatement::BindText(int index, std::string_view utf8) {
  sqlite3_bind_text64(stmt_, index, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// A view with a null data pointer binds NULL, not an empty blob; a view of an empty std::string
// binds an empty blob.
void SqlStatement::BindBlob(int index, std::string_view bytes) {
  sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

void SqlStatement::BindNull(int index) { sqlite3_bind_null(stmt_, index); }

SqlStatement::Step SqlStatement::Next() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::Row;
  if (rc == SQLITE_DONE) return Step::Done;
  error_ = sqlite3_errmsg(db_);
  if (error_.empty()) error_ = sqlite3_errstr(rc);
  return Step::Failed;
}

bool SqlStatement::Run() {
  Step s;
  while ((s = Next()) == Step::Row) {
  }
  // Keeps the bound values, unlike Reset(). Next() has already saved the error text.
  sqlite3_reset(stmt_);
  return s == Step::Done;
}

void SqlStatement::Reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset alone keeps the old values; once cleared, a parameter not bound again reads as
  // NULL.
  sqlite3_clear_bindings(stmt_);
}

bool SqlStatement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

int SqlStatement::Type(int column) const { return sqlite3_column_type(stmt_, column); }

double SqlStatement::Real(int column) const { return sqlite3_column_double(stmt_, column); }

std::int64_t SqlStatement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string_view SqlStatement::Text(int column) const {
  // The text is fetched before its size, since this call may convert the value and so change the
  // byte count.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::string_view SqlStatement::Blob(int column) const {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  // SQLite gives a null pointer for an empty blob as well as for NULL; IsNull() tells them apart.
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

int SqlStatement::Changes() const { return sqlite3_changes(db_); }

// Kept per connection, not per statement, so read it before another INSERT runs there.
std::int64_t SqlStatement::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

}  // namespace sondrix::records
