// The individuals and moving-range (I-MR) chart of one channel, readable from a handful of points
// to 10^5 and more, with the run rules' verdict on the process.
#include <algorithm>
#include <bit>
#include <cstdlib>

#include <QFontMetricsF>

#include "ChartKit.h"
#include "StatsFormat.h"
#include "StatsPlots.h"
#include "Tr.h"

namespace sondrix::stats {

ImrLimits ImrLimitsOf(const std::vector<std::int32_t>& readings) {
  ImrLimits l;
  const Stability s = StabilityOf(readings);
  if (!s.judged) return l;
  l.mean = s.centre;
  l.mrBar = s.mrBar;
  l.iUcl = s.iUcl;
  l.iLcl = s.iLcl;
  l.mrUcl = s.mrUcl;
  l.iBeyond = s.Breaks(Rule::Beyond3Sigma);
  l.mrBeyond = s.Breaks(Rule::MrBeyond);
  l.valid = true;
  return l;
}

namespace {

// One series of points against their index, joined by a line. Up to one point per pixel column
// every point is drawn (with a marker while they are few); beyond that each column draws its
// lowest and highest point, joined to the columns beside it. Every point beyond a limit is marked
// (once per column and side when thinned). `v(i)` gives point i of `n`.
// `marks(i)` gives the run rules that fire at point i (bit k: rule number k + 1); such a point is
// marked as one beyond a limit is, with its rule's number beside it while the points are few.
template <typename Values, typename Marks>
void DrawSeries(QPainter& p, const chart::Axes& a, std::size_t n, const Values& v, std::size_t firstIndex, double ucl,
                double lcl, bool hasLcl, const Marks& marks) {
  using namespace chart;  // here, not for the file: a unity build shares the file scope
  if (n == 0) return;
  const double columns = std::max(1.0, a.box.width());
  p.setBrush(Qt::NoBrush);
  const auto beyond = [&](std::size_t i, double x) { return x > ucl || (hasLcl && x < lcl) || marks(i) != 0; };
  if (static_cast<double>(n) <= columns) {
    QPolygonF line;
    for (std::size_t i = 0; i < n; ++i) line << QPointF(a.X(static_cast<double>(i + firstIndex)), a.Y(v(i)));
    p.setPen(QPen(kPoint, 1.2));
    p.drawPolyline(line);
    const bool few = static_cast<double>(n) <= columns / 4;
    for (std::size_t i = 0; i < n; ++i) {
      const bool out = beyond(i, v(i));
      if (!out && !few) continue;
      p.setPen(QPen(out ? kBeyond : kPoint, 1));
      p.setBrush(out ? QBrush(kBeyond) : QBrush(Qt::white));
      const double r = out ? (few ? 4.5 : 3.5) : 2.5;
      p.drawEllipse(line[static_cast<int>(i)], r, r);
      if (const unsigned m = marks(i); m != 0 && few) {
        p.setFont(PlotFont(9, true));
        p.drawText(line[static_cast<int>(i)] + QPointF(5, -5), QString::number(std::countr_zero(m) + 1));
      }
    }
    return;
  }
  const auto cols = static_cast<std::size_t>(columns);
  struct Column {
    bool seen = false, above = false, below = false, marked = false;
    double mn = 0, mx = 0, first = 0, last = 0, aboveAt = 0, belowAt = 0, markedAt = 0;
  };
  std::vector<Column> c(cols);
  const double perIndex = a.box.width() / (a.x1 - a.x0);
  const double start = (static_cast<double>(firstIndex) - a.x0) * perIndex;
  for (std::size_t i = 0; i < n; ++i) {
    const auto col = static_cast<long long>(start + static_cast<double>(i) * perIndex);
    Column& k = c[static_cast<std::size_t>(std::clamp<long long>(col, 0, static_cast<long long>(cols) - 1))];
    const double x = v(i);
    if (!k.seen) {
      k.mn = k.mx = k.first = x;
      k.seen = true;
    }
    k.mn = std::min(k.mn, x);
    k.mx = std::max(k.mx, x);
    k.last = x;
    if (x > ucl && (!k.above || x > k.aboveAt)) k.above = true, k.aboveAt = x;
    if (hasLcl && x < lcl && (!k.below || x < k.belowAt)) k.below = true, k.belowAt = x;
    if (!k.marked && marks(i) != 0) k.marked = true, k.markedAt = x;
  }
  // The envelope: each column's range, and the step from one column's last point to the next's first.
  p.setPen(QPen(kPoint, 1));
  const Column* prev = nullptr;
  double prevX = 0;
  for (std::size_t i = 0; i < cols; ++i) {
    if (!c[i].seen) continue;
    const double x = a.box.left() + static_cast<double>(i) + 0.5;
    if (prev != nullptr) p.drawLine(QPointF(prevX, a.Y(prev->last)), QPointF(x, a.Y(c[i].first)));
    p.drawLine(QPointF(x, a.Y(c[i].mn)), QPointF(x, a.Y(c[i].mx) - 0.5));
    prev = &c[i];
    prevX = x;
  }
  p.setPen(QPen(kBeyond, 1));
  p.setBrush(kBeyond);
  for (std::size_t i = 0; i < cols; ++i) {
    const double x = a.box.left() + static_cast<double>(i) + 0.5;
    if (c[i].above) p.drawEllipse(QPointF(x, a.Y(c[i].aboveAt)), 3.5, 3.5);
    if (c[i].below) p.drawEllipse(QPointF(x, a.Y(c[i].belowAt)), 3.5, 3.5);
    if (c[i].marked && !c[i].above && !c[i].below) p.drawEllipse(QPointF(x, a.Y(c[i].markedAt)), 3.5, 3.5);
  }
}

// "稳定" or "不稳定: 超出 3σ 控制限 60, ..." for the title.
QString VerdictTitle(const Stability& s) {
  using namespace chart;
  if (s.inControl) return Q(translate("StatsPlots", "过程稳定"));
  if (s.verdict != Verdict::Unstable) return Q(s.Reason());
  QStringList broken;
  for (Check t : kChecks)
    if (s.CheckSignalled(t)) broken << Q(CheckText(t));
  for (Rule r : kRules)
    if (s.RuleSignalled(r)) broken << QStringLiteral("%1 %2").arg(Q(RuleText(r))).arg(s.Breaks(r));
  return Q(translate("StatsPlots", "过程不稳定: %1")).arg(broken.join(QStringLiteral(", ")));
}

}  // namespace

void PaintImr(QPainter& p, const QRectF& area, const ChannelSeries& s) {
  using namespace chart;
  Scope scope(p, area);
  const Stability st = StabilityOf(s.readings);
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
  DrawTitle(p, area, title, l.valid ? VerdictTitle(st) + QStringLiteral("   ") + LimitsLine(s) : LimitsLine(s));
  const double left = area.left() + 80, width = area.width() - 80 - 100;
  const double top = area.top() + 58, bottom = area.bottom() - 42;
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
  // Every point at which a run rule fires is marked, the rules that fired named in a legend by
  // their numbers.
  const std::vector<std::uint16_t> marks = RuleMarks(r);
  constexpr unsigned kMrBit = 1u << static_cast<unsigned>(Rule::MrBeyond);
  DrawSeries(p, ia, n, individual, 1, l.iUcl, l.iLcl, true, [&marks](std::size_t i) { return marks[i] & ~kMrBit; });
  DrawFrame(p, iBox);
  unsigned fired = 0;
  for (const std::uint16_t m : marks) fired |= m;
  if (fired != 0) {
    QStringList legend;
    for (Rule rule : kRules)
      if ((fired >> static_cast<unsigned>(rule)) & 1u) legend << QStringLiteral("%1 %2").arg(RuleNumber(rule)).arg(Q(RuleText(rule)));
    // Whole in the width it has: a smaller font, then the numbers alone, never a cut legend.
    QString text = legend.join(QStringLiteral("  "));
    int size = 10;
    p.setFont(PlotFont(size, false));
    while (QFontMetricsF(p.font()).horizontalAdvance(text) > iBox.width() && size > 7) p.setFont(PlotFont(--size, false));
    if (QFontMetricsF(p.font()).horizontalAdvance(text) > iBox.width()) {
      QStringList numbers;
      for (Rule rule : kRules)
        if ((fired >> static_cast<unsigned>(rule)) & 1u) numbers << QString::number(RuleNumber(rule));
      text = Q(translate("StatsPlots", "判异规则 %1")).arg(numbers.join(QStringLiteral(", ")));
    }
    p.setPen(kBeyond);
    p.drawText(QRectF(iBox.left(), iBox.bottom() + 16, iBox.width(), 16), Qt::AlignRight | Qt::TextSingleLine, text);
  }
  DrawAxisTitles(p, iBox, QString(), Q(translate("StatsPlots", "读数")));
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
  DrawSeries(p, ma, n - 1, movingRange, 2, l.mrUcl, 0, false, [&marks](std::size_t i) { return marks[i + 1] & kMrBit; });
  DrawFrame(p, mrBox);
  DrawAxisTitles(p, mrBox, Q(translate("StatsPlots", "运行序号 (按时间)")), Q(translate("StatsPlots", "移动极差")));
  p.setFont(PlotFont(12, true));
  p.setPen(kText);
  p.drawText(QRectF(mrBox.left() + 6, mrBox.top() + 2, 200, 16), Qt::AlignLeft, Q(translate("StatsPlots", "移动极差 MR")));
}

}  // namespace sondrix::stats
