#include "LotReport.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "StatsFormat.h"
#include "StatsPlots.h"
#include "Tr.h"

namespace sondrix::stats {

namespace {

// Pages are laid out in logical units of an A4 page at 96 per inch; the painter scales them to
// the writer's resolution.
constexpr double kPageW = 794;
constexpr double kPageH = 1123;
constexpr double kMargin = 40;
constexpr double kContentW = kPageW - 2 * kMargin;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QFont Font(double px, bool bold = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(static_cast<int>(px));
  f.setBold(bold);
  return f;
}

QString Ch(int ch) { return QStringLiteral("%1").arg(ch, 2, 10, QLatin1Char('0')); }

QString Opt(const std::optional<double>& v, int decimals) {
  return v ? QString::number(*v, 'f', decimals) : QStringLiteral("—");
}

// One picture painted at its nominal width, scaled into a slot of the page.
void PaintScaled(QPainter& p, const QRectF& slot, const std::function<void(QPainter&, const QRectF&)>& paint) {
  const double canvasW = kPlotWidth;
  const double scale = slot.width() / canvasW;
  p.save();
  p.translate(slot.topLeft());
  p.scale(scale, scale);
  paint(p, QRectF(0, 0, canvasW, slot.height() / scale));
  p.restore();
}

struct Page {
  QPainter& p;
  const LotReportInput& in;
  int number = 0;

  void Footer() {
    p.setFont(Font(10));
    p.setPen(QColor(110, 110, 110));
    const QString left = Q(translate("LotReport", "Sondrix 批次报告   生成于 %1 UTC")).arg(Q(FormatUtcMinute(in.generatedMs)));
    p.drawText(QRectF(kMargin, kPageH - 30, kContentW, 16), Qt::AlignLeft | Qt::AlignVCenter, left);
    p.drawText(QRectF(kMargin, kPageH - 30, kContentW, 16), Qt::AlignRight | Qt::AlignVCenter,
               Q(translate("LotReport", "第 %1 页")).arg(number));
  }
};

}  // namespace

std::vector<int> LowestCpkChannels(const GroupStats& group, int count) {
  std::vector<const ChannelCapability*> with, without;
  for (const ChannelCapability& c : group.channels) (c.cpk ? with : without).push_back(&c);
  std::stable_sort(with.begin(), with.end(),
                   [](const ChannelCapability* a, const ChannelCapability* b) { return *a->cpk < *b->cpk; });
  // Without a Cpk, the channels that failed most come first.
  std::stable_sort(without.begin(), without.end(), [](const ChannelCapability* a, const ChannelCapability* b) {
    return a->highCount + a->lowCount > b->highCount + b->lowCount;
  });
  std::vector<int> out;
  for (const auto* list : {&with, &without})
    for (const ChannelCapability* c : *list)
      if (static_cast<int>(out.size()) < count) out.push_back(c->ch);
  return out;
}

void PaintCapabilityTable(QPainter& p, double left, double top, double width, const GroupStats& group) {
  struct Col {
    std::string head;
    double w;
  };
  const Col kCols[] = {{translate("LotReport", "通道"), 40}, {"n", 56}, {translate("LotReport", "均值"), 62},
                       {translate("LotReport", "σ总体"), 52}, {translate("LotReport", "σ组内"), 52},
                       {translate("LotReport", "最小"), 48}, {translate("LotReport", "最大"), 48},
                       {translate("LotReport", "下限"), 48}, {translate("LotReport", "上限"), 48},
                       {"Cp", 44}, {"Cpk", 48}, {"Pp", 44}, {"Ppk", 44}, {"HIGH", 40}, {"LOW", 40}};
  double total = 0;
  for (const Col& c : kCols) total += c.w;
  const double k = width / total;
  const double rowH = 19;
  const QColor line(150, 150, 150);
  p.save();
  p.setFont(Font(11, true));
  double x = left;
  p.fillRect(QRectF(left, top, width, rowH + 3), QColor(230, 230, 240));
  p.setPen(QColor(30, 30, 30));
  for (const Col& c : kCols) {
    p.drawText(QRectF(x, top, c.w * k - 4, rowH + 3), Qt::AlignRight | Qt::AlignVCenter, Q(c.head));
    x += c.w * k;
  }
  double y = top + rowH + 3;
  p.setFont(Font(11));
  for (int ch = 0; ch < kChannels; ++ch) {
    const ChannelCapability* cap = nullptr;
    for (const ChannelCapability& c : group.channels)
      if (c.ch == ch) cap = &c;
    if (ch % 2 == 1) p.fillRect(QRectF(left, y, width, rowH), QColor(247, 247, 247));
    QStringList cells;
    if (cap == nullptr) {
      cells << Ch(ch) << Q(translate("LotReport", "屏蔽"));
    } else {
      cells << Ch(ch) << QString::number(cap->n) << Opt(cap->mean, 2) << Opt(cap->sdOverall, 3) << Opt(cap->sdWithin, 3)
            << (cap->min ? QString::number(*cap->min) : QStringLiteral("—"))
            << (cap->max ? QString::number(*cap->max) : QStringLiteral("—")) << QString::number(cap->low)
            << QString::number(cap->high) << Q(FormatIndex(cap->cp)) << Q(FormatIndex(cap->cpk))
            << Q(FormatIndex(cap->pp)) << Q(FormatIndex(cap->ppk)) << QString::number(cap->highCount)
            << QString::number(cap->lowCount);
    }
    x = left;
    for (int i = 0; i < cells.size(); ++i) {
      const double w = kCols[i].w * k;
      if (i == 10 && cap != nullptr) p.fillRect(QRectF(x + 1, y + 1, w - 2, rowH - 2), BandColor(BandOf(cap->cpk)));
      p.setPen(cap == nullptr && i == 1 ? QColor(140, 140, 140) : QColor(30, 30, 30));
      p.drawText(QRectF(x, y, w - 4, rowH), (cap == nullptr && i == 1 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                 cells[i]);
      x += w;
    }
    y += rowH;
    p.setPen(QPen(line, 0.5));
    p.drawLine(QPointF(left, y), QPointF(left + width, y));
  }
  p.setPen(QPen(line, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(left, top, width, y - top));
  p.restore();
}

namespace {

void PaintSummaryPage(Page& page, const GroupStats& g, std::size_t gi) {
  QPainter& p = page.p;
  const LotReportInput& in = page.in;
  double y = kMargin;
  p.setPen(QColor(20, 20, 20));
  p.setFont(Font(22, true));
  p.drawText(QRectF(kMargin, y, kContentW, 30), Qt::AlignLeft | Qt::AlignVCenter, Q(translate("LotReport", "Sondrix 批次报告")));
  y += 34;
  p.setFont(Font(12));
  p.drawText(QRectF(kMargin, y, kContentW, 18), Qt::AlignLeft | Qt::AlignVCenter,
             in.selection.empty() ? Q(translate("LotReport", "范围: 全部记录"))
                                  : Q(translate("LotReport", "范围: %1")).arg(Q(in.selection)));
  y += 20;
  p.drawText(QRectF(kMargin, y, kContentW, 18), Qt::AlignLeft | Qt::AlignVCenter,
             Q(static_cast<int>(gi) == in.stats.latestGroup
                   ? translate("LotReport", "限值组 %1/%2   %3   %4 – %5 UTC   (当前限值)")
                   : translate("LotReport", "限值组 %1/%2   %3   %4 – %5 UTC"))
                 .arg(gi + 1)
                 .arg(in.stats.groups.size())
                 .arg(Q(g.limitsId))
                 .arg(Q(FormatUtcMinute(g.firstStartedMs)))
                 .arg(Q(FormatUtcMinute(g.lastStartedMs))));
  y += 30;

  // Counts and yields, two columns of label and figure.
  const QString items[][2] = {
      {Q(translate("LotReport", "运行")), QString::number(g.runs)},
      {QStringLiteral("PASS / FAIL / NONE"),
       QStringLiteral("%1 / %2 / %3").arg(g.passRuns).arg(g.failRuns).arg(g.noneRuns)},
      {Q(translate("LotReport", "单元 (不同序列号 2)")), QString::number(g.units)},
      {Q(translate("LotReport", "复测")), QString::number(g.retests)},
      {Q(translate("LotReport", "一次通过率")),
       QStringLiteral("%1  (%2/%3)").arg(Q(FormatPercent(g.firstPassYield))).arg(g.firstPassUnits).arg(g.units)},
      {Q(translate("LotReport", "最终良率")),
       QStringLiteral("%1  (%2/%3)").arg(Q(FormatPercent(g.finalYield))).arg(g.finalPassUnits).arg(g.units)},
  };
  const double colW = kContentW / 2;
  for (int i = 0; i < 6; ++i) {
    const double cx = kMargin + (i % 2) * colW;
    const double cy = y + (i / 2) * 24;
    p.setFont(Font(12));
    p.setPen(QColor(90, 90, 90));
    p.drawText(QRectF(cx, cy, 150, 22), Qt::AlignLeft | Qt::AlignVCenter, items[i][0]);
    p.setFont(Font(14, true));
    p.setPen(QColor(20, 20, 20));
    p.drawText(QRectF(cx + 150, cy, colW - 160, 22), Qt::AlignLeft | Qt::AlignVCenter, items[i][1]);
  }
  y += 3 * 24 + 18;

  p.setFont(Font(14, true));
  p.drawText(QRectF(kMargin, y, kContentW, 20), Qt::AlignLeft | Qt::AlignVCenter,
             Q(translate("LotReport", "过程能力 (Cpk: <1.00 红, <1.33 黄, 其余绿)")));
  y += 24;
  PaintCapabilityTable(p, kMargin, y, kContentW, g);
  y += 22 + 32 * 19 + 8;

  // Reasons for indices left empty.
  QStringList notes;
  for (const ChannelCapability& c : g.channels)
    if (!c.note.empty()) notes << QStringLiteral("%1: %2").arg(Ch(c.ch), Q(c.note));
  p.setFont(Font(10));
  p.setPen(QColor(70, 70, 70));
  if (!notes.isEmpty()) {
    const QRectF box(kMargin, y, kContentW, kPageH - 40 - y);
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               Q(translate("LotReport", "说明  %1")).arg(notes.join(Q(translate("LotReport", "；  ")))));
  }
  page.Footer();
}

}  // namespace

bool WriteLotReportPdf(const LotReportInput& in, const std::string& path, std::string& error) {
  QSaveFile file(QString::fromLocal8Bit(path.c_str()));
  if (!file.open(QIODevice::WriteOnly)) {
    error = path + ": " + file.errorString().toStdString();
    return false;
  }
  {
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(300);
    writer.setTitle(Q(translate("LotReport", "Sondrix 批次报告")));
    writer.setCreator(QStringLiteral("Sondrix"));
    QPainter p;
    if (!p.begin(&writer)) {
      file.cancelWriting();
      error = Arg(translate("LotReport", "%1：无法开始写 PDF"), {path});
      return false;
    }
    const double scale = writer.width() / kPageW;
    p.scale(scale, scale);
    Page page{p, in, 1};
    bool first = true;
    auto newPage = [&] {
      if (!first) {
        writer.newPage();
        ++page.number;
      }
      first = false;
    };
    if (in.stats.groups.empty()) {
      newPage();
      p.setFont(Font(22, true));
      p.drawText(QRectF(kMargin, kMargin, kContentW, 30), Qt::AlignLeft | Qt::AlignVCenter,
                 Q(translate("LotReport", "Sondrix 批次报告")));
      p.setFont(Font(14));
      p.drawText(QRectF(kMargin, kMargin + 40, kContentW, 60), Qt::AlignLeft | Qt::AlignTop,
                 in.selection.empty() ? Q(translate("LotReport", "范围: 全部记录\n没有记录的运行"))
                                      : Q(translate("LotReport", "范围: %1\n没有记录的运行")).arg(Q(in.selection)));
      page.Footer();
    }
    for (std::size_t gi = 0; gi < in.stats.groups.size(); ++gi) {
      const GroupStats& g = in.stats.groups[gi];
      newPage();
      PaintSummaryPage(page, g, gi);
      const std::vector<ChannelSeries> none;
      const std::vector<ChannelSeries>& series = gi < in.lowest.size() ? in.lowest[gi] : none;
      // The four lowest-Cpk histograms, two to a page.
      for (std::size_t i = 0; i < series.size(); i += 2) {
        newPage();
        p.setFont(Font(14, true));
        p.setPen(QColor(20, 20, 20));
        p.drawText(QRectF(kMargin, kMargin, kContentW, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   Q(translate("LotReport", "Cpk 最低的通道   限值组 %1/%2 %3")).arg(gi + 1).arg(in.stats.groups.size()).arg(Q(g.limitsId)));
        const double slotH = (kPageH - 2 * kMargin - 60) / 2;
        for (std::size_t j = i; j < std::min(series.size(), i + 2); ++j) {
          const QRectF slot(kMargin, kMargin + 30 + static_cast<double>(j - i) * (slotH + 10), kContentW, slotH);
          PaintScaled(p, slot, [&](QPainter& q, const QRectF& r) { PaintHistogram(q, r, series[j]); });
        }
        page.Footer();
      }
      newPage();
      p.setFont(Font(14, true));
      p.setPen(QColor(20, 20, 20));
      p.drawText(QRectF(kMargin, kMargin, kContentW, 20), Qt::AlignLeft | Qt::AlignVCenter,
                 Q(translate("LotReport", "失效 Pareto   限值组 %1/%2 %3")).arg(gi + 1).arg(in.stats.groups.size()).arg(Q(g.limitsId)));
      PaintScaled(p, QRectF(kMargin, kMargin + 30, kContentW, 470),
                  [&](QPainter& q, const QRectF& r) { PaintPareto(q, r, g.pareto, 16); });
      // The whole Pareto as a list, for the entries beyond the chart.
      double y = kMargin + 30 + 480;
      p.setFont(Font(11));
      std::int64_t total = 0, cumulative = 0;
      for (const ParetoEntry& e : g.pareto) total += e.count;
      for (std::size_t i = 0; i < g.pareto.size() && y < kPageH - 60; ++i) {
        const ParetoEntry& e = g.pareto[i];
        cumulative += e.count;
        const double col = (i % 2) * (kContentW / 2);
        p.drawText(QRectF(kMargin + col, y, kContentW / 2, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   Q(translate("LotReport", "%1. 通道 %2 %3   %4 次   累计 %5"))
                       .arg(i + 1)
                       .arg(Ch(e.ch))
                       .arg(QString::fromLatin1(DirectionName(e.direction)))
                       .arg(e.count)
                       .arg(Q(FormatPercent(static_cast<double>(cumulative) / static_cast<double>(total)))));
        if (i % 2 == 1) y += 17;
      }
      page.Footer();
    }
    if (!p.end()) {
      file.cancelWriting();
      error = Arg(translate("LotReport", "%1：无法写完 PDF"), {path});
      return false;
    }
  }
  if (!file.commit()) {
    error = path + ": " + file.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace sondrix::stats
