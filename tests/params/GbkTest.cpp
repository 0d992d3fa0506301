// Conversion between widget text and code page 936 bytes.
#include <gtest/gtest.h>

#include "Gbk.h"

namespace sondrix {
namespace {

using namespace std::string_literals;

TEST(Gbk, AvailableInThisQt) { EXPECT_TRUE(GbkAvailable()); }

TEST(Gbk, RoundTripOfTheProgramsTexts) {
  const QString label = QString::fromUtf8("脱机每条通道显示");
  const std::string bytes = ToGbk(label);
  EXPECT_EQ(bytes, "\xCD\xD1\xBB\xFA\xC3\xBF\xCC\xF5\xCD\xA8\xB5\xC0\xCF\xD4\xCA\xBE"s);
  EXPECT_EQ(FromGbk(bytes), label);
  EXPECT_EQ(ToGbk(QStringLiteral("AB-20240607#0007")), "AB-20240607#0007");
  EXPECT_EQ(ToGbk(QString()), "");
  EXPECT_TRUE(FromGbk("").isEmpty());
}

TEST(Gbk, CharacterOutsideGbkBecomesQuestionMark) {
  EXPECT_EQ(ToGbk(QString::fromUtf8("A\xF0\x9F\x98\x80" "B")), "A?B");
}

TEST(Gbk, HalfCharacterAtTheEndShowsAsReplacement) {
  // 15 ASCII bytes and the lead byte of "脱": what a 16-byte field keeps of a cut character.
  const QString shown = FromGbk("ABCDEFGHIJKLMNO\xCD"s);
  EXPECT_EQ(shown, QStringLiteral("ABCDEFGHIJKLMNO") + QChar(QChar::ReplacementCharacter));
  // A complete pair at the end is not cut.
  EXPECT_EQ(FromGbk("A\xCD\xD1"s), QString::fromUtf8("A脱"));
}

TEST(Gbk, EditedTextKeepsTheBytesOfWhatTheOperatorLeftAlone) {
  // 15 ASCII bytes and the lead byte of "测" (B2 E2): a 16-byte field that cut the character.
  const std::string cut = "ABCDEFGHIJKLMNO\xB2"s;
  const QString cutShown = FromGbk(cut);
  const struct {
    const char* name;
    std::string original;
    QString edited;
    std::string bytes;
  } cases[] = {
      {"unchanged, cut character at the end", cut, cutShown, cut},
      {"unchanged, a byte GBK cannot show", "A\xFF" "B"s, FromGbk("A\xFF" "B"s), "A\xFF" "B"s},
      {"typed in the middle", cut, QStringLiteral("ABCxyzDEFGHIJKLMNO") + QChar(QChar::ReplacementCharacter),
       "ABCxyzDEFGHIJKLMNO\xB2"s},
      {"first character replaced by Chinese", cut,
       QString::fromUtf8("测BCDEFGHIJKLMNO") + QChar(QChar::ReplacementCharacter), "\xB2\xE2" "BCDEFGHIJKLMNO\xB2"s},
      {"the cut character deleted", cut, QStringLiteral("ABCDEFGHIJKLMNO"), "ABCDEFGHIJKLMNO"},
      {"everything typed anew", cut, QStringLiteral("XYZ"), "XYZ"},
      {"emptied", cut, QString(), ""},
      {"a replacement character typed where none was", "AB", QStringLiteral("A") + QChar(QChar::ReplacementCharacter) + "B",
       "A?B"},
      {"one of two equal characters deleted", "AA", QStringLiteral("A"), "A"},
      {"Chinese kept around an edit", "\xB2\xE2-1\xCA\xD4"s, QString::fromUtf8("测-2试"), "\xB2\xE2-2\xCA\xD4"s},
      {"no bytes before", "", QString::fromUtf8("测"), "\xB2\xE2"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToGbkKeeping(c.edited, c.original), c.bytes) << c.name;
  }
}

}  // namespace
}  // namespace sondrix
