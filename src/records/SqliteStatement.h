#pragma once
// The SQLite handle under a Qt SQL connection, for the record store's hot paths (saving runs,
// reading many of them), where Qt SQL's per-value conversions (QVariant, UTF-16) cost more than
// the database's own work. Qt SQL stays the owner of the connection: it opens and closes it, sets
// the busy time-out and runs the migrations. Debian's Qt SQLite driver is built against the system
// libsqlite3, the library linked here, so the handle is valid for these calls.
//
// Threading: as the connection, the thread that opened it. A statement must be destroyed before
// the connection closes (SQLite refuses to close a handle with statements left).
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;
class QSqlDatabase;

namespace sondrix::records {

// Null when the connection is not open or its driver is not SQLite.
sqlite3* SqliteHandleOf(const QSqlDatabase& db);

class SqlStatement {
 public:
  SqlStatement() = default;
  ~SqlStatement();
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  // False (and Error() says why) when the text does not compile.
  bool Prepare(sqlite3* db, std::string_view sql);
  bool Prepared() const { return stmt_ != nullptr; }
  void Finalize();

  // Parameters count from 1, as in the SQL text's order of "?". Texts and blobs are copied.
  void Bind(int index, std::int64_t value);
  void BindText(int index, std::string_view utf8);
  void BindBlob(int index, std::string_view bytes);
  void BindNull(int index);

  enum class Step { Row, Done, Failed };
  // The next row. After Failed, Error() says why; the statement must be Reset() before its next use.
  Step Next();
  // Steps to the end and resets; true when it ran without error.
  bool Run();
  // Back to the start with no values bound.
  void Reset();

  bool IsNull(int column) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL: as stored, when asked
  // before any other accessor of the column.
  int Type(int column) const;
  double Real(int column) const;
  std::int64_t Int(int column) const;
  // Valid until the next step or reset.
  std::string_view Text(int column) const;
  std::string_view Blob(int column) const;

  // Rows the last INSERT, UPDATE or DELETE of the connection changed.
  int Changes() const;
  std::int64_t LastInsertRowId() const;
  const std::string& Error() const { return error_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string error_;
};

}  // namespace sondrix::records
