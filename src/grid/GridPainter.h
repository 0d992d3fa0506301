#pragma once
// Paints the channel grid of a GridModel: the cell frame, per cell the 32 channel slots with their
// threshold zones, reading bar, reference mark, reading and difference values, the channel-number
// band and the page verdict footer.
//
// The picture is built in an RGB32 image by a small raster layer of our own that keeps the pixel
// rules of the tester software's original drawing surface (a rectangle covers left..right-1, a line
// stops before its end point, hatching on white); only text goes through QPainter, and each text is
// rasterised once and kept. Render paints into a QImage (the widget's off-screen frame, a test's
// image, the CLI's PNG); Paint copies that image into any QPainter in one block.
//
// Needs QtGui and a QGuiApplication (fonts). Owned by its widget or caller; one thread at a time.
#include <QImage>
#include <cstdint>
#include <memory>

#include "GridModel.h"

class QPainter;

namespace sondrix {

// A channel's judgement: high when Reading > ThresholdHigh, low when not high and
// Reading < ThresholdLow, good otherwise (a reading equal to a threshold is good).
enum class ChannelState { Good, High, Low };
ChannelState JudgeChannel(std::int32_t reading, std::int32_t thresholdHigh, std::int32_t thresholdLow);

// A page's verdict over its active (unmasked) channels: Fail when one of them is high or low, Load
// when there is no active channel at all, Pass otherwise.
enum class PageVerdict { Pass, Fail, Load };
PageVerdict JudgePage(const GridCell& cell);

// Distance in pixels of `value` below the top of the bar area of a cell whose bar area is `barH`
// pixels high, limited to 0..barH. A cell with RangeMax == RangeMin has no scale: every level is 0.
float BarLevel(double value, double barH, double rangeMax, double rangeMin);

class GridPainter {
 public:
  GridPainter();
  ~GridPainter();
  GridPainter(const GridPainter&) = delete;
  GridPainter& operator=(const GridPainter&) = delete;

  // The whole picture of `model` at its client size into `image` (white background, DrawFrame,
  // DrawCells and, when the model shows verdicts, DrawVerdicts). The image is reallocated only when
  // its size or format does not fit. Does not run HitTest (the model's owner does).
  void Render(const GridModel& model, QImage& image);
  // Renders into the painter's own frame and copies it to `painter` at (0, 0) in one block.
  void Paint(QPainter& painter, const GridModel& model);

  // How many distinct texts are rasterised and kept (for tests and measurements).
  std::size_t CachedTextCount() const;

 private:
  class Surface;
  struct Resources;
  void DrawFrame(Surface& s, const GridModel& model);
  void DrawCells(Surface& s, const GridModel& model);
  void DrawVerdicts(Surface& s, const GridModel& model);

  std::unique_ptr<Resources> res_;  // fonts and rasterised texts, made on first use
  QImage frame_;                    // Paint's off-screen picture
};

}  // namespace sondrix
