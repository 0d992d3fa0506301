// The p chart of the fraction of units failing their first run, per hour or per shift.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "ChartKit.h"
#include "StatsFormat.h"
#include "StatsPlots.h"
#include "Tr.h"

namespace sondrix::stats {

// Computes the p chart once, then paints in layers: title, axis, limits, centre line, points, time
// labels. An `hours` of 0 or less labels the chart as per shift. The offset should be the one the
// buckets were made with, or the labels will not fall on the bucket edges.
void PaintYield(QPainter& p, const QRectF& area, const std::vector<YieldBucket>& buckets, int hours,
                int utcOffsetSeconds) {
  using namespace chart;  // here, not for the file: a unity build shares the file scope
  Scope scope(p, area);
  const PChart pc = PChartOf(buckets);
  // Sign and size are formatted apart, since both the quotient and the remainder of a negative
  // offset would carry a minus: -12600 seconds is -210 minutes and reads UTC-03:30.
  const int offMin = utcOffsetSeconds / 60;
  const QString zone = QStringLiteral("UTC%1%2:%3")
                           .arg(offMin < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                           .arg(std::abs(offMin) / 60, 2, 10, QLatin1Char('0'))
                           .arg(std::abs(offMin) % 60, 2, 10, QLatin1Char('0'));
  const QString per = hours <= 0 ? Q(translate("StatsPlots", "每班次"))
                      : hours == 1 ? Q(translate("StatsPlots", "每小时"))
                                   : Q(translate("StatsPlots", "每 %1 小时")).arg(hours);
  const QString title = Q(translate("StatsPlots", "首次测试不合格率 p 图 (%1)   单元 %2   首次不合格 %3   一次通过率 %4"))
                            .arg(per)
                            .arg(pc.units)
                            .arg(pc.failed)
                            .arg(pc.units > 0 ? Q(FormatPercent(1.0 - pc.centre)) : QStringLiteral("—"));
  const QString subtitle =
      pc.units > 0 ? Q(translate("StatsPlots", "中心线 p̄ = %1，限值 p̄ ± 3√(p̄(1−p̄)/n)，n 为该段的单元数   超出限值 %2 段   时间 %3"))
                         .arg(Q(FormatPercent(pc.centre)))
                         .arg(pc.beyond)
                         .arg(zone)
                   : QString();
  DrawTitle(p, area, title, subtitle);
  const QRectF box(area.left() + 80, area.top() + 56, area.width() - 100, area.height() - 56 - 62);
  // Returning here also keeps an empty bucket list from reaching the division by its size below.
  if (pc.points.empty()) {
    DrawFrame(p, box);
    DrawMessage(p, box, Q(translate("StatsPlots", "没有记录的运行")));
    return;
  }
  // One slot per bucket (empty ones keep their place on the time axis), points at slot centres.
  Axes a;
  a.box = box;
  a.x0 = 0;
  a.x1 = static_cast<double>(buckets.size());
  double top = pc.centre;
  for (const PChartPoint& pt : pc.points) top = std::max({top, pt.p, pt.ucl});
  a.y0 = 0;
  // A tenth of headroom above the highest point or limit, plus a little so that the scale keeps a
  // height when nothing failed: a top of 0 gives 0.005, and 0.28 gives 0.313.
  a.y1 = std::min(1.0, top * 1.1 + 0.005);
  DrawYAxis(p, a, 6, true);
  const double slot = box.width() / static_cast<double>(buckets.size());
  std::vector<double> xs;  // per point, its slot's centre
  // The points are the buckets with units, in the same order, so one pass pairs them by start
  // time. Later loops index xs by point and rely on it having one entry for each. With units 5, 0,
  // 7 and slots 100 wide, the centres lie 50 and 250 from the left.
  for (std::size_t i = 0, k = 0; i < buckets.size() && k < pc.points.size(); ++i)
    if (buckets[i].startMs == pc.points[k].startMs && buckets[i].units > 0) {
      xs.push_back(box.left() + slot * (static_cast<double>(i) + 0.5));
      ++k;
    }
  // The limits step with each bucket's n: a step line over each point's slot.
  p.setPen(QPen(kLimit, 1.2, Qt::DashLine));
  for (std::size_t k = 0; k < pc.points.size(); ++k) {
    const double l = xs[k] - slot / 2, r = xs[k] + slot / 2;
    p.drawLine(QPointF(l, a.Y(pc.points[k].ucl)), QPointF(r, a.Y(pc.points[k].ucl)));
    // A lower limit cut to 0 would just trace the bottom of the scale, so it is left out.
    if (pc.points[k].lcl > 0) p.drawLine(QPointF(l, a.Y(pc.points[k].lcl)), QPointF(r, a.Y(pc.points[k].lcl)));
  }
  DrawHLines(p, a, {HLine{pc.centre, kCentre, Qt::SolidLine, QStringLiteral("p̄")}});
  p.setPen(QPen(kPoint, 1.2));
  // Joins successive points, so the line runs straight across buckets without units.
  for (std::size_t k = 1; k < pc.points.size(); ++k)
    p.drawLine(QPointF(xs[k - 1], a.Y(pc.points[k - 1].p)), QPointF(xs[k], a.Y(pc.points[k].p)));
  // The dot radius follows the slot width within bounds: a slot of 10 gives 3, one of 4 is raised
  // to 1.5 and one of 20 is held at 4.
  const double dot = std::clamp(slot * 0.3, 1.5, 4.0);
  p.setPen(Qt::NoPen);
  for (std::size_t k = 0; k < pc.points.size(); ++k) {
    p.setBrush(pc.points[k].beyond ? kBeyond : kPoint);
    p.drawEllipse(QPointF(xs[k], a.Y(pc.points[k].p)), dot, dot);
  }
  p.setBrush(Qt::NoBrush);
  // Time labels: at most about 12, on bucket starts.
  p.setFont(PlotFont(11));
  // Rounds the division by 12 up: 24 buckets label every 2nd one, 30 every 3rd, which makes 10
  // labels.
  const std::size_t every = std::max<std::size_t>(1, (buckets.size() + 11) / 12);
  // Buckets of whole days start at local midnight, so their time of day is dropped; shifts keep
  // it.
  const char* fmt = hours >= 24 ? "%m-%d" : "%m-%d %H:%M";
  for (std::size_t i = 0; i < buckets.size(); i += every) {
    // Adding the offset and then reading the result as UTC gives the clock at that offset,
    // whatever time zone the computer is set to.
    const std::time_t t = static_cast<std::time_t>(buckets[i].startMs / 1000 + utcOffsetSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, fmt, &tm);
    // The label marks the left edge of the slot, where the bucket starts, while its point sits at
    // the centre.
    const double x = box.left() + slot * static_cast<double>(i);
    p.setPen(kFrame);
    p.drawLine(QPointF(x, box.bottom()), QPointF(x, box.bottom() + 4));
    p.setPen(kText);
    p.drawText(QRectF(x - 50, box.bottom() + 5, 100, 16), Qt::AlignHCenter | Qt::AlignTop, QString::fromLatin1(buf));
  }
  DrawFrame(p, box);
  DrawAxisTitles(p, box, QString(), Q(translate("StatsPlots", "首次不合格的单元比例")));
  p.setFont(PlotFont(12));
  p.setPen(kText);
  p.drawText(QRectF(box.left(), box.bottom() + 30, box.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
             Q(translate("StatsPlots", "红点：超出控制限   虚线：控制限   开始时间 (%1)")).arg(zone));
}

}  // namespace sondrix::stats
