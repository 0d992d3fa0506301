#include "StatsPlots.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>

#include "StatsFormat.h"
#include "Tr.h"

namespace sondrix::stats {

namespace {

// Colours: the grid's pen and its reading blue for data, strong red/green for limits and verdicts.
const QColor kFrame(100, 100, 100);
const QColor kGridLine(225, 225, 225);
const QColor kText(30, 30, 30);
const QColor kBar(150, 150, 255);
const QColor kBarEdge(90, 90, 200);
const QColor kLimit(210, 40, 40);
const QColor kRef(40, 140, 40);
const QColor kCurve(30, 30, 120);
const QColor kCentre(40, 140, 40);
const QColor kPoint(60, 60, 160);
const QColor kBeyond(230, 0, 0);
const QColor kPass(110, 190, 110);
const QColor kFail(225, 80, 80);
const QColor kNone(175, 175, 175);

QFont PlotFont(double px, bool bold = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(px))));
  f.setBold(bold);
  return f;
}

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString Fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// Tick values at 1, 2 or 5 times a power of ten, at most about `maxTicks` of them in [lo, hi].
// With `whole`, steps below 1 are not used (counts).
std::vector<double> NiceTicks(double lo, double hi, int maxTicks, bool whole = false) {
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
  for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) {
    ticks.push_back(std::abs(v) < step * 1e-9 ? 0.0 : v);
    if (ticks.size() > 100) break;
  }
  return ticks;
}

QString TickText(double v, double step) {
  const int decimals = step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step))));
  return QString::number(v, 'f', decimals);
}

// A value range drawn on a rectangle: x to the right, y upward.
struct Axes {
  QRectF box;
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  double X(double x) const { return box.left() + (x - x0) / (x1 - x0) * box.width(); }
  double Y(double y) const { return box.bottom() - (y - y0) / (y1 - y0) * box.height(); }
};

void DrawTitle(QPainter& p, const QRectF& area, const QString& title, const QString& subtitle) {
  p.setPen(kText);
  p.setFont(PlotFont(17, true));
  p.drawText(QRectF(area.left() + 10, area.top() + 6, area.width() - 20, 24), Qt::AlignLeft | Qt::AlignVCenter, title);
  if (!subtitle.isEmpty()) {
    p.setFont(PlotFont(12));
    p.setPen(QColor(80, 80, 80));
    p.drawText(QRectF(area.left() + 10, area.top() + 30, area.width() - 20, 18), Qt::AlignLeft | Qt::AlignVCenter,
               subtitle);
  }
}

void DrawYAxis(QPainter& p, const Axes& a, int maxTicks, bool gridLines, bool whole = false) {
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

// A vertical marker line with its label at the top, inside the box.
void DrawVLine(QPainter& p, const Axes& a, double x, const QColor& c, Qt::PenStyle style, const QString& label,
               int labelRow) {
  const double px = a.X(x);
  if (px < a.box.left() - 0.5 || px > a.box.right() + 0.5) return;
  p.setPen(QPen(c, 2, style));
  p.drawLine(QPointF(px, a.box.top()), QPointF(px, a.box.bottom()));
  p.setFont(PlotFont(11, true));
  const QFontMetricsF fm(p.font());
  const double w = fm.horizontalAdvance(label) + 6;
  const double lx = px + 4 + w > a.box.right() ? px - 4 - w : px + 4;
  const QRectF r(lx, a.box.top() + 4 + labelRow * 16, w, 15);
  p.fillRect(r, QColor(255, 255, 255, 220));
  p.setPen(c);
  p.drawText(r, Qt::AlignCenter, label);
}

// Horizontal control lines, each with its label on the right outside the box; labels of lines
// closer than a text line are pushed apart so none hides another.
struct HLine {
  double y;
  QColor colour;
  Qt::PenStyle style;
  QString label;
};
void DrawHLines(QPainter& p, const Axes& a, std::vector<HLine> lines) {
  std::vector<double> at;
  std::sort(lines.begin(), lines.end(), [](const HLine& l, const HLine& r) { return l.y > r.y; });  // top first
  for (const HLine& l : lines) {
    const double py = a.Y(l.y);
    p.setPen(QPen(l.colour, 1.5, l.style));
    if (py >= a.box.top() - 0.5 && py <= a.box.bottom() + 0.5) p.drawLine(QPointF(a.box.left(), py), QPointF(a.box.right(), py));
    at.push_back(std::clamp(py, a.box.top(), a.box.bottom()));
  }
  constexpr double kGap = 14;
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

std::string Ch(int ch) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", ch);
  return buf;
}

QString LimitsLine(const ChannelSeries& s) {
  const Sides sides = SidesOf(s.low, s.high);
  QString t = Q(s.refChanged ? translate("StatsPlots", "限值组 %1   下限 %2   上限 %3   参考 %4 (最新；组内参考有变化)")
                             : translate("StatsPlots", "限值组 %1   下限 %2   上限 %3   参考 %4"))
                  .arg(Q(s.limitsId))
                  .arg(s.low)
                  .arg(s.high)
                  .arg(s.ref);
  if (sides != Sides::Both) t += QStringLiteral("   ") + Q(SidesText(sides));
  return t;
}

}  // namespace

HistogramBins BinReadings(const std::vector<std::int32_t>& readings) {
  HistogramBins b;
  if (readings.empty()) return b;
  const auto [mn, mx] = std::minmax_element(readings.begin(), readings.end());
  const std::int64_t lo = *mn, hi = *mx;
  const std::int64_t span = hi - lo + 1;
  const auto target = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(readings.size())))), 5, 50);
  b.width = std::max<std::int64_t>(1, (span + target - 1) / target);
  b.first = lo;
  b.counts.assign(static_cast<std::size_t>((span + b.width - 1) / b.width), 0);
  for (std::int32_t x : readings) ++b.counts[static_cast<std::size_t>((x - lo) / b.width)];
  return b;
}

ImrLimits ImrLimitsOf(const std::vector<std::int32_t>& readings) {
  ImrLimits l;
  if (readings.size() < 2) return l;
  double sum = 0;
  std::int64_t sumMr = 0;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    sum += readings[i];
    if (i > 0) sumMr += std::llabs(std::int64_t{readings[i]} - readings[i - 1]);
  }
  l.mean = sum / static_cast<double>(readings.size());
  l.mrBar = static_cast<double>(sumMr) / static_cast<double>(readings.size() - 1);
  l.iUcl = l.mean + 2.66 * l.mrBar;
  l.iLcl = l.mean - 2.66 * l.mrBar;
  l.mrUcl = 3.267 * l.mrBar;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (readings[i] > l.iUcl || readings[i] < l.iLcl) ++l.iBeyond;
    if (i > 0 && static_cast<double>(std::llabs(std::int64_t{readings[i]} - readings[i - 1])) > l.mrUcl) ++l.mrBeyond;
  }
  l.valid = true;
  return l;
}

void PaintHistogram(QPainter& p, const QRectF& area, const ChannelSeries& s) {
  Scope scope(p, area);
  const ChannelCapability cap = CapabilityOf(s.ch, s.low, s.high, s.readings);
  const QString title = Q(translate("StatsPlots", "通道 %1 直方图   n = %2   均值 = %3   Cpk = %4"))
                            .arg(Q(Ch(s.ch)))
                            .arg(cap.n)
                            .arg(cap.mean ? Fixed(*cap.mean, 2) : QStringLiteral("—"))
                            .arg(Q(FormatIndex(cap.cpk)));
  DrawTitle(p, area, title, LimitsLine(s));
  const QRectF box(area.left() + 70, area.top() + 56, area.width() - 90, area.height() - 56 - 46);
  if (s.readings.empty()) {
    DrawFrame(p, box);
    DrawMessage(p, box, Q(translate("StatsPlots", "没有读数")));
    return;
  }
  const HistogramBins bins = BinReadings(s.readings);
  const Sides sides = SidesOf(s.low, s.high);
  const bool showLow = sides == Sides::Both || sides == Sides::LowerOnly || sides == Sides::Equal || sides == Sides::Inverted;
  const bool showHigh = sides == Sides::Both || sides == Sides::UpperOnly || sides == Sides::Equal || sides == Sides::Inverted;

  double lo = static_cast<double>(bins.first);
  double hi = static_cast<double>(bins.first + bins.width * static_cast<std::int64_t>(bins.counts.size()));
  if (showLow) lo = std::min(lo, static_cast<double>(s.low)), hi = std::max(hi, static_cast<double>(s.low));
  if (showHigh) lo = std::min(lo, static_cast<double>(s.high)), hi = std::max(hi, static_cast<double>(s.high));
  lo = std::min(lo, static_cast<double>(s.ref));
  hi = std::max(hi, static_cast<double>(s.ref));
  const double pad = std::max(1.0, (hi - lo) * 0.06);
  Axes a;
  a.box = box;
  a.x0 = lo - pad;
  a.x1 = hi + pad;
  double top = static_cast<double>(*std::max_element(bins.counts.begin(), bins.counts.end()));
  // The normal curve of the overall spread, in counts per bin: its peak fits under the top too.
  const bool curve = cap.sdOverall && *cap.sdOverall > 0 && cap.mean;
  const double curveScale =
      curve ? static_cast<double>(cap.n) * static_cast<double>(bins.width) / (*cap.sdOverall * std::sqrt(2 * std::numbers::pi))
            : 0;
  top = std::max(top, curveScale);
  a.y0 = 0;
  a.y1 = top * 1.12 + 1;

  DrawYAxis(p, a, 6, true, true);
  DrawXAxis(p, a, 10);
  p.setPen(QPen(kBarEdge, 1));
  p.setBrush(kBar);
  for (std::size_t i = 0; i < bins.counts.size(); ++i) {
    if (bins.counts[i] == 0) continue;
    const double x0 = static_cast<double>(bins.first + static_cast<std::int64_t>(i) * bins.width);
    const double x1 = x0 + static_cast<double>(bins.width);
    // Values are integers: a bin holds [x0, x1 - 1], drawn over [x0 - 0.5, x1 - 0.5].
    QRectF bar(QPointF(a.X(x0 - 0.5), a.Y(static_cast<double>(bins.counts[i]))), QPointF(a.X(x1 - 0.5), a.Y(0)));
    if (bar.width() < 4) bar = QRectF(bar.center().x() - 2, bar.top(), 4, bar.height());  // visible when narrow
    p.drawRect(bar);
  }
  if (curve) {
    const double m = *cap.mean, sd = *cap.sdOverall;
    const double scale = curveScale;
    QPainterPath path;
    const int steps = 240;
    for (int i = 0; i <= steps; ++i) {
      const double x = a.x0 + (a.x1 - a.x0) * i / steps;
      const double y = scale * std::exp(-0.5 * ((x - m) / sd) * ((x - m) / sd));
      const QPointF pt(a.X(x), a.Y(y));
      if (i == 0) path.moveTo(pt);
      else path.lineTo(pt);
    }
    p.setPen(QPen(kCurve, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  }
  int row = 0;
  if (showLow) DrawVLine(p, a, s.low, kLimit, Qt::SolidLine, Q(translate("StatsPlots", "下限 %1")).arg(s.low), row++);
  if (showHigh) DrawVLine(p, a, s.high, kLimit, Qt::SolidLine, Q(translate("StatsPlots", "上限 %1")).arg(s.high), row++);
  DrawVLine(p, a, s.ref, kRef, Qt::DashLine, Q(translate("StatsPlots", "参考 %1")).arg(s.ref), row++);
  DrawFrame(p, box);
  p.setFont(PlotFont(12));
  p.setPen(kText);
  p.drawText(QRectF(box.left(), box.bottom() + 22, box.width(), 18), Qt::AlignHCenter,
             Q(translate("StatsPlots", "判定读数 (每格 %1)   Cp %2   Pp %3   Ppk %4   σ组内 %5   σ总体 %6"))
                 .arg(bins.width)
                 .arg(Q(FormatIndex(cap.cp)))
                 .arg(Q(FormatIndex(cap.pp)))
                 .arg(Q(FormatIndex(cap.ppk)))
                 .arg(cap.sdWithin ? Fixed(*cap.sdWithin, 3) : QStringLiteral("—"))
                 .arg(cap.sdOverall ? Fixed(*cap.sdOverall, 3) : QStringLiteral("—")));
}

namespace {

// One series of points against their index, thinned to pixel columns when there are more points
// than columns: each column draws its lowest and highest point, and every point beyond the limits
// is still marked (once per column and side).
// `v(i)` gives point i of `n`.
template <typename Values>
void DrawSeries(QPainter& p, const Axes& a, std::size_t n, const Values& v, std::size_t firstIndex, double ucl,
                double lcl, bool hasLcl) {
  if (n == 0) return;
  const double columns = std::max(1.0, a.box.width());
  p.setBrush(Qt::NoBrush);
  if (static_cast<double>(n) <= columns / 4) {
    QPolygonF line;
    for (std::size_t i = 0; i < n; ++i) line << QPointF(a.X(static_cast<double>(i + firstIndex)), a.Y(v(i)));
    p.setPen(QPen(kPoint, 1.2));
    p.drawPolyline(line);
    for (std::size_t i = 0; i < n; ++i) {
      const double value = v(i);
      const bool beyond = value > ucl || (hasLcl && value < lcl);
      p.setPen(QPen(beyond ? kBeyond : kPoint, 1));
      p.setBrush(beyond ? QBrush(kBeyond) : QBrush(Qt::white));
      const double r = beyond ? 4.5 : 2.5;
      p.drawEllipse(line[static_cast<int>(i)], r, r);
    }
    return;
  }
  const int cols = static_cast<int>(columns);
  std::vector<double> mn(static_cast<std::size_t>(cols), 0), mx(static_cast<std::size_t>(cols), 0);
  std::vector<char> seen(static_cast<std::size_t>(cols), 0), above(static_cast<std::size_t>(cols), 0),
      below(static_cast<std::size_t>(cols), 0);
  std::vector<double> aboveAt(static_cast<std::size_t>(cols), 0), belowAt(static_cast<std::size_t>(cols), 0);
  const double perIndex = a.box.width() / (a.x1 - a.x0);
  const double start = (static_cast<double>(firstIndex) - a.x0) * perIndex;
  for (std::size_t i = 0; i < n; ++i) {
    const int col = static_cast<int>(start + static_cast<double>(i) * perIndex);
    const auto c = static_cast<std::size_t>(col < 0 ? 0 : col >= cols ? cols - 1 : col);
    const double x = v(i);
    if (!seen[c]) {
      mn[c] = mx[c] = x;
      seen[c] = 1;
    } else if (x < mn[c]) {
      mn[c] = x;
    } else if (x > mx[c]) {
      mx[c] = x;
    }
    if (x > ucl && (!above[c] || x > aboveAt[c])) above[c] = 1, aboveAt[c] = x;
    if (hasLcl && x < lcl && (!below[c] || x < belowAt[c])) below[c] = 1, belowAt[c] = x;
  }
  p.setPen(QPen(kPoint, 1));
  for (int c = 0; c < cols; ++c) {
    if (!seen[static_cast<std::size_t>(c)]) continue;
    const double x = a.box.left() + c + 0.5;
    p.drawLine(QPointF(x, a.Y(mn[static_cast<std::size_t>(c)])), QPointF(x, a.Y(mx[static_cast<std::size_t>(c)]) - 0.5));
  }
  p.setPen(QPen(kBeyond, 1));
  p.setBrush(kBeyond);
  for (int c = 0; c < cols; ++c) {
    const double x = a.box.left() + c + 0.5;
    if (above[static_cast<std::size_t>(c)]) p.drawEllipse(QPointF(x, a.Y(aboveAt[static_cast<std::size_t>(c)])), 3.5, 3.5);
    if (below[static_cast<std::size_t>(c)]) p.drawEllipse(QPointF(x, a.Y(belowAt[static_cast<std::size_t>(c)])), 3.5, 3.5);
  }
}

}  // namespace

void PaintImr(QPainter& p, const QRectF& area, const ChannelSeries& s) {
  Scope scope(p, area);
  const ImrLimits l = ImrLimitsOf(s.readings);
  const QString title =
      l.valid ? Q(translate("StatsPlots", "通道 %1 I-MR 控制图   n = %2   均值 = %3   MR均值 = %4   超出控制限: I %5, MR %6"))
                    .arg(Q(Ch(s.ch)))
                    .arg(s.readings.size())
                    .arg(Fixed(l.mean, 2))
                    .arg(Fixed(l.mrBar, 2))
                    .arg(l.iBeyond)
                    .arg(l.mrBeyond)
              : Q(translate("StatsPlots", "通道 %1 I-MR 控制图   n = %2")).arg(Q(Ch(s.ch))).arg(s.readings.size());
  DrawTitle(p, area, title, LimitsLine(s));
  const double left = area.left() + 70, width = area.width() - 70 - 100;
  const double top = area.top() + 58, bottom = area.bottom() - 30;
  const double gap = 34;
  const double iHeight = (bottom - top - gap) * 0.6;
  const QRectF iBox(left, top, width, iHeight);
  const QRectF mrBox(left, top + iHeight + gap, width, bottom - top - gap - iHeight);
  if (!l.valid) {
    DrawFrame(p, iBox);
    DrawFrame(p, mrBox);
    DrawMessage(p, iBox, Q(translate("StatsPlots", "读数不足 2 个，无控制限")));
    return;
  }
  const std::size_t n = s.readings.size();
  const auto& r = s.readings;
  const auto individual = [&r](std::size_t i) { return static_cast<double>(r[i]); };
  const auto movingRange = [&r](std::size_t i) {
    return static_cast<double>(std::llabs(std::int64_t{r[i + 1]} - r[i]));
  };
  const auto [mnAt, mxAt] = std::minmax_element(r.begin(), r.end());
  const double mn = *mnAt, mx = *mxAt;
  double mrMax = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) mrMax = std::max(mrMax, movingRange(i));
  // Individuals.
  Axes ia;
  ia.box = iBox;
  ia.x0 = 0.5;
  ia.x1 = static_cast<double>(n) + 0.5;
  double lo = std::min(mn, l.iLcl), hi = std::max(mx, l.iUcl);
  double pad = std::max(0.5, (hi - lo) * 0.08);
  ia.y0 = lo - pad;
  ia.y1 = hi + pad;
  DrawYAxis(p, ia, 5, true);
  DrawXAxis(p, ia, 10);
  DrawHLines(p, ia,
             {{l.iUcl, kLimit, Qt::DashLine, QStringLiteral("UCL %1").arg(Fixed(l.iUcl, 2))},
              {l.mean, kCentre, Qt::SolidLine, Q(translate("StatsPlots", "均值 %1")).arg(Fixed(l.mean, 2))},
              {l.iLcl, kLimit, Qt::DashLine, QStringLiteral("LCL %1").arg(Fixed(l.iLcl, 2))}});
  DrawSeries(p, ia, n, individual, 1, l.iUcl, l.iLcl, true);
  DrawFrame(p, iBox);
  p.setFont(PlotFont(12, true));
  p.setPen(kText);
  p.drawText(QRectF(iBox.left() + 6, iBox.top() + 2, 200, 16), Qt::AlignLeft, Q(translate("StatsPlots", "单值 I")));
  // Moving ranges, drawn at the index of the later reading.
  Axes ma;
  ma.box = mrBox;
  ma.x0 = 0.5;
  ma.x1 = static_cast<double>(n) + 0.5;
  ma.y0 = 0;
  ma.y1 = std::max({mrMax, l.mrUcl, 1.0}) * 1.1;
  DrawYAxis(p, ma, 4, true);
  DrawXAxis(p, ma, 10);
  DrawHLines(p, ma,
             {{l.mrUcl, kLimit, Qt::DashLine, QStringLiteral("UCL %1").arg(Fixed(l.mrUcl, 2))},
              {l.mrBar, kCentre, Qt::SolidLine, Q(translate("StatsPlots", "MR均值 %1")).arg(Fixed(l.mrBar, 2))}});
  DrawSeries(p, ma, n - 1, movingRange, 2, l.mrUcl, 0, false);
  DrawFrame(p, mrBox);
  p.setFont(PlotFont(12, true));
  p.setPen(kText);
  p.drawText(QRectF(mrBox.left() + 6, mrBox.top() + 2, 200, 16), Qt::AlignLeft, Q(translate("StatsPlots", "移动极差 MR")));
}

void PaintYield(QPainter& p, const QRectF& area, const std::vector<YieldBucket>& buckets, int hours,
                int utcOffsetSeconds) {
  Scope scope(p, area);
  std::int64_t pass = 0, fail = 0, none = 0, top = 0;
  for (const YieldBucket& b : buckets) {
    pass += b.pass;
    fail += b.fail;
    none += b.none;
    top = std::max(top, b.pass + b.fail + b.none);
  }
  const std::int64_t total = pass + fail + none;
  const int offMin = utcOffsetSeconds / 60;
  const QString zone = QStringLiteral("UTC%1%2:%3")
                           .arg(offMin < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                           .arg(std::abs(offMin) / 60, 2, 10, QLatin1Char('0'))
                           .arg(std::abs(offMin) % 60, 2, 10, QLatin1Char('0'));
  const QString runs =
      hours == 1 ? Q(translate("StatsPlots", "每小时运行数   共 %1   PASS %2   FAIL %3   NONE %4"))
                 : Q(translate("StatsPlots", "每 %1 小时运行数   共 %2   PASS %3   FAIL %4   NONE %5")).arg(hours);
  DrawTitle(p, area, QString(runs).arg(total).arg(pass).arg(fail).arg(none),
            total > 0 ? Q(translate("StatsPlots", "PASS 占 %1   时间 %2")).arg(Q(FormatPercent(static_cast<double>(pass) / static_cast<double>(total)))).arg(zone)
                      : QString());
  const QRectF box(area.left() + 70, area.top() + 56, area.width() - 90, area.height() - 56 - 62);
  if (buckets.empty() || total == 0) {
    DrawFrame(p, box);
    DrawMessage(p, box, Q(translate("StatsPlots", "没有记录的运行")));
    return;
  }
  Axes a;
  a.box = box;
  a.x0 = 0;
  a.x1 = static_cast<double>(buckets.size());
  a.y0 = 0;
  a.y1 = static_cast<double>(top) * 1.1 + 1;
  DrawYAxis(p, a, 6, true, true);
  const double slot = box.width() / static_cast<double>(buckets.size());
  const double barW = std::max(1.0, slot * 0.8);
  p.setRenderHint(QPainter::Antialiasing, false);
  for (std::size_t i = 0; i < buckets.size(); ++i) {
    const YieldBucket& b = buckets[i];
    const double x = box.left() + slot * static_cast<double>(i) + (slot - barW) / 2;
    double base = 0;
    for (const auto& [count, colour] : {std::pair{b.pass, kPass}, std::pair{b.fail, kFail}, std::pair{b.none, kNone}}) {
      if (count == 0) continue;
      const double y0 = a.Y(base), y1 = a.Y(base + static_cast<double>(count));
      p.fillRect(QRectF(x, y1, barW, y0 - y1), colour);
      base += static_cast<double>(count);
    }
  }
  p.setRenderHint(QPainter::Antialiasing, true);
  // Time labels: at most about 12, on bucket starts.
  p.setFont(PlotFont(11));
  const std::size_t every = std::max<std::size_t>(1, (buckets.size() + 11) / 12);
  const char* fmt = hours >= 24 ? "%m-%d" : "%m-%d %H:00";
  for (std::size_t i = 0; i < buckets.size(); i += every) {
    const std::time_t t = static_cast<std::time_t>(buckets[i].startMs / 1000 + utcOffsetSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, fmt, &tm);
    const double x = box.left() + slot * static_cast<double>(i);
    p.setPen(kFrame);
    p.drawLine(QPointF(x, box.bottom()), QPointF(x, box.bottom() + 4));
    p.setPen(kText);
    p.drawText(QRectF(x - 50, box.bottom() + 5, 100, 16), Qt::AlignHCenter | Qt::AlignTop, QString::fromLatin1(buf));
  }
  DrawFrame(p, box);
  // Legend.
  double lx = box.left();
  const double ly = box.bottom() + 30;
  p.setFont(PlotFont(12));
  for (const auto& [name, colour] : {std::pair{"PASS", kPass}, std::pair{"FAIL", kFail}, std::pair{"NONE", kNone}}) {
    p.fillRect(QRectF(lx, ly + 3, 14, 12), colour);
    p.setPen(kText);
    p.drawText(QRectF(lx + 18, ly, 60, 18), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(name));
    lx += 80;
  }
  p.drawText(QRectF(lx + 20, ly, box.width() - (lx - box.left()) - 20, 18), Qt::AlignLeft | Qt::AlignVCenter,
             Q(translate("StatsPlots", "开始时间 (%1)")).arg(zone));
}

void PaintPareto(QPainter& p, const QRectF& area, const std::vector<ParetoEntry>& pareto, int maxBars) {
  Scope scope(p, area);
  std::int64_t total = 0;
  for (const ParetoEntry& e : pareto) total += e.count;
  DrawTitle(p, area, Q(translate("StatsPlots", "失效 Pareto   HIGH/LOW 结果共 %1")).arg(total),
            pareto.size() > static_cast<std::size_t>(maxBars)
                ? Q(translate("StatsPlots", "前 %1 项，共 %2 项")).arg(maxBars).arg(pareto.size())
                : QString());
  const QRectF box(area.left() + 70, area.top() + 56, area.width() - 130, area.height() - 56 - 40);
  if (total == 0) {
    DrawFrame(p, box);
    DrawMessage(p, box, Q(translate("StatsPlots", "没有失效")));
    return;
  }
  const std::size_t bars = std::min(pareto.size(), static_cast<std::size_t>(std::max(1, maxBars)));
  Axes a;
  a.box = box;
  a.x0 = 0;
  a.x1 = static_cast<double>(bars);
  a.y0 = 0;
  a.y1 = static_cast<double>(pareto.front().count) * 1.1 + 1;
  DrawYAxis(p, a, 5, true, true);
  const double slot = box.width() / static_cast<double>(bars);
  const double barW = std::clamp(slot * 0.7, 1.0, 90.0);
  std::int64_t cumulative = 0;
  QPolygonF line;
  p.setFont(PlotFont(11));
  for (std::size_t i = 0; i < bars; ++i) {
    const ParetoEntry& e = pareto[i];
    const double x = box.left() + slot * static_cast<double>(i) + (slot - barW) / 2;
    const double y = a.Y(static_cast<double>(e.count));
    p.fillRect(QRectF(x, y, barW, box.bottom() - y), e.direction == Direction::High ? kFail : QColor(230, 190, 60));
    p.setPen(kText);
    p.drawText(QRectF(x - 10, y - 16, barW + 20, 15), Qt::AlignHCenter | Qt::AlignBottom, QString::number(e.count));
    p.drawText(QRectF(box.left() + slot * static_cast<double>(i), box.bottom() + 4, slot, 30),
               Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("%1\n%2").arg(Q(Ch(e.ch))).arg(QString::fromLatin1(DirectionName(e.direction))));
    cumulative += e.count;
    line << QPointF(box.left() + slot * (static_cast<double>(i) + 0.5),
                    box.bottom() - box.height() * static_cast<double>(cumulative) / static_cast<double>(total));
  }
  // Cumulative share on its own scale at the right, 0..100 %.
  p.setPen(QPen(kCurve, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(line);
  p.setBrush(kCurve);
  for (const QPointF& pt : line) p.drawEllipse(pt, 2.5, 2.5);
  p.setPen(kText);
  for (int pct = 0; pct <= 100; pct += 25) {
    const double y = box.bottom() - box.height() * pct / 100.0;
    p.drawLine(QPointF(box.right(), y), QPointF(box.right() + 4, y));
    p.drawText(QRectF(box.right() + 6, y - 8, 50, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%1%").arg(pct));
  }
  DrawFrame(p, box);
}

QColor BandColor(CpkBand band) {
  switch (band) {
    case CpkBand::Poor: return QColor(255, 170, 170);
    case CpkBand::Marginal: return QColor(255, 215, 120);
    case CpkBand::Capable: return QColor(170, 235, 170);
    case CpkBand::Unknown: break;
  }
  return QColor(255, 255, 255);
}

QImage RenderPicture(const std::function<void(QPainter&, const QRectF&)>& paint, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  paint(p, QRectF(0, 0, w, h));
  p.end();
  return image;
}

QByteArray EncodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG", 80)) return {};
  return bytes;
}

bool SavePng(const QImage& image, const std::string& path, std::string& error) {
  const QByteArray bytes = EncodePng(image);
  if (bytes.isEmpty()) {
    error = Arg(translate("StatsPlots", "%1：无法编码图片"), {path});
    return false;
  }
  QSaveFile file(QString::fromLocal8Bit(path.c_str()));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    error = path + ": " + file.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace sondrix::stats
