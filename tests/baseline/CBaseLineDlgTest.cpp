// Drives the baseline dialog as an operator would: Read, AVERAGE, Set, OK, and the checks of the
// edit fields. The test program's main makes the QApplication (offscreen).
#include "CBaseLineDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

#include "DialogTemplate.h"

namespace sondrix {
namespace {

// Collects message texts in order instead of showing them, so a test can count them and no modal
// box waits for a click.
class RecordingPrompts : public Prompts {
 public:
  void Message(QWidget*, const QString& text, const QString&) override { messages.push_back(text); }
  std::vector<QString> messages;
};

ChannelInts Filled(std::int32_t v) {
  ChannelInts a;
  a.fill(v);
  return a;
}

class BaselineDialog : public ::testing::Test {
 protected:
  // The tests lean on these defaults: thresholds 1100 and 500, references 700, range 1500 to 10
  // and the percentage rule at 10 %.
  BaselineDialog() { ApplyPageDefaults(table); }

  // Controls are looked up by their numeric template id, so the tests keep working when texts or
  // positions change.
  QLineEdit* Edit(CBaseLineDlg& d, int id) { return Control<QLineEdit>(&d, id); }
  QCheckBox* Box(CBaseLineDlg& d, int id) { return Control<QCheckBox>(&d, id); }
  QPushButton* Button(CBaseLineDlg& d, int id) { return Control<QPushButton>(&d, id); }
  // The item is dereferenced unchecked, so a test asserts the row count first where rows depend on
  // earlier clicks.
  static QString Text(const QTableWidget* list, int row, int col) { return list->item(row, col)->text(); }

  // The dialogs are locals of the test bodies, so the table and the prompts they are given outlive
  // them.
  PageTableType table{};
  RecordingPrompts prompts;
};

TEST_F(BaselineDialog, TemplateControlsAndLists) {
  CBaseLineDlg d(table, 0, &prompts);
  EXPECT_EQ(d.windowTitle(), "Dialog");
  EXPECT_EQ(d.size(), QSize(551, 563));

  // The rectangle is in dialog units, which DluRect turns into pixels. Labels carry the id -1 and
  // are found by their rectangle instead.
  struct Expected {
    int id;
    const char* text;
    int x, y, w, h;
  };
  const Expected buttons[] = {{1, "OK", 310, 335, 50, 14},     {2, "Cancel", 310, 352, 50, 14},
                              {1000, "Read", 5, 100, 50, 14},  {1001, "AVERAGE", 5, 175, 50, 14},
                              {1002, "Set", 255, 250, 80, 14}};
  for (const Expected& e : buttons) {
    QPushButton* b = Button(d, e.id);
    ASSERT_NE(b, nullptr) << e.id;
    EXPECT_EQ(b->text(), QString::fromUtf8(e.text));
    EXPECT_EQ(b->geometry(), DluRect(e.x, e.y, e.w, e.h)) << e.id;
  }
  // The default button is the one that Enter presses, so Enter in an edit field acts as OK.
  EXPECT_TRUE(Button(d, 1)->isDefault());
  EXPECT_EQ(Box(d, 1007)->text(), QString::fromUtf8("按照差异百分比设置上下限"));
  EXPECT_EQ(Box(d, 1061)->text(), QString::fromUtf8("按照数值设置上下限"));
  EXPECT_EQ(Box(d, 1061)->geometry(), DluRect(15, 230, 88, 10));
  const Expected edits[] = {{1060, "", 135, 210, 40, 14}, {1062, "", 205, 235, 40, 14},
                            {1063, "", 205, 250, 40, 14}, {1064, "", 295, 205, 40, 14},
                            {1065, "", 295, 220, 40, 14}};
  for (const Expected& e : edits) {
    ASSERT_NE(Edit(d, e.id), nullptr) << e.id;
    EXPECT_EQ(Edit(d, e.id)->geometry(), DluRect(e.x, e.y, e.w, e.h)) << e.id;
  }
  // Each label beside the edit it names: the lower offset's says 下限, not the upper's 上限 again.
  const Expected labels[] = {{-1, "数值上限=中心值+", 135, 235, 65, 8},
                             {-1, "数值下限=中心值-", 135, 250, 65, 8},
                             {-1, "坐标值下限", 250, 210, 41, 8},
                             {-1, "坐标值上限", 250, 225, 41, 8}};
  for (const Expected& e : labels) {
    // Looking a label up by place and only then comparing its text catches two labels that were
    // swapped, which a search by text would miss.
    const QLabel* found = nullptr;
    for (const QLabel* l : d.findChildren<QLabel*>())
      if (l->geometry() == DluRect(e.x, e.y, e.w, e.h)) found = l;
    ASSERT_NE(found, nullptr) << e.text;
    EXPECT_EQ(found->text(), QString::fromUtf8(e.text));
  }
  ASSERT_EQ(d.findChildren<QGroupBox*>().size(), 1);
  EXPECT_EQ(d.findChildren<QGroupBox*>().front()->title(), QString::fromUtf8("设置"));

  // Both lists share one layout: column 0 is the number and columns 1 to 32 are channels 0 to 31,
  // so the header of column c reads c - 1.
  for (QTableWidget* list : {d.ReadsList(), d.AveragesList()}) {
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    ASSERT_EQ(list->columnCount(), 33);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "No.");
    for (int c = 0; c < 33; ++c) {
      if (c > 0) {
        EXPECT_EQ(list->horizontalHeaderItem(c)->text(), QString::number(c - 1));
      }
      EXPECT_EQ(list->columnWidth(c), 50);
      EXPECT_TRUE(list->horizontalHeaderItem(c)->textAlignment() & Qt::AlignLeft);
    }
  }
  EXPECT_EQ(d.ReadsList()->geometry(), DluRect(5, 5, 355, 90));
  EXPECT_EQ(d.AveragesList()->geometry(), DluRect(5, 115, 355, 55));
  EXPECT_EQ(d.ReadsList()->rowCount(), 0);
  // The averages list has its one row from the start, unchecked and without values; AVERAGE fills
  // this row and adds none.
  ASSERT_EQ(d.AveragesList()->rowCount(), 1);
  EXPECT_EQ(Text(d.AveragesList(), 0, 0), "AVG");
  EXPECT_EQ(d.AveragesList()->item(0, 0)->checkState(), Qt::Unchecked);

  // The dialog grid replaces static 1066: one cell, no verdict footer, repainting on its timer.
  CColorBar& grid = d.Grid();
  EXPECT_TRUE(grid.IsAttached());
  EXPECT_EQ(grid.objectName(), "1066");
  EXPECT_EQ(grid.geometry(), DluRect(5, 275, 295, 95));
  EXPECT_EQ(grid.GetRows(), 1);
  EXPECT_EQ(grid.GetCols(), 1);
  EXPECT_FALSE(grid.GetShowVerdict());
  EXPECT_TRUE(grid.RefreshEnabled());
}

TEST_F(BaselineDialog, OpensOnThePage) {
  // Page 2 is used so that a dialog which ignored its index and opened page 0 would fail. The page
  // is filled before the dialog is built because the fields are loaded on construction.
  PageSetting& page = table[2];
  page.OffsetType = 0;
  page.Percentage = 12.5f;
  page.OffsetUpper = 40;
  page.OffsetLower = 25;
  page.RangeMax = 1800;
  page.RangeMin = -20;
  page.RefData = Filled(650);
  page.Reading = Filled(999);
  CBaseLineDlg d(table, 2, &prompts);
  EXPECT_EQ(d.PageIndex(), 2);
  EXPECT_EQ(d.ReadCount(), 0);
  EXPECT_FALSE(d.AverageDone());
  EXPECT_FALSE(Box(d, 1007)->isChecked());
  EXPECT_TRUE(Box(d, 1061)->isChecked());
  EXPECT_EQ(Edit(d, 1060)->text(), "12.5");
  EXPECT_EQ(Edit(d, 1062)->text(), "40");
  EXPECT_EQ(Edit(d, 1063)->text(), "25");
  EXPECT_EQ(Edit(d, 1065)->text(), "1800");
  EXPECT_EQ(Edit(d, 1064)->text(), "-20");
  const GridCell& cell = d.Grid().Cell(0, 0);
  EXPECT_EQ(cell.RefData, Filled(650));
  // The page held 999 here; the dialog starts from 0 and gets readings only through AVERAGE.
  EXPECT_EQ(cell.Reading, Filled(0));
  EXPECT_EQ(cell.RangeMax, 1800.0);
  EXPECT_EQ(cell.RangeMin, -20.0);

  // A second dialog on an untouched page shows the opposite choice: the default OffsetType selects
  // the percentage box.
  CBaseLineDlg defaults(table, 0, &prompts);
  EXPECT_TRUE(Box(defaults, 1007)->isChecked());
  EXPECT_FALSE(Box(defaults, 1061)->isChecked());
  EXPECT_EQ(Edit(defaults, 1060)->text(), "10");
}

// Read twice with the live readings changing in between, average, derive limits, OK.
TEST_F(BaselineDialog, ReadAverageSetOk) {
  PageSetting& page0 = table[0];
  // Channel k holds 600 + k, except channel 0 with 700. Column k + 1 of the lists therefore shows
  // a value that identifies its channel, such as 631 in column 32.
  for (int k = 0; k < kPageChannels; ++k) page0.Reading[k] = 600 + k;
  page0.Reading[0] = 700;
  CBaseLineDlg d(table, 0, &prompts);
  Button(d, 1000)->click();
  // Changed after the dialog was built, so the second Read passes only if it looks at the table
  // itself. The first row keeps 700, as each Read takes a copy.
  page0.Reading[0] = 703;  // the next live refresh
  Button(d, 1000)->click();

  QTableWidget* reads = d.ReadsList();
  ASSERT_EQ(reads->rowCount(), 2);
  EXPECT_EQ(Text(reads, 0, 0), "1");  // newest on top
  EXPECT_EQ(Text(reads, 0, 1), "703");
  EXPECT_EQ(Text(reads, 1, 0), "0");
  EXPECT_EQ(Text(reads, 1, 1), "700");
  EXPECT_EQ(Text(reads, 1, 32), "631");
  EXPECT_EQ(reads->item(0, 0)->checkState(), Qt::Checked);
  EXPECT_EQ(reads->item(1, 0)->checkState(), Qt::Checked);

  Button(d, 1001)->click();
  QTableWidget* avg = d.AveragesList();
  // (700 + 703) / 2 is 701.5 and is cut to 701; channel 1 read 601 both times.
  EXPECT_EQ(Text(avg, 0, 1), "701");
  EXPECT_EQ(Text(avg, 0, 2), "601");
  EXPECT_EQ(avg->item(0, 0)->checkState(), Qt::Checked);
  EXPECT_EQ(d.Grid().Cell(0, 0).RefData[0], 701);
  // The average also takes the place of the readings in the dialog's own cell, so the grid shows
  // it against the references.
  EXPECT_EQ(d.Grid().Cell(0, 0).Reading[0], 701);

  // Row 0 is the newest read. The change alone recalculates nothing; AVERAGE has to be clicked
  // again.
  reads->item(0, 0)->setCheckState(Qt::Unchecked);  // drop the row of 703
  Button(d, 1001)->click();
  EXPECT_EQ(Text(avg, 0, 1), "700");
  EXPECT_TRUE(prompts.messages.empty());

  // Percentage rule only, 10 %, and a new range.
  Box(d, 1061)->setChecked(false);
  Box(d, 1007)->setChecked(true);
  Edit(d, 1060)->setText("10");
  Edit(d, 1065)->setText("2000");
  Edit(d, 1064)->setText("5");
  Button(d, 1002)->click();
  const GridCell& cell = d.Grid().Cell(0, 0);
  EXPECT_EQ(cell.ThresholdHigh[0], 770);
  EXPECT_EQ(cell.ThresholdLow[0], 630);
  // 10 % of 601 is 60.1, cut to 60, so each channel gets a distance from its own average.
  EXPECT_EQ(cell.ThresholdHigh[1], 661);  // 601 + 60
  EXPECT_EQ(cell.RangeMax, 2000.0);
  EXPECT_EQ(cell.RangeMin, 5.0);

  // The offsets typed after Set reach the page through OK; the thresholds do not change.
  Edit(d, 1062)->setText("55");
  Edit(d, 1063)->setText("35");
  Button(d, 1)->click();
  ASSERT_EQ(d.result(), QDialog::Accepted);
  // Storing is a separate call made by the owner of the page once the dialog was accepted.
  d.StoreInto(table[0]);
  const PageSetting& p = table[0];
  EXPECT_EQ(p.ThresholdHigh[0], 770);
  EXPECT_EQ(p.ThresholdLow[0], 630);
  EXPECT_EQ(p.RefData[0], 700);
  EXPECT_EQ(p.RefData[31], 631);
  EXPECT_EQ(p.RangeMax, 2000);
  EXPECT_EQ(p.RangeMin, 5);
  EXPECT_EQ(p.OffsetType, 1);
  EXPECT_EQ(p.Percentage, 10.0f);
  EXPECT_EQ(p.OffsetUpper, 55);
  EXPECT_EQ(p.OffsetLower, 35);
  EXPECT_EQ(p.Reading[0], 703);  // the page's own readings are left alone
  EXPECT_EQ(p.Mask, DefaultPage().Mask);
}

TEST_F(BaselineDialog, BothRulesThenOffsetsWinAndOffsetTypeIsZero) {
  // With one constant reading the average is exactly 700, and the offsets give 750 and 670. Had
  // the percentage won, the limits would be 770 and 630.
  table[0].Reading = Filled(700);
  CBaseLineDlg d(table, 0, &prompts);
  Button(d, 1000)->click();
  Button(d, 1001)->click();
  Box(d, 1007)->setChecked(true);
  Box(d, 1061)->setChecked(true);
  Edit(d, 1062)->setText("50");
  Edit(d, 1063)->setText("30");
  Button(d, 1002)->click();
  Button(d, 1)->click();
  d.StoreInto(table[0]);
  EXPECT_EQ(table[0].ThresholdHigh, Filled(750));
  EXPECT_EQ(table[0].ThresholdLow, Filled(670));
  EXPECT_EQ(table[0].OffsetType, 0);

  CBaseLineDlg reopened(table, 0, &prompts);
  EXPECT_FALSE(Box(reopened, 1007)->isChecked());
  EXPECT_TRUE(Box(reopened, 1061)->isChecked());
}

TEST_F(BaselineDialog, AverageWithNoRowsDoesNothingAndNoneCheckedSaysErrOnce) {
  table[0].Reading = Filled(700);
  CBaseLineDlg d(table, 0, &prompts);
  // With an empty list the click is ignored without a message, unlike the case below where rows
  // exist but none is checked.
  Button(d, 1001)->click();
  EXPECT_FALSE(d.AverageDone());
  EXPECT_EQ(Text(d.AveragesList(), 0, 1), "");
  EXPECT_TRUE(prompts.messages.empty());

  Button(d, 1000)->click();
  d.ReadsList()->item(0, 0)->setCheckState(Qt::Unchecked);
  // A copy, not a reference: the comparison at the end would otherwise hold the cell against
  // itself.
  const GridCell before = d.Grid().Cell(0, 0);
  Button(d, 1001)->click();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages.front(), "ERR");
  // An average of no rows is no average: nothing of it shows or stays.
  EXPECT_FALSE(d.AverageDone());
  for (int k = 0; k < kPageChannels; ++k) EXPECT_EQ(Text(d.AveragesList(), 0, k + 1), "");
  EXPECT_EQ(d.AveragesList()->item(0, 0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(d.Grid().Cell(0, 0).RefData, before.RefData);
  EXPECT_EQ(d.Grid().Cell(0, 0).Reading, before.Reading);
}

TEST_F(BaselineDialog, SetBeforeAverageChangesOnlyTheRange) {
  CBaseLineDlg d(table, 0, &prompts);
  // Neither Read nor AVERAGE was clicked, so Set has no average to build limits on. The thresholds
  // keep their defaults although the percentage box is checked.
  Edit(d, 1065)->setText("1200");
  Edit(d, 1064)->setText("100");
  Button(d, 1002)->click();
  Button(d, 1)->click();
  d.StoreInto(table[0]);
  EXPECT_EQ(table[0].ThresholdHigh, Filled(1100));
  EXPECT_EQ(table[0].ThresholdLow, Filled(500));
  EXPECT_EQ(table[0].RefData, Filled(700));
  EXPECT_EQ(table[0].RangeMax, 1200);
  EXPECT_EQ(table[0].RangeMin, 100);
}

TEST_F(BaselineDialog, ReadOnAnotherPageTakesItsZeros) {
  table[0].Reading = Filled(700);
  // Only page 0 holds 700, so zeros in the row show that Read follows the page index.
  CBaseLineDlg d(table, 3, &prompts);
  Button(d, 1000)->click();
  for (int k = 0; k < kPageChannels; ++k) EXPECT_EQ(Text(d.ReadsList(), 0, k + 1), "0");
}

TEST_F(BaselineDialog, OkWithAFieldThatIsNoNumberStaysOpenOnThatField) {
  CBaseLineDlg d(table, 0, &prompts);
  // The dialog has to be shown, otherwise isVisible() would be false from the start and could not
  // tell open from closed.
  d.show();
  Edit(d, 1063)->setText("12abc");
  Button(d, 1)->click();
  EXPECT_TRUE(d.isVisible());
  EXPECT_NE(d.result(), QDialog::Accepted);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].contains(QString::fromUtf8("请输入一个整数。")));
  EXPECT_TRUE(prompts.messages[0].contains(QString::fromUtf8("数值下限")));
  // focusWidget() reports the child that has focus within the dialog even when its window is not
  // active, so this works on the offscreen platform.
  EXPECT_EQ(d.focusWidget(), Edit(d, 1063));

  // With the integer mended, the next OK gets as far as the percentage. Each failed OK adds just
  // one message.
  Edit(d, 1063)->setText("30");
  Edit(d, 1060)->setText("ten");
  Button(d, 1)->click();
  EXPECT_TRUE(d.isVisible());
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_TRUE(prompts.messages[1].contains(QString::fromUtf8("请输入一个数字。")));
  EXPECT_EQ(d.focusWidget(), Edit(d, 1060));

  Edit(d, 1060)->setText(" 7.5 ");
  Button(d, 1)->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  d.StoreInto(table[0]);
  EXPECT_EQ(table[0].OffsetLower, 30);
  EXPECT_EQ(table[0].Percentage, 7.5f);
}

// Set exchanges 1061, 1007, 1062, 1063, 1060, 1065, 1064: a bad percentage keeps it and the two
// range fields as they were, and Set goes on with them.
TEST_F(BaselineDialog, SetWithAFaultyFieldGoesOnWithThePreviousValues) {
  table[0].Reading = Filled(700);
  CBaseLineDlg d(table, 0, &prompts);
  Button(d, 1000)->click();
  Button(d, 1001)->click();
  Box(d, 1007)->setChecked(false);
  Box(d, 1061)->setChecked(true);
  Edit(d, 1062)->setText("50");
  Edit(d, 1063)->setText("30");
  // An empty field is no number. The offsets are exchanged before it and arrive as 50 and 30; the
  // range fields come after it, so the typed 2500 and 0 are not taken.
  Edit(d, 1060)->setText("");
  Edit(d, 1065)->setText("2500");
  Edit(d, 1064)->setText("0");
  Button(d, 1002)->click();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].contains(QString::fromUtf8("请输入一个数字。")));
  EXPECT_EQ(d.Fields().OffsetRule, 1);
  EXPECT_EQ(d.Fields().OffsetUpper, 50);
  EXPECT_EQ(d.Fields().OffsetLower, 30);
  EXPECT_EQ(d.Fields().Percentage, 10.0f);
  // Still the values from opening, and these are what Set writes into the cell below.
  EXPECT_EQ(d.Fields().RangeMax, 1500);
  EXPECT_EQ(d.Fields().RangeMin, 10);
  const GridCell& cell = d.Grid().Cell(0, 0);
  EXPECT_EQ(cell.ThresholdHigh, Filled(750));
  EXPECT_EQ(cell.ThresholdLow, Filled(670));
  EXPECT_EQ(cell.RangeMax, 1500.0);
  EXPECT_EQ(cell.RangeMin, 10.0);
}

TEST_F(BaselineDialog, RangeEditsWithoutSetKeepTheCellsRange) {
  CBaseLineDlg d(table, 0, &prompts);
  Edit(d, 1065)->setText("3000");
  Edit(d, 1064)->setText("100");
  // OK reads the edits into the fields, but the page's range comes from the cell, which only Set
  // changes.
  Button(d, 1)->click();
  d.StoreInto(table[0]);
  EXPECT_EQ(table[0].RangeMax, 1500);
  EXPECT_EQ(table[0].RangeMin, 10);
}

TEST_F(BaselineDialog, CancelCloses) {
  CBaseLineDlg d(table, 0, &prompts);
  d.show();
  Button(d, 2)->click();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(BaselineDialog, DoubleClickTogglesAMaskThatOkStores) {
  // Starting from 0 in all channels, the value 1 at the end can only come from the double-click.
  table[0].Mask.fill(0);
  CBaseLineDlg d(table, 0, &prompts);
  CColorBar& grid = d.Grid();
  // The same geometry calculation as for a grid of one cell gives the slot of channel 3, so the
  // click position follows the widget's size instead of fixed pixels.
  const CellGeometry g = ComputeGeometry(grid.width(), grid.height(), 1, 1);
  const SlotSpan slot = ChannelSlot(g, 0.0, 3);
  const QPointF at((slot.x0 + slot.x1) / 2, 20);
  // HitTest() takes no position, so the move has to be delivered first for the grid to know what
  // lies under the pointer.
  QMouseEvent move(QEvent::MouseMove, at, grid.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&grid, &move);
  grid.HitTest();  // what the next repaint does
  QMouseEvent press(QEvent::MouseButtonPress, at, grid.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&grid, &press);  // a single click changes nothing here
  EXPECT_FALSE(grid.IsChannelMasked(0, 0, 3));
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, grid.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(&grid, &dbl);
  EXPECT_TRUE(grid.IsChannelMasked(0, 0, 3));
  Button(d, 1)->click();
  d.StoreInto(table[0]);
  EXPECT_EQ(table[0].Mask[3], 1);
  // The neighbouring channel shows that only the slot under the pointer was toggled.
  EXPECT_EQ(table[0].Mask[2], 0);
}

}  // namespace
}  // namespace sondrix
