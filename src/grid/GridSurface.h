#pragma once
// The grid's raster layer: RGB32 pixels with the pixel rules of the tester software's original
// drawing surface. A rectangle is (left, top, right, bottom) and covers left..right-1 and
// top..bottom-1 (given with right < left or bottom < top it is taken well-ordered, as the original
// surface does); a line stops before its end point; hatching is aligned to the image origin and
// drawn on white. Texts arrive already rasterised (TextInk) and are blended source-over.
//
// Works on a QImage it does not own, for the length of one Render; one thread.
#include <QImage>
#include <cstdint>
#include <vector>

namespace sondrix {

// A brush of the drawing surface: solid, or the mask's diagonal cross in `color` on white.
struct Brush {
  QRgb color;
  bool hatched;
};

// One rasterised text: its non-transparent pixels, premultiplied, each at its offset from the
// text's reference point.
struct Ink {
  std::int16_t dx, dy;
  QRgb pixel;
};
using TextInk = std::vector<Ink>;

class GridSurface {
 public:
  // `image` must be RGB32 and outlive the surface.
  explicit GridSurface(QImage& image);

  int Width() const { return width_; }
  int Height() const { return height_; }

  void Fill(int l, int t, int r, int b, const Brush& brush);
  // Outline in the pen on the rectangle's outer pixels, interior in the brush.
  void Rectangle(int l, int t, int r, int b, QRgb pen, const Brush& brush);
  // Horizontal and vertical lines only (all the grid needs).
  void Line(int x0, int y0, int x1, int y1, QRgb pen);
  // Source-over of a text's ink with its reference point at (x, y); pixels off the image are left out.
  void Text(const TextInk& ink, int x, int y);

 private:
  bool Order(int& l, int& t, int& r, int& b) const;

  QRgb* bits_;
  std::ptrdiff_t stride_;
  int width_;
  int height_;
};

}  // namespace sondrix
