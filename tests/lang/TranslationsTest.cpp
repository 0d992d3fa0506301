// The catalogues each language loads and what they change once installed: the program's embedded
// English catalogue, and Qt's own Chinese texts from the system.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <set>
#include <string>
#include <vector>

#include "Translations.h"

namespace sondrix {
namespace {

// The box is built anew on each call, so its button takes its text from the translators installed
// at that moment. This lets a test compare the text before and after a catalogue comes or goes.
QString CancelText() {
  QDialogButtonBox box(QDialogButtonBox::Cancel);
  return box.button(QDialogButtonBox::Cancel)->text();
}

// The Chinese source text is itself the lookup key. No arg() is applied to it, so %1 stays as
// written on both sides of each comparison.
const char kTitle[] = "#%1-设备已经连接";

TEST(Translations, EnglishTranslatesTheProgramsTextsAndLeavesQtsOwn) {
  Translations english(Language::English, Translations::QtTexts::With);
  EXPECT_TRUE(english.Missing().isEmpty()) << english.Missing().join(' ').toStdString();
  // Asked before Install(), so the answer comes from the object itself; the same lookup through
  // QCoreApplication follows once it is installed.
  EXPECT_EQ(english.Translate("CSondrixDlg", kTitle), QStringLiteral("#%1-Tester connected"));
  ASSERT_TRUE(english.Install());
  EXPECT_EQ(QCoreApplication::translate("CSondrixDlg", kTitle), QStringLiteral("#%1-Tester connected"));
  EXPECT_EQ(CancelText(), QStringLiteral("Cancel"));
}

TEST(Translations, ChineseKeepsTheSourceAndTranslatesQtsOwn) {
  Translations chinese(Language::Chinese, Translations::QtTexts::With);
  EXPECT_TRUE(chinese.Missing().isEmpty()) << chinese.Missing().join(' ').toStdString();
  EXPECT_EQ(chinese.Translate("CSondrixDlg", kTitle), QString::fromUtf8(kTitle));
  ASSERT_TRUE(chinese.Install());
  EXPECT_EQ(QCoreApplication::translate("CSondrixDlg", kTitle), QString::fromUtf8(kTitle));
  EXPECT_EQ(CancelText(), QStringLiteral("取消"));
}

TEST(Translations, LeaveTheApplicationWithTheirOwner) {
  {
    Translations chinese(Language::Chinese, Translations::QtTexts::With);
    ASSERT_TRUE(chinese.Install());
    // Shows that the Chinese text was active inside the block. Without it, the check after the
    // block would also pass if nothing had ever been installed.
    ASSERT_EQ(CancelText(), QStringLiteral("取消"));
  }
  EXPECT_EQ(CancelText(), QStringLiteral("Cancel"));
}

// argv as main() gets it, with the null pointer after the last word.
struct Argv {
  // The pointers lead into the strings held by words, so words must not change afterwards, and a
  // copy of an Argv would still point into the original.
  explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
    for (std::string& s : words) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(words.size());
  }
  // Reads through the pointers up to the current argc, not from words, and so shows what the
  // callee left in place.
  std::vector<std::string> Left() const { return {pointers.begin(), pointers.begin() + argc}; }
  std::vector<std::string> words;
  std::vector<char*> pointers;
  int argc;
};

TEST(StartLanguage, TakesLangOutOfTheArgumentsTheToolkitSees) {
  Argv a({"sondrix", "--simulate", "--lang", "en", "--trace", "-"});
  const auto translations = StartLanguage("sondrix", a.argc, a.pointers.data(), {"--sim-state", "--trace"},
                                          LangScan::AllWords, Translations::QtTexts::With);
  ASSERT_NE(translations, nullptr);
  EXPECT_EQ(translations->language(), Language::English);
  EXPECT_EQ(a.Left(), (std::vector<std::string>{"sondrix", "--simulate", "--trace", "-"}));
  // Six words become four, so the closing null must have moved down to index 4, keeping argv[argc]
  // null as for main().
  EXPECT_EQ(a.pointers[static_cast<std::size_t>(a.argc)], nullptr);
}

TEST(StartLanguage, ABadValueStopsTheProgramAndLeavesTheArguments) {
  Argv a({"sondrix-cli", "--lang", "xx", "list"});
  EXPECT_EQ(StartLanguage("sondrix-cli", a.argc, a.pointers.data(), {}, LangScan::LeadingOptions,
                          Translations::QtTexts::Without),
            nullptr);
  EXPECT_EQ(a.argc, 4);
}

// Every English text of the catalogue kept in the tree: written (no empty translation), free of
// Chinese characters (the ideographic space and full-width punctuation among them), and with exactly
// the %1 .. %9 of its source, so no value the program fills in is lost or left as a marker.
TEST(EnglishCatalogue, EveryTextEnglishWithTheMarkersOfItsSource) {
  QFile file(QStringLiteral(SONDRIX_EN_TS));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << SONDRIX_EN_TS;
  QXmlStreamReader xml(&file);
  const QRegularExpression marker(QStringLiteral("%[1-9]"));
  // A set ignores order and repeats: "%2 of %1, %1" matches a source with "%1" and "%2" once each.
  auto markers = [&marker](const QString& text) {
    std::set<QString> found;
    for (auto it = marker.globalMatch(text); it.hasNext();) found.insert(it.next().captured());
    return found;
  };
  auto chinese = [](const QString& text) {
    for (const QChar c : text)
      if ((c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF) || (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF))
        return true;
    return false;
  };
  QString context, source;
  int messages = 0;
  while (!xml.atEnd()) {
    // readElementText() reads on to the closing tag, so context and source keep their last values
    // until the translation that follows them is checked.
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("name")) {
      context = xml.readElementText();
    } else if (xml.name() == QLatin1String("source")) {
      source = xml.readElementText();
    } else if (xml.name() == QLatin1String("translation")) {
      const QString english = xml.readElementText();
      ++messages;
      const std::string where = context.toStdString() + ": " + source.toStdString();
      EXPECT_FALSE(english.isEmpty()) << where;
      EXPECT_FALSE(chinese(english)) << where << " -> " << english.toStdString();
      EXPECT_EQ(markers(english), markers(source)) << where << " -> " << english.toStdString();
    }
  }
  // atEnd() also turns true on a parse error, so a broken file would otherwise end the loop early
  // and look complete.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  // Keeps an empty or badly shortened catalogue from passing merely because the loop had little to
  // check.
  EXPECT_GT(messages, 100);
}

}  // namespace
}  // namespace sondrix
