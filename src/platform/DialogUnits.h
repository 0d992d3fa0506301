#pragma once
// Dialog templates are laid out in dialog units; one horizontal and one vertical unit are 1.5 pixels
// at 100 % scale (the base units of a 9-point dialog font at 96 dpi), rounded to the nearest pixel.
#include <QRect>
#include <cmath>

namespace sondrix {

inline int DluToPx(int dlu) { return static_cast<int>(std::floor(dlu * 1.5 + 0.5)); }

inline QRect DluRect(int x, int y, int w, int h) {
  return QRect(DluToPx(x), DluToPx(y), DluToPx(w), DluToPx(h));
}

}  // namespace sondrix
