#pragma once
// The "统计" tab of the records window: the capability table of one limit group (Ppk and Cpk
// coloured by band, Cp and Cpk greyed where the process is not in control), the histogram of the
// selected channel, and what the record would have given under the limits of a configuration file
// chosen there (rejudged on a worker thread, as sondrix-cli records rejudge does).
//
// Owned by its parent widget; UI thread only. The record is read on the tab's Worker (never the
// window's thread), one load at a time: the run source is called there and opens and closes its own
// database connection within the call. A load that finishes after the tab is gone is dropped; the
// tab's end waits at most a moment for a load under way and then leaves it to its thread.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Capability.h"
#include "Split.h"

class QComboBox;
class QPlainTextEdit;
class QLabel;
class QPushButton;
class QTableWidget;
namespace sondrix {
class Worker;
}

namespace sondrix::stats {

class StatsTab : public QWidget {
  Q_OBJECT

 public:
  // Calls `each` for every run of the record, oldest first. Runs on a worker thread. False with a
  // reason in `error` when the record cannot be read.
  using RunSource =
      std::function<bool(const std::function<void(const records::Run&)>& each, std::string& error)>;

  // What one background read produced.
  struct Loaded {
    bool ok = false;
    std::string error;
    StatsReport report;
    std::optional<ChannelSeries> series;  // for a histogram read
    int group = -1;                       // the group and channel a histogram read was for
    int channel = -1;
    int generation = 0;                   // of the report the histogram read was for
    std::string whatIf;                   // for a rejudging: the comparison as text
    std::optional<SplitReport> split;     // for a read split by tester, station, ...
  };
  using Job = std::function<Loaded()>;
  // Starts a job off the window's thread and hands its result to `done` on the window's thread; the
  // default runs it on the tab's Worker. Tests pass one that runs the job when they say.
  using Done = std::function<void(Loaded&)>;
  using Launcher = std::function<void(Job, Done)>;

  explicit StatsTab(RunSource source, QWidget* parent = nullptr);
  StatsTab(RunSource source, Launcher launcher, QWidget* parent = nullptr);
  ~StatsTab() override;

  // The source for reads that split or filter by tester, station, shift, operator or day: its runs
  // carry those (RecordFileSource(path, true)). Without one, the tab's source is used for them too.
  void SetSplitSource(RunSource source) { splitSource_ = std::move(source); }
  // Splits the statistics by `by` (none: one report) and keeps only tester `machine`'s runs (none:
  // every tester's); reads the record again. Each part's limit groups are listed as groups of
  // their own, and the differences between parts that are flagged are shown above the table.
  void SetSplit(std::optional<SplitBy> by, std::optional<int> machine);
  // The part of the shown group ("" without a split) and the flagged differences as shown.
  QString ShownPart() const;
  QString DifferencesText() const;

  // For tests of the default launcher: waits until no load is queued or running and delivers the
  // results (and the loads they start), at most a few rounds.
  void WaitLoadsForTest();

  // Reads the record again (also done the first time the tab is shown). While a read runs,
  // another request is remembered and runs after it.
  void Refresh();

  // The report shown; empty before the first read ends.
  const StatsReport& Report() const { return report_; }
  int ShownGroup() const;
  int SelectedChannel() const { return channel_; }
  void SelectChannel(int ch);

  // Judges the record's readings again against page 0 of the configuration file at `path` (the
  // current format, or the old one when the file has no "GLOBAL" section) and shows the comparison.
  void Rejudge(const std::string& path);
  QString WhatIfText() const;
  // Asks for the configuration file; the default opens a file dialog. Tests give their own.
  using FileChooser = std::function<QString(QWidget* parent)>;
  void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class HistogramView;

  void OnStatsLoaded(const Loaded& loaded);
  void OnSeriesLoaded(const Loaded& loaded);
  void OnWhatIfLoaded(const Loaded& loaded);
  void ShowGroup(int group);
  void LoadSeries();
  void FillTable(const GroupStats& g);

  RunSource source_;
  RunSource splitSource_;
  Launcher launcher_;
  std::optional<SplitBy> by_;              // of the reads started from now on
  std::optional<int> machine_;
  std::optional<SplitBy> shownBy_;         // of the report shown
  std::optional<int> shownMachine_;
  std::vector<std::string> partOf_;        // per group of report_, its part ("" without a split)
  StatsReport report_;
  bool everShown_ = false;
  bool reloadPending_ = false;
  int channel_ = -1;
  int shownGroup_ = -1;
  int generation_ = 0;  // counts the reports shown; a histogram of an older one is read again

  QComboBox* groups_ = nullptr;
  QComboBox* byBox_ = nullptr;
  QComboBox* machineBox_ = nullptr;
  QLabel* differences_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* rejudge_ = nullptr;
  QPlainTextEdit* whatIf_ = nullptr;
  FileChooser chooseFile_;
  QTableWidget* table_ = nullptr;
  HistogramView* histogram_ = nullptr;
  // A load of each kind under way; another of the same kind waits for it.
  bool statsRunning_ = false;
  bool seriesRunning_ = false;
  bool whatIfRunning_ = false;
  // The default launcher's thread; null when a launcher was given. Declared last: it stops first.
  std::unique_ptr<Worker> worker_;
};

// The runs of the record file at `path`, oldest first, for a StatsTab: each call opens the file
// read-only on the calling thread (one connection per thread) and reads only what statistics use.
// An empty path (recording off) and a refused file give false with the reason.
// With `splitKeys`, each run also carries its station, tester and operator (a read that costs more).
StatsTab::RunSource RecordFileSource(std::string path, bool splitKeys = false);

}  // namespace sondrix::stats
