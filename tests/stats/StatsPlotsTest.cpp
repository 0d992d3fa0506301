// The statistics pictures and the lot report, painted offscreen and checked by their pixels.
// Set SONDRIX_STATS_PNG_DIR to keep the pictures (and a sample report) for a look.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "GuiEnvironment.h"
#include "Capability.h"
#include "LotReport.h"
#include "StatsPlots.h"
#include "TempDir.h"

using namespace sondrix;
using namespace sondrix::stats;

namespace {

void Keep(const QImage& image, const char* name) {
  const QByteArray dir = qgetenv("SONDRIX_STATS_PNG_DIR");
  if (!dir.isEmpty()) image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
}

// Pixels of exactly this colour.
int Count(const QImage& img, QRgb colour) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if ((img.pixel(x, y) | 0xff000000u) == (colour | 0xff000000u)) ++n;
  return n;
}

// Columns holding a strong red (limit lines are drawn in 210, 40, 40, antialiased).
std::vector<int> RedColumns(const QImage& img, int y) {
  std::vector<int> xs;
  for (int x = 0; x < img.width(); ++x) {
    const QRgb p = img.pixel(x, y);
    if (qRed(p) > 180 && qGreen(p) < 110 && qBlue(p) < 110) xs.push_back(x);
  }
  return xs;
}

// A noisy but deterministic series around `centre`.
ChannelSeries Series(int ch, std::int32_t low, std::int32_t high, int n, std::int32_t centre, int spread) {
  ChannelSeries s;
  s.ch = ch;
  s.limitsId = "0123456789abcdef";
  s.low = low;
  s.high = high;
  s.ref = centre;
  std::uint32_t state = 12345;
  for (int i = 0; i < n; ++i) {
    int sum = 0;
    for (int k = 0; k < 4; ++k) {
      state = state * 1103515245u + 12345u;
      sum += static_cast<int>((state >> 16) % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
    }
    s.readings.push_back(centre + sum / 2);
  }
  return s;
}

QImage Histogram(const ChannelSeries& s) {
  return RenderPicture([&](QPainter& p, const QRectF& r) { PaintHistogram(p, r, s); });
}
QImage Imr(const ChannelSeries& s) {
  return RenderPicture([&](QPainter& p, const QRectF& r) { PaintImr(p, r, s); });
}

TEST(Bins, IntegerBinsCoverEveryReadingOnce) {
  struct Case {
    std::vector<std::int32_t> readings;
    std::int64_t first, width;
    std::size_t bins;
  };
  std::vector<std::int32_t> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back(i);
  const Case cases[] = {
      {{5, 5, 5}, 5, 1, 1},          // constant: one bin of width 1
      {hundred, 0, 10, 10},          // 100 readings -> 10 bins of 10
      {{0, 3}, 0, 1, 4},             // fewer values than the least bin count: width stays 1
      {{-7, 65535}, -7, 13109, 5},   // the widest span
  };
  for (const Case& c : cases) {
    const HistogramBins b = BinReadings(c.readings);
    EXPECT_EQ(b.first, c.first);
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.counts.size(), c.bins);
    std::int64_t total = 0;
    for (auto n : b.counts) total += n;
    EXPECT_EQ(total, static_cast<std::int64_t>(c.readings.size()));
  }
  EXPECT_TRUE(BinReadings({}).counts.empty());
}

TEST(Histogram, DrawsTheLimitsInEffectAndIsTheSameEveryTime) {
  const ChannelSeries s = Series(5, 680, 720, 400, 700, 6);
  const QImage a = Histogram(s);
  Keep(a, "histogram.png");
  EXPECT_EQ(a, Histogram(s));
  // Two limit lines, symmetric about the data (680 and 720 around 700): red columns left and right
  // of the middle of the plot box at a mid height.
  const std::vector<int> red = RedColumns(a, a.height() / 2 + 40);
  ASSERT_FALSE(red.empty());
  EXPECT_LT(red.front(), a.width() / 2 - 100);
  EXPECT_GT(red.back(), a.width() / 2 + 100);

  // An upper limit only: low 0 cannot be crossed and gets no line, so the axis does not stretch
  // to 0 and only the high line is drawn.
  ChannelSeries upper = s;
  upper.low = 0;
  const QImage u = Histogram(upper);
  Keep(u, "histogram-upper-only.png");
  const std::vector<int> redU = RedColumns(u, u.height() / 2 + 40);
  ASSERT_FALSE(redU.empty());
  EXPECT_GT(redU.front(), u.width() / 2);

  // No limit in effect: no red line at all.
  ChannelSeries neither = s;
  neither.low = 0;
  neither.high = 65535;
  EXPECT_TRUE(RedColumns(Histogram(neither), u.height() / 2 + 40).empty());
}

TEST(Histogram, EdgeDataDrawsWithoutFailing) {
  ChannelSeries constant = Series(0, 500, 1100, 0, 700, 0);
  constant.readings.assign(50, 700);
  const ChannelSeries one = Series(1, 500, 1100, 1, 700, 3);
  const ChannelSeries none = Series(2, 500, 1100, 0, 700, 3);
  for (const ChannelSeries* s : {static_cast<const ChannelSeries*>(&constant), &one, &none}) {
    const QImage img = Histogram(*s);
    EXPECT_EQ(img.size(), QSize(kPlotWidth, kPlotHeight));
    EXPECT_GT(Count(img, qRgb(255, 255, 255)), img.width() * img.height() / 2);
  }
  Keep(Histogram(constant), "histogram-constant.png");
}

TEST(Imr, ControlLimitsFromTheAverageMovingRange) {
  // 100, 102, 98, 101, 93: mean 98.8; moving ranges 2, 4, 3, 8 average 4.25.
  const ImrLimits l = ImrLimitsOf({100, 102, 98, 101, 93});
  ASSERT_TRUE(l.valid);
  EXPECT_DOUBLE_EQ(l.mean, 98.8);
  EXPECT_DOUBLE_EQ(l.mrBar, 4.25);
  EXPECT_DOUBLE_EQ(l.iUcl, 98.8 + 2.66 * 4.25);
  EXPECT_DOUBLE_EQ(l.iLcl, 98.8 - 2.66 * 4.25);
  EXPECT_DOUBLE_EQ(l.mrUcl, 3.267 * 4.25);
  EXPECT_EQ(l.iBeyond, 0);
  EXPECT_EQ(l.mrBeyond, 0);

  // Ten readings alternating 100/101 and one of 130: mean 1135 / 11 = 103.18..., moving ranges
  // 1 (x9), 29, (sum 38) / 10 = 3.8; UCL 103.18 + 10.108 = 113.29: 130 is beyond, and its moving
  // range 29 is beyond 3.267 * 3.8 = 12.41.
  std::vector<std::int32_t> r;
  for (int i = 0; i < 10; ++i) r.push_back(100 + i % 2);
  r.push_back(130);
  const ImrLimits o = ImrLimitsOf(r);
  EXPECT_DOUBLE_EQ(o.mrBar, 3.8);
  EXPECT_EQ(o.iBeyond, 1);
  EXPECT_EQ(o.mrBeyond, 1);
  EXPECT_FALSE(ImrLimitsOf({7}).valid);
}

TEST(Imr, PointsBeyondTheLimitsAreMarkedAtAnyLength) {
  constexpr QRgb kBeyond = qRgb(230, 0, 0);
  // 699, 700, 701 over and over: moving ranges 1, 1, 2 (average 4/3), so the individuals' limits
  // are 700 +- 3.55 and the moving ranges' 4.36; nothing is beyond.
  auto cycle = [](int n) {
    ChannelSeries s = Series(3, 650, 750, 0, 700, 0);
    for (int i = 0; i < n; ++i) s.readings.push_back(699 + i % 3);
    return s;
  };
  ChannelSeries calm = cycle(60);
  const QImage quiet = Imr(calm);
  Keep(quiet, "imr-calm.png");
  EXPECT_EQ(Count(quiet, kBeyond), 0);

  ChannelSeries wild = calm;
  wild.readings[30] = 740;
  const QImage marked = Imr(wild);
  Keep(marked, "imr-beyond.png");
  EXPECT_GT(Count(marked, kBeyond), 10);
  EXPECT_EQ(marked, Imr(wild));

  // A hundred thousand points are thinned to pixel columns; the one wild point is still marked.
  ChannelSeries many = cycle(100000);
  EXPECT_EQ(Count(Imr(many), kBeyond), 0);
  many.readings[77777] = 760;
  const QImage thinned = Imr(many);
  Keep(thinned, "imr-many.png");
  EXPECT_GT(Count(thinned, kBeyond), 10);
  Keep(Imr(Series(3, 650, 750, 100000, 700, 2)), "imr-many-noisy.png");

  const QImage tooFew = Imr(Series(3, 650, 750, 1, 700, 2));
  EXPECT_EQ(Count(tooFew, kBeyond), 0);
}

TEST(Yield, PChartMarksOnlyTheBucketsBeyondTheirLimits) {
  constexpr QRgb kBeyond = qRgb(230, 0, 0);
  constexpr QRgb kPoint = qRgb(60, 60, 160);
  const std::int64_t t0 = 1796083200000;
  auto buckets = [](const std::vector<std::pair<int, int>>& unitsFailed) {
    std::vector<YieldBucket> out;
    for (std::size_t i = 0; i < unitsFailed.size(); ++i) {
      YieldBucket b;
      b.startMs = t0 + static_cast<std::int64_t>(i) * 3600000;
      b.units = unitsFailed[i].first;
      b.firstPass = unitsFailed[i].first - unitsFailed[i].second;
      out.push_back(b);
    }
    return out;
  };
  auto paint = [](const std::vector<YieldBucket>& b, int hours) {
    return RenderPicture([&](QPainter& p, const QRectF& r) { PaintYield(p, r, b, hours, 8 * 3600); });
  };
  // In control: 5 % failing each hour.
  const QImage steady = paint(buckets({{100, 5}, {100, 4}, {100, 6}, {100, 5}}), 1);
  Keep(steady, "yield-steady.png");
  EXPECT_GT(Count(steady, kPoint), 0);
  EXPECT_EQ(Count(steady, kBeyond), 0);
  // One hour at 30 % is beyond its upper limit; an empty hour keeps its place without a point.
  const QImage spike = paint(buckets({{100, 5}, {0, 0}, {100, 30}, {100, 4}}), 1);
  Keep(spike, "yield-spike.png");
  EXPECT_GT(Count(spike, kBeyond), 0);
  // By shift the same figures chart the same way.
  EXPECT_GT(Count(paint(buckets({{100, 5}, {100, 30}, {100, 4}}), 0), kBeyond), 0);

  const QImage empty = paint({}, 1);
  EXPECT_EQ(Count(empty, kPoint), 0);
  EXPECT_EQ(Count(empty, kBeyond), 0);
}

TEST(Files, PngAndPdfAreWrittenWholeOrNotAtAll) {
  test::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const QImage img = Histogram(Series(0, 680, 720, 50, 700, 5));
  std::string error;
  const std::string png = dir.PathText("h.png");
  ASSERT_TRUE(SavePng(img, png, error)) << error;
  EXPECT_EQ(QImage(QString::fromStdString(png)), img);

  const std::string bad = dir.PathText("no-such-folder/h.png");
  EXPECT_FALSE(SavePng(img, bad, error));
  EXPECT_NE(error.find("no-such-folder"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(bad));

  LotReportInput in;
  EXPECT_FALSE(WriteLotReportPdf(in, bad, error));
}

// Counts "/Type /Page" objects (not "/Pages").
int PdfPages(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray bytes = f.readAll();
  int n = 0;
  for (qsizetype at = bytes.indexOf("/Type /Page"); at >= 0; at = bytes.indexOf("/Type /Page", at + 1))
    if (bytes.mid(at + 11, 1) != "s") ++n;
  return n;
}

TEST(LotReport, PagesPerGroupAndTheLowestCpkChannels) {
  // One group, six active channels with spreads that order their Cpk: channel 4 worst.
  std::vector<records::Run> runs;
  const int spreads[] = {1, 2, 3, 4, 12, 8};
  std::vector<ChannelSeries> data;
  for (int ch = 0; ch < 6; ++ch) data.push_back(Series(ch, 650, 750, 200, 700, spreads[ch]));
  for (int i = 0; i < 200; ++i) {
    records::Run r;
    r.startedMs = 1796083200000 + i * 60000;
    r.serial2 = "S" + std::to_string(i);
    bool fail = false;
    for (int k = 0; k < kChannels; ++k) {
      auto& c = r.channels[static_cast<std::size_t>(k)];
      c.ch = k;
      c.masked = k >= 6;
      c.low = 650;
      c.high = 750;
      c.ref = 700;
      if (k < 6) {
        c.reading = data[static_cast<std::size_t>(k)].readings[static_cast<std::size_t>(i)] + (k == 5 && i == 7 ? 60 : 0);
        c.result = *c.reading > 750 ? records::ChannelResult::High : records::ChannelResult::Pass;
        fail = fail || c.result != records::ChannelResult::Pass;
      }
    }
    r.verdict = fail ? records::RunVerdict::Fail : records::RunVerdict::Pass;
    runs.push_back(r);
  }
  LotReportInput in;
  in.stats = ComputeStats(runs);
  ASSERT_EQ(in.stats.groups.size(), 1u);
  const std::vector<int> lowest = LowestCpkChannels(in.stats.groups[0]);
  ASSERT_EQ(lowest.size(), 4u);
  EXPECT_EQ(lowest[0], 4);
  SeriesCollector collector(in.stats.groups[0].limits, lowest);
  for (const auto& r : runs) collector.Add(r);
  in.lowest.push_back(collector.Series());
  in.selection = "工位 L1";
  in.generatedMs = 1796100000000;

  test::TempDir dir;
  std::string error;
  const std::string pdf = dir.PathText("lot.pdf");
  ASSERT_TRUE(WriteLotReportPdf(in, pdf, error)) << error;
  // The overview for a manager, the group's summary, two pages of two histograms, the Pareto.
  EXPECT_EQ(PdfPages(pdf), 5);
  const QByteArray keep = qgetenv("SONDRIX_STATS_PNG_DIR");
  if (!keep.isEmpty()) WriteLotReportPdf(in, keep.toStdString() + "/lot.pdf", error);

  // An empty record still gives a report that says so.
  ASSERT_TRUE(WriteLotReportPdf(LotReportInput{}, dir.PathText("empty.pdf"), error)) << error;
  EXPECT_EQ(PdfPages(dir.PathText("empty.pdf")), 1);
}

TEST(LotReport, PicturesGoToFailingEveryRunThenLowestPpkThenMostFailures) {
  GroupStats g;
  auto add = [&](int ch, std::optional<double> ppk, std::int64_t fails, std::int32_t low = 500) {
    ChannelCapability c;
    c.ch = ch;
    c.ppk = ppk;
    c.cpk = ppk ? std::optional<double>(*ppk * 10) : std::nullopt;  // a Cpk that would mislead
    c.highCount = fails;
    c.n = 10;
    c.low = low;
    c.high = 1100;
    c.sides = SidesOf(c.low, c.high);
    g.channels.push_back(c);
  };
  add(0, 2.0, 0);
  add(1, std::nullopt, 1);
  add(2, 0.94, 0);
  add(3, std::nullopt, 3);
  add(4, 1.1, 0);
  add(5, std::nullopt, 10, 1100);  // equal limits: every run fails
  EXPECT_TRUE(FailsEveryRun(g.channels[5]));
  EXPECT_FALSE(FailsEveryRun(g.channels[3]));
  EXPECT_EQ(PictureChannels(g), (std::vector<int>{5, 2, 4, 0}));
  EXPECT_EQ(PictureChannels(g, 6), (std::vector<int>{5, 2, 4, 0, 3, 1}));
}

TEST(Bins, EdgesFallOnTheLimits) {
  std::vector<std::int32_t> r;
  for (int i = 0; i < 400; ++i) r.push_back(650 + (i * 37) % 120);  // 650..769 against 680..720
  struct Case {
    std::int32_t low, high;
  };
  for (const Case c : {Case{680, 720}, Case{0, 733}, Case{691, 65535}, Case{700, 700}}) {
    const HistogramBins b = BinReadings(r, c.low, c.high);
    ASSERT_EQ(b.edges.size(), b.counts.size() + 1);
    std::int64_t total = 0;
    for (std::size_t i = 0; i < b.counts.size(); ++i) {
      total += b.counts[i];
      // Every bin lies wholly inside or wholly outside each limit in effect.
      const std::int64_t from = b.edges[i], to = b.edges[i + 1] - 1;
      if (c.low > 0) {
        EXPECT_EQ(from < c.low, to < c.low) << from << ".." << to;
      }
      if (c.high < 65535) {
        EXPECT_EQ(from > c.high, to > c.high) << from << ".." << to;
      }
      EXPECT_LE(to - from + 1, b.width);
    }
    EXPECT_EQ(total, 400);
  }
}

TEST(LotReport, LowestCpkPutsChannelsWithoutCpkLast) {
  GroupStats g;
  auto add = [&](int ch, std::optional<double> cpk, std::int64_t fails) {
    ChannelCapability c;
    c.ch = ch;
    c.cpk = cpk;
    c.highCount = fails;
    g.channels.push_back(c);
  };
  add(0, 2.0, 0);
  add(1, std::nullopt, 1);
  add(2, 0.5, 0);
  add(3, std::nullopt, 9);
  add(4, 1.1, 0);
  EXPECT_EQ(LowestCpkChannels(g), (std::vector<int>{2, 4, 0, 3}));
  EXPECT_EQ(LowestCpkChannels(g, 2), (std::vector<int>{2, 4}));
  EXPECT_TRUE(LowestCpkChannels(GroupStats{}).empty());
}

}  // namespace
