#pragma once
// The "统计" tab of the records window: the capability table of one limit group, Cpk coloured by
// band, and the histogram of the selected channel.
//
// Owned by its parent widget; UI thread only. The record is read on a worker thread (never the
// window's): the run source is called there and must open its own database connection. A load
// that finishes after the tab is gone is dropped.
#include <QFuture>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Capability.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
template <typename T>
class QFutureWatcher;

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
  };
  using Job = std::function<Loaded()>;
  // Starts a job off the window's thread; the default uses Qt's global thread pool. Tests pass one
  // that runs the job at once.
  using Launcher = std::function<QFuture<Loaded>(Job)>;

  explicit StatsTab(RunSource source, QWidget* parent = nullptr);
  StatsTab(RunSource source, Launcher launcher, QWidget* parent = nullptr);
  ~StatsTab() override;

  // Reads the record again (also done the first time the tab is shown). While a read runs,
  // another request is remembered and runs after it.
  void Refresh();

  // The report shown; empty before the first read ends.
  const StatsReport& Report() const { return report_; }
  int ShownGroup() const;
  int SelectedChannel() const { return channel_; }
  void SelectChannel(int ch);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  class HistogramView;

  void OnStatsLoaded();
  void OnSeriesLoaded();
  void ShowGroup(int group);
  void LoadSeries();
  void FillTable(const GroupStats& g);

  RunSource source_;
  Launcher launcher_;
  StatsReport report_;
  bool everShown_ = false;
  bool reloadPending_ = false;
  int channel_ = -1;
  int shownGroup_ = -1;
  int generation_ = 0;  // counts the reports shown; a histogram of an older one is read again

  QComboBox* groups_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QTableWidget* table_ = nullptr;
  HistogramView* histogram_ = nullptr;
  QFutureWatcher<Loaded>* statsWatcher_ = nullptr;
  QFutureWatcher<Loaded>* seriesWatcher_ = nullptr;
};

// The runs of the record file at `path`, oldest first, for a StatsTab: each call opens the file
// read-only on the calling thread (one connection per thread) and reads only what statistics use.
// An empty path (recording off) and a refused file give false with the reason.
StatsTab::RunSource RecordFileSource(std::string path);

}  // namespace sondrix::stats
