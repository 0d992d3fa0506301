// The histogram of one channel's judged readings: bins whose edges fall on the limits, a normal
// curve of the overall σ, and the σ, Ppk and Cpk that go with it named in the title.
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ChartKit.h"
#include "StatsFormat.h"
#include "StatsPlots.h"
#include "Tr.h"

namespace sondrix::stats {

namespace {

void Fill(HistogramBins& b, const std::vector<std::int32_t>& readings) {
  b.counts.assign(b.edges.size() - 1, 0);
  for (std::int32_t x : readings) {
    const auto at = std::upper_bound(b.edges.begin(), b.edges.end(), std::int64_t{x}) - b.edges.begin() - 1;
    ++b.counts[static_cast<std::size_t>(at)];
  }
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
  const auto bins = (span + b.width - 1) / b.width;
  for (std::int64_t i = 0; i <= bins; ++i) b.edges.push_back(lo + i * b.width);
  Fill(b, readings);
  return b;
}

HistogramBins BinReadings(const std::vector<std::int32_t>& readings, std::int32_t low, std::int32_t high) {
  HistogramBins b = BinReadings(readings);
  if (readings.empty()) return b;
  const Sides sides = SidesOf(low, high);
  if (sides == Sides::Neither || sides == Sides::Inverted) return b;
  const auto [mnAt, mxAt] = std::minmax_element(readings.begin(), readings.end());
  const std::int64_t mn = *mnAt, mx = *mxAt, w = b.width;
  // Readings are integers and a reading equal to a limit is inside: a bin starts at the low limit
  // and one at high + 1, so no bar holds readings from both sides of a limit. Bins keep the width of
  // the plain histogram and are cut short where they would cross a limit.
  std::vector<std::int64_t> bounds;
  if (sides != Sides::UpperOnly) bounds.push_back(low);
  if (sides != Sides::LowerOnly) bounds.push_back(std::int64_t{high} + 1);
  const std::int64_t anchor = bounds.front();
  std::int64_t e = anchor > mn ? anchor - (anchor - mn + w - 1) / w * w : anchor + (mn - anchor) / w * w;
  std::vector<std::int64_t> edges;
  while (true) {
    edges.push_back(e);
    if (e > mx) break;
    std::int64_t next = e + w;
    for (std::int64_t bound : bounds)
      if (e < bound && bound < next) next = bound;
    e = next;
  }
  b.edges = std::move(edges);
  b.first = b.edges.front();
  Fill(b, readings);
  return b;
}

void PaintHistogram(QPainter& p, const QRectF& area, const ChannelSeries& s) {
  using namespace chart;  // here, not for the file: a unity build shares the file scope
  Scope scope(p, area);
  const ChannelCapability cap = CapabilityOf(s.ch, s.low, s.high, s.readings);
  // The curve is drawn with the overall σ, so the title names that σ and its index, Ppk.
  const QString title = Q(translate("StatsPlots", "通道 %1 直方图   n = %2   均值 = %3   σ总体 = %4   Ppk = %5"))
                            .arg(Q(Ch(s.ch)))
                            .arg(cap.n)
                            .arg(cap.mean ? Fixed(*cap.mean, 2) : QStringLiteral("—"))
                            .arg(cap.sdOverall ? Fixed(*cap.sdOverall, 3) : Q("— (" + NullReason(cap, "sd_overall") + ")"))
                            .arg(Q(IndexWithReason(cap, "ppk", cap.ppk)));
  DrawTitle(p, area, title, LimitsLine(s));
  const QRectF box(area.left() + 80, area.top() + 56, area.width() - 100, area.height() - 56 - 64);
  if (s.readings.empty()) {
    DrawFrame(p, box);
    DrawMessage(p, box, Q(translate("StatsPlots", "没有读数")));
    return;
  }
  const HistogramBins bins = BinReadings(s.readings, s.low, s.high);
  const Sides sides = SidesOf(s.low, s.high);
  const bool showLow = sides == Sides::Both || sides == Sides::LowerOnly || sides == Sides::Equal || sides == Sides::Inverted;
  const bool showHigh = sides == Sides::Both || sides == Sides::UpperOnly || sides == Sides::Equal || sides == Sides::Inverted;

  double lo = static_cast<double>(bins.edges.front());
  double hi = static_cast<double>(bins.edges.back());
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
  // The normal curve of the overall spread, in counts per bin of the usual width.
  const bool curve = cap.sdOverall && *cap.sdOverall > 0 && cap.mean;
  const double curveScale =
      curve ? static_cast<double>(cap.n) * static_cast<double>(bins.width) / (*cap.sdOverall * std::sqrt(2 * std::numbers::pi))
            : 0;
  top = std::max(top, curveScale);
  a.y0 = 0;
  a.y1 = top * 1.12 + 1;

  DrawYAxis(p, a, 6, true, true);
  DrawXAxis(p, a, 10);
  const auto outside = [&](std::int64_t from) {
    return (showHigh && from > s.high) || (showLow && from < s.low) || sides == Sides::Inverted;
  };
  for (std::size_t i = 0; i < bins.counts.size(); ++i) {
    if (bins.counts[i] == 0) continue;
    const double x0 = static_cast<double>(bins.edges[i]);
    const double x1 = static_cast<double>(bins.edges[i + 1]);
    // Values are integers: a bin holds [x0, x1 - 1], drawn over [x0 - 0.5, x1 - 0.5].
    QRectF bar(QPointF(a.X(x0 - 0.5), a.Y(static_cast<double>(bins.counts[i]))), QPointF(a.X(x1 - 0.5), a.Y(0)));
    if (bar.width() < 4) bar = QRectF(bar.center().x() - 2, bar.top(), 4, bar.height());  // visible when narrow
    const bool out = outside(bins.edges[i]);
    p.setPen(QPen(out ? kLimit : kBarEdge, 1));
    p.setBrush(out ? QColor(245, 160, 160) : kBar);
    p.drawRect(bar);
  }
  if (curve) {
    const double m = *cap.mean, sd = *cap.sdOverall;
    QPainterPath path;
    const int steps = 240;
    for (int i = 0; i <= steps; ++i) {
      const double x = a.x0 + (a.x1 - a.x0) * i / steps;
      const double y = curveScale * std::exp(-0.5 * ((x - m) / sd) * ((x - m) / sd));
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
  DrawAxisTitles(p, box, Q(translate("StatsPlots", "判定读数 (每格 %1)")).arg(bins.width),
                 Q(translate("StatsPlots", "运行数")));
  // The within-σ figures, and whether they may be read at all.
  const QString within = cap.Unstable()
                             ? Q(translate("StatsPlots", "过程不稳定: Cp %1  Cpk %2 不可用 (σ组内 %3)"))
                             : Q(translate("StatsPlots", "Cp %1   Cpk %2   (σ组内 %3)"));
  p.setFont(PlotFont(12));
  p.setPen(cap.Unstable() ? QColor(150, 150, 150) : kText);
  p.drawText(QRectF(box.left(), box.bottom() + 40, box.width(), 18), Qt::AlignHCenter,
             QString(within)
                 .arg(Q(IndexWithReason(cap, "cp", cap.cp)))
                 .arg(Q(IndexWithReason(cap, "cpk", cap.cpk)))
                 .arg(cap.sdWithin ? Fixed(*cap.sdWithin, 3) : QStringLiteral("—")) +
                 QStringLiteral("   ") +
                 Q(translate("StatsPlots", "Pp %1   曲线: 正态, σ总体")).arg(Q(IndexWithReason(cap, "pp", cap.pp))));
}

}  // namespace sondrix::stats
