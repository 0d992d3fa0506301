/*
 * Tests the rules for addressing the PostgreSQL server: which URLs are accepted, what connection
 * string they give, and how a command-line option ranks against an environment variable. Two
 * table-driven suites pass each row through ParseLineUrl, one comparing the parts and
 * ConnectOptions() exactly, the other checking that a refusal gives its reason without leaking the
 * text. The plain tests after them cover ChooseLineTimeout, Display and ChooseLineUrl, with loops
 * over local tables where there are many cases. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "LineUrl.h"

namespace sondrix::records {
namespace {

// One accepted URL with the parts it must give. An empty user means that the URL names none, and
// port is 5432 wherever the text leaves it out. The name becomes part of the test's name, so
// GoogleTest needs it unique in the suite and made of letters, digits and underscores.
struct GoodUrl {
  const char* name;
  const char* text;
  const char* user;
  const char* host;
  int port;
  const char* database;
  const char* options;  // ConnectOptions()
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the struct's
// namespace. Without it a failing row would be printed as raw bytes, which here are mostly
// pointers.
void PrintTo(const GoodUrl& c, std::ostream* os) { *os << c.text; }

class LineUrlAccepted : public ::testing::TestWithParam<GoodUrl> {};

TEST_P(LineUrlAccepted, GivesItsParts) {
  const GoodUrl& c = GetParam();
  std::string error;
  const std::optional<LineUrl> url = ParseLineUrl(c.text, &error);
  // Has to be an ASSERT: it leaves the test on a refusal, before the lines below dereference an
  // empty optional.
  ASSERT_TRUE(url) << error;
  EXPECT_EQ(url->user, c.user);
  EXPECT_EQ(url->host, c.host);
  EXPECT_EQ(url->port, c.port);
  EXPECT_EQ(url->database, c.database);
  // Compared as a whole, so the order and the separators count too. TLS settings stand between
  // options and connect_timeout, and a connect_timeout=10 in the URL takes the place of the
  // default 5 instead of being added as a second entry.
  EXPECT_EQ(url->ConnectOptions(), c.options);
}

// The rows also pin the decoding: "qa%20team" gives the user "qa team", "line%2D1" the database
// "line-1", and "[::1]" the host "::1" without its brackets.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineUrlAccepted,
    ::testing::Values(
        GoodUrl{"full", "postgresql://line@db.example:6543/production", "line", "db.example", 6543, "production",
                "application_name=sondrix;options='-c statement_timeout=5000';connect_timeout=5;tcp_user_timeout=5000"},
        GoodUrl{"short_scheme_default_port", "postgres://line@10.0.0.7/records", "line", "10.0.0.7", 5432, "records",
                "application_name=sondrix;options='-c statement_timeout=5000';connect_timeout=5;tcp_user_timeout=5000"},
        GoodUrl{"no_user", "postgresql://localhost:5433/line", "", "localhost", 5433, "line",
                "application_name=sondrix;options='-c statement_timeout=5000';connect_timeout=5;tcp_user_timeout=5000"},
        GoodUrl{"ipv6", "postgresql://line@[::1]:5432/line", "line", "::1", 5432, "line",
                "application_name=sondrix;options='-c statement_timeout=5000';connect_timeout=5;tcp_user_timeout=5000"},
        GoodUrl{"percent_encoded", "postgresql://qa%20team@h/line%2D1", "qa team", "h", 5432, "line-1",
                "application_name=sondrix;options='-c statement_timeout=5000';connect_timeout=5;tcp_user_timeout=5000"},
        GoodUrl{"tls", "postgresql://line@h/db?sslmode=verify-full&sslrootcert=/etc/ssl/line-ca.pem", "line", "h",
                5432, "db",
                "application_name=sondrix;options='-c statement_timeout=5000';sslmode=verify-full;sslrootcert=/etc/ssl/line-ca.pem;connect_timeout=5;"
                "tcp_user_timeout=5000"},
        GoodUrl{"own_timeout", "postgresql://line@h/db?connect_timeout=10", "line", "h", 5432, "db",
                "application_name=sondrix;options='-c statement_timeout=5000';connect_timeout=10;tcp_user_timeout=5000"}),
    [](const ::testing::TestParamInfo<GoodUrl>& info) { return std::string(info.param.name); });

struct BadUrl {
  const char* name;
  const char* text;
  const char* says;  // part of the one-line error
};

// Prints the name and not the URL, which keeps the sample password of some rows out of the test
// output.
void PrintTo(const BadUrl& c, std::ostream* os) { *os << c.name; }

class LineUrlRefused : public ::testing::TestWithParam<BadUrl> {};

// The error never repeats the URL: whatever the operator typed after a ':' might be a password.
TEST_P(LineUrlRefused, SaysWhyWithoutRepeatingTheUrl) {
  const BadUrl& c = GetParam();
  std::string error;
  EXPECT_FALSE(ParseLineUrl(c.text, &error));
  // The error starts empty, so this also fails when a URL is refused without a reason.
  EXPECT_NE(error.find(c.says), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  // Some rows carry this word where no password belongs, such as the database in "other_scheme"
  // and the port in "port_not_a_number", so refusals that have nothing to do with passwords are
  // held to the same silence.
  EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

// Several rows pass only if the password check looks at decoded text: "line%3As3cret" becomes
// "line:s3cret", "pass%77ord" becomes "password", and "line%20password%3Ds3cret" becomes "line
// password=s3cret", a setting of its own in a libpq connection string. Ports 0 and 65536 lie just
// outside the range 1 to 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineUrlRefused,
    ::testing::Values(
        BadUrl{"password", "postgresql://line:s3cret@db:5432/line", "holds a password"},
        BadUrl{"empty_password", "postgresql://line:@db/line", "holds a password"},
        BadUrl{"password_with_at", "postgresql://line:s3cret@x@db/line", "holds a password"},
        BadUrl{"password_setting", "postgresql://line@db/line?password=s3cret", "holds a password"},
        // Every other form that hands libpq a password, or shows one in the process list.
        BadUrl{"password_percent_encoded", "postgresql://line%3As3cret@db/line", "holds a password"},
        BadUrl{"password_percent_encoded_lower", "postgresql://line%3as3cret@db/line", "holds a password"},
        BadUrl{"password_setting_encoded_name", "postgresql://line@db/line?pass%77ord=s3cret", "holds a password"},
        BadUrl{"password_setting_upper_case", "postgresql://line@db/line?PASSWORD=s3cret", "holds a password"},
        BadUrl{"password_in_database", "postgresql://line@db/line%20password%3Ds3cret", "holds a password"},
        BadUrl{"password_in_database_blanks", "postgresql://line@db/line%20PassWord%20%3D%20s3cret", "holds a password"},
        BadUrl{"password_in_user", "postgresql://line%20password%3Ds3cret@db/line", "holds a password"},
        BadUrl{"passfile_in_database", "postgresql://line@db/line%20passfile%3D/tmp/s3cret", "holds a password"},
        BadUrl{"passfile_setting", "postgresql://line@db/line?passfile=/tmp/s3cret", "holds a password"},
        BadUrl{"other_scheme", "mysql://line@db/s3cret", "must start with postgresql://"},
        BadUrl{"no_database", "postgresql://line@db:5432", "names no database"},
        BadUrl{"empty_database", "postgresql://line@db:5432/", "names no database"},
        BadUrl{"port_zero", "postgresql://line@db:0/line", "bad port"},
        BadUrl{"port_too_big", "postgresql://line@db:65536/line", "bad port"},
        BadUrl{"port_not_a_number", "postgresql://line@db:s3cret/line", "bad port"},
        BadUrl{"empty_port", "postgresql://line@db:/line", "bad port"},
        BadUrl{"no_host", "postgresql://line@/line", "host"},
        BadUrl{"host_with_blank", "postgresql://line@db host/line", "host"},
        BadUrl{"host_injecting", "postgresql://line@db'password=s3cret/line", "host"},
        BadUrl{"unknown_setting", "postgresql://line@db/line?options=-c%20x", "unknown setting options"},
        BadUrl{"bad_sslmode", "postgresql://line@db/line?sslmode=sometimes", "bad value for sslmode"},
        BadUrl{"path_injecting", "postgresql://line@db/line?sslrootcert=/a%20host=evil", "bad value for sslrootcert"},
        BadUrl{"broken_escape", "postgresql://line@db/line%2", "bad database name"},
        BadUrl{"zero_byte", "postgresql://li%00ne@db/line", "bad user name"},
        BadUrl{"database_with_slash", "postgresql://line@db/a/b", "bad database name"}),
    [](const ::testing::TestParamInfo<BadUrl>& info) { return std::string(info.param.name); });

// The statement time-out both programs take: --line-timeout before SONDRIX_LINE_TIMEOUT, in seconds.
TEST(LineUrl, TimeoutTakesTheOptionBeforeTheEnvironment) {
  const std::optional<std::string> none;
  // An empty environment value counts as unset and gives the default. "0.5" beside an environment
  // of "2" gives 500 ms, so the option wins, and "1.25" gives 1250 ms. 600 s is accepted and 601 s
  // refused, as is 0.05 s at the low end. A sign, an exponent or a bare trailing point is refused
  // too.
  const struct {
    std::optional<std::string> option;
    const char* environment;
    int ms;  // -1: refused
  } cases[] = {
      {none, nullptr, kDefaultLineTimeoutMs}, {none, "", kDefaultLineTimeoutMs}, {none, "2", 2000},
      {std::string("0.5"), "2", 500},         {std::string("1.25"), nullptr, 1250}, {std::string("600"), nullptr, 600000},
      {std::string("0.05"), nullptr, -1},     {std::string("601"), nullptr, -1},    {std::string("1."), nullptr, -1},
      {std::string("-1"), nullptr, -1},       {std::string("1e3"), nullptr, -1},    {none, "soon", -1},
  };
  for (const auto& c : cases) {
    // Labels a failure with the text that decides the row: the option, else the environment, else
    // "<unset>".
    SCOPED_TRACE(c.option.value_or(c.environment ? c.environment : "<unset>"));
    std::string error;
    const std::optional<int> ms = ChooseLineTimeout(c.option, c.environment, &error);
    if (c.ms < 0) {
      EXPECT_FALSE(ms);
      // The error has to name the source of the refused value: "soon" comes from the environment,
      // so the variable is named and not the option.
      EXPECT_NE(error.find(c.option ? "--line-timeout" : "SONDRIX_LINE_TIMEOUT"), std::string::npos) << error;
    } else {
      ASSERT_TRUE(ms) << error;
      EXPECT_EQ(*ms, c.ms);
    }
  }
  std::string error;
  LineUrl url = *ParseLineUrl("postgresql://line@h/db", &error);
  // ConnectOptions() derives three limits from this one field. statement_timeout and
  // tcp_user_timeout take the milliseconds as they are, while connect_timeout is in whole seconds:
  // 5000 gives 5 in the table above, and 500 gives 2 here, not 0, which libpq takes as no limit.
  url.timeoutMs = 500;
  EXPECT_EQ(url.ConnectOptions(),
            "application_name=sondrix;options='-c statement_timeout=500';connect_timeout=2;tcp_user_timeout=500");
}

TEST(LineUrl, DisplayShowsWhereWithoutSettings) {
  std::string error;
  const std::optional<LineUrl> url = ParseLineUrl("postgresql://line@[fe80::1]:6000/db?sslmode=require", &error);
  ASSERT_TRUE(url) << error;
  // The brackets have to be put back, since the parsed host is kept without them and the port
  // could not be told from an IPv6 address otherwise. The query part is dropped.
  EXPECT_EQ(url->Display(), "postgresql://line@[fe80::1]:6000/db");
}

// Both programs choose their line server by this one rule: --line before SONDRIX_LINE, "none" for
// no line at all (also to switch off a line the environment names).
TEST(LineUrl, ChoiceTakesTheOptionBeforeTheEnvironment) {
  const std::optional<std::string> none;
  const struct {
    const char* name;
    // Absent and empty differ here: without an option the environment decides, but an empty option
    // is a URL that was given and is refused. An empty environment value counts as absent.
    std::optional<std::string> option;
    const char* environment;
    const char* database;  // of the URL chosen; null: no line server
    const char* error;     // part of the refusal; null: none
    // Tells which source decided, also when the outcome is "none" or a refusal. It stays false
    // when neither source holds anything.
    bool fromEnvironment;
  } cases[] = {
      {"neither", none, nullptr, nullptr, nullptr, false},
      {"empty_environment", none, "", nullptr, nullptr, false},
      {"environment", none, "postgresql://line@db/env", "env", nullptr, true},
      {"option_wins", std::string("postgresql://line@db/opt"), "postgresql://line@db/env", "opt", nullptr, false},
      {"option_none_switches_the_environment_off", std::string("none"), "postgresql://line@db/env", nullptr, nullptr,
       false},
      {"environment_none", none, "none", nullptr, nullptr, true},
      {"option_with_password", std::string("postgresql://line:s3cret@db/opt"), nullptr, nullptr, "holds a password",
       false},
      {"environment_with_password", none, "postgresql://line:s3cret@db/env", nullptr, "holds a password", true},
      {"empty_option", std::string(""), "postgresql://line@db/env", nullptr, "must start with postgresql://", false},
      {"bad_option_not_replaced_by_the_environment", std::string("postgresql://line@db"), "postgresql://line@db/env",
       nullptr, "names no database", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LineChoice choice = ChooseLineUrl(c.option, c.environment);
    EXPECT_EQ(choice.fromEnvironment, c.fromEnvironment);
    if (c.database) {
      ASSERT_TRUE(choice.url);
      EXPECT_EQ(choice.url->database, c.database);
    } else {
      // No URL has two meanings, told apart by the error checked below: empty when no server is
      // wanted, filled when the text was refused.
      EXPECT_FALSE(choice.url);
    }
    if (c.error) {
      EXPECT_NE(choice.error.find(c.error), std::string::npos) << choice.error;
      EXPECT_EQ(choice.error.find("s3cret"), std::string::npos) << choice.error;
    } else {
      EXPECT_EQ(choice.error, "");
    }
  }
}

}  // namespace
}  // namespace sondrix::records
