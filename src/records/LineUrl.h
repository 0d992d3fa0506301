#pragma once
// Where the line server is: `postgresql://USER@HOST:PORT/DB`, with libpq's TLS and time-out settings
// as query parameters (`?sslmode=verify-full&connect_timeout=5`). A password has no place here: a
// command line shows in the process list, so a URL that carries one is refused, and libpq finds the
// password in its own places (PGPASSFILE or ~/.pgpass, PGPASSWORD). Plain functions, no Qt, any thread.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sondrix::records {

struct LineUrl {
  std::string user;       // empty: libpq's default (PGUSER, then the login name)
  std::string host;       // a name, an IPv4 address or an IPv6 address without its brackets
  int port = 5432;
  std::string database;
  // libpq connection settings other than the above, in the order given; only names and values that
  // ParseLineUrl accepted (see there), so they can be handed to libpq as they stand.
  std::vector<std::pair<std::string, std::string>> settings;

  // The URL without its settings, for messages: postgresql://USER@HOST:PORT/DB. Never holds a
  // credential (there is none to hold).
  std::string Display() const;
  // The settings as libpq connection options "name=value", separated by ';' (the form Qt's
  // PostgreSQL driver takes), with application_name and a connect time-out when not given.
  std::string ConnectOptions() const;
};

// Parses a line URL. Accepts the schemes postgresql:// and postgres://, a user name, a host (name,
// IPv4, or [IPv6]), an optional port (default 5432), a database name (required), and the settings
// sslmode, sslrootcert, sslcert, sslkey, sslcrl and connect_timeout. User and database may be
// percent-encoded. On failure gives nothing and one line in *error that never repeats the URL's text
// (it might hold a password).
std::optional<LineUrl> ParseLineUrl(std::string_view text, std::string* error);

// The line server a program runs with, as both programs choose it: `option` (the value of --line,
// when given) before `environment` (SONDRIX_LINE's value; null or empty when unset). "none", or
// neither, means no line server; an empty --line is a URL like any other (and refused). A URL that
// ParseLineUrl refuses gives no URL and its one line.
struct LineChoice {
  std::optional<LineUrl> url;
  std::string error;  // not empty: the URL was refused (never repeats it)
  bool fromEnvironment = false;  // the text came from SONDRIX_LINE
};
LineChoice ChooseLineUrl(const std::optional<std::string>& option, const char* environment);

}  // namespace sondrix::records
