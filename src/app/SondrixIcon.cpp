#include <QPainter>
#include <QPixmap>

#include "CSondrixDlg.h"

namespace sondrix {

// Four channel bars in the grid's colours on a white tile with a grey frame.
QIcon SondrixIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  p.setPen(QColor(100, 100, 100));
  p.drawRect(0, 0, 15, 15);
  const QColor bar(150, 150, 255);
  const int heights[] = {9, 5, 11, 7};
  for (int k = 0; k < 4; ++k) p.fillRect(2 + 3 * k, 14 - heights[k], 2, heights[k], bar);
  p.fillRect(1, 5, 14, 1, QColor(255, 0, 0));
  p.end();
  QIcon icon;
  icon.addPixmap(pixmap);
  return icon;
}

}  // namespace sondrix
