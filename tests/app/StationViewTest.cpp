// The station view end to end on simulated testers: scan → (program) → judge → record, with one and
// with four testers on their own link threads; scans that wait; a tester unplugged mid-unit; the
// keys of the view; tiles that read as the record; and texts that fit at 1024 × 768.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <set>

#include "AppTestSupport.h"
#include "MemoryParamFields.h"
#include "ParamFile.h"
#include "ParamRows.h"
#include "Prompts.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "SimBackend.h"
#include "StationRecorder.h"
#include "StationView.h"
#include "TempDir.h"
#include "Translations.h"
#include "RecordedRuns.h"

namespace sondrix {
namespace {

CommandValue Same(std::int32_t v) {
  CommandValue c;
  c.numbers.assign(kPageChannels, v);
  return c;
}

class StationViewTest : public ::testing::Test {
 protected:
  void Make(std::vector<int> machines, HubSetup setup = {}) {
    sim = std::make_unique<SimBackend>(machines);
    for (std::size_t i = 0; i < sim->TesterCount(); ++i) {
      ASSERT_TRUE(sim->SetField(i, "THRESHOLDHIGH", Same(690)));
      ASSERT_TRUE(sim->SetField(i, "THRESHOLDLOW", Same(40)));
      ASSERT_TRUE(sim->SetField(i, "MASK", Same(0)));
      Readings(i, 500, std::nullopt);
    }
    recorder = std::make_unique<StationRecorder>(RecordingSetup{db, "line-1", "op"});
    view = std::make_unique<StationView>(*sim, nullptr, recorder.get(), std::move(setup), prompts);
    view->ConnectionTimer().stop();
    view->ReadingTimer().stop();
    Connect();
  }
  // Every reading at `value`, one channel at `odd` when given.
  void Readings(std::size_t i, std::uint16_t value, std::optional<std::pair<int, std::uint16_t>> odd) {
    ChannelValues v;
    v.fill(value);
    if (odd) v[static_cast<std::size_t>(odd->first)] = odd->second;
    sim->FixReadings(i, v);
  }
  void Connect() {
    view->OnConnectionTick();
    view->Hub().WaitIdleForTest();
  }
  // Ticks as the timers would until no unit runs and none waits (or `limit` reading ticks).
  void RunUnits(int limit = 200) {
    for (int i = 0; i < limit && (view->Hub().AnyUnitRunning() || !view->Hub().Waiting().empty()); ++i) {
      view->OnReadingTick();
      view->Hub().WaitIdleForTest();
      if (i % 7 == 6) Connect();
    }
  }
  void Scan(const QString& code) {
    view->ScanLine()->setText(code);
    QTest::keyClick(view->ScanLine(), Qt::Key_Return);
  }
  std::vector<records::Run> Saved() {
    recorder->Writer()->Flush();
    return test::RecordedRuns(db);
  }
  std::vector<StationHub::Tile> Shown() {
    std::vector<StationHub::Tile> tiles;
    for (const auto& t : view->Hub().Tiles())
      if (t.shown) tiles.push_back(t);
    return tiles;
  }

  test::TempDir dir;
  std::string db = dir.PathText("records.sqlite");
  apptest::AnsweringPrompts prompts;
  std::unique_ptr<SimBackend> sim;
  std::unique_ptr<StationRecorder> recorder;
  std::unique_ptr<StationView> view;
};

TEST_F(StationViewTest, CheckOnlyOneTesterRecordsTheSettledVerdictTheTileShows) {
  Make({0});
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].word, station::TileWord::Ready);
  Readings(0, 500, std::make_pair(5, 699));
  Scan(QStringLiteral("U-1"));
  EXPECT_EQ(Shown()[0].word, station::TileWord::Testing);
  RunUnits();
  const auto runs = Saved();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].verdict, records::RunVerdict::Fail);
  EXPECT_EQ(runs[0].unitCode, "U-1");
  const StationHub::Tile tile = Shown()[0];
  EXPECT_EQ(tile.word, station::WordOfRun(runs[0]));
  EXPECT_EQ(tile.code, "U-1");
  EXPECT_EQ(tile.failing, std::vector<std::string>{"CH05 699 > 690"});
  // The next unit passes; the tile follows the record again.
  Readings(0, 500, std::nullopt);
  Scan(QStringLiteral("U-2"));
  RunUnits();
  const auto after = Saved();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].verdict, records::RunVerdict::Pass);
  EXPECT_EQ(Shown()[0].word, station::TileWord::Pass);
  // The counts are the record's, asked after each save; Saved() let the writer answer.
  EXPECT_EQ(view->Hub().Today().units, 2);
  EXPECT_EQ(view->Hub().Today().firstPass, 1);
}

// A tester late at every 3rd answer: the unit is still judged (its polls are asked again), the
// tile says the tester needed retries, and the run keeps how many.
TEST_F(StationViewTest, LateTesterStillJudgesTheUnitAndTheTileAndRecordCountItsRetries) {
  Make({0});
  sim->SetRealTimeouts(false);
  sim->SetFaults(0, SimFaults{0, 3, 0});
  Scan(QStringLiteral("L-1"));
  RunUnits();
  const auto runs = Saved();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].verdict, records::RunVerdict::Pass);
  std::string retries;
  for (const records::RunEvent& e : runs[0].events)
    if (e.kind == records::kLinkRetries) retries = e.detail;
  ASSERT_FALSE(retries.empty());
  EXPECT_GT(std::stoi(retries), 0);
  EXPECT_EQ(Shown()[0].word, station::TileWord::Pass);
  EXPECT_EQ(Shown()[0].retries, "测试仪应答不稳定，已重试 " + retries + " 次");
}

class ProgramAndCheck : public StationViewTest, public ::testing::WithParamInterface<int> {};

TEST_P(ProgramAndCheck, EveryUnitRecordedOnceWithItsCodeAndADistinctSerial) {
  const int testers = GetParam();
  MemoryParamFields fields;
  for (const ParamRow& row : ParamRows) fields.SetText(row.fieldId, row.kind == ParamKind::Text16 || row.kind == ParamKind::Text8 ? "X" : "1");
  fields.SetText(kSerial2Field, "SN");
  const std::string file = dir.PathText("params.ini");
  ASSERT_TRUE(SaveParamFile(file, fields).ok);
  HubSetup setup;
  setup.mode = station::UnitMode::ProgramAndCheck;
  setup.paramsFile = file;
  std::vector<int> machines;
  for (int m = 0; m < testers; ++m) machines.push_back(m);
  Make(machines, setup);
  ASSERT_EQ(Shown().size(), static_cast<std::size_t>(testers));
  // In program mode the unit is the tester: each code goes on a tester plugged in that has had no
  // unit since, the newest first; the next round's testers are plugged in anew.
  const int units = 2 * testers;
  for (int u = 0; u < units; ++u) {
    if (u > 0 && u % testers == 0) {
      RunUnits();
      for (int m = 0; m < testers; ++m) sim->Unplug(static_cast<std::size_t>(m));
      Connect();  // the dead handle is noticed
      Connect();  // and the search finds nothing
      for (int m = 0; m < testers; ++m) sim->Replug(static_cast<std::size_t>(m));
      Connect();
    }
    Scan(QStringLiteral("C%1").arg(u));
    EXPECT_TRUE(view->MessageLabel()->text().isEmpty()) << view->MessageLabel()->text().toStdString();
  }
  RunUnits();
  EXPECT_TRUE(view->Hub().Waiting().empty());
  EXPECT_TRUE(view->QueueLabel()->text().isEmpty());
  const auto runs = Saved();
  ASSERT_EQ(runs.size(), static_cast<std::size_t>(units));
  std::set<std::string> codes, serials;
  for (const records::Run& r : runs) {
    EXPECT_EQ(r.verdict, records::RunVerdict::Pass) << r.serial1;
    EXPECT_EQ(r.serial1, r.unitCode);  // serial number 1 is the scanned code
    codes.insert(r.unitCode);
    EXPECT_FALSE(r.serial2.empty());
    serials.insert(r.serial2);
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events[0].kind, "params_written");
    EXPECT_TRUE(r.events[0].ok) << r.events[0].detail;
  }
  EXPECT_EQ(codes.size(), static_cast<std::size_t>(units));
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(units));
}

INSTANTIATE_TEST_SUITE_P(Testers, ProgramAndCheck, ::testing::Values(1, 4));

TEST_F(StationViewTest, NamedTesterAndEscCancelsTheWaitingScanButNeverCloses) {
  Make({0, 3});
  view->show();
  Scan(QStringLiteral("3:A"));
  Scan(QStringLiteral("3:B"));  // tester 3 is busy: waits
  ASSERT_EQ(view->Hub().Waiting().size(), 1u);
  QTest::keyClick(view->ScanLine(), Qt::Key_Escape);
  EXPECT_TRUE(view->Hub().Waiting().empty());
  EXPECT_TRUE(view->isVisible());
  QTest::keyClick(view.get(), Qt::Key_Escape);
  EXPECT_TRUE(view->isVisible());
  // Enter on an empty line starts nothing.
  QTest::keyClick(view->ScanLine(), Qt::Key_Return);
  EXPECT_TRUE(view->MessageLabel()->text().isEmpty());
  const auto tiles = Shown();
  EXPECT_EQ(tiles[0].word, station::TileWord::Ready);
  EXPECT_EQ(tiles[1].word, station::TileWord::Testing);
  EXPECT_EQ(tiles[1].code, "A");
  // A tester this station does not have is refused at once, in words.
  Scan(QStringLiteral("7:C"));
  EXPECT_FALSE(view->MessageLabel()->text().isEmpty()) << view->Hub().Waiting().size() << view->ScanLine()->text().toStdString();
  RunUnits();
  EXPECT_EQ(Saved().size(), 1u);
}

TEST_F(StationViewTest, TesterUnpluggedMidUnitEndsItsRunOnceWithoutVerdict) {
  Make({0, 1});
  Scan(QStringLiteral("0:P1"));
  Scan(QStringLiteral("TESTER-1"));
  Scan(QStringLiteral("P2"));
  view->OnReadingTick();
  view->Hub().WaitIdleForTest();
  sim->Unplug(0);
  RunUnits();
  const auto runs = Saved();
  ASSERT_EQ(runs.size(), 2u);
  int none = 0;
  for (const auto& r : runs) none += r.verdict == records::RunVerdict::None;
  EXPECT_EQ(none, 1);
  const auto tiles = Shown();
  EXPECT_EQ(tiles[0].word, station::TileWord::NoTester);
  EXPECT_EQ(tiles[0].problem, "插上测试仪 #0");
  EXPECT_EQ(tiles[1].word, station::TileWord::Pass);
  EXPECT_EQ(sim->Plugged(0), false);
  // Plugged again, the tester takes the next scan.
  sim->Replug(0);
  Connect();
  // Its tester answers again: the tile is ready for the next unit, the fault gone.
  EXPECT_EQ(Shown()[0].word, station::TileWord::Ready);
  EXPECT_EQ(Shown()[0].problem, "");
  Scan(QStringLiteral("0:P3"));
  RunUnits();
  EXPECT_EQ(Saved().size(), 3u);
  EXPECT_EQ(Shown()[0].word, station::TileWord::Pass);
}

TEST_F(StationViewTest, AScanWithoutAChoiceAsksAndANumberKeyAnswers) {
  Make({0, 1, 2, 3});
  Scan(QStringLiteral("F1"));
  EXPECT_TRUE(view->MessageLabel()->toolTip().contains(QStringLiteral("F1 放在哪台测试仪上"))) << view->MessageLabel()->toolTip().toStdString();
  EXPECT_FALSE(view->Hub().AnyUnitRunning());
  QTest::keyClick(view->ScanLine(), Qt::Key_2);
  EXPECT_TRUE(view->ScanLine()->text().isEmpty());
  EXPECT_TRUE(view->MessageLabel()->toolTip().isEmpty());
  RunUnits();
  const auto tiles = Shown();
  EXPECT_EQ(tiles[2].word, station::TileWord::Pass);
  EXPECT_EQ(tiles[2].code, "F1");
  for (int m : {0, 1, 3}) EXPECT_EQ(tiles[static_cast<std::size_t>(m)].word, station::TileWord::Ready) << m;
  // Scanned again, it goes back to the tester it was on, and another tester is refused for it.
  Scan(QStringLiteral("0:F1"));
  EXPECT_TRUE(view->MessageLabel()->toolTip().contains(QStringLiteral("#2"))) << view->MessageLabel()->toolTip().toStdString();
  Scan(QStringLiteral("F1"));
  EXPECT_TRUE(view->Hub().AnyUnitRunning());
  RunUnits();
  EXPECT_EQ(Saved().size(), 2u);
}

TEST_F(StationViewTest, TabEndsAScanAsEnterDoes) {
  Make({0, 1, 2, 3});
  view->ScanLine()->setText(QStringLiteral("0:T1"));
  QTest::keyClick(view->ScanLine(), Qt::Key_Tab);
  EXPECT_TRUE(view->ScanLine()->text().isEmpty());
  EXPECT_EQ(view->Hub().RunningCount(), 1);
  // What a scanner typed at once, ended by Tab and CR LF: two scans, not one code.
  EXPECT_EQ(view->Hub().Scan(QStringLiteral("2:T2\t3:T3\r\n")), QString());
  EXPECT_EQ(view->Hub().RunningCount(), 3);
  // A GS1 code: the scanner sends its group separator as Ctrl+], which the line keeps.
  QTest::keyClicks(view->ScanLine(), QStringLiteral("1:(01)12"));
  QTest::keyClick(view->ScanLine(), Qt::Key_BracketRight, Qt::ControlModifier);
  QTest::keyClicks(view->ScanLine(), QStringLiteral("(21)9"));
  QTest::keyClick(view->ScanLine(), Qt::Key_Tab);
  EXPECT_EQ(view->Hub().RunningCount(), 4);
  RunUnits();
  std::set<std::string> codes;
  for (const records::Run& r : Saved()) codes.insert(r.unitCode);
  EXPECT_EQ(codes, (std::set<std::string>{"T1", "T2", "T3", "(01)12\x1D(21)9"}));
  view->Refresh();
  EXPECT_TRUE(view->TilesWidget()->Tiles()[1].head.contains(QStringLiteral("(01)12\u241D(21)9")))
      << view->TilesWidget()->Tiles()[1].head.toStdString();
}

TEST_F(StationViewTest, ClosingWithUnitsRunningOrScansWaitingAsksFirst) {
  Make({0});
  view->show();
  Scan(QStringLiteral("A1"));  // one tester: no choice needed
  Scan(QStringLiteral("A2"));  // waits for it
  ASSERT_EQ(view->Hub().RunningCount(), 1);
  ASSERT_EQ(view->Hub().Waiting().size(), 1u);
  prompts.confirm = false;
  EXPECT_FALSE(view->close());
  EXPECT_TRUE(view->isVisible());
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_TRUE(prompts.questions[0].contains(QStringLiteral("1 件产品正在测试，1 个扫描在等待测试仪"))) << prompts.questions[0].toStdString();
  RunUnits();
  EXPECT_TRUE(view->close());  // nothing left: no question
  EXPECT_EQ(prompts.questions.size(), 1u);
}

TEST_F(StationViewTest, ProgramModeRefusesACodeTooLongForSerialNumber1AndSendsNothing) {
  MemoryParamFields fields;
  for (const ParamRow& row : ParamRows) fields.SetText(row.fieldId, row.kind == ParamKind::Text16 || row.kind == ParamKind::Text8 ? "X" : "1");
  const std::string file = dir.PathText("params.ini");
  ASSERT_TRUE(SaveParamFile(file, fields).ok);
  HubSetup setup;
  setup.mode = station::UnitMode::ProgramAndCheck;
  setup.paramsFile = file;
  Make({0}, setup);
  const auto before = sim->Field(0, "SERIAL_1");
  Scan(QStringLiteral("P-ABCDEFGHIJKLMNOPQ"));
  EXPECT_TRUE(view->MessageLabel()->toolTip().contains(QStringLiteral("写不进序列号 1"))) << view->MessageLabel()->toolTip().toStdString();
  RunUnits();
  EXPECT_FALSE(view->Hub().AnyUnitRunning());
  EXPECT_TRUE(Saved().empty());
  EXPECT_EQ(sim->Field(0, "SERIAL_1"), before);
}

TEST_F(StationViewTest, AUnitNobodyJudgedCountsApartAndNotAsAFailure) {
  Make({0, 1});
  sim->SetRealTimeouts(false);
  sim->SetMuted(1, true);
  Scan(QStringLiteral("0:G1"));
  Scan(QStringLiteral("1:M1"));  // its tester does not answer: no limits, no verdict
  RunUnits();
  ASSERT_EQ(Saved().size(), 2u);
  view->Refresh();
  const QString counts = view->CountsLabel()->toolTip();
  EXPECT_TRUE(counts.contains(QStringLiteral("今日 2 件：PASS 1，FAIL 0，未判定 1，直通率 100.0%"))) << counts.toStdString();
  const auto tiles = Shown();
  EXPECT_EQ(tiles[1].problem, "测试仪 #1 不应答：检查连接线，然后重新扫描");
  EXPECT_EQ(tiles[1].today.notJudged, 1);
  EXPECT_EQ(tiles[1].today.failed, 0);
  EXPECT_EQ(tiles[0].today.passed, 1);
}

TEST_F(StationViewTest, AMessageAboutAUnitGoesWhenThatUnitMovesOnAndOldVerdictsShowTheirAge) {
  HubSetup setup;
  setup.staleAfterMs = 0;  // every verdict is old at once
  Make({0, 1}, setup);
  Scan(QStringLiteral("0:K4-D1"));
  Scan(QStringLiteral("0:K4-D1"));
  EXPECT_TRUE(view->MessageLabel()->toolTip().contains(QStringLiteral("K4-D1 已在测试或等待中")))
      << view->MessageLabel()->toolTip().toStdString();
  view->Refresh();
  EXPECT_FALSE(view->MessageLabel()->toolTip().isEmpty());  // nothing has changed for K4-D1 yet
  RunUnits();
  view->Refresh();
  EXPECT_TRUE(view->MessageLabel()->toolTip().isEmpty()) << view->MessageLabel()->toolTip().toStdString();
  const TileContent& shown = view->TilesWidget()->Tiles()[0];
  EXPECT_EQ(shown.word, QStringLiteral("PASS"));
  ASSERT_FALSE(shown.lines.isEmpty());
  EXPECT_TRUE(shown.lines[0].endsWith(QStringLiteral("秒前"))) << shown.lines[0].toStdString();
  EXPECT_TRUE(shown.stale);
  EXPECT_FALSE(view->TilesWidget()->Tiles()[1].stale);  // no verdict on it
}

TEST_F(StationViewTest, ASilentTesterSaysWhatToDoBeforeAnyUnit) {
  Make({0, 1});
  sim->SetRealTimeouts(false);
  sim->SetMuted(1, true);
  Connect();
  Connect();
  const auto tiles = Shown();
  EXPECT_EQ(tiles[1].word, station::TileWord::NoAnswer);
  EXPECT_EQ(tiles[1].problem, "测试仪 #1 不应答：检查连接线，然后重新扫描");
  EXPECT_EQ(tiles[0].problem, "");
}

class MenuOpenedStationView : public apptest::SimDialogTest {};

TEST_F(MenuOpenedStationView, TakesScansWhileTheDialogIsModalAndTheDialogLivesOn) {
  // As the program runs it: the main dialog application-modal (exec), the view opened from its menu.
  dlg.setWindowModality(Qt::ApplicationModal);
  dlg.show();
  TriggerMenu("stationView");
  StationView* view = dlg.StationViewWindow();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(dlg.isMinimized());
  view->ConnectionTimer().stop();
  view->ReadingTimer().stop();
  view->OnConnectionTick();
  view->Hub().WaitIdleForTest();
  view->ScanLine()->setFocus();
  // Through the window system, as a scanner's keys come: a window the modal dialog blocks gets none.
  for (char c : std::string("0:K1")) QTest::keyClick(view->windowHandle(), c);
  EXPECT_EQ(view->ScanLine()->text(), QStringLiteral("0:K1"));
  QTest::keyClick(view->windowHandle(), Qt::Key_Return);
  EXPECT_TRUE(view->ScanLine()->text().isEmpty());
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), 0);
  // K1 is under test: closing asks; the operator says yes.
  prompts.confirm = true;
  EXPECT_TRUE(view->close());
  EXPECT_EQ(prompts.questions.size(), 1u);
  QApplication::processEvents();
  EXPECT_EQ(dlg.StationViewWindow(), nullptr);
  EXPECT_FALSE(dlg.isMinimized()) << dlg.windowState().toInt();
  EXPECT_TRUE(dlg.isVisible());
}

TEST(TileColoursTest, AnOldVerdictIsGreyedAtSevenToOne) {
  EXPECT_GE(ContrastRatio(StaleColours().background, StaleColours().text), 7.0);
  for (auto w : {station::TileWord::Pass, station::TileWord::Fail, station::TileWord::Ready})
    EXPECT_NE(StaleColours().background, ColoursOf(w).background);
}

TEST(TileColoursTest, EveryWordAtLeastSevenToOne) {
  for (auto w : {station::TileWord::Ready, station::TileWord::Testing, station::TileWord::Pass,
                 station::TileWord::Fail, station::TileWord::NoTester, station::TileWord::NoAnswer,
                 station::TileWord::NotRecorded}) {
    const TileColours c = ColoursOf(w);
    EXPECT_GE(ContrastRatio(c.background, c.text), 7.0) << station::WordText(w);
  }
  EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
}

// At 1024 × 768, in Chinese and in English, with 1 to 8 testers: the word fills at least a quarter of
// its tile's height and fits its width, and the texts above and below the tiles fit the window.
TEST_F(StationViewTest, TextsFitAt1024x768InBothLanguages) {
  for (const bool english : {false, true}) {
    std::unique_ptr<Translations> tr;
    if (english) {
      tr = std::make_unique<Translations>(Language::English, Translations::QtTexts::Without);
      ASSERT_TRUE(tr->Install());
      tr->HookQtFreeTexts();
    }
    for (int n : {1, 4, 8}) {
      std::vector<int> machines;
      for (int m = 0; m < n; ++m) machines.push_back(m);
      view.reset();
      Make(machines);
      for (int u = 0; u < n + 3; ++u) Scan(QStringLiteral("LONGCODE-2026-12-15-%1").arg(u));
      view->resize(1024, 768);
      view->show();
      QApplication::processEvents();
      for (QLabel* label : view->Labels()) {
        if (label->text().isEmpty()) continue;
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->contentsRect().width())
            << label->text().toStdString() << " english=" << english << " n=" << n;
      }
      const auto rects = TileRects(view->TilesWidget()->rect(), n);
      ASSERT_EQ(rects.size(), static_cast<std::size_t>(n));
      for (auto w : {station::TileWord::Ready, station::TileWord::Testing, station::TileWord::Pass,
                     station::TileWord::Fail, station::TileWord::NoTester, station::TileWord::NoAnswer,
                     station::TileWord::NotRecorded}) {
        TileContent c;
        c.kind = w;
        c.word = QString::fromStdString(station::WordText(w));
        c.head = QStringLiteral("#7  LONGCODE-2026-12-15  SN20261215#0001");
        const TileFit fit = FitTile(rects[0], c, view->TilesWidget()->font());
        // A quarter of the tile's height at least; "NOT JUDGED", twice as long as PASS, is bounded by the
        // tile's width instead, and still a fifth.
        const int share = english && w == station::TileWord::NotRecorded ? 5 : 4;
        EXPECT_GE(fit.wordFont.pixelSize() * share, rects[0].height()) << c.word.toStdString() << " n=" << n;
        EXPECT_LE(QFontMetrics(fit.wordFont).horizontalAdvance(c.word), fit.wordRect.width()) << c.word.toStdString();
        EXPECT_LE(fit.wordRect.bottom(), rects[0].bottom());
      }
      view->close();
    }
  }
}

}  // namespace
}  // namespace sondrix
