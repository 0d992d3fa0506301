// The running main window against the simulated tester (1 ms per report): how long the
// user-interface thread is blocked in the two tick handlers (where every device exchange of the
// window happens), the program's CPU share and the grid's repaints. Prints one line per scenario.
//   build/bench/live_bench [seconds] [scenario ...]   (offscreen platform unless QT_QPA_PLATFORM is set)
// Scenarios: normal; mute (the tester answers nothing from the start); slow (every answer 300 ms
// late); late (every 5th answer after its read timed out); mute-mid (it goes mute halfway).
// longest_busy_ms is the longest single event of the window's thread (tick, a result coming back
// from the link thread, a paint): the longest time the window could not react.
// Default: 5 seconds, all three. Each scenario runs in a fresh process (the program re-executes
// itself), so start-up and the global page table of one scenario do not count in another.
//
// The clock starts when the first tick of timer 1 arrives (the first search for the tester), so every
// scenario measures the connected window, not the second before the first search.
// Blocked time is the wall time of each tick handler, timed around the delivery of the QTimer's timer
// event (QTimer emits timeout from there, so the handler runs inside it): it includes the simulated
// wire time and read time-outs, which are sleeps and so count as blocked but not as CPU.
// The run ends at the first event after `seconds`; a handler blocked at that moment lengthens it, and
// the printed seconds are the measured ones.
#include <sys/resource.h>

#include <QApplication>
#include <QEvent>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "CSondrixDlg.h"
#include "SimBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point origin, Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t - origin).count();
}

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// One tick handler's run, in ms from the first tick of timer 1.
struct Block {
  double startMs;
  double endMs;
  int timer;  // 1 or 2
};

// The most blocked time inside any window of `windowMs`. The sum of overlaps is piecewise linear in
// the window's place and peaks where the window starts at a block's start or ends at a block's end.
double MaxBlockedInWindow(const std::vector<Block>& blocks, double windowMs) {
  double best = 0;
  for (const Block& edge : blocks) {
    for (const double from : {edge.startMs, edge.endMs - windowMs}) {
      const double to = from + windowMs;
      double sum = 0;
      for (const Block& b : blocks) sum += std::max(0.0, std::min(b.endMs, to) - std::max(b.startMs, from));
      best = std::max(best, sum);
    }
  }
  return best;
}

// Times the delivery of the dialog's timer events (the tick handlers) and of the grid's paint
// events. Overriding notify() sees every event of the UI thread before any filter and returns only
// after the receiver handled it, so start and end bracket the handler exactly.
class TimedApplication : public QApplication {
 public:
  using QApplication::QApplication;

  void Watch(const QObject* timer1, const QObject* timer2, const QObject* grid) {
    timer1_ = timer1;
    timer2_ = timer2;
    grid_ = grid;
  }

  bool notify(QObject* receiver, QEvent* event) override {
    // Every event of the window's thread at the outermost level: the longest one is the longest
    // stretch the window could not react (ticks, results coming back from the link, paints).
    if (depth_ == 0 && started_ && !stopped_) {
      ++depth_;
      const Clock::time_point start = Clock::now();
      const bool handled = Timed(receiver, event);
      longestBusyMs_ = std::max(longestBusyMs_, MsSince(start, Clock::now()));
      --depth_;
      return handled;
    }
    ++depth_;
    const bool handled = Timed(receiver, event);
    --depth_;
    return handled;
  }
  double LongestBusyMs() const { return longestBusyMs_; }

 private:
  int depth_ = 0;
  double longestBusyMs_ = 0;

 public:
  bool Timed(QObject* receiver, QEvent* event) {
    const bool tick = event->type() == QEvent::Timer && (receiver == timer1_ || receiver == timer2_);
    const bool paint = event->type() == QEvent::Paint && receiver == grid_ && grid_ != nullptr;
    if (!tick && !paint) return QApplication::notify(receiver, event);
    if (tick && receiver == timer1_ && !started_) {
      started_ = true;
      origin_ = Clock::now();
      cpuAtOrigin_ = CpuMs();
      if (onStart_) onStart_();
    }
    const Clock::time_point start = Clock::now();
    const bool handled = QApplication::notify(receiver, event);
    const Clock::time_point end = Clock::now();
    if (started_ && !stopped_) {
      if (tick) {
        blocks_.push_back({MsSince(origin_, start), MsSince(origin_, end), receiver == timer1_ ? 1 : 2});
        ++(receiver == timer1_ ? ticks1_ : ticks2_);
      } else {
        paintMs_.push_back(MsSince(start, end));
      }
    }
    return handled;
  }

  // Called once, at the first tick of timer 1, before that tick is handled.
  void OnStart(std::function<void()> f) { onStart_ = std::move(f); }
  void Stop() {
    stopped_ = true;
    wallMs_ = MsSince(origin_, Clock::now());
    cpuMs_ = CpuMs() - cpuAtOrigin_;
  }

  const std::vector<Block>& Blocks() const { return blocks_; }
  const std::vector<double>& PaintMs() const { return paintMs_; }
  int Ticks1() const { return ticks1_; }
  int Ticks2() const { return ticks2_; }
  double WallMs() const { return wallMs_; }
  double CpuSpentMs() const { return cpuMs_; }

 private:
  const QObject* timer1_ = nullptr;
  const QObject* timer2_ = nullptr;
  const QObject* grid_ = nullptr;
  bool started_ = false;
  bool stopped_ = false;
  Clock::time_point origin_;
  double cpuAtOrigin_ = 0;
  double wallMs_ = 0;
  double cpuMs_ = 0;
  std::function<void()> onStart_;
  std::vector<Block> blocks_;
  std::vector<double> paintMs_;
  int ticks1_ = 0;
  int ticks2_ = 0;
};

const std::vector<std::string> kScenarios = {"normal", "mute", "slow", "late", "mute-mid"};

bool KnownScenario(const std::string& name) {
  if (std::find(kScenarios.begin(), kScenarios.end(), name) != kScenarios.end()) return true;
  std::fprintf(stderr, "live_bench: unknown scenario '%s' (normal, mute, slow, late, mute-mid)\n", name.c_str());
  return false;
}

int RunScenario(int argc, char** argv, const std::string& scenario, double seconds) {
  if (!KnownScenario(scenario)) return 2;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TimedApplication app(argc, argv);
  sondrix::SimBackend sim;
  sim.SetLatency(std::chrono::milliseconds(1));
  if (scenario == "mute") sim.SetMuted(0, true);
  if (scenario == "slow") sim.SetFaults(0, {300, 0, 0});
  if (scenario == "late") sim.SetFaults(0, {0, 5, 0});
  sondrix::CSondrixDlg dialog(sim);
  app.Watch(&dialog.Timer1(), &dialog.Timer2(), &dialog.Grid());
  const auto runMs = static_cast<int>(seconds * 1000.0);

  std::uint64_t paintsAtStart = 0;
  app.OnStart([&] {
    paintsAtStart = dialog.Grid().PaintCount();
    // Precise: a coarse single shot of several seconds may fire a twentieth late.
    QTimer::singleShot(runMs, Qt::PreciseTimer, &app, [&] {
      app.Stop();
      app.quit();
    });
    if (scenario == "mute-mid") QTimer::singleShot(runMs / 2, Qt::PreciseTimer, &app, [&] { sim.SetMuted(0, true); });
  });
  dialog.show();
  app.exec();
  const double paints = static_cast<double>(dialog.Grid().PaintCount() - paintsAtStart);

  const std::vector<Block>& blocks = app.Blocks();
  double blockedMs = 0;
  double longestMs = 0;
  for (const Block& b : blocks) {
    blockedMs += b.endMs - b.startMs;
    longestMs = std::max(longestMs, b.endMs - b.startMs);
  }
  const std::vector<double>& paintMs = app.PaintMs();
  double paintTotal = 0;
  for (double ms : paintMs) paintTotal += ms;
  const double paintMax = paintMs.empty() ? 0.0 : *std::max_element(paintMs.begin(), paintMs.end());
  const double wall = app.WallMs();
  std::printf(
      "scenario=%s platform=%s seconds=%.1f blocked_share_avg=%.1f%% blocked_max_per_second_ms=%.0f "
      "longest_block_ms=%.1f cpu_share=%.2f%% repaints_per_s=%.1f timer1_ticks=%d timer2_ticks=%d "
      "paint_ms_avg=%.2f paint_ms_max=%.2f longest_busy_ms=%.1f connected=%s\n",
      scenario.c_str(), qPrintable(QApplication::platformName()), wall / 1e3, 100.0 * blockedMs / wall,
      MaxBlockedInWindow(blocks, 1000.0), longestMs, 100.0 * app.CpuSpentMs() / wall, paints * 1e3 / wall,
      app.Ticks1(), app.Ticks2(), paintMs.empty() ? 0.0 : paintTotal / static_cast<double>(paintMs.size()),
      paintMax, app.LongestBusyMs(), dialog.Disconnected() ? "no" : "yes");
  std::fflush(stdout);
  // LIVE_BENCH_BLOCKS=1: every block (which timer, start and length in ms) to stderr.
  if (qEnvironmentVariableIntValue("LIVE_BENCH_BLOCKS") != 0) {
    for (const Block& b : blocks) {
      std::fprintf(stderr, "block timer%d start_ms=%.1f ms=%.2f\n", b.timer, b.startMs, b.endMs - b.startMs);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Child: live_bench --scenario NAME SECONDS
  if (argc == 4 && std::string(argv[1]) == "--scenario") return RunScenario(argc, argv, argv[2], std::atof(argv[3]));

  double seconds = 5.0;
  std::vector<std::string> scenarios;
  for (int i = 1; i < argc; ++i) {
    char* end = nullptr;
    const double value = std::strtod(argv[i], &end);
    if (end != argv[i] && *end == '\0') {
      if (!(value > 0.0 && value <= 3600.0)) {
        std::fprintf(stderr, "live_bench: seconds must be above 0 and at most 3600, not '%s'\n", argv[i]);
        return 2;
      }
      seconds = value;
    } else if (KnownScenario(argv[i])) {
      scenarios.emplace_back(argv[i]);
    } else {
      return 2;
    }
  }
  if (scenarios.empty()) scenarios = kScenarios;

  int failures = 0;
  for (const std::string& scenario : scenarios) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QString::fromLocal8Bit(argv[0]),
                {QStringLiteral("--scenario"), QString::fromStdString(scenario), QString::number(seconds)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
