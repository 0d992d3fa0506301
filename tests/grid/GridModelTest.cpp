// The grid's data, geometry, hit test and mask toggle, without a window.
#include <gtest/gtest.h>

#include "GridModel.h"

using namespace sondrix;

namespace {

// With a single cell, a pointer inside the control can only land in cell (0, 0), so the tests
// built on this vary nothing but the channel.
GridModel OneCell(int width, int height) {
  GridModel m;
  m.SetCols(1);
  m.SetRows(1);
  m.SetClientSize(width, height);
  return m;
}

}  // namespace

TEST(GridModel, StartsAsTwoByTwoWithVerdictAndSampleCells) {
  GridModel m;
  EXPECT_EQ(m.GetRows(), 2);
  EXPECT_EQ(m.GetCols(), 2);
  EXPECT_TRUE(m.GetShowVerdict());
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(m.GetRangeMax(i, j), 2000);
      EXPECT_EQ(m.GetRangeMin(i, j), 0);
      EXPECT_TRUE(m.IsChannelMasked(i, j, 0));
    }
  }
  // One buffer serves all three getters. The default thresholds lie 672 either side of the
  // reference: 6728 + 672 = 7400 and 6728 - 672 = 6056.
  GridModel::Ints v{};
  m.GetRefData(0, 0, v);
  EXPECT_EQ(v[0], 6728);
  m.GetThresholdHigh(0, 0, v);
  EXPECT_EQ(v[0], 7400);
  m.GetThresholdLow(0, 0, v);
  EXPECT_EQ(v[0], 6056);
  EXPECT_EQ(m.GetSelectedCol(), 0);
  EXPECT_EQ(m.GetSelectedRow(), 0);
  EXPECT_EQ(m.GetSelectedChannel(), 0);
}

TEST(GridModel, CellsAreAddressedColumnFirstAndCopiedByValue) {
  GridModel m;
  m.SetCols(3);
  m.SetRows(2);
  GridModel::Ints a{};
  a[5] = 1234;
  m.SetThresholdHigh(2, 1, a);
  a[5] = 0;  // the cell keeps its own copy
  GridModel::Ints out{};
  m.GetThresholdHigh(2, 1, out);
  EXPECT_EQ(out[5], 1234);
  // `out[5]` still holds 1234 from the read above, so this fails if column and row are mixed up
  // and also if the getter leaves the buffer untouched.
  m.GetThresholdHigh(1, 2, out);
  EXPECT_NE(out[5], 1234);

  // The maximum comes before the minimum in the arguments.
  m.SetRange(2, 1, 1500, 10);
  EXPECT_EQ(m.GetRangeMax(2, 1), 1500);
  EXPECT_EQ(m.GetRangeMin(2, 1), 10);
  m.SetRange(2, 1, -7, -1500);
  EXPECT_EQ(m.GetRangeMax(2, 1), -7);
  EXPECT_EQ(m.GetRangeMin(2, 1), -1500);
}

// A mask byte is a flag by being non-zero, not by equalling 1, so 5 masks channel 3 just as 1
// masks channel 4.
TEST(GridModel, ChannelMaskByteCountsAsMaskedWhenNonZero) {
  GridModel m;
  GridModel::Bytes mask{};
  mask[3] = 5;
  mask[4] = 1;
  m.SetMask(0, 0, mask);
  EXPECT_FALSE(m.IsChannelMasked(0, 0, 0));
  EXPECT_TRUE(m.IsChannelMasked(0, 0, 3));
  EXPECT_TRUE(m.IsChannelMasked(0, 0, 4));
  m.SetChannelMask(0, 0, 3, 0);
  EXPECT_FALSE(m.IsChannelMasked(0, 0, 3));
}

TEST(GridModel, CountsAboveTenAreLimitedToTheCellStorage) {
  GridModel m;
  // 11 is the first count past the limit and 65535 the largest 16-bit one; both become 10, while 0
  // is kept as a valid empty grid.
  m.SetCols(11);
  m.SetRows(65535);
  EXPECT_EQ(m.GetCols(), 10);
  EXPECT_EQ(m.GetRows(), 10);
  m.SetCols(0);
  EXPECT_EQ(m.GetCols(), 0);
}

TEST(GridModel, GeometryOfAControl375Wide) {
  // The usable size is one pixel less than the control, and 32 channels share it: 374 / 32 =
  // 11.6875. The edges below agree with truncating k * cs + 2 and (k + 1) * cs - 1, so slot 1 runs
  // from 13.69 to 22.375, giving 13 and 22.
  const CellGeometry g = ComputeGeometry(375, 205, 1, 1);
  EXPECT_DOUBLE_EQ(g.W, 374.0);
  EXPECT_DOUBLE_EQ(g.H, 204.0);
  EXPECT_DOUBLE_EQ(g.cs, 11.6875);
  EXPECT_EQ(ChannelSlot(g, 0.0, 0).x0, 2);
  EXPECT_EQ(ChannelSlot(g, 0.0, 0).x1, 10);
  EXPECT_EQ(ChannelSlot(g, 0.0, 1).x0, 13);
  EXPECT_EQ(ChannelSlot(g, 0.0, 1).x1, 22);
}

TEST(GridModel, HitTestFindsTheChannelSlotAndKeepsItBetweenSlots) {
  struct Case {
    int x;
    int before;  // channel selected before this pointer position
    int expected;
  };
  const Case cases[] = {
      {3, 31, 0},  {9, 31, 0},  {2, 31, 31},   // slot 0 is 3..9; its edge 2 keeps the old one
      {10, 0, 0},  {10, 7, 7},  {13, 7, 7},    // between slot 0 and slot 1
      {14, 0, 1},  {21, 0, 1},  {22, 5, 5},    // slot 1 is 14..21
  };
  for (const Case& c : cases) {
    GridModel m = OneCell(375, 205);
    // Select `before` first by pointing into its slot.
    const SlotSpan s = ChannelSlot(ComputeGeometry(375, 205, 1, 1), 0.0, c.before);
    // The slot's left edge itself does not hit, so the pointer goes one pixel inside; the
    // assertion then makes sure the case really starts from `before`.
    m.SetPointer(s.x0 + 1, 50);
    m.HitTest();
    ASSERT_EQ(m.GetSelectedChannel(), c.before);
    m.SetPointer(c.x, 100);
    m.HitTest();
    EXPECT_EQ(m.GetSelectedChannel(), c.expected) << "x = " << c.x;
  }
}

TEST(GridModel, HitTestSelectsCellsAndNeverLeavesTheGrid) {
  GridModel m;
  m.SetCols(3);
  m.SetRows(2);
  m.SetClientSize(301, 201);  // cw = 100, ch = 100
  struct Case {
    int x, y, col, row;
  };
  const Case cases[] = {
      {0, 0, 0, 0}, {99, 99, 0, 0}, {100, 100, 1, 1}, {250, 50, 2, 0},
      {300, 200, 2, 1},  // last pixel column and row: the quotient reaches Cols and Rows
      {5000, 5000, 2, 1}, {-5, -5, 0, 0},
  };
  for (const Case& c : cases) {
    m.SetPointer(c.x, c.y);
    m.HitTest();
    EXPECT_EQ(m.GetSelectedCol(), c.col) << c.x << "," << c.y;
    EXPECT_EQ(m.GetSelectedRow(), c.row) << c.x << "," << c.y;
  }
}

TEST(GridModel, SelectionFollowsThePointerOnlyAtTheNextHitTest) {
  GridModel m;
  m.SetCols(2);
  m.SetRows(1);
  m.SetClientSize(201, 101);
  // Storing the pointer selects nothing by itself. Columns are 100 wide here, so x = 150 becomes
  // column 1 once HitTest runs.
  m.SetPointer(150, 10);
  EXPECT_EQ(m.GetSelectedCol(), 0);
  m.HitTest();
  EXPECT_EQ(m.GetSelectedCol(), 1);
}

TEST(GridModel, ShrinkingTheGridKeepsTheSelectionUntilTheNextHitTest) {
  GridModel m;
  m.SetCols(3);
  m.SetRows(3);
  m.SetClientSize(301, 301);
  m.SetPointer(250, 250);
  m.HitTest();
  ASSERT_EQ(m.GetSelectedCol(), 2);
  m.SetCols(1);
  m.SetRows(2);
  // The counts alone move no selection: a load names its page by the cell selected before it.
  EXPECT_EQ(m.GetSelectedCol(), 2);
  EXPECT_EQ(m.GetSelectedRow(), 2);
  // A double-click before the next hit test touches no cell outside the grid.
  const GridCell outside = m.Cell(2, 2);
  // The selection (2, 2) now lies outside the 1 x 2 grid, so the toggle must do nothing; the copy
  // taken above shows whether the stored mask changed.
  m.ToggleSelectedChannel(250, 250);
  EXPECT_EQ(m.Cell(2, 2).Mask, outside.Mask);
  // The pointer is still (250, 250), now over cells 300 wide and 150 high: 250 / 300 gives column
  // 0 and 250 / 150 gives row 1.
  m.HitTest();
  EXPECT_EQ(m.GetSelectedCol(), 0);
  EXPECT_EQ(m.GetSelectedRow(), 1);
}

TEST(GridModel, DoubleClickTogglesTheChannelOfTheLastHitTest) {
  GridModel m = OneCell(375, 205);
  GridModel::Bytes mask{};
  mask[1] = 0;
  mask[2] = 5;
  m.SetMask(0, 0, mask);

  m.SetPointer(15, 50);  // channel 1
  m.HitTest();
  m.ToggleSelectedChannel(15, 50);
  EXPECT_TRUE(m.IsChannelMasked(0, 0, 1));
  m.ToggleSelectedChannel(15, 50);
  EXPECT_FALSE(m.IsChannelMasked(0, 0, 1));

  // The click position is not hit-tested again: the channel of the last HitTest is toggled.
  m.ToggleSelectedChannel(30, 50);
  // x = 30 falls in slot 2 (edges 25 and 34), yet channel 1 flips and channel 2 keeps its mask.
  EXPECT_TRUE(m.IsChannelMasked(0, 0, 1));
  EXPECT_TRUE(m.IsChannelMasked(0, 0, 2));

  m.SetPointer(28, 50);  // channel 2, mask byte 5
  m.HitTest();
  // Any non-zero byte toggles to 0. Flipping only the lowest bit would turn 5 into 4 and leave the
  // channel masked.
  m.ToggleSelectedChannel(28, 50);
  GridModel::Bytes out{};
  m.GetMask(0, 0, out);
  EXPECT_EQ(out[2], 0);
}

TEST(GridModel, RevisionChangesOnlyWhenThePictureWould) {
  GridModel m = OneCell(100, 100);
  GridModel::Ints v{};
  v[0] = 5;
  m.SetReading(0, 0, v);
  // The baseline is taken after the first reading is stored, so only later calls count. Revisions
  // are compared just for equality; the size of a step is not part of the contract.
  const auto r = m.Revision();
  m.SetReading(0, 0, v);  // same data again
  m.SetRange(0, 0, m.GetRangeMax(0, 0), m.GetRangeMin(0, 0));
  m.SetPointer(10, 10);
  m.HitTest();
  EXPECT_EQ(m.Revision(), r);
  v[0] = 6;
  m.SetReading(0, 0, v);
  EXPECT_NE(m.Revision(), r);
}

TEST(GridModel, JudgementOfChannelsAndPages) {
  // The arguments are reading, upper threshold, lower threshold. Both thresholds belong to the
  // good range, and with crossed ones (300 is above 200 and below 500) the upper is tested first.
  EXPECT_EQ(JudgeChannel(1100, 1100, 500), ChannelState::Good);
  EXPECT_EQ(JudgeChannel(1101, 1100, 500), ChannelState::High);
  EXPECT_EQ(JudgeChannel(499, 1100, 500), ChannelState::Low);
  EXPECT_EQ(JudgeChannel(300, 200, 500), ChannelState::High) << "high wins over low";
  GridCell cell;
  cell.Mask.fill(1);
  EXPECT_EQ(JudgePage(cell), PageVerdict::Load);
  cell.Reading[3] = 5;  // masked: does not count
  EXPECT_EQ(JudgePage(cell), PageVerdict::Load);
  // Channel 0 keeps its default reading and thresholds, which count as good, so one active channel
  // is enough to leave Load. Unmasking channel 3 then fails the page, since a single bad active
  // channel outweighs the good ones.
  cell.Mask[0] = 0;
  EXPECT_EQ(JudgePage(cell), PageVerdict::Pass);
  cell.Mask[3] = 0;
  EXPECT_EQ(JudgePage(cell), PageVerdict::Fail);
}

TEST(GridModel, BarLevels) {
  const double barH = 241.5;
  // Levels are measured down from the top of the bar area: (1500 - 1100) / 1490 * 241.5 = 64.83.
  // Values beyond the range are held at 0 or the full height.
  EXPECT_NEAR(BarLevel(1100, barH, 1500, 10), 64.83, 0.01);
  EXPECT_NEAR(BarLevel(500, barH, 1500, 10), 162.08, 0.01);
  EXPECT_EQ(BarLevel(1500, barH, 1500, 10), 0.0f);
  EXPECT_EQ(BarLevel(99999, barH, 1500, 10), 0.0f);
  EXPECT_EQ(BarLevel(10, barH, 1500, 10), float(barH));
  EXPECT_EQ(BarLevel(-99999, barH, 1500, 10), float(barH));
  // An equal range would divide by zero, so the level is fixed at 0 whatever the value.
  EXPECT_EQ(BarLevel(700, barH, 300, 300), 0.0f) << "equal range";
  EXPECT_EQ(BarLevel(-5, barH, -2147483647.0, -2147483647.0), 0.0f);
}
