// The grid picture against a chart library drawing the same pages, in one run on one machine, so the
// ratio between the two holds whatever else the machine is doing.
//   build/bench/charts_anchor_bench [rounds]      (offscreen platform unless QT_QPA_PLATFORM is set)
//
// Anchor: Qt Charts, one QBarSeries chart of 32 bars per page, the pages in a grid of chart views
// laid out in a 563 × 308 widget (the main window's grid size), rendered into a 563 × 308 image.
// Ours: GridPainter::Render of a GridModel of the same size and pages into a 563 × 308 image.
// Scenarios, each with new readings before every repaint:
//   1x1   one page, its 32 readings change
//   10x5  fifty pages, every reading of every page changes
// Readings come from a fixed pseudo-random sequence over 0..20000 (range 0..20000), so a repaint
// rarely meets a value it has shown before. Each round times a block of repaints of the anchor and
// then of ours; the figures are medians over rounds of the time per repaint, in CPU time of the
// whole process (the machine is shared; Qt may hand work to its own threads) and in wall time.
#include <time.h>

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "GridPainter.h"

namespace {

constexpr int kWidth = 563;
constexpr int kHeight = 308;
constexpr int kRepaintsPerBlock = 10;

struct Readings {
  std::uint32_t state = 12345;
  std::int32_t Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<std::int32_t>((state >> 8) % 20001);
  }
};

// The chart library's picture of cols × rows pages.
class ChartGrid {
 public:
  ChartGrid(int cols, int rows) {
    widget_.resize(kWidth, kHeight);
    auto* layout = new QGridLayout(&widget_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < cols; ++i) {
        auto* set = new QBarSet(QString());
        for (int k = 0; k < sondrix::kGridChannels; ++k) set->append(0);
        auto* series = new QBarSeries;
        series->append(set);
        auto* chart = new QChart;
        chart->addSeries(series);
        chart->createDefaultAxes();
        chart->axes(Qt::Vertical).first()->setRange(0, 20000);
        chart->legend()->hide();
        chart->setAnimationOptions(QChart::NoAnimation);
        auto* view = new QChartView(chart);
        layout->addWidget(view, j, i);
        sets_.push_back(set);
      }
    }
    widget_.setAttribute(Qt::WA_DontShowOnScreen);
    widget_.show();
    image_ = QImage(kWidth, kHeight, QImage::Format_RGB32);
  }
  void NewReadings(Readings& r) {
    for (QBarSet* set : sets_)
      for (int k = 0; k < sondrix::kGridChannels; ++k) set->replace(k, r.Next());
  }
  void Repaint() {
    QPainter p(&image_);
    widget_.render(&p);
  }

 private:
  QWidget widget_;
  std::vector<QBarSet*> sets_;
  QImage image_;
};

// Ours: the same pages, thresholds and references around the middle of the range.
class OurGrid {
 public:
  OurGrid(int cols, int rows) : cols_(cols), rows_(rows) {
    model_.SetCols(static_cast<std::uint16_t>(cols));
    model_.SetRows(static_cast<std::uint16_t>(rows));
    model_.SetClientSize(kWidth, kHeight);
    for (int i = 0; i < cols; ++i) {
      for (int j = 0; j < rows; ++j) {
        sondrix::GridModel::Ints hi, lo, ref;
        for (int k = 0; k < sondrix::kGridChannels; ++k) {
          ref[k] = 10000 + 10 * k;
          hi[k] = ref[k] + 3000;
          lo[k] = ref[k] - 3000;
        }
        model_.SetThresholdHigh(i, j, hi);
        model_.SetThresholdLow(i, j, lo);
        model_.SetRefData(i, j, ref);
        model_.SetMask(i, j, sondrix::GridModel::Bytes{});
        model_.SetRange(i, j, 20000, 0);
      }
    }
  }
  void NewReadings(Readings& r) {
    for (int i = 0; i < cols_; ++i) {
      for (int j = 0; j < rows_; ++j) {
        sondrix::GridModel::Ints reading;
        for (auto& v : reading) v = r.Next();
        model_.SetReading(i, j, reading);
      }
    }
  }
  void Repaint() { painter_.Render(model_, image_); }

 private:
  int cols_, rows_;
  sondrix::GridModel model_;
  sondrix::GridPainter painter_;
  QImage image_;
};

double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double WallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Times {
  std::vector<double> cpu, wall;
};

template <typename Grid>
void TimeBlock(Grid& grid, Readings& r, Times& t) {
  double cpu = 0, wall = 0;
  for (int n = 0; n < kRepaintsPerBlock; ++n) {
    grid.NewReadings(r);
    const double c0 = CpuMs(), w0 = WallMs();
    grid.Repaint();
    cpu += CpuMs() - c0;
    wall += WallMs() - w0;
  }
  t.cpu.push_back(cpu / kRepaintsPerBlock);
  t.wall.push_back(wall / kRepaintsPerBlock);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Scenario(const char* name, int cols, int rows, int rounds, double goal) {
  ChartGrid anchor(cols, rows);
  OurGrid ours(cols, rows);
  Readings ra, ro;
  Times ta, to;
  for (int n = 0; n < 3; ++n) {  // first layouts, fonts and caches
    anchor.NewReadings(ra);
    anchor.Repaint();
    ours.NewReadings(ro);
    ours.Repaint();
  }
  for (int round = 0; round < rounds; ++round) {
    TimeBlock(anchor, ra, ta);
    TimeBlock(ours, ro, to);
  }
  const double aCpu = Median(ta.cpu), oCpu = Median(to.cpu);
  const double aWall = Median(ta.wall), oWall = Median(to.wall);
  std::printf("%-5s anchor %8.3f ms cpu %8.3f ms wall | grid %7.3f ms cpu %7.3f ms wall | ratio cpu 1/%.1f wall 1/%.1f"
              " (goal 1/%.0f)\n",
              name, aCpu, aWall, oCpu, oWall, aCpu / oCpu, aWall / oWall, goal);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  std::printf("median time per repaint with new readings, %d rounds of %d repaints, %d x %d image\n", rounds,
              kRepaintsPerBlock, kWidth, kHeight);
  Scenario("1x1", 1, 1, rounds, 3);
  Scenario("10x5", 10, 5, rounds, 8);
  return 0;
}
