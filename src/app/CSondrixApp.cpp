#include "CSondrixApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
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

// The program's options, one row each, in the order the usage text lists them. The parser, the usage
// text, the "--simulate" shorthand and the --lang scan before the toolkit starts all read this table,
// so an option is added here and nowhere else.
struct OptionRow {
  const char* name;         // the long name, without "--"
  const char* valueName;    // shown in the usage text; null for an option without a value
  const char* aloneMeans;   // not null: the value may be left out and then is this; a value is then
                            // only taken joined ("--simulate=0,3"), never from the next word
  const char* description;  // source text, context "CSondrixApp"
};

constexpr OptionRow kOptionRows[] = {
    {"simulate", "M,M...", "0", QT_TRANSLATE_NOOP("CSondrixApp", "使用这些机号的模拟测试仪（默认 0），而不是 USB。")},
    {"sim-state", "FILE", nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "从 FILE 载入模拟测试仪的状态，退出时保存回去。")},
    {"trace", "FILE", nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "把每个报文写入 FILE（- 表示标准错误）。")},
    {"timeout", "MS", nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "每个测试仪应答最多等待 MS 毫秒（50..10000）；未给出时为 1000。")},
    {"records", "FILE|none", nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "把每件产品记录到 FILE（默认 $XDG_DATA_HOME/sondrix/records.sqlite）；none：不记录。")},
    {"station", "NAME", nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "记录中的工位名称（默认主机名）。")},
    {"operator", "NAME", nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "记录中的操作员名称（默认登录名）。")},
    {"line", "URL|none", nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "把每条记录上传到线服务器 URL，并从它取序列号2（postgresql://USER@HOST:PORT/DB，也可用 SONDRIX_LINE）；none：不用线服务器。")},
    {"line-timeout", "SECONDS", nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "线服务器的每条语句最多等待的秒数（默认 5，也可用 SONDRIX_LINE_TIMEOUT）。")},
    {"allow-reissue", nullptr, nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "写入线服务器或记录文件以前发放过的序列号2（有意重新烧写同一件产品）。")},
    {"station-view", nullptr, nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "以全屏工位视图启动（每台测试仪一个格子，扫码开始测试）。")},
    {"machines", "M,M...", nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "工位视图使用这些机号的测试仪（默认找到的每一台）。")},
    {"params", "FILE", nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "工位视图编程并检查：序列号1为扫描的条码，其余参数取自 FILE。")},
    {"shifts", "HH:MM,...", nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "班次开始时间（默认 08:00,20:00）。")},
    {"stale-after", "MINUTES", nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "工位视图中判定结果多少分钟后变灰（默认 2，1..1440）。")},
    {"tester-labels", "N=LABEL,...", nullptr, QT_TRANSLATE_NOOP("CSondrixApp", "工位视图中测试仪的标签（扫描标签即选定测试仪；默认 TESTER-N）。")},
};

// The row of an option by its name; a name not in the table does not compile.
consteval std::size_t OptionIndex(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kOptionRows); ++i)
    if (name == kOptionRows[i].name) return i;
  throw "no such option";
}

// An option given alone where its value may be left out gets that value ("--simulate" is
// "--simulate=0"): QCommandLineParser has no options with optional values.
QStringList NormaliseArguments(QStringList args) {
  for (QString& a : args) {
    for (const OptionRow& row : kOptionRows) {
      if (row.aloneMeans != nullptr && a == QLatin1String("--") + QLatin1String(row.name))
        a += QLatin1Char('=') + QLatin1String(row.aloneMeans);
    }
  }
  return args;
}

// The table's options for QCommandLineParser, their descriptions in the language installed now.
class Options {
 public:
  Options() {
    for (const OptionRow& row : kOptionRows)
      options_.emplace_back(QString::fromLatin1(row.name), QCoreApplication::translate("CSondrixApp", row.description),
                            row.valueName ? QString::fromLatin1(row.valueName) : QString());
  }
  const QCommandLineOption& operator[](std::size_t row) const { return options_[row]; }

  // The parser knows every option, help and version included.
  void AddTo(QCommandLineParser& parser) const {
    parser.setApplicationDescription(
        QCoreApplication::translate("CSondrixApp", "32 通道 USB HID 传感器测试仪的配置与测试工具"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions(options_);
  }

 private:
  QList<QCommandLineOption> options_;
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

bool CSondrixApp::OptionTakesValue(std::string_view word) {
  if (word.substr(0, 2) != "--") return false;
  word.remove_prefix(2);
  return std::any_of(std::begin(kOptionRows), std::end(kOptionRows), [word](const OptionRow& row) {
    return row.valueName != nullptr && row.aloneMeans == nullptr && word == row.name;
  });
}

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
  const QCommandLineOption& simulate = options[OptionIndex("simulate")];
  const QCommandLineOption& simState = options[OptionIndex("sim-state")];
  const QCommandLineOption& trace = options[OptionIndex("trace")];
  const QCommandLineOption& timeout = options[OptionIndex("timeout")];
  const QCommandLineOption& recordsFile = options[OptionIndex("records")];
  const QCommandLineOption& station = options[OptionIndex("station")];
  const QCommandLineOption& operatorName = options[OptionIndex("operator")];
  const QCommandLineOption& line = options[OptionIndex("line")];
  const QCommandLineOption& allowReissue = options[OptionIndex("allow-reissue")];
  const QCommandLineOption& lineTimeout = options[OptionIndex("line-timeout")];
  parser.process(NormaliseArguments(app.arguments()));

  HubSetup hub;
  if (parser.isSet(options[OptionIndex("machines")]) && !ParseSimulatedMachines(parser.value(options[OptionIndex("machines")]).toStdString(), hub.machines)) {
    std::fprintf(stderr, "sondrix: %s\n", QCoreApplication::translate("CSondrixApp", "--machines 需要 0..9 的机号，以逗号分隔").toUtf8().constData());
    return 2;
  }
  if (parser.isSet(options[OptionIndex("params")])) {
    hub.mode = station::UnitMode::ProgramAndCheck;
    hub.paramsFile = QFile::encodeName(parser.value(options[OptionIndex("params")])).toStdString();
  }
  if (parser.isSet(options[OptionIndex("shifts")])) {
    const std::optional<records::ShiftPlan> plan = records::ParseShifts(parser.value(options[OptionIndex("shifts")]).toStdString());
    if (!plan) {
      std::fprintf(stderr, "sondrix: %s\n", QCoreApplication::translate("CSondrixApp", "--shifts 需要 HH:MM 的时间，以逗号分隔").toUtf8().constData());
      return 2;
    }
    hub.shifts = *plan;
  }
  if (parser.isSet(options[OptionIndex("stale-after")])) {
    bool ok = false;
    const int minutes = parser.value(options[OptionIndex("stale-after")]).toInt(&ok);
    if (!ok || minutes < 1 || minutes > 1440) {
      std::fprintf(stderr, "sondrix: %s\n",
                   QCoreApplication::translate("CSondrixApp", "--stale-after 需要 1..1440 的分钟数").toUtf8().constData());
      return 2;
    }
    hub.staleAfterMs = std::int64_t{minutes} * 60 * 1000;
  }
  if (parser.isSet(options[OptionIndex("tester-labels")])) {
    std::string why;
    const std::optional<station::TesterLabels> labels =
        station::TesterLabels::Parse(parser.value(options[OptionIndex("tester-labels")]).toStdString(), why);
    if (!labels) {
      std::fprintf(stderr, "sondrix: --tester-labels: %s\n", why.c_str());
      return 2;
    }
    hub.labels = *labels;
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
  const bool kiosk = parser.isSet(options[OptionIndex("station-view")]);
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
