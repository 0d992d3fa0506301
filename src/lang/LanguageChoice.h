#pragma once
// Which language the programs speak. Chinese is the language every text is written in and the
// default; English is chosen by `--lang en` or by a locale whose language is English. No Qt: both
// programs decide this before Qt starts, from their arguments and environment.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sondrix {

enum class Language { Chinese, English };

// "zh" or "en", the values `--lang` takes; nothing for anything else.
std::optional<Language> ParseLanguageOption(std::string_view value);

// The language a locale name stands for: English when its language part (before "_", "." or "@") is
// "en" ("en_GB.UTF-8", "en_US", "en"), Chinese for every other name, "C" and "POSIX" included.
Language LanguageOfLocale(std::string_view locale);

// The locale's choice: the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty decides,
// as the C library picks the locale of messages; none set means Chinese. `getenv` stands in for
// ::getenv so tests need not touch the environment.
Language LanguageFromEnvironment(const std::function<const char*(const char*)>& getenv);

// `--lang` among a program's leading options. `removed` lists the indices of the words that carried
// it (the option and its value), ascending, so the caller can drop them before parsing the rest.
struct LangOption {
  std::optional<Language> language;  // the last `--lang` given; nothing when none was
  std::string error;                 // not empty: a usage error, the program should stop
  std::vector<std::size_t> removed;
};

// How far `--lang` is looked for: up to the first word that is not an option (a program whose
// options come before a command, as sondrix-cli's), or among all words (a program without
// positional arguments, whose toolkit also takes options of its own, as sondrix). "--" ends both.
enum class LangScan { LeadingOptions, AllWords };

// Finds `--lang X` and `--lang=X` in words (the arguments after the program name). `optionsWithValue`
// names the program's other options that take the next word as their value, so that value is never
// read as an option.
LangOption FindLangOption(const std::vector<std::string>& words,
                          std::initializer_list<std::string_view> optionsWithValue, LangScan scan);
// The same where the program's option table answers: `takesValue("--trace")` is true when that word is
// an option that takes the next word as its value.
using OptionTakesValue = std::function<bool(std::string_view word)>;
LangOption FindLangOption(const std::vector<std::string>& words, const OptionTakesValue& takesValue,
                          LangScan scan);

// The language a program runs in: the option when given, else the locale.
Language ChooseLanguage(std::optional<Language> option,
                        const std::function<const char*(const char*)>& getenv);

}  // namespace sondrix
