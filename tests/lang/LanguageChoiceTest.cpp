// The language rule: --lang first, then the locale of messages, Chinese by default.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "LanguageChoice.h"

namespace sondrix {
namespace {

// Tables of inputs and expected results take the language choice apart step by step: one locale
// name, the environment variable that supplies it, the value given to --lang, and the search for
// that option among the command-line words. The environment is passed in as a function, so the
// cases set up their own variables without changing those of the process.
constexpr Language kZh = Language::Chinese;
constexpr Language kEn = Language::English;

struct LocaleCase {
  const char* locale;
  Language expected;
};

void PrintTo(const LocaleCase& c, std::ostream* os) { *os << '"' << c.locale << '"'; }

class LocaleLanguage : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleLanguage, EnglishOnlyForAnEnglishLanguagePart) {
  EXPECT_EQ(LanguageOfLocale(GetParam().locale), GetParam().expected);
}

// "en" counts as English when it is the whole name or is followed by "_", "." or "@", so "eng" is
// not taken for it. Every other row, the empty name included, falls back to Chinese.
INSTANTIATE_TEST_SUITE_P(Names, LocaleLanguage,
                         ::testing::Values(LocaleCase{"en_GB.UTF-8", kEn}, LocaleCase{"en_US", kEn},
                                           LocaleCase{"en", kEn}, LocaleCase{"en@quot", kEn},
                                           LocaleCase{"en.UTF-8", kEn}, LocaleCase{"C", kZh},
                                           LocaleCase{"POSIX", kZh}, LocaleCase{"C.UTF-8", kZh},
                                           LocaleCase{"zh_CN.UTF-8", kZh}, LocaleCase{"de_DE.UTF-8", kZh},
                                           LocaleCase{"eng", kZh}, LocaleCase{"", kZh}));

struct EnvironmentCase {
  const char* name;
  std::map<std::string, std::string> env;
  Language expected;
};

void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

class EnvironmentLanguage : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(EnvironmentLanguage, FirstSetOfLcAllLcMessagesLang) {
  const auto& env = GetParam().env;
  // Answers as std::getenv does: null for a variable that is not set, but an empty string for one
  // set to nothing, which the empty_lc_all_skipped case feeds in. The returned pointer stays good
  // because the map belongs to the test parameter.
  auto getenv = [&env](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  EXPECT_EQ(LanguageFromEnvironment(getenv), GetParam().expected);
  EXPECT_EQ(ChooseLanguage(std::nullopt, getenv), GetParam().expected);
  // The option outweighs any environment.
  EXPECT_EQ(ChooseLanguage(kZh, getenv), kZh);
  EXPECT_EQ(ChooseLanguage(kEn, getenv), kEn);
}

// LC_ALL=C is set, so it decides and gives Chinese although LANG is English; an empty LC_ALL
// counts as not set and LANG is asked.
INSTANTIATE_TEST_SUITE_P(
    Environments, EnvironmentLanguage,
    ::testing::Values(EnvironmentCase{"nothing_set", {}, kZh},
                      EnvironmentCase{"lang_english", {{"LANG", "en_GB.UTF-8"}}, kEn},
                      EnvironmentCase{"lang_posix", {{"LANG", "POSIX"}}, kZh},
                      EnvironmentCase{"lc_all_c_over_english_lang", {{"LC_ALL", "C"}, {"LANG", "en_GB.UTF-8"}}, kZh},
                      EnvironmentCase{"lc_messages_over_lang",
                                      {{"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, kEn},
                      EnvironmentCase{"empty_lc_all_skipped", {{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, kEn},
                      EnvironmentCase{"other_categories_ignored", {{"LC_CTYPE", "en_US.UTF-8"}}, kZh}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LanguageOption, OnlyEnAndZh) {
  EXPECT_EQ(ParseLanguageOption("en"), kEn);
  EXPECT_EQ(ParseLanguageOption("zh"), kZh);
  for (const char* other : {"", "EN", "english", "en_GB", "zh_CN", "fr"})
    EXPECT_EQ(ParseLanguageOption(other), std::nullopt) << other;
}

struct FindCase {
  const char* name;
  std::vector<std::string> words;
  LangScan scan;
  std::optional<Language> language;
  bool error;
  // Indexes into words of each word the option took up, in rising order; not compared when an
  // error is expected.
  std::vector<std::size_t> removed;
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindLang : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindLang, TakesOnlyTheOptionsOwnWords) {
  const FindCase& c = GetParam();
  // The listed options take a value, so the word after one of them is passed over: in "--trace
  // --lang list" the "--lang" is the value of --trace and no language is found.
  const LangOption got = FindLangOption(c.words, {"--machine", "--sim-state", "--trace"}, c.scan);
  EXPECT_EQ(got.language, c.language);
  EXPECT_EQ(!got.error.empty(), c.error) << got.error;
  if (!c.error) {
    EXPECT_EQ(got.removed, c.removed);
  }
}

// Stops at the first word that is neither an option nor an option's value, so "set LOGO --lang en"
// leaves --lang to the command.
constexpr LangScan kLead = LangScan::LeadingOptions;
// Goes on past plain words such as "xcb", but not past "--".
constexpr LangScan kAll = LangScan::AllWords;

// A repeated option is removed in full while the last value counts: "--lang en --lang=zh" after
// --simulate gives Chinese and removes words 1, 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    Arguments, FindLang,
    ::testing::Values(
        FindCase{"separate_value", {"--lang", "en", "get", "FW_VER"}, kLead, kEn, false, {0, 1}},
        FindCase{"joined_value", {"--lang=zh", "list"}, kLead, kZh, false, {0}},
        FindCase{"last_one_wins", {"--simulate", "--lang", "en", "--lang=zh", "list"}, kLead, kZh, false, {1, 2, 3}},
        FindCase{"after_value_options", {"--machine", "3", "--lang", "en", "list"}, kLead, kEn, false, {2, 3}},
        FindCase{"value_of_another_option", {"--trace", "--lang", "list"}, kLead, std::nullopt, false, {}},
        FindCase{"after_the_command", {"set", "LOGO", "--lang", "en"}, kLead, std::nullopt, false, {}},
        FindCase{"anywhere_when_all_words", {"--sim-state", "s.ini", "-platform", "xcb", "--lang", "en"}, kAll, kEn,
                 false, {4, 5}},
        FindCase{"not_after_double_dash", {"--", "--lang", "en"}, kAll, std::nullopt, false, {}},
        FindCase{"none", {"--simulate"}, kAll, std::nullopt, false, {}},
        FindCase{"missing_value", {"--simulate", "--lang"}, kLead, std::nullopt, true, {}},
        FindCase{"unknown_value", {"--lang", "fr", "list"}, kLead, std::nullopt, true, {}},
        FindCase{"empty_joined_value", {"--lang=", "list"}, kLead, std::nullopt, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sondrix
