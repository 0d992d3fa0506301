#pragma once
// Conversion between the text a widget shows (QString) and the bytes that the fields, the tester and
// the INI files hold (code page 936, GBK). Used only at a widget's edge and by the command line; the
// rest of params works on bytes. Stateless; any thread.
#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace sondrix {

// True when this Qt build can convert GBK (through ICU). Everything below still works without it,
// but then carries only ASCII faithfully.
bool GbkAvailable();

// Bytes of code page 936 to text. A byte sequence that is not GBK, such as a double-byte character
// cut in half at the end of a field, shows as U+FFFD, so the operator sees that something is there.
QString FromGbk(std::string_view bytes);

// Bytes of code page 936 as UTF-8 (FromGbk's text): for a terminal, a record, a JSON or CSV file.
std::string GbkToUtf8(std::string_view bytes);

// UTF-8 (typed on a terminal, a command's argument) to bytes of code page 936, refusing rather than
// replacing: nothing when `utf8` is not valid UTF-8, holds a character GBK cannot carry, or this Qt
// build has no GBK.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

// Text to bytes of code page 936. A character that GBK cannot hold becomes "?", as the Windows
// conversion to the system code page does.
std::string ToGbk(const QString& text);

// Text that the operator made of FromGbk(original), back to bytes: the characters at its start and
// at its end that still show original's characters keep original's bytes (a double-byte character
// cut in half stays the byte it was, not "?"); only what lies between, the operator's typing, is
// converted. Unchanged text gives `original` exactly.
std::string ToGbkKeeping(const QString& text, std::string_view original);

}  // namespace sondrix
