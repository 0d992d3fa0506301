#pragma once
// Text between the terminal (UTF-8) and the tester (code page 936, GBK). Qt's codecs do the work;
// the rest of the CLI holds texts as GBK bytes like the core does.
#include <optional>
#include <string>
#include <string_view>

namespace sondrix::cli {

// Nothing when `utf8` is not valid UTF-8 or holds a character GBK cannot carry.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);
// Bytes that are no GBK (a double-byte character cut in half by a field's width) show as U+FFFD,
// as in the window (FromGbk).
std::string GbkToUtf8(std::string_view gbk);

}  // namespace sondrix::cli
