// Time per repaint of the channel grid at the main window's grid size (563 × 308), all channels
// active, readings spread over the range.
//   build/bench/grid_paint_bench            (offscreen platform unless QT_QPA_PLATFORM is set)
// Steady: the same data again (what the widget would repaint after a pointer move).
// Live: page 0's 32 readings change before every repaint (the main window's 150 ms refresh).
// AllChanged: every reading of every cell changes before every repaint.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include "GridPainter.h"

namespace {

using sondrix::GridModel;

GridModel MakeGrid(int cols, int rows) {
  GridModel m;
  m.SetCols(static_cast<std::uint16_t>(cols));
  m.SetRows(static_cast<std::uint16_t>(rows));
  m.SetClientSize(563, 308);
  for (int i = 0; i < cols; ++i) {
    for (int j = 0; j < rows; ++j) {
      GridModel::Ints hi, lo, reading, ref;
      for (int k = 0; k < sondrix::kGridChannels; ++k) {
        ref[k] = 1000 + 10 * k;
        hi[k] = ref[k] + 300;
        lo[k] = ref[k] - 300;
        reading[k] = 100 + (k * 61 + i * 17 + j * 29) % 1900;  // across 0..2000, some out of limits
      }
      m.SetThresholdHigh(i, j, hi);
      m.SetThresholdLow(i, j, lo);
      m.SetRefData(i, j, ref);
      m.SetReading(i, j, reading);
      m.SetMask(i, j, GridModel::Bytes{});
      m.SetRange(i, j, 2000, 0);
    }
  }
  return m;
}

enum Change { kSteady, kLive, kAllChanged };

void Repaint(benchmark::State& state, int cols, int rows, Change change) {
  GridModel m = MakeGrid(cols, rows);
  sondrix::GridPainter painter;
  QImage frame;
  painter.Render(m, frame);
  std::int32_t tick = 0;
  for (auto _ : state) {
    if (change != kSteady) {
      ++tick;
      for (int i = 0; i < (change == kAllChanged ? cols : 1); ++i) {
        for (int j = 0; j < (change == kAllChanged ? rows : 1); ++j) {
          GridModel::Ints reading;
          for (int k = 0; k < sondrix::kGridChannels; ++k) reading[k] = 100 + (k * 61 + tick * 7 + i + j) % 1900;
          m.SetReading(i, j, reading);
        }
      }
    }
    painter.Render(m, frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.counters["cached_texts"] = static_cast<double>(painter.CachedTextCount());
}

void OneCellSteady(benchmark::State& s) { Repaint(s, 1, 1, kSteady); }
void OneCellLive(benchmark::State& s) { Repaint(s, 1, 1, kLive); }
void FullGridSteady(benchmark::State& s) { Repaint(s, 10, 5, kSteady); }
void FullGridLive(benchmark::State& s) { Repaint(s, 10, 5, kLive); }
void FullGridAllChanged(benchmark::State& s) { Repaint(s, 10, 5, kAllChanged); }

BENCHMARK(OneCellSteady)->Unit(benchmark::kMillisecond);
BENCHMARK(OneCellLive)->Unit(benchmark::kMillisecond);
BENCHMARK(FullGridSteady)->Unit(benchmark::kMillisecond);
BENCHMARK(FullGridLive)->Unit(benchmark::kMillisecond);
BENCHMARK(FullGridAllChanged)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
