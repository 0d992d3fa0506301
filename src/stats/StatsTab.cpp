/*
 * Shows capability statistics of recorded runs as a table per limit group, with a histogram of the
 * selected channel and a what-if judgement against a configuration file. Reads go through
 * launcher_ as a job, which works on copies of what it needs, and a completion, which updates the
 * widgets. Three flags keep at most one statistics read, one series read and one what-if under
 * way. A finished statistics read replaces report_ and partOf_ together, then ShowGroup fills the
 * table and SelectChannel leads to LoadSeries. The generation counter lets a series result be
 * recognised as belonging to an earlier report.
 */
#include "StatsTab.h"

#include <chrono>

#include <QCoreApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "ConfigFile.h"
#include "LotReport.h"
#include "RecordStore.h"
#include "StatsFormat.h"
#include "StatsPlots.h"
#include "Tr.h"
#include "WhatIf.h"
#include "WhatIfFormat.h"
#include "Worker.h"

namespace sondrix::stats {

namespace {

// The length is passed explicitly, so text with an embedded zero byte is not cut short.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Fixed notation with the C locale's point: 12.5 with three decimals gives "12.500", and an empty
// value gives a dash rather than a zero that could pass for a measurement.
QString Opt(const std::optional<double>& v, int decimals) {
  return v ? QString::number(*v, 'f', decimals) : QStringLiteral("—");
}

// The order must match the header labels set in the constructor, which are given by position.
// kColumns stays last because it serves as the column count.
enum Column { kCh, kN, kMean, kSdOverall, kSdWithin, kMin, kMax, kLow, kHigh, kCp, kCpk, kPp, kPpk, kHighs, kLows, kStability, kNote, kColumns };

// The Cpk cell keeps its band colour in a selected row (the selection would hide it); the selection
// shows there as a frame.
class BandDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The Cpk and Ppk columns use this. A cell without a band has no background data and takes the
  // ordinary selected look at the bottom.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    const bool selected = opt.state & QStyle::State_Selected;
    if (selected && index.data(Qt::BackgroundRole).isValid()) {
      // The option is a const reference, so the flag is cleared on a copy; the base class then
      // paints the cell as unselected, band included.
      opt.state &= ~QStyle::State_Selected;
      QStyledItemDelegate::paint(painter, opt, index);
      painter->save();
      painter->setPen(QPen(option.palette.highlight().color(), 2));
      // A pen two pixels wide reaches one pixel to either side of its line, so the inset of one
      // keeps the frame inside the cell and off its neighbours.
      painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
      painter->restore();
      return;
    }
    QStyledItemDelegate::paint(painter, option, index);
  }
};

}  // namespace

// Paints the histogram of the selected channel, or a line saying why there is none.
class StatsTab::HistogramView : public QWidget {
 public:
  explicit HistogramView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("statsHistogram"));
    setMinimumHeight(220);
  }
  // The message is drawn just when there is no series, so callers pass one or the other. update()
  // schedules the repaint through the event loop instead of painting here.
  void SetSeries(std::optional<ChannelSeries> series, QString message) {
    series_ = std::move(series);
    message_ = std::move(message);
    update();
  }
  const std::optional<ChannelSeries>& Series() const { return series_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (series_) {
      PaintHistogram(p, QRectF(rect()), *series_);
    } else {
      p.setPen(QColor(120, 120, 120));
      p.drawText(rect(), Qt::AlignCenter, message_);
    }
  }

 private:
  std::optional<ChannelSeries> series_;
  QString message_;
};

namespace {
// How long the tab's end waits for a read under way before leaving it to its thread (a read of a
// large record on a slow disk); what it reads is its own, so nothing of the tab is touched after.
constexpr std::chrono::milliseconds kStatsStopBound{1000};
}  // namespace

// The delegated constructor builds the widgets with an empty launcher. That works because nothing
// in it starts a read: the first one comes from showEvent or an explicit Refresh, after launcher_
// has been set here.
StatsTab::StatsTab(RunSource source, QWidget* parent) : StatsTab(std::move(source), Launcher(), parent) {
  worker_ = std::make_unique<Worker>("sondrix-stats");
  launcher_ = [this](Job job, Done done) {
    worker_->Run<Loaded>(this, std::move(job), std::move(done));
  };
}

// With a launcher from outside, worker_ stays null, which is why WaitLoadsForTest and the
// destructor test it first.
StatsTab::StatsTab(RunSource source, Launcher launcher, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), launcher_(std::move(launcher)) {
  groups_ = new QComboBox(this);
  groups_->setObjectName(QStringLiteral("statsGroups"));
  groups_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  refresh_ = new QPushButton(QCoreApplication::translate("StatsTab", "刷新"), this);
  refresh_->setObjectName(QStringLiteral("statsRefresh"));
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("statsStatus"));
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("statsSummary"));
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // The table has one row per channel and is not sorted, so a row number is the channel number.
  // The selection handler, SelectChannel and FillTable all depend on this.
  table_ = new QTableWidget(kChannels, kColumns, this);
  table_->setObjectName(QStringLiteral("statsTable"));
  table_->setHorizontalHeaderLabels({QCoreApplication::translate("StatsTab", "通道"), QStringLiteral("n"), QCoreApplication::translate("StatsTab", "均值"),
                                     QCoreApplication::translate("StatsTab", "σ总体"), QCoreApplication::translate("StatsTab", "σ组内"), QCoreApplication::translate("StatsTab", "最小"),
                                     QCoreApplication::translate("StatsTab", "最大"), QCoreApplication::translate("StatsTab", "下限"), QCoreApplication::translate("StatsTab", "上限"),
                                     QStringLiteral("Cp"), QStringLiteral("Cpk"), QStringLiteral("Pp"),
                                     QStringLiteral("Ppk"), QStringLiteral("HIGH"), QStringLiteral("LOW"),
                                     QCoreApplication::translate("StatsTab", "稳定性"),
                                     QCoreApplication::translate("StatsTab", "说明")});
  table_->verticalHeader()->setVisible(false);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setDefaultSectionSize(22);
  // A view does not take ownership of its delegates, so the table is made their parent and deletes
  // them with itself.
  table_->setItemDelegateForColumn(kCpk, new BandDelegate(table_));
  table_->setItemDelegateForColumn(kPpk, new BandDelegate(table_));
  rejudge_ = new QPushButton(QCoreApplication::translate("StatsTab", "按配置文件重新判定…"), this);
  rejudge_->setObjectName(QStringLiteral("statsRejudge"));
  whatIf_ = new QPlainTextEdit(this);
  whatIf_->setObjectName(QStringLiteral("statsWhatIf"));
  whatIf_->setReadOnly(true);
  whatIf_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  whatIf_->setPlaceholderText(QCoreApplication::translate("StatsTab", "选择一个配置文件，看记录的读数在它的限值下会得到什么"));
  // The file dialog sits behind a replaceable function, so the button's path can be exercised
  // without a modal window.
  chooseFile_ = [](QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QCoreApplication::translate("StatsTab", "按配置文件重新判定"), QString(),
                                        QCoreApplication::translate("StatsTab", "配置文件(*.ini)"));
  };
  histogram_ = new HistogramView(this);
  byBox_ = new QComboBox(this);
  byBox_->setObjectName(QStringLiteral("statsBy"));
  byBox_->addItem(QCoreApplication::translate("StatsTab", "不分开"), QString());
  for (SplitBy by : {SplitBy::Machine, SplitBy::Station, SplitBy::Shift, SplitBy::Operator, SplitBy::Day})
    byBox_->addItem(QCoreApplication::translate("StatsTab", "按%1").arg(Q(SplitText(by))), QString::fromLatin1(SplitKey(by)));
  machineBox_ = new QComboBox(this);
  machineBox_->setObjectName(QStringLiteral("statsMachine"));
  // The item data -1 stands for no tester filter; the entries below carry the machine numbers 0 to
  // 9 themselves.
  machineBox_->addItem(QCoreApplication::translate("StatsTab", "所有测试仪"), -1);
  for (int m = 0; m < 10; ++m) machineBox_->addItem(QCoreApplication::translate("StatsTab", "机号 %1").arg(m), m);
  differences_ = new QLabel(this);
  differences_->setObjectName(QStringLiteral("statsDifferences"));
  differences_->setTextFormat(Qt::PlainText);  // part names are operators' and stations' own texts
  differences_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  differences_->setWordWrap(true);
  differences_->hide();

  // The split and the tester filter on a row of their own: the groups' list beneath may be wide.
  auto* splitRow = new QHBoxLayout;
  splitRow->addWidget(byBox_);
  splitRow->addWidget(machineBox_);
  splitRow->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QCoreApplication::translate("StatsTab", "限值组"), this));
  top->addWidget(groups_);
  top->addWidget(refresh_);
  top->addWidget(status_, 1);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(table_);
  splitter->addWidget(histogram_);
  // What-if below the pictures: the button that asks for a configuration and what it gave.
  auto* whatIfBox = new QWidget(this);
  auto* whatIfLayout = new QVBoxLayout(whatIfBox);
  whatIfLayout->setContentsMargins(0, 0, 0, 0);
  auto* whatIfTop = new QHBoxLayout;
  whatIfTop->addWidget(rejudge_);
  whatIfTop->addStretch(1);
  whatIfLayout->addLayout(whatIfTop);
  whatIfLayout->addWidget(whatIf_, 1);
  splitter->addWidget(whatIfBox);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  splitter->setStretchFactor(2, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(splitRow);
  layout->addLayout(top);
  layout->addWidget(summary_);
  layout->addWidget(differences_);
  layout->addWidget(splitter, 1);

  connect(rejudge_, &QPushButton::clicked, this, [this] {
    // A cancelled dialog gives an empty path, and the previous what-if text then stays as it is.
    const QString path = chooseFile_ ? chooseFile_(this) : QString();
    if (!path.isEmpty()) Rejudge(path.toStdString());
  });
  connect(refresh_, &QPushButton::clicked, this, &StatsTab::Refresh);
  auto splitChosen = [this] {
    const std::optional<SplitBy> by = SplitFromKey(byBox_->currentData().toString().toStdString());
    const int m = machineBox_->currentData().toInt();
    // Both boxes are read on a change of either, so the split and the filter reach SetSplit as one
    // pair. A machine of -1 becomes nullopt.
    SetSplit(by, m >= 0 ? std::optional<int>(m) : std::nullopt);
  };
  // Connected after the boxes were filled: adding the first item to an empty combo box changes its
  // current index, which would otherwise call SetSplit and with it possibly a read during
  // construction.
  connect(byBox_, &QComboBox::currentIndexChanged, this, splitChosen);
  connect(machineBox_, &QComboBox::currentIndexChanged, this, splitChosen);
  connect(groups_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The index is -1 when the box has no current item; there is no group to show then.
    if (index >= 0) ShowGroup(groups_->itemData(index).toInt());
  });
  connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
    const auto rows = table_->selectionModel()->selectedRows();
    // A row that is already the current channel is skipped, so selecting it again does not read
    // the record a second time.
    if (rows.isEmpty() || rows.front().row() == channel_) return;
    channel_ = rows.front().row();
    LoadSeries();
  });
  histogram_->SetSeries(std::nullopt, QCoreApplication::translate("StatsTab", "选择一个通道"));
}

// One completion can start the next read: the first round may deliver the statistics, whose
// display launches a series read that the second round delivers. sendPostedEvents runs queued
// completions without an event loop. After ten rounds it returns even if something is still
// running.
void StatsTab::WaitLoadsForTest() {
  if (!worker_) return;
  for (int round = 0; round < 10; ++round) {
    worker_->WaitIdle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (worker_->Idle() && !statsRunning_ && !seriesRunning_ && !whatIfRunning_) return;
  }
}

StatsTab::~StatsTab() {
  if (worker_) worker_->Stop(kStatsStopBound, Worker::Pending::Drop);
}

// The first read waits until the tab is first shown, so a tab nobody opens costs no pass over the
// record. Later showings keep the figures until a refresh.
void StatsTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!everShown_) {
    everShown_ = true;
    Refresh();
  }
}

int StatsTab::ShownGroup() const { return shownGroup_; }

void StatsTab::Refresh() {
  // Set here too, so that a Refresh called before the tab is first shown is not repeated by
  // showEvent.
  everShown_ = true;
  if (statsRunning_) {
    // Requests made during a read collapse into one: three of them still leave a single reload,
    // which OnStatsLoaded starts and which then uses the newest by_ and machine_.
    reloadPending_ = true;
    return;
  }
  status_->setStyleSheet(QString());
  status_->setText(QCoreApplication::translate("StatsTab", "正在读取记录…"));
  refresh_->setEnabled(false);
  // Copied for the job, which may run on the worker's thread while the user changes by_ or
  // machine_. The completion holds the same copies, so it knows what the result was made from.
  const std::optional<SplitBy> by = by_;
  const std::optional<int> machine = machine_;
  // A split or a tester filter reads through splitSource_ when one is set and falls back to
  // source_ otherwise.
  RunSource source = (by || machine) && splitSource_ ? splitSource_ : source_;
  // Set before the launch, because a launcher may run job and completion at once; set afterwards,
  // the flag would stay true and block later refreshes.
  statsRunning_ = true;
  launcher_([source, by, machine]() {
    Loaded out;
    if (!source) {
      out.error = QCoreApplication::translate("StatsTab", "没有记录").toStdString();
      return out;
    }
    if (by) {
      SplitAccumulator split(*by);
      out.ok = source([&](const records::Run& run) { if (!machine || run.machine == *machine) split.Add(run); }, out.error);
      // Finish is reached just after a complete pass. A read that breaks off halfway therefore
      // yields an error and no figures from part of the runs.
      if (out.ok) out.split = split.Finish();
      return out;
    }
    StatsAccumulator acc;
    out.ok = source([&](const records::Run& run) { if (!machine || run.machine == *machine) acc.Add(run); }, out.error);
    if (out.ok) out.report = acc.Finish();
    return out;
  }, [this, by, machine](Loaded& loaded) {
    if (loaded.ok) {
      // These describe the figures on screen, as opposed to by_ and machine_, which hold the
      // latest request. After a failed read they stay with the old report, which also stays on
      // screen.
      shownBy_ = by;
      shownMachine_ = machine;
    }
    OnStatsLoaded(loaded);
  });
}

void StatsTab::SetSplit(std::optional<SplitBy> by, std::optional<int> machine) {
  // An unchanged choice costs no read. It also means that SetSplit cannot be used to force a
  // reload; Refresh does that.
  if (by == by_ && machine == machine_) return;
  by_ = by;
  machine_ = machine;
  {
    // Without the blockers, setting the first box would call splitChosen while the second still
    // shows its old value. Going from machine 2 to machine 5 with a new split would then pass the
    // new split with machine 2 and overwrite machine_.
    const QSignalBlocker blockBy(byBox_), blockMachine(machineBox_);
    // findData gives -1 for a value the box does not list, and max turns that into row 0, the
    // entry for no split or all testers.
    byBox_->setCurrentIndex(std::max(0, byBox_->findData(by ? QString::fromLatin1(SplitKey(*by)) : QString())));
    machineBox_->setCurrentIndex(std::max(0, machineBox_->findData(machine.value_or(-1))));
  }
  Refresh();
}

// Empty when no group is shown and also when the report is not split, since partOf_ then holds
// empty strings.
QString StatsTab::ShownPart() const {
  return shownGroup_ >= 0 && shownGroup_ < static_cast<int>(partOf_.size()) ? Q(partOf_[static_cast<std::size_t>(shownGroup_)])
                                                                             : QString();
}

// isHidden tells whether the label itself was hidden. isVisible would also be false while the tab
// around it is not on screen.
QString StatsTab::DifferencesText() const { return differences_->isHidden() ? QString() : differences_->text(); }

void StatsTab::OnStatsLoaded(const Loaded& loaded) {
  // Cleared first, because the pending Refresh at the end would otherwise see a read under way and
  // merely queue itself again.
  statsRunning_ = false;
  refresh_->setEnabled(true);
  if (!loaded.ok) {
    // A failed read changes the status line alone: report_, the table and the histogram keep
    // showing the last good figures.
    status_->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    status_->setText(QCoreApplication::translate("StatsTab", "记录无法读取: %1").arg(Q(loaded.error)));
  } else {
    status_->setText(QString());
    // Keep the group in view when it still exists (same limits, same part).
    const bool had = shownGroup_ >= 0 && shownGroup_ < static_cast<int>(report_.groups.size());
    // Limits id and part are saved before report_ is replaced, since the group's index may differ
    // in the new report. The id alone would not do: two machines run with the same limits give two
    // groups with one id.
    const std::string keep = had ? report_.groups[static_cast<std::size_t>(shownGroup_)].limitsId : std::string();
    const std::string keepPart = had && shownGroup_ < static_cast<int>(partOf_.size()) ? partOf_[static_cast<std::size_t>(shownGroup_)] : std::string();
    if (loaded.split) {
      // Flattens the parts into one list of groups, with partOf_ naming the part of the group at
      // the same index. The loops below index both with one counter, so the two must have equal
      // length.
      SplitGroups parts = GroupsOfParts(*loaded.split);
      report_ = std::move(parts.stats);
      partOf_ = std::move(parts.partOf);
      const std::vector<std::string> flagged = FlaggedDifferenceLines(*loaded.split);
      QString text = flagged.empty()
                         ? QCoreApplication::translate("StatsTab", "各%1之间没有显著且大于组内σ的均值差别").arg(Q(SplitText(loaded.split->by)))
                         : QCoreApplication::translate("StatsTab", "各%1之间的均值差别 (显著且大于组内σ):").arg(Q(SplitText(loaded.split->by)));
      for (const std::string& line : flagged) text += QLatin1Char('\n') + Q(line);
      differences_->setStyleSheet(flagged.empty() ? QString() : QStringLiteral("color: rgb(200, 0, 0);"));
      differences_->setText(text);
      differences_->show();
    } else {
      report_ = loaded.report;
      // Without a split, partOf_ still gets one empty string per group, so lookups by group index
      // stay within its range.
      partOf_.assign(report_.groups.size(), std::string());
      differences_->hide();
      differences_->clear();
    }
    // A series read started for the previous report may still be running. Group 0 and channel 5
    // can exist in both reports, so the indexes alone would not show that its result is out of
    // date.
    ++generation_;
    int show = report_.latestGroup;
    for (std::size_t i = 0; i < report_.groups.size(); ++i)
      if (!keep.empty() && report_.groups[i].limitsId == keep && partOf_[i] == keepPart) show = static_cast<int>(i);
    // Clearing and refilling the box changes its current index, which would call ShowGroup in the
    // middle of the refill and could start a series read. The single call below does it once the
    // list is complete.
    const QSignalBlocker block(groups_);
    groups_->clear();
    for (std::size_t i = 0; i < report_.groups.size(); ++i) {
      const GroupStats& g = report_.groups[i];
      const bool latest = static_cast<int>(i) == report_.latestGroup;
      const QString part = shownBy_ ? QStringLiteral("%1 %2  ").arg(Q(SplitText(*shownBy_)), partOf_[i].empty() ? QStringLiteral("—") : Q(partOf_[i]))
                                    : QString();
      groups_->addItem(part + (latest ? QCoreApplication::translate("StatsTab", "%1/%2  %3  %4 – %5  %6 次运行  (当前限值)")
                               : QCoreApplication::translate("StatsTab", "%1/%2  %3  %4 – %5  %6 次运行"))
                           .arg(i + 1)
                           .arg(report_.groups.size())
                           .arg(Q(g.limitsId.substr(0, 8)))
                           .arg(Q(FormatUtcMinute(g.firstStartedMs)))
                           .arg(Q(FormatUtcMinute(g.lastStartedMs)))
                           .arg(g.runs),
                       static_cast<int>(i));
    }
    if (show >= 0) groups_->setCurrentIndex(show);
    // ShowGroup returns early for an unchanged index, yet the group behind that index is new. The
    // value -2 also differs from -1, so a report without groups still reaches the branch for the
    // empty state.
    shownGroup_ = -2;  // force a refill
    ShowGroup(show);
  }
  // Runs after a failure as well, so a split chosen during a read that failed is still loaded.
  if (reloadPending_) {
    reloadPending_ = false;
    Refresh();
  }
}

void StatsTab::ShowGroup(int group) {
  if (group == shownGroup_) return;
  shownGroup_ = group;
  if (group < 0 || group >= static_cast<int>(report_.groups.size())) {
    summary_->setText(QCoreApplication::translate("StatsTab", "没有记录的运行"));
    table_->clearContents();
    histogram_->SetSeries(std::nullopt, QCoreApplication::translate("StatsTab", "没有读数"));
    // Forgets the channel, which also makes LoadSeries return at once; a series result still on
    // its way then no longer matches and is dropped.
    channel_ = -1;
    return;
  }
  const GroupStats& g = report_.groups[static_cast<std::size_t>(group)];
  summary_->setText(QCoreApplication::translate("StatsTab", "运行 %1 (PASS %2, FAIL %3, NONE %4)   单元 %5   复测 %6   一次通过率 %7   最终良率 %8")
                        .arg(g.runs)
                        .arg(g.passRuns)
                        .arg(g.failRuns)
                        .arg(g.noneRuns)
                        .arg(g.units)
                        .arg(g.retests)
                        .arg(Q(FormatPercent(g.firstPassYield)))
                        .arg(Q(FormatPercent(g.finalYield))));
  FillTable(g);
  // Start with the selected channel when it is active here, else the worst one.
  int ch = channel_;
  // A group's channel list leaves out masked channels, so a channel selected in the last group may
  // be missing here.
  const bool active = std::any_of(g.channels.begin(), g.channels.end(), [ch](const auto& c) { return c.ch == ch; });
  if (!active) {
    const auto lowest = PictureChannels(g, 1);
    ch = lowest.empty() ? -1 : lowest.front();
  }
  // Marks no channel as loaded. If channel 5 was shown and its row is still selected, no selection
  // signal comes, and the difference between -1 and 5 is what makes SelectChannel load the new
  // group's readings.
  channel_ = -1;
  if (ch >= 0) SelectChannel(ch);
  else histogram_->SetSeries(std::nullopt, QCoreApplication::translate("StatsTab", "所有通道均已屏蔽"));
}

void StatsTab::FillTable(const GroupStats& g) {
  // Keeps the table's signals quiet during the rebuild, so replacing items cannot start a series
  // read.
  const QSignalBlocker block(table_);
  table_->clearContents();
  for (int ch = 0; ch < kChannels; ++ch) {
    // Stays null for a channel missing from the group, which is shown as masked: number and note
    // in grey, no figures.
    const ChannelCapability* cap = nullptr;
    for (const auto& c : g.channels)
      if (c.ch == ch) cap = &c;
    auto set = [&](int col, const QString& text, bool right = true) {
      auto* item = new QTableWidgetItem(text);
      item->setTextAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
      if (cap == nullptr) item->setForeground(QColor(140, 140, 140));
      // The table takes ownership of the item; the returned pointer is for adjusting colours and
      // tool tips straight after.
      table_->setItem(ch, col, item);
      return item;
    };
    set(kCh, QStringLiteral("%1").arg(ch, 2, 10, QLatin1Char('0')));
    if (cap == nullptr) {
      set(kN, QString());
      set(kNote, QCoreApplication::translate("StatsTab", "屏蔽"), false);
      continue;
    }
    set(kN, QString::number(cap->n));
    set(kMean, Opt(cap->mean, 2));
    set(kSdOverall, Opt(cap->sdOverall, 3));
    set(kSdWithin, Opt(cap->sdWithin, 3));
    set(kMin, cap->min ? QString::number(*cap->min) : QStringLiteral("—"));
    set(kMax, cap->max ? QString::number(*cap->max) : QStringLiteral("—"));
    set(kLow, QString::number(cap->low));
    set(kHigh, QString::number(cap->high));
    set(kCp, Q(FormatIndex(cap->cp)));
    QTableWidgetItem* cp = table_->item(ch, kCp);
    QTableWidgetItem* cpk = set(kCpk, Q(FormatIndex(cap->cpk)));
    if (cap->Unstable()) {
      // Not in control: Cp and Cpk are shown for reference only; Pp and Ppk are the figures.
      for (QTableWidgetItem* item : {cp, cpk}) {
        item->setForeground(QColor(160, 160, 160));
        item->setToolTip(QCoreApplication::translate("StatsTab", "不稳定：过程不受控，Cp/Cpk 不可用，看 Pp/Ppk"));
      }
    } else if (BandOf(cap->cpk) != CpkBand::Unknown) {
      // The text is set to black along with the band, because the band colours are light and a
      // dark theme's pale text would be hard to read on them. An unstable channel's Cpk gets
      // neither.
      cpk->setBackground(BandColor(BandOf(cap->cpk)));
      cpk->setForeground(QColor(0, 0, 0));
    }
    set(kPp, Q(FormatIndex(cap->pp)));
    QTableWidgetItem* ppk = set(kPpk, Q(FormatIndex(cap->ppk)));
    // Ppk is coloured whether or not the process is stable, since it remains the figure to use
    // when Cpk is greyed.
    if (BandOf(cap->ppk) != CpkBand::Unknown) {
      ppk->setBackground(BandColor(BandOf(cap->ppk)));
      ppk->setForeground(QColor(0, 0, 0));
    }
    set(kHighs, QString::number(cap->highCount));
    set(kLows, QString::number(cap->lowCount));
    QTableWidgetItem* stable = set(kStability, Q(StabilityWord(*cap)));
    if (cap->Unstable()) stable->setForeground(QColor(200, 0, 0));
    set(kNote, Q(cap->note), false);
  }
  table_->resizeColumnsToContents();
}

void StatsTab::SelectChannel(int ch) {
  if (ch < 0 || ch >= kChannels) return;
  // Selecting the row runs the selection handler, which sets channel_ and loads. If the row is
  // already selected, no signal follows, and the check below does the loading instead; the two
  // never both load, since the handler leaves channel_ equal to ch.
  if (table_->currentRow() != ch || table_->selectionModel()->selectedRows().isEmpty()) {
    table_->selectRow(ch);  // emits itemSelectionChanged, which loads the histogram
  }
  if (channel_ != ch) {
    channel_ = ch;
    LoadSeries();
  }
}

void StatsTab::LoadSeries() {
  if (shownGroup_ < 0 || shownGroup_ >= static_cast<int>(report_.groups.size()) || channel_ < 0) return;
  const GroupStats& g = report_.groups[static_cast<std::size_t>(shownGroup_)];
  // Answered from the report without a read, and ahead of the running check, so the message
  // appears at once even while another channel is being read.
  if (g.limits.masked[channel_]) {
    histogram_->SetSeries(std::nullopt, QCoreApplication::translate("StatsTab", "通道 %1 已屏蔽").arg(channel_, 2, 10, QLatin1Char('0')));
    return;
  }
  if (seriesRunning_) return;  // when it ends, OnSeriesLoaded reads the newest selection
  histogram_->SetSeries(std::nullopt, QCoreApplication::translate("StatsTab", "正在读取通道 %1 …").arg(channel_, 2, 10, QLatin1Char('0')));
  // The runs of the shown group's part and tester only, as its figures were made.
  const std::optional<SplitBy> by = shownBy_;
  // Taken from what is shown, not from by_ and machine_. If the table is split by machine and the
  // user has just picked shift, the part on screen is still a machine until the new statistics
  // arrive.
  const std::optional<int> machine = shownMachine_;
  const std::string part = shownGroup_ < static_cast<int>(partOf_.size()) ? partOf_[static_cast<std::size_t>(shownGroup_)] : std::string();
  RunSource source = (by || machine) && splitSource_ ? splitSource_ : source_;
  const LimitSet limits = g.limits;
  const int ch = channel_;
  const int group = shownGroup_;
  const int generation = generation_;
  seriesRunning_ = true;
  launcher_([source, limits, ch, group, generation, by, machine, part]() {
    Loaded out;
    // The request's identity goes into the result before the read, so a failed read can be matched
    // against the current selection too.
    out.group = group;
    out.channel = ch;
    out.generation = generation;
    SeriesCollector collector(limits, {ch});
    // Used for KeyOf alone: no run is added to it. Asking the same class that made the split for
    // the key keeps this selection of runs in step with the table's.
    std::optional<SplitAccumulator> keyer;
    if (by) keyer.emplace(*by);
    out.ok = source && source([&](const records::Run& run) {
      // The filter must accept the same runs as the one in Refresh, or the histogram would show
      // other readings than the row it belongs to.
      if (machine && run.machine != *machine) return;
      if (keyer && keyer->KeyOf(run) != part) return;
      collector.Add(run);
    }, out.error);
    // The collector was given a single channel, so its first series is the one asked for.
    if (out.ok) out.series = collector.Series().front();
    return out;
  }, [this](Loaded& loaded) { OnSeriesLoaded(loaded); });
}

void StatsTab::OnSeriesLoaded(const Loaded& loaded) {
  // Cleared before the comparison, because LoadSeries returns without reading while the flag is
  // set.
  seriesRunning_ = false;
  // Clicking through channels 1, 2 and 3 during one read thus gives two reads, for 1 and then 3.
  // An outdated error is dropped in the same way as outdated readings.
  if (loaded.channel != channel_ || loaded.group != shownGroup_ || loaded.generation != generation_) {
    LoadSeries();  // the selection or the report changed while this read ran
    return;
  }
  if (!loaded.ok) histogram_->SetSeries(std::nullopt, QCoreApplication::translate("StatsTab", "记录无法读取: %1").arg(Q(loaded.error)));
  else histogram_->SetSeries(loaded.series, QString());
}

void StatsTab::Rejudge(const std::string& path) {
  // A second request during a run is dropped, not queued as Refresh does; the button is disabled
  // for that time as well.
  if (whatIfRunning_) return;
  whatIf_->setPlainText(QCoreApplication::translate("StatsTab", "正在重新判定…"));
  rejudge_->setEnabled(false);
  // The what-if reads through source_ with neither split nor tester filter, so its counts can
  // cover more runs than the group on screen.
  RunSource source = source_;
  whatIfRunning_ = true;
  launcher_([source, path]() {
    Loaded out;
    PageTableType table{};
    // The defaults go in first, so that they cannot overwrite what the file sets. The table is
    // local to the job, and the program's own pages are not touched.
    ApplyPageDefaults(table);
    ConfigLoadResult loaded = ReadConfigFile(path, table);
    if (loaded.loaded && loaded.pages.empty()) loaded = ReadOldConfigFile(path, table);  // no "GLOBAL": the old format
    if (!loaded.loaded) {
      out.error = loaded.message;
      return out;
    }
    // Page 0 alone supplies the limits, whatever other pages the file holds; the heading of the
    // result says so.
    const LimitSet limits = LimitSetOfPage(table[0]);
    RejudgeAccumulator acc(limits);
    out.ok = source && source([&acc](const records::Run& run) { acc.Add(run); }, out.error);
    if (!source) out.error = QCoreApplication::translate("StatsTab", "没有记录").toStdString();
    if (out.ok)
      out.whatIf = Arg(translate("StatsTab", "以 %1 第 0 页的限值 (限值组 %2) 重新判定记录的读数"), {path, limits.Id()}) + "\n" +
                   RejudgeText(acc.Finish(), 20);
    return out;
  }, [this](Loaded& loaded) { OnWhatIfLoaded(loaded); });
}

QString StatsTab::WhatIfText() const { return whatIf_->toPlainText(); }

void StatsTab::OnWhatIfLoaded(const Loaded& loaded) {
  whatIfRunning_ = false;
  rejudge_->setEnabled(true);
  whatIf_->setPlainText(loaded.ok ? Q(loaded.whatIf)
                                  : QCoreApplication::translate("StatsTab", "无法重新判定: %1").arg(Q(loaded.error)));
}

// The returned function owns its copy of the path and opens the store anew on each call, so it can
// run on another thread and a refresh sees the record as it is then. An empty path means recording
// is off and is reported as an error.
StatsTab::RunSource RecordFileSource(std::string path, bool splitKeys) {
  return [path = std::move(path), splitKeys](const std::function<void(const records::Run&)>& each, std::string& error) {
    if (path.empty()) {
      error = QCoreApplication::translate("StatsTab", "记录已关闭 (--records none)").toStdString();
      return false;
    }
    records::RecordStore store;
    if (!store.Open(path, records::RecordStore::Access::ReadOnly, error)) return false;
    records::RunQuery q;
    // Runs arrive in time order, which matters to figures built from neighbouring readings, such
    // as a moving range.
    q.order = records::RunQuery::Order::OldestFirst;
    q.withIdentity = false;
    q.withSplitKeys = splitKeys;
    return store.ForEachRun(q, each, error);
  };
}

}  // namespace sondrix::stats
