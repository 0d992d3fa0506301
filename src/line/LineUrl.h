#pragma once
// Where the line server is: `postgresql://USER@HOST:PORT/DB`, with libpq's TLS and time-out settings
// as query parameters (`?sslmode=verify-full&connect_timeout=5`). A password has no place here: a
// command line shows in the process list, so a URL that carries one in any form (user:pw@, the same
// percent-encoded, a password= setting, or one smuggled into the user or database name) is refused
// without repeating it, and libpq finds the password in its own places (PGPASSFILE or ~/.pgpass,
// PGPASSWORD). Plain functions, no Qt, any thread.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sondrix::records {

inline constexpr int kDefaultLineTimeoutMs = 5000;
inline constexpr int kMinLineTimeoutMs = 100;
inline constexpr int kMaxLineTimeoutMs = 600000;

struct LineUrl {
  std::string user;       // empty: libpq's default (PGUSER, then the login name)
  std::string host;       // a name, an IPv4 address or an IPv6 address without its brackets
  int port = 5432;
  std::string database;
  // libpq connection settings other than the above, in the order given; only names and values that
  // ParseLineUrl accepted (see there), so they can be handed to libpq as they stand.
  std::vector<std::pair<std::string, std::string>> settings;
  // How long one statement may take on the server (a lock held, a slow server), and the basis of
  // the connect and TCP time-outs; not part of the URL's text (--line-timeout, SONDRIX_LINE_TIMEOUT).
  int timeoutMs = kDefaultLineTimeoutMs;

  // The URL without its settings, for messages: postgresql://USER@HOST:PORT/DB. Never holds a
  // credential (there is none to hold).
  std::string Display() const;
  // The settings as libpq connection options "name=value", separated by ';' (the form Qt's
  // PostgreSQL driver takes), with application_name, the statement time-out, a TCP time-out (a
  // silent network ends the connection rather than holding it) and a connect time-out when not given.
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

// The statement time-out in seconds as both programs take it (--line-timeout, else
// SONDRIX_LINE_TIMEOUT; a decimal number, 0.1..600); kDefaultLineTimeoutMs when neither is given.
// Nothing, with one line in *error, when the text is not such a number.
std::optional<int> ChooseLineTimeout(const std::optional<std::string>& option, const char* environment,
                                     std::string* error);

}  // namespace sondrix::records
