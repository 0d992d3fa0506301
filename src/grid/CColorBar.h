#pragma once
// The channel grid control. It takes over a placeholder control of its dialog (Attach), repaints
// on its own timer when something changed, follows the pointer for selection and toggles a
// channel's mask on double-click. Owned by its dialog (a child widget); UI thread only.
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "GridModel.h"
#include "GridPainter.h"

namespace sondrix {

class CColorBar : public QWidget, public GridModel {
  Q_OBJECT
 public:
  explicit CColorBar(QWidget* parent = nullptr);
  ~CColorBar() override;

  // Takes the place, size and id of the dialog's child whose objectName is `controlId`; the
  // placeholder is hidden. Does nothing once attached; false when there is no such control.
  bool Attach(int controlId, QWidget* dialog);
  bool IsAttached() const { return attached_; }
  // Starts (or restarts) the repaint timer; never faster than every 10 ms.
  void EnableRefresh(unsigned periodMs, bool on);
  bool RefreshEnabled() const { return refreshTimer_.isActive(); }
  int RefreshInterval() const { return refreshTimer_.interval(); }

  void SetShowVerdict(bool on) override;

  // The repaint timer's tick: repaints when the picture changed (cell data, counts, size, verdict
  // flag, pointer); otherwise only runs HitTest. Public so tests drive it without waiting.
  void OnRefreshTick();
  // How many pictures were painted so far (for tests and measurements).
  std::uint64_t PaintCount() const { return paintCount_; }

 signals:
  // A single click (the main dialog opens the baseline dialog for the current page).
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  GridPainter painter_;
  QImage frame_;  // the off-screen picture, copied to the screen in one block
  QTimer refreshTimer_;
  bool attached_ = false;
  bool pointerMoved_ = false;
  std::uint64_t paintedRevision_ = ~std::uint64_t{0};
  std::uint64_t paintCount_ = 0;
};

}  // namespace sondrix
