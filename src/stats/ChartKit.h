#pragma once
// The chart kit the statistics pictures share: colours, fonts, axes with their ticks and titles,
// marker lines, frames and messages. Internal to the pictures (StatsPlots.h is their interface);
// QtGui only; same input, same pixels.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Capability.h"

namespace sondrix::stats::chart {

// Colours: the grid's pen and its reading blue for data, strong red/green for limits and verdicts.
inline const QColor kFrame(100, 100, 100);
inline const QColor kGridLine(225, 225, 225);
inline const QColor kText(30, 30, 30);
inline const QColor kBar(150, 150, 255);
inline const QColor kBarEdge(90, 90, 200);
inline const QColor kLimit(210, 40, 40);
inline const QColor kRef(40, 140, 40);
inline const QColor kCurve(30, 30, 120);
inline const QColor kCentre(40, 140, 40);
inline const QColor kPoint(60, 60, 160);
inline const QColor kBeyond(230, 0, 0);
inline const QColor kPass(110, 190, 110);
inline const QColor kFail(225, 80, 80);
inline const QColor kNone(175, 175, 175);

inline QFont PlotFont(double px, bool bold = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
  f.setBold(bold);
  return f;
}

inline QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

inline QString Fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// A value range drawn on a rectangle: x to the right, y upward.
struct Axes {
  QRectF box;
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  double X(double x) const { return box.left() + (x - x0) / (x1 - x0) * box.width(); }
  double Y(double y) const { return box.bottom() - (y - y0) / (y1 - y0) * box.height(); }
};

// A horizontal control line with its label, for DrawHLines.
struct HLine {
  double y;
  QColor colour;
  Qt::PenStyle style;
  QString label;
};

// Painter state kept and restored around one picture; the picture's origin is `area`'s corner.
class Scope {
 public:
  Scope(QPainter& p, const QRectF& area) : p_(p) {
    p_.save();
    p_.setClipRect(area);
    p_.setRenderHint(QPainter::Antialiasing, true);
    p_.setRenderHint(QPainter::TextAntialiasing, true);
  }
  ~Scope() { p_.restore(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  QPainter& p_;
};

// Tick values at 1, 2 or 5 times a power of ten, at most about `maxTicks` of them in [lo, hi].
// With `whole`, steps below 1 are not used (counts).
std::vector<double> NiceTicks(double lo, double hi, int maxTicks, bool whole = false);

QString TickText(double v, double step);

void DrawTitle(QPainter& p, const QRectF& area, const QString& title, const QString& subtitle);

void DrawYAxis(QPainter& p, const Axes& a, int maxTicks, bool gridLines, bool whole = false);

void DrawXAxis(QPainter& p, const Axes& a, int maxTicks);

void DrawFrame(QPainter& p, const QRectF& box);

void DrawMessage(QPainter& p, const QRectF& box, const QString& text);

// A vertical marker line with its label at the top, inside the box.
void DrawVLine(QPainter& p, const Axes& a, double x, const QColor& c, Qt::PenStyle style, const QString& label,
               int labelRow);

void DrawHLines(QPainter& p, const Axes& a, std::vector<HLine> lines);

std::string Ch(int ch);

QString LimitsLine(const ChannelSeries& s);

// Axis titles: `x` centred below the tick labels of the box, `y` turned upward left of its labels.
void DrawAxisTitles(QPainter& p, const QRectF& box, const QString& x, const QString& y);

}  // namespace sondrix::stats::chart
