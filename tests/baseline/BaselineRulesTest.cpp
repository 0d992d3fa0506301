/*
 * Checks the arithmetic behind the baseline settings with plain values and no window. Rows of
 * readings become one average per channel, and the averages become upper and lower limits through
 * a percentage or fixed offsets. The later tests follow a page through a session: CellFromPage and
 * FieldsFromPage open it, ApplyAverages and ApplySet change the working cell, and StoreBaseline
 * writes the cell and the fields back. What is stored depends on which of these steps ran, so
 * several tests leave one out. The last tests cover turning field text into numbers and numbers
 * into text.
 */
#include "BaselineRules.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace sondrix {
namespace {

// The same value in all channels lets one whole-array comparison check each of them, so a rule
// applied to channel 0 alone would fail.
ChannelInts Filled(std::int32_t v) {
  ChannelInts a;
  a.fill(v);
  return a;
}

// Only channel 0 carries the value under test; the rest hold `others`, 0 unless given, so the
// tests built on this look at averages[0].
ReadRow Row(std::int32_t channel0, bool checked, std::int32_t others = 0) {
  ReadRow r;
  r.values.fill(others);
  r.values[0] = channel0;
  r.checked = checked;
  return r;
}

// --- averaging -------------------------------------------------------------------------------

TEST(AverageCheckedRows, TruncatesAndFollowsTheCheckBoxes) {
  std::vector<ReadRow> rows = {Row(703, true), Row(700, true)};
  EXPECT_EQ(AverageCheckedRows(rows).averages[0], 701);  // 1403 / 2
  rows[0].checked = false;                                // uncheck the row of 703
  // The flags are read anew on each call. With 703 unchecked both the sum and the divisor shrink,
  // giving 700 / 1 and not 700 / 2.
  const ColumnAverages again = AverageCheckedRows(rows);
  EXPECT_EQ(again.averages[0], 700);
  EXPECT_FALSE(again.noneChecked);
}

TEST(AverageCheckedRows, TruncatesTowardZeroForNegativeSums) {
  // -3 / 2 is -1 toward zero, not -2 as flooring would give.
  const std::vector<ReadRow> rows = {Row(-1, true), Row(-2, true)};
  EXPECT_EQ(AverageCheckedRows(rows).averages[0], -1);
}

TEST(AverageCheckedRows, EachChannelIsItsOwnColumn) {
  ReadRow a, b;
  // The two rows sum to 200k + 3, and half of that truncates to 100k + 1: channel 2 gives 403 / 2
  // = 201. The expected value differs per channel, so mixed-up columns cannot pass.
  for (int k = 0; k < kPageChannels; ++k) {
    a.values[k] = 100 * k;
    b.values[k] = 100 * k + 3;
  }
  a.checked = b.checked = true;
  const std::vector<ReadRow> rows = {a, b};
  const ColumnAverages r = AverageCheckedRows(rows);
  for (int k = 0; k < kPageChannels; ++k) EXPECT_EQ(r.averages[k], 100 * k + 1) << "channel " << k;
}

TEST(AverageCheckedRows, NoneCheckedGivesNoAveragesAndOneFlag) {
  const std::vector<ReadRow> rows = {Row(700, false), Row(703, false)};
  const ColumnAverages r = AverageCheckedRows(rows);
  // The flag alone tells the caller that there is no average. The averages array is left unchecked
  // here because its content means nothing in this case.
  EXPECT_TRUE(r.noneChecked);
}

TEST(AverageCheckedRows, SumWrapsAsA32BitSum) {
  // Two readings near the top of the 32-bit range overflow the sum; the result is what a 32-bit
  // sum gives, and nothing undefined happens on the way.
  const std::vector<ReadRow> rows = {Row(2147483647, true), Row(2147483647, true)};
  // 2147483647 twice is 4294967294, which is -2 as a signed 32-bit number, and -2 / 2 is -1.
  EXPECT_EQ(AverageCheckedRows(rows).averages[0], -1);  // (-2) / 2
}

// --- limit rules -----------------------------------------------------------------------------

struct PercentCase {
  std::int32_t average;
  float percentage;
  std::int32_t high, low;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PercentCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const PercentCase& c, std::ostream* os) {
  *os << c.average << " at " << c.percentage << " %";
}

class PercentageRule : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentageRule, GivesTruncatedSymmetricLimits) {
  const PercentCase c = GetParam();
  const Limits l = PercentageLimits(Filled(c.average), c.percentage);
  EXPECT_EQ(l.high, Filled(c.high));
  EXPECT_EQ(l.low, Filled(c.low));
}

// The distance d is the truncated share of the average, added for high and subtracted for low: 700
// at 10 % gives d = 70. For -1 d is -0.1, cut to 0, so both limits stay -1. For -1000 at 12.5 % d
// is -125, so high comes out at -1125, below low at -875.
INSTANTIATE_TEST_SUITE_P(
    Cases, PercentageRule,
    ::testing::Values(PercentCase{700, 10.0f, 770, 630},
                      // 0.7 in single precision is just below 0.7, so d is 6.99999… → 6, not 7.
                      PercentCase{1000, 0.7f, 1006, 994},
                      PercentCase{0, 50.0f, 0, 0},
                      // a negative average (the −1 of an empty average) truncates toward zero
                      PercentCase{-1, 10.0f, -1, -1}, PercentCase{-1000, 12.5f, -1125, -875},
                      PercentCase{700, 0.0f, 700, 700}));

TEST(PercentageRule, HugePercentageStaysDefined) {
  // The share is far beyond 32 bits, so d is held at 2147483647 before it is added to the average.
  const Limits l = PercentageLimits(Filled(65535), 3.0e38f);
  // The expected sum is formed in unsigned arithmetic, since the signed addition would itself
  // overflow. 2147549182 becomes -2147418114 after the cast.
  EXPECT_EQ(l.high[0], static_cast<std::int32_t>(65535u + 2147483647u));  // wraps, as 32-bit sums do
}

TEST(OffsetRule, AddsUpperAndSubtractsLower) {
  const Limits l = OffsetLimits(Filled(700), 50, 30);
  EXPECT_EQ(l.high, Filled(750));
  EXPECT_EQ(l.low, Filled(670));
}

// --- Set -------------------------------------------------------------------------------------

BaselineFields Fields(int percentageRule, int offsetRule) {
  // These numbers differ from those of SamplePage (range 900..400 against 1500..10, offsets 50 and
  // 30 against 40 and 20), so a stored value shows whether it came from the fields or from the
  // page.
  BaselineFields f;
  f.PercentageRule = percentageRule;
  f.OffsetRule = offsetRule;
  f.Percentage = 10.0f;
  f.OffsetUpper = 50;
  f.OffsetLower = 30;
  f.RangeMax = 900;
  f.RangeMin = 400;
  return f;
}

struct SetCase {
  // high and low count only when hasLimits is true; the case with neither box gives them as 0 and
  // they are not compared.
  int percentageRule, offsetRule;
  bool hasLimits;
  std::int32_t high, low;
};

void PrintTo(const SetCase& c, std::ostream* os) {
  *os << "percentage box " << c.percentageRule << ", offset box " << c.offsetRule;
}

class SetCombination : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetCombination, AfterAverage) {
  const SetCase c = GetParam();
  const SetOutcome o = ComputeSet(Fields(c.percentageRule, c.offsetRule), Filled(700));
  // This has to be an ASSERT: the lines below dereference the optional, which must not happen when
  // it is empty.
  ASSERT_EQ(o.limits.has_value(), c.hasLimits);
  if (c.hasLimits) {
    EXPECT_EQ(o.limits->high, Filled(c.high));
    EXPECT_EQ(o.limits->low, Filled(c.low));
  }
  EXPECT_EQ(o.RangeMax, 900);
  EXPECT_EQ(o.RangeMin, 400);
}

INSTANTIATE_TEST_SUITE_P(Boxes, SetCombination,
                         ::testing::Values(SetCase{1, 0, true, 770, 630},   // percentage only
                                           SetCase{0, 1, true, 750, 670},   // offsets only
                                           SetCase{1, 1, true, 750, 670},   // both: offsets win
                                           SetCase{0, 0, false, 0, 0}));    // neither: range only

// The parameterized cases run under the name Boxes/SetCombination, so a filter of SetCombination.*
// selects this plain test alone.
TEST(SetCombination, BeforeAverageOnlyTheRangeChanges) {
  PageSetting page = DefaultPage();
  BaselineCell cell = CellFromPage(page);
  const BaselineCell before = cell;
  // Both boxes are on, yet without an average there is no centre value to measure from, so the
  // outcome holds no limits and ApplySet leaves thresholds and references as they were.
  ApplySet(cell, ComputeSet(Fields(1, 1), std::nullopt));
  EXPECT_EQ(cell.ThresholdHigh, before.ThresholdHigh);
  EXPECT_EQ(cell.ThresholdLow, before.ThresholdLow);
  EXPECT_EQ(cell.RefData, before.RefData);
  EXPECT_EQ(cell.RangeMax, 900);
  EXPECT_EQ(cell.RangeMin, 400);
}

// --- opening and storing ---------------------------------------------------------------------

PageSetting SamplePage() {
  PageSetting p = DefaultPage();
  // Each array gets its own run of values, for channel 3 1103, 497, 703 and 693, so swapped arrays
  // or shifted channels show up. The mask cycles through 0, 1 and 2, so a copy that squeezed it to
  // a flag would fail too.
  for (int k = 0; k < kPageChannels; ++k) {
    p.ThresholdHigh[k] = 1100 + k;
    p.ThresholdLow[k] = 500 - k;
    p.RefData[k] = 700 + k;
    p.Reading[k] = 690 + k;
    p.Mask[k] = static_cast<std::uint8_t>(k % 3);
  }
  p.RangeMax = 1500;
  p.RangeMin = 10;
  p.OffsetType = 1;
  p.Percentage = 12.5f;
  p.OffsetUpper = 40;
  p.OffsetLower = 20;
  return p;
}

TEST(Opening, WorkingCopyTakesThePageWithoutReadings) {
  const PageSetting p = SamplePage();
  const BaselineCell cell = CellFromPage(p);
  EXPECT_EQ(cell.ThresholdHigh, p.ThresholdHigh);
  EXPECT_EQ(cell.ThresholdLow, p.ThresholdLow);
  EXPECT_EQ(cell.RefData, p.RefData);
  EXPECT_EQ(cell.Mask, p.Mask);
  // The page's readings of 690 and up are deliberately not taken over; the working copy starts at
  // 0 until an average is applied.
  EXPECT_EQ(cell.Reading, Filled(0));
  EXPECT_EQ(cell.RangeMax, 1500);
  EXPECT_EQ(cell.RangeMin, 10);

  const BaselineFields f = FieldsFromPage(p);
  EXPECT_EQ(f.PercentageRule, 1);
  EXPECT_EQ(f.OffsetRule, 0);
  EXPECT_EQ(f.Percentage, 12.5f);
  EXPECT_EQ(f.OffsetUpper, 40);
  EXPECT_EQ(f.OffsetLower, 20);
  EXPECT_EQ(f.RangeMax, 1500);
  EXPECT_EQ(f.RangeMin, 10);
}

TEST(Storing, RangeEditsWithoutSetKeepTheCellsRange) {
  PageSetting page = SamplePage();
  const BaselineCell cell = CellFromPage(page);
  BaselineFields f = FieldsFromPage(page);
  f.RangeMax = 3000;  // typed into 1065 and 1064, but Set never pressed
  f.RangeMin = 100;
  // The range is stored from the cell, not from the fields. Only ApplySet moves typed range values
  // into the cell, and it was not called.
  StoreBaseline(page, cell, f);
  EXPECT_EQ(page.RangeMax, 1500);
  EXPECT_EQ(page.RangeMin, 10);
}

TEST(Storing, AverageWithoutSetStoresReferencesButKeepsThresholds) {
  PageSetting page = SamplePage();
  const PageSetting before = page;
  BaselineCell cell = CellFromPage(page);
  // This changes the references at once, while the thresholds wait for ApplySet.
  ApplyAverages(cell, Filled(812));
  StoreBaseline(page, cell, FieldsFromPage(page));
  EXPECT_EQ(page.RefData, Filled(812));
  EXPECT_EQ(page.ThresholdHigh, before.ThresholdHigh);
  EXPECT_EQ(page.ThresholdLow, before.ThresholdLow);
  EXPECT_EQ(page.Reading, before.Reading);  // OK never stores the working copy's readings
}

TEST(Storing, FullSessionStoresLimitsRangeAndFields) {
  PageSetting page = SamplePage();
  BaselineCell cell = CellFromPage(page);
  cell.Mask[5] = 0;  // a double-click in the dialog grid
  ApplyAverages(cell, Filled(700));
  BaselineFields f = Fields(0, 1);
  // The offset rule gives 700 + 50 and 700 - 30. ApplySet also puts the range 900 and 400 into the
  // cell, from where StoreBaseline takes it.
  ApplySet(cell, ComputeSet(f, Filled(700)));
  StoreBaseline(page, cell, f);
  EXPECT_EQ(page.ThresholdHigh, Filled(750));
  EXPECT_EQ(page.ThresholdLow, Filled(670));
  EXPECT_EQ(page.RefData, Filled(700));
  // SamplePage gives channel 5 the mask 5 % 3 = 2, so 0 proves the edit was stored; channel 4
  // keeps its 1.
  EXPECT_EQ(page.Mask[5], 0);
  EXPECT_EQ(page.Mask[4], 1);
  EXPECT_EQ(page.RangeMax, 900);
  EXPECT_EQ(page.RangeMin, 400);
  EXPECT_EQ(page.OffsetType, 0);
  EXPECT_EQ(page.Percentage, 10.0f);
  EXPECT_EQ(page.OffsetUpper, 50);
  EXPECT_EQ(page.OffsetLower, 30);
}

struct BoxCase {
  int percentageRule, offsetRule;
  std::uint8_t storedOffsetType;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << "percentage box " << c.percentageRule << ", offset box " << c.offsetRule;
}

class StoredRule : public ::testing::TestWithParam<BoxCase> {};

// OffsetType follows the offset box alone; reopening then checks exactly one box.
TEST_P(StoredRule, FollowsTheOffsetBoxAndReopensWithOneBox) {
  const BoxCase c = GetParam();
  PageSetting page = SamplePage();
  StoreBaseline(page, CellFromPage(page), Fields(c.percentageRule, c.offsetRule));
  EXPECT_EQ(page.OffsetType, c.storedOffsetType);
  const BaselineFields reopened = FieldsFromPage(page);
  // The page keeps a single OffsetType, so the combinations with no box or both boxes cannot come
  // back as they were: a sum of 1 shows that one box is checked.
  EXPECT_EQ(reopened.PercentageRule + reopened.OffsetRule, 1);
  EXPECT_EQ(reopened.PercentageRule, c.storedOffsetType);
}

INSTANTIATE_TEST_SUITE_P(Boxes, StoredRule,
                         ::testing::Values(BoxCase{0, 0, 1}, BoxCase{1, 0, 1}, BoxCase{0, 1, 0},
                                           BoxCase{1, 1, 0}));

// --- field exchange --------------------------------------------------------------------------

TEST(Storing, RangeWarningOnlyWhenTheMinimumIsAboveTheMaximum) {
  // Equal bounds are accepted, and the comparison is signed: -4 is above -5 and warns, while -1 is
  // below 0 and does not.
  const struct {
    std::int32_t max, min;
    bool warned;
  } cases[] = {{1500, 10, false}, {10, 10, false}, {100, 2000, true}, {-5, -4, true}, {0, -1, false}};
  for (const auto& c : cases) {
    const std::optional<std::string> w = RangeWarning(c.max, c.min);
    EXPECT_EQ(w.has_value(), c.warned) << c.max << ".." << c.min;
    if (w) {
      EXPECT_NE(w->find(std::to_string(c.min)), std::string::npos) << *w;
      EXPECT_NE(w->find(std::to_string(c.max)), std::string::npos) << *w;
    }
  }
}

TEST(FieldText, IntegerFields) {
  EXPECT_EQ(ParseIntField("50"), 50);
  EXPECT_EQ(ParseIntField("  -30 "), -30);
  EXPECT_EQ(ParseIntField("+7"), 7);
  EXPECT_EQ(ParseIntField("2147483647"), 2147483647);
  // Blanks around the number are allowed, but the rest must be one decimal integer to its end,
  // with no blank after the sign. 2147483648 is one more than 32 signed bits hold and is refused,
  // not wrapped.
  for (const char* bad : {"", "  ", "abc", "12abc", "1.5", "0x10", "- 3", "+-3", "2147483648", "1 2"}) {
    EXPECT_FALSE(ParseIntField(bad).has_value()) << '"' << bad << '"';
  }
}

TEST(FieldText, RealFields) {
  EXPECT_EQ(ParseRealField("10"), 10.0f);
  EXPECT_EQ(ParseRealField(" 0.7 "), 0.7f);
  EXPECT_EQ(ParseRealField("-2.5e1"), -25.0f);
  EXPECT_EQ(ParseRealField(".5"), 0.5f);
  // 1e39 is above the largest float, about 3.4e38. nan and inf are refused although the usual C
  // conversions accept them, which keeps the limit arithmetic on finite numbers.
  for (const char* bad : {"", "abc", "1.5%", "nan", "inf", "1e39", "1,5"}) {
    EXPECT_FALSE(ParseRealField(bad).has_value()) << '"' << bad << '"';
  }
}

TEST(FieldText, Shown) {
  EXPECT_EQ(FormatRealField(10.0f), "10");
  EXPECT_EQ(FormatRealField(12.5f), "12.5");
  EXPECT_EQ(FormatRealField(0.7f), "0.7");
  // Six significant digits are shown, so 1234567 is rounded and switches to an exponent, and 0.7f
  // appears as 0.7 without the tail of its binary value.
  EXPECT_EQ(FormatRealField(1234567.0f), "1.23457e+06");
  EXPECT_EQ(FormatIntField(-30), "-30");
}

}  // namespace
}  // namespace sondrix
