/*
 * Draws one tile for each tester the hub reports as shown and passes the operator's scans, keys
 * and mode choice on to that hub. Input runs from the scan line through the event filter and
 * OnScan into the hub. Output comes back through the hub's changed signal to Refresh, which
 * rebuilds the tile contents, the queue line and the counts from the hub's current state.
 * StationTiles keeps only the last list it was given and lays it out again at each paint with
 * TileRects, FitTile and PaintTile. Two timers drive the hub's connection and reading ticks until
 * the window is closed or destroyed.
 */
#include "StationView.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Prompts.h"
#include "RunEvents.h"

namespace sondrix {

namespace {

// Undoes the sRGB transfer curve for one channel in 0..1: a straight line near black, a power
// curve above it.
double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
// The three weights add up to 1, so white gives 1 and black 0.
double Luminance(const QColor& c) {
  return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

// The largest pixel size at most `maxPx` (and at least `minPx`) at which `text` is no wider than
// `width`: scaled once by the measured width, then stepped down a pixel at a time. Each answer is
// kept: the tiles repaint with the same few words at the same sizes many times a second, and the
// measuring is most of a repaint's cost. Window thread only.
int FitPixelSize(QFont font, const QString& text, int width, int maxPx, int minPx) {
  // The text goes last in the key and is appended rather than passed to arg(), so neither a "|"
  // nor a "%1" inside it can disturb the numbers before it.
  static QHash<QString, int> fitted;
  const QString key = font.key() + QStringLiteral("|%1|%2|%3|").arg(width).arg(maxPx).arg(minPx) + text;
  if (const auto it = fitted.constFind(key); it != fitted.constEnd()) return *it;
  // When maxPx is below minPx, as for the word on a very low tile, minPx wins.
  int px = std::max(maxPx, minPx);
  font.setPixelSize(px);
  const int advance = QFontMetrics(font).horizontalAdvance(text);
  // Jumps close to the answer so that the loop measures only a few sizes. At 100 px with an
  // advance of 300 and a width of 200 this gives 66 + 1 = 67. The extra pixel makes up for the
  // truncation and never lifts px above its start, because the quotient is below px whenever the
  // text is too wide.
  if (advance > width && advance > 0) px = std::max(minPx, static_cast<int>(std::int64_t{px} * width / advance) + 1);
  // Stops at minPx without measuring it, so the result may still be too wide there; PaintTile
  // elides the head line for that case.
  for (; px > minPx; --px) {
    font.setPixelSize(px);
    if (QFontMetrics(font).horizontalAdvance(text) <= width) break;
  }
  // Cleared before the insert, so the size just found stays in the cache.
  if (fitted.size() > 1024) fitted.clear();  // sizes of a window resized many times
  fitted.insert(key, px);
  return px;
}

QFont Sized(QFont font, int px, bool bold) {
  // Qt refuses a pixel size of zero or less, and a share of a very low tile's height can round
  // down to 0.
  font.setPixelSize(std::max(1, px));
  font.setBold(bold);
  return font;
}

constexpr int kGap = 8;
constexpr int kCountsPx = 22;

}  // namespace

TileColours ColoursOf(station::TileWord word) {
  switch (word) {
    case station::TileWord::Ready:
      return {QColor(0xE0, 0xE0, 0xE0), Qt::black};
    case station::TileWord::Testing:
      return {QColor(0xFF, 0xD0, 0x00), Qt::black};
    case station::TileWord::Pass:
      return {QColor(0x00, 0x60, 0x2A), Qt::white};
    case station::TileWord::Fail:
      return {QColor(0x8B, 0x00, 0x00), Qt::white};
    case station::TileWord::NoTester:
      return {QColor(0x40, 0x40, 0x40), Qt::white};
    case station::TileWord::NoAnswer:
      return {QColor(0x4B, 0x1E, 0x6E), Qt::white};
    case station::TileWord::NotRecorded:
      return {QColor(0xFF, 0x98, 0x00), Qt::black};
  }
  // Reached only by a value outside the words above. There is no default label, so a compiler can
  // warn about a word added to the enum without a colour.
  return {Qt::white, Qt::black};
}

TileColours StaleColours() { return {QColor(0x9E, 0x9E, 0x9E), Qt::black}; }

// The order of the two colours does not matter. The 0.05 keeps the divisor above zero: black
// against white gives 1.05 / 0.05 = 21.
double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Returns either exactly `count` rectangles, filled row by row, or none at all when there is
// nothing to place or no area. For four tiles in 1000 x 600 the scores for one to four columns are
// 144, 296, about 219 and about 163, so two columns win and each tile is 496 x 296.
std::vector<QRect> TileRects(const QRect& area, int count) {
  std::vector<QRect> rects;
  if (count <= 0 || area.isEmpty()) return rects;
  // The word needs about one and a half times the tile's height in width; choose the columns
  // that give the largest word.
  int bestCols = 1;
  double best = -1;
  for (int cols = 1; cols <= count; ++cols) {
    // Rounded up, so a part-filled last row still gets its height: five tiles in two columns need
    // three rows.
    const int rows = (count + cols - 1) / cols;
    const double w = double(area.width() - (cols - 1) * kGap) / cols;
    const double h = double(area.height() - (rows - 1) * kGap) / rows;
    const double score = std::min(w / 1.5, h);
    // More columns must win by over half a pixel, so near ties keep the smaller number of columns.
    if (score > best + 0.5) {
      best = score;
      bestCols = cols;
    }
  }
  const int rows = (count + bestCols - 1) / bestCols;
  // Whole pixels from here on: the remainder of the division stays unused at the right and bottom
  // edges.
  const int w = (area.width() - (bestCols - 1) * kGap) / bestCols;
  const int h = (area.height() - (rows - 1) * kGap) / rows;
  for (int i = 0; i < count; ++i)
    rects.emplace_back(area.left() + (i % bestCols) * (w + kGap), area.top() + (i / bestCols) * (h + kGap), w, h);
  return rects;
}

TileFit FitTile(const QRect& tile, const TileContent& c, const QFont& base) {
  TileFit f;
  const int h = tile.height();
  const int pad = std::max(4, h / 25);
  const QRect inner = tile.adjusted(pad, pad, -pad, -pad);
  const int headPx = std::clamp(h / 10, 12, 40);
  const int linePx = std::clamp(h * 8 / 100, 11, 32);
  // A long code is cut with "…" rather than shrinking the head line, the tester's number included,
  // below the size of the tile's other lines.
  f.headFont = Sized(base, FitPixelSize(Sized(base, headPx, true), c.head, inner.width(), headPx, std::min(headPx, linePx)), true);
  f.headRect = QRect(inner.left(), inner.top(), inner.width(), QFontMetrics(f.headFont).height());
  // The band is taller than the word's largest pixel size, which leaves room for a line height
  // above that size.
  const int wordHeight = h * 42 / 100;
  f.wordRect = QRect(inner.left(), f.headRect.bottom() + 1, inner.width(), wordHeight);
  f.wordFont = Sized(base, FitPixelSize(Sized(base, h * 34 / 100, true), c.word, inner.width(), h * 34 / 100, 8), true);
  f.lineFont = Sized(base, linePx, false);
  // QRect::bottom() is the last row inside the rectangle, so this difference is exactly the rows
  // left under the word. On a very low tile it can be zero or negative, and PaintTile then draws
  // no lines.
  f.linesRect = QRect(inner.left(), f.wordRect.bottom() + 1, inner.width(), inner.bottom() - f.wordRect.bottom());
  return f;
}

// Staleness overrides only the colours; the word of the old verdict is still painted. The
// painter's pen and font are left changed, so each text sets the font it needs first.
void PaintTile(QPainter& p, const QRect& tile, const TileContent& c, const QFont& base) {
  const TileColours colours = c.stale ? StaleColours() : ColoursOf(c.kind);
  const TileFit f = FitTile(tile, c, base);
  p.fillRect(tile, colours.background);
  p.setPen(colours.text);
  p.setFont(f.headFont);
  const QFontMetrics headMetrics(f.headFont);
  p.drawText(f.headRect, Qt::AlignLeft | Qt::AlignVCenter, headMetrics.elidedText(c.head, Qt::ElideRight, f.headRect.width()));
  p.setFont(f.wordFont);
  p.drawText(f.wordRect, Qt::AlignCenter, c.word);
  p.setFont(f.lineFont);
  const QFontMetrics lineMetrics(f.lineFont);
  int y = f.linesRect.top();
  for (int i = 0; i < c.lines.size(); ++i) {
    if (y + lineMetrics.height() > f.linesRect.bottom() + 1) break;
    // The last line that fits says how many more there are.
    const bool lastRoom = y + 2 * lineMetrics.height() > f.linesRect.bottom() + 1 && i + 1 < c.lines.size();
    // The number counts the line this text replaces: with room for three of five lines, two are
    // shown and the third row speaks of 3 more.
    const QString text = lastRoom ? QCoreApplication::translate("StationView", "…另有 %1 行").arg(c.lines.size() - i)
                                  : c.lines[i];
    p.drawText(QRect(f.linesRect.left(), y, f.linesRect.width(), lineMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               lineMetrics.elidedText(text, Qt::ElideRight, f.linesRect.width()));
    y += lineMetrics.height();
    if (lastRoom) break;
  }
}

StationTiles::StationTiles(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tiles"));
  setMinimumSize(200, 150);
  // Tells Qt that this widget paints all of its pixels, so Qt does not erase them first. The fill
  // at the start of paintEvent is therefore needed, or the gaps between tiles would keep old
  // pixels.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void StationTiles::SetTiles(std::vector<TileContent> tiles) {
  tiles_ = std::move(tiles);
  // Only schedules a repaint, so several changes before the event loop runs again cost one paint.
  update();
}

void StationTiles::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  // An empty area gives no rectangles even when there are tiles, so the loop runs over the
  // rectangles.
  const std::vector<QRect> rects = TileRects(rect(), static_cast<int>(tiles_.size()));
  for (std::size_t i = 0; i < rects.size(); ++i) PaintTile(p, rects[i], tiles_[i], font());
  if (tiles_.empty()) {
    p.setPen(palette().windowText().color());
    p.drawText(rect(), Qt::AlignCenter, QCoreApplication::translate("StationView", "正在查找测试仪…"));
  }
}

// The hub comes first because the mode box and Refresh read it, and Refresh also needs every label
// and the tiles to exist. `prompts` is kept as a reference and must outlive the view.
StationView::StationView(HidBackend& backend, ProtocolTrace* trace, StationRecorder* recorder, HubSetup setup,
                         Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window), hub_(std::make_unique<StationHub>(backend, trace, recorder, std::move(setup))),
      prompts_(prompts) {
  setObjectName(QStringLiteral("stationView"));
  setWindowTitle(QCoreApplication::translate("StationView", "Sondrix 工位视图"));
  // Closing hides the window without deleting it; the owner learns of it through closed().
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Set on the window so that the child widgets inherit it; the tiles then take their own sizes
  // from FitTile.
  QFont big = font();
  big.setPixelSize(kCountsPx);
  setFont(big);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kGap, kGap, kGap, kGap);
  layout->setSpacing(kGap / 2);
  auto* top = new QHBoxLayout;
  scanLabel_ = new QLabel(QCoreApplication::translate("StationView", "扫描条码："), this);
  scan_ = new QLineEdit(this);
  scan_->setObjectName(QStringLiteral("scan"));
  scan_->installEventFilter(this);
  mode_ = new QComboBox(this);
  mode_->setObjectName(QStringLiteral("mode"));
  mode_->addItem(QCoreApplication::translate("StationView", "只检查"));
  mode_->addItem(QCoreApplication::translate("StationView", "编程并检查"));
  // Index 0 is check only and index 1 program and check; OnModeChosen relies on this order.
  mode_->setCurrentIndex(hub_->Mode() == station::UnitMode::ProgramAndCheck ? 1 : 0);
  mode_->setFocusPolicy(Qt::NoFocus);  // the scanner's line keeps the focus
  top->addWidget(scanLabel_);
  top->addWidget(scan_, 1);
  top->addWidget(mode_);
  layout->addLayout(top);
  queue_ = new QLabel(this);
  queue_->setObjectName(QStringLiteral("queue"));
  layout->addWidget(queue_);
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("message"));
  message_->setStyleSheet(QStringLiteral("color: rgb(160,0,0)"));  // 7.4:1 on the window's grey
  layout->addWidget(message_);
  tiles_ = new StationTiles(this);
  layout->addWidget(tiles_, 1);
  counts_ = new QLabel(this);
  counts_->setObjectName(QStringLiteral("counts"));
  layout->addWidget(counts_);
  // Labels never ask for more width than the window has: long texts are cut by the window's edge
  // rather than widening it beyond the screen.
  for (QLabel* l : {queue_, message_, counts_}) {
    l->setMinimumWidth(0);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setTextFormat(Qt::PlainText);
  }

  connect(scan_, &QLineEdit::returnPressed, this, &StationView::OnScan);
  // activated comes only from the user's choice, so the setCurrentIndex call in OnModeChosen does
  // not call that handler again.
  connect(mode_, &QComboBox::activated, this, &StationView::OnModeChosen);
  connect(hub_.get(), &StationHub::changed, this, &StationView::Refresh);
  connect(&connectionTimer_, &QTimer::timeout, this, &StationView::OnConnectionTick);
  connect(&readingTimer_, &QTimer::timeout, this, &StationView::OnReadingTick);
  connectionTimer_.start(1000);
  readingTimer_.start(150);
  resize(1024, 768);
  Refresh();
  scan_->setFocus();
  // The timer first fires after a full second, so the first tick is run by hand, after changed is
  // connected, so that Refresh hears of what it finds.
  hub_->OnConnectionTick();
}

// The hub is stopped in the body, while the labels and tiles still exist, so a changed signal
// raised meanwhile can still be drawn. The child widgets go later, in QWidget's destructor.
StationView::~StationView() {
  connectionTimer_.stop();
  readingTimer_.stop();
  hub_->Stop();
}

std::vector<QLabel*> StationView::Labels() const { return {scanLabel_, queue_, message_, counts_}; }

void StationView::Refresh() {
  // Drops the message once its unit's state differs from the one SetMessage noted. A message
  // without a code stays until the next SetMessage.
  if (!messageCode_.empty() && hub_->StateOf(messageCode_) != messageState_) SetMessage(QString(), {});
  std::vector<TileContent> tiles;
  for (const StationHub::Tile& t : hub_->Tiles()) {
    // Hidden testers leave no hole, so a tile's position is not its tester's number; the head line
    // carries that.
    if (!t.shown) continue;
    TileContent c;
    c.kind = t.word;
    c.word = QString::fromStdString(station::WordText(t.word));
    c.head = QStringLiteral("#%1").arg(t.machine);
    if (!t.code.empty()) c.head += QStringLiteral("  ") + QString::fromStdString(station::ShownCode(t.code));
    if (!t.serial2.empty()) c.head += QStringLiteral("  ") + QString::fromStdString(t.serial2);
    // A tile under test gets no age and is never greyed, even if it holds an end time.
    if (t.endedMs > 0 && !t.code.empty() && t.word != station::TileWord::Testing) {
      const std::int64_t age = records::NowUtcMs() - t.endedMs;
      c.lines << QString::fromStdString(station::AgeText(age));
      // Greyed from the limit itself on: with a limit of 600000 ms, an age of 599999 is fresh and
      // 600000 is stale. The age is worked out anew only when Refresh runs.
      c.stale = age >= hub_->Setup().staleAfterMs;
    }
    // The order matters because PaintTile cuts from the end: on a low tile today's counts give way
    // before the failing channels do.
    for (const std::string& f : t.failing) c.lines << QString::fromStdString(f);
    if (!t.problem.empty()) c.lines << QString::fromStdString(t.problem);
    if (!t.retries.empty()) c.lines << QString::fromStdString(t.retries);
    if (t.today.units > 0)
      c.lines << QCoreApplication::translate("StationView", "今日 PASS %1 · FAIL %2 · 未判定 %3")
                     .arg(t.today.passed)
                     .arg(t.today.failed)
                     .arg(t.today.notJudged);
    tiles.push_back(std::move(c));
  }
  tiles_->SetTiles(std::move(tiles));
  QStringList waiting;
  for (const station::Scan& s : hub_->Waiting())
    waiting << (s.machine ? QStringLiteral("%1:%2").arg(*s.machine).arg(QString::fromStdString(station::ShownCode(s.code)))
                          : QString::fromStdString(station::ShownCode(s.code)));
  // The joined codes go in last, so a "%1" inside a code is not taken for a place marker by a
  // later arg().
  SetFitted(queue_, waiting.isEmpty() ? QString()
                                      : QCoreApplication::translate("StationView", "%1 个等待测试仪（Esc 取消最后一个）：%2")
                                            .arg(waiting.size())
                                            .arg(waiting.join(QCoreApplication::translate("StationView", "、"))));
  const station::UnitTally today = hub_->Today(), shift = hub_->Shift();
  SetFitted(counts_, QCoreApplication::translate("StationView",
                                                 "今日 %1 件：PASS %2，FAIL %3，未判定 %4，直通率 %5　　本班 %6 件，直通率 %7")
                       .arg(today.units)
                       .arg(today.passed)
                       .arg(today.failed)
                       .arg(today.notJudged)
                       .arg(QString::fromStdString(station::YieldText(today)))
                       .arg(shift.units)
                       .arg(QString::fromStdString(station::YieldText(shift))));
}

// The property keeps the uncut text, because text() may already be shortened; resizeEvent cuts
// again from it, so a wider window brings the hidden end back. A label without any width gets the
// whole text.
void StationView::SetFitted(QLabel* label, const QString& text) {
  label->setProperty("whole", text);
  label->setToolTip(text);
  const int room = label->contentsRect().width();
  label->setText(room > 0 ? label->fontMetrics().elidedText(text, Qt::ElideRight, room) : text);
}

// The queued call has the view as its context, so Qt drops it if the view is destroyed first.
void StationView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The labels' width is known after the layout ran: cut their texts to it again.
  QMetaObject::invokeMethod(this, [this] {
    for (QLabel* l : {queue_, message_, counts_}) SetFitted(l, l->property("whole").toString());
  }, Qt::QueuedConnection);
}

// Handles Enter and, through eventFilter, Tab. The line is emptied before the hub works, so the
// next scan starts clean. One line may hold several scans; parts that are tester labels or do not
// parse are passed over when choosing the code.
void StationView::OnScan() {
  const QString line = scan_->text();
  scan_->clear();
  // The message is about the last code of what was scanned (a label alone names no unit).
  std::string code;
  for (const std::string& s : station::SplitScans(line.toStdString()))
    if (!hub_->Setup().labels.MachineOf(s))
      if (const std::optional<station::Scan> scan = station::ParseScan(s)) code = scan->code;
  // The hub takes the scan before SetMessage's body runs, so the state noted with the message is
  // the one after the scan.
  SetMessage(hub_->Scan(line), code);
}

// An empty text also forgets the code, which ends the comparison in Refresh.
void StationView::SetMessage(const QString& text, const std::string& code) {
  messageCode_ = text.isEmpty() ? std::string() : code;
  messageState_ = messageCode_.empty() ? std::string() : hub_->StateOf(messageCode_);
  SetFitted(message_, text);
}

void StationView::CancelWaiting() {
  // When nothing was waiting, the message stays as it is.
  if (hub_->CancelWaiting()) SetMessage(QString(), {});
}

void StationView::OnModeChosen(int index) {
  // Asks for a file only when the hub has none yet; otherwise the known file is used again.
  if (index == 1 && hub_->ParamsFile().empty()) {
    const QString file = prompts_.OpenFileName(this, QCoreApplication::translate("StationView", "参数文件 (*.ini)"),
                                               QStringLiteral("ini"),
                                               QCoreApplication::translate("StationView", "编程用的参数文件"));
    if (file.isEmpty()) {
      // Without a file the box returns to check only and the hub is not called.
      mode_->setCurrentIndex(0);
      scan_->setFocus();
      return;
    }
    hub_->SetMode(station::UnitMode::ProgramAndCheck, QFile::encodeName(file).toStdString());
  } else {
    hub_->SetMode(index == 1 ? station::UnitMode::ProgramAndCheck : station::UnitMode::CheckOnly, hub_->ParamsFile());
  }
  // Opening the list or the dialog can take the focus, and the next scan must land in the scan
  // line.
  scan_->setFocus();
}

void StationView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F11) {
    // The exclusive or flips just the full-screen bit, so a maximized window is maximized again
    // afterwards.
    setWindowState(windowState() ^ Qt::WindowFullScreen);
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    CancelWaiting();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Sees the scan line's events before the line does; returning true keeps the key from it.
bool StationView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scan_ && event->type() == QEvent::KeyPress) {
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const int key = keyEvent->key();
    if (key == Qt::Key_Escape || key == Qt::Key_F11) {
      keyPressEvent(keyEvent);
      return true;
    }
    // A scanner may end its code with Tab instead of Enter: it ends the scan here too, and never moves
    // the focus away from the scan line.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
      OnScan();
      return true;
    }
    // The GS1 group separator comes as Ctrl+] (or its own character), which a line edit drops.
    if (keyEvent->text() == QStringLiteral("\x1d") ||
        (key == Qt::Key_BracketRight && (keyEvent->modifiers() & Qt::ControlModifier))) {
      scan_->insert(QString(QChar(0x1D)));
      return true;
    }
    // While the view asks which tester a unit is on, a number key answers (a label scan does too).
    if (hub_->Asking() && scan_->text().isEmpty() && key >= Qt::Key_0 && key <= Qt::Key_9) {
      // Copied before Key() is called, since the answer may end the question.
      const std::string asked = hub_->AskedCode();
      SetMessage(hub_->Key(key - Qt::Key_0), asked);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void StationView::closeEvent(QCloseEvent* event) {
  // Alt+F4, the close box or the window manager: units under test and scans waiting for a tester
  // would end unjudged, so the operator says so first.
  const StationHub& hub = *hub_;
  // The unit being asked about counts as waiting: two queued scans and an open question make 3.
  const std::size_t waiting = hub.Waiting().size() + (hub.Asking() ? 1 : 0);
  if (!hub.Stopped() && (hub.AnyUnitRunning() || waiting > 0) &&
      !prompts_.Confirm(this, QCoreApplication::translate("StationView",
                                                          "%1 件产品正在测试，%2 个扫描在等待测试仪：关闭后它们不再测试。仍要关闭工位视图吗？")
                                  .arg(hub.RunningCount())
                                  .arg(waiting))) {
    // The timers are stopped only further down, so after a refusal the testing goes on as before.
    event->ignore();
    return;
  }
  // The hub itself is not stopped here; StopHub and the destructor do that.
  connectionTimer_.stop();
  readingTimer_.stop();
  QWidget::closeEvent(event);
  emit closed();
}

}  // namespace sondrix
