#include "CSondrixApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QSocketNotifier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "BackendChoice.h"
#include "CSondrixDlg.h"
#include "ExitOrder.h"
#include "LineUrl.h"
#include "LinkLineSerials.h"
#include "ProtocolTrace.h"
#include "RunEvents.h"
#include "SimBackend.h"
#include "StationRecorder.h"
#include "StationView.h"

namespace sondrix {

namespace {

// "--simulate" alone means "--simulate=0"; QCommandLineParser has no options with optional values.
QStringList NormaliseArguments(QStringList args) {
  for (QString& a : args) {
    if (a == QLatin1String("--simulate")) a = QStringLiteral("--simulate=0");
  }
  return args;
}

// The program's options, one table for the window's start and for the answers given before it.
struct Options {
  const QCommandLineOption simulate{QStringLiteral("simulate"),
                                      QCoreApplication::translate("CSondrixApp", "使用这些机号的模拟测试仪（默认 0），而不是 USB。"),
                                      QStringLiteral("M,M...")};
  const QCommandLineOption simState{QStringLiteral("sim-state"),
                                      QCoreApplication::translate("CSondrixApp", "从 FILE 载入模拟测试仪的状态，退出时保存回去。"),
                                      QStringLiteral("FILE")};
  const QCommandLineOption trace{QStringLiteral("trace"),
                                   QCoreApplication::translate("CSondrixApp", "把每个报文写入 FILE（- 表示标准错误）。"),
                                   QStringLiteral("FILE")};
  const QCommandLineOption timeout{QStringLiteral("timeout"),
                                     QCoreApplication::translate("CSondrixApp", "每个测试仪应答最多等待 MS 毫秒（50..10000）；未给出时为 1000。"),
                                     QStringLiteral("MS")};
  const QCommandLineOption recordsFile{QStringLiteral("records"),
                                         QCoreApplication::translate("CSondrixApp", "把每件产品记录到 FILE（默认 $XDG_DATA_HOME/sondrix/records.sqlite）；none：不记录。"),
                                         QStringLiteral("FILE|none")};
  const QCommandLineOption station{QStringLiteral("station"),
                                     QCoreApplication::translate("CSondrixApp", "记录中的工位名称（默认主机名）。"),
                                     QStringLiteral("NAME")};
  const QCommandLineOption operatorName{QStringLiteral("operator"),
                                          QCoreApplication::translate("CSondrixApp", "记录中的操作员名称（默认登录名）。"),
                                          QStringLiteral("NAME")};
  const QCommandLineOption line{QStringLiteral("line"),
                                  QCoreApplication::translate("CSondrixApp", "把每条记录上传到线服务器 URL，并从它取序列号2（postgresql://USER@HOST:PORT/DB，也可用 SONDRIX_LINE）；none：不用线服务器。"),
                                  QStringLiteral("URL|none")};
  const QCommandLineOption allowReissue{QStringLiteral("allow-reissue"),
                                          QCoreApplication::translate("CSondrixApp", "写入线服务器或记录文件以前发放过的序列号2（有意重新烧写同一件产品）。")};
  const QCommandLineOption lineTimeout{QStringLiteral("line-timeout"),
                                         QCoreApplication::translate("CSondrixApp", "线服务器的每条语句最多等待的秒数（默认 5，也可用 SONDRIX_LINE_TIMEOUT）。"),
                                         QStringLiteral("SECONDS")};

  const QCommandLineOption stationView{QStringLiteral("station-view"),
                                         QCoreApplication::translate("CSondrixApp", "以全屏工位视图启动（每台测试仪一个格子，扫码开始测试）。")};
  const QCommandLineOption machines{QStringLiteral("machines"),
                                      QCoreApplication::translate("CSondrixApp", "工位视图使用这些机号的测试仪（默认找到的每一台）。"),
                                      QStringLiteral("M,M...")};
  const QCommandLineOption params{QStringLiteral("params"),
                                    QCoreApplication::translate("CSondrixApp", "工位视图编程并检查：序列号1为扫描的条码，其余参数取自 FILE。"),
                                    QStringLiteral("FILE")};
  const QCommandLineOption shifts{QStringLiteral("shifts"),
                                    QCoreApplication::translate("CSondrixApp", "班次开始时间（默认 08:00,20:00）。"),
                                    QStringLiteral("HH:MM,...")};

  // The parser knows every option, help and version included.
  void AddTo(QCommandLineParser& parser) const {
    parser.setApplicationDescription(
        QCoreApplication::translate("CSondrixApp", "32 通道 USB HID 传感器测试仪的配置与测试工具"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({simulate, simState, trace, timeout, recordsFile, station, operatorName, line, lineTimeout, allowReissue, stationView,
                       machines, params, shifts});
  }
};

// SIGTERM and SIGINT (a session ending, a service stopped, Ctrl+C) close the window as its close
// button does, so the open run is recorded and everything stops in order. The handler only writes a
// byte to a pipe; the window's thread reads it from the event loop.
int termPipe[2] = {-1, -1};

void OnTermSignal(int) {
  const char byte = 1;
  (void)!::write(termPipe[1], &byte, 1);
}

// True when installed; `closeWindow` then runs on the window's thread at the first such signal.
bool CloseOnTermSignal(QObject* parent, std::function<void()> closeWindow) {
  if (::pipe2(termPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  auto* notifier = new QSocketNotifier(termPipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, parent, [notifier, closeWindow = std::move(closeWindow)] {
    char byte = 0;
    while (::read(termPipe[0], &byte, 1) > 0) {
    }
    notifier->setEnabled(false);
    closeWindow();
  });
  struct sigaction action {};
  action.sa_handler = OnTermSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return true;
}

void NameApplication() {
  QCoreApplication::setApplicationName(QStringLiteral("Sondrix"));
  QCoreApplication::setApplicationVersion(QStringLiteral(SONDRIX_VERSION));
}

}  // namespace

void CSondrixApp::AnswerHelpOrVersion(QCoreApplication& app) {
  NameApplication();
  QCommandLineParser parser;
  const Options options;
  options.AddTo(parser);
  // Refusals are left to the window's start, where the toolkit has taken its own options (-platform,
  // -style ...) out first; here they would read as unknown. Known options are taken all the same.
  const QStringList arguments = NormaliseArguments(app.arguments());
  (void)parser.parse(arguments);
  // The help with the toolkit's options: the parser's own answer, which ends the process.
  if (parser.isSet(QStringLiteral("help-all"))) parser.process(arguments);
  if (parser.isSet(QStringLiteral("help"))) parser.showHelp();        // ends the process
  if (parser.isSet(QStringLiteral("version"))) parser.showVersion();  // ends the process
}

int CSondrixApp::Run(QApplication& app) {
  NameApplication();

  QCommandLineParser parser;
  const Options options;
  options.AddTo(parser);
  const QCommandLineOption& simulate = options.simulate;
  const QCommandLineOption& simState = options.simState;
  const QCommandLineOption& trace = options.trace;
  const QCommandLineOption& timeout = options.timeout;
  const QCommandLineOption& recordsFile = options.recordsFile;
  const QCommandLineOption& station = options.station;
  const QCommandLineOption& operatorName = options.operatorName;
  const QCommandLineOption& line = options.line;
  const QCommandLineOption& allowReissue = options.allowReissue;
  const QCommandLineOption& lineTimeout = options.lineTimeout;
  parser.process(NormaliseArguments(app.arguments()));

  HubSetup hub;
  if (parser.isSet(options.machines) && !ParseSimulatedMachines(parser.value(options.machines).toStdString(), hub.machines)) {
    std::fprintf(stderr, "sondrix: %s\n", QCoreApplication::translate("CSondrixApp", "--machines 需要 0..9 的机号，以逗号分隔").toUtf8().constData());
    return 2;
  }
  if (parser.isSet(options.params)) {
    hub.mode = station::UnitMode::ProgramAndCheck;
    hub.paramsFile = QFile::encodeName(parser.value(options.params)).toStdString();
  }
  if (parser.isSet(options.shifts)) {
    const std::optional<records::ShiftPlan> plan = records::ParseShifts(parser.value(options.shifts).toStdString());
    if (!plan) {
      std::fprintf(stderr, "sondrix: %s\n", QCoreApplication::translate("CSondrixApp", "--shifts 需要 HH:MM 的时间，以逗号分隔").toUtf8().constData());
      return 2;
    }
    hub.shifts = *plan;
  }

  // A line URL that is refused (a password in it, a bad form) is said at once; the window still
  // opens and records locally, and its status line says it too.
  records::LineChoice lineChoice = records::ChooseLineUrl(
      parser.isSet(line) ? std::optional<std::string>(parser.value(line).toStdString()) : std::nullopt,
      std::getenv("SONDRIX_LINE"));
  if (!lineChoice.error.empty())
    std::fprintf(stderr, "sondrix: %s\n",
                 QCoreApplication::translate("CSondrixApp", "%1%2；记录只保存在本机")
                     .arg(lineChoice.fromEnvironment ? QStringLiteral("SONDRIX_LINE: ") : QString(),
                          QString::fromStdString(lineChoice.error))
                     .toUtf8()
                     .constData());

  std::string lineTimeoutError;
  const std::optional<int> lineTimeoutMs = records::ChooseLineTimeout(
      parser.isSet(lineTimeout) ? std::optional<std::string>(parser.value(lineTimeout).toStdString()) : std::nullopt,
      std::getenv("SONDRIX_LINE_TIMEOUT"), &lineTimeoutError);
  if (!lineTimeoutMs) {
    std::fprintf(stderr, "sondrix: %s\n", lineTimeoutError.c_str());
    return 2;
  }
  if (lineChoice.url) lineChoice.url->timeoutMs = *lineTimeoutMs;

  std::vector<int> machines{0};
  if (parser.isSet(simulate) && !ParseSimulatedMachines(parser.value(simulate).toStdString(), machines)) {
    std::fprintf(stderr, "sondrix: %s\n", QCoreApplication::translate("CSondrixApp", "--simulate 需要 0..9 的机号，以逗号分隔").toUtf8().constData());
    return 2;
  }
  int timeoutMs = kDefaultTimeoutMs;
  if (parser.isSet(timeout)) {
    bool ok = false;
    timeoutMs = parser.value(timeout).toInt(&ok);
    if (!ok || timeoutMs < kMinTimeoutMs || timeoutMs > kMaxTimeoutMs) {
      std::fprintf(stderr, "sondrix: %s\n", QCoreApplication::translate("CSondrixApp", "--timeout 需要 50..10000 的毫秒数").toUtf8().constData());
      return 2;
    }
  }
  if (parser.isSet(simState) && !parser.isSet(simulate)) {
    std::fprintf(stderr, "sondrix: %s\n", QCoreApplication::translate("CSondrixApp", "--sim-state 需要与 --simulate 同用").toUtf8().constData());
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
      std::fprintf(stderr, "sondrix: %s\n",
                   QCoreApplication::translate("CSondrixApp", "无法把报文记录写入 %1").arg(parser.value(trace)).toUtf8().constData());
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
  recording.allowReissue = parser.isSet(allowReissue);

  CSondrixDlg dialog(*backend, protocolTrace.get(), nullptr, timeoutMs);
  dialog.SetRecorder(std::make_unique<StationRecorder>(recording));
  // A line was asked for (even one whose URL was refused): serial number 2 is the line's, never
  // counted here.
  if (lineChoice.url || !lineChoice.error.empty())
    dialog.SetLineSerials(std::make_shared<LinkLineSerials>(dialog.Recorder()->LineSerials(), lineChoice.error));
  hub.timeoutMs = timeoutMs;
  dialog.SetStationSetup(hub);
  const bool kiosk = parser.isSet(options.stationView);
  // Asked to end by a signal, nobody is left to answer a message box: what is said goes to stderr.
  bool terminated = false;
  (void)CloseOnTermSignal(&dialog, [&dialog, &terminated, kiosk] {
    terminated = true;
    dialog.reject();
    if (kiosk) QCoreApplication::quit();
  });
  if (kiosk) {
    // A kiosk: the station view alone, full screen; the program ends with it.
    StationView* view = dialog.OpenStationView();
    QObject::connect(view, &StationView::closed, &app, &QCoreApplication::quit);
    view->showFullScreen();
    app.exec();
  } else {
    dialog.exec();
  }
  // The dialog's stop order ends everything in turn (ExitOrder.h): timers, the links (the station
  // view's first), run, writer, line.
  const StopOrder::Outcome& stopped = dialog.Shutdown();
  if (stopped.Abandoned(kStopLink)) {
    // A unit is still inside the backend (a write the system never completed): the backend and the
    // trace are left to the process's end rather than destroyed under it, and the simulated
    // testers' state, which that unit may still change, is not saved.
    std::fprintf(stderr, "sondrix: %s\n",
                 QCoreApplication::translate("CSondrixApp", "测试仪在退出时没有结束它的操作；已放弃等待").toUtf8().constData());
    (void)backend.release();
    (void)protocolTrace.release();
  }
  // Runs still unsaved at the end go beside the database, runs not yet on the line server wait in
  // the record: the operator is told where and how many.
  const QString unsaved = QString::fromStdString(stopped.Messages());
  if (!unsaved.isEmpty()) {
    for (const QString& l : unsaved.split(QLatin1Char('\n')))
      std::fprintf(stderr, "sondrix: %s\n", l.toLocal8Bit().constData());
    if (!terminated) QMessageBox::warning(nullptr, QStringLiteral("Sondrix"), unsaved);
  }
  if (SimBackend* sim = backend ? SimulatedTester(backend.get()) : nullptr) {
    if (!sim->SaveState(error)) {
      std::fprintf(stderr, "sondrix: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace sondrix
