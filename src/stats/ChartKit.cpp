/*
 * Draws the shared parts of a chart onto a caller's QPainter: title, axes, frame, marker lines,
 * labels and a centred message. Data values become pixels through Axes, while NiceTicks picks the
 * tick values and TickText prints them with decimals that suit the step. Except for
 * DrawAxisTitles, the drawing functions leave their pen, font or brush set on the painter, so a
 * caller has to set its own before drawing on, or restore the state as Scope does.
 */
#include "ChartKit.h"

#include <QFontMetricsF>

#include "Tr.h"

namespace sondrix::stats::chart {

// The raw spacing is rounded up to 1, 2, 5 or 10 times its power of ten. For 0 to 97 with maxTicks
// 5, raw is 19.4 and mag 10, so the step is 20 and the ticks are 0, 20, 40, 60 and 80. An empty or
// reversed range, or a NaN bound, gives no ticks.
std::vector<double> NiceTicks(double lo, double hi, int maxTicks, bool whole) {
  std::vector<double> ticks;
  if (!(hi > lo) || maxTicks < 1) return ticks;
  const double raw = (hi - lo) / maxTicks;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * mag;
    if (step >= raw) break;
  }
  if (whole) step = std::max(step, 1.0);
  // The small allowance on hi keeps a last tick that repeated addition has pushed just past the
  // end.
  for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) {
    // Rounding residue around zero, and negative zero from ceil, become a plain 0 for the label.
    ticks.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
    // Also ends the loop when step is too small beside v for the addition to change it.
    if (ticks.size() > 100) break;
  }
  return ticks;
}

QString TickText(double v, double step) {
  // A step of 0.05 gives -log10 = 1.3, rounded up to 2 decimals; 6 is the ceiling.
  const int decimals = step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
  return QString::number(v, 'f', decimals);
}

namespace {

// The largest font from `size` down to `least` in which `text` fits `width`; the least one else.
QFont Fitting(const QString& text, double width, int size, int least, bool bold) {
  QFont font = PlotFont(size, bold);
  while (size > least && QFontMetricsF(font).horizontalAdvance(text) > width) font = PlotFont(--size, bold);
  return font;
}

}  // namespace

void DrawTitle(QPainter& p, const QRectF& area, const QString& title, const QString& subtitle) {
  // A title is never cut: a long one (large figures, many broken rules) is set smaller, and what
  // still does not fit wraps onto the line below.
  p.setPen(kText);
  const double width = area.width() - 20;
  p.setFont(Fitting(title, width, 17, 11, true));
  p.drawText(QRectF(area.left() + 10, area.top() + 6, width, 24), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, title);
  if (!subtitle.isEmpty()) {
    p.setFont(Fitting(subtitle, width, 12, 8, false));
    p.setPen(QColor(80, 80, 80));
    p.drawText(QRectF(area.left() + 10, area.top() + 30, width, 18), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
               subtitle);
  }
}

void DrawYAxis(QPainter& p, const Axes& a, int maxTicks, bool gridLines, bool whole) {
  const auto ticks = NiceTicks(a.y0, a.y1, maxTicks, whole);
  const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1;
  p.setFont(PlotFont(11));
  for (double v : ticks) {
    const double y = a.Y(v);
    if (gridLines) {
      p.setPen(QPen(kGridLine, 1));
      p.drawLine(QPointF(a.box.left(), y), QPointF(a.box.right(), y));
    }
    p.setPen(kFrame);
    p.drawLine(QPointF(a.box.left() - 4, y), QPointF(a.box.left(), y));
    p.setPen(kText);
    p.drawText(QRectF(a.box.left() - 70, y - 8, 64, 16), Qt::AlignRight | Qt::AlignVCenter, TickText(v, step));
  }
}

void DrawXAxis(QPainter& p, const Axes& a, int maxTicks) {
  const auto ticks = NiceTicks(a.x0, a.x1, maxTicks);
  const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1;
  p.setFont(PlotFont(11));
  for (double v : ticks) {
    const double x = a.X(v);
    p.setPen(kFrame);
    p.drawLine(QPointF(x, a.box.bottom()), QPointF(x, a.box.bottom() + 4));
    p.setPen(kText);
    p.drawText(QRectF(x - 40, a.box.bottom() + 5, 80, 16), Qt::AlignHCenter | Qt::AlignTop, TickText(v, step));
  }
}

void DrawFrame(QPainter& p, const QRectF& box) {
  p.setPen(QPen(kFrame, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(box);
}

void DrawMessage(QPainter& p, const QRectF& box, const QString& text) {
  p.setPen(QColor(120, 120, 120));
  p.setFont(PlotFont(16));
  p.drawText(box, Qt::AlignCenter, text);
}

void DrawVLine(QPainter& p, const Axes& a, double x, const QColor& c, Qt::PenStyle style, const QString& label,
               int labelRow) {
  const double px = a.X(x);
  // Half a pixel of tolerance keeps a marker lying exactly on the box edge.
  if (px < a.box.left() - 0.5 || px > a.box.right() + 0.5) return;
  p.setPen(QPen(c, 2, style));
  p.drawLine(QPointF(px, a.box.top()), QPointF(px, a.box.bottom()));
  p.setFont(PlotFont(11, true));
  const QFontMetricsF fm(p.font());
  const double w = fm.horizontalAdvance(label) + 6;
  // The label flips to the left where it would overrun: with the right edge at 500, px 480 and w
  // 40, 524 is too far, so it starts at 436.
  const double lx = px + 4 + w > a.box.right() ? px - 4 - w : px + 4;
  const QRectF r(lx, a.box.top() + 4 + labelRow * 16, w, 15);
  p.fillRect(r, QColor(255, 255, 255, 220));
  p.setPen(c);
  p.drawText(r, Qt::AlignCenter, label);
}

void DrawHLines(QPainter& p, const Axes& a, std::vector<HLine> lines) {
  std::vector<double> at;
  std::sort(lines.begin(), lines.end(), [](const HLine& l, const HLine& r) { return l.y > r.y; });  // top first
  for (const HLine& l : lines) {
    const double py = a.Y(l.y);
    p.setPen(QPen(l.colour, 1.5, l.style));
    if (py >= a.box.top() - 0.5 && py <= a.box.bottom() + 0.5) p.drawLine(QPointF(a.box.left(), py), QPointF(a.box.right(), py));
    // Pushed even when the line itself is out of range, so at[i] stays paired with lines[i] and
    // its label sits at the nearer edge.
    at.push_back(std::clamp(py, a.box.top(), a.box.bottom()));
  }
  constexpr double kGap = 14;
  // Labels are first pushed down to keep the gap, then pushed back up if the last one passes the
  // bottom. With the bottom at 200, labels at 190, 195 and 200 become 190, 204 and 218, then 178,
  // 192 and 206. The top-first sort is what makes both passes work.
  for (std::size_t i = 1; i < at.size(); ++i) at[i] = std::max(at[i], at[i - 1] + kGap);
  if (!at.empty() && at.back() > a.box.bottom() + 6) {
    at.back() = a.box.bottom() + 6;
    for (std::size_t i = at.size() - 1; i-- > 0;) at[i] = std::min(at[i], at[i + 1] - kGap);
  }
  p.setFont(PlotFont(11));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    p.setPen(lines[i].colour);
    p.drawText(QRectF(a.box.right() + 4, at[i] - 8, 120, 16), Qt::AlignLeft | Qt::AlignVCenter, lines[i].label);
  }
}

std::string Ch(int ch) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", ch);
  return buf;
}

QString LimitsLine(const ChannelSeries& s) {
  const Sides sides = SidesOf(s.low, s.high);
  // Each arg call fills the lowest-numbered marker left, so the calls must follow the numbering
  // even if a translation reorders the markers.
  QString t = Q(s.refChanged ? translate("StatsPlots", "限值组 %1   下限 %2   上限 %3   参考 %4 (最新；组内参考有变化)")
                             : translate("StatsPlots", "限值组 %1   下限 %2   上限 %3   参考 %4"))
                  .arg(Q(s.limitsId))
                  .arg(s.low)
                  .arg(s.high)
                  .arg(s.ref);
  if (sides != Sides::Both) t += QStringLiteral("   ") + Q(SidesText(sides));
  return t;
}

void DrawAxisTitles(QPainter& p, const QRectF& box, const QString& x, const QString& y) {
  p.save();
  p.setFont(PlotFont(12));
  p.setPen(kText);
  if (!x.isEmpty())
    p.drawText(QRectF(box.left(), box.bottom() + 20, box.width(), 16), Qt::AlignHCenter | Qt::AlignTop, x);
  if (!y.isEmpty()) {
    // The origin moves to the box's mid-height before the turn, so the box height becomes the
    // width available to the text.
    p.translate(box.left() - 56, box.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-box.height() / 2, -8, box.height(), 16), Qt::AlignCenter, y);
  }
  p.restore();
}

}  // namespace sondrix::stats::chart
