/*
 * Joins the grid model to a Qt widget. Mouse moves only store the pointer; the refresh timer
 * compares the model's revision with the last one painted and either requests a paint or just
 * updates the selection. A paint renders the model into the off-screen frame, updates the
 * selection and copies the frame to the screen.
 */
#include "CColorBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace sondrix {

namespace {
// A window timer cannot tick faster than this on the original platform either.
constexpr unsigned kMinRefreshMs = 10;
}  // namespace

CColorBar::CColorBar(QWidget* parent) : QWidget(parent) {
  // Without tracking, moves would arrive only while a button is held.
  setMouseTracking(true);
  // Qt skips erasing the background, so each paint has to cover the whole widget; the client-sized
  // frame does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  refreshTimer_.setTimerType(Qt::PreciseTimer);
  connect(&refreshTimer_, &QTimer::timeout, this, &CColorBar::OnRefreshTick);
}

CColorBar::~CColorBar() = default;

bool CColorBar::Attach(int controlId, QWidget* dialog) {
  if (attached_) return true;
  if (dialog == nullptr) return false;
  QWidget* placeholder = dialog->findChild<QWidget*>(QString::number(controlId));
  if (placeholder == nullptr || placeholder == this) return false;
  setParent(placeholder->parentWidget());
  setGeometry(placeholder->geometry());
  setObjectName(placeholder->objectName());
  // Frees the id, so a later lookup by name finds this widget and not the hidden placeholder.
  placeholder->setObjectName(QString());
  placeholder->hide();
  stackUnder(placeholder);
  // setParent hides the widget, so it must be shown again.
  show();
  attached_ = true;
  SetClientSize(width(), height());
  return true;
}

void CColorBar::EnableRefresh(unsigned periodMs, bool on) {
  if (on) {
    refreshTimer_.start(static_cast<int>(std::max(periodMs, kMinRefreshMs)));
  } else {
    refreshTimer_.stop();
  }
}

void CColorBar::SetShowVerdict(bool on) {
  GridModel::SetShowVerdict(on);
  update();
}

void CColorBar::OnRefreshTick() {
  if (Revision() != paintedRevision_ || pointerMoved_) {
    pointerMoved_ = false;
    update();  // the paint ends with HitTest
  } else {
    HitTest();
  }
}

void CColorBar::paintEvent(QPaintEvent*) {
  painter_.Render(*this, frame_);
  // Recorded right after rendering, so any later model change differs from it at the next tick.
  paintedRevision_ = Revision();
  ++paintCount_;
  HitTest();
  QPainter screen(this);
  screen.drawImage(0, 0, frame_);
}

void CColorBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  SetClientSize(width(), height());
}

void CColorBar::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  SetPointer(p.x(), p.y());
  pointerMoved_ = true;
}

// A press is the click (the second press of a double-click arrives as the double-click instead).
void CColorBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked();
}

void CColorBar::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->position().toPoint();
  ToggleSelectedChannel(p.x(), p.y());
  // Requests the repaint directly, so the new mask appears even with the refresh timer stopped.
  update();
}

}  // namespace sondrix
