// Time to make one statistics picture as a PNG file's bytes: painting at the default size plus PNG
// encoding, for a channel of 10^3, 10^4 and 10^6 readings; and the statistics of 10^6 runs held in
// memory (the arithmetic alone, without reading a record).
//   build/bench/stats_plot_bench            (offscreen platform unless QT_QPA_PLATFORM is set)
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "Capability.h"
#include "StatsPlots.h"

namespace {

using namespace sondrix::stats;

// Each reading is 700 plus half the sum of four draws from -10 to 10, so it lies between 680 and
// 720, inside the limits. Draws of 10, 5, -3 and 1 sum to 13 and give 706. The fixed seed yields
// the same series on every start, which keeps timings comparable.
ChannelSeries MakeSeries(std::int64_t n) {
  ChannelSeries s;
  s.ch = 7;
  s.limitsId = "0123456789abcdef";
  s.low = 650;
  s.high = 750;
  s.ref = 700;
  std::uint32_t state = 1;
  s.readings.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    int sum = 0;
    for (int k = 0; k < 4; ++k) {
      // Unsigned arithmetic wraps at 2^32 by definition; the next line takes the high bits because
      // the low ones repeat in short cycles.
      state = state * 1103515245u + 12345u;
      sum += static_cast<int>((state >> 16) % 21) - 10;
    }
    s.readings.push_back(700 + sum / 2);
  }
  return s;
}

std::size_t Png(const QImage& image) { return static_cast<std::size_t>(EncodePng(image).size()); }

void BM_HistogramPng(benchmark::State& state) {
  // Built before the timed loop, so only painting and encoding count.
  const ChannelSeries s = MakeSeries(state.range(0));
  for (auto _ : state) {
    const QImage image = RenderPicture([&](QPainter& p, const QRectF& r) { PaintHistogram(p, r, s); });
    benchmark::DoNotOptimize(Png(image));
  }
}
BENCHMARK(BM_HistogramPng)->Arg(1000)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ImrPng(benchmark::State& state) {
  const ChannelSeries s = MakeSeries(state.range(0));
  for (auto _ : state) {
    const QImage image = RenderPicture([&](QPainter& p, const QRectF& r) { PaintImr(p, r, s); });
    benchmark::DoNotOptimize(Png(image));
  }
}
BENCHMARK(BM_ImrPng)->Arg(100)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_YieldPng(benchmark::State& state) {
  // Runs every 3 s for a week: 200 000 runs, 168 hourly bars.
  YieldAccumulator acc(8 * 3600);
  sondrix::records::Run run;
  for (std::int64_t i = 0; i < 201600; ++i) {
    run.startedMs = 1796083200000 + i * 3000;
    // Runs 0, 17, 34 and so on fail, about 5.9 %.
    run.verdict = i % 17 == 0 ? sondrix::records::RunVerdict::Fail : sondrix::records::RunVerdict::Pass;
    acc.Add(run);
  }
  const int hours = acc.HoursFor(200);
  // Grouping is done once here and stays out of the measured time.
  const auto buckets = acc.Buckets(hours);
  for (auto _ : state) {
    const QImage image = RenderPicture([&](QPainter& p, const QRectF& r) { PaintYield(p, r, buckets, hours, 8 * 3600); });
    benchmark::DoNotOptimize(Png(image));
  }
}
BENCHMARK(BM_YieldPng)->Unit(benchmark::kMillisecond);

// 10^6 runs of distinct units, 32 active channels, one limit set.
void BM_Accumulate(benchmark::State& state) {
  sondrix::records::Run run;
  for (int k = 0; k < kChannels; ++k) {
    auto& c = run.channels[static_cast<std::size_t>(k)];
    c.ch = k;
    c.low = 650;
    c.high = 750;
    c.ref = 700;
    c.result = sondrix::records::ChannelResult::Pass;
  }
  for (auto _ : state) {
    // A fresh accumulator each pass keeps one pass's runs out of the next.
    StatsAccumulator acc;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      run.startedMs = 1796083200000 + i * 1000;
      run.serial2 = "2026121" + std::to_string(1000000 + i);
      run.verdict = sondrix::records::RunVerdict::Pass;
      // Readings stay within 690 to 710, so the Pass result set above holds. As 7 divides 21, a
      // channel cycles through three values: channel 0 reads 690, 697, 704, then 690 again.
      for (int k = 0; k < kChannels; ++k) run.channels[static_cast<std::size_t>(k)].reading = 690 + (i * 7 + k) % 21;
      acc.Add(run);
    }
    benchmark::DoNotOptimize(acc.Finish());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Accumulate)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Must precede the application object, which picks its platform plugin when constructed; a value
  // already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Takes Qt's own options out of argv before the benchmark library parses the rest.
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
