// The failure Pareto: HIGH and LOW results per channel, most frequent first, with the cumulative share.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "ChartKit.h"
#include "StatsFormat.h"
#include "StatsPlots.h"
#include "Tr.h"

namespace sondrix::stats {

// Expects `pareto` sorted by falling count: the first entry sets the height of the scale, and the
// entries beyond `maxBars` are the ones dropped.
void PaintPareto(QPainter& p, const QRectF& area, const std::vector<ParetoEntry>& pareto, int maxBars) {
  using namespace chart;  // here, not for the file: a unity build shares the file scope
  Scope scope(p, area);
  std::int64_t total = 0;
  // Sums all entries, including those that get no bar. With counts 50, 30 and 20 and two bars, the
  // curve therefore ends at 80 %, not at 100 %.
  for (const ParetoEntry& e : pareto) total += e.count;
  DrawTitle(p, area, Q(translate("StatsPlots", "失效 Pareto   HIGH/LOW 结果共 %1")).arg(total),
            pareto.size() > static_cast<std::size_t>(maxBars)
                ? Q(translate("StatsPlots", "前 %1 项，共 %2 项")).arg(maxBars).arg(pareto.size())
                : QString());
  const QRectF box(area.left() + 80, area.top() + 56, area.width() - 140, area.height() - 56 - 56);
  // Must return before the code below, which reads `pareto.front()` and divides by the total and
  // by the number of bars; an empty list also ends here.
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
  // The extra tenth plus one leaves room above the tallest bar for its count: 50 gives a scale up
  // to 56.
  a.y1 = static_cast<double>(pareto.front().count) * 1.1 + 1;
  DrawYAxis(p, a, 5, true, true);
  const double slot = box.width() / static_cast<double>(bars);
  // A bar takes 70 % of its slot, at most 90 units: a slot of 200 would give 140 and is cut to 90.
  // The rest is split evenly on both sides to centre the bar.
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
    // The share is scaled to the full box height and does not go through `a.Y`, which belongs to
    // the counts. Each point sits at the middle of its slot.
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
  DrawAxisTitles(p, QRectF(box.left(), box.top(), box.width(), box.height() + 18), Q(translate("StatsPlots", "通道与方向")),
                 Q(translate("StatsPlots", "HIGH/LOW 结果数")));
}

}  // namespace sondrix::stats
