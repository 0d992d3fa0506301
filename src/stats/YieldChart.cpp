// Runs per time bucket by their recorded verdict.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "ChartKit.h"
#include "StatsFormat.h"
#include "StatsPlots.h"
#include "Tr.h"

namespace sondrix::stats {

void PaintYield(QPainter& p, const QRectF& area, const std::vector<YieldBucket>& buckets, int hours,
                int utcOffsetSeconds) {
  using namespace chart;  // here, not for the file: a unity build shares the file scope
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
      hours == 1 ? Q(translate("StatsPlots", "每小时运行数 (按运行的判定)   共 %1   PASS %2   FAIL %3   NONE %4"))
                 : Q(translate("StatsPlots", "每 %1 小时运行数 (按运行的判定)   共 %2   PASS %3   FAIL %4   NONE %5")).arg(hours);
  DrawTitle(p, area, QString(runs).arg(total).arg(pass).arg(fail).arg(none),
            total > 0 ? Q(translate("StatsPlots", "PASS 运行占全部运行的 %1 (复测也计入，不是一次通过率)   时间 %2")).arg(Q(FormatPercent(static_cast<double>(pass) / static_cast<double>(total)))).arg(zone)
                      : QString());
  const QRectF box(area.left() + 80, area.top() + 56, area.width() - 100, area.height() - 56 - 62);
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
  DrawAxisTitles(p, box, QString(), Q(translate("StatsPlots", "运行数")));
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

}  // namespace sondrix::stats
