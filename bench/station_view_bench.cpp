// The station view on simulated testers with the real timers (1 s searches, 150 ms readings):
// units per minute with 1, 2, 4 and 8 testers (scans kept waiting so no tester idles), the window
// thread's longest busy stretch and its CPU share with 8 testers live, and the time from a scan to
// its verdict in the record for one unit. Prints its figures; run from the build folder:
//   QT_QPA_PLATFORM=offscreen build/bench/station_view_bench [seconds-per-run]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include "Prompts.h"
#include "RecordWriter.h"
#include "SimBackend.h"
#include "StationRecorder.h"
#include "StationView.h"

using namespace sondrix;

namespace {

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string TempDb(const char* name) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove(path);
  return path.string();
}

struct Rig {
  explicit Rig(int testers, const char* db) {
    std::vector<int> machines;
    for (int m = 0; m < testers; ++m) machines.push_back(m);
    sim = std::make_unique<SimBackend>(machines);
    recorder = std::make_unique<StationRecorder>(RecordingSetup{TempDb(db), "bench", "bench"});
    HubSetup setup;
    setup.machines = machines;
    view = std::make_unique<StationView>(*sim, nullptr, recorder.get(), setup, prompts);
    QObject::connect(recorder.get(), &StationRecorder::runFinished, [this] { ++units; });
  }
  // The event loop for `ms`, as the program runs it (sleeping between events).
  void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  std::unique_ptr<SimBackend> sim;
  Prompts prompts;
  std::unique_ptr<StationRecorder> recorder;
  std::unique_ptr<StationView> view;
  int units = 0;
  int scanned = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  double one = 0;
  for (int testers : {1, 2, 4, 8}) {
    Rig rig(testers, "station_view_bench.sqlite");
    rig.Spin(1200);  // every tester found and its limits read
    QTimer feeder;   // keeps a scan waiting for every tester, each chosen by its label scanned first
    QObject::connect(&feeder, &QTimer::timeout, [&] {
      while (static_cast<int>(rig.view->Hub().Waiting().size()) < testers) {
        rig.view->Hub().Scan(QStringLiteral("TESTER-%1").arg(rig.scanned % testers));
        rig.view->Hub().Scan(QStringLiteral("B%1").arg(rig.scanned++));
      }
    });
    feeder.start(20);
    const int before = rig.units;
    rig.Spin(seconds * 1000);
    const double perMinute = (rig.units - before) * 60.0 / seconds;
    if (testers == 1) one = perMinute;
    std::printf("testers %d: %.1f units/min (%.2fx one tester)\n", testers, perMinute, one > 0 ? perMinute / one : 0.0);

    if (testers == 8) {
      // CPU of the window's thread while 8 testers run units, then its longest busy stretch, seen
      // as the longest gap between the ticks of a 1 ms probe timer (less its own millisecond).
      const double cpu0 = ThreadCpuSeconds();
      QElapsedTimer wall;
      wall.start();
      rig.Spin(seconds * 1000);
      const double share = 100.0 * (ThreadCpuSeconds() - cpu0) / (wall.elapsed() / 1000.0);
      QElapsedTimer gap;
      qint64 longest = 0;
      QTimer probe;
      probe.setTimerType(Qt::PreciseTimer);
      QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed());
        gap.restart();
      });
      gap.start();
      probe.start(1);
      rig.Spin(seconds * 1000);
      probe.stop();
      std::printf("8 testers live: window thread CPU %.2f %% of one core; longest busy stretch %.2f ms\n", share,
                  std::max<qint64>(0, longest - 1000000) / 1e6);
    }
    feeder.stop();
  }
  {
    // Four testers, the operator scanning the tester's label and then the unit, as on the line.
    Rig rig(4, "station_view_bench_one.sqlite");
    rig.Spin(1200);
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QObject::connect(rig.recorder.get(), &StationRecorder::runFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    rig.view->Hub().Scan(QStringLiteral("TESTER-2"));
    rig.view->Hub().Scan(QStringLiteral("ONE"));
    loop.exec();
    rig.recorder->Writer()->Flush();  // in the record, not only handed over
    std::printf("label, scan to recorded verdict, one unit of four testers: %lld ms\n", static_cast<long long>(t.elapsed()));
  }
  return 0;
}
