// The main dialog on a line (--line): its runs reach the line server, wait in the record's outbox
// while the server is down and go once it is back, the status line says how many wait and why, and
// at exit how many are left; Auto Increase takes serial number 2 from the line, so two stations
// never issue one number; a number the line issued before is refused before anything is sent.
// Against a real PostgreSQL (LineTestServer.h) and simulated testers; ticks are called, the writer
// and the uploader are waited for, never slept on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "AppTestSupport.h"
#include "ExitOrder.h"
#include "LineOutbox.h"
#include "LineSerialDesk.h"
#include "LineServer.h"
#include "LineTestServer.h"
#include "LineUrl.h"
#include "LinkLineSerials.h"
#include "MemoryParamFields.h"
#include "ParamFile.h"
#include "ParamRows.h"
#include "Prompts.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "RecordedRuns.h"
#include "SimBackend.h"
#include "SilentListener.h"
#include "StationRecorder.h"
#include "StationView.h"
#include "TempDir.h"

namespace sondrix::apptest {
namespace {

using test::RunsTableLock;
using test::ScratchLineDatabase;

// One station: a simulated tester of its own, the main dialog on it, its own record file.
struct Station {
  explicit Station(const std::string& recordPath) : record(recordPath) {
    sim.SetRealTimeouts(false);
    dlg.Timer1().stop();
    dlg.Timer2().stop();
    dlg.SetPrompts(&prompts);
  }
  void Record(const std::string& name, std::optional<records::LineUrl> line, std::string lineRefused = {}) {
    RecordingSetup setup{record, name, "op"};
    setup.line = std::move(line);
    setup.lineRefused = std::move(lineRefused);
    dlg.SetRecorder(std::make_unique<StationRecorder>(setup));
  }
  void Tick1() {
    dlg.OnTimer1Tick();
    dlg.WaitIdleForTest();
  }
  void Readings(int n) {
    for (int i = 0; i < n; ++i) {
      dlg.OnTimer2Tick();
      dlg.WaitIdleForTest();
    }
  }
  // A unit plugged in, judged and unplugged: one run handed to the writer.
  void OneUnit() {
    if (!sim.Plugged(0)) sim.Replug(0);
    Tick1();
    ASSERT_FALSE(dlg.Disconnected());
    Readings(5);
    sim.Unplug(0);
    Tick1();
  }
  // The run saved and one pass of the uploader after it; then the status line as a tick leaves it.
  void Settle() {
    dlg.Recorder()->Writer()->Flush();
    if (records::LineUploader* uploader = dlg.Recorder()->Uploader()) uploader->Flush();
    dlg.OnTimer1Tick();
    dlg.WaitIdleForTest();
  }
  QWidget* client() { return dlg.Client(); }
  QLineEdit* Edit(int id) { return Control<QLineEdit>(client(), id); }
  void AutoIncrease(bool on) { Control<QCheckBox>(client(), kAutoIncreaseCheck)->setChecked(on); }
  std::string SimSerial2() const {
    const auto v = sim.Field(0, "SERIAL_2");
    return v && v->texts.size() == 1 ? v->texts[0] : "<none>";
  }
  std::vector<std::string> TakeSets() {
    std::vector<std::string> sets;
    for (const TracedCommand& c : TracedCommands(traceText.str()))
      if (c.name.rfind("SET_", 0) == 0) sets.push_back(c.name);
    traceText.str("");
    return sets;
  }

  std::string record;
  SimBackend sim{{0}};
  std::ostringstream traceText;
  ProtocolTrace trace{traceText};
  AnsweringPrompts prompts;
  CSondrixDlg dlg{sim, &trace};
};

std::vector<std::string> LocalRunIds(const std::string& path) {
  records::RecordStore store;
  std::string error;
  EXPECT_TRUE(store.Open(path, records::RecordStore::Access::ReadOnly, error)) << error;
  std::vector<std::string> ids;
  for (const records::Run& r : store.Runs({}, error).value_or(std::vector<records::Run>{})) ids.push_back(r.runId);
  return ids;
}

std::int64_t Waiting(const std::string& path) {
  records::RecordStore store;
  std::string error;
  EXPECT_TRUE(store.Open(path, records::RecordStore::Access::ReadOnly, error)) << error;
  return store.CountLineOutbox(error).value_or(-1);
}

std::optional<records::LineUrl> Url(const std::string& text) {
  std::string error;
  std::optional<records::LineUrl> url = records::ParseLineUrl(text, &error);
  EXPECT_TRUE(url) << error;
  return url;
}

class LineWindow : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(LineWindow, ARunOfTheWindowReachesTheLineServer) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  Station station(dir.PathText("a.sqlite"));
  station.Record("station-a", db.Url());
  station.OneUnit();
  station.Settle();

  const std::vector<std::string> ids = LocalRunIds(station.record);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(db.Value("SELECT count(*) FROM runs WHERE run_id = '" + ids[0] + "' AND station = 'station-a'").toInt(), 1);
  EXPECT_EQ(Waiting(station.record), 0);
  EXPECT_EQ(station.dlg.LineStateText(), "");
  EXPECT_TRUE(station.dlg.findChild<QLabel*>(QStringLiteral("lineState"))->isHidden());
  EXPECT_EQ(station.dlg.EndRecording(), "");  // nothing waits: nothing to say at exit
}

// The line refuses the window's run as not its own: first its station name is bound to no login,
// then (once bound) another station holds its run id. The status line says which, the run waits.
TEST_F(LineWindow, TheStatusLineSaysWhyTheLineRefusesARunAsAnothers) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  Station station(dir.PathText("a.sqlite"));
  station.Record("station-new", db.Url());
  station.OneUnit();
  station.Settle();
  const std::vector<std::string> ids = LocalRunIds(station.record);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(Waiting(station.record), 1);
  EXPECT_EQ(station.dlg.LineStateText(), QStringLiteral("1 条记录待上传（工位名称未绑定到此登录（line bind））"));
  EXPECT_TRUE(station.dlg.LineStateDetail().contains(QStringLiteral("line bind station-new")))
      << station.dlg.LineStateDetail().toStdString();

  QString error;
  ASSERT_TRUE(test::AdminExec(test::AsRole(db.Url(), test::kOtherStationRole),
                              QString::fromStdString("INSERT INTO runs (run_id, station, operator, machine, tester, "
                                                     "serial_1, serial_2, started, verdict) VALUES ('" + ids[0] +
                                                     "', 'station-2', 'o', 0, 't', '', '', now(), 'PASS')"),
                              &error))
      << error.toStdString();
  records::LineServer admin(db.AdminUrl());
  ASSERT_TRUE(admin.BindStation("station-new", test::kStationRole).Ok());
  station.Settle();
  EXPECT_EQ(Waiting(station.record), 1);
  EXPECT_EQ(station.dlg.LineStateText(), QStringLiteral("1 条记录待上传（运行编号已被另一个工位占用）"));
  EXPECT_TRUE(station.dlg.LineStateDetail().contains(QString::fromStdString(ids[0])))
      << station.dlg.LineStateDetail().toStdString();
}

// A lock held on the server's runs table: the unit's verdict is recorded here as always, the upload
// ends at the statement time-out and the run waits, with the reason in the tooltip; it goes once
// the lock is gone.
TEST_F(LineWindow, ALockedRunsTableHoldsUpNothingButTheUpload) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  {
    RunsTableLock locker(db.AdminUrl(), QStringLiteral("window-line-locker"));
    ASSERT_TRUE(locker.Held()) << locker.Error();

    records::LineUrl url = db.Url();
    url.timeoutMs = 300;
    Station station(dir.PathText("a.sqlite"));
    station.Record("station-a", url);
    station.OneUnit();
    station.Settle();
    const std::vector<std::string> ids = LocalRunIds(station.record);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(Waiting(station.record), 1);
    EXPECT_EQ(station.dlg.LineStateText(), QStringLiteral("1 条记录待上传（线服务器无法连接）"));
    EXPECT_TRUE(station.dlg.LineStateDetail().contains(QStringLiteral("0.3 秒内完成")))
        << station.dlg.LineStateDetail().toStdString();

    locker.Release();
    station.Settle();
    EXPECT_EQ(Waiting(station.record), 0);
    EXPECT_EQ(db.Value("SELECT count(*) FROM runs WHERE run_id = '" + ids[0] + "'").toInt(), 1);
    EXPECT_EQ(station.dlg.LineStateText(), "");
  }
}

// The server stops: the runs wait in the record and the status line says how many and why; once
// it is back they go, each exactly once, and the text is gone. What still waits at exit is counted,
// never called uploaded, and goes the next time.
TEST_F(LineWindow, RunsWaitWhileTheServerIsDownAndGoWhenItIsBack) {
  test::PrivateLineCluster cluster;
  ASSERT_TRUE(cluster.Ok());
  const std::optional<records::LineUrl> url = Url(cluster.Url());
  ASSERT_TRUE(url);
  Station station(dir.PathText("a.sqlite"));
  station.Record("station-a", url);
  station.dlg.show();
  station.OneUnit();
  station.Settle();
  EXPECT_EQ(station.dlg.LineStateText(), "");

  ASSERT_TRUE(cluster.Halt());
  station.OneUnit();
  station.OneUnit();
  station.Settle();
  EXPECT_EQ(Waiting(station.record), 2);
  EXPECT_EQ(station.dlg.LineStateText(), QStringLiteral("2 条记录待上传（线服务器无法连接）"));
  const QString detail = station.dlg.LineStateDetail();
  EXPECT_TRUE(detail.startsWith(QStringLiteral("无法连接线服务器 postgresql://"))) << detail.toStdString();
  EXPECT_TRUE(detail.contains(QStringLiteral("无法连接线服务器"))) << detail.toStdString();
  auto* label = station.dlg.findChild<QLabel*>(QStringLiteral("lineState"));
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->isVisible());
  EXPECT_TRUE(label->text().startsWith(QStringLiteral("2 条记录待上传"))) << label->text().toStdString();
  EXPECT_TRUE(label->toolTip().endsWith(detail)) << label->toolTip().toStdString();

  ASSERT_TRUE(cluster.Resume());
  station.Settle();
  EXPECT_EQ(station.dlg.LineStateText(), "");
  EXPECT_FALSE(label->isVisible());
  EXPECT_EQ(Waiting(station.record), 0);

  ASSERT_TRUE(cluster.Halt());
  station.OneUnit();
  station.Settle();
  const QString atExit = station.dlg.EndRecording();
  EXPECT_TRUE(atExit.startsWith(QStringLiteral("1 条记录尚未上传到线服务器"))) << atExit.toStdString();
  EXPECT_TRUE(atExit.contains(QString::fromStdString(station.record))) << atExit.toStdString();
  EXPECT_EQ(Waiting(station.record), 1);

  // The next start uploads it.
  ASSERT_TRUE(cluster.Resume());
  records::LineUploader next(station.record, *url);
  next.Flush();
  EXPECT_EQ(next.GetStatus().waiting, 0) << next.GetStatus().problem;
  records::LineServer server(*url);
  const std::vector<std::string> ids = LocalRunIds(station.record);
  ASSERT_EQ(ids.size(), 4u);
  for (const std::string& id : ids) {
    bool present = false;
    EXPECT_TRUE(server.HasRun(id, &present).Ok());
    EXPECT_TRUE(present) << id;
  }
  QVariant runs;
  ASSERT_TRUE(test::AdminExec(*url, QStringLiteral("SELECT count(*) FROM runs"), nullptr, &runs));
  EXPECT_EQ(runs.toInt(), 4);
}

// A line server that cannot be used is named in a few words at start, before any run waits; the
// server's own words are the tooltip.
TEST_F(LineWindow, UnusableServerIsNamedAtStart) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  records::LineUrl login = db.Url();
  login.user = "sondrix_login";  // must give a password, and there is none
  records::LineUrl missing = db.Url();
  missing.database = "no_such_database";
  ScratchLineDatabase bare(test::LineSetup::Bare);
  ASSERT_TRUE(bare.Ok());
  const struct {
    const char* name;
    std::optional<records::LineUrl> url;
    const char* says;
    const char* detail;
  } cases[] = {
      {"unreachable", Url("postgresql://postgres@127.0.0.1:1/line"), "线服务器无法连接", "无法连接线服务器"},
      {"login_refused", login, "线服务器拒绝登录", "拒绝登录："},
      {"no_database", missing, "线服务器上没有该数据库", "没有该数据库（"},
      {"not_initialised", bare.AdminUrl(), "线服务器尚未初始化（line init）", "尚未初始化：请线的管理员运行一次 sondrix-cli"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Station station(dir.PathText(std::string(c.name) + ".sqlite"));
    station.Record("station-a", c.url);
    station.Settle();
    EXPECT_EQ(station.dlg.LineStateText(), QString::fromUtf8(c.says));
    EXPECT_TRUE(station.dlg.LineStateDetail().contains(QString::fromUtf8(c.detail)))
        << station.dlg.LineStateDetail().toStdString();
  }
}

// A line URL that is refused (here: a password in it) is said in the status line without the
// password, and the station records locally; serial number 2 is not counted here instead.
TEST_F(LineWindow, RefusedLineUrlIsSaidAndRecordingStaysLocal) {
  const records::LineChoice choice =
      records::ChooseLineUrl(std::string("postgresql://op:s3cret@127.0.0.1:5432/line"), nullptr);
  ASSERT_FALSE(choice.url);
  Station station(dir.PathText("a.sqlite"));
  station.Record("station-a", choice.url, choice.error);
  station.dlg.SetLineSerials(std::make_shared<LinkLineSerials>(choice.url, choice.error, "station-a", false));
  station.Tick1();
  const QString text = station.dlg.LineStateText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("未使用线服务器：线服务器地址：含有密码"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("s3cret")));

  station.OneUnit();
  station.Settle();
  EXPECT_EQ(LocalRunIds(station.record).size(), 1u);
  EXPECT_EQ(Waiting(station.record), 0);  // queued for no server
}

// Two stations started from the same serial number, each pressing All Set with Auto Increase at
// the same time, unit after unit: every unit gets its own number, and the line records each once,
// as written, with its station and run.
TEST_F(LineWindow, AutoIncreaseTakesTheNumberFromTheLineAndTwoStationsNeverRepeatOne) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  constexpr int kUnits = 5;
  std::vector<std::unique_ptr<Station>> stations;
  for (const char* name : {"station-a", "station-b"}) {
    stations.push_back(std::make_unique<Station>(dir.PathText(std::string(name) + ".sqlite")));
    Station& s = *stations.back();
    s.Record(name, std::nullopt);
    s.dlg.SetLineSerials(std::make_shared<LinkLineSerials>(db.Url(), "", name, false));
    s.Tick1();
    s.Edit(kSerial2Field)->setText(QStringLiteral("AB-20261215#0000"));
    s.AutoIncrease(true);
  }
  std::set<std::string> issued;
  for (int unit = 0; unit < kUnits; ++unit) {
    for (auto& s : stations) Control<QPushButton>(s->client(), kAllSetButton)->click();  // both on their way
    for (auto& s : stations) {
      s->dlg.WaitIdleForTest();
      const std::string shown = s->Edit(kSerial2Field)->text().toStdString();
      EXPECT_EQ(s->SimSerial2(), shown);
      EXPECT_EQ(shown.rfind("AB-20261215#", 0), 0u) << shown;
      EXPECT_TRUE(issued.insert(shown).second) << shown << " issued twice";
      EXPECT_TRUE(s->dlg.StatusText().contains(QStringLiteral("All Set"))) << s->dlg.StatusText().toStdString();
    }
  }
  EXPECT_EQ(issued.size(), static_cast<std::size_t>(2 * kUnits));
  EXPECT_EQ(*issued.begin(), "AB-20261215#0001");
  EXPECT_EQ(*issued.rbegin(), "AB-20261215#0010");
  EXPECT_EQ(db.Value("SELECT count(DISTINCT serial) FROM serial_issues WHERE outcome = 'WRITTEN'").toInt(), 2 * kUnits);
  EXPECT_EQ(db.Value("SELECT count(*) FROM serial_issues").toInt(), 2 * kUnits);
  EXPECT_EQ(db.Value("SELECT count(*) FROM serial_issues WHERE run_id IS NULL").toInt(), 0);
  EXPECT_EQ(db.Value("SELECT count(DISTINCT station) FROM serial_issues").toInt(), 2);
}

// Serial number 2 that the line will not give: refused before anything is sent, said in the status
// line and a message; with --allow-reissue, the number issued before is written again.
TEST_F(LineWindow, RefusedSerialNumberSendsNothing) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  {
    records::LineServer other(db.Url());
    records::SerialIssue issue;
    ASSERT_TRUE(other.ClaimSerial("AB-20261215#0042", {"station-b", ""}, false, &issue).Ok());
  }
  const std::optional<records::LineUrl> unreachable = Url("postgresql://postgres@127.0.0.1:1/line");
  enum class Line { Shared, Unreachable, RefusedUrl };
  const struct {
    const char* name;
    Line line;
    bool allowReissue;
    bool autoIncrease;
    const char* says;  // part of the status line and the message; null: written
  } cases[] = {
      {"issued_before", Line::Shared, false, false, "序列号 AB-20261215#0042 已由工位 station-b 于 20"},
      {"issued_before_reissue_allowed", Line::Shared, true, false, nullptr},
      {"unreachable_auto_increase", Line::Unreachable, false, true, "线服务器未能发号，Auto Increase 不在本机计数"},
      {"unreachable_typed", Line::Unreachable, false, false, "线服务器未能核对序列号2：无法连接线服务器"},
      {"refused_url", Line::RefusedUrl, false, true, "线服务器地址无效，序列号2不在本机计数：line URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Station station(dir.PathText(std::string(c.name) + ".sqlite"));
    station.Record("station-a", std::nullopt);
    const std::optional<records::LineUrl> url = c.line == Line::Shared      ? std::optional(db.Url())
                                                : c.line == Line::Unreachable ? unreachable
                                                                              : std::nullopt;
    station.dlg.SetLineSerials(std::make_shared<LinkLineSerials>(
        url, c.line == Line::RefusedUrl ? "line URL: holds a password" : "", "station-a", c.allowReissue));
    station.Tick1();
    const std::string before = station.SimSerial2();
    station.Edit(kSerial2Field)->setText(QStringLiteral("AB-20261215#0042"));
    station.AutoIncrease(c.autoIncrease);
    station.TakeSets();
    Control<QPushButton>(station.client(), kAllSetButton)->click();
    station.dlg.WaitIdleForTest();
    const std::vector<std::string> sets = station.TakeSets();
    if (c.says) {
      EXPECT_EQ(sets, std::vector<std::string>{});
      EXPECT_EQ(station.SimSerial2(), before);
      EXPECT_TRUE(station.dlg.StatusText().contains(QString::fromUtf8(c.says))) << station.dlg.StatusText().toStdString();
      EXPECT_TRUE(station.dlg.StatusText().contains(QStringLiteral("未发送"))) << station.dlg.StatusText().toStdString();
      ASSERT_EQ(station.prompts.messages.size(), 1u);
      EXPECT_TRUE(station.prompts.messages[0].contains(QString::fromUtf8(c.says)))
          << station.prompts.messages[0].toStdString();
    } else {
      EXPECT_EQ(sets.size(), 14u);
      EXPECT_EQ(station.SimSerial2(), "AB-20261215#0042");
      EXPECT_TRUE(station.prompts.messages.empty());
    }
  }
  EXPECT_EQ(db.Value("SELECT count(*) FROM serial_issues WHERE reissue AND station = 'station-a'").toInt(), 1);
}

// A line server that takes the connection and never answers: All Set is refused once the line's
// bound has passed, naming the server, nothing is sent, and the link goes on polling the tester.
// (The bound itself is the desk's, tested with the desk; here the window must get its answer.)
TEST_F(LineWindow, SilentLineServerRefusesAllSetAndThePollingGoesOn) {
  test::SilentListener silent;
  ASSERT_NE(silent.Port(), 0);
  std::optional<records::LineUrl> url = Url("postgresql://sondrix@127.0.0.1:" + std::to_string(silent.Port()) + "/line");
  ASSERT_TRUE(url);
  url->timeoutMs = 300;
  Station station(dir.PathText("a.sqlite"));
  station.Record("station-a", std::nullopt);
  station.dlg.SetLineSerials(std::make_shared<LinkLineSerials>(url, "", "station-a", false));
  station.Tick1();
  const std::string before = station.SimSerial2();
  station.Edit(kSerial2Field)->setText(QStringLiteral("AB-20261215#0042"));
  station.AutoIncrease(true);
  station.TakeSets();
  Control<QPushButton>(station.client(), kAllSetButton)->click();
  station.dlg.WaitIdleForTest();

  EXPECT_EQ(station.TakeSets(), std::vector<std::string>{});
  EXPECT_EQ(station.SimSerial2(), before);
  const QString status = station.dlg.StatusText();
  EXPECT_TRUE(status.contains(QStringLiteral("没有答复"))) << status.toStdString();
  EXPECT_TRUE(status.contains(QString::fromStdString(url->Display()))) << status.toStdString();
  EXPECT_TRUE(status.contains(QStringLiteral("未发送"))) << status.toStdString();
  ASSERT_EQ(station.prompts.messages.size(), 1u);

  station.Readings(3);
  int raw = 0;
  for (const TracedCommand& c : TracedCommands(station.traceText.str())) raw += c.name == "GET_RAWDATA" ? 1 : 0;
  EXPECT_EQ(raw, 3);
}

// The program ends while All Set waits for a silent line server (the station's desk, as the
// program wires it): the link's stop ends the wait, so the link is not abandoned (the backend, the
// trace and the simulator's state stay the program's), and the line's thread is a step of the order.
TEST_F(LineWindow, ExitWhileAllSetWaitsForASilentLineKeepsTheLink) {
  test::SilentListener silent;
  ASSERT_NE(silent.Port(), 0);
  std::optional<records::LineUrl> url = Url("postgresql://sondrix@127.0.0.1:" + std::to_string(silent.Port()) + "/line");
  ASSERT_TRUE(url);
  url->timeoutMs = 3000;  // the wait (3.5 s) is beyond the link's own stop (2 s)
  Station station(dir.PathText("a.sqlite"));
  station.Record("station-a", url);
  const std::shared_ptr<LineSerialDesk> desk = station.dlg.Recorder()->LineSerials();
  ASSERT_TRUE(desk);
  station.dlg.SetLineSerials(std::make_shared<LinkLineSerials>(desk, ""));
  station.Tick1();
  station.AutoIncrease(true);
  Control<QPushButton>(station.client(), kAllSetButton)->click();
  // The unit is in its wait once the desk has its request.
  for (int i = 0; i < 1000 && desk->WaitIdle(std::chrono::milliseconds(0)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(desk->WaitIdle(std::chrono::milliseconds(0)));

  const StopOrder::Outcome& stopped = station.dlg.Shutdown();
  EXPECT_FALSE(stopped.Abandoned(kStopLink));
  const auto step = std::find_if(stopped.steps.begin(), stopped.steps.end(),
                                 [](const StopOrder::Done& d) { return d.name == kStopLineSerials; });
  ASSERT_NE(step, stopped.steps.end());
  EXPECT_TRUE(step->ran);
  EXPECT_FALSE(station.dlg.Recorder()->LineSerials());  // stopped: no desk is made again
}

// The station view on a line: its testers program units at once through the station's one line
// desk, and every unit gets a number of its own from the line, recorded once, as written, for its
// run.
TEST_F(LineWindow, StationViewTestersShareTheLineDeskAndNeverRepeatANumber) {
  ScratchLineDatabase db;
  ASSERT_TRUE(db.Ok());
  constexpr int kTesters = 3;
  constexpr int kUnits = 2 * kTesters;
  SimBackend sim({0, 1, 2});
  ChannelValues readings;
  readings.fill(500);
  for (std::size_t i = 0; i < sim.TesterCount(); ++i) sim.FixReadings(i, readings);
  MemoryParamFields fields;
  for (const ParamRow& row : ParamRows)
    fields.SetText(row.fieldId, row.kind == ParamKind::Text16 || row.kind == ParamKind::Text8 ? "X" : "1");
  fields.SetText(kSerial2Field, "SV-#0000");
  fields.SetChecked(kAutoIncreaseCheck, true);
  HubSetup setup;
  setup.mode = station::UnitMode::ProgramAndCheck;
  setup.paramsFile = dir.PathText("params.ini");
  ASSERT_TRUE(SaveParamFile(setup.paramsFile, fields).ok);
  RecordingSetup recording{dir.PathText("records.sqlite"), "station-a", "op"};
  recording.line = db.Url();
  StationRecorder recorder(recording);
  Prompts prompts;
  StationView view(sim, nullptr, &recorder, setup, prompts);
  view.ConnectionTimer().stop();
  view.ReadingTimer().stop();
  view.OnConnectionTick();
  view.Hub().WaitIdleForTest();
  // Each unit on the tester the operator names: two rounds on every tester.
  for (int u = 0; u < kUnits; ++u) (void)view.Hub().Scan(QStringLiteral("%1:C%2").arg(u % kTesters).arg(u));
  for (int i = 0; i < 300 && (view.Hub().AnyUnitRunning() || !view.Hub().Waiting().empty()); ++i) {
    view.OnReadingTick();
    view.Hub().WaitIdleForTest();
    if (i % 7 == 6) {
      view.OnConnectionTick();
      view.Hub().WaitIdleForTest();
    }
  }
  recorder.Writer()->Flush();
  const std::vector<records::Run> runs = test::RecordedRuns(recording.databasePath);
  ASSERT_EQ(runs.size(), static_cast<std::size_t>(kUnits));
  std::set<std::string> serials;
  for (const records::Run& r : runs) {
    EXPECT_EQ(r.serial2.rfind("SV-#", 0), 0u) << r.serial2;
    EXPECT_TRUE(serials.insert(r.serial2).second) << r.serial2 << " issued twice";
    EXPECT_EQ(db.Value("SELECT run_id::text FROM serial_issues WHERE serial = '" + r.serial2 + "' AND outcome = 'WRITTEN'")
                  .toString()
                  .toStdString(),
              r.runId);
  }
  EXPECT_EQ(db.Value("SELECT count(*) FROM serial_issues").toInt(), kUnits);
}

// The built program: a refused line URL is one line on standard error that never repeats the
// password, from the option or the environment. (--timeout 1 ends the run as a usage error right
// after, before any window opens.)
TEST(LineProgram, RefusedLineUrlIsOneLineWithoutThePassword) {
  const struct {
    const char* name;
    QStringList args;
    const char* environment;
    const char* says;
  } cases[] = {
      {"option", {"--line", "postgresql://op:s3cret@127.0.0.1/line"}, nullptr, "sondrix: line URL: holds a password"},
      {"environment", {}, "postgresql://op:s3cret@127.0.0.1/line", "sondrix: SONDRIX_LINE: line URL: holds a password"},
      {"bad_form", {"--line", "mysql://s3cret"}, nullptr, "sondrix: line URL: must start with postgresql://"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("SONDRIX_LINE"));
    // The messages expected are the English ones.
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_MESSAGES"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_GB.UTF-8"));
    if (c.environment) env.insert(QStringLiteral("SONDRIX_LINE"), QString::fromUtf8(c.environment));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(SONDRIX_GUI), QStringList(c.args) << QStringLiteral("--timeout") << QStringLiteral("1"));
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 2);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.says))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("recording stays local"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("s3cret"))) << err.toStdString();
  }
}

// Chinese by default: the same line says so in Chinese, still without the password.
TEST(LineProgram, RefusedLineUrlIsSaidInChineseByDefault) {
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("SONDRIX_LINE"));
  env.remove(QStringLiteral("LANG"));
  env.remove(QStringLiteral("LC_MESSAGES"));
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(SONDRIX_GUI), {QStringLiteral("--line"), QStringLiteral("postgresql://op:s3cret@127.0.0.1/line"),
                                             QStringLiteral("--timeout"), QStringLiteral("1")});
  ASSERT_TRUE(program.waitForFinished(60000));
  const QString err = QString::fromUtf8(program.readAllStandardError());
  EXPECT_TRUE(err.contains(QString::fromUtf8("sondrix: 线服务器地址："))) << err.toStdString();
  EXPECT_TRUE(err.contains(QString::fromUtf8("；记录只保存在本机\n"))) << err.toStdString();
  EXPECT_FALSE(err.contains(QStringLiteral("recording stays local"))) << err.toStdString();
  EXPECT_FALSE(err.contains(QStringLiteral("s3cret"))) << err.toStdString();
}

}  // namespace
}  // namespace sondrix::apptest
