// Start-up to the first shown main window, and memory: prints one line per run.
//   build/bench/startup_bench [runs]      (offscreen platform unless QT_QPA_PLATFORM is set)
// Each run is a fresh process (the program re-executes itself), so font and plugin loading count.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "CSondrixDlg.h"
#include "SimBackend.h"

namespace {

long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

int OneRun(int argc, char** argv) {
  const auto t0 = std::chrono::steady_clock::now();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  sondrix::SimBackend sim;
  sondrix::CSondrixDlg dialog(sim);
  dialog.show();
  // Shown means the grid has painted its first picture.
  while (dialog.Grid().PaintCount() == 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("startup_to_first_window_ms=%.1f rss_kb=%ld peak_rss_kb=%ld\n", ms, StatusKb("VmRSS"),
              StatusKb("VmHWM"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--one") return OneRun(argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  for (int i = 0; i < runs; ++i) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--one")});
    child.waitForFinished(-1);
    if (child.exitCode() != 0) return 1;
  }
  return 0;
}
