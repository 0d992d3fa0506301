#include "CSondrixApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMessageBox>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "BackendChoice.h"
#include "CSondrixDlg.h"
#include "LineUrl.h"
#include "LinkLineSerials.h"
#include "ProtocolTrace.h"
#include "RunEvents.h"
#include "SimBackend.h"
#include "StationRecorder.h"

namespace sondrix {

namespace {

// "--simulate" alone means "--simulate=0"; QCommandLineParser has no options with optional values.
QStringList NormaliseArguments(QStringList args) {
  for (QString& a : args) {
    if (a == QLatin1String("--simulate")) a = QStringLiteral("--simulate=0");
  }
  return args;
}

}  // namespace

int CSondrixApp::Run(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Sondrix"));
  QApplication::setApplicationVersion(QStringLiteral(SONDRIX_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Configuration and test tool for the 32-channel USB HID sensor tester"));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption simulate(QStringLiteral("simulate"),
                                    QStringLiteral("Use simulated testers of these machine numbers (default 0) "
                                                   "instead of USB."),
                                    QStringLiteral("M,M..."));
  const QCommandLineOption simState(QStringLiteral("sim-state"),
                                    QStringLiteral("Load the simulated testers' state from FILE and save it at exit."),
                                    QStringLiteral("FILE"));
  const QCommandLineOption trace(QStringLiteral("trace"),
                                 QStringLiteral("Write every report to FILE (- for standard error)."),
                                 QStringLiteral("FILE"));
  const QCommandLineOption timeout(QStringLiteral("timeout"),
                                   QStringLiteral("Wait at most MS milliseconds (50..10000) for each answer of the tester; "
                                                  "1000 unless given."),
                                   QStringLiteral("MS"));
  const QCommandLineOption recordsFile(QStringLiteral("records"),
                                       QStringLiteral("Record every unit into FILE (default "
                                                      "$XDG_DATA_HOME/sondrix/records.sqlite); none: no record."),
                                       QStringLiteral("FILE|none"));
  const QCommandLineOption station(QStringLiteral("station"),
                                   QStringLiteral("The station's name in the record (default the host name)."),
                                   QStringLiteral("NAME"));
  const QCommandLineOption operatorName(QStringLiteral("operator"),
                                        QStringLiteral("The operator's name in the record (default the login name)."),
                                        QStringLiteral("NAME"));
  const QCommandLineOption line(QStringLiteral("line"),
                                QStringLiteral("Upload every recorded run to the line server URL and take serial "
                                               "number 2 from it (postgresql://USER@HOST:PORT/DB, also SONDRIX_LINE); "
                                               "none: no line server."),
                                QStringLiteral("URL|none"));
  const QCommandLineOption allowReissue(QStringLiteral("allow-reissue"),
                                        QStringLiteral("With --line: write a serial number 2 that the line issued "
                                                       "before (the same unit reprogrammed on purpose)."));
  parser.addOptions({simulate, simState, trace, timeout, recordsFile, station, operatorName, line, allowReissue});
  parser.process(NormaliseArguments(app.arguments()));

  // A line URL that is refused (a password in it, a bad form) is said at once; the window still
  // opens and records locally, and its status line says it too.
  const records::LineChoice lineChoice = records::ChooseLineUrl(
      parser.isSet(line) ? std::optional<std::string>(parser.value(line).toStdString()) : std::nullopt,
      std::getenv("SONDRIX_LINE"));
  if (!lineChoice.error.empty())
    std::fprintf(stderr, "sondrix: %s\n",
                 QCoreApplication::translate("CSondrixApp", "%1%2；记录只保存在本机")
                     .arg(lineChoice.fromEnvironment ? QStringLiteral("SONDRIX_LINE: ") : QString(),
                          QString::fromStdString(lineChoice.error))
                     .toUtf8()
                     .constData());

  std::vector<int> machines{0};
  if (parser.isSet(simulate) && !ParseSimulatedMachines(parser.value(simulate).toStdString(), machines)) {
    std::fprintf(stderr, "sondrix: --simulate takes machine numbers 0..9, separated by commas\n");
    return 2;
  }
  int timeoutMs = kDefaultTimeoutMs;
  if (parser.isSet(timeout)) {
    bool ok = false;
    timeoutMs = parser.value(timeout).toInt(&ok);
    if (!ok || timeoutMs < kMinTimeoutMs || timeoutMs > kMaxTimeoutMs) {
      std::fprintf(stderr, "sondrix: --timeout takes milliseconds 50..10000\n");
      return 2;
    }
  }
  if (parser.isSet(simState) && !parser.isSet(simulate)) {
    std::fprintf(stderr, "sondrix: --sim-state needs --simulate\n");
    return 2;
  }

  std::string error;
  // The window does not wait for a state file another program holds: it says so and ends.
  std::unique_ptr<HidBackend> backend = MakeBackend(parser.isSet(simulate), machines,
                                                    parser.value(simState).toStdString(), &error,
                                                    std::chrono::milliseconds(0));
  if (!backend) {
    std::fprintf(stderr, "sondrix: %s\n", error.c_str());
    QMessageBox::critical(nullptr, QStringLiteral("Sondrix"),
                          QCoreApplication::translate("CSondrixApp", "无法使用模拟测试仪状态文件：%1")
                              .arg(QString::fromStdString(error)));
    return 1;
  }
  std::unique_ptr<ProtocolTrace> protocolTrace;
  if (parser.isSet(trace)) {
    protocolTrace = std::make_unique<ProtocolTrace>(parser.value(trace).toStdString());
    if (!protocolTrace->Ok()) {
      std::fprintf(stderr, "sondrix: cannot write the trace to %s\n", parser.value(trace).toLocal8Bit().constData());
      return 1;
    }
  }

  // The link dies with the dialog, before the trace and the backend (which saves the simulated
  // testers' state when it goes).
  RecordingSetup recording;
  recording.databasePath = parser.isSet(recordsFile) ? parser.value(recordsFile).toStdString()
                                                     : records::DefaultRecordsPath();
  if (recording.databasePath == "none") recording.databasePath.clear();
  recording.station = parser.isSet(station) ? parser.value(station).toStdString() : records::DefaultStation();
  recording.operatorName =
      parser.isSet(operatorName) ? parser.value(operatorName).toStdString() : records::DefaultOperator();
  recording.line = lineChoice.url;
  recording.lineRefused = lineChoice.error;

  CSondrixDlg dialog(*backend, protocolTrace.get(), nullptr, timeoutMs);
  dialog.SetRecorder(std::make_unique<StationRecorder>(recording));
  // A line was asked for (even one whose URL was refused): serial number 2 is the line's, never
  // counted here.
  if (lineChoice.url || !lineChoice.error.empty())
    dialog.SetLineSerials(std::make_shared<LinkLineSerials>(lineChoice.url, lineChoice.error, recording.station,
                                                            parser.isSet(allowReissue)));
  dialog.exec();
  // Runs still unsaved at the end go beside the database, runs not yet on the line server wait in
  // the record: the operator is told where and how many.
  const QString unsaved = dialog.EndRecording();
  if (!unsaved.isEmpty()) {
    for (const QString& l : unsaved.split(QLatin1Char('\n')))
      std::fprintf(stderr, "sondrix: %s\n", l.toLocal8Bit().constData());
    QMessageBox::warning(nullptr, QStringLiteral("Sondrix"), unsaved);
  }
  if (SimBackend* sim = SimulatedTester(backend.get())) {
    if (!sim->SaveState(error)) {
      std::fprintf(stderr, "sondrix: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace sondrix
