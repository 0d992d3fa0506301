/*
 * Settles the language of a run from the command line first, then the environment, with Chinese as
 * the fallback. FindLangOption scans the words and gives a `--lang` value to ParseLanguageOption;
 * ChooseLanguage takes the outcome and reads the locale only when no option was given. Nothing
 * here keeps state or changes the words: the scan reports indices, and dropping those words is
 * left to the caller.
 */
#include "LanguageChoice.h"

#include <algorithm>
#include <cctype>

namespace sondrix {

std::optional<Language> ParseLanguageOption(std::string_view value) {
  // The match is exact: "EN" or "en_US" gives nothing, which FindLangOption turns into an error.
  if (value == "zh") return Language::Chinese;
  if (value == "en") return Language::English;
  return std::nullopt;
}

Language LanguageOfLocale(std::string_view locale) {
  // Without a separator substr keeps the whole name, so "eng" fails the length test below and
  // means Chinese.
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  const bool english = language.size() == 2 &&
                       std::tolower(static_cast<unsigned char>(language[0])) == 'e' &&
                       std::tolower(static_cast<unsigned char>(language[1])) == 'n';
  return english ? Language::English : Language::Chinese;
}

Language LanguageFromEnvironment(const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    // The first value found ends the search even if it is not English: LC_ALL=C with
    // LANG=en_US.UTF-8 gives Chinese.
    if (value != nullptr && *value != '\0') return LanguageOfLocale(value);
  }
  return Language::Chinese;
}

LangOption FindLangOption(const std::vector<std::string>& words,
                          std::initializer_list<std::string_view> optionsWithValue, LangScan scan) {
  return FindLangOption(
      words,
      [optionsWithValue](std::string_view w) {
        return std::find(optionsWithValue.begin(), optionsWithValue.end(), w) != optionsWithValue.end();
      },
      scan);
}

LangOption FindLangOption(const std::vector<std::string>& words, const OptionTakesValue& takesValue,
                          LangScan scan) {
  LangOption result;
  // A later valid value replaces an earlier one; a bad value sets the error, which ends the loop.
  auto take = [&](std::string_view value) {
    result.language = ParseLanguageOption(value);
    if (!result.language) result.error = "--lang takes en or zh, not \"" + std::string(value) + "\"";
  };
  for (std::size_t i = 0; i < words.size() && result.error.empty(); ++i) {
    const std::string_view w = words[i];
    if (w == "--") break;
    if (w.empty() || w[0] != '-') {
      if (scan == LangScan::LeadingOptions) break;
      continue;
    }
    if (w == "--lang") {
      if (i + 1 >= words.size()) {
        result.error = "--lang needs en or zh";
        break;
      }
      result.removed.insert(result.removed.end(), {i, i + 1});
      take(words[++i]);
    } else if (w.rfind("--lang=", 0) == 0) {
      result.removed.push_back(i);
      take(w.substr(7));
    } else if (takesValue(w)) {
      // If "--trace" takes a value, {"--trace", "--lang", "en"} passes over "--lang" here and
      // chooses no language.
      ++i;  // its value, whatever it looks like
    }
  }
  return result;
}

Language ChooseLanguage(std::optional<Language> option,
                        const std::function<const char*(const char*)>& getenv) {
  return option ? *option : LanguageFromEnvironment(getenv);
}

}  // namespace sondrix
