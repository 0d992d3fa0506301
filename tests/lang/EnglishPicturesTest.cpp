// The statistics pictures and the lot report in English: every text they draw is read back (from
// the painter for the pictures, from the PDF itself for the report) and must be English, inside the
// picture, and not run into its neighbour; in Chinese the titles keep their texts. Set
// SONDRIX_STATS_PNG_DIR to keep the English pictures for a look.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Capability.h"
#include "LangTestSupport.h"
#include "LotReport.h"
#include "PaintedText.h"
#include "StatsPlots.h"
#include "TempDir.h"

namespace sondrix {
namespace {

using langtest::HasChinese;
using langtest::InLanguage;
using stats::ChannelSeries;
using test::PaintedText;
using test::TextRecordingDevice;

// A noisy but deterministic series of channel `ch` around `centre`.
ChannelSeries Series(int ch, std::int32_t low, std::int32_t high, int n, std::int32_t centre, int spread) {
  ChannelSeries s;
  s.ch = ch;
  s.limitsId = "0123456789abcdef";
  s.low = low;
  s.high = high;
  s.ref = centre;
  s.refChanged = true;
  // A fixed seed makes each call with the same arguments give the same readings, so the expected
  // titles and layouts are repeatable. Channels share the seed too and differ by their centre and
  // spread.
  std::uint32_t state = 12345;
  for (int i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    // The upper bits are used because the low bits of such a generator repeat after a short cycle.
    // The remainder covers 0..2 * spread, which the subtraction centres: with spread 40 it is
    // 0..80, so readings around 700 lie in 660..740.
    s.readings.push_back(centre + static_cast<int>((state >> 16) % static_cast<std::uint32_t>(2 * spread + 1)) - spread);
  }
  return s;
}

// Two hundred runs over a working day: six channels used, channel 4 the widest, channel 5 with one
// reading far above its limit.
std::vector<records::Run> Lot() {
  // Every spread keeps its channel within 650..750; even the widest, 40, ends at 740. The failure
  // in this lot therefore comes from the one reading raised below.
  const int spreads[] = {1, 2, 3, 4, 40, 8};
  std::vector<ChannelSeries> data;
  for (int ch = 0; ch < 6; ++ch) data.push_back(Series(ch, 650, 750, 200, 700, spreads[ch]));
  std::vector<records::Run> runs;
  for (int i = 0; i < 200; ++i) {
    records::Run r;
    r.runId = "run-" + std::to_string(i);
    // The runs start three minutes apart from midnight UTC, so the last one, number 199, begins
    // 597 minutes later, just under ten hours.
    r.startedMs = 1796083200000 + i * 180000;
    // Each run has its own serial number, which makes 200 units without a retest.
    r.serial2 = "S" + std::to_string(i);
    bool fail = false;
    for (int k = 0; k < static_cast<int>(r.channels.size()); ++k) {
      auto& c = r.channels[static_cast<std::size_t>(k)];
      c.ch = k;
      c.masked = k >= 6;
      c.low = 650;
      c.high = 750;
      c.ref = 700;
      // Masked is the starting value of every channel; those from 6 up leave the loop with it and
      // without a reading, the others replace it below.
      c.result = records::ChannelResult::Masked;
      if (k >= 6) continue;
      // Channel 5 normally stays within 692..708. In run 7 the extra 60 lifts it to at least 752,
      // above the limit of 750, so this is the one HIGH result and the one failed run of the lot.
      c.reading = data[static_cast<std::size_t>(k)].readings[static_cast<std::size_t>(i)] + (k == 5 && i == 7 ? 60 : 0);
      // Both comparisons are strict, so a reading equal to a limit passes.
      c.result = *c.reading > c.high  ? records::ChannelResult::High
                 : *c.reading < c.low ? records::ChannelResult::Low
                                      : records::ChannelResult::Pass;
      fail = fail || c.result != records::ChannelResult::Pass;
    }
    r.verdict = fail ? records::RunVerdict::Fail : records::RunVerdict::Pass;
    runs.push_back(r);
  }
  return runs;
}

// One picture to test. The paint function takes whatever painter it is given, so the same function
// serves the recording device and the PNG file.
struct Picture {
  const char* name;
  std::function<void(QPainter&, const QRectF&)> paint;
  const char* englishTitle;  // the start of the first text drawn
  const char* chineseTitle;
};

// GoogleTest finds this by argument-dependent lookup, which is why it sits in the namespace of
// Picture. Failures then name the picture instead of dumping the bytes of the struct.
void PrintTo(const Picture& c, std::ostream* os) { *os << c.name; }

// Runs the paint function against a device that keeps the texts and their boxes. The texts are
// looked up while painting, so the language has to be set by the caller beforehand.
std::vector<PaintedText> Painted(const Picture& picture) {
  TextRecordingDevice device(QSize(stats::kPlotWidth, stats::kPlotHeight));
  QPainter p(&device);
  picture.paint(p, QRectF(0, 0, stats::kPlotWidth, stats::kPlotHeight));
  // The painter is ended before the device is read, so the drawing is complete and the device no
  // longer in use when its texts are returned.
  p.end();
  return device.Texts();
}

class EnglishPictures : public ::testing::TestWithParam<Picture> {};

TEST_P(EnglishPictures, EveryTextEnglishAndInsideThePicture) {
  InLanguage english(Language::English);
  const std::vector<PaintedText> texts = Painted(GetParam());
  const QByteArray keep = qgetenv("SONDRIX_STATS_PNG_DIR");
  // Painted a second time through the normal renderer, because the recording device is used for
  // its texts. A failed save is not reported.
  if (!keep.isEmpty())
    stats::RenderPicture(GetParam().paint).save(QString::fromLocal8Bit(keep) + QStringLiteral("/%1-en.png").arg(QLatin1String(GetParam().name)));
  // Stops here when nothing was drawn, since front() below needs at least one text.
  ASSERT_FALSE(texts.empty());
  // Compares the beginning only, so the titles in the table can stop before figures such as the
  // mean. It also demands that the title is the first text painted.
  EXPECT_TRUE(texts.front().text.startsWith(QString::fromUtf8(GetParam().englishTitle)))
      << texts.front().text.toStdString();
  const QRectF picture(0, 0, stats::kPlotWidth, stats::kPlotHeight);
  for (const PaintedText& t : texts) {
    EXPECT_FALSE(HasChinese(t.text)) << t.text.toStdString();
    // Half a pixel of antialiasing either side.
    EXPECT_TRUE(picture.adjusted(-0.5, -0.5, 0.5, 0.5).contains(t.box))
        << '"' << t.text.toStdString() << "\" leaves the picture: " << t.box.left() << ".." << t.box.right();
  }
}

// Checks the title alone, where the English test looks at every text and its position.
TEST_P(EnglishPictures, ChineseTitlesAsBefore) {
  InLanguage chinese(Language::Chinese);
  const std::vector<PaintedText> texts = Painted(GetParam());
  ASSERT_FALSE(texts.empty());
  EXPECT_TRUE(texts.front().text.startsWith(QString::fromUtf8(GetParam().chineseTitle)))
      << texts.front().text.toStdString();
}

const ChannelSeries kWide = Series(4, 650, 750, 200, 700, 40);
// A lower limit of 0 gives the case with an upper limit only. Its 60 readings lie in 695..705.
const ChannelSeries kUpperOnly = Series(7, 0, 750, 60, 700, 5);

// Each entry runs through both tests above, once per language. The last argument turns the entry's
// name into the test name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Plots, EnglishPictures,
    ::testing::Values(
        Picture{"Histogram", [](QPainter& p, const QRectF& r) { stats::PaintHistogram(p, r, kWide); },
                "Channel 04 histogram   n = 200   mean = ", "通道 04 直方图   n = 200   均值 = "},
        Picture{"HistogramUpperLimitOnly", [](QPainter& p, const QRectF& r) { stats::PaintHistogram(p, r, kUpperOnly); },
                "Channel 07 histogram   n = 60", "通道 07 直方图   n = 60"},
        Picture{"HistogramWithoutReadings",
                [](QPainter& p, const QRectF& r) {
                  // Works on a copy, as the constant is shared by other pictures. Limits and
                  // channel stay, so the title must still name channel 04 with n = 0.
                  ChannelSeries empty = kWide;
                  empty.readings.clear();
                  stats::PaintHistogram(p, r, empty);
                },
                "Channel 04 histogram   n = 0", "通道 04 直方图   n = 0"},
        Picture{"Imr", [](QPainter& p, const QRectF& r) { stats::PaintImr(p, r, kWide); },
                "Channel 04 I-MR chart   n = 200   mean = ", "通道 04 I-MR 控制图   n = 200   均值 = "},
        Picture{"ImrOfOneReading",
                [](QPainter& p, const QRectF& r) {
                  // A single reading has no predecessor and so no moving range; the chart must
                  // still draw its title and keep its texts inside.
                  ChannelSeries one = kWide;
                  one.readings.resize(1);
                  stats::PaintImr(p, r, one);
                },
                "Channel 04 I-MR chart   n = 1", "通道 04 I-MR 控制图   n = 1"},
        Picture{"YieldPerHour",
                [](QPainter& p, const QRectF& r) {
                  // The accumulator and PaintYield are given the same 8 * 3600, and Buckets() the
                  // same width of 1 hour that the painter puts in the title; keep the pairs equal
                  // when changing them.
                  stats::YieldAccumulator yield(8 * 3600);
                  for (const records::Run& run : Lot()) yield.Add(run);
                  stats::PaintYield(p, r, yield.Buckets(1), 1, 8 * 3600);
                },
                "p chart of units failing their first test (per hour)   units ", "首次测试不合格率 p 图 (每小时)   单元 "},
        Picture{"YieldPerDay",
                [](QPainter& p, const QRectF& r) {
                  // The same runs grouped by 24 hours, which changes the wording of the title from
                  // "per hour" to "per 24 hours".
                  stats::YieldAccumulator yield(0);
                  for (const records::Run& run : Lot()) yield.Add(run);
                  stats::PaintYield(p, r, yield.Buckets(24), 24, 0);
                },
                "p chart of units failing their first test (per 24 hours)   units ", "首次测试不合格率 p 图 (每 24 小时)   单元 "},
        Picture{"YieldWithoutRuns", [](QPainter& p, const QRectF& r) { stats::PaintYield(p, r, {}, 1, 0); },
                "p chart of units failing their first test (per hour)   units 0", "首次测试不合格率 p 图 (每小时)   单元 0"},
        Picture{"Pareto",
                [](QPainter& p, const QRectF& r) {
                  // Twenty channels with counts from 40 down to 21, alternating HIGH and LOW, add
                  // up to 61 * 10 = 610. The title must give this full total although 12 is passed
                  // along: the first twelve counts alone would make 414.
                  std::vector<stats::ParetoEntry> pareto;
                  for (int ch = 0; ch < 20; ++ch)
                    pareto.push_back({ch, ch % 2 ? stats::Direction::Low : stats::Direction::High, 40 - ch});
                  stats::PaintPareto(p, r, pareto, 12);
                },
                "Failure Pareto   HIGH/LOW results: 610", "失效 Pareto   HIGH/LOW 结果共 610"},
        Picture{"ParetoWithoutFailures", [](QPainter& p, const QRectF& r) { stats::PaintPareto(p, r, {}, 12); },
                "Failure Pareto   HIGH/LOW results: 0", "失效 Pareto   HIGH/LOW 结果共 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EnglishLotReport, CapabilityTableTitlesStayInTheirColumns) {
  InLanguage english(Language::English);
  const stats::StatsReport report = stats::ComputeStats(Lot());
  // All runs carry the same limits, so they form one group; the check also guards groups[0] below.
  ASSERT_EQ(report.groups.size(), 1u);
  TextRecordingDevice device(QSize(800, 800));
  QPainter p(&device);
  // The table starts at 20, 20 and is 714 wide, which leaves room on the 800 pixel device; the row
  // filter and the left edge check below use the same 20.
  stats::PaintCapabilityTable(p, 20, 20, 714, report.groups[0]);
  p.end();
  // The title row is the first text row; its titles are right-aligned in their columns, so one
  // wider than its column runs into the title before it.
  std::vector<PaintedText> titles;
  for (const PaintedText& t : device.Texts())
    if (t.box.center().y() < 20 + 22) titles.push_back(t);
  // Sorted by left edge, so that the comparison does not depend on the order of painting and each
  // title stands next to its neighbour on the page.
  std::sort(titles.begin(), titles.end(), [](const auto& a, const auto& b) { return a.box.left() < b.box.left(); });
  QStringList row;
  for (const PaintedText& t : titles) row << t.text;
  EXPECT_EQ(row.join('|'), QStringLiteral("Ch|n|Mean|σ total|σ within|Min|Max|Low|High|Pp|Ppk|Cp|Cpk|HIGH|LOW|Stability"));
  ASSERT_FALSE(titles.empty());
  // The first title has no neighbour on its left, so it is held against the edge of the table
  // instead.
  EXPECT_GE(titles.front().box.left(), 20);
  // Starts at 1 to compare each title with the one before it. Boxes may touch, but not overlap.
  for (std::size_t i = 1; i < titles.size(); ++i)
    EXPECT_LE(titles[i - 1].box.right(), titles[i].box.left())
        << titles[i - 1].text.toStdString() << " runs into " << titles[i].text.toStdString();
  for (const PaintedText& t : device.Texts()) EXPECT_FALSE(HasChinese(t.text)) << t.text.toStdString();
}

// The text of a PDF as poppler reads it (poppler-utils, installed by scripts/setup).
QString PdfText(const QString& path) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (tool.isEmpty()) {
    // A missing tool counts as a failure, not as a skipped test. The empty text returned then
    // contains no Chinese, so without this line a check for Chinese alone would pass.
    ADD_FAILURE() << "pdftotext not found: scripts/setup installs poppler-utils";
    return {};
  }
  QProcess run;
  // "-layout" keeps words in their places on the line, and the final "-" sends the text to
  // standard output, where it is read below.
  run.start(tool, {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                   QStringLiteral("-")});
  // False when the tool did not start or did not end within 60 seconds.
  EXPECT_TRUE(run.waitForFinished(60000));
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
  return QString::fromUtf8(run.readAllStandardOutput());
}

TEST(EnglishLotReport, EveryPageReadsInEnglish) {
  InLanguage english(Language::English);
  stats::LotReportInput in;
  const std::vector<records::Run> runs = Lot();
  in.stats = stats::ComputeStats(runs);
  ASSERT_EQ(in.stats.groups.size(), 1u);
  // The statistics decide which channels get pictures, so they are computed first and the runs are
  // then passed through a second time to collect the readings of those channels.
  stats::SeriesCollector collector(in.stats.groups[0].limits, stats::PictureChannels(in.stats.groups[0]));
  for (const records::Run& r : runs) collector.Add(r);
  in.lowest.push_back(collector.Series());
  // Free text that the report must print unchanged after "Scope: ".
  in.selection = "since 2026-12-01, station L1";
  // This is 4 hours 40 minutes after the first run starts, on the same UTC day.
  in.generatedMs = 1796100000000;

  test::TempDir dir;
  std::string error;
  const std::string pdf = dir.PathText("lot.pdf");
  ASSERT_TRUE(stats::WriteLotReportPdf(in, pdf, error)) << error;
  const QByteArray keep = qgetenv("SONDRIX_STATS_PNG_DIR");
  // An extra copy for looking at; its result is ignored, and the checks read the one in the
  // temporary folder.
  if (!keep.isEmpty()) stats::WriteLotReportPdf(in, keep.toStdString() + "/lot-en.pdf", error);
  const QString text = PdfText(QString::fromStdString(pdf));
  EXPECT_FALSE(HasChinese(text)) << text.toStdString();
  // One text from each part of the report. "Page 5" in the list also means that the report must
  // reach at least five pages.
  for (const char* expected :
       {"Sondrix lot report", "Scope: since 2026-12-01, station L1", "Limit set 1/1", "(current limits)",
        "First-pass yield", "Final yield", "Units (distinct serial 2)", "Process capability", "Worst channels", "Unstable channels",
        "Channel 04 histogram", "Failure Pareto", "cumulative", "generated 2026-12-01", "Page 5"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << " not in:\n" << text.toStdString();

  // A default input has neither groups nor a selection. It must still give a readable PDF, which
  // says that the scope is all records and that there are no runs.
  ASSERT_TRUE(stats::WriteLotReportPdf(stats::LotReportInput{}, dir.PathText("empty.pdf"), error)) << error;
  const QString empty = PdfText(QString::fromStdString(dir.PathText("empty.pdf")));
  EXPECT_FALSE(HasChinese(empty)) << empty.toStdString();
  EXPECT_TRUE(empty.contains(QStringLiteral("Scope: all records"))) << empty.toStdString();
  EXPECT_TRUE(empty.contains(QStringLiteral("No recorded runs"))) << empty.toStdString();
}

}  // namespace
}  // namespace sondrix
