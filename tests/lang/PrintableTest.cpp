// Outside input quoted in a message: valid text kept, invalid bytes and controls escaped, and an
// escaped text left as it is when quoted again.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Printable.h"

namespace sondrix {
namespace {

struct PrintableCase {
  const char* name;
  // A std::string rather than a pointer, as NulInside holds a zero byte; the s suffix there keeps
  // all three bytes, where a plain literal would end at the zero.
  std::string in;
  std::string shown;
};

void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.name; }

class PrintableText : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableText, EscapesWhatATerminalWouldActOn) {
  const PrintableCase& c = GetParam();
  const std::string shown = Printable(c.in);
  EXPECT_EQ(shown, c.shown);
  // Holds because a backslash is itself left alone: \xFF written out as four plain characters
  // comes back the same.
  EXPECT_EQ(Printable(shown), shown) << "escaping twice changed the text";
}

using std::string_literals::operator""s;

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintableText,
    ::testing::Values(
        PrintableCase{"Empty", "", ""},
        PrintableCase{"PlainPath", "/var/lib/sondrix/records.db", "/var/lib/sondrix/records.db"},
        PrintableCase{"ChineseAndFullWidthKept", "工位　３号/记录.db", "工位　３号/记录.db"},
        PrintableCase{"FourByteCharacterKept", "\xF0\x9F\x93\xA6", "\xF0\x9F\x93\xA6"},
        PrintableCase{"BackslashKept", "a\\xFF\\b", "a\\xFF\\b"},
        PrintableCase{"LoneHighByte", "GR\xFF" "01", "GR\\xFF01"},
        PrintableCase{"GbkBytesNotUtf8", "\xD0\xF2\xC1\xD0", "\\xD0\\xF2\\xC1\\xD0"},
        PrintableCase{"EscapeSequence", "\x1B[2Jcleared", "\\x1B[2Jcleared"},
        PrintableCase{"NulInside", "a\0b"s, "a\\x00b"},
        PrintableCase{"LineBreaksAndTab", "a\r\nb\tc", "a\\x0D\\x0Ab\\x09c"},
        PrintableCase{"Delete", "x\x7F", "x\\x7F"},
        PrintableCase{"StrayContinuationByte", "\x80x", "\\x80x"},
        // A sequence cut short: its lead is escaped and the character after it kept.
        PrintableCase{"TruncatedBeforeAscii", "\xE5\xB7x", "\\xE5\\xB7x"},
        PrintableCase{"TruncatedAtEnd", "ok\xE5\xB7", "ok\\xE5\\xB7"},
        PrintableCase{"TruncatedBeforeValid", "\xE5工", "\\xE5工"},
        PrintableCase{"OverlongSlash", "\xC0\xAF", "\\xC0\\xAF"},
        PrintableCase{"OverlongThreeByte", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        PrintableCase{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        PrintableCase{"BeyondUnicode", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        PrintableCase{"LeadF5", "\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
        PrintableCase{"C1Control", "a\xC2\x9B" "31m", "a\\u009B31m"},
        PrintableCase{"RightToLeftOverride", "GR\xE2\x80\xAE" "4000", "GR\\u202E4000"},
        PrintableCase{"Isolate", "\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},
        PrintableCase{"LineSeparator", "a\xE2\x80\xA8" "b", "a\\u2028b"},
        PrintableCase{"NoBreakSpaceKept", "a\xC2\xA0" "b", "a\xC2\xA0" "b"}),
    [](const ::testing::TestParamInfo<PrintableCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sondrix
