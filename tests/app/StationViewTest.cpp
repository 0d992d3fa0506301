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
  Prompts prompts;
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
  const int units = 2 * testers;
  for (int u = 0; u < units; ++u) Scan(QStringLiteral("C%1").arg(u));
  // Every tester took one; the rest wait, and are shown waiting.
  EXPECT_EQ(view->Hub().Waiting().size(), static_cast<std::size_t>(units - testers));
  EXPECT_TRUE(view->QueueLabel()->toolTip().contains(QStringLiteral("C%1").arg(units - 1)));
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
  Scan(QStringLiteral("P1"));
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
  EXPECT_EQ(tiles[1].word, station::TileWord::Pass);
  EXPECT_EQ(sim->Plugged(0), false);
  // Plugged again, the tester takes the next scan.
  sim->Replug(0);
  Connect();
  Scan(QStringLiteral("P3"));
  RunUnits();
  EXPECT_EQ(Saved().size(), 3u);
  EXPECT_EQ(Shown()[0].word, station::TileWord::Pass);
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
        EXPECT_GE(fit.wordFont.pixelSize() * 4, rects[0].height()) << c.word.toStdString() << " n=" << n;
        EXPECT_LE(QFontMetrics(fit.wordFont).horizontalAdvance(c.word), fit.wordRect.width()) << c.word.toStdString();
        EXPECT_LE(fit.wordRect.bottom(), rects[0].bottom());
      }
      view->close();
    }
  }
}

}  // namespace
}  // namespace sondrix
