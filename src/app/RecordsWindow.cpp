#include "RecordsWindow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <sstream>

#include "Prompts.h"
#include "RecordJson.h"
#include "CsvExport.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "StationRecorder.h"
#include "StatsTab.h"

namespace sondrix {

using records::ChannelRecord;
using records::ChannelResult;
using records::Run;
using records::RunVerdict;

namespace {

QString LocalTime(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString FailingChannels(const Run& run) {
  QStringList names;
  for (const ChannelRecord& c : run.channels)
    if (!c.masked && c.reading && c.result != ChannelResult::Pass)
      names << QStringLiteral("ch%1").arg(c.ch, 2, 10, QLatin1Char('0'));
  return names.join(QLatin1Char(' '));
}

QColor VerdictColor(RunVerdict v) {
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

}  // namespace

QString FailingText(const Run& run) {
  QStringList lines;
  for (const ChannelRecord& c : run.channels) {
    if (c.masked || !c.reading || c.result == ChannelResult::Pass) continue;
    const bool high = c.result == ChannelResult::High;
    lines << QCoreApplication::translate("RecordsWindow", "ch%1 读数 %2 %3 %4，%5 %6")
                 .arg(c.ch, 2, 10, QLatin1Char('0'))
                 .arg(*c.reading)
                 .arg(high ? QCoreApplication::translate("RecordsWindow", "超出上限")
                           : QCoreApplication::translate("RecordsWindow", "低于下限"))
                 .arg(high ? c.high : c.low)
                 .arg(high ? QCoreApplication::translate("RecordsWindow", "高")
                           : QCoreApplication::translate("RecordsWindow", "低"))
                 .arg(static_cast<qlonglong>(records::ExcessOf(c)));
  }
  return lines.join(QLatin1Char('\n'));
}

ChannelStrip::ChannelStrip(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  for (int k = 0; k < records::kRunChannels; ++k) channels_[static_cast<std::size_t>(k)].ch = k;
}

QSize ChannelStrip::sizeHint() const { return {records::kRunChannels * 18, 34}; }

void ChannelStrip::SetChannels(const std::array<ChannelRecord, records::kRunChannels>& channels, bool judged) {
  if (channels_ == channels && judged_ == judged) return;
  channels_ = channels;
  judged_ = judged;
  update();
}

int ChannelStrip::ChannelAt(int x) const {
  if (x < 0 || width() <= 0) return -1;
  const int k = x * records::kRunChannels / width();
  return k < records::kRunChannels ? k : -1;
}

QString ChannelStrip::Describe(int channel) const {
  if (channel < 0 || channel >= records::kRunChannels) return {};
  const ChannelRecord& c = channels_[static_cast<std::size_t>(channel)];
  QString text = QCoreApplication::translate("RecordsWindow", "ch%1  下限 %2  上限 %3  参考 %4")
                     .arg(c.ch, 2, 10, QLatin1Char('0'))
                     .arg(c.low)
                     .arg(c.high)
                     .arg(c.ref);
  if (c.masked) return text + QCoreApplication::translate("RecordsWindow", "  已屏蔽");
  if (c.reading) text += QCoreApplication::translate("RecordsWindow", "  读数 %1").arg(*c.reading);
  return text;
}

void ChannelStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double w = static_cast<double>(width()) / records::kRunChannels;
  QFont small = font();
  small.setPixelSize(std::max(8, height() / 3));
  p.setFont(small);
  for (int k = 0; k < records::kRunChannels; ++k) {
    const ChannelRecord& c = channels_[static_cast<std::size_t>(k)];
    QColor fill(235, 235, 235);
    if (c.masked)
      fill = QColor(190, 190, 190);
    else if (judged_ && c.reading)
      fill = c.result == ChannelResult::High  ? QColor(255, 200, 200)
             : c.result == ChannelResult::Low ? QColor(255, 255, 200)
                                              : QColor(200, 255, 200);
    const QRectF box(k * w + 1, 1, w - 2, height() - 2);
    p.fillRect(box, fill);
    p.setPen(QColor(100, 100, 100));
    p.drawRect(box);
    p.setPen(QColor(50, 50, 150));
    p.drawText(box, Qt::AlignCenter, QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0')));
  }
}

void ChannelStrip::mouseMoveEvent(QMouseEvent* event) { emit hovered(Describe(ChannelAt(event->position().toPoint().x()))); }

void ChannelStrip::leaveEvent(QEvent*) { emit hovered(QString()); }

RecordsWindow::RecordsWindow(StationRecorder& recorder, Prompts& prompts, QWidget* mainDialog)
    : QWidget(mainDialog, Qt::Window), recorder_(recorder), prompts_(prompts) {
  setObjectName(QStringLiteral("records"));
  setWindowTitle(QCoreApplication::translate("RecordsWindow", "生产记录"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Two tabs: the runs as the operator follows them, and the statistics of the whole record.
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("tabs"));
  (new QVBoxLayout(this))->addWidget(tabs);
  auto* runsPage = new QWidget(tabs);
  auto* layout = new QVBoxLayout(runsPage);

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
      "产品按序列号 2 计；合格/不合格按每件产品最后一次测试；一次合格率 = 第一次测试即合格的产品 / 产品数"));
  layout->addWidget(counts_);

  chain_ = new QLabel(this);
  chain_->setObjectName(QStringLiteral("chain"));
  chain_->setStyleSheet(QStringLiteral("color: rgb(220,0,0); font-weight: bold"));
  chain_->setWordWrap(true);
  chain_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  chain_->hide();
  layout->addWidget(chain_);

  table_ = new QTableWidget(0, 4, this);
  table_->setObjectName(QStringLiteral("runs"));
  table_->setHorizontalHeaderLabels({QCoreApplication::translate("RecordsWindow", "时间"),
                                     QCoreApplication::translate("RecordsWindow", "序列号 2"),
                                     QCoreApplication::translate("RecordsWindow", "判定"),
                                     QCoreApplication::translate("RecordsWindow", "不合格通道")});
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  for (int column = 0; column < 3; ++column)
    table_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { ShowRun(row); });
  layout->addWidget(table_, 1);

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
  tabs->addTab(new stats::StatsTab(stats::RecordFileSource(recorder_.DatabasePath()), tabs),
               QCoreApplication::translate("RecordsWindow", "统计"));

  connect(&recorder_, &StationRecorder::currentChanged, this, &RecordsWindow::UpdateCurrent);
  connect(&recorder_, &StationRecorder::runFinished, this, &RecordsWindow::Refresh);
  // Wide enough for the statistics tab's limit-set choice (dates, runs and "current") in either language.
  resize(660, 640);
  PlaceBeside(mainDialog);
  UpdateCurrent();
  Refresh();
}

QPoint BesideOnScreen(const QRect& main, const QSize& own, const QRect& available) {
  constexpr int kGap = 8;
  const int top = std::clamp(main.top(), available.top(), std::max(available.top(), available.bottom() + 1 - own.height()));
  if (main.right() + kGap + own.width() <= available.right() + 1) return {main.right() + kGap + 1, top};
  if (main.left() - kGap - own.width() >= available.left()) return {main.left() - kGap - own.width(), top};
  return {std::max(available.left(), available.right() + 1 - own.width()), top};
}

void RecordsWindow::PlaceBeside(QWidget* mainDialog) {
  if (!mainDialog) return;
  const QScreen* screen = mainDialog->screen();
  // Not shown yet, the window has no frame: its frame is taken as the main dialog's margins.
  const QRect mainFrame = mainDialog->frameGeometry();
  const QSize margins = mainFrame.size() - mainDialog->geometry().size();
  const QSize own = size() + margins;
  if (!screen) {
    move(mainFrame.right() + 8 + 1, mainFrame.top());
    return;
  }
  move(BesideOnScreen(mainFrame, own, screen->availableGeometry()));
}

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
  if (const Run* current = recorder_.Tracker().Current()) {
    ShowUnit(current, true);
  } else if (!runs_.empty()) {
    ShowUnit(&runs_.front(), false);
  } else {
    ShowUnit(nullptr, false);
  }
}

void RecordsWindow::Refresh() {
  records::RecordWriter* writer = recorder_.Writer();
  if (!writer) return;
  const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
  const std::int64_t since = midnight.toMSecsSinceEpoch();
  writer->Post([this, since, checked = chainChecked_, broken = chainBroken_](records::RecordStore* store) {
    std::vector<Run> last, today;
    QString error;
    std::string e;
    if (!store) {
      error = QCoreApplication::translate("RecordsWindow", "记录文件无法打开");
    } else {
      records::RunQuery q;
      q.limit = kLastRuns;
      if (auto runs = store->Runs(q, e)) last = std::move(*runs);
      records::RunQuery t;
      t.sinceMs = since;
      if (!store->ForEachRun(t, [&](const Run& r) { today.push_back(r); }, e)) error = QString::fromStdString(e);
    }
    const records::RunCounts counts = records::CountRuns(today);
    // The chain, from where the last check ended (the whole of it the first time).
    std::optional<records::RecordStore::ChainCheck> chain;
    QString chainError;
    if (store && !broken) {
      std::string ce;
      chain = store->VerifyChain(ce, checked ? &*checked : nullptr);
      if (!chain) chainError = QString::fromStdString(ce);
    }
    QMetaObject::invokeMethod(
        this, [this, chain = std::move(chain), chainError]() mutable { ShowChain(std::move(chain), chainError); },
        Qt::QueuedConnection);
    // Back on the window's thread; dropped if the window is gone by then.
    QMetaObject::invokeMethod(
        this, [this, last = std::move(last), counts, error]() mutable { ShowLoaded(std::move(last), counts, error); },
        Qt::QueuedConnection);
  });
}

void RecordsWindow::ShowLoaded(std::vector<Run> runs, records::RunCounts today, QString error) {
  runs_ = std::move(runs);
  // No unit yet today: there is no yield, not a yield of 0 %.
  const QString yield = today.FirstPassYield() ? QStringLiteral("%1%").arg(*today.FirstPassYield() * 100.0, 0, 'f', 1)
                                        : QString::fromUtf8("—");
  counts_->setText(
      QCoreApplication::translate("RecordsWindow", "今日：测试 %1 次　产品 %2 件　合格 %3　不合格 %4　一次合格率 %5")
          .arg(today.runs)
          .arg(today.units)
          .arg(today.passed)
          .arg(today.failed)
          .arg(yield));
  table_->setRowCount(static_cast<int>(runs_.size()));
  for (int row = 0; row < static_cast<int>(runs_.size()); ++row) {
    const Run& r = runs_[static_cast<std::size_t>(row)];
    auto* verdict = new QTableWidgetItem(QString::fromLatin1(records::VerdictName(r.verdict)));
    verdict->setForeground(VerdictColor(r.verdict));
    table_->setItem(row, 0, new QTableWidgetItem(LocalTime(r.startedMs)));
    table_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(r.serial2)));
    table_->setItem(row, 2, verdict);
    table_->setItem(row, 3, new QTableWidgetItem(FailingChannels(r)));
  }
  if (!error.isEmpty()) message_->setText(error);
  UpdateCurrent();
  emit refreshed();
}

void RecordsWindow::ShowChain(std::optional<records::RecordStore::ChainCheck> check, QString error) {
  if (chainBroken_) return;
  if (!check) {
    if (error.isEmpty()) return;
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
  chainChecked_ = std::move(check);
  chain_->clear();
  chain_->hide();
}

void RecordsWindow::ShowRun(int row) {
  if (row < 0 || row >= static_cast<int>(runs_.size())) return;
  const Run summary = runs_[static_cast<std::size_t>(row)];
  records::RecordWriter* writer = recorder_.Writer();
  if (!writer) return;
  // The table holds runs without their events; the whole run comes from the writer thread.
  writer->Post([this, id = summary.runId](records::RecordStore* store) {
    std::string error;
    std::optional<Run> run = store ? store->FindRun(id, error) : std::nullopt;
    QMetaObject::invokeMethod(
        this,
        [this, run = std::move(run)]() {
          if (!run) return;
          std::ostringstream text;
          records::WriteRunText(text, *run);
          auto* dialog = new QDialog(this);
          dialog->setObjectName(QStringLiteral("run"));
          dialog->setAttribute(Qt::WA_DeleteOnClose);
          dialog->setWindowTitle(
              QCoreApplication::translate("RecordsWindow", "测试记录 %1").arg(QString::fromStdString(run->runId)));
          auto* view = new QPlainTextEdit(dialog);
          view->setReadOnly(true);
          view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
          view->setPlainText(QString::fromStdString(text.str()));
          auto* l = new QVBoxLayout(dialog);
          l->addWidget(view);
          dialog->resize(640, 720);
          dialog->show();
        },
        Qt::QueuedConnection);
  });
}

void RecordsWindow::ExportCsv() {
  records::RecordWriter* writer = recorder_.Writer();
  if (!writer) return;
  const QString file = prompts_.SaveFileName(this, QCoreApplication::translate("RecordsWindow", "CSV 文件 (*.csv)"),
                                             QStringLiteral("csv"));
  if (file.isEmpty()) return;
  message_->setText(QCoreApplication::translate("RecordsWindow", "正在导出…"));
  writer->Post([this, file](records::RecordStore* store) {
    QString result;
    if (!store) {
      result = QCoreApplication::translate("RecordsWindow", "导出失败：记录文件无法打开");
    } else {
      const records::CsvExportResult r = records::ExportCsv(*store, file.toStdString(), records::CsvShape::Wide);
      result = r.ok ? QCoreApplication::translate("RecordsWindow", "已导出 %1 条记录到 %2").arg(r.runs).arg(file)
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
