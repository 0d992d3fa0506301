#include "LotReport.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QIODevice>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>

#include "AtomicFile.h"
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

bool FailsEveryRun(const ChannelCapability& c) {
  if (c.sides == Sides::Equal || c.sides == Sides::Inverted) return c.n > 0 || c.highCount + c.lowCount > 0;
  return c.n > 0 && c.highCount + c.lowCount >= c.n;
}

std::vector<int> PictureChannels(const GroupStats& group, int count) {
  std::vector<const ChannelCapability*> all;
  for (const ChannelCapability& c : group.channels) all.push_back(&c);
  // Failing every run is worse than any index; then the lowest Ppk; then, without a Ppk, the
  // channels that failed most.
  const auto key = [](const ChannelCapability* c) {
    const int rank = FailsEveryRun(*c) ? 0 : c->ppk ? 1 : 2;
    return std::tuple(rank, rank == 1 ? *c->ppk : 0.0, -(c->highCount + c->lowCount));
  };
  std::stable_sort(all.begin(), all.end(), [&](const ChannelCapability* a, const ChannelCapability* b) { return key(a) < key(b); });
  std::vector<int> out;
  for (const ChannelCapability* c : all)
    if (static_cast<int>(out.size()) < count) out.push_back(c->ch);
  return out;
}

double PaintCapabilityTable(QPainter& p, double left, double top, double width, const GroupStats& group) {
  const QStringList heads = {Q(translate("LotReport", "通道")), QStringLiteral("n"), Q(translate("LotReport", "均值")),
                             Q(translate("LotReport", "σ总体")), Q(translate("LotReport", "σ组内")),
                             Q(translate("LotReport", "最小")), Q(translate("LotReport", "最大")),
                             Q(translate("LotReport", "下限")), Q(translate("LotReport", "上限")),
                             QStringLiteral("Pp"), QStringLiteral("Ppk"), QStringLiteral("Cp"), QStringLiteral("Cpk"),
                             QStringLiteral("HIGH"), QStringLiteral("LOW"), Q(translate("LotReport", "稳定性"))};
  enum { kPpk = 10, kCp = 11, kCpk = 12, kHighs = 13, kLows = 14 };
  std::vector<QStringList> rows;
  std::vector<const ChannelCapability*> caps;
  for (int ch = 0; ch < kChannels; ++ch) {
    const ChannelCapability* cap = nullptr;
    for (const ChannelCapability& c : group.channels)
      if (c.ch == ch) cap = &c;
    caps.push_back(cap);
    QStringList cells;
    if (cap == nullptr) {
      cells << Ch(ch) << Q(translate("LotReport", "屏蔽"));
    } else {
      cells << Ch(ch) << QString::number(cap->n) << Opt(cap->mean, 2) << Opt(cap->sdOverall, 3) << Opt(cap->sdWithin, 3)
            << (cap->min ? QString::number(*cap->min) : QStringLiteral("—"))
            << (cap->max ? QString::number(*cap->max) : QStringLiteral("—")) << QString::number(cap->low)
            << QString::number(cap->high) << Q(FormatIndex(cap->pp)) << Q(FormatIndex(cap->ppk))
            << Q(FormatIndex(cap->cp)) << Q(FormatIndex(cap->cpk)) << QString::number(cap->highCount)
            << QString::number(cap->lowCount) << Q(StabilityWord(*cap));
    }
    rows.push_back(cells);
  }
  // Every column as wide as its widest text: no figure is ever cut. When the whole is wider than
  // the page, the font shrinks instead.
  double px = 11;
  std::vector<double> w(static_cast<std::size_t>(heads.size()));
  for (;; px -= 0.5) {
    const QFontMetricsF bold(Font(px, true)), plain(Font(px));
    double total = 0;
    for (int i = 0; i < heads.size(); ++i) {
      double m = bold.horizontalAdvance(heads[i]);
      for (std::size_t r = 0; r < rows.size(); ++r)
        if (i < rows[r].size() && !(caps[r] == nullptr && i == 1)) m = std::max(m, plain.horizontalAdvance(rows[r][i]));
      w[static_cast<std::size_t>(i)] = m + 8;
      total += m + 8;
    }
    if (total <= width || px <= 6) {
      const double spare = std::max(0.0, width - total) / static_cast<double>(heads.size());
      for (double& x : w) x += spare;
      break;
    }
  }
  const double rowH = std::max(12.0, px * 1.7);
  const QColor line(150, 150, 150);
  const QColor grey(150, 150, 150);
  p.save();
  p.setFont(Font(px, true));
  double x = left;
  p.fillRect(QRectF(left, top, width, rowH + 3), QColor(230, 230, 240));
  p.setPen(QColor(30, 30, 30));
  for (int i = 0; i < heads.size(); ++i) {
    p.drawText(QRectF(x, top, w[static_cast<std::size_t>(i)] - 4, rowH + 3), Qt::AlignRight | Qt::AlignVCenter, heads[i]);
    x += w[static_cast<std::size_t>(i)];
  }
  double y = top + rowH + 3;
  p.setFont(Font(px));
  for (int ch = 0; ch < kChannels; ++ch) {
    const ChannelCapability* cap = caps[static_cast<std::size_t>(ch)];
    const QStringList& cells = rows[static_cast<std::size_t>(ch)];
    const bool failsAll = cap != nullptr && FailsEveryRun(*cap);
    if (failsAll) p.fillRect(QRectF(left, y, width, rowH), QColor(255, 205, 205));
    else if (ch % 2 == 1) p.fillRect(QRectF(left, y, width, rowH), QColor(247, 247, 247));
    x = left;
    for (int i = 0; i < cells.size(); ++i) {
      const double cw = w[static_cast<std::size_t>(i)];
      QColor ink(30, 30, 30);
      if (cap != nullptr) {
        // Ppk leads; Cpk keeps its band only for a process in control, else it is greyed.
        if (i == kPpk && !failsAll) p.fillRect(QRectF(x + 1, y + 1, cw - 2, rowH - 2), BandColor(BandOf(cap->ppk)));
        if (i == kCpk && !cap->Unstable() && !failsAll)
          p.fillRect(QRectF(x + 1, y + 1, cw - 2, rowH - 2), BandColor(BandOf(cap->cpk)));
        if ((i == kCp || i == kCpk) && cap->Unstable()) ink = grey;
        if ((i == kHighs || i == kLows) && failsAll) ink = QColor(200, 0, 0);
        if (i == cells.size() - 1 && cap->Unstable()) ink = QColor(200, 0, 0);
      } else if (i == 1) {
        ink = grey;
      }
      p.setPen(ink);
      const bool masked = cap == nullptr && i == 1;
      p.drawText(QRectF(x, y, masked ? width : cw - 4, rowH), (masked ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                 cells[i]);
      x += cw;
    }
    y += rowH;
    p.setPen(QPen(line, 0.5));
    p.drawLine(QPointF(left, y), QPointF(left + width, y));
  }
  p.setPen(QPen(line, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(left, top, width, y - top));
  p.restore();
  return y;
}

namespace {

// The report's title and the selection it covers, at the top of a page; the height used below it.
double PaintHeading(QPainter& p, const LotReportInput& in) {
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
  return y;
}

void PaintSummaryPage(Page& page, const GroupStats& g, std::size_t gi) {
  QPainter& p = page.p;
  const LotReportInput& in = page.in;
  double y = PaintHeading(p, in);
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

  // The heading wraps rather than runs off the page (the English one is longer).
  p.setFont(Font(12, true));
  const QRectF headingBox(kMargin, y, kContentW, 40);
  const QString heading =
      Q(translate("LotReport", "过程能力 (Ppk、Cpk: <1.00 红, <1.33 黄, 其余绿；不稳定的通道 Cp/Cpk 灰色不可用；每个运行都失效的通道整行红色)"));
  const QRectF used = p.boundingRect(headingBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, heading);
  p.drawText(headingBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, heading);
  y += used.height() + 6;
  y = PaintCapabilityTable(p, kMargin, y, kContentW, g) + 8;

  // Reasons for indices left empty.
  QStringList notes;
  for (const ChannelCapability& c : g.channels) {
    QString note = Q(c.note);
    if (c.Unstable()) {
      QStringList broken;
      for (Rule r : kRules)
        if (c.stability.Breaks(r) > c.stability.Allowed(r)) broken << QStringLiteral("%1 %2").arg(Q(RuleText(r))).arg(c.stability.Breaks(r));
      note += QStringLiteral(" (") + broken.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    if (!note.isEmpty()) notes << QStringLiteral("%1: %2").arg(Ch(c.ch), note);
  }
  p.setFont(Font(10));
  p.setPen(QColor(70, 70, 70));
  if (g.runs < kMinRunsForPictures)
    notes.prepend(Q(translate("LotReport", "只有 %1 个运行，太少，无法判断，不画直方图 (至少 %2 个)")).arg(g.runs).arg(kMinRunsForPictures));
  if (!notes.isEmpty()) {
    const QRectF box(kMargin, y, kContentW, kPageH - 40 - y);
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               Q(translate("LotReport", "说明  %1")).arg(notes.join(Q(translate("LotReport", "；  ")))));
  }
  page.Footer();
}

// Channels of a group as "05 (Ppk 0.94)", worst first; `pick` chooses which.
QString ChannelList(const GroupStats& g, const std::vector<int>& channels) {
  QStringList out;
  for (int ch : channels)
    for (const ChannelCapability& c : g.channels) {
      if (c.ch != ch) continue;
      if (FailsEveryRun(c)) out << Q(translate("LotReport", "%1 (每个运行都失效)")).arg(Ch(ch));
      else out << QStringLiteral("%1 (Ppk %2)").arg(Ch(ch), Q(IndexWithReason(c, "ppk", c.ppk)));
    }
  return out.isEmpty() ? Q(translate("LotReport", "无")) : out.join(QStringLiteral(", "));
}

// The first page: what a manager reads in ten seconds. Per limit group (the current one first) the
// first-pass yield in large type, the worst channels, the unstable ones and those failing every run.
void PaintOverviewPage(Page& page) {
  QPainter& p = page.p;
  const LotReportInput& in = page.in;
  double y = PaintHeading(p, in);
  std::int64_t runs = 0;
  for (const GroupStats& g : in.stats.groups) runs += g.runs;
  p.drawText(QRectF(kMargin, y, kContentW, 18), Qt::AlignLeft | Qt::AlignVCenter,
             Q(translate("LotReport", "共 %1 个运行，%2 个限值组 (限值不同的运行分开统计)")).arg(runs).arg(in.stats.groups.size()));
  y += 30;
  std::vector<std::size_t> order;
  if (in.stats.latestGroup >= 0) order.push_back(static_cast<std::size_t>(in.stats.latestGroup));
  for (std::size_t i = in.stats.groups.size(); i-- > 0;)
    if (static_cast<int>(i) != in.stats.latestGroup) order.push_back(i);
  for (std::size_t gi : order) {
    if (y > kPageH - 200) {
      p.setFont(Font(11));
      p.drawText(QRectF(kMargin, y, kContentW, 18), Qt::AlignLeft | Qt::AlignVCenter,
                 Q(translate("LotReport", "其余限值组见后面各页")));
      break;
    }
    const GroupStats& g = in.stats.groups[gi];
    p.setPen(QColor(20, 20, 20));
    p.setFont(Font(13, true));
    p.drawText(QRectF(kMargin, y, kContentW, 20), Qt::AlignLeft | Qt::AlignVCenter,
               Q(static_cast<int>(gi) == in.stats.latestGroup ? translate("LotReport", "限值组 %1/%2 %3 (当前限值)   %4 – %5 UTC")
                                                              : translate("LotReport", "限值组 %1/%2 %3   %4 – %5 UTC"))
                   .arg(gi + 1)
                   .arg(in.stats.groups.size())
                   .arg(Q(g.limitsId))
                   .arg(Q(FormatUtcMinute(g.firstStartedMs)))
                   .arg(Q(FormatUtcMinute(g.lastStartedMs))));
    y += 24;
    p.setFont(Font(26, true));
    const bool poor = g.firstPassYield && *g.firstPassYield < 0.9;
    p.setPen(poor ? QColor(190, 0, 0) : QColor(20, 110, 20));
    p.drawText(QRectF(kMargin, y, kContentW, 34), Qt::AlignLeft | Qt::AlignVCenter,
               Q(translate("LotReport", "一次通过率 %1")).arg(Q(FormatPercent(g.firstPassYield))));
    p.setFont(Font(12));
    p.setPen(QColor(60, 60, 60));
    y += 36;
    p.drawText(QRectF(kMargin, y, kContentW, 18), Qt::AlignLeft | Qt::AlignVCenter,
               Q(translate("LotReport", "%1/%2 个单元首次通过；最终良率 %3；%4 个运行 (FAIL %5)"))
                   .arg(g.firstPassUnits)
                   .arg(g.units)
                   .arg(Q(FormatPercent(g.finalYield)))
                   .arg(g.runs)
                   .arg(g.failRuns));
    y += 26;
    QStringList unstable;
    std::vector<int> failsAll;
    for (const ChannelCapability& c : g.channels) {
      if (c.Unstable()) unstable << Ch(c.ch);
      if (FailsEveryRun(c)) failsAll.push_back(c.ch);
    }
    const auto line = [&](const QString& label, const QString& text, bool alarm) {
      p.setFont(Font(12, true));
      p.setPen(QColor(60, 60, 60));
      p.drawText(QRectF(kMargin, y, 150, 18), Qt::AlignLeft | Qt::AlignTop, label);
      p.setFont(Font(12));
      p.setPen(alarm ? QColor(190, 0, 0) : QColor(20, 20, 20));
      const QRectF box(kMargin + 150, y, kContentW - 150, 60);
      const QRectF used = p.boundingRect(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
      p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
      y += std::max(20.0, used.height() + 4);
    };
    if (g.runs < kMinRunsForPictures) {
      line(Q(translate("LotReport", "最差的通道")),
           Q(translate("LotReport", "只有 %1 个运行，太少，无法判断 (至少 %2 个)")).arg(g.runs).arg(kMinRunsForPictures), false);
    } else {
      line(Q(translate("LotReport", "最差的通道")), ChannelList(g, PictureChannels(g, 5)), false);
      line(Q(translate("LotReport", "不稳定的通道")),
           unstable.isEmpty() ? Q(translate("LotReport", "无")) : unstable.join(QStringLiteral(", ")) + Q(translate("LotReport", "  (Cp/Cpk 不可用，看 Ppk)")),
           !unstable.isEmpty());
    }
    line(Q(translate("LotReport", "每个运行都失效")), ChannelList(g, failsAll), !failsAll.empty());
    y += 16;
  }
  page.Footer();
}


// QPdfWriter writes through a QIODevice; this one hands each piece on to the atomic writer, so a
// report of many pages never sits whole in memory and the old file stays until the new one is done.
class AtomicDevice final : public QIODevice {
 public:
  explicit AtomicDevice(AtomicWriter& out) : out_(out) { open(QIODevice::WriteOnly); }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 len) override {
    return out_.Write(std::string_view(data, static_cast<std::size_t>(len))) ? len : -1;
  }

 private:
  AtomicWriter& out_;
};

}  // namespace

bool WriteLotReportPdf(const LotReportInput& in, const std::string& path, std::string& error) {
  AtomicWriter out(path);
  if (!out.Ok()) {
    error = out.Error();
    return false;
  }
  {
    AtomicDevice file(out);
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(300);
    writer.setTitle(Q(translate("LotReport", "Sondrix 批次报告")));
    writer.setCreator(QStringLiteral("Sondrix"));
    QPainter p;
    if (!p.begin(&writer)) {
      out.Cancel();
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
    if (!in.stats.groups.empty()) {
      newPage();
      PaintOverviewPage(page);
    }
    for (std::size_t gi = 0; gi < in.stats.groups.size(); ++gi) {
      const GroupStats& g = in.stats.groups[gi];
      newPage();
      PaintSummaryPage(page, g, gi);
      const std::vector<ChannelSeries> none;
      // A group too small to judge gets no pictures; its summary page says so.
      const std::vector<ChannelSeries>& series = gi < in.lowest.size() && g.runs >= kMinRunsForPictures ? in.lowest[gi] : none;
      // The histograms of the channels PictureChannels picked, two to a page.
      for (std::size_t i = 0; i < series.size(); i += 2) {
        newPage();
        p.setFont(Font(14, true));
        p.setPen(QColor(20, 20, 20));
        p.drawText(QRectF(kMargin, kMargin, kContentW, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   Q(translate("LotReport", "最差的通道 (先是每个运行都失效的，然后按 Ppk 由低到高)   限值组 %1/%2 %3")).arg(gi + 1).arg(in.stats.groups.size()).arg(Q(g.limitsId)));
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
      error = out.Ok() ? Arg(translate("LotReport", "%1：无法写完 PDF"), {path}) : out.Error();
      out.Cancel();
      return false;
    }
  }
  if (!out.Commit()) {
    error = out.Error();
    return false;
  }
  return true;
}

}  // namespace sondrix::stats
