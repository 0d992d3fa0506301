/*
 * Turns the text of a line server address into a LineUrl, and a LineUrl into the option string for
 * Qt's PostgreSQL driver. ChooseLineUrl picks the text from the option or the environment and
 * ParseLineUrl cuts it into user, host, port, database and settings, decoding the percent-escapes
 * in all but host and port. The settings are held to a fixed list with a check for each value;
 * ConnectOptions relies on this, since it joins them without quoting. A password found in the user
 * part, the database name or the settings gets its own message, which does not repeat the text.
 * ChooseLineTimeout reads the time-out by the same precedence.
 */
#include "LineUrl.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "Tr.h"

namespace sondrix::records {

namespace {

std::string PasswordRefused() {
  return translate("LineUrl",
                   "含有密码，而密码会显示在进程列表中；请把它放进 ~/.pgpass（或 PGPASSFILE 指定的文件）或 PGPASSWORD 中");
}

// Returns false in every case so that a parser can end with `return Fail(...)`. `error` may be
// null when the caller does not want the text.
bool Fail(std::string* error, std::string text) {
  if (error) *error = Arg(translate("LineUrl", "线服务器地址：%1"), {text});
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; a zero byte or a broken escape is refused (libpq cannot take either).
bool Decode(std::string_view in, std::string* out) {
  // Cleared first, so decoding twice into the same string is harmless. After a failure `out` holds
  // the part decoded so far and must not be used.
  out->clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out->push_back(in[i]);
      continue;
    }
    // Both digits must be present: in "a%4" the '%' is at 1 and the size is 3, so 1 + 2 >= 3
    // refuses it.
    if (i + 2 >= in.size()) return false;
    const int hi = HexDigit(in[i + 1]);
    const int lo = HexDigit(in[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
    // For example %2F gives 2 * 16 + 15 = 47, a '/'.
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A name that would carry a password into libpq's connection string: "password=" (or "passfile=")
// anywhere in it, blanks allowed around the '=' as libpq allows them.
bool SmugglesPassword(std::string_view decoded) {
  const std::string text = Lower(decoded);
  for (std::string_view key : {std::string_view("password"), std::string_view("passfile")}) {
    // Goes on after a hit that has no '=' behind it, so "password password=x" is caught at the
    // second word.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      std::size_t i = at + key.size();
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      if (i < text.size() && text[i] == '=') return true;
    }
  }
  return false;
}

// '%' is not among these, so an escape in a host name is refused, not decoded.
bool HostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// The dot admits an IPv4 tail such as ::ffff:10.0.0.1. This checks characters only, not whether
// the address is well formed.
bool Ipv6Char(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// A path for a TLS file: handed to libpq inside its connection string, where a blank, a quote or a
// ';' (Qt's option separator) would end the value and start another setting.
bool PathChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' || c == '_' ||
         c == '~' || c == '+' || c == ',' || c == '@';
}

// A setting the address may carry, and the test its decoded value must pass.
struct SettingRule {
  std::string_view name;
  bool (*valid)(std::string_view value);
};

// Compared exactly, so "Require" is refused.
bool ValidSslMode(std::string_view v) {
  static constexpr std::array<std::string_view, 6> modes{"disable", "allow", "prefer", "require", "verify-ca",
                                                         "verify-full"};
  return std::find(modes.begin(), modes.end(), v) != modes.end();
}
bool ValidPath(std::string_view v) { return !v.empty() && std::all_of(v.begin(), v.end(), PathChar); }
// Digits only, at most five of them; a sign, a blank or a decimal point is refused.
bool ValidSeconds(std::string_view v) {
  return !v.empty() && v.size() <= 5 && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::array<SettingRule, 6> kSettings{{
    {"sslmode", ValidSslMode},
    {"sslrootcert", ValidPath},
    {"sslcert", ValidPath},
    {"sslkey", ValidPath},
    {"sslcrl", ValidPath},
    {"connect_timeout", ValidSeconds},
}};

// Reads name=value items separated by '&' and appends them to url->settings in their order,
// stopping at the first bad one. Empty items, as in "a=b&&c=d", are skipped.
bool ParseSettings(std::string_view query, LineUrl* url, std::string* error) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (item.empty()) continue;
    // Split at the first '=' before decoding, so an encoded %3D stays part of the name or value.
    const std::size_t eq = item.find('=');
    std::string name;
    std::string value;
    if (eq == std::string_view::npos || !Decode(item.substr(0, eq), &name) || !Decode(item.substr(eq + 1), &value))
      return Fail(error, translate("LineUrl", "“?”之后的设置不是 name=value 的形式"));
    // Comes before the list lookup, so that a password setting in any letter case gets the message
    // on where to put it, not the one about unknown settings.
    if (Lower(name) == "password" || Lower(name) == "passfile" || SmugglesPassword(value))
      return Fail(error, PasswordRefused());
    const auto rule = std::find_if(kSettings.begin(), kSettings.end(),
                                   [&](const SettingRule& r) { return r.name == name; });
    // An unknown name is repeated in the message only if it is made of lower-case letters and
    // underscores; anything else gets the general text.
    const bool plainName = std::all_of(name.begin(), name.end(), [](char c) {
      return std::islower(static_cast<unsigned char>(c)) || c == '_';
    });
    if (rule == kSettings.end())
      return Fail(error, plainName && !name.empty() ? Arg(translate("LineUrl", "未知设置 %1（已知的有：sslmode、sslrootcert、sslcert、"
                                                                              "sslkey、sslcrl、connect_timeout）"),
                                                          {name})
                                                    : translate("LineUrl", "“?”之后有未知设置"));
    if (!rule->valid(value)) return Fail(error, Arg(translate("LineUrl", "%1 的值无效"), {name}));
    url->settings.emplace_back(std::move(name), std::move(value));
  }
  return true;
}

}  // namespace

std::string LineUrl::Display() const {
  std::string text = "postgresql://";
  if (!user.empty()) text += user + '@';
  text += host.find(':') != std::string::npos ? '[' + host + ']' : host;
  text += ':' + std::to_string(port) + '/' + database;
  return text;
}

std::string LineUrl::ConnectOptions() const {
  // Every statement ends within the time-out on the server's side: a lock held on a table, a busy
  // server. The value is a number of ours, so the quoting cannot be broken out of.
  std::string options = "application_name=sondrix;options='-c statement_timeout=" + std::to_string(timeoutMs) + "'";
  // Remembers whether the address brought its own connect_timeout, which then stands. Otherwise
  // timeoutMs is rounded up to whole seconds with a floor of 2: 2500 gives 3499 / 1000 = 3, and
  // 100 gives 1, raised to 2.
  bool timeout = false;
  for (const auto& [name, value] : settings) {
    // No quoting here: a value with a blank, a quote or a ';' would break the string, and the
    // checks in kSettings keep those out.
    options += ';' + name + '=' + value;
    timeout = timeout || name == "connect_timeout";
  }
  // Without these, a server behind a silent network would hold the caller for minutes: while
  // connecting (libpq takes whole seconds, at least 2), and with a statement sent but never
  // acknowledged.
  if (!timeout) options += ";connect_timeout=" + std::to_string(std::max(2, (timeoutMs + 999) / 1000));
  // This one is in milliseconds, unlike connect_timeout.
  options += ";tcp_user_timeout=" + std::to_string(timeoutMs);
  return options;
}

// Returns nullopt with *error set on the first thing that is wrong, so a LineUrl is never handed
// out half filled.
std::optional<LineUrl> ParseLineUrl(std::string_view text, std::string* error) {
  LineUrl url;
  std::string_view rest;
  for (std::string_view scheme : {std::string_view("postgresql://"), std::string_view("postgres://")}) {
    if (text.substr(0, scheme.size()) == scheme) rest = text.substr(scheme.size());
  }
  if (rest.data() == nullptr) {
    Fail(error, translate("LineUrl", "必须以 postgresql:// 开头（postgresql://USER@HOST:PORT/DB）"));
    return std::nullopt;
  }
  // The settings are cut off before the search for '/', or the slash of a path in sslrootcert
  // could be taken for the one before the database.
  const std::size_t query = rest.find('?');
  const std::string_view settings = query == std::string_view::npos ? std::string_view{} : rest.substr(query + 1);
  rest = rest.substr(0, query);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash + 1 == rest.size()) {
    Fail(error, translate("LineUrl", "没有指明数据库（postgresql://USER@HOST:PORT/DB）"));
    return std::nullopt;
  }
  std::string_view authority = rest.substr(0, slash);
  const std::string_view database = rest.substr(slash + 1);

  // The user part ends at the last '@': a password may itself hold one.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    // Looked for in the raw text first, so a password with a broken escape still gets the password
    // message.
    if (userInfo.find(':') != std::string_view::npos) {
      Fail(error, PasswordRefused());
      return std::nullopt;
    }
    // The same, percent-encoded: user%3Apw@ is user:pw@ to anyone who decodes it.
    if (Decode(userInfo, &url.user) &&
        (url.user.find(':') != std::string::npos || SmugglesPassword(url.user))) {
      Fail(error, PasswordRefused());
      return std::nullopt;
    }
    // An '@' with nothing before it is an error, while an address without '@' simply leaves the
    // user unset.
    if (userInfo.empty() || !Decode(userInfo, &url.user)) {
      Fail(error, translate("LineUrl", "用户名无效"));
      return std::nullopt;
    }
  }

  // Stays empty when no port is given, and url.port keeps its default. A colon with nothing after
  // it sets "-", which is no digit, so "db:" is refused where "db" is accepted.
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    // close == 1 is the empty pair "[]".
    if (close == std::string_view::npos || close == 1 ||
        !std::all_of(authority.begin() + 1, authority.begin() + static_cast<std::ptrdiff_t>(close), Ipv6Char)) {
      Fail(error, translate("LineUrl", "IPv6 地址无效"));
      return std::nullopt;
    }
    url.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') {
      Fail(error, translate("LineUrl", "主机无效"));
      return std::nullopt;
    }
    if (!after.empty()) port = after.substr(1);
    if (after.size() == 1) port = "-";
  } else {
    // The first colon ends the host, so an IPv6 address needs brackets: fe80::1 would leave ":1"
    // as the port, which is refused.
    const std::size_t colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (colon != std::string_view::npos && port.empty()) port = "-";
    if (url.host.empty() || !std::all_of(url.host.begin(), url.host.end(), HostNameChar)) {
      Fail(error, translate("LineUrl", "主机名无效或缺失"));
      return std::nullopt;
    }
  }
  if (!port.empty()) {
    int value = 0;
    // The limit of five characters is tested before the sum, which therefore stays at 99999 or
    // below and cannot overflow.
    const bool digits = port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    for (char c : port) value = digits ? value * 10 + (c - '0') : 0;
    if (!digits || value < 1 || value > 65535) {
      Fail(error, translate("LineUrl", "端口无效（1..65535）"));
      return std::nullopt;
    }
    url.port = value;
  }
  if (Decode(database, &url.database) && SmugglesPassword(url.database)) {
    Fail(error, PasswordRefused());
    return std::nullopt;
  }
  // A '/' is refused whether written plainly or as %2F, since the test is on the decoded name.
  if (!Decode(database, &url.database) || url.database.find('/') != std::string::npos) {
    Fail(error, translate("LineUrl", "数据库名无效"));
    return std::nullopt;
  }
  if (!ParseSettings(settings, &url, error)) return std::nullopt;
  return url;
}

// An option wins over the environment even when it is empty, and an empty one is then a parse
// error. With neither, the result has no address and no error.
LineChoice ChooseLineUrl(const std::optional<std::string>& option, const char* environment) {
  LineChoice choice;
  std::string text;
  if (option) {
    text = *option;
  } else if (environment && *environment) {
    text = environment;
    choice.fromEnvironment = true;
  } else {
    return choice;
  }
  // "none" gives no address and no error. Given as the option, it also keeps the environment's
  // address from being used.
  if (text == "none") return choice;
  choice.url = ParseLineUrl(text, &choice.error);
  return choice;
}

// Gives milliseconds from a text in seconds. The name of the source that was used goes into the
// message, so the operator knows which one to correct.
std::optional<int> ChooseLineTimeout(const std::optional<std::string>& option, const char* environment,
                                     std::string* error) {
  std::string text;
  const char* name = "--line-timeout";
  if (option) {
    text = *option;
  } else if (environment && *environment) {
    text = environment;
    name = "SONDRIX_LINE_TIMEOUT";
  } else {
    return kDefaultLineTimeoutMs;
  }
  // Seconds with at most three decimals: whole milliseconds, read without the locale.
  const std::size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  const auto digits = [](const std::string& t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Stays at -1 for malformed text, which is below the minimum, so bad form and bad range share
  // one message.
  long long ms = -1;
  if (!whole.empty() && whole.size() <= 6 && digits(whole) && fraction.size() <= 3 && digits(fraction) &&
      !(dot != std::string::npos && fraction.empty())) {
    ms = std::stoll(whole) * 1000;
    // Zeros on the right bring the fraction to three digits: "2.5" is 2000 + 500 and "2.05" is
    // 2000 + 50. Both "2." and ".5" are refused above.
    if (!fraction.empty()) ms += std::stoll(fraction + std::string(3 - fraction.size(), '0'));
  }
  if (ms < kMinLineTimeoutMs || ms > kMaxLineTimeoutMs) {
    if (error) *error = Arg(translate("LineUrl", "%1 需要 0.1..600 之间的秒数"), {name});
    return std::nullopt;
  }
  return static_cast<int>(ms);
}

}  // namespace sondrix::records
