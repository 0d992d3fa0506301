// Where the records window goes: beside the main dialog on the dialog's screen, the main dialog moved
// when it must. PlaceRecords and BesideOnScreen are plain geometry; PlaceBeside applies them.
#include "RecordsWindow.h"

#include <QScreen>
#include <algorithm>
#include <cstdlib>

namespace sondrix {

RecordsPlacement PlaceRecords(const QRect& main, const QSize& own, const QRect& available,
                              const std::vector<QRect>& keepClear, int minWidth) {
  constexpr int kGap = 8;
  QSize size(own.width(), std::min(own.height(), available.height()));
  auto topFor = [&](const QRect& m) {
    return std::clamp(m.top(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
  };
  const int right = available.right() + 1;
  // 1. Beside it as it stands.
  if (main.right() + 1 + kGap + size.width() <= right) return {{main.right() + 1 + kGap, topFor(main)}, size, main.topLeft()};
  if (main.left() - kGap - size.width() >= available.left())
    return {{main.left() - kGap - size.width(), topFor(main)}, size, main.topLeft()};
  // 2. Both fit side by side once the main window moves: the shorter move of the two.
  if (main.width() + kGap + size.width() <= available.width()) {
    const int leftOfRecords = right - size.width() - kGap - main.width();  // main on the left
    const int rightOfRecords = available.left() + size.width() + kGap;     // main on the right
    QRect moved = main;
    if (std::abs(main.left() - leftOfRecords) <= std::abs(main.left() - rightOfRecords)) {
      moved.moveLeft(leftOfRecords);
      return {{moved.right() + 1 + kGap, topFor(moved)}, size, moved.topLeft()};
    }
    moved.moveLeft(rightOfRecords);
    return {{available.left(), topFor(moved)}, size, moved.topLeft()};
  }
  // 3. The screen is narrower than both: the main window at the right edge, the records window at the
  // left edge, ending before the controls that must stay in sight.
  QRect moved = main;
  moved.moveLeft(std::max(available.left(), right - main.width()));
  moved.moveTop(std::clamp(main.top(), available.top(), std::max(available.top(), available.bottom() + 1 - main.height())));
  int clearFrom = moved.right() + 1;
  for (const QRect& c : keepClear) clearFrom = std::min(clearFrom, moved.left() + c.left());
  const int width = std::clamp(clearFrom - kGap - available.left(), std::min(minWidth, size.width()), size.width());
  size.setWidth(width);
  return {{available.left(), topFor(moved)}, size, moved.topLeft()};
}

QPoint BesideOnScreen(const QRect& main, const QSize& own, const QRect& available) {
  constexpr int kGap = 8;
  const int top = std::clamp(main.top(), available.top(), std::max(available.top(), available.bottom() + 1 - own.height()));
  if (main.right() + kGap + own.width() <= available.right() + 1) return {main.right() + kGap + 1, top};
  if (main.left() - kGap - own.width() >= available.left()) return {main.left() - kGap - own.width(), top};
  return {std::max(available.left(), available.right() + 1 - own.width()), top};
}

void RecordsWindow::PlaceBeside(QWidget* mainDialog) {
  if (!mainDialog) return;
  const QScreen* screen = mainDialog->screen();
  // Not shown yet, the window has no frame: its frame is taken as the main dialog's margins.
  const QRect mainFrame = mainDialog->frameGeometry();
  const QSize margins = mainFrame.size() - mainDialog->geometry().size();
  const QSize own = size() + margins;
  if (!screen) {
    move(mainFrame.right() + 8 + 1, mainFrame.top());
    return;
  }
  // The controls the operator needs while this window is open: All Set, 几号机 with the machine
  // number, OK (by their control ids), relative to the main window's frame.
  std::vector<QRect> keepClear;
  for (const char* id : {"1000", "1001", "1071", "1"}) {
    const auto* control = mainDialog->findChild<QWidget*>(QString::fromLatin1(id));
    if (!control || !control->isVisibleTo(mainDialog)) continue;
    const QPoint at = control->mapTo(mainDialog, QPoint(0, 0)) + (mainDialog->geometry().topLeft() - mainFrame.topLeft());
    keepClear.emplace_back(at, control->size());
  }
  constexpr int kMinWidth = 420;
  const RecordsPlacement place = PlaceRecords(mainFrame, own, screen->availableGeometry(), keepClear, kMinWidth);
  if (place.main != mainFrame.topLeft()) mainDialog->move(place.main);
  if (place.size != own) resize(place.size - margins);
  move(place.records);
}

}  // namespace sondrix
