// The lot report's choice of channels (the lowest Cpk, the channels it pictures, those failing every
// run) and its capability table of one limit group. Plain painting in logical units; the caller's
// thread.
#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <tuple>

#include "ChartKit.h"
#include "LotReport.h"
#include "LotReportKit.h"
#include "StatsFormat.h"
#include "StatsPlots.h"
#include "Tr.h"

namespace sondrix::stats {

namespace {

// A missing value prints as a dash, so a figure that could not be computed is not mistaken for
// 0.00.
QString Opt(const std::optional<double>& v, int decimals) {
  return v ? QString::number(*v, 'f', decimals) : QStringLiteral("—");
}

}  // namespace

// Splits the channels by whether they have a Cpk, sorts each list by its own rule and joins them.
// Both sorts are stable, so channels that tie keep their order in the group. The lists hold
// pointers into `group.channels`, used only within this call.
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
  // `with` is drained before `without`, so a channel lacking a Cpk gets in only when fewer than
  // `count` channels have one. A `count` of zero or less gives an empty list.
  for (const auto* list : {&with, &without})
    for (const ChannelCapability* c : *list)
      if (static_cast<int>(out.size()) < count) out.push_back(c->ch);
  return out;
}

bool FailsEveryRun(const ChannelCapability& c) {
  // With equal or inverted limits the counts need not add up to n: one reading or one failure is
  // enough. With other limits, HIGH and LOW together must reach n: 12 HIGH and 8 LOW out of 20 is
  // true, 19 failures out of 20 is false. A channel with n of 0 is then false, which keeps "no
  // readings" apart from "all failed".
  if (c.sides == Sides::Equal || c.sides == Sides::Inverted) return c.n > 0 || c.highCount + c.lowCount > 0;
  return c.n > 0 && c.highCount + c.lowCount >= c.n;
}

std::vector<int> PictureChannels(const GroupStats& group, int count) {
  std::vector<const ChannelCapability*> all;
  for (const ChannelCapability& c : group.channels) all.push_back(&c);
  // Failing every run is worse than any index; then the lowest Ppk; then, without a Ppk, the
  // channels that failed most.
  const auto key = [](const ChannelCapability* c) {
    // Tuples compare from left to right, so the rank decides first. A channel failing all 20 runs
    // gives (0, 0.0, -20), one with Ppk 0.8 and 3 failures (1, 0.8, -3), one without a Ppk and 5
    // failures (2, 0.0, -5). The fixed 0.0 outside rank 1 lets the failure count decide there,
    // negated so that more failures sort first; in rank 1 it only breaks ties of Ppk.
    const int rank = FailsEveryRun(*c) ? 0 : c->ppk ? 1 : 2;
    return std::tuple(rank, rank == 1 ? *c->ppk : 0.0, -(c->highCount + c->lowCount));
  };
  std::stable_sort(all.begin(), all.end(), [&](const ChannelCapability* a, const ChannelCapability* b) { return key(a) < key(b); });
  std::vector<int> out;
  for (const ChannelCapability* c : all)
    if (static_cast<int>(out.size()) < count) out.push_back(c->ch);
  return out;
}

// Works in three passes: build the text of every cell, find a font size and column widths that
// fit, then draw. Measuring needs all texts first, because one long figure widens its column in
// every row. The painter's state is saved before the first drawing call and restored at the end.
double PaintCapabilityTable(QPainter& p, double left, double top, double width, const GroupStats& group) {
  const QStringList heads = {chart::Q(translate("LotReport", "通道")), QStringLiteral("n"), chart::Q(translate("LotReport", "均值")),
                             chart::Q(translate("LotReport", "σ总体")), chart::Q(translate("LotReport", "σ组内")),
                             chart::Q(translate("LotReport", "最小")), chart::Q(translate("LotReport", "最大")),
                             chart::Q(translate("LotReport", "下限")), chart::Q(translate("LotReport", "上限")),
                             QStringLiteral("Pp"), QStringLiteral("Ppk"), QStringLiteral("Cp"), QStringLiteral("Cpk"),
                             QStringLiteral("HIGH"), QStringLiteral("LOW"), chart::Q(translate("LotReport", "稳定性"))};
  // These are positions in `heads` and in each full row of `cells`. Inserting or moving a column
  // means changing all three together, or the colours land on the wrong figures.
  enum { kPpk = 10, kCp = 11, kCpk = 12, kHighs = 13, kLows = 14 };
  std::vector<QStringList> rows;
  std::vector<const ChannelCapability*> caps;
  // Goes by channel number rather than through `group.channels`, so a channel the group lacks
  // still gets its row. Its entry in `caps` stays null, and the later passes read that as masked.
  for (int ch = 0; ch < kChannels; ++ch) {
    const ChannelCapability* cap = nullptr;
    for (const ChannelCapability& c : group.channels)
      if (c.ch == ch) cap = &c;
    caps.push_back(cap);
    QStringList cells;
    if (cap == nullptr) {
      cells << ReportChannel(ch) << chart::Q(translate("LotReport", "屏蔽"));
    } else {
      cells << ReportChannel(ch) << QString::number(cap->n) << Opt(cap->mean, 2) << Opt(cap->sdOverall, 3) << Opt(cap->sdWithin, 3)
            << (cap->min ? QString::number(*cap->min) : QStringLiteral("—"))
            << (cap->max ? QString::number(*cap->max) : QStringLiteral("—")) << QString::number(cap->low)
            << QString::number(cap->high) << chart::Q(FormatIndex(cap->pp)) << chart::Q(FormatIndex(cap->ppk))
            << chart::Q(FormatIndex(cap->cp)) << chart::Q(FormatIndex(cap->cpk)) << QString::number(cap->highCount)
            << QString::number(cap->lowCount) << chart::Q(StabilityWord(*cap));
    }
    rows.push_back(cells);
  }
  // Every column as wide as its widest text: no figure is ever cut. When the whole is wider than
  // the page, the font shrinks instead.
  double px = 11;
  std::vector<double> w(static_cast<std::size_t>(heads.size()));
  // Tries 11, 10.5, 10 and so on until the columns fit. The stop at 6 ends the loop however wide
  // the texts are.
  for (;; px -= 0.5) {
    const QFontMetricsF bold(ReportFont(px, true)), plain(ReportFont(px));
    double total = 0;
    for (int i = 0; i < heads.size(); ++i) {
      double m = bold.horizontalAdvance(heads[i]);
      // The word in a masked row sits in column 1 but is drawn across the table, so it must not
      // widen the n column.
      for (std::size_t r = 0; r < rows.size(); ++r)
        if (i < rows[r].size() && !(caps[r] == nullptr && i == 1)) m = std::max(m, plain.horizontalAdvance(rows[r][i]));
      // Of these 8 units, 4 are kept free at the right of each cell when drawing, which separates
      // right-aligned figures from the next column.
      w[static_cast<std::size_t>(i)] = m + 8;
      total += m + 8;
    }
    if (total <= width || px <= 6) {
      // Room left over is shared equally so the columns fill the width: a total of 600 in a width
      // of 760 gives each of the 16 columns 10 more. If the total exceeds the width, nothing is
      // added.
      const double spare = std::max(0.0, width - total) / static_cast<double>(heads.size());
      for (double& x : w) x += spare;
      break;
    }
  }
  // Rows shrink with the font down to a floor: px 11 gives 18.7, while px 6 would give 10.2 and is
  // raised to 12.
  const double rowH = std::max(12.0, px * 1.7);
  const QColor line(150, 150, 150);
  const QColor grey(150, 150, 150);
  p.save();
  p.setFont(ReportFont(px, true));
  double x = left;
  p.fillRect(QRectF(left, top, width, rowH + 3), QColor(230, 230, 240));
  p.setPen(QColor(30, 30, 30));
  for (int i = 0; i < heads.size(); ++i) {
    p.drawText(QRectF(x, top, w[static_cast<std::size_t>(i)] - 4, rowH + 3), Qt::AlignRight | Qt::AlignVCenter, heads[i]);
    x += w[static_cast<std::size_t>(i)];
  }
  double y = top + rowH + 3;
  p.setFont(ReportFont(px));
  for (int ch = 0; ch < kChannels; ++ch) {
    const ChannelCapability* cap = caps[static_cast<std::size_t>(ch)];
    const QStringList& cells = rows[static_cast<std::size_t>(ch)];
    const bool failsAll = cap != nullptr && FailsEveryRun(*cap);
    // Red replaces the stripe of odd rows, so such a row looks the same wherever it falls.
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
        // In a full row the last cell is the stability word.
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

}  // namespace sondrix::stats
