// Several programs on one record file at once, as a line runs them: in this process the main
// window's recorder with the window's own units and the station view's hub (two testers, program and
// check), beside it the real sondrix-cli in child processes (two loops of `params write
// --auto-increase`, each on its own parameter file and simulated tester, and a loop of `check`);
// once with every child left to finish and once with children killed at random moments (a fixed
// seed). All of them take serial numbers 2 from the record's one ledger, starting at the same number.
//
// What must hold whatever the interleaving: every command that exited 0 has its run in the file, as
// has every unit the window and the hub ended; no serial number 2 reached two units or was issued
// twice in the ledger; the file passes SQLite's integrity check; and `records verify` says the hash
// chain holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCheckBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "ParamRows.h"
#include "ProgramRun.h"
#include "RecordedRuns.h"
#include "SimBackend.h"
#include "StationHub.h"
#include "StationRecorder.h"
#include "TempDir.h"

extern char** environ;

namespace sondrix::apptest {
namespace {

constexpr const char* kFirstSerial = "GR#0001";

// Commands of each params-write loop, and how much longer a command takes. In the sanitized build
// every program start costs several times as much: fewer commands, and kill moments spread over the
// longer run so that kills still land while the record is open.
#ifdef SONDRIX_SANITIZED
constexpr int kWritesPerLoop = 20;
constexpr int kSlowdown = 4;
#else
constexpr int kWritesPerLoop = 40;
constexpr int kSlowdown = 1;
#endif

// A parameter file with all fourteen keys, serial number 2 at the shared first number.
std::string ParamFileText(const std::string& serial1) {
  std::string text = "[PARAMETER]\r\n";
  for (const ParamRow& row : ParamRows) {
    std::string value;
    if (row.param == Param::Serial1) value = serial1;
    if (row.param == Param::Serial2) value = kFirstSerial;
    if (row.kind == ParamKind::Check) value = "0";
    if (row.kind == ParamKind::Number16 || row.kind == ParamKind::Number8) value = "1";
    text += std::string(row.Key()) + "=" + value + "\r\n";
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// One sondrix-cli command as a child process: its station name (unique, so its run is found by it),
// how it ended, and what it printed.
struct Command {
  std::string loop;
  std::string station;
  int status = -1;     // exit status; -1 when a signal ended it
  bool killed = false;  // ended by our SIGKILL
  std::string out, err;
};

// Starts `program args...` with standard input empty and its output in the two files.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& outPath,
            const std::string& errPath) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// How far the command loops are: what the test's own units keep pace with, so that they run beside
// the commands however fast either side is (a sanitized build starts programs slowly).
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;  // commands ended, all loops together

  void Note() {
    {
      std::lock_guard lock(mutex);
      ++finished;
    }
    changed.notify_all();
  }
  // Waits until more than `seen` commands have ended or `done` holds.
  void WaitPast(int seen, const std::function<bool()>& done) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return finished > seen || done(); });
  }
};

// A loop of one kind of command on a thread of the test's own. With `killWithinMs` every other child,
// drawn at random, gets SIGKILL after a delay drawn from [0, killWithinMs) (when it is still running
// then); the rest are left to finish. Runs `count` commands, or until Stop() when count is 0. A test
// that ends early still stops and joins it.
class CommandLoop {
 public:
  using ArgsFor = std::function<std::vector<std::string>(const std::string& station)>;
  CommandLoop(std::string name, std::string folder, ArgsFor argsFor, int count, std::optional<int> killWithinMs,
              unsigned seed, Progress& progress)
      : name_(std::move(name)), folder_(std::move(folder)), argsFor_(std::move(argsFor)), count_(count),
        killWithinMs_(killWithinMs), random_(seed), progress_(progress) {}

  ~CommandLoop() {
    Stop();
    Join();
  }
  CommandLoop(const CommandLoop&) = delete;
  CommandLoop& operator=(const CommandLoop&) = delete;

  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  // The loop starts no further command.
  void Stop() { stop_ = true; }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool Done() const { return done_.load(); }
  const std::vector<Command>& Commands() const { return commands_; }  // after Join()

 private:
  void Run() {
    for (int i = 0; !stop_.load() && (count_ == 0 || i < count_); ++i) {
      Command c;
      c.loop = name_;
      c.station = name_ + "-" + std::to_string(i);
      const std::string out = folder_ + "/" + c.station + ".out", err = folder_ + "/" + c.station + ".err";
      const pid_t pid = Spawn(SONDRIX_CLI, argsFor_(c.station), out, err);
      if (pid < 0) {
        c.err = "could not start " SONDRIX_CLI;
        commands_.push_back(c);
        break;
      }
      if (killWithinMs_ && std::bernoulli_distribution(0.5)(random_)) {
        std::uniform_int_distribution<int> delay(0, *killWithinMs_ - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random_)));
        // Not yet reaped, so the number is still this child's even when it has just exited.
        c.killed = ::kill(pid, SIGKILL) == 0;
      }
      int raw = 0;
      ::waitpid(pid, &raw, 0);
      c.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      c.killed = c.killed && WIFSIGNALED(raw);
      c.out = test::ReadBytes(out);
      c.err = test::ReadBytes(err);
      commands_.push_back(std::move(c));
      progress_.Note();
    }
    done_ = true;
    progress_.Note();
  }

  const std::string name_, folder_;
  const ArgsFor argsFor_;
  const int count_;
  const std::optional<int> killWithinMs_;
  std::mt19937 random_;
  Progress& progress_;
  std::vector<Command> commands_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The value of `key=` on a line of `text`; "" when none.
std::string Printed(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

CommandValue Same(std::int32_t v) {
  CommandValue c;
  c.numbers.assign(kPageChannels, v);
  return c;
}

struct Variant {
  const char* name;
  int paramsWrites;                 // per loop
  std::optional<int> killParamsMs;  // kill the params-write children within this many ms
  std::optional<int> killCheckMs;   // and the check children
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class ManyWriters : public ::testing::TestWithParam<Variant> {
 protected:
  ManyWriters() {
    simWindow.SetRealTimeouts(false);
    simHub.SetRealTimeouts(false);
    for (std::size_t i = 0; i < simHub.TesterCount(); ++i) {
      simHub.SetField(i, "THRESHOLDHIGH", Same(690));
      simHub.SetField(i, "THRESHOLDLOW", Same(40));
      simHub.SetField(i, "MASK", Same(0));
      ChannelValues v;
      v.fill(500);
      simHub.FixReadings(i, v);
    }
  }

  // The main window as the program opens it, recording into the shared file, Auto Increase on.
  void OpenWindow() {
    dlg = std::make_unique<CSondrixDlg>(simWindow, nullptr);
    dlg->Timer1().stop();
    dlg->Timer2().stop();
    dlg->SetPrompts(&prompts);
    dlg->SetRecorder(std::make_unique<StationRecorder>(RecordingSetup{db, "win", "op"}));
    dlg->OnTimer1Tick();
    dlg->WaitIdleForTest();
    ASSERT_FALSE(dlg->Disconnected());
    WriteFile(windowParams, ParamFileText("W-SN1"));
    prompts.openPath = QString::fromStdString(windowParams);
    QAction* load = dlg->MenuBar()->findChild<QAction*>(QStringLiteral("32775"));
    ASSERT_NE(load, nullptr);
    load->trigger();
    dlg->WaitIdleForTest();
    Control<QCheckBox>(dlg->Client(), kAutoIncreaseCheck)->setChecked(true);
  }

  // One unit in the window: All Set with the next number, readings until the verdict settles, and
  // the tester unplugged and back, which ends the run and opens the next.
  void WindowUnit() {
    const std::string before = WindowSerial();
    Control<QAbstractButton>(dlg->Client(), kAllSetButton)->click();
    dlg->WaitIdleForTest();
    const std::string after = WindowSerial();
    if (after != before) windowSerials.push_back(after);
    for (int i = 0; i < records::kSettleCount; ++i) {
      dlg->OnTimer2Tick();
      dlg->WaitIdleForTest();
    }
    simWindow.Unplug(0);
    dlg->OnTimer1Tick();
    dlg->WaitIdleForTest();
    simWindow.Replug(0);
    dlg->OnTimer1Tick();
    dlg->WaitIdleForTest();
  }
  std::string WindowSerial() const {
    const auto value = simWindow.Field(0, "SERIAL_2");
    return value && !value->texts.empty() ? value->texts[0] : std::string();
  }

  // One unit on each of the hub's testers: two scans, each naming its tester, ticks until both runs
  // ended.
  void HubUnits() {
    std::set<std::string> codes;
    for (const int machine : {1, 2}) {
      const std::string code = "H" + std::to_string(hubCodes.size() + codes.size());
      ASSERT_EQ(hub->Scan(QString::fromStdString(std::to_string(machine) + ":" + code)), QString()) << code;
      codes.insert(code);
    }
    for (int i = 0; i < 400 && (hub->AnyUnitRunning() || !hub->Waiting().empty()); ++i) {
      hub->OnReadingTick();
      hub->WaitIdleForTest();
      if (i % 7 == 6) {
        hub->OnConnectionTick();
        hub->WaitIdleForTest();
      }
    }
    ASSERT_FALSE(hub->AnyUnitRunning());
    for (const StationHub::Tile& t : hub->Tiles()) {
      if (!t.shown || !codes.count(t.code)) continue;
      hubCodes.push_back(t.code);
      if (!t.serial2.empty()) hubSerials.push_back(t.serial2);
    }
  }

  SimBackend simWindow{{0}};
  SimBackend simHub{{1, 2}};
  AnsweringPrompts prompts;
  test::TempDir dir;
  std::string db = dir.PathText("records.sqlite");
  std::string windowParams = dir.PathText("window.ini");
  std::unique_ptr<CSondrixDlg> dlg;
  std::unique_ptr<StationHub> hub;
  std::vector<std::string> windowSerials;  // each reached the window's tester
  std::vector<std::string> hubCodes;       // each unit the hub ended
  std::vector<std::string> hubSerials;     // each reached one of the hub's testers
};

TEST_P(ManyWriters, NothingSaidToBeSavedIsLostAndNoSerialNumberIsIssuedTwice) {
  const Variant& v = GetParam();
  ASSERT_TRUE(dir.Ok());
  const std::string out = dir.PathText("out");
  std::filesystem::create_directory(out);
  OpenWindow();
  const std::string hubParams = dir.PathText("hub.ini");
  WriteFile(hubParams, ParamFileText("X"));
  HubSetup setup;
  setup.machines = {1, 2};
  setup.mode = station::UnitMode::ProgramAndCheck;
  setup.paramsFile = hubParams;
  hub = std::make_unique<StationHub>(simHub, nullptr, dlg->Recorder(), setup);
  hub->OnConnectionTick();
  hub->WaitIdleForTest();

  Progress progress;
  auto paramsLoop = [&](const std::string& name, int machine) {
    const std::string file = dir.PathText(name + ".ini"), state = dir.PathText(name + ".state");
    WriteFile(file, ParamFileText(name + "-SN1"));
    const std::string m = std::to_string(machine);
    return std::make_unique<CommandLoop>(
        name, out,
        [=, this](const std::string& station) {
          return std::vector<std::string>{"--simulate=" + m, "--machine", m, "--sim-state", state, "--records", db,
                                          "--station", station, "params", "write", file, "--auto-increase"};
        },
        v.paramsWrites, v.killParamsMs, 20261218u + static_cast<unsigned>(machine), progress);
  };
  std::vector<std::unique_ptr<CommandLoop>> loops;
  loops.push_back(paramsLoop("a", 3));
  loops.push_back(paramsLoop("b", 4));
  loops.push_back(std::make_unique<CommandLoop>(
      "c", out,
      [this](const std::string& station) {
        return std::vector<std::string>{"--simulate", "--records", db, "--station", station, "check"};
      },
      0, v.killCheckMs, 20261218u, progress));
  for (auto& loop : loops) loop->Start();

  // This process's own units, one round for each command ended, for as long as the command lines
  // write (and at least two rounds).
  const auto paramsDone = [&] { return loops[0]->Done() && loops[1]->Done(); };
  int rounds = 0;
  for (;;) {
    if (rounds >= 2) progress.WaitPast(rounds - 2, paramsDone);
    if (paramsDone() && rounds >= 2) break;
    WindowUnit();
    HubUnits();
    ++rounds;
    if (::testing::Test::HasFatalFailure()) break;
  }
  for (auto& loop : loops) {
    loop->Stop();
    loop->Join();
  }
  ASSERT_TRUE(hub->Stop());
  hub.reset();
  const QString ended = dlg->EndRecording();
  EXPECT_EQ(ended, QString()) << "the window kept runs outside the record: " << ended.toStdString();
  dlg.reset();

  // What the file holds, by station; the serial numbers its runs carry.
  const std::vector<records::Run> runs = test::RecordedRuns(db);
  std::map<std::string, std::vector<const records::Run*>> byStation;
  std::map<std::string, const records::Run*> byCode;
  std::map<std::string, int> runSerials;
  for (const records::Run& r : runs) {
    byStation[r.station].push_back(&r);
    if (!r.unitCode.empty()) byCode[r.unitCode] = &r;
    // A run that opens with the tester's identity carries the number an earlier unit got; only a
    // run that wrote its number owns it.
    const bool wrote = std::any_of(r.events.begin(), r.events.end(), [](const records::RunEvent& e) {
      return e.kind == records::kParamsWritten && e.ok;
    });
    if (wrote && !r.serial2.empty()) ++runSerials[r.serial2];
  }

  // Every command that said success has its run, with the number it said it wrote.
  int commands = 0, succeeded = 0, killed = 0, lost = 0;
  std::vector<std::string> reached;  // serial numbers that reached a tester, from every writer
  for (const auto& loop : loops) {
    for (const Command& c : loop->Commands()) {
      ++commands;
      if (c.killed) ++killed;
      const bool params = c.loop != "c";
      const std::string serial = params ? Printed(c.out, "GET_SERIAL_2") : std::string();
      if (params && !serial.empty()) reached.push_back(serial);
      if (c.status != 0) {
        // A command left to finish fails only for a FAIL verdict (check's exit 3): the others' work on
        // the same file is no reason for it to fail.
        EXPECT_TRUE(c.killed || (!params && c.status == 3)) << c.station << " exited " << c.status << ": " << c.err;
        continue;
      }
      ++succeeded;
      const auto found = byStation.find(c.station);
      if (found == byStation.end()) {
        ++lost;
        ADD_FAILURE() << c.station << " exited 0 but its run is not in the file; it said: " << c.out << c.err;
        continue;
      }
      EXPECT_EQ(found->second.size(), 1u) << c.station;
      if (params) {
        EXPECT_EQ(found->second.front()->serial2, serial) << c.station;
      }
    }
  }
  // Every unit this process ended, the window's and the hub's.
  int windowRuns = 0;
  for (const std::string& serial : windowSerials) {
    const auto it = std::find_if(runs.begin(), runs.end(),
                                 [&](const records::Run& r) { return r.station == "win" && r.serial2 == serial; });
    if (it == runs.end()) {
      ++lost;
      ADD_FAILURE() << "the window wrote " << serial << " into its tester, and no run of the window holds it";
    } else {
      ++windowRuns;
    }
  }
  for (const std::string& code : hubCodes) {
    if (!byCode.count(code)) {
      ++lost;
      ADD_FAILURE() << "the hub ended unit " << code << ", and the file has no run of it";
    }
  }

  // No number reached two units, none is in two runs, none was issued twice.
  reached.insert(reached.end(), windowSerials.begin(), windowSerials.end());
  reached.insert(reached.end(), hubSerials.begin(), hubSerials.end());
  std::map<std::string, int> reachedCount;
  for (const std::string& s : reached) ++reachedCount[s];
  for (const auto& [serial, n] : reachedCount) EXPECT_EQ(n, 1) << serial << " reached " << n << " testers";
  for (const auto& [serial, n] : runSerials) EXPECT_EQ(n, 1) << serial << " is in " << n << " runs";

  int issues = 0;
  {
    QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("many-writers"));
    sql.setDatabaseName(QString::fromStdString(db));
    sql.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    ASSERT_TRUE(sql.open());
    QSqlQuery q(sql);
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA integrity_check")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("ok"));
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT CAST(serial AS TEXT), COUNT(*) FROM serial_issues WHERE reissue = 0 "
                                      "GROUP BY serial HAVING COUNT(*) > 1")));
    while (q.next()) {
      ADD_FAILURE() << q.value(0).toString().toStdString() << " issued " << q.value(1).toInt() << " times";
    }
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM serial_issues")));
    ASSERT_TRUE(q.next());
    issues = q.value(0).toInt();
    q.finish();
    sql.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("many-writers"));

  const test::RunResult verify =
      test::RunProgram("", SONDRIX_CLI, {"--records", db, "records", "verify"}, out + "/verify.out", out + "/verify.err");
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;

  std::printf("[ %s ] %d commands (%d exit 0, %d killed), %zu window units, %zu hub units; %zu runs in the file, "
              "%d ledger rows; %d runs said saved and missing\n",
              v.name, commands, succeeded, killed, windowSerials.size(), hubCodes.size(), runs.size(), issues, lost);
  EXPECT_GT(succeeded, 0);
  EXPECT_EQ(windowRuns, static_cast<int>(windowSerials.size()));
}

INSTANTIATE_TEST_SUITE_P(Writers, ManyWriters,
                         ::testing::Values(Variant{"AllFinish", kWritesPerLoop, std::nullopt, std::nullopt},
                                           Variant{"RandomKills", kWritesPerLoop, 250 * kSlowdown, 800 * kSlowdown}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sondrix::apptest
