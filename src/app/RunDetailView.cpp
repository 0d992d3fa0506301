// A run as the records window describes it: the failing channels in words, the strip of 32 channels
// under the current unit and the whole run in a window of its own. UI thread only.
#include "RecordsWindow.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "RecordJson.h"
#include "RecordStore.h"
#include "RecordWriter.h"
#include "RecordsWindowText.h"
#include "StationRecorder.h"

namespace sondrix {

using records::ChannelRecord;
using records::ChannelResult;
using records::Run;
using records_window::LocalTime;
using records_window::Tr;

// Builds one string in three parts: identity lines through `line`, one row per channel, then the
// events. `orDash` shows an empty field as a dash, so a missing value still has its line.
QString RunDetailText(const Run& r) {
  auto orDash = [](const std::string& s) { return s.empty() ? QString::fromUtf8("—") : QString::fromStdString(s); };
  QString t;
  auto line = [&t](const QString& label, const QString& value) { t += label + QStringLiteral("  ") + value + QLatin1Char('\n'); };
  line(Tr("运行编号"), QString::fromStdString(r.runId));
  line(Tr("工位"), orDash(r.station));
  line(Tr("操作员"), orDash(r.operatorName));
  line(Tr("机号"), QString::number(r.machine));
  line(Tr("测试仪"), orDash(r.tester));
  line(Tr("序列号 1"), orDash(r.serial1));
  line(Tr("序列号 2"), orDash(r.serial2));
  line(Tr("单元码"), orDash(r.unitCode));
  // Tests for presence, not for zero: a stored version 0 prints as 0.
  line(Tr("固件版本"), r.fwVer ? QString::number(*r.fwVer) : QString::fromUtf8("—"));
  line(Tr("开始"), LocalTime(r.startedMs));
  // An end time of 0 means no end was recorded; formatted as a time it would read as a date around
  // 1970.
  line(Tr("结束"), r.endedMs ? LocalTime(r.endedMs) : QString::fromUtf8("—"));
  line(Tr("判定"), QString::fromLatin1(records::VerdictName(r.verdict)));
  t += QLatin1Char('\n') + Tr("通道  屏蔽  下限  上限  参考  读数  结果") + QLatin1Char('\n');
  for (const ChannelRecord& c : r.channels) {
    t += QStringLiteral("%1  %2  %3  %4  %5  %6  %7\n")
             .arg(c.ch, 2, 10, QLatin1Char('0'))
             .arg(c.masked ? Tr("是") : Tr("否"))
             .arg(c.low)
             .arg(c.high)
             .arg(c.ref)
             .arg(c.reading ? QString::number(*c.reading) : QStringLiteral("-"))
             .arg(records::Judged(c) ? QString::fromLatin1(records::ResultName(c.result)) : QStringLiteral("-"));
  }
  t += QLatin1Char('\n') + Tr("事件") + QLatin1Char('\n');
  if (r.events.empty()) t += QStringLiteral("  ") + Tr("（无）") + QLatin1Char('\n');
  // The strings go in through one multi-argument arg() call, which substitutes in a single pass: a
  // "%1" inside an event's detail stays as text. Chained calls would fill it in.
  for (const records::RunEvent& e : r.events)
    t += QStringLiteral("  %1  %2  %3  %4\n")
             .arg(LocalTime(e.atMs), QString::fromStdString(e.kind), e.ok ? Tr("成功") : Tr("失败"),
                  QString::fromStdString(e.detail));
  return t;
}

// Masked channels and channels without a reading are skipped whatever their result says. A run
// with no failing channel gives an empty string.
QString FailingText(const Run& run) {
  QStringList lines;
  for (const ChannelRecord& c : run.channels) {
    if (c.masked || !c.reading || c.result == ChannelResult::Pass) continue;
    // Picks the phrase, the limit and the direction word together; a result that gets here and is
    // not High is worded against the lower limit.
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
  // Without tracking, Qt sends move events only while a mouse button is held, and hovering would
  // describe nothing.
  setMouseTracking(true);
  // Gives the default channels their numbers, so Describe() names the right one before the first
  // SetChannels().
  for (int k = 0; k < records::kRunChannels; ++k) channels_[static_cast<std::size_t>(k)].ch = k;
}

QSize ChannelStrip::sizeHint() const { return {records::kRunChannels * 18, 34}; }

void ChannelStrip::SetChannels(const std::array<ChannelRecord, records::kRunChannels>& channels, bool judged) {
  // Unchanged data causes no repaint, so this may be called as often as the caller likes.
  if (channels_ == channels && judged_ == judged) return;
  channels_ = channels;
  judged_ = judged;
  update();
}

// The inverse of the box layout in paintEvent(). Multiplying before dividing keeps the fraction:
// at width 600, x = 599 gives 19168 / 600 = 31, the last channel, while a box width cut to 18
// would give 33.
int ChannelStrip::ChannelAt(int x) const {
  // A negative x must be caught first: integer division rounds toward zero, so x = -5 would count
  // as channel 0.
  if (x < 0 || width() <= 0) return -1;
  const int k = x * records::kRunChannels / width();
  return k < records::kRunChannels ? k : -1;
}

// Takes the -1 of ChannelAt() and answers it with an empty string, the same text leaveEvent()
// sends.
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
  // Kept fractional, so the boxes fill the whole width when it is no multiple of the channel
  // count.
  const double w = static_cast<double>(width()) / records::kRunChannels;
  QFont small = font();
  small.setPixelSize(std::max(8, height() / 3));
  p.setFont(small);
  for (int k = 0; k < records::kRunChannels; ++k) {
    const ChannelRecord& c = channels_[static_cast<std::size_t>(k)];
    QColor fill(235, 235, 235);
    // Masking wins over any result. A channel not yet judged or without a reading keeps the light
    // grey set above.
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

void RecordsWindow::ShowRun(int row) {
  // The row indexes `runs_` directly, so the table must list the runs in that same order.
  if (row < 0 || row >= static_cast<int>(runs_.size())) return;
  const Run summary = runs_[static_cast<std::size_t>(row)];
  records::RecordWriter* writer = recorder_.Writer();
  if (!writer) return;
  // The table holds runs without their events; the whole run comes from the writer thread.
  writer->Post([this, id = summary.runId](records::RecordStore* store) {
    // Runs on the writer thread: `id` is captured by value, and the window serves only as the
    // target of the queued call.
    std::string error;
    std::optional<Run> run = store ? store->FindRun(id, error) : std::nullopt;
    // Widgets may be created only on the window's thread, hence the queued call back.
    QMetaObject::invokeMethod(
        this,
        [this, run = std::move(run)]() {
          // No open store or no such run: no dialog opens.
          if (!run) return;
          auto* dialog = new QDialog(this);
          dialog->setObjectName(QStringLiteral("run"));
          // Frees each dialog as it closes; otherwise it would live on as a child until the
          // records window goes.
          dialog->setAttribute(Qt::WA_DeleteOnClose);
          dialog->setWindowTitle(
              QCoreApplication::translate("RecordsWindow", "测试记录 %1").arg(QString::fromStdString(run->runId)));
          auto* view = new QPlainTextEdit(dialog);
          view->setReadOnly(true);
          view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
          view->setPlainText(RunDetailText(*run));
          auto* l = new QVBoxLayout(dialog);
          l->addWidget(view);
          dialog->resize(640, 720);
          // show() does not block, so several runs can be open side by side.
          dialog->show();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace sondrix
