// The statistics tab: capability table with Cpk bands, the histogram of the selected channel, and
// reads that finish late or fail. Reads run through a launcher the test controls, so nothing
// sleeps: a job runs when the test says, and its result arrives with the next event delivery.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <cstdio>
#include <QTableWidget>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "RecordStore.h"
#include "StatsPlots.h"
#include "TempDir.h"
#include "StatsTab.h"

using namespace sondrix;
using namespace sondrix::stats;

namespace {

constexpr std::int64_t kT0 = 1796083200000;

// Channel k of each run alternates 700 - d and 700 + d (d per channel): moving ranges 2d, so the
// within sd is 2d / 1.128 and, against 600..800, Cpk = 100 * 1.128 / (6 d) = 18.8 / d.
//   ch0 d = 20 -> 0.94 (red), ch1 d = 15 -> 1.25 (amber), ch2 d = 5 -> 3.76 (green),
//   ch3 d = 0 -> constant, no Cpk; ch4..31 masked.
std::vector<records::Run> Lot(int runs, std::int32_t high = 800) {
  const int spread[] = {20, 15, 5, 0};
  std::vector<records::Run> out;
  for (int i = 0; i < runs; ++i) {
    records::Run r;
    r.startedMs = kT0 + i * 60000;
    r.serial2 = "S" + std::to_string(i);
    r.verdict = records::RunVerdict::Pass;
    for (int k = 0; k < kChannels; ++k) {
      auto& c = r.channels[static_cast<std::size_t>(k)];
      c.ch = k;
      c.masked = k >= 4;
      c.low = 600;
      c.high = high;
      c.ref = 700;
      c.result = c.masked ? records::ChannelResult::Masked : records::ChannelResult::Pass;
      if (!c.masked) c.reading = 700 + (i % 2 == 0 ? -spread[k] : spread[k]);
    }
    out.push_back(r);
  }
  return out;
}

StatsTab::RunSource SourceOf(std::shared_ptr<std::vector<records::Run>> runs) {
  return [runs](const std::function<void(const records::Run&)>& each, std::string&) {
    for (const auto& r : *runs) each(r);
    return true;
  };
}

// Holds jobs until the test runs them.
struct Deferred {
  std::deque<std::pair<StatsTab::Job, StatsTab::Done>> jobs;
  StatsTab::Launcher Launcher() {
    return [this](StatsTab::Job job, StatsTab::Done done) { jobs.emplace_back(std::move(job), std::move(done)); };
  }
  // Runs the oldest job and delivers its result.
  void RunOne() {
    ASSERT_FALSE(jobs.empty());
    auto [job, done] = std::move(jobs.front());
    jobs.pop_front();
    StatsTab::Loaded loaded = job();
    done(loaded);
    QCoreApplication::processEvents();
  }
  void RunAll() {
    while (!jobs.empty()) RunOne();
  }
};

QTableWidget* Table(StatsTab& tab) { return tab.findChild<QTableWidget*>(QStringLiteral("statsTable")); }
QString Cell(StatsTab& tab, int row, int col) {
  auto* item = Table(tab)->item(row, col);
  return item ? item->text() : QString();
}

TEST(StatsTab, CpkCellsCarryTheirBandColour) {
  Deferred d;
  StatsTab tab(SourceOf(std::make_shared<std::vector<records::Run>>(Lot(40))), d.Launcher());
  tab.resize(1000, 700);
  tab.Refresh();
  d.RunAll();
  ASSERT_EQ(tab.Report().groups.size(), 1u);

  struct Row {
    int ch;
    const char* cpk;
    CpkBand band;
  };
  const Row rows[] = {{0, "0.94", CpkBand::Poor}, {1, "1.25", CpkBand::Marginal}, {2, "3.76", CpkBand::Capable}};
  for (const Row& r : rows) {
    EXPECT_EQ(Cell(tab, r.ch, 10), QString::fromLatin1(r.cpk)) << r.ch;
    EXPECT_EQ(Table(tab)->item(r.ch, 10)->background().color(), BandColor(r.band)) << r.ch;
  }
  // Constant readings: no Cpk, no colour, and the reason in the last column.
  EXPECT_EQ(Cell(tab, 3, 10), QStringLiteral("—"));
  EXPECT_EQ(Table(tab)->item(3, 10)->background().style(), Qt::NoBrush);
  EXPECT_TRUE(Cell(tab, 3, 16).contains(QStringLiteral("标准差为 0")));
  // Masked channels are listed as such.
  EXPECT_EQ(Cell(tab, 4, 16), QStringLiteral("屏蔽"));
  EXPECT_EQ(Table(tab)->rowCount(), 32);
}

TEST(StatsTab, ItsOwnWorkerReadsOffTheWindowsThreadAndTheResultArrivesThroughTheEventLoop) {
  auto runs = std::make_shared<std::vector<records::Run>>(Lot(40));
  const std::thread::id window = std::this_thread::get_id();
  auto readOn = std::make_shared<std::vector<std::thread::id>>();
  auto mutex = std::make_shared<std::mutex>();
  StatsTab::RunSource source = [runs, readOn, mutex](const std::function<void(const records::Run&)>& each, std::string&) {
    {
      std::lock_guard lock(*mutex);
      readOn->push_back(std::this_thread::get_id());
    }
    for (const auto& r : *runs) each(r);
    return true;
  };
  StatsTab tab(source);
  tab.Refresh();
  EXPECT_TRUE(tab.Report().groups.empty());  // nothing arrives until the event loop runs
  for (int i = 0; i < 1000 && tab.Report().groups.empty(); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(tab.Report().groups.size(), 1u);
  std::lock_guard lock(*mutex);
  ASSERT_FALSE(readOn->empty());
  for (const std::thread::id id : *readOn) EXPECT_NE(id, window);
}

TEST(StatsTab, HistogramFollowsTheSelectedChannel) {
  Deferred d;
  StatsTab tab(SourceOf(std::make_shared<std::vector<records::Run>>(Lot(40))), d.Launcher());
  tab.resize(1000, 700);
  tab.Refresh();
  d.RunOne();  // the statistics
  // The channel with the lowest Cpk is selected first and its readings are read.
  EXPECT_EQ(tab.SelectedChannel(), 0);
  ASSERT_EQ(d.jobs.size(), 1u);
  d.RunOne();
  const QImage first = tab.grab().toImage();

  // Choosing channel 2, then channel 1 before channel 2's read is done: the late result for
  // channel 2 is not shown; channel 1 is read and shown.
  Table(tab)->selectRow(2);
  Table(tab)->selectRow(1);
  EXPECT_EQ(tab.SelectedChannel(), 1);
  d.RunOne();                     // channel 2's read ends: stale, channel 1 is read next
  ASSERT_EQ(d.jobs.size(), 1u);
  d.RunOne();
  EXPECT_TRUE(d.jobs.empty());
  const QImage second = tab.grab().toImage();
  EXPECT_NE(first, second);

  // A masked channel needs no read.
  tab.SelectChannel(9);
  EXPECT_TRUE(d.jobs.empty());
}

TEST(StatsTab, GroupsAreChosenOneAtATime) {
  auto runs = std::make_shared<std::vector<records::Run>>(Lot(10));
  for (auto& r : Lot(6, 790)) {  // limits changed: a second, newer group
    r.startedMs += 3600000;
    runs->push_back(r);
  }
  Deferred d;
  StatsTab tab(SourceOf(runs), d.Launcher());
  tab.Refresh();
  d.RunAll();
  auto* groups = tab.findChild<QComboBox*>(QStringLiteral("statsGroups"));
  ASSERT_EQ(groups->count(), 2);
  EXPECT_EQ(tab.ShownGroup(), 1);  // the limits in use now
  EXPECT_EQ(Cell(tab, 0, 1), QStringLiteral("6"));
  groups->setCurrentIndex(0);
  d.RunAll();
  EXPECT_EQ(tab.ShownGroup(), 0);
  EXPECT_EQ(Cell(tab, 0, 1), QStringLiteral("10"));
  EXPECT_EQ(Cell(tab, 0, 8), QStringLiteral("800"));

  // New runs and a refresh keep the chosen group in view.
  runs->push_back(Lot(1)[0]);
  runs->back().startedMs = kT0 + 7200000;
  tab.Refresh();
  d.RunAll();
  EXPECT_EQ(tab.ShownGroup(), 0);
  EXPECT_EQ(Cell(tab, 0, 1), QStringLiteral("11"));
}

TEST(StatsTab, AnUnreadableRecordIsSaidInRedAndAnEmptyOneAsEmpty) {
  Deferred d;
  StatsTab broken(
      [](const std::function<void(const records::Run&)>&, std::string& error) {
        error = "database is locked";
        return false;
      },
      d.Launcher());
  broken.Refresh();
  d.RunAll();
  auto* status = broken.findChild<QLabel*>(QStringLiteral("statsStatus"));
  EXPECT_TRUE(status->text().contains(QStringLiteral("database is locked")));
  EXPECT_TRUE(status->styleSheet().contains(QStringLiteral("rgb(200, 0, 0)")));
  EXPECT_TRUE(d.jobs.empty());

  StatsTab empty(SourceOf(std::make_shared<std::vector<records::Run>>()), d.Launcher());
  empty.Refresh();
  d.RunAll();
  EXPECT_EQ(empty.findChild<QLabel*>(QStringLiteral("statsSummary"))->text(), QStringLiteral("没有记录的运行"));
  EXPECT_TRUE(d.jobs.empty());
}

TEST(StatsTab, ARefreshDuringAReadRunsOnceAfterIt) {
  Deferred d;
  StatsTab tab(SourceOf(std::make_shared<std::vector<records::Run>>(Lot(4))), d.Launcher());
  tab.Refresh();
  tab.Refresh();
  tab.Refresh();
  EXPECT_EQ(d.jobs.size(), 1u);
  d.RunOne();  // the first read ends; the remembered one starts (plus the histogram read)
  EXPECT_EQ(d.jobs.size(), 2u);
  d.RunAll();
  EXPECT_TRUE(d.jobs.empty());
}

TEST(StatsTab, ReadsARecordFile) {
  sondrix::test::TempDir dir;
  const std::string path = dir.PathText("records.sqlite");
  {
    records::RecordStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, records::RecordStore::Access::ReadWrite, error)) << error;
    int i = 0;
    for (auto r : Lot(12)) {
      r.runId = "run-" + std::to_string(i++);
      ASSERT_TRUE(store.Save(r, error)) << error;
    }
  }
  Deferred d;
  StatsTab tab(RecordFileSource(path), d.Launcher());
  tab.Refresh();
  d.RunAll();
  ASSERT_EQ(tab.Report().groups.size(), 1u);
  EXPECT_EQ(tab.Report().groups[0].runs, 12);
  EXPECT_EQ(Cell(tab, 1, 10), QStringLiteral("1.25"));

  // Recording off, or a file that is not a record: said, nothing shown.
  for (const std::string& bad : {std::string(), dir.PathText("foreign.sqlite")}) {
    if (!bad.empty()) {
      std::FILE* f = std::fopen(bad.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("just text, not a database\n", f);
      std::fclose(f);
    }
    StatsTab other(RecordFileSource(bad), d.Launcher());
    other.Refresh();
    d.RunAll();
    EXPECT_TRUE(other.findChild<QLabel*>(QStringLiteral("statsStatus"))->text().startsWith(QStringLiteral("记录无法读取")));
    EXPECT_TRUE(other.Report().groups.empty());
  }
}

TEST(StatsTab, ShowingTheTabReadsTheRecordOnce) {
  Deferred d;
  StatsTab tab(SourceOf(std::make_shared<std::vector<records::Run>>(Lot(4))), d.Launcher());
  tab.show();
  EXPECT_EQ(d.jobs.size(), 1u);
  d.RunAll();
  tab.hide();
  tab.show();
  EXPECT_TRUE(d.jobs.empty());
  const QByteArray dir = qgetenv("SONDRIX_STATS_PNG_DIR");
  if (!dir.isEmpty()) {
    tab.resize(1100, 760);
    tab.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/tab.png"));
  }
}

}  // namespace

namespace {

// A step in channel 0 (not in control) greys its Cp and Cpk; rejudging against a configuration file
// chosen in the tab shows what the record would have given.
TEST(StatsTab, UnstableChannelsAreGreyedAndAConfigurationRejudgesTheRecord) {
  auto runs = std::make_shared<std::vector<records::Run>>(Lot(40));
  for (std::size_t i = 20; i < runs->size(); ++i) *(*runs)[i].channels[2].reading += 40;  // a step
  Deferred d;
  StatsTab tab(SourceOf(runs), d.Launcher());
  tab.resize(1000, 700);
  tab.Refresh();
  d.RunAll();
  ASSERT_EQ(tab.Report().groups.size(), 1u);
  EXPECT_TRUE(tab.Report().groups[0].channels[2].Unstable());
  EXPECT_EQ(Cell(tab, 2, 15), QStringLiteral("不稳定"));
  EXPECT_EQ(Table(tab)->item(2, 10)->background().style(), Qt::NoBrush);  // no band for an unusable Cpk
  EXPECT_EQ(Table(tab)->item(2, 10)->foreground().color(), QColor(160, 160, 160));
  EXPECT_EQ(Cell(tab, 1, 15), QStringLiteral("稳定"));

  // Limits 690..710 on channels 0..3: channel 0 (680/720) and 1 (685/715) fail every run.
  test::TempDir dir;
  const std::string ini = dir.PathText("narrow.ini");
  {
    std::string text = "[GLOBAL]\nCOL=1\nROW=1\n[PAGE00_THRESHOLDHIGH]\n";
    for (int k = 0; k < 4; ++k) text += "CH0" + std::to_string(k) + "=710\n";
    text += "[PAGE00_THRESHOLDLOW]\n";
    for (int k = 0; k < 4; ++k) text += "CH0" + std::to_string(k) + "=690\n";
    text += "[PAGE00_MASK]\nCH00=1\nCH01=1\nCH02=1\nCH03=1\n";
    std::FILE* f = std::fopen(ini.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  tab.SetFileChooser([&ini](QWidget*) { return QString::fromStdString(ini); });
  tab.findChild<QPushButton*>(QStringLiteral("statsRejudge"))->click();
  d.RunAll();
  const QString shown = tab.WhatIfText();
  EXPECT_TRUE(shown.contains(QStringLiteral("100.0% (40/40)"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("0.0% (0/40)"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("PASS -> FAIL"))) << shown.toStdString();

  // A file that cannot be read says so.
  tab.Rejudge(dir.PathText("missing.ini"));
  d.RunAll();
  EXPECT_TRUE(tab.WhatIfText().startsWith(QStringLiteral("无法重新判定"))) << tab.WhatIfText().toStdString();
}

// Two testers taking turns two runs at a time (each keeps the lot's alternation); tester 1 reads
// 30 higher on channel 2, where σ within is 2·5/1.128 = 8.9: a flagged difference. Channel 0 reads
// alike on both.
std::vector<records::Run> TwoTesters(int runs) {
  std::vector<records::Run> out = Lot(runs);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i].machine = static_cast<int>((i / 2) % 2);
    out[i].operatorName = out[i].machine == 0 ? "<b>ann</b>" : "bo";
    if (out[i].machine == 1) *out[i].channels[2].reading += 30;
  }
  return out;
}

TEST(StatsTab, SplitByTesterListsEachPartsGroupsAndTheFlaggedDifferences) {
  Deferred d;
  auto runs = std::make_shared<std::vector<records::Run>>(TwoTesters(80));
  auto plainReads = std::make_shared<int>(0), splitReads = std::make_shared<int>(0);
  auto counted = [runs](std::shared_ptr<int> count) -> StatsTab::RunSource {
    return [runs, count](const std::function<void(const records::Run&)>& each, std::string&) {
      ++*count;
      for (const auto& r : *runs) each(r);
      return true;
    };
  };
  StatsTab tab(counted(plainReads), d.Launcher());
  tab.SetSplitSource(counted(splitReads));
  tab.resize(1000, 700);
  tab.Refresh();
  d.RunAll();
  ASSERT_EQ(tab.Report().groups.size(), 1u);
  EXPECT_TRUE(tab.DifferencesText().isEmpty());
  EXPECT_EQ(*splitReads, 0) << "the costlier read only when a split asks for it";
  auto* groups = tab.findChild<QComboBox*>(QStringLiteral("statsGroups"));

  struct Step {
    std::optional<SplitBy> by;
    std::optional<int> machine;
    std::size_t groups;
    QString part;        // of the group shown: the newest run's
    QString n, ch2Mean;  // channel 2 of that group
    bool flagged;        // channel 2 listed as differing
  };
  const Step steps[] = {
      {SplitBy::Machine, std::nullopt, 2, QStringLiteral("1"), QStringLiteral("40"), QStringLiteral("730.00"), true},
      {SplitBy::Operator, std::nullopt, 2, QStringLiteral("bo"), QStringLiteral("40"), QStringLiteral("730.00"), true},
      {std::nullopt, 0, 1, QString(), QStringLiteral("40"), QStringLiteral("700.00"), false},
      {SplitBy::Machine, 0, 1, QStringLiteral("0"), QStringLiteral("40"), QStringLiteral("700.00"), false},
      {std::nullopt, std::nullopt, 1, QString(), QStringLiteral("80"), QStringLiteral("715.00"), false},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.by ? SplitKey(*st.by) : "none");
    SCOPED_TRACE(st.machine.value_or(-1));
    const int before = *splitReads;
    tab.SetSplit(st.by, st.machine);
    d.RunAll();
    EXPECT_EQ(*splitReads > before, st.by || st.machine);
    ASSERT_EQ(tab.Report().groups.size(), st.groups);
    ASSERT_EQ(groups->count(), static_cast<int>(st.groups));
    EXPECT_EQ(tab.ShownPart(), st.part);
    EXPECT_EQ(Cell(tab, 2, 1), st.n);
    EXPECT_EQ(Cell(tab, 2, 2), st.ch2Mean);
    if (st.by) {
      EXPECT_TRUE(groups->currentText().contains(st.part)) << groups->currentText().toStdString();
      EXPECT_EQ(tab.DifferencesText().contains(QStringLiteral("通道 02")), st.flagged) << tab.DifferencesText().toStdString();
      EXPECT_FALSE(tab.DifferencesText().contains(QStringLiteral("通道 00"))) << tab.DifferencesText().toStdString();
    } else {
      EXPECT_TRUE(tab.DifferencesText().isEmpty());
    }
  }
  // The other part stays one choice away, and an operator's name is shown as the text it is.
  tab.SetSplit(SplitBy::Operator, std::nullopt);
  d.RunAll();
  ASSERT_EQ(groups->count(), 2);
  groups->setCurrentIndex(0);
  d.RunAll();
  EXPECT_EQ(tab.ShownPart(), QStringLiteral("<b>ann</b>"));
  EXPECT_EQ(Cell(tab, 2, 2), QStringLiteral("700.00"));
  EXPECT_EQ(tab.findChild<QLabel*>(QStringLiteral("statsDifferences"))->textFormat(), Qt::PlainText);
}

}  // namespace
