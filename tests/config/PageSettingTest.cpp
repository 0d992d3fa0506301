/*
 * Fixes the default values of the page table, the choice of the current page when the grid has
 * changed under a selection, and the limits of integer parsing. The tests are independent of each
 * other.
 */
#include <gtest/gtest.h>

#include <limits>

#include "PageSetting.h"
#include "PageTransfer.h"
#include "TextRules.h"

using namespace sondrix;

TEST(PageTable, DefaultsOnEveryPage) {
  PageTableType table{};
  EXPECT_EQ(table[0].RangeMax, 0);  // zero before the defaults are applied
  ApplyPageDefaults(table);
  ASSERT_EQ(table.size(), 50u);
  for (const PageSetting& p : table) {
    for (int k = 0; k < kPageChannels; ++k) {
      EXPECT_EQ(p.ThresholdHigh[k], 1100);
      EXPECT_EQ(p.ThresholdLow[k], 500);
      EXPECT_EQ(p.Mask[k], 1);
      EXPECT_EQ(p.Reading[k], 0);
      EXPECT_EQ(p.RefData[k], 700);
    }
    EXPECT_EQ(p.RangeMax, 1500);
    EXPECT_EQ(p.RangeMin, 10);
    EXPECT_EQ(p.OffsetType, 1);
    EXPECT_EQ(p.Percentage, 10.0f);
    EXPECT_EQ(p.OffsetUpper, 100);
    EXPECT_EQ(p.OffsetLower, 100);
  }
}

// The page is row × columns + column: 1 × 3 + 2 = 5. Row and column are clamped only when that
// falls outside the grid: row 1, column 1 with 3 columns and 1 row gives 4, becomes row 0, column
// 1, and yields page 1. The result is also capped at 49, and a grid without cells yields 0.
TEST(PageTable, CurrentPageIndexOfASelectionMadeUnderOtherCounts) {
  const struct {
    const char* name;
    int row, col, cols, rows, page;
  } cases[] = {
      {"inside the grid", 1, 2, 3, 2, 5},
      {"a column beyond the new grid, its page still a cell of it", 0, 2, 1, 3, 2},
      {"the page beyond the new grid: row and column held inside", 1, 1, 3, 1, 1},
      {"the page beyond the table: row and column held inside", 9, 9, 10, 10, 49},
      {"the last cell of a grid of fifty", 4, 9, 10, 5, 49},
      {"no columns", 0, 0, 0, 3, 0},
      {"no rows", 2, 0, 1, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CurrentPageIndex(c.row, c.col, c.cols, c.rows), c.page) << c.name;
  }
}

// Leading zeros do not count towards overflow, and a sign must be followed directly by a digit, so
// "- 5" gives 0.
TEST(TextRules, ParseInt32) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"3", 3},
      {"12", 12},
      {"-1", -1},
      {"abc", 0},
      {"", 0},
      {" 42x", 42},
      {"\t+7", 7},
      {"12ab", 12},
      {"- 5", 0},
      {"99999999999", kMax},
      {"-99999999999", kMin},
      {"2147483647", kMax},
      {"2147483648", kMax},
      {"-2147483648", kMin},
      {"-2147483649", kMin},
      {"000000000000000000000012", 12},
      {"70000", 70000},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInt32(c.text), c.value) << '"' << c.text << '"';
}
