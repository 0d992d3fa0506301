#pragma once
// Paints the channel grid of a GridModel into any QPainter (the widget's off-screen image, a test's
// QImage, the CLI's PNG). Needs QtGui only. Pens, brushes and fonts are made once and kept by the
// painter; the picture does not depend on what was painted before.
// Owned by its widget (or caller); UI thread only, or any one thread when painting into a QImage.
#include <QImage>

#include "GridModel.h"

class QPainter;

namespace sondrix {

class GridPainter {
 public:
  GridPainter();
  ~GridPainter();
  GridPainter(const GridPainter&) = delete;
  GridPainter& operator=(const GridPainter&) = delete;

  // The whole picture of `model` at its client size: background, DrawFrame, DrawCells and, when
  // the model shows verdicts, DrawVerdicts. Does not run HitTest (the model's owner does).
  void Paint(QPainter& painter, const GridModel& model);

  void DrawFrame(QPainter& painter, const GridModel& model);
  void DrawCells(QPainter& painter, const GridModel& model);
  void DrawVerdicts(QPainter& painter, const GridModel& model);

  // Paints into `image`, reallocating it only when the client size changed.
  void Render(const GridModel& model, QImage& image);
};

}  // namespace sondrix
