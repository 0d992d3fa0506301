#include "GridSurface.h"

#include <algorithm>
#include <utility>

namespace sondrix {

namespace {

constexpr QRgb kHatchGround = 0xffffffffu;  // opaque white behind the lines of a hatch

// The diagonal cross: lines x = y and x = 7 - y within every 8 × 8 tile, in the brush colour on
// white (the surface's background behind hatches is always opaque white).
QRgb HatchPixel(int x, int y, QRgb color) { return (((x - y) & 7) == 0 || ((x + y) & 7) == 7) ? color : kHatchGround; }

}  // namespace

GridSurface::GridSurface(QImage& image)
    : bits_(reinterpret_cast<QRgb*>(image.bits())),
      stride_(image.bytesPerLine() / 4),
      width_(image.width()),
      height_(image.height()) {}

void GridSurface::Fill(int l, int t, int r, int b, const Brush& brush) {
  if (!Order(l, t, r, b)) return;
  for (int y = t; y < b; ++y) {
    QRgb* row = bits_ + static_cast<std::ptrdiff_t>(y) * stride_;
    if (!brush.hatched) {
      std::fill(row + l, row + r, brush.color);
    } else {
      for (int x = l; x < r; ++x) row[x] = HatchPixel(x, y, brush.color);
    }
  }
}

void GridSurface::Rectangle(int l, int t, int r, int b, QRgb pen, const Brush& brush) {
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  if (r == l || b == t) return;
  Fill(l + 1, t + 1, r - 1, b - 1, brush);
  Fill(l, t, r, t + 1, Brush{pen, false});
  Fill(l, b - 1, r, b, Brush{pen, false});
  Fill(l, t, l + 1, b, Brush{pen, false});
  Fill(r - 1, t, r, b, Brush{pen, false});
}

void GridSurface::Line(int x0, int y0, int x1, int y1, QRgb pen) {
  if (y0 == y1) {
    if (x1 > x0) Fill(x0, y0, x1, y0 + 1, Brush{pen, false});
    else if (x1 < x0) Fill(x1 + 1, y0, x0 + 1, y0 + 1, Brush{pen, false});
  } else if (x0 == x1) {
    if (y1 > y0) Fill(x0, y0, x0 + 1, y1, Brush{pen, false});
    else Fill(x0, y1 + 1, x0 + 1, y0 + 1, Brush{pen, false});
  }
}

void GridSurface::Text(const TextInk& ink, int x, int y) {
  for (const Ink& d : ink) {
    const int xx = x + d.dx;
    const int yy = y + d.dy;
    if (xx < 0 || yy < 0 || xx >= width_ || yy >= height_) continue;
    QRgb& dst = bits_[static_cast<std::ptrdiff_t>(yy) * stride_ + xx];
    const QRgb s = d.pixel;
    const std::uint32_t inv = 255 - qAlpha(s);
    if (inv == 0) {
      dst = s;
      continue;
    }
    // Per channel s + round(d × inv / 255), red and blue side by side in one word: each lane
    // stays below 2^16, and (x + (x >> 8) + 1) >> 8 is x / 255 for every x that occurs here.
    const std::uint32_t rb = (dst & 0x00ff00ffu) * inv + 0x007f007fu;
    const std::uint32_t g = ((dst >> 8) & 0xffu) * inv + 0x7fu;
    const std::uint32_t rbDiv = ((rb + ((rb >> 8) & 0x00ff00ffu) + 0x00010001u) >> 8) & 0x00ff00ffu;
    const std::uint32_t gDiv = ((g + (g >> 8) + 1) >> 8) & 0xffu;
    dst = 0xff000000u | ((s & 0x00ff00ffu) + rbDiv) | (((s >> 8) & 0xffu) + gDiv) << 8;
  }
}

bool GridSurface::Order(int& l, int& t, int& r, int& b) const {
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  l = std::max(l, 0);
  t = std::max(t, 0);
  r = std::min(r, width_);
  b = std::min(b, height_);
  return l < r && t < b;
}

}  // namespace sondrix
