#include "GridPainter.h"

#include <QPainter>

namespace sondrix {

namespace {
const QColor kBackground(255, 255, 255);
const QColor kGridPen(100, 100, 100);

// A line from `from` up to, but not including, `to`: only horizontal and vertical lines occur.
void LineExclusive(QPainter& p, int x0, int y0, int x1, int y1) {
  if (y0 == y1 && x1 != x0) {
    p.drawLine(x0, y0, x1 > x0 ? x1 - 1 : x1 + 1, y1);
  } else if (x0 == x1 && y1 != y0) {
    p.drawLine(x0, y0, x1, y1 > y0 ? y1 - 1 : y1 + 1);
  }
}

// An outlined rectangle covering left..right-1 and top..bottom-1, interior in the current brush.
void OutlinedRect(QPainter& p, int l, int t, int r, int b) {
  if (r <= l || b <= t) return;
  p.fillRect(QRect(l, t, r - l, b - t), p.brush());
  p.drawRect(QRect(l, t, r - l - 1, b - t - 1));
}
}  // namespace

GridPainter::GridPainter() = default;
GridPainter::~GridPainter() = default;

void GridPainter::Paint(QPainter& painter, const GridModel& model) {
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(QRect(0, 0, model.ClientWidth(), model.ClientHeight()), kBackground);
  DrawFrame(painter, model);
  DrawCells(painter, model);
  if (model.GetShowVerdict()) DrawVerdicts(painter, model);
}

void GridPainter::DrawFrame(QPainter& p, const GridModel& m) {
  const int width = m.ClientWidth();
  const int height = m.ClientHeight();
  const int rows = m.GetRows();
  const int cols = m.GetCols();
  const CellGeometry g = ComputeGeometry(width, height, cols, rows);
  p.setPen(QPen(kGridPen, 0));
  p.setBrush(kBackground);

  if (rows > 0) {
    for (double y = 0; y < height; y = g.H / rows + y) LineExclusive(p, 0, int(y), width, int(y));
  } else {
    LineExclusive(p, 0, 0, width, 0);
  }
  if (cols > 0) {
    for (double x = 0; x < width; x = g.W / cols + x) LineExclusive(p, int(x), 0, int(x), height);
  } else {
    LineExclusive(p, 0, 0, 0, height);
  }

  const bool verdict = m.GetShowVerdict();
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      const double cellX = i * g.cw;
      const double cellY = j * g.ch;
      const double shift = verdict ? 0.0 : int(g.ch) * 0.125;
      if (verdict) {
        OutlinedRect(p, int(cellX + 2), int(int(g.ch * 0.875) + cellY), int(g.cw + cellX - 1),
                     int(cellY + g.ch - 1));
      }
      OutlinedRect(p, int(cellX + 2), int(int(cellY + int(g.ch * 0.95) - g.ch * 0.125) + shift),
                   int(g.cw + cellX - 1), int(int(cellY + g.ch - 1 - g.ch * 0.125) + shift));
      const int bottom = int(int(g.ch * 0.95 + cellY - g.ch * 0.125 - 2) + shift);
      for (int k = 0; k < kGridChannels; ++k) {
        OutlinedRect(p, int(k * g.cs + cellX + 2), int(cellY + 2), int(cellX + (k + 1) * g.cs - 1),
                     bottom);
      }
    }
  }
}

void GridPainter::DrawCells(QPainter&, const GridModel&) {}

void GridPainter::DrawVerdicts(QPainter&, const GridModel&) {}

void GridPainter::Render(const GridModel& model, QImage& image) {
  const QSize size(model.ClientWidth(), model.ClientHeight());
  if (image.size() != size) image = QImage(size, QImage::Format_RGB32);
  if (size.isEmpty()) return;
  QPainter painter(&image);
  Paint(painter, model);
}

}  // namespace sondrix
