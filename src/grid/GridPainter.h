#pragma once
// Paints the channel grid of a GridModel: the cell frame, per cell the 32 channel slots with their
// threshold zones, reading bar, reference mark, reading and difference values, the channel-number
// band and the page verdict footer.
//
// The picture is built in an RGB32 image by a small raster layer of our own that keeps the pixel
// rules of the tester software's original drawing surface (GridSurface); only text goes through
// QPainter, and each text is rasterised once and kept (TextCache). Render paints into a QImage (the
// widget's off-screen frame, a test's image, the CLI's PNG); Paint copies that image into any
// QPainter in one block.
//
// Needs QtGui and a QGuiApplication (fonts). Owned by its widget or caller; one thread at a time.
#include <QImage>
#include <cstdint>
#include <memory>

#include "GridModel.h"

class QPainter;

namespace sondrix {

class TextCache;

class GridPainter {
 public:
  GridPainter();
  ~GridPainter();
  GridPainter(const GridPainter&) = delete;
  GridPainter& operator=(const GridPainter&) = delete;

  // The whole picture of `model` at its client size into `image` (white background, the frame,
  // the cells' passes and, when the model shows verdicts, the verdict footers). The image is reallocated only when
  // its size or format does not fit. Does not run HitTest (the model's owner does).
  void Render(const GridModel& model, QImage& image);
  // Renders into the painter's own frame and copies it to `painter` at (0, 0) in one block.
  void Paint(QPainter& painter, const GridModel& model);

  // How many distinct texts are rasterised and kept (for tests and measurements).
  std::size_t CachedTextCount() const;
  // The painter's fonts and texts (null before the first Render), for tests.
  TextCache* Texts() const { return texts_.get(); }

 private:
  // What the background (white, grid lines, outlines of footers, bands and slots) depends on.
  struct BackgroundKey {
    int width = 0, height = 0, rows = 0, cols = 0;
    bool verdict = false;
    bool operator==(const BackgroundKey&) const = default;
  };

  std::unique_ptr<TextCache> texts_;  // fonts and rasterised texts, made on first use
  QImage background_;                 // the picture before any cell's data, for backgroundKey_
  BackgroundKey backgroundKey_;
  QImage frame_;                      // Paint's off-screen picture
};

}  // namespace sondrix
