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

}  // namespace
}  // namespace sondrix
