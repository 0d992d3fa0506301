// The grid widget's refresh: a tick repaints only when the picture changed, and always hit-tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>

#include "CColorBar.h"

using namespace sondrix;

namespace {

struct Host {
  QWidget dialog;
  QFrame* placeholder = new QFrame(&dialog);
  CColorBar grid;
  Host() {
    dialog.resize(500, 400);
    placeholder->setObjectName("1066");
    placeholder->setGeometry(8, 8, 443, 143);
  }
};

}  // namespace

TEST(GridWidget, AttachTakesPlaceSizeAndIdOnce) {
  Host h;
  EXPECT_FALSE(h.grid.Attach(1999, &h.dialog));
  EXPECT_FALSE(h.grid.IsAttached());
  EXPECT_TRUE(h.grid.Attach(1066, &h.dialog));
  EXPECT_EQ(h.grid.geometry(), QRect(8, 8, 443, 143));
  EXPECT_EQ(h.grid.objectName(), "1066");
  EXPECT_EQ(h.grid.ClientWidth(), 443);
  EXPECT_TRUE(h.placeholder->isHidden());
  EXPECT_TRUE(h.grid.Attach(1066, &h.dialog));  // a second call does nothing
}

TEST(GridWidget, RefreshNeverFasterThanTenMilliseconds) {
  CColorBar grid;
  grid.EnableRefresh(1, true);
  EXPECT_EQ(grid.RefreshInterval(), 10);
  grid.EnableRefresh(250, true);
  EXPECT_EQ(grid.RefreshInterval(), 250);
  grid.EnableRefresh(1, false);
  EXPECT_FALSE(grid.RefreshEnabled());
}

TEST(GridWidget, TickRepaintsOnlyWhenSomethingChanged) {
  Host h;
  h.grid.Attach(1066, &h.dialog);
  h.grid.SetCols(1);
  h.grid.SetRows(1);
  h.dialog.show();
  QApplication::processEvents();
  h.grid.OnRefreshTick();
  QApplication::processEvents();
  const auto painted = h.grid.PaintCount();
  ASSERT_GT(painted, 0u);

  for (int n = 0; n < 5; ++n) {
    h.grid.OnRefreshTick();
    QApplication::processEvents();
  }
  EXPECT_EQ(h.grid.PaintCount(), painted);

  GridModel::Ints readings{};
  readings[0] = 900;
  h.grid.SetReading(0, 0, readings);
  h.grid.OnRefreshTick();
  QApplication::processEvents();
  EXPECT_EQ(h.grid.PaintCount(), painted + 1);

  // An unchanged tick still hit-tests: the selection follows a pointer set meanwhile.
  h.grid.SetPointer(35, 20);  // channel 2 of a 443-wide cell: 29 < x < 40
  h.grid.OnRefreshTick();
  EXPECT_EQ(h.grid.GetSelectedChannel(), 2);
}
