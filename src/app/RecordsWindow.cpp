// The records window: its layout, the current unit, the counts, the page of runs with the search, the
// hash chain's state and the export. The run shown whole is in RunDetailView.cpp, where the window
// goes on the screen in RecordsPlacement.cpp.
#include "RecordsWindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Prompts.h"
#include "Printable.h"
#include "RecordJson.h"
#include "CsvExport.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "RecordsWindowText.h"
#include "StationRecorder.h"
#include "StatsTab.h"
#include "UnitCounts.h"

namespace sondrix {

using records::ChannelRecord;
using records::ChannelResult;
using records::Run;
using records::RunVerdict;
using records_window::LocalTime;
using records_window::Tr;

namespace {

// Names the channels that are not masked, have a reading and did not pass. Numbers are padded to
// two digits, so channels 3 and 12 give "ch03 ch12"; a run without such channels gives an empty
// string.
QString FailingChannels(const Run& run) {
  QStringList names;
  for (const ChannelRecord& c : run.channels)
    if (!c.masked && c.reading && c.result != ChannelResult::Pass)
      names << QStringLiteral("ch%1").arg(c.ch, 2, 10, QLatin1Char('0'));
  return names.join(QLatin1Char(' '));
}

QColor VerdictColor(RunVerdict v) {
  // There is no default case, so a compiler that warns about unhandled enumerators points here
  // when a verdict is added. None leaves the switch and gets the grey below.
  switch (v) {
    case RunVerdict::Pass:
      return QColor(50, 150, 50);
    case RunVerdict::Fail:
      return QColor(220, 40, 40);
    case RunVerdict::None:
      break;
  }
  return QColor(130, 130, 130);
}

// "测试 5 次　产品 4 件　合格 3　不合格 1　未判定 0　一次合格率 75.0%"; no judged unit: no yield, not 0 %.
QString CountsText(const records::RunCounts& c) {
  // The yield is an optional fraction: 0.75 is multiplied by 100 and shown with one decimal as
  // 75.0%.
  const auto yield = c.FirstPassYield();
  return Tr("测试 %1 次　产品 %2 件　合格 %3　不合格 %4　未判定 %5　一次合格率 %6")
      .arg(c.runs)
      .arg(c.units)
      .arg(c.passed)
      .arg(c.failed)
      .arg(c.notJudged)
      .arg(yield ? QStringLiteral("%1%").arg(*yield * 100.0, 0, 'f', 1) : QString::fromUtf8("—"));
}

}  // namespace

// Builds both tabs, connects them to the recorder and ends by placing the window and asking for
// the first page. The recorder is borrowed and used by nearly every later step, so it has to
// outlive the window.
RecordsWindow::RecordsWindow(StationRecorder& recorder, Prompts& prompts, QWidget* mainDialog)
    : QWidget(mainDialog, Qt::Window), recorder_(recorder), prompts_(prompts) {
  setObjectName(QStringLiteral("records"));
  setWindowTitle(QCoreApplication::translate("RecordsWindow", "生产记录"));
  // Closing only hides the window. The search, the page and the state of the chain check survive,
  // and the recorder's signals still reach it until its parent deletes it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Two tabs: the runs as the operator follows them, and the statistics of the whole record.
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("tabs"));
  (new QVBoxLayout(this))->addWidget(tabs);
  auto* runsPage = new QWidget(tabs);
  auto* layout = new QVBoxLayout(runsPage);

  // Made with the window as parent, but adding it to the layout of runsPage moves it under that
  // page. The same goes for the widgets below that are created with `this`, so they all end up
  // inside the first tab.
  auto* unit = new QGroupBox(QCoreApplication::translate("RecordsWindow", "当前产品"), this);
  auto* unitLayout = new QGridLayout(unit);
  serial_ = new QLabel(unit);
  serial_->setObjectName(QStringLiteral("serial"));
  serial_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  verdict_ = new QLabel(unit);
  verdict_->setObjectName(QStringLiteral("verdict"));
  QFont big = verdict_->font();
  big.setPixelSize(56);
  big.setBold(true);
  verdict_->setFont(big);
  verdict_->setMinimumWidth(220);
  verdict_->setAlignment(Qt::AlignCenter);
  failing_ = new QLabel(unit);
  failing_->setObjectName(QStringLiteral("failing"));
  failing_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  failing_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  strip_ = new ChannelStrip(unit);
  hover_ = new QLabel(unit);
  hover_->setObjectName(QStringLiteral("hover"));
  // Room for one line of text is kept even while the label is empty, so the layout does not shift
  // as hover texts come and go.
  hover_->setMinimumHeight(hover_->fontMetrics().height() + 4);
  unitLayout->addWidget(serial_, 0, 0);
  unitLayout->addWidget(verdict_, 1, 0);
  unitLayout->addWidget(failing_, 0, 1, 2, 1);
  unitLayout->addWidget(strip_, 2, 0, 1, 2);
  unitLayout->addWidget(hover_, 3, 0, 1, 2);
  unitLayout->setColumnStretch(1, 1);
  layout->addWidget(unit);
  connect(strip_, &ChannelStrip::hovered, hover_, &QLabel::setText);

  counts_ = new QLabel(this);
  counts_->setObjectName(QStringLiteral("counts"));
  counts_->setToolTip(QCoreApplication::translate(
      "RecordsWindow",
      "产品按单元码计（没有单元码时按序列号 2）；合格/不合格按每件产品最后一次测试；一次合格率 = 第一次测试即合格的产品 / 产品数"));
  layout->addWidget(counts_);
  shift_ = new QLabel(this);
  shift_->setObjectName(QStringLiteral("shift"));
  shift_->setToolTip(counts_->toolTip());
  layout->addWidget(shift_);

  // The search: a serial number (1 or 2) or unit code, and a day.
  auto* searchRow = new QHBoxLayout;
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("search"));
  search_->setPlaceholderText(Tr("序列号或单元码"));
  search_->setClearButtonEnabled(true);
  dayOn_ = new QCheckBox(Tr("日期"), this);
  dayOn_->setObjectName(QStringLiteral("dayOn"));
  day_ = new QDateEdit(QDate::currentDate(), this);
  day_->setObjectName(QStringLiteral("day"));
  day_->setCalendarPopup(true);
  day_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  // Matches the unticked check box at the start. The toggled signal connected below fires only on
  // a change, so it would not set this first state.
  day_->setEnabled(false);
  auto* find = new QPushButton(Tr("查找"), this);
  find->setObjectName(QStringLiteral("find"));
  find->setAutoDefault(false);
  searchRow->addWidget(search_, 1);
  searchRow->addWidget(dayOn_);
  searchRow->addWidget(day_);
  searchRow->addWidget(find);
  layout->addLayout(searchRow);
  connect(dayOn_, &QCheckBox::toggled, day_, &QWidget::setEnabled);
  connect(search_, &QLineEdit::returnPressed, this, &RecordsWindow::Search);
  connect(find, &QPushButton::clicked, this, &RecordsWindow::Search);

  chain_ = new QLabel(this);
  chain_->setObjectName(QStringLiteral("chain"));
  chain_->setStyleSheet(QStringLiteral("color: rgb(220,0,0); font-weight: bold"));
  chain_->setWordWrap(true);
  chain_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Hidden until ShowChain() has a break or a failed check to report.
  chain_->hide();
  layout->addWidget(chain_);

  table_ = new QTableWidget(0, 5, this);
  table_->setObjectName(QStringLiteral("runs"));
  table_->setHorizontalHeaderLabels({QCoreApplication::translate("RecordsWindow", "时间"),
                                     QCoreApplication::translate("RecordsWindow", "序列号 2"),
                                     QCoreApplication::translate("RecordsWindow", "判定"),
                                     QCoreApplication::translate("RecordsWindow", "不合格通道"),
                                     Tr("单元码")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  // The first four columns follow their contents; the fifth takes the remaining width through the
  // stretched last section.
  for (int column = 0; column < 4; ++column)
    table_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  // ShowLoaded() fills the table in the order of runs_ and sorting is not turned on, so a row
  // number is also an index into runs_. Sorting the table would break that match.
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { ShowRun(row); });
  layout->addWidget(table_, 1);

  auto* pages = new QHBoxLayout;
  previous_ = new QPushButton(Tr("上一页"), this);
  previous_->setObjectName(QStringLiteral("previous"));
  next_ = new QPushButton(Tr("下一页"), this);
  next_->setObjectName(QStringLiteral("next"));
  page_ = new QLabel(this);
  page_->setObjectName(QStringLiteral("page"));
  page_->setAlignment(Qt::AlignCenter);
  // Both buttons stay off until the first page has arrived; ShowLoaded() then sets them from the
  // page index and morePages_.
  previous_->setEnabled(false);
  next_->setEnabled(false);
  connect(previous_, &QPushButton::clicked, this, &RecordsWindow::PreviousPage);
  connect(next_, &QPushButton::clicked, this, &RecordsWindow::NextPage);
  pages->addWidget(previous_);
  pages->addWidget(page_, 1);
  pages->addWidget(next_);
  layout->addLayout(pages);

  auto* bottom = new QHBoxLayout;
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("message"));
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  export_ = new QPushButton(QCoreApplication::translate("RecordsWindow", "导出 CSV…"), this);
  export_->setObjectName(QStringLiteral("export"));
  connect(export_, &QPushButton::clicked, this, &RecordsWindow::ExportCsv);
  bottom->addWidget(message_, 1);
  bottom->addWidget(export_);
  layout->addLayout(bottom);
  tabs->addTab(runsPage, QCoreApplication::translate("RecordsWindow", "记录"));
  // The statistics tab gets sources of its own made from the database path, so the search and the
  // page chosen in the first tab do not reach it.
  auto* statsTab = new stats::StatsTab(stats::RecordFileSource(recorder_.DatabasePath()), tabs);
  statsTab->SetSplitSource(stats::RecordFileSource(recorder_.DatabasePath(), true));
  tabs->addTab(statsTab, QCoreApplication::translate("RecordsWindow", "统计"));

  // A change of the current unit only redraws the unit panel from the tracker. A finished run can
  // also change the page, the counts and the chain, so it goes through the record store with
  // Refresh().
  connect(&recorder_, &StationRecorder::currentChanged, this, &RecordsWindow::UpdateCurrent);
  connect(&recorder_, &StationRecorder::runFinished, this, &RecordsWindow::Refresh);
  // Wide enough for the statistics tab's limit-set choice (dates, runs and "current") in either language.
  resize(660, 640);
  PlaceBeside(mainDialog);
  // Called before Refresh() because that one only posts a job, and does nothing without a writer;
  // this way the unit panel has its content at once.
  UpdateCurrent();
  Refresh();
}

// Fills the unit panel in one of three states: no run at all (dashes and an empty strip), the run
// still open, or a finished run, whose serial number is marked as unplugged.
void RecordsWindow::ShowUnit(const Run* run, bool open) {
  if (!run) {
    serial_->setText(QCoreApplication::translate("RecordsWindow", "序列号 2：—　（未连接测试仪）"));
    verdict_->setText(QString::fromUtf8("—"));
    verdict_->setStyleSheet(QStringLiteral("color: rgb(130,130,130)"));
    failing_->clear();
    strip_->SetChannels({}, false);
    return;
  }
  const QString serial = run->serial2.empty() ? QString::fromUtf8("—") : QString::fromStdString(run->serial2);
  serial_->setText((open ? QCoreApplication::translate("RecordsWindow", "序列号 2：%1")
                         : QCoreApplication::translate("RecordsWindow", "序列号 2：%1　（已拔出）"))
                       .arg(serial));
  // A missing verdict means two things: still being judged while the run is open, and ended
  // without a judgement once it is closed.
  verdict_->setText(run->verdict == RunVerdict::None ? (open ? QCoreApplication::translate("RecordsWindow", "判定中")
                                                             : QCoreApplication::translate("RecordsWindow", "无判定"))
                                                     : QString::fromLatin1(records::VerdictName(run->verdict)));
  const QColor color = VerdictColor(run->verdict);
  verdict_->setStyleSheet(QStringLiteral("color: rgb(%1,%2,%3)").arg(color.red()).arg(color.green()).arg(color.blue()));
  failing_->setText(FailingText(*run));
  strip_->SetChannels(run->channels, run->verdict != RunVerdict::None);
}

void RecordsWindow::UpdateCurrent() {
  if (!recorder_.On()) {
    ShowUnit(nullptr, false);
    message_->setText(QCoreApplication::translate("RecordsWindow", "记录已关闭（--records none）"));
    return;
  }
  // The tracker's open run goes first; failing that, the first run of the page last loaded;
  // failing that, the empty state. The pointer is used only within this call.
  if (const Run* current = recorder_.Tracker().Current()) {
    ShowUnit(current, true);
  } else if (!runs_.empty()) {
    ShowUnit(&runs_.front(), false);
  } else {
    ShowUnit(nullptr, false);
  }
}

void RecordsWindow::SetShifts(records::ShiftPlan plan) {
  // An empty plan has no shift start to count from, so it is ignored and the plan already held
  // stays in force.
  if (plan.startMinutes.empty()) return;
  shifts_ = std::move(plan);
  Refresh();
}

// Copies the search fields into unit_ and dayShown_, which Refresh() reads. Text typed but not yet
// searched for therefore does not affect paging or the reload after a finished run.
void RecordsWindow::Search() {
  unit_ = search_->text().trimmed().toStdString();
  dayShown_ = dayOn_->isChecked() ? std::optional<QDate>(day_->date()) : std::nullopt;
  // The old page number belonged to another set of results, so a new search starts at the first
  // page.
  pageIndex_ = 0;
  Refresh();
}

void RecordsWindow::NextPage() {
  if (!morePages_) return;
  ++pageIndex_;
  Refresh();
}

void RecordsWindow::PreviousPage() {
  if (pageIndex_ == 0) return;
  --pageIndex_;
  Refresh();
}

// Collects the page, the counts and the chain check in one job on the record writer, then hands
// the results back to the window's thread. The job gets copies of the query, the start times and
// the chain state, because the operator may change the members before it runs.
void RecordsWindow::Refresh() {
  records::RecordWriter* writer = recorder_.Writer();
  if (!writer) return;
  // One reading of the clock serves both starts, so the day and the shift are worked out for the
  // same moment even around midnight.
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const std::int64_t dayStart = records::DayStartUtcMs(now);
  const std::int64_t shiftStart = records::ShiftStartUtcMs(shifts_, now);
  // The page asked for: one run more than a page says whether another page follows.
  records::RunQuery page;
  page.limit = kLastRuns + 1;
  // The step is a whole page without the extra run: index 2 skips 2 × kLastRuns runs. The extra
  // run of one page is thus the first run of the next.
  page.offset = pageIndex_ * kLastRuns;
  page.unit = unit_;
  if (dayShown_) {
    // The limits are two local midnights, taken from the calendar instead of adding 24 hours, so a
    // day of 23 or 25 hours at a clock change is still covered whole.
    page.sinceMs = QDateTime(*dayShown_, QTime(0, 0)).toMSecsSinceEpoch();
    page.untilMs = QDateTime(dayShown_->addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
  }
  writer->Post([this, page, dayStart, shiftStart, checked = chainChecked_, broken = chainBroken_](records::RecordStore* store) {
    std::vector<Run> last;
    records::RunCounts counts, shift;
    QString error;
    std::string e;
    if (!store) {
      error = QCoreApplication::translate("RecordsWindow", "记录文件无法打开");
    } else {
      // Each query stands alone: one that fails leaves its result empty or zero while the others
      // are still delivered. If several fail, the last error is the one passed on.
      if (auto runs = store->Runs(page, e)) last = std::move(*runs);
      else error = QString::fromStdString(e);
      records::UnitCountQuery t;
      t.sinceMs = dayStart;
      if (auto c = records::CountUnitsSince(*store, t, e)) counts = *c;
      else error = QString::fromStdString(e);
      t.sinceMs = shiftStart;
      if (auto c = records::CountUnitsSince(*store, t, e)) shift = *c;
      else error = QString::fromStdString(e);
    }
    // The chain, from where the last check ended (the whole of it the first time).
    std::optional<records::RecordStore::ChainCheck> chain;
    QString chainError;
    // Once a break is known the check is skipped, as ShowChain() would ignore its result anyway.
    if (store && !broken) {
      std::string ce;
      chain = store->VerifyChain(ce, checked ? &*checked : nullptr);
      if (!chain) chainError = QString::fromStdString(ce);
    }
    // Queued ahead of ShowLoaded(). Calls queued to the same object from one thread keep their
    // order, so the chain label is already up to date when refreshed() is emitted.
    QMetaObject::invokeMethod(
        this, [this, chain = std::move(chain), chainError]() mutable { ShowChain(std::move(chain), chainError); },
        Qt::QueuedConnection);
    // Back on the window's thread; dropped if the window is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, last = std::move(last), counts, shift, shiftStart, error]() mutable {
          ShowLoaded(std::move(last), counts, shift, shiftStart, error);
        },
        Qt::QueuedConnection);
  });
}

void RecordsWindow::ShowLoaded(std::vector<Run> runs, records::RunCounts today, records::RunCounts shift,
                               std::int64_t shiftStartMs, QString error) {
  // A page emptied under it (the search finds fewer runs now): back to the first.
  if (runs.empty() && pageIndex_ > 0 && error.isEmpty()) {
    // A failed read also comes back empty, hence the test for an error above: it keeps the
    // operator's page. With the index now 0 this branch cannot be taken again by the reload, so it
    // does not loop.
    pageIndex_ = 0;
    Refresh();
    return;
  }
  runs_ = std::move(runs);
  morePages_ = static_cast<int>(runs_.size()) > kLastRuns;
  // The extra run has answered whether a page follows and is cut off before the table and
  // UpdateCurrent() read runs_.
  if (morePages_) runs_.resize(kLastRuns);
  previous_->setEnabled(pageIndex_ > 0);
  next_->setEnabled(morePages_);
  page_->setText(Tr("第 %1 页").arg(pageIndex_ + 1));
  // No unit yet: there is no yield, not a yield of 0 %.
  counts_->setText(Tr("今日：%1").arg(CountsText(today)));
  shift_->setText(Tr("本班（%1 起）：%2")
                      .arg(QDateTime::fromMSecsSinceEpoch(shiftStartMs).toString(QStringLiteral("HH:mm")), CountsText(shift)));
  // Surplus rows are deleted with their items when the page gets shorter. The table owns the items
  // given to setItem() below and deletes the ones they replace.
  table_->setRowCount(static_cast<int>(runs_.size()));
  for (int row = 0; row < static_cast<int>(runs_.size()); ++row) {
    const Run& r = runs_[static_cast<std::size_t>(row)];
    auto* verdict = new QTableWidgetItem(QString::fromLatin1(records::VerdictName(r.verdict)));
    verdict->setForeground(VerdictColor(r.verdict));
    table_->setItem(row, 0, new QTableWidgetItem(LocalTime(r.startedMs)));
    table_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(r.serial2)));
    table_->setItem(row, 2, verdict);
    table_->setItem(row, 3, new QTableWidgetItem(FailingChannels(r)));
    table_->setItem(row, 4, new QTableWidgetItem(QString::fromStdString(r.unitCode)));
  }
  // A load without an error leaves the line alone, so the result of an export is not wiped when
  // the next run finishes.
  if (!error.isEmpty()) message_->setText(error);
  // The unit panel falls back on runs_ when no run is open, so it has to be redrawn after runs_
  // has changed.
  UpdateCurrent();
  emit refreshed();
}

void RecordsWindow::ShowChain(std::optional<records::RecordStore::ChainCheck> check, QString error) {
  // A break stays on show for the life of the window: results of checks that were already under
  // way can neither replace nor hide it.
  if (chainBroken_) return;
  if (!check) {
    // Neither a result nor an error means that no check was made, because the store could not be
    // opened; ShowLoaded() reports that.
    if (error.isEmpty()) return;
    // chainChecked_ is not touched here, so the next Refresh() tries again from the last check
    // that succeeded.
    chain_->setText(QCoreApplication::translate("RecordsWindow", "无法检查记录的哈希链：%1").arg(error));
    chain_->show();
    return;
  }
  if (!check->broken.empty()) {
    chainBroken_ = true;
    chain_->setText(QCoreApplication::translate("RecordsWindow", "记录被改动过：哈希链在运行 %1（%2）处不符：%3")
                        .arg(QString::fromStdString(check->broken), LocalTime(check->brokenStartedMs),
                             QString::fromStdString(check->why)));
    chain_->show();
    return;
  }
  // Kept as the starting point that the next Refresh() hands to VerifyChain().
  chainChecked_ = std::move(check);
  chain_->clear();
  chain_->hide();
}

void RecordsWindow::ExportCsv() {
  records::RecordWriter* writer = recorder_.Writer();
  if (!writer) return;
  const QString file = prompts_.SaveFileName(this, QCoreApplication::translate("RecordsWindow", "CSV 文件 (*.csv)"),
                                             QStringLiteral("csv"));
  // Without a file name nothing is posted and the message line keeps its text.
  if (file.isEmpty()) return;
  message_->setText(QCoreApplication::translate("RecordsWindow", "正在导出…"));
  // The job only builds a text; the label is set in the queued call, on the window's thread.
  writer->Post([this, file](records::RecordStore* store) {
    QString result;
    if (!store) {
      result = QCoreApplication::translate("RecordsWindow", "导出失败：记录文件无法打开");
    } else {
      // Neither the search nor the page is passed on, so they do not narrow what is exported.
      const records::CsvExportResult r = records::ExportCsv(*store, file.toStdString(), records::CsvShape::Wide);
      // The path is inserted last, so a "%1" inside a file name is not taken for a placeholder.
      result = r.ok ? QCoreApplication::translate("RecordsWindow", "已导出 %1 条记录到 %2").arg(r.runs).arg(QString::fromStdString(Printable(file.toStdString())))
                    : QCoreApplication::translate("RecordsWindow", "导出失败：%1").arg(QString::fromStdString(r.error));
    }
    QMetaObject::invokeMethod(
        this,
        [this, result] {
          message_->setText(result);
          emit exported();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace sondrix
