/*
 * Checks how INI text becomes page settings. The conversion tests fix what single values turn
 * into; the fixtures then send whole files, as text or from disk, through the current reader and
 * the old-format one. Both fixtures share a page table that is set to its defaults before each
 * test, so a page the reader must leave alone can be compared with DefaultPage(). A load is judged
 * on two sides: the returned counts, page list and message, and the table filled in place.
 */
#include "ConfigFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "ConfigText.h"
#include "TempDir.h"
#include "TextRules.h"

namespace sondrix {
namespace {

namespace fs = std::filesystem;

// ---- conversions ------------------------------------------------------------------------------

struct IntCase {
  const char* text;
  std::int32_t integer;
  // Non-zero integers such as 2 and -7 count as set; the inverted flag is 1 where the integer is
  // 0, which includes text without leading digits.
  std::uint8_t flag;
  std::uint8_t inverted;
};

// Parsing skips leading blanks, takes an optional sign and digits, and stops at the first other
// character: 12abc gives 12, and 0x10 gives 0 because it stops at the x. A number too large for 32
// bits is held at the limit, so 99999999999 gives 2147483647.
TEST(Conversions, IntegerFlagAndInvertedFlag) {
  const IntCase cases[] = {
      {" 1200 ", 1200, 1, 0}, {"12abc", 12, 1, 0}, {"abc", 0, 0, 1}, {"", 0, 0, 1},    {"0", 0, 0, 1},
      {"1", 1, 1, 0},         {"2", 2, 1, 0},      {"-7", -7, 1, 0}, {"+5", 5, 1, 0}, {"0x10", 0, 0, 1},
      {"99999999999", 2147483647, 1, 0},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInt32(c.text), c.integer);
    EXPECT_EQ(ParseFlag(c.text), c.flag);
    EXPECT_EQ(ParseInvertedFlag(c.text), c.inverted);
  }
}

// An exponent counts when digits follow it: 1.5e2x gives 150, while 1e gives 1. The comma is no
// decimal separator, so 1,5 stops there and gives 1. At least one digit is needed, on either side
// of the point.
TEST(Conversions, Real) {
  const std::pair<const char*, float> cases[] = {
      {"0.7", 0.7f},  {" 12.5 ", 12.5f}, {"1.5e2x", 150.0f}, {"-3", -3.0f}, {".5", 0.5f},   {"5.", 5.0f},
      {"+2.25", 2.25f}, {"1e", 1.0f},    {"1,5", 1.0f},      {"abc", 0.0f}, {"", 0.0f},     {".", 0.0f},
      {"-", 0.0f},    {"1e-999", 0.0f},  {"0x10", 0.0f},     {"1E+2", 100.0f}, {"00012", 12.0f},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseReal(text), expected);
  }
  EXPECT_EQ(ParseReal("1e999"), std::numeric_limits<float>::infinity());
  // 1e39 still fits a double but is beyond the float range of about 3.4e38, so overflow has to be
  // judged in single precision.
  EXPECT_EQ(ParseReal("-1e39"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(ParseReal(std::string(300, '9')), std::numeric_limits<float>::infinity());
  EXPECT_EQ(ParseReal("0." + std::string(400, '0') + "1"), 0.0f);
}

// The float nearest to 0.7 is about 0.699999988, which is less than the double 0.7. A value kept
// in double precision would fail the last check.
TEST(Conversions, RealIsSinglePrecisionBelowPointSeven) {
  const float p = ParseReal("0.7");
  EXPECT_EQ(p, 0.7f);
  EXPECT_LT(static_cast<double>(p), 0.7);
}

// ---- current format ---------------------------------------------------------------------------

class CurrentFormat : public ::testing::Test {
 protected:
  void SetUp() override { ApplyPageDefaults(table); }

  ConfigLoadResult Load(const std::string& text) { return ReadConfigProfile(PrivateProfile::Parse(text), "test.ini", table); }

  PageTableType table{};
};

TEST_F(CurrentFormat, FullFileFillsEveryFieldOfEveryPage) {
  PageTableType source{};
  for (int p = 0; p < kPageCount; ++p) source[static_cast<std::size_t>(p)] = test::DistinctPage(p);
  // Reading has no entry in the file, so this value set beforehand must survive the load.
  table[7].Reading.fill(33);
  const ConfigLoadResult r = Load(test::CurrentFormatText(5, 10, source));
  ASSERT_TRUE(r.loaded) << r.message;
  EXPECT_EQ(r.cols, 5);
  EXPECT_EQ(r.rows, 10);
  ASSERT_EQ(r.pages.size(), 50u);
  EXPECT_EQ(r.pages.front(), 0);
  EXPECT_EQ(r.pages.back(), 49);
  for (int p = 0; p < kPageCount; ++p) {
    SCOPED_TRACE(p);
    PageSetting expected = source[static_cast<std::size_t>(p)];
    expected.Reading = table[static_cast<std::size_t>(p)].Reading;  // not part of the format
    EXPECT_EQ(table[static_cast<std::size_t>(p)], expected);
  }
  EXPECT_EQ(table[7].Reading[0], 33);
}

// A missing key reads as empty text: numbers become 0, and the inverted mask flag becomes 1, which
// masks the channel. Pages 0 and 1 belong to the 2 × 1 grid and lose their defaults this way;
// pages from 2 on are not touched.
TEST_F(CurrentFormat, OnlyGlobalGivesZeroPagesAllMasked) {
  const ConfigLoadResult r = Load("[GLOBAL]\r\nCOL=2\r\nROW=1\r\n");
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.cols, 2);
  EXPECT_EQ(r.rows, 1);
  EXPECT_EQ(r.pages, (std::vector<int>{0, 1}));
  PageSetting zero{};
  zero.Mask.fill(1);
  EXPECT_EQ(table[0], zero);
  EXPECT_EQ(table[1], zero);
  for (std::size_t p = 2; p < table.size(); ++p) EXPECT_EQ(table[p], DefaultPage()) << p;
}

TEST_F(CurrentFormat, NamesMatchInAnyCase) {
  const ConfigLoadResult r = Load("[global]\nCol=1\nrow=1\n[page00_refdata]\nch07=321\n");
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.cols, 1);
  EXPECT_EQ(r.rows, 1);
  EXPECT_EQ(table[0].RefData[7], 321);
}

struct FieldCase {
  const char* name;
  std::string body;  // sections of page 0 after a 1 × 1 GLOBAL
  std::int32_t (*field)(const PageSetting&);
  double expected;
};

// GoogleTest finds this overload by argument type and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class CurrentFormatField : public CurrentFormat, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(CurrentFormatField, Reads) {
  const FieldCase& c = GetParam();
  ASSERT_TRUE(Load("[GLOBAL]\r\nCOL=1\r\nROW=1\r\n" + c.body).loaded);
  EXPECT_EQ(c.field(table[0]), c.expected);
}

std::int32_t OffsetType(const PageSetting& p) { return p.OffsetType; }
std::int32_t Ref0(const PageSetting& p) { return p.RefData[0]; }
std::int32_t Mask5(const PageSetting& p) { return p.Mask[5]; }
std::int32_t RangeMax(const PageSetting& p) { return p.RangeMax; }
std::int32_t RangeMin(const PageSetting& p) { return p.RangeMin; }
std::int32_t High31(const PageSetting& p) { return p.ThresholdHigh[31]; }
std::int32_t Low3(const PageSetting& p) { return p.ThresholdLow[3]; }
std::int32_t Upper(const PageSetting& p) { return p.OffsetUpper; }

// The section names are uneven: the maximum comes from DATARANG and the minimum from DATARANGE.
// Offset keys repeat the page prefix, and channel keys have two digits. A mask entry means the
// channel is in use, the reverse of the stored Mask, so 1 or 7 is stored as 0, and 0 or a missing
// key as 1.
INSTANTIATE_TEST_SUITE_P(
    Entries, CurrentFormatField,
    ::testing::Values(
        FieldCase{"OffsetType2GivesOne", "[PAGE00_OFFSET]\r\nPAGE00_OFFSETTYPE=2\r\n", OffsetType, 1},
        FieldCase{"OffsetType0", "[PAGE00_OFFSET]\r\nPAGE00_OFFSETTYPE=0\r\n", OffsetType, 0},
        FieldCase{"OffsetTypeKeyNeedsPageNumber", "[PAGE00_OFFSET]\r\nOFFSETTYPE=1\r\n", OffsetType, 0},
        FieldCase{"BlanksAround1200", "[PAGE00_REFDATA]\r\nCH00= 1200 \r\n", Ref0, 1200},
        FieldCase{"TrailingLetters", "[PAGE00_REFDATA]\r\nCH00=12abc\r\n", Ref0, 12},
        FieldCase{"NoDigits", "[PAGE00_REFDATA]\r\nCH00=abc\r\n", Ref0, 0},
        FieldCase{"OneDigitChannelKeyNotRead", "[PAGE00_REFDATA]\r\nCH0=5\r\n", Ref0, 0},
        FieldCase{"Mask1PutsChannelInUse", "[PAGE00_MASK]\r\nCH05=1\r\n", Mask5, 0},
        FieldCase{"Mask7PutsChannelInUse", "[PAGE00_MASK]\r\nCH05=7\r\n", Mask5, 0},
        FieldCase{"Mask0MasksChannel", "[PAGE00_MASK]\r\nCH05=0\r\n", Mask5, 1},
        FieldCase{"MissingMaskKeyMasksChannel", "[PAGE00_MASK]\r\nCH04=1\r\n", Mask5, 1},
        FieldCase{"MaxFromDataRang", "[PAGE00_DATARANG]\r\nMAX=1400\r\n", RangeMax, 1400},
        FieldCase{"MaxInDataRangeNotRead", "[PAGE00_DATARANGE]\r\nMAX=1400\r\nMIN=20\r\n", RangeMax, 0},
        FieldCase{"MinFromDataRange", "[PAGE00_DATARANGE]\r\nMAX=1400\r\nMIN=20\r\n", RangeMin, 20},
        FieldCase{"MinInDataRangNotRead", "[PAGE00_DATARANG]\r\nMIN=20\r\n", RangeMin, 0},
        FieldCase{"HighChannel31", "[PAGE00_THRESHOLDHIGH]\r\nCH31=1300\r\n", High31, 1300},
        FieldCase{"LowChannel3", "[PAGE00_THRESHOLDLOW]\r\nCH03=-4\r\n", Low3, -4},
        FieldCase{"OffsetUpper", "[PAGE00_OFFSET]\r\nPAGE00_OFFSETUPPER=77\r\n", Upper, 77},
        FieldCase{"OtherPagesSectionNotRead", "[PAGE01_REFDATA]\r\nCH00=9\r\n", Ref0, 0}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST_F(CurrentFormat, PercentageIsSinglePrecision) {
  ASSERT_TRUE(Load("[GLOBAL]\nCOL=1\nROW=1\n[PAGE00_OFFSET]\nPAGE00_PERCENTAGE=0.7\n").loaded);
  EXPECT_EQ(table[0].Percentage, 0.7f);
  EXPECT_LT(static_cast<double>(table[0].Percentage), 0.7);
}

// Without a GLOBAL section both counts read as 0. That is a successful load of an empty grid, not
// a refusal, so loaded alone does not tell that pages were read.
TEST_F(CurrentFormat, FileWithoutGlobalGivesEmptyGridAndChangesNoPage) {
  PageSetting old{};
  old.RefData.fill(5);
  ApplyPageDefaults(table);
  const ConfigLoadResult r = Load(test::OldFormatText(old));
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.cols, 0);
  EXPECT_EQ(r.rows, 0);
  EXPECT_TRUE(r.pages.empty());
  for (const PageSetting& p : table) EXPECT_EQ(p, DefaultPage());
}

TEST_F(CurrentFormat, ZeroRowsReadsNoPage) {
  const ConfigLoadResult r = Load("[GLOBAL]\nCOL=4\nROW=0\n[PAGE00_REFDATA]\nCH00=1\n");
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.cols, 4);
  EXPECT_EQ(r.rows, 0);
  EXPECT_TRUE(r.pages.empty());
  EXPECT_EQ(table[0], DefaultPage());
}

struct RefusalCase {
  const char* name;
  const char* global;
  std::vector<std::string> mentions;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CurrentFormatRefusal : public CurrentFormat, public ::testing::WithParamInterface<RefusalCase> {};

// The text also carries a value for page 0. If the reader applied pages before checking the
// counts, channel 0 would change from its default and the comparison with the saved table would
// fail.
TEST_P(CurrentFormatRefusal, ChangesNothingAndNamesFileAndCounts) {
  const RefusalCase& c = GetParam();
  const PageTableType before = table;
  const ConfigLoadResult r = Load(std::string("[GLOBAL]\r\n") + c.global + "[PAGE00_REFDATA]\r\nCH00=1\r\n");
  EXPECT_FALSE(r.loaded);
  EXPECT_EQ(r.cols, 0);
  EXPECT_EQ(r.rows, 0);
  EXPECT_TRUE(r.pages.empty());
  EXPECT_EQ(table, before);
  EXPECT_NE(r.message.find("test.ini"), std::string::npos) << r.message;
  for (const std::string& m : c.mentions) EXPECT_NE(r.message.find(m), std::string::npos) << r.message;
}

// Each side is limited to 10 and the product to 50, and no check replaces another: -5 × -5 gives
// 25 and 11 × 1 gives 11, both fine as products, while 8 × 7 passes the side limits but gives 56.
// The huge count is held at 2147483647 by the integer conversion before it is checked.
INSTANTIATE_TEST_SUITE_P(
    Counts, CurrentFormatRefusal,
    ::testing::Values(RefusalCase{"NegativeCols", "COL=-1\r\nROW=1\r\n", {"-1 列", "1 行"}},
                      RefusalCase{"NegativeRows", "COL=2\r\nROW=-3\r\n", {"2 列", "-3 行"}},
                      RefusalCase{"BothNegativeProductPositive", "COL=-5\r\nROW=-5\r\n", {"-5 列"}},
                      RefusalCase{"ColsAbove10", "COL=11\r\nROW=1\r\n", {"11 列", "1 行"}},
                      RefusalCase{"RowsAbove10", "COL=1\r\nROW=20\r\n", {"20 行"}},
                      RefusalCase{"Huge", "COL=99999999999\r\nROW=1\r\n", {"2147483647 列"}},
                      RefusalCase{"MoreThan50Pages", "COL=8\r\nROW=7\r\n", {"8 列", "7 行", "56 页"}}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(CurrentFormat, Exactly50PagesAccepted) {
  const ConfigLoadResult r = Load("[GLOBAL]\nCOL=10\nROW=5\n[PAGE49_DATARANG]\nMAX=77\n");
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.pages.size(), 50u);
  EXPECT_EQ(table[49].RangeMax, 77);
}

TEST_F(CurrentFormat, UnreadableFilesAreRefusedAndChangeNothing) {
  test::TempDir dir;
  // A folder with a file's name exists but cannot be read as a file, a different failure from a
  // missing path.
  fs::create_directory(dir.Path("folder.ini"));
  const PageTableType before = table;
  for (const char* name : {"missing.ini", "folder.ini"}) {
    SCOPED_TRACE(name);
    const ConfigLoadResult r = ReadConfigFile(dir.Path(name), table);
    EXPECT_FALSE(r.loaded);
    EXPECT_NE(r.message.find(name), std::string::npos) << r.message;
    const ConfigLoadResult old = ReadOldConfigFile(dir.Path(name), table);
    EXPECT_FALSE(old.loaded);
    EXPECT_NE(old.message.find(name), std::string::npos) << old.message;
    EXPECT_EQ(table, before);
  }
}

TEST_F(CurrentFormat, ReadsFromDisk) {
  test::TempDir dir;
  {
    std::ofstream out(dir.Path("c.ini"), std::ios::binary);
    // The text starts with a UTF-8 byte order mark. It has to be skipped, or the first line would
    // not be seen as the GLOBAL header and the grid would be empty.
    out << "\xEF\xBB\xBF[GLOBAL]\r\nCOL=1\r\nROW=2\r\n[PAGE01_MASK]\r\nCH00=1\r\n";
  }
  const ConfigLoadResult r = ReadConfigFile(dir.Path("c.ini"), table);
  ASSERT_TRUE(r.loaded) << r.message;
  EXPECT_EQ(r.rows, 2);
  EXPECT_EQ(table[1].Mask[0], 0);
  EXPECT_EQ(table[0].Mask[0], 1);
}

// ---- old format -------------------------------------------------------------------------------

class OldFormat : public CurrentFormat {};

// The values go to page 0 whichever page they were made for. The counts stay 0 although a page was
// loaded, so the page list is what tells which page changed.
TEST_F(OldFormat, FullFileFillsPageZeroOnly) {
  const PageSetting source = test::DistinctPage(3);
  table[0].Reading.fill(12);
  const ConfigLoadResult r = ReadOldConfigProfile(PrivateProfile::Parse(test::OldFormatText(source)), table);
  ASSERT_TRUE(r.loaded);
  EXPECT_EQ(r.cols, 0);
  EXPECT_EQ(r.rows, 0);
  EXPECT_EQ(r.pages, std::vector<int>{0});
  PageSetting expected = source;
  expected.Reading.fill(12);
  EXPECT_EQ(table[0], expected);
  for (std::size_t p = 1; p < table.size(); ++p) EXPECT_EQ(table[p], DefaultPage()) << p;
}

TEST_F(OldFormat, RuleFlags) {
  // offsetfunction1 = percentage rule, offsetfunction2 = offset rule; the offset rule's box decides.
  const struct {
    const char* lines;
    int offsetType;
  } cases[] = {
      {"offsetfunction1=1\noffsetfunction2=0\n", 1}, {"offsetfunction1=0\noffsetfunction2=1\n", 0},
      {"offsetfunction1=1\noffsetfunction2=1\n", 0}, {"offsetfunction1=0\noffsetfunction2=0\n", 1},
      {"", 1},                                       {"offsetfunction2=2\n", 0},
  };
  // The table is not reset between cases, so each load has to set OffsetType itself. The result is
  // offsetfunction2 inverted: absent gives 1, and 2 is non-zero and gives 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    ReadOldConfigProfile(PrivateProfile::Parse(std::string("[offset]\n") + c.lines), table);
    EXPECT_EQ(table[0].OffsetType, c.offsetType);
  }
}

// Absent sections give 0 instead of keeping the defaults: ThresholdHigh goes from 1100 to 0 and
// RangeMax from 1500 to 0. A channel without an enable key ends up masked.
TEST_F(OldFormat, ChannelEnableAndMissingSections) {
  ReadOldConfigProfile(PrivateProfile::Parse("[channelenable]\nch_en3=1\nch_en4=0\n[baseline]\nch10=250\n"), table);
  EXPECT_EQ(table[0].Mask[3], 0);
  EXPECT_EQ(table[0].Mask[4], 1);
  EXPECT_EQ(table[0].Mask[5], 1);
  EXPECT_EQ(table[0].RefData[10], 250);
  EXPECT_EQ(table[0].ThresholdHigh[0], 0);
  EXPECT_EQ(table[0].RangeMax, 0);
  EXPECT_EQ(table[0].Percentage, 0.0f);
}

// The key for channel 5 is ch5, so ch05 is ignored and the threshold reads as 0, the opposite of
// the two-digit rule of the current format.
TEST_F(OldFormat, ChannelKeysHaveNoLeadingZero) {
  ReadOldConfigProfile(PrivateProfile::Parse("[upperlimit]\nch05=1\nch6=2\n"), table);
  EXPECT_EQ(table[0].ThresholdHigh[5], 0);
  EXPECT_EQ(table[0].ThresholdHigh[6], 2);
}

}  // namespace
}  // namespace sondrix
