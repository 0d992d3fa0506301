#pragma once
// What the two halves of the lot report share: its font and its channel numbers. The pages and the
// PDF are in LotReport.cpp, the channel picks and the capability table in LotReportTable.cpp;
// include it from those two only. QtGui only.
#include <QFont>
#include <QString>

namespace sondrix::stats {

// The report's font: Arial at a whole number of pixels (a fraction is cut, so the capability
// table's half-pixel steps shrink it a whole pixel at a time).
inline QFont ReportFont(double px, bool bold = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(static_cast<int>(px));
  f.setBold(bold);
  return f;
}

// A channel number as the report prints it: two digits, "05".
inline QString ReportChannel(int ch) { return QStringLiteral("%1").arg(ch, 2, 10, QLatin1Char('0')); }

}  // namespace sondrix::stats
