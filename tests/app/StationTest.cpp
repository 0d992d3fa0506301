// The station's work as the window and sondrix-cli share it, end to end against simulated testers:
// one serial sequence on one record file across the window's restarts and the command line, a
// reissue refused naming the unit that got the number, and one verdict: a change of limits in a
// run ends it, and what is recorded is what the records window shows.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "CliRun.h"
#include "ConfigText.h"
#include "ParamFile.h"
#include "ParamRows.h"
#include "PrivateProfile.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "RecordsWindow.h"
#include "RunEvents.h"
#include "RunTracker.h"
#include "StationRecorder.h"
#include "TempDir.h"
#include "RecordedRuns.h"

namespace sondrix::apptest {
namespace {

// A parameter file with all fourteen keys, as the panel saves one.
std::string ParamFileText(const std::string& serial2) {
  std::string text = "[PARAMETER]\r\n";
  for (const ParamRow& row : ParamRows) {
    std::string value;
    if (row.param == Param::Serial1) value = "SN1-0007";
    if (row.param == Param::Serial2) value = serial2;
    if (row.kind == ParamKind::Check) value = "0";
    text += std::string(row.Key()) + "=" + value + "\r\n";
  }
  return text;
}

class StationTest : public ::testing::Test {
 protected:
  StationTest() {
    sim.SetRealTimeouts(false);
    std::ofstream(paramFile, std::ios::binary) << ParamFileText("AB-20261215#0041");
  }

  // A window as the program opens one: recording into `db`, its timers left to the test.
  std::unique_ptr<CSondrixDlg> OpenWindow(const std::string& station = "line-3", bool allowReissue = false) {
    auto dlg = std::make_unique<CSondrixDlg>(sim, nullptr);
    dlg->Timer1().stop();
    dlg->Timer2().stop();
    dlg->SetPrompts(&prompts);
    RecordingSetup setup{db, station, "li"};
    setup.allowReissue = allowReissue;
    dlg->SetRecorder(std::make_unique<StationRecorder>(setup));
    dlg->OnTimer1Tick();
    dlg->WaitIdleForTest();
    EXPECT_FALSE(dlg->Disconnected());
    return dlg;
  }
  void Trigger(CSondrixDlg& dlg, const char* id) {
    QAction* action = dlg.MenuBar()->findChild<QAction*>(QLatin1String(id));
    ASSERT_NE(action, nullptr) << id;
    action->trigger();
    dlg.WaitIdleForTest();
  }
  void LoadParams(CSondrixDlg& dlg) {
    prompts.openPath = QString::fromStdString(paramFile);
    Trigger(dlg, "32775");
  }
  void AllSet(CSondrixDlg& dlg) {
    Control<QAbstractButton>(dlg.Client(), kAllSetButton)->click();
    dlg.WaitIdleForTest();
  }
  void Readings(CSondrixDlg& dlg, int n) {
    for (int i = 0; i < n; ++i) {
      dlg.OnTimer2Tick();
      dlg.WaitIdleForTest();
    }
  }
  std::string TesterSerial() const {
    const auto value = sim.Field(0, "SERIAL_2");
    return value && !value->texts.empty() ? value->texts[0] : "<none>";
  }
  std::string FileSerial() const {
    std::ifstream in(paramFile, std::ios::binary);
    return PrivateProfile::Parse(std::string(std::istreambuf_iterator<char>(in), {})).Get(kParamSection, "GET_SERIAL_2");
  }
  // sondrix-cli on its own simulated tester, recording into the same file.
  cli::test::RunResult Cli(const std::string& name, const cli::Args& args) {
    std::ostringstream out, err;
    cli::GlobalOptions options;
    options.records = db;
    options.station = "line-9";
    auto backend = std::make_unique<SimBackend>(std::vector<int>{0});
    backend->SetRealTimeouts(false);
    cli::CliContext ctx(options, out, err, std::move(backend));
    const int status = cli::test::Dispatch(ctx, name, args);
    return {ctx.Finish(status), out.str(), err.str()};
  }
  std::vector<records::Run> Saved() {
    return test::RecordedRuns(db);
  }

  test::TempDir dir;
  std::string db = dir.PathText("records.sqlite");
  std::string paramFile = dir.PathText("params.ini");
  SimBackend sim{{0}};
  AnsweringPrompts prompts;
};

TEST_F(StationTest, TheWindowAndTheCommandLineContinueOneSerialSequenceAcrossRestarts) {
  std::vector<std::string> issued;
  {
    std::unique_ptr<CSondrixDlg> dlg = OpenWindow();
    LoadParams(*dlg);
    Control<QCheckBox>(dlg->Client(), kAutoIncreaseCheck)->setChecked(true);
    for (int unit = 0; unit < 2; ++unit) {
      AllSet(*dlg);
      issued.push_back(TesterSerial());
      EXPECT_EQ(FileSerial(), issued.back()) << "the parameter file keeps the number for the next unit";
    }
    EXPECT_EQ(dlg->EndRecording(), "");
  }
  {
    // Restarted: the same parameter file, Auto Increase ticked again.
    std::unique_ptr<CSondrixDlg> dlg = OpenWindow();
    LoadParams(*dlg);
    Control<QCheckBox>(dlg->Client(), kAutoIncreaseCheck)->setChecked(true);
    AllSet(*dlg);
    issued.push_back(TesterSerial());
    EXPECT_EQ(dlg->EndRecording(), "");
  }
  const cli::test::RunResult r = Cli("params", {"write", paramFile, "--auto-increase"});
  ASSERT_EQ(r.status, cli::kExitOk) << r.err;
  issued.push_back(FileSerial());
  const std::vector<std::string> expected = {"AB-20261215#0042", "AB-20261215#0043", "AB-20261215#0044",
                                             "AB-20261215#0045"};
  EXPECT_EQ(issued, expected);
  EXPECT_NE(r.out.find("AB-20261215#0045"), std::string::npos) << r.out;

  // The parameter file set back to an earlier number cannot bring a number back either.
  std::ofstream(paramFile, std::ios::binary | std::ios::trunc) << ParamFileText("AB-20261215#0041");
  std::unique_ptr<CSondrixDlg> dlg = OpenWindow();
  LoadParams(*dlg);
  Control<QCheckBox>(dlg->Client(), kAutoIncreaseCheck)->setChecked(true);
  AllSet(*dlg);
  EXPECT_EQ(TesterSerial(), "AB-20261215#0046");
}

TEST_F(StationTest, AReissueIsRefusedNamingTheUnitThatGotTheNumberUnlessAllowed) {
  {
    std::unique_ptr<CSondrixDlg> dlg = OpenWindow("line-3");
    LoadParams(*dlg);
    AllSet(*dlg);  // without Auto Increase: AB-20261215#0041 as the file has it
    ASSERT_EQ(TesterSerial(), "AB-20261215#0041");
    dlg->EndRecording();
  }
  sim.SetField(0, "SERIAL_2", CommandValue{{}, {"blank"}});
  const cli::test::RunResult r = Cli("params", {"write", paramFile});
  EXPECT_EQ(r.status, cli::kExitNoTester);
  EXPECT_NE(r.err.find("AB-20261215#0041"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line-3"), std::string::npos) << r.err;  // the station of the unit that has it
  EXPECT_NE(r.err.find("SN1-0007"), std::string::npos) << r.err;  // and its serial number 1

  // The window refuses the same in a message box and sends nothing.
  std::unique_ptr<CSondrixDlg> dlg = OpenWindow("line-5");
  LoadParams(*dlg);
  prompts.messages.clear();
  AllSet(*dlg);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].contains(QStringLiteral("line-3"))) << prompts.messages[0].toStdString();
  EXPECT_EQ(TesterSerial(), "blank");
  dlg->EndRecording();
  dlg.reset();

  std::unique_ptr<CSondrixDlg> allowed = OpenWindow("line-5", true);
  LoadParams(*allowed);
  AllSet(*allowed);
  EXPECT_EQ(TesterSerial(), "AB-20261215#0041");
}

TEST_F(StationTest, AChangeOfLimitsEndsTheRunAndTheRecordShowsWhatTheWindowShowed) {
  std::unique_ptr<CSondrixDlg> dlg = OpenWindow();
  Readings(*dlg, records::kSettleCount);
  Trigger(*dlg, "records");
  RecordsWindow* window = dlg->Records();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->VerdictLabel()->text(), "PASS");
  const std::string firstRun = dlg->Recorder()->Tracker().Current()->runId;

  // A configuration with upper limits just under the readings (which lie around the reference
  // values), loaded mid-run.
  const PageSetting before = PageTable[0];
  PageTableType pages;
  ApplyPageDefaults(pages);
  pages[0] = before;
  for (int ch = 0; ch < kPageChannels; ++ch) pages[0].ThresholdHigh[ch] = before.RefData[ch] - 50;
  prompts.openPath = QString::fromStdString(dir.PathText("tight.ini"));
  std::ofstream(dir.PathText("tight.ini"), std::ios::binary) << test::CurrentFormatText(1, 1, pages);
  Trigger(*dlg, "32771");
  Readings(*dlg, records::kSettleCount);
  ASSERT_NE(dlg->Recorder()->Tracker().Current(), nullptr);
  EXPECT_NE(dlg->Recorder()->Tracker().Current()->runId, firstRun);
  EXPECT_EQ(window->VerdictLabel()->text(), "FAIL");
  const QString shown = window->VerdictLabel()->text();

  sim.Unplug(0);
  dlg->OnTimer1Tick();
  dlg->WaitIdleForTest();
  EXPECT_EQ(dlg->EndRecording(), "");
  const std::vector<records::Run> runs = Saved();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].runId, firstRun);
  EXPECT_EQ(runs[0].verdict, records::RunVerdict::Pass);
  EXPECT_EQ(runs[0].channels[0].high, before.ThresholdHigh[0]);  // judged against the limits it records
  EXPECT_EQ(runs[1].verdict, records::RunVerdict::Fail);
  EXPECT_EQ(QString::fromLatin1(records::VerdictName(runs[1].verdict)), shown);
  EXPECT_EQ(runs[1].channels[0].high, before.RefData[0] - 50);
  EXPECT_EQ(runs[1].serial1, runs[0].serial1);  // the same unit
  // The load and the page write that brought the new limits open the new run.
  std::vector<std::string> kinds;
  for (const records::RunEvent& e : runs[1].events) kinds.push_back(e.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{records::kLimitsChanged, records::kConfigLoaded, records::kPageWritten}));
  EXPECT_TRUE(runs[0].events.empty());
}

// The window's run against a tester late at every 3rd answer: judged all the same, and saved with
// the retries it needed, both while the tester stays and when the program ends with it.
TEST_F(StationTest, AWindowRunKeepsTheRetriesItsTesterNeeded) {
  for (const bool unplug : {true, false}) {
    SCOPED_TRACE(unplug ? "tester unplugged" : "program ends");
    std::filesystem::remove(db);
    sim.Replug(0);
    std::unique_ptr<CSondrixDlg> dlg = OpenWindow();
    sim.SetFaults(0, SimFaults{0, 3, 0});
    Readings(*dlg, 2 * records::kSettleCount);
    const long long retries = dlg->Link().Retries();
    EXPECT_GT(retries, 0);
    if (unplug) {
      sim.Unplug(0);
      dlg->OnTimer1Tick();
      dlg->WaitIdleForTest();
    }
    EXPECT_EQ(dlg->EndRecording(), "");
    sim.SetFaults(0, {});
    const std::vector<records::Run> runs = Saved();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].verdict, records::RunVerdict::Pass);
    std::string kept;
    for (const records::RunEvent& e : runs[0].events)
      if (e.kind == records::kLinkRetries) kept = e.detail;
    EXPECT_EQ(kept, std::to_string(retries));
  }
}

}  // namespace
}  // namespace sondrix::apptest
