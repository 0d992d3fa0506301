// The lot report's pages (the overview, per limit group its summary with the capability table, the
// histograms and the Pareto) and the PDF they go to, written through the atomic writer. The channel
// picks and the capability table are in LotReportTable.cpp. QtGui only; the caller's thread.
#include "LotReport.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QIODevice>
#include <algorithm>
#include <functional>
#include <string>

#include "AtomicFile.h"
#include "ChartKit.h"
#include "LotReportKit.h"
#include "StatsFormat.h"
#include "StatsPlots.h"
#include "Tr.h"

namespace sondrix::stats {

namespace {

// Pages are laid out in logical units of an A4 page at 96 per inch; the painter scales them to
// the writer's resolution.
constexpr double kPageW = 794;
// Together with kPageW this has the proportions of A4, so one scale factor serves both directions.
constexpr double kPageH = 1123;
constexpr double kMargin = 40;
// 714 units; text, tables and picture slots are placed within this width.
constexpr double kContentW = kPageW - 2 * kMargin;

// One picture painted at its nominal width, scaled into a slot of the page.
void PaintScaled(QPainter& p, const QRectF& slot, const std::function<void(QPainter&, const QRectF&)>& paint) {
  // The picture is always laid out at kPlotWidth, so its fonts and margins keep their proportions
  // whatever the slot. Only the canvas height follows the slot: at a scale of 0.5, a slot 470 high
  // gives a canvas 940 high, which fills it exactly.
  const double canvasW = kPlotWidth;
  const double scale = slot.width() / canvasW;
  // The shift and scale must be undone afterwards, or they would add up with the next picture and
  // displace the rest of the page.
  p.save();
  p.translate(slot.topLeft());
  p.scale(scale, scale);
  paint(p, QRectF(0, 0, canvasW, slot.height() / scale));
  p.restore();
}

// What the page painters share: the painter, the input and the running page number. The first two
// are references, so a Page must not outlive them. The number is advanced by newPage in
// WriteLotReportPdf, not here.
struct Page {
  QPainter& p;
  const LotReportInput& in;
  int number = 0;

  // Drawn last on a page, and before the next one is begun, because it prints the current number.
  // It leaves its small font and grey pen set, so whatever is drawn next has to choose its own.
  void Footer() {
    p.setFont(ReportFont(10));
    p.setPen(QColor(110, 110, 110));
    const QString left = chart::Q(translate("LotReport", "Sondrix 批次报告   生成于 %1 UTC")).arg(chart::Q(FormatUtcMinute(in.generatedMs)));
    // Both texts use the same strip, one aligned left and one right; the strip starts at 1093, and
    // page contents are kept above it.
    p.drawText(QRectF(kMargin, kPageH - 30, kContentW, 16), Qt::AlignLeft | Qt::AlignVCenter, left);
    p.drawText(QRectF(kMargin, kPageH - 30, kContentW, 16), Qt::AlignRight | Qt::AlignVCenter,
               chart::Q(translate("LotReport", "第 %1 页")).arg(number));
  }
};

// A group as its titles name it: its limits' id, after its part when the report is split.
std::string GroupName(const LotReportInput& in, std::size_t gi) {
  // groupParts runs parallel to the groups. When it is shorter, or the part is empty, the limits'
  // id stands alone.
  const std::string& id = in.stats.groups[gi].limitsId;
  return gi < in.groupParts.size() && !in.groupParts[gi].empty() ? in.groupParts[gi] + "   " + id : id;
}

// The report's title and the selection it covers, at the top of a page; the height used below it.
double PaintHeading(QPainter& p, const LotReportInput& in) {
  // Ends at y = 40 + 34 + 20 = 94, with the 12 point font and dark pen still set; the summary and
  // overview pages draw their next line without setting either.
  double y = kMargin;
  p.setPen(QColor(20, 20, 20));
  p.setFont(ReportFont(22, true));
  p.drawText(QRectF(kMargin, y, kContentW, 30), Qt::AlignLeft | Qt::AlignVCenter, chart::Q(translate("LotReport", "Sondrix 批次报告")));
  y += 34;
  p.setFont(ReportFont(12));
  p.drawText(QRectF(kMargin, y, kContentW, 18), Qt::AlignLeft | Qt::AlignVCenter,
             in.selection.empty() ? chart::Q(translate("LotReport", "范围: 全部记录"))
                                  : chart::Q(translate("LotReport", "范围: %1")).arg(chart::Q(in.selection)));
  y += 20;
  return y;
}

// Draws one group's page from top to bottom, with y carrying the position: heading, group line,
// counts, capability table, notes. The heights of the wrapped table heading and of the table vary,
// so everything below them is placed from the y they leave.
void PaintSummaryPage(Page& page, const GroupStats& g, std::size_t gi) {
  QPainter& p = page.p;
  const LotReportInput& in = page.in;
  double y = PaintHeading(p, in);
  p.drawText(QRectF(kMargin, y, kContentW, 18), Qt::AlignLeft | Qt::AlignVCenter,
             chart::Q(static_cast<int>(gi) == in.stats.latestGroup
                   ? translate("LotReport", "限值组 %1/%2   %3   %4 – %5 UTC   (当前限值)")
                   : translate("LotReport", "限值组 %1/%2   %3   %4 – %5 UTC"))
                 .arg(gi + 1)
                 .arg(in.stats.groups.size())
                 .arg(chart::Q(GroupName(in, gi)))
                 .arg(chart::Q(FormatUtcMinute(g.firstStartedMs)))
                 .arg(chart::Q(FormatUtcMinute(g.lastStartedMs))));
  y += 30;

  // Counts and yields, two columns of label and figure.
  const QString items[][2] = {
      {chart::Q(translate("LotReport", "运行")), QString::number(g.runs)},
      {QStringLiteral("PASS / FAIL / NONE"),
       QStringLiteral("%1 / %2 / %3").arg(g.passRuns).arg(g.failRuns).arg(g.noneRuns)},
      {chart::Q(translate("LotReport", "单元 (不同序列号 2)")), QString::number(g.units)},
      {chart::Q(translate("LotReport", "复测")), QString::number(g.retests)},
      {chart::Q(translate("LotReport", "一次通过率")),
       QStringLiteral("%1  (%2/%3)").arg(chart::Q(FormatPercent(g.firstPassYield))).arg(g.firstPassUnits).arg(g.units)},
      {chart::Q(translate("LotReport", "最终良率")),
       QStringLiteral("%1  (%2/%3)").arg(chart::Q(FormatPercent(g.finalYield))).arg(g.finalPassUnits).arg(g.units)},
  };
  const double colW = kContentW / 2;
  // Fills the items row by row: i % 2 is the column and i / 2 the row, so item 3 lands in the
  // right column of the second row. The 6 here and the 3 rows added to y below must change
  // together with the list.
  for (int i = 0; i < 6; ++i) {
    const double cx = kMargin + (i % 2) * colW;
    const double cy = y + (i / 2) * 24;
    p.setFont(ReportFont(12));
    p.setPen(QColor(90, 90, 90));
    p.drawText(QRectF(cx, cy, 150, 22), Qt::AlignLeft | Qt::AlignVCenter, items[i][0]);
    p.setFont(ReportFont(14, true));
    p.setPen(QColor(20, 20, 20));
    p.drawText(QRectF(cx + 150, cy, colW - 160, 22), Qt::AlignLeft | Qt::AlignVCenter, items[i][1]);
  }
  y += 3 * 24 + 18;

  // The heading wraps rather than runs off the page (the English one is longer).
  p.setFont(ReportFont(12, true));
  // The box is the most the heading may take; y advances by the height measured in it, so a
  // heading of one line leaves no gap before the table.
  const QRectF headingBox(kMargin, y, kContentW, 40);
  const QString heading =
      chart::Q(translate("LotReport", "过程能力 (Ppk、Cpk: <1.00 红, <1.33 黄, 其余绿；不稳定的通道 Cp/Cpk 灰色不可用；每个运行都失效的通道整行红色)"));
  const QRectF used = p.boundingRect(headingBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, heading);
  p.drawText(headingBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, heading);
  y += used.height() + 6;
  y = PaintCapabilityTable(p, kMargin, y, kContentW, g) + 8;

  // Reasons for indices left empty.
  QStringList notes;
  // One note per channel that has something to say. For an unstable channel it also names the
  // rules broken more often than allowed, with their counts; a rule broken within its allowance is
  // not listed, as it does not speak against the process.
  for (const ChannelCapability& c : g.channels) {
    QString note = chart::Q(c.note);
    if (c.Unstable()) {
      QStringList broken;
      for (Rule r : kRules)
        if (c.stability.Breaks(r) > c.stability.Allowed(r)) broken << QStringLiteral("%1 %2").arg(chart::Q(RuleText(r))).arg(c.stability.Breaks(r));
      note += QStringLiteral(" (") + broken.join(QStringLiteral(", ")) + QStringLiteral(")");
    }
    // A channel without a note is left out entirely instead of showing as a bare number.
    if (!note.isEmpty()) notes << QStringLiteral("%1: %2").arg(ReportChannel(c.ch), note);
  }
  p.setFont(ReportFont(10));
  p.setPen(QColor(70, 70, 70));
  if (g.runs < kMinRunsForPictures)
    notes.prepend(chart::Q(translate("LotReport", "只有 %1 个运行，太少，无法判断，不画直方图 (至少 %2 个)")).arg(g.runs).arg(kMinRunsForPictures));
  // The box takes what the table left and ends 40 units above the page's edge, clear of the
  // footer. The note about too few runs was put in front, so it is read first.
  if (!notes.isEmpty()) {
    const QRectF box(kMargin, y, kContentW, kPageH - 40 - y);
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               chart::Q(translate("LotReport", "说明  %1")).arg(notes.join(chart::Q(translate("LotReport", "；  ")))));
  }
  page.Footer();
}

// Channels of a group as "05 (Ppk 0.94)", worst first; `pick` chooses which.
QString ChannelList(const GroupStats& g, const std::vector<int>& channels) {
  QStringList out;
  // The outer loop runs over the wanted channels, so the list keeps the caller's order, not that
  // of the group. A channel the group does not have adds nothing, and an empty result becomes the
  // word for none.
  for (int ch : channels)
    for (const ChannelCapability& c : g.channels) {
      if (c.ch != ch) continue;
      // A channel that fails every run gets that statement in place of its Ppk.
      if (FailsEveryRun(c)) out << chart::Q(translate("LotReport", "%1 (每个运行都失效)")).arg(ReportChannel(ch));
      else out << QStringLiteral("%1 (Ppk %2)").arg(ReportChannel(ch), chart::Q(IndexWithReason(c, "ppk", c.ppk)));
    }
  return out.isEmpty() ? chart::Q(translate("LotReport", "无")) : out.join(QStringLiteral(", "));
}

// The first page: what a manager reads in ten seconds. Per limit group (the current one first) the
// first-pass yield in large type, the worst channels, the unstable ones and those failing every run.
void PaintOverviewPage(Page& page) {
  // Stacks one block per group on a single page, with y as the running position, and stops when
  // the next block might not fit. The groups left out still have their own summary pages.
  QPainter& p = page.p;
  const LotReportInput& in = page.in;
  double y = PaintHeading(p, in);
  std::int64_t runs = 0;
  for (const GroupStats& g : in.stats.groups) runs += g.runs;
  p.drawText(QRectF(kMargin, y, kContentW, 18), Qt::AlignLeft | Qt::AlignVCenter,
             chart::Q(translate("LotReport", "共 %1 个运行，%2 个限值组 (限值不同的运行分开统计)")).arg(runs).arg(in.stats.groups.size()));
  y += 30;
  // The current group goes first, the others follow from the highest index down. With four groups
  // and latestGroup 2 the order is 2, 3, 1, 0. A negative latestGroup means there is none, and the
  // list is then simply reversed.
  std::vector<std::size_t> order;
  if (in.stats.latestGroup >= 0) order.push_back(static_cast<std::size_t>(in.stats.latestGroup));
  // The index is unsigned, so it is tested before it is decremented; a loop on i >= 0 would not
  // end.
  for (std::size_t i = in.stats.groups.size(); i-- > 0;)
    if (static_cast<int>(i) != in.stats.latestGroup) order.push_back(i);
  for (std::size_t gi : order) {
    // A block with lists of one line takes 24 + 36 + 26 + 3 * 20 + 16 = 162 units. Begun at the
    // last allowed y of 923 it ends at 1085, just above the footer.
    if (y > kPageH - 200) {
      p.setFont(ReportFont(11));
      p.drawText(QRectF(kMargin, y, kContentW, 18), Qt::AlignLeft | Qt::AlignVCenter,
                 chart::Q(translate("LotReport", "其余限值组见后面各页")));
      break;
    }
    const GroupStats& g = in.stats.groups[gi];
    p.setPen(QColor(20, 20, 20));
    p.setFont(ReportFont(13, true));
    p.drawText(QRectF(kMargin, y, kContentW, 20), Qt::AlignLeft | Qt::AlignVCenter,
               chart::Q(static_cast<int>(gi) == in.stats.latestGroup ? translate("LotReport", "限值组 %1/%2 %3 (当前限值)   %4 – %5 UTC")
                                                              : translate("LotReport", "限值组 %1/%2 %3   %4 – %5 UTC"))
                   .arg(gi + 1)
                   .arg(in.stats.groups.size())
                   .arg(chart::Q(GroupName(in, gi)))
                   .arg(chart::Q(FormatUtcMinute(g.firstStartedMs)))
                   .arg(chart::Q(FormatUtcMinute(g.lastStartedMs))));
    y += 24;
    p.setFont(ReportFont(26, true));
    // Strictly below 90 % is red and 90 % itself is not. The yield is tested for a value before it
    // is read, since it can be empty.
    const bool poor = g.firstPassYield && *g.firstPassYield < 0.9;
    p.setPen(poor ? QColor(190, 0, 0) : QColor(20, 110, 20));
    p.drawText(QRectF(kMargin, y, kContentW, 34), Qt::AlignLeft | Qt::AlignVCenter,
               chart::Q(translate("LotReport", "一次通过率 %1")).arg(chart::Q(FormatPercent(g.firstPassYield))));
    p.setFont(ReportFont(12));
    p.setPen(QColor(60, 60, 60));
    y += 36;
    p.drawText(QRectF(kMargin, y, kContentW, 18), Qt::AlignLeft | Qt::AlignVCenter,
               chart::Q(translate("LotReport", "%1/%2 个单元首次通过；最终良率 %3；%4 个运行 (FAIL %5)"))
                   .arg(g.firstPassUnits)
                   .arg(g.units)
                   .arg(chart::Q(FormatPercent(g.finalYield)))
                   .arg(g.runs)
                   .arg(g.failRuns));
    y += 26;
    QStringList unstable;
    std::vector<int> failsAll;
    for (const ChannelCapability& c : g.channels) {
      if (c.Unstable()) unstable << ReportChannel(c.ch);
      if (FailsEveryRun(c)) failsAll.push_back(c.ch);
    }
    // Draws one labelled row and moves y on, which it captures by reference. The text is measured
    // first so that a wrapped list pushes the following rows down; the step is at least 20, so
    // short rows stay evenly spaced.
    const auto line = [&](const QString& label, const QString& text, bool alarm) {
      p.setFont(ReportFont(12, true));
      p.setPen(QColor(60, 60, 60));
      p.drawText(QRectF(kMargin, y, 150, 18), Qt::AlignLeft | Qt::AlignTop, label);
      p.setFont(ReportFont(12));
      p.setPen(alarm ? QColor(190, 0, 0) : QColor(20, 20, 20));
      const QRectF box(kMargin + 150, y, kContentW - 150, 60);
      const QRectF used = p.boundingRect(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
      p.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
      y += std::max(20.0, used.height() + 4);
    };
    // With too few runs neither a ranking nor a verdict on stability is shown. The row for
    // channels failing every run is drawn in both cases.
    if (g.runs < kMinRunsForPictures) {
      line(chart::Q(translate("LotReport", "最差的通道")),
           chart::Q(translate("LotReport", "只有 %1 个运行，太少，无法判断 (至少 %2 个)")).arg(g.runs).arg(kMinRunsForPictures), false);
    } else {
      line(chart::Q(translate("LotReport", "最差的通道")), ChannelList(g, PictureChannels(g, 5)), false);
      line(chart::Q(translate("LotReport", "不稳定的通道")),
           unstable.isEmpty() ? chart::Q(translate("LotReport", "无")) : unstable.join(QStringLiteral(", ")) + chart::Q(translate("LotReport", "  (Cp/Cpk 不可用，看 Ppk)")),
           !unstable.isEmpty());
    }
    line(chart::Q(translate("LotReport", "每个运行都失效")), ChannelList(g, failsAll), !failsAll.empty());
    y += 16;
  }
  page.Footer();
}

// QPdfWriter writes through a QIODevice; this one hands each piece on to the atomic writer, so a
// report of many pages never sits whole in memory and the old file stays until the new one is done.
class AtomicDevice final : public QIODevice {
 public:
  // Opens itself, because QIODevice refuses writes while it is closed. The writer is held by
  // reference and has to outlive the device.
  explicit AtomicDevice(AtomicWriter& out) : out_(out) { open(QIODevice::WriteOnly); }
  // The bytes can only go forward to the atomic writer; declaring the device sequential tells Qt
  // not to rely on seeking in it.
  bool isSequential() const override { return true; }

 protected:
  // QIODevice requires this override; -1 reports that there is nothing to read.
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 len) override {
    // QIODevice expects the number of bytes taken, or -1 on an error. The reason for a failure
    // stays in the atomic writer, from which WriteLotReportPdf fetches it at the end.
    return out_.Write(std::string_view(data, static_cast<std::size_t>(len))) ? len : -1;
  }

 private:
  AtomicWriter& out_;
};

}  // namespace

// Paints the whole report into an atomic writer and commits it as the last step; each failure sets
// `error` and returns false without a successful commit. The pages come in this order: overview,
// comparison of the parts if the report is split, then for each group its summary, histograms and
// Pareto.
bool WriteLotReportPdf(const LotReportInput& in, const std::string& path, std::string& error) {
  AtomicWriter out(path);
  if (!out.Ok()) {
    error = out.Error();
    return false;
  }
  {
    // The inner scope makes the painter, the PDF writer and the device go away, in that order,
    // before Commit below. Each uses the one declared before it, so the order of the declarations
    // matters.
    AtomicDevice file(out);
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // No margins from the writer: the layout counts from the sheet's edge and applies kMargin
    // itself.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(300);
    writer.setTitle(chart::Q(translate("LotReport", "Sondrix 批次报告")));
    writer.setCreator(QStringLiteral("Sondrix"));
    QPainter p;
    if (!p.begin(&writer)) {
      out.Cancel();
      error = Arg(translate("LotReport", "%1：无法开始写 PDF"), {path});
      return false;
    }
    // A4 at 300 per inch is about 2480 dots wide, so one unit becomes about 3.12 dots. It is set
    // once and holds for all pages.
    const double scale = writer.width() / kPageW;
    p.scale(scale, scale);
    Page page{p, in, 1};
    bool first = true;
    // Beginning the painter already provides the first page, so the first call adds none and
    // leaves the number at 1. Later calls advance both, which is why the footer has to be drawn
    // before calling this.
    auto newPage = [&] {
      if (!first) {
        writer.newPage();
        ++page.number;
      }
      first = false;
    };
    // Without groups the report is still a valid PDF, with one page that states the selection and
    // that no runs were found.
    if (in.stats.groups.empty()) {
      newPage();
      p.setFont(ReportFont(22, true));
      p.drawText(QRectF(kMargin, kMargin, kContentW, 30), Qt::AlignLeft | Qt::AlignVCenter,
                 chart::Q(translate("LotReport", "Sondrix 批次报告")));
      p.setFont(ReportFont(14));
      p.drawText(QRectF(kMargin, kMargin + 40, kContentW, 60), Qt::AlignLeft | Qt::AlignTop,
                 in.selection.empty() ? chart::Q(translate("LotReport", "范围: 全部记录\n没有记录的运行"))
                                      : chart::Q(translate("LotReport", "范围: %1\n没有记录的运行")).arg(chart::Q(in.selection)));
      page.Footer();
    }
    if (!in.stats.groups.empty()) {
      newPage();
      PaintOverviewPage(page);
    }
    if (!in.groupParts.empty()) {
      // The parts compared: every flagged difference, a line each, as many pages as they take.
      newPage();
      double y = PaintHeading(p, in);
      p.setPen(QColor(20, 20, 20));
      p.setFont(ReportFont(14, true));
      p.drawText(QRectF(kMargin, y, kContentW, 22), Qt::AlignLeft | Qt::AlignVCenter,
                 chart::Q(translate("LotReport", "各%1之间的均值差别 (显著且大于组内σ)")).arg(chart::Q(in.splitWhat)));
      y += 30;
      p.setFont(ReportFont(11));
      if (in.differences.empty())
        p.drawText(QRectF(kMargin, y, kContentW, 18), Qt::AlignLeft | Qt::AlignVCenter, chart::Q(translate("LotReport", "没有")));
      for (const std::string& line : in.differences) {
        // Lines go down to y = 1063 in steps of 18, which gives 53 on the first of these pages,
        // starting at 124, and 57 on a following one, starting at 40.
        if (y > kPageH - 60) {
          page.Footer();
          newPage();
          y = kMargin;
          // The footer has just switched to its smaller font, so the font of the list is set
          // again.
          p.setFont(ReportFont(11));
        }
        p.setPen(QColor(190, 0, 0));
        p.drawText(QRectF(kMargin, y, kContentW, 16), Qt::AlignLeft | Qt::AlignVCenter, chart::Q(line));
        y += 18;
      }
      page.Footer();
    }
    for (std::size_t gi = 0; gi < in.stats.groups.size(); ++gi) {
      const GroupStats& g = in.stats.groups[gi];
      newPage();
      PaintSummaryPage(page, g, gi);
      // An empty list for `series` to refer to when the group has no pictures or `lowest` has no
      // entry for it; both choices are const lvalues, so no series are copied.
      const std::vector<ChannelSeries> none;
      // A group too small to judge gets no pictures; its summary page says so.
      const std::vector<ChannelSeries>& series = gi < in.lowest.size() && g.runs >= kMinRunsForPictures ? in.lowest[gi] : none;
      // The histograms of the channels PictureChannels picked, two to a page.
      for (std::size_t i = 0; i < series.size(); i += 2) {
        newPage();
        p.setFont(ReportFont(14, true));
        p.setPen(QColor(20, 20, 20));
        p.drawText(QRectF(kMargin, kMargin, kContentW, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   chart::Q(translate("LotReport", "最差的通道 (先是每个运行都失效的，然后按 Ppk 由低到高)   限值组 %1/%2 %3")).arg(gi + 1).arg(in.stats.groups.size()).arg(chart::Q(GroupName(in, gi))));
        // (1123 - 80 - 60) / 2 = 491.5 for each of two slots. The first starts at 70 and the
        // second at 571.5, ending at 1063, above the footer.
        const double slotH = (kPageH - 2 * kMargin - 60) / 2;
        // With an odd number of series the last page holds one picture, and its lower half stays
        // empty.
        for (std::size_t j = i; j < std::min(series.size(), i + 2); ++j) {
          const QRectF slot(kMargin, kMargin + 30 + static_cast<double>(j - i) * (slotH + 10), kContentW, slotH);
          PaintScaled(p, slot, [&](QPainter& q, const QRectF& r) { PaintHistogram(q, r, series[j]); });
        }
        page.Footer();
      }
      // Each group gets this page, also one whose histograms were left out for too few runs.
      newPage();
      p.setFont(ReportFont(14, true));
      p.setPen(QColor(20, 20, 20));
      p.drawText(QRectF(kMargin, kMargin, kContentW, 20), Qt::AlignLeft | Qt::AlignVCenter,
                 chart::Q(translate("LotReport", "失效 Pareto   限值组 %1/%2 %3")).arg(gi + 1).arg(in.stats.groups.size()).arg(chart::Q(GroupName(in, gi))));
      PaintScaled(p, QRectF(kMargin, kMargin + 30, kContentW, 470),
                  [&](QPainter& q, const QRectF& r) { PaintPareto(q, r, g.pareto, 16); });
      // The whole Pareto as a list, for the entries beyond the chart.
      double y = kMargin + 30 + 480;
      p.setFont(ReportFont(11));
      std::int64_t total = 0, cumulative = 0;
      // The total is needed before the first line is written, since each line shows the share
      // reached so far: counts of 6, 3 and 1 give 60 %, 90 % and 100 %. With an empty Pareto the
      // total stays 0, but the loop that divides by it is not entered.
      for (const ParetoEntry& e : g.pareto) total += e.count;
      // Two entries to a row, with rows from y = 550 in steps of 17 while below 1063: room for 31
      // rows, or 62 entries. The total still counts all entries, so the shares stay true when the
      // list is cut.
      for (std::size_t i = 0; i < g.pareto.size() && y < kPageH - 60; ++i) {
        const ParetoEntry& e = g.pareto[i];
        cumulative += e.count;
        const double col = (i % 2) * (kContentW / 2);
        p.drawText(QRectF(kMargin + col, y, kContentW / 2, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   chart::Q(translate("LotReport", "%1. 通道 %2 %3   %4 次   累计 %5"))
                       .arg(i + 1)
                       .arg(ReportChannel(e.ch))
                       .arg(QString::fromLatin1(DirectionName(e.direction)))
                       .arg(e.count)
                       .arg(chart::Q(FormatPercent(static_cast<double>(cumulative) / static_cast<double>(total)))));
        // y moves only after the right-hand entry, so the numbering reads across the row and then
        // down.
        if (i % 2 == 1) y += 17;
      }
      page.Footer();
    }
    // Ended explicitly, because finishing the PDF still writes data and the painter's destructor
    // could not report a failure.
    if (!p.end()) {
      // A write error recorded by the atomic writer says more than the general message, so it
      // takes precedence.
      error = out.Ok() ? Arg(translate("LotReport", "%1：无法写完 PDF"), {path}) : out.Error();
      out.Cancel();
      return false;
    }
  }
  // Reached only when everything was painted and handed over; up to here a file already at `path`
  // has not been replaced.
  if (!out.Commit()) {
    error = out.Error();
    return false;
  }
  return true;
}

}  // namespace sondrix::stats
