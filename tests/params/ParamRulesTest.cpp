// The row table, the text and number rules, the running number and the date stamp: plain functions.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ParamRows.h"
#include "ParamRules.h"

namespace sondrix {
namespace {

using namespace std::string_literals;

// "脱" in code page 936.
const std::string kGbkChar = "\xCD\xD1"s;

// One set gathers the read, write and field ids of every row, so a clash between two kinds of id
// fails just as a repeat within one kind does.
TEST(ParamRows, TableMatchesEnumerationAndIdsAreUnique) {
  std::set<int> ids;
  for (std::size_t i = 0; i < ParamRows.size(); ++i) {
    const ParamRow& row = ParamRows[i];
    // The enumerator's value must be the row's position in the table. A row inserted or moved
    // without the same change in the enumeration fails here.
    EXPECT_EQ(static_cast<std::size_t>(row.param), i) << row.readText;
    // Addresses are compared, so the lookup has to return the table's own row and not an equal
    // copy.
    EXPECT_EQ(&RowOf(row.param), &row);
    EXPECT_TRUE(ids.insert(row.readId).second) << row.readId;
    EXPECT_TRUE(ids.insert(row.writeId).second) << row.writeId;
    EXPECT_TRUE(ids.insert(row.fieldId).second) << row.fieldId;
    // Each pair of buttons names one field's GET and SET.
    EXPECT_EQ(row.readText.substr(0, 4), "GET_");
    EXPECT_EQ(row.writeText.substr(0, 4), "SET_");
    EXPECT_EQ(row.readText.substr(4), row.writeText.substr(4));
    EXPECT_EQ(RowByReadId(row.readId), &row);
    EXPECT_EQ(RowByWriteId(row.writeId), &row);
  }
  // These controls belong to no row but share the id space, so they join the same set and may not
  // reuse a row's id.
  for (int other : {kAllSetButton, kFormatButton, kAutoIncreaseCheck, kLcdStringButton, kLedSetButton,
                    kLedGetButton})
    EXPECT_TRUE(ids.insert(other).second) << other;
  // An id that is not a row's read id, or not a row's write id, gives a null pointer, so callers
  // must test the result before using it.
  EXPECT_EQ(RowByReadId(1000), nullptr);
  EXPECT_EQ(RowByWriteId(1012), nullptr);
}

// Ids cannot be derived from each other by a fixed offset: RangeMax reads at one above its write
// id, while UserId reads at two below. The table has to spell out each one.
TEST(ParamRows, IrregularIdsAndKinds) {
  EXPECT_EQ(RowOf(Param::RangeMax).readId, 1041);
  EXPECT_EQ(RowOf(Param::RangeMax).writeId, 1040);
  EXPECT_EQ(RowOf(Param::UserId).readId, 1002);
  EXPECT_EQ(RowOf(Param::UserId).writeId, 1004);
  EXPECT_EQ(RowOf(Param::RunoffType).fieldId, kRunoffCheck);
  EXPECT_EQ(RowOf(Param::RunoffType).kind, ParamKind::Check);
  EXPECT_EQ(RowOf(Param::Serial2).fieldId, kSerial2Field);
  EXPECT_EQ(TextWidth(RowOf(Param::FwAuthor).kind), 8u);
  EXPECT_EQ(TextWidth(RowOf(Param::LcdLogo).kind), 16u);
  EXPECT_EQ(RowOf(Param::FwVer).kind, ParamKind::Number16);
  EXPECT_EQ(RowOf(Param::DeviceType).kind, ParamKind::Number8);
}

struct TextCase {
  const char* what;
  std::string text;
  std::size_t width;
  std::string sent;
};

TEST(TextRules, WriteCutsByBytesAndPadsWithZeros) {
  // The s suffix matters where zeros are expected: a plain literal converted to std::string would
  // end at its first zero byte, and the padding would go unchecked.
  const TextCase cases[] = {
      {"20-byte serial: first 16, no terminator", "ABCDEFGHIJKLMNOPQRST", 16, "ABCDEFGHIJKLMNOP"},
      {"3-byte author: 5 zeros follow", "abc", 8, "abc\0\0\0\0\0"s},
      {"empty: all zeros", "", 16, std::string(16, '\0')},
      {"exactly the width", "12345678", 8, "12345678"},
      {"double-byte character cut at the width", "ABCDEFGHIJKLMNO" + kGbkChar, 16,
       "ABCDEFGHIJKLMNO\xCD"s},
      {"double-byte characters that fit", kGbkChar + kGbkChar + "x", 8, kGbkChar + kGbkChar + "x\0\0\0"s},
  };
  for (const TextCase& c : cases) EXPECT_EQ(TextToDevice(c.text, c.width), c.sent) << c.what;
}

// The full width needs no terminator: 16 characters come back whole. Bytes after the first zero
// are dropped even when they are not zero, so "ab\0cd" reads as "ab".
TEST(TextRules, ReadStopsAtFirstZeroOrWidth) {
  EXPECT_EQ(TextFromDevice("ABCDEFGHIJKLMNOP", 16), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(TextFromDevice("ABCDEFGHIJKLMNOPQR", 16), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(TextFromDevice("abc\0\0\0\0\0"s, 8), "abc");
  EXPECT_EQ(TextFromDevice("ab\0cd"s, 8), "ab");
  EXPECT_EQ(TextFromDevice("", 16), "");
}

TEST(TextRules, FieldTextTakesAtMost254Bytes) {
  const std::string longText(300, 'x');
  EXPECT_EQ(FieldText(longText).size(), kFieldTextMax);
  EXPECT_EQ(kFieldTextMax, 254u);
  EXPECT_EQ(FieldText("short"), "short");
}

struct NumberCase {
  const char* text;
  int bits;
  unsigned sent;
  const char* note;  // what the operator is told, UTF-8; "" when the value fits
};

// The leading integer is clamped to 32 bits, then cut to the low 8 or 16 bits: 70000 - 65536 =
// 4464 and 300 - 256 = 44. Text with no leading number counts as 0 and gives no note. The note
// quotes the clamped value, so 99999999999 appears as 2147483647.
TEST(NumberRules, WriteTakesIntegerThenLowBitsAndSaysWhenItDidNotFit) {
  const NumberCase cases[] = {
      {"256", 8, 0, "已写入 0（256 超出 0..255）"},  // firmware month 256
      {"65536", 16, 0, "已写入 0（65536 超出 0..65535）"},  // range maximum 65536
      {"-1", 8, 255, "已写入 255（-1 超出 0..255）"},  // device type -1
      {"-1", 16, 65535, "已写入 65535（-1 超出 0..65535）"},
      {"", 8, 0, ""},
      {"", 16, 0, ""},
      {"abc", 16, 0, ""},
      {" 42x", 8, 42, ""},
      {"70000", 16, 4464, "已写入 4464（70000 超出 0..65535）"},
      {"300", 8, 44, "已写入 44（300 超出 0..255）"},
      {"12ab", 16, 12, ""},
      {"+7", 8, 7, ""},
      {"255", 8, 255, ""},
      {"65535", 16, 65535, ""},
      {"65535", 8, 255, "已写入 255（65535 超出 0..255）"},
      {"99999999999", 16, 65535, "已写入 65535（2147483647 超出 0..65535）"},  // clamped to 32 bits first
      {"-99999999999", 16, 0, "已写入 0（-2147483648 超出 0..65535）"},
      {"x42", 16, 0, ""},
  };
  for (const NumberCase& c : cases) {
    const unsigned sent = c.bits == 16 ? NumberToDevice16(c.text) : NumberToDevice8(c.text);
    EXPECT_EQ(sent, c.sent) << '"' << c.text << "\" to " << c.bits << " bits";
    // A missing note is turned into "", which is how the table marks a value that fits.
    EXPECT_EQ(NumberWrittenNote(c.text, c.bits).value_or(""), c.note) << '"' << c.text << "\" to " << c.bits << " bits";
  }
}

TEST(NumberRules, ReadShowsUnsignedDecimal) {
  EXPECT_EQ(NumberText(200), "200");  // a month of 200, never negative
  EXPECT_EQ(NumberText(65535), "65535");
  EXPECT_EQ(NumberText(255), "255");
  EXPECT_EQ(NumberText(0), "0");
}

struct RunningCase {
  std::string text;
  std::string plain;      // "Auto Increase" clear
  std::string increased;  // "Auto Increase" checked
};

// The text before the first "#" is kept and the integer after it is rewritten at least four
// characters wide, a minus sign included, so -3 becomes -003. Without "#" the whole text is read
// as the number and no head survives: "12" gives "#0012" and "AB" gives "#0000".
TEST(RunningNumber, EdgeCases) {
  const RunningCase cases[] = {
      {"AB-20110102#0007", "AB-20110102#0007", "AB-20110102#0008"},
      {"AB#9999", "AB#9999", "AB#10000"},
      {"AB#7", "AB#0007", "AB#0008"},
      {"AB", "#0000", "#0001"},
      {"12", "#0012", "#0013"},
      {"", "#0000", "#0001"},
      {"AB#12x", "AB#0012", "AB#0013"},
      {"AB#-3", "AB#-003", "AB#-002"},
      {"AB#-1", "AB#-001", "AB#0000"},
      {"AB# 5", "AB#0005", "AB#0006"},
      {"A#1#2", "A#0001", "A#0002"},
      {"AB#2147483647", "AB#2147483647", "AB#2147483648"},  // no wrap
      {"AB#99999999999", "AB#2147483647", "AB#2147483648"},
  };
  // Both settings start from the same text, which shows that the number is reformatted even when
  // it is not increased: "AB#7" becomes "AB#0007".
  for (const RunningCase& c : cases) {
    EXPECT_EQ(ApplyRunningNumber(c.text, false), c.plain) << c.text;
    EXPECT_EQ(ApplyRunningNumber(c.text, true), c.increased) << c.text;
  }
}

TEST(RunningNumber, ThreeBytePrefixIsCutToSixteenBytesEveryTime) {
  // 3 + 9 + 5 = 17 bytes: the tester keeps 16, so the read-back ends in #000 and every later
  // increment writes #0001, cut the same way.
  const std::string stamped = "ABC-20240607#0000";
  ASSERT_EQ(stamped.size(), 17u);
  std::string field = stamped;
  // The first round starts from #0000 and the later ones from the cut #000. Both parse as 0, so
  // repeating the round shows that the number stays stuck.
  for (int unit = 0; unit < 3; ++unit) {
    const std::string written = ApplyRunningNumber(field, true);
    field = TextFromDevice(TextToDevice(written, 16), 16);
    EXPECT_EQ(written, "ABC-20240607#0001");
    EXPECT_EQ(field, "ABC-20240607#000");
  }
}

// The result is the text before the first "-", then "-" and the date, then everything from the
// first "#". Each part is searched for in the whole text on its own, so in "#1-x" the head is "#1"
// and the tail is "#1-x". Stamping again on the same day changes nothing.
TEST(DateStamp, EdgeCases) {
  const LocalDate june7{2024, 6, 7};
  const struct {
    std::string text;
    std::string stamped;
  } cases[] = {
      {"AB#0007", "-20240607#0007"},                 // no "-": empty head
      {"AB-2011", "AB-20240607AB-2011"},             // no "#": the whole text is the tail
      {"", "-20240607"},
      {"AB-20110102#0007", "AB-20240607#0007"},      // an old stamp replaced, number kept
      {"AB-20240607#0007", "AB-20240607#0007"},
      {"#1-x", "#1-20240607#1-x"},                   // "#" before "-" stands twice
      {"AB-X-Y#3#4", "AB-20240607#3#4"},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplyDateStamp(c.text, june7), c.stamped) << c.text;
  // The year is padded to four digits and the month and day to two, which keeps the stamp eight
  // digits long.
  EXPECT_EQ(ApplyDateStamp("AB#1", LocalDate{999, 1, 2}), "-09990102#1");
  EXPECT_EQ(ApplyDateStamp("AB#1", LocalDate{2024, 12, 31}), "-20241231#1");
}

// The result depends on the machine's clock, so only ranges are checked. A clock set before 2024
// fails the test.
TEST(DateStamp, TodayIsACalendarDate) {
  const LocalDate today = TodayLocal();
  EXPECT_GE(today.year, 2024);
  EXPECT_GE(today.month, 1);
  EXPECT_LE(today.month, 12);
  EXPECT_GE(today.day, 1);
  EXPECT_LE(today.day, 31);
}

// 255 must not come out as a negative number, and small values get no padding.
TEST(LedStatus, ThreeUnsignedDecimalsWithCommas) {
  EXPECT_EQ(LedStatusText({255, 0, 7}), "255,0,7");
  EXPECT_EQ(LedStatusText({1, 0, 1}), "1,0,1");
}

}  // namespace
}  // namespace sondrix
