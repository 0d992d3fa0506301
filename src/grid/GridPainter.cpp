#include "GridPainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>

namespace sondrix {

namespace {

constexpr QRgb kWhite = 0xffffffffu;
constexpr QRgb kGridPen = 0xff646464u;        // 100, 100, 100
constexpr QRgb kHighBrush = 0xffffc8c8u;      // 255, 200, 200
constexpr QRgb kLowBrush = 0xffffffc8u;       // 255, 255, 200
constexpr QRgb kGoodBrush = 0xffc8ffc8u;      // 200, 255, 200
constexpr QRgb kReadingBrush = 0xff9696ffu;   // 150, 150, 255
constexpr QRgb kReferenceBrush = 0xffff0000u; // 255, 0, 0
constexpr QRgb kHatch = 0xff9b9b9bu;          // 155, 155, 155

constexpr QRgb kReadingText = 0xffff3232u;    // 255, 50, 50
constexpr QRgb kDiffHighText = 0xffff3232u;   // 255, 50, 50
constexpr QRgb kDiffLowText = 0xffffff32u;    // 255, 255, 50
constexpr QRgb kDiffGoodText = 0xff329b32u;   // 50, 155, 50
constexpr QRgb kNumberText = 0xff323296u;     // 50, 50, 150
constexpr QRgb kFailText = 0xfffa3232u;       // 250, 50, 50
constexpr QRgb kPassText = 0xff329632u;       // 50, 150, 50
constexpr QRgb kLoadText = 0xff969696u;       // 150, 150, 150

// A brush of the drawing surface: solid, or the mask's diagonal cross in `color` on white.
struct Brush {
  QRgb color;
  bool hatched;
};
constexpr Brush kDefaultBrush{kWhite, false};
constexpr Brush kMaskBrush{kHatch, true};

QRgb StateBrush(ChannelState s) {
  switch (s) {
    case ChannelState::High: return kHighBrush;
    case ChannelState::Low: return kLowBrush;
    case ChannelState::Good: break;
  }
  return kGoodBrush;
}

QRgb StateText(ChannelState s) {
  switch (s) {
    case ChannelState::High: return kDiffHighText;
    case ChannelState::Low: return kDiffLowText;
    case ChannelState::Good: break;
  }
  return kDiffGoodText;
}

// A font as the drawing surface's font mapper is asked for it: `height` > 0 is the character-cell
// height (ascent + descent) in pixels, < 0 the em height, 0 the mapper's default; `width` is the
// average character width (0 = the face's own proportions); `escapement` in tenths of a degree,
// counter-clockwise.
struct FontSpec {
  int height;
  int width;
  int escapement;
  bool operator==(const FontSpec&) const = default;
};

// A cell height of 0 asks the font mapper for its default size.
constexpr int kDefaultCellHeight = 16;

struct TextKey {
  std::string text;
  FontSpec font;
  QRgb color;
  bool operator==(const TextKey&) const = default;
};

struct TextKeyHash {
  std::size_t operator()(const TextKey& k) const noexcept {
    std::size_t h = std::hash<std::string>()(k.text);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(static_cast<std::size_t>(k.font.height));
    mix(static_cast<std::size_t>(k.font.width));
    mix(static_cast<std::size_t>(k.font.escapement));
    mix(k.color);
    return h;
  }
};

// One text, rasterised in its colour on transparent (premultiplied): pixel (0, 0) of `image` lies
// at (dx, dy) from the text's reference point.
struct TextImage {
  QImage image;
  int dx = 0;
  int dy = 0;
};

std::string FormatInt(const char* format, int value) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, format, value);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

ChannelState JudgeChannel(std::int32_t reading, std::int32_t thresholdHigh, std::int32_t thresholdLow) {
  if (reading > thresholdHigh) return ChannelState::High;
  if (reading < thresholdLow) return ChannelState::Low;
  return ChannelState::Good;
}

PageVerdict JudgePage(const GridCell& cell) {
  bool anyActive = false;
  bool fail = false;
  for (int k = 0; k < kGridChannels; ++k) {
    if (cell.Mask[k] != 0) continue;
    anyActive = true;
    if (JudgeChannel(cell.Reading[k], cell.ThresholdHigh[k], cell.ThresholdLow[k]) != ChannelState::Good)
      fail = true;
  }
  if (!anyActive) return PageVerdict::Load;
  return fail ? PageVerdict::Fail : PageVerdict::Pass;
}

float BarLevel(double value, double barH, double rangeMax, double rangeMin) {
  if (rangeMax == rangeMin) return 0.0f;
  // At or above the top of the range the level is exactly 0 (no reference mark, no high zone), even
  // where rounding in the formula below would leave a few femtopixels.
  if (rangeMax > rangeMin && value >= rangeMax) return 0.0f;
  const double scale = barH / (rangeMax - rangeMin);
  // Held in single precision like the coordinates derived from it; NaN counts as "not above 0".
  float level = static_cast<float>((barH - value * scale) + rangeMin * scale);
  if (!(level > 0)) level = 0;
  if (level > barH) level = static_cast<float>(barH);
  return level;
}

// ---------------------------------------------------------------------------------------------
// The raster layer: RGB32 pixels, rectangles as (left, top, right, bottom) covering left..right-1
// and top..bottom-1 (a rectangle given with right < left or bottom < top is taken well-ordered, as
// the original surface does), lines without their end point, hatching aligned to the image origin.
class GridPainter::Surface {
 public:
  explicit Surface(QImage& image)
      : bits_(reinterpret_cast<QRgb*>(image.bits())),
        stride_(image.bytesPerLine() / 4),
        width_(image.width()),
        height_(image.height()) {}

  int Width() const { return width_; }
  int Height() const { return height_; }

  void Fill(int l, int t, int r, int b, const Brush& brush) {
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

  // Outline in the pen on the rectangle's outer pixels, interior in the brush.
  void Rectangle(int l, int t, int r, int b, QRgb pen, const Brush& brush) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    if (r == l || b == t) return;
    Fill(l + 1, t + 1, r - 1, b - 1, brush);
    Fill(l, t, r, t + 1, Brush{pen, false});
    Fill(l, b - 1, r, b, Brush{pen, false});
    Fill(l, t, l + 1, b, Brush{pen, false});
    Fill(r - 1, t, r, b, Brush{pen, false});
  }

  // Horizontal and vertical lines only (all the grid needs).
  void Line(int x0, int y0, int x1, int y1, QRgb pen) {
    if (y0 == y1) {
      if (x1 > x0) Fill(x0, y0, x1, y0 + 1, Brush{pen, false});
      else if (x1 < x0) Fill(x1 + 1, y0, x0 + 1, y0 + 1, Brush{pen, false});
    } else if (x0 == x1) {
      if (y1 > y0) Fill(x0, y0, x0 + 1, y1, Brush{pen, false});
      else Fill(x0, y1 + 1, x0 + 1, y0 + 1, Brush{pen, false});
    }
  }

  // Source-over of a premultiplied text image whose origin lies at (x + dx, y + dy).
  void Text(const TextImage& t, int x, int y) {
    const int ox = x + t.dx;
    const int oy = y + t.dy;
    const int x0 = std::max(ox, 0);
    const int y0 = std::max(oy, 0);
    const int x1 = std::min(ox + t.image.width(), width_);
    const int y1 = std::min(oy + t.image.height(), height_);
    for (int yy = y0; yy < y1; ++yy) {
      const QRgb* src = reinterpret_cast<const QRgb*>(t.image.constScanLine(yy - oy)) - ox;
      QRgb* dst = bits_ + static_cast<std::ptrdiff_t>(yy) * stride_;
      for (int xx = x0; xx < x1; ++xx) {
        const QRgb s = src[xx];
        const unsigned a = qAlpha(s);
        if (a == 0) continue;
        if (a == 255) {
          dst[xx] = s;
          continue;
        }
        const QRgb d = dst[xx];
        const unsigned inv = 255 - a;
        auto ch = [inv](unsigned sc, unsigned dc) { return sc + (dc * inv + 127) / 255; };
        dst[xx] = qRgb(static_cast<int>(ch(qRed(s), qRed(d))), static_cast<int>(ch(qGreen(s), qGreen(d))),
                       static_cast<int>(ch(qBlue(s), qBlue(d))));
      }
    }
  }

 private:
  // The diagonal cross: lines x = y and x = 7 - y within every 8 × 8 tile, in the brush colour on
  // white (the surface's background behind hatches is always opaque white).
  static QRgb HatchPixel(int x, int y, QRgb color) {
    return (((x - y) & 7) == 0 || ((x + y) & 7) == 7) ? color : kWhite;
  }

  bool Order(int& l, int& t, int& r, int& b) const {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, width_);
    b = std::min(b, height_);
    return l < r && t < b;
  }

  QRgb* bits_;
  std::ptrdiff_t stride_;
  int width_;
  int height_;
};

// ---------------------------------------------------------------------------------------------
// Fonts and rasterised texts. The same text in the same font and colour always rasterises to the
// same pixels, so keeping them changes nothing in the picture; two generations bound the memory
// (live readings keep making new texts) while keeping every text of the current picture.
struct GridPainter::Resources {
  // Proportions of the face that "Arial" resolves to, per em: character-cell height, and the
  // average character width as the font mapper counts it for TrueType faces (the frequency-weighted
  // average of the lowercase letters and the space; Liberation Sans carries the same advances as
  // Arial but a larger all-glyph average in its own tables).
  double cellPerEm = 0;
  double avgPerEm = 0;
  std::unordered_map<TextKey, TextImage, TextKeyHash> current, previous;
  std::size_t currentBytes = 0;
  static constexpr std::size_t kGenerationBytes = 8u << 20;

  Resources() {
    QFont f = BaseFont();
    f.setPixelSize(2048);
    const QFontMetricsF m(f);
    cellPerEm = (m.ascent() + m.descent()) / 2048.0;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz ";
    static const int kWeights[] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                   56, 17, 4,  49, 56,  71, 31, 10, 18, 3, 18, 2, 166};
    double sum = 0;
    for (int i = 0; i < 27; ++i) sum += kWeights[i] * m.horizontalAdvance(QLatin1Char(kLetters[i]));
    avgPerEm = sum / 1000.0 / 2048.0;
    if (!(avgPerEm > 0)) avgPerEm = m.averageCharWidth() / 2048.0;
    if (!(cellPerEm > 0)) cellPerEm = 1.0;
  }

  static QFont BaseFont() {
    QFont f(QStringLiteral("Arial"));
    f.setKerning(false);  // text output places every character at its own advance
    return f;
  }

  QFont MakeFont(const FontSpec& spec) const {
    QFont f = BaseFont();
    int em = 0;
    if (spec.height > 0) em = static_cast<int>(std::lround(spec.height / cellPerEm));
    else if (spec.height < 0) em = -spec.height;
    else em = static_cast<int>(std::lround(kDefaultCellHeight / cellPerEm));
    em = std::max(em, 1);
    f.setPixelSize(em);
    const int width = std::abs(spec.width);
    if (width != 0) {
      const long stretch = std::lround(100.0 * width / (em * avgPerEm));
      f.setStretch(static_cast<int>(std::clamp(stretch, 1L, 4000L)));
    }
    return f;
  }

  TextImage Rasterise(const TextKey& key) const {
    const QFont font = MakeFont(key.font);
    const QString text = QString::fromLatin1(key.text.data(), static_cast<qsizetype>(key.text.size()));
    const QFontMetricsF fm(font);
    const int ascent = QFontMetrics(font).ascent();
    QRectF box(0, 0, fm.horizontalAdvance(text), fm.height());
    box = box.united(fm.boundingRect(text).translated(0, ascent));
    box.adjust(-2, -2, 2, 2);
    QTransform turn;
    turn.rotate(-key.font.escapement / 10.0);  // counter-clockwise on screen
    const QRect area = turn.mapRect(box).toAlignedRect();
    TextImage out;
    out.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    out.image.fill(Qt::transparent);
    out.dx = area.left();
    out.dy = area.top();
    QPainter p(&out.image);
    p.translate(-area.left(), -area.top());
    p.setTransform(turn, true);
    p.setFont(font);
    p.setPen(QColor::fromRgb(key.color));
    p.drawText(QPointF(0, ascent), text);
    return out;
  }

  const TextImage& Text(TextKey key) {
    if (auto it = current.find(key); it != current.end()) return it->second;
    TextImage image;
    if (auto it = previous.find(key); it != previous.end()) {
      image = std::move(it->second);
      previous.erase(it);
    } else {
      image = Rasterise(key);
    }
    const std::size_t bytes = static_cast<std::size_t>(image.image.sizeInBytes()) + 64;
    if (currentBytes + bytes > kGenerationBytes) {
      previous = std::move(current);
      current.clear();
      currentBytes = 0;
    }
    currentBytes += bytes;
    return current.emplace(std::move(key), std::move(image)).first->second;
  }
};

GridPainter::GridPainter() = default;
GridPainter::~GridPainter() = default;

std::size_t GridPainter::CachedTextCount() const {
  return res_ ? res_->current.size() + res_->previous.size() : 0;
}

void GridPainter::Render(const GridModel& model, QImage& image) {
  const QSize size(std::max(model.ClientWidth(), 0), std::max(model.ClientHeight(), 0));
  if (image.size() != size || image.format() != QImage::Format_RGB32)
    image = QImage(size, QImage::Format_RGB32);
  if (size.isEmpty() || image.isNull()) return;
  if (!res_) res_ = std::make_unique<Resources>();
  image.fill(kWhite);
  Surface s(image);
  DrawFrame(s, model);
  DrawCells(s, model);
  if (model.GetShowVerdict()) DrawVerdicts(s, model);
}

void GridPainter::Paint(QPainter& painter, const GridModel& model) {
  Render(model, frame_);
  if (!frame_.isNull()) painter.drawImage(0, 0, frame_);
}

void GridPainter::DrawFrame(Surface& s, const GridModel& m) {
  const int width = s.Width();
  const int height = s.Height();
  const int rows = m.GetRows();
  const int cols = m.GetCols();
  const CellGeometry g = ComputeGeometry(width, height, cols, rows);

  // The lines sit at the accumulated sums of the cell size; with no rows (columns) the step is
  // infinite and only the first line is drawn. A step of 0 (a one-pixel control) draws one line.
  const double yStep = rows > 0 ? g.H / rows : INFINITY;
  for (double y = 0; y < height; y = yStep + y) {
    s.Line(0, static_cast<int>(y), width, static_cast<int>(y), kGridPen);
    if (!(yStep > 0)) break;
  }
  const double xStep = cols > 0 ? g.W / cols : INFINITY;
  for (double x = 0; x < width; x = xStep + x) {
    s.Line(static_cast<int>(x), 0, static_cast<int>(x), height, kGridPen);
    if (!(xStep > 0)) break;
  }

  const bool verdict = m.GetShowVerdict();
  const double shift = verdict ? 0.0 : static_cast<int>(g.ch) * 0.125;
  auto shifted = [shift](int y) { return static_cast<int>(y + shift); };
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      const double cellX = i * g.cw;
      const double cellY = j * g.ch;
      if (verdict) {
        s.Rectangle(static_cast<int>(cellX + 2), static_cast<int>(static_cast<int>(g.ch * 0.875) + cellY),
                    static_cast<int>(g.cw + cellX - 1), static_cast<int>(cellY + g.ch - 1), kGridPen,
                    kDefaultBrush);
      }
      s.Rectangle(static_cast<int>(cellX + 2),
                  shifted(static_cast<int>(cellY + static_cast<int>(g.ch * 0.95) - g.ch * 0.125)),
                  static_cast<int>(g.cw + cellX - 1), shifted(static_cast<int>(cellY + g.ch - 1 - g.ch * 0.125)),
                  kGridPen, kDefaultBrush);
    }
  }
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      const double cellX = i * g.cw;
      const double cellY = j * g.ch;
      const int bottom = shifted(static_cast<int>(g.ch * 0.95 + cellY - g.ch * 0.125 - 2));
      for (int k = 0; k < kGridChannels; ++k) {
        const SlotSpan slot = ChannelSlot(g, cellX, k);
        s.Rectangle(slot.x0, static_cast<int>(cellY + 2), slot.x1, bottom, kGridPen, kDefaultBrush);
      }
    }
  }
}

void GridPainter::DrawCells(Surface& s, const GridModel& m) {
  const int rows = m.GetRows();
  const int cols = m.GetCols();
  const CellGeometry g = ComputeGeometry(s.Width(), s.Height(), cols, rows);
  const bool verdict = m.GetShowVerdict();
  const double shift = verdict ? 0.0 : static_cast<int>(g.ch) * 0.125;
  auto shifted = [shift](int y) { return static_cast<int>(y + shift); };
  const double cs = g.cs;
  const double barH = g.ch * 0.95 - g.ch * 0.125 - 6;
  const int valueHeight = static_cast<int>(cs * 2 / 3);
  const int valueWidth = rows > 1 ? 5 : 8;
  const FontSpec readingFont{valueHeight, valueWidth, 900};
  const FontSpec differenceFont{valueHeight, valueWidth, 2700};

  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      const GridCell& cell = m.Cell(i, j);
      const double cellX = i * g.cw;
      const double cellY = j * g.ch;
      auto level = [&](std::int32_t v) { return BarLevel(v, barH, cell.RangeMax, cell.RangeMin); };

      struct Channel {
        int x0, x1;
        float hi, lo;
        bool masked;
        ChannelState state;
      };
      Channel ch[kGridChannels];
      const int y0 = static_cast<int>(cellY + 3);
      const int yB = shifted(static_cast<int>(y0 + barH));
      for (int k = 0; k < kGridChannels; ++k) {
        Channel& c = ch[k];
        c.x0 = static_cast<int>(k * cs + cellX + 3);
        c.x1 = static_cast<int>((k + 1) * cs + cellX - 2);
        c.hi = level(cell.ThresholdHigh[k]);
        c.lo = level(cell.ThresholdLow[k]);
        c.masked = cell.Mask[k] != 0;
        c.state = JudgeChannel(cell.Reading[k], cell.ThresholdHigh[k], cell.ThresholdLow[k]);
      }

      // 1. zone above the upper threshold
      for (const Channel& c : ch) {
        if (c.hi != 0) s.Fill(c.x0, y0, c.x1, static_cast<int>(y0 + c.hi), Brush{kHighBrush, false});
      }
      // 2. zone below the lower threshold
      for (const Channel& c : ch) {
        if (c.lo != 0) s.Fill(c.x0, static_cast<int>(y0 + c.lo), c.x1, yB, Brush{kLowBrush, false});
      }
      // 3. zone between the thresholds
      for (const Channel& c : ch) {
        if (c.hi != 0 || c.lo != 0) {
          const int t = static_cast<int>(y0 + c.hi);
          s.Fill(c.x0, t, c.x1, static_cast<int>(t + c.lo - c.hi), Brush{kGoodBrush, false});
        }
      }
      // 4. reading bar
      for (int k = 0; k < kGridChannels; ++k) {
        s.Fill(static_cast<int>(k * cs + cellX + cs / 4), static_cast<int>(y0 + level(cell.Reading[k])),
               static_cast<int>((k + 1) * cs + cellX + 1 - cs / 4), yB, Brush{kReadingBrush, false});
      }
      // 5. reference mark, two pixels high
      for (int k = 0; k < kGridChannels; ++k) {
        const float d = level(cell.RefData[k]);
        if (d != 0) {
          const int mark = static_cast<int>(y0 + d - 2);
          s.Fill(ch[k].x0, mark, ch[k].x1, mark + 2, Brush{kReferenceBrush, false});
        }
      }
      // 6. masked channels hatched over everything in their slot
      for (const Channel& c : ch) {
        if (c.masked) s.Rectangle(c.x0, y0, c.x1, yB, kGridPen, kMaskBrush);
      }
      // 7. reading values, running upward from the bottom of the bar area
      for (int k = 0; k < kGridChannels; ++k) {
        if (ch[k].masked) continue;
        const TextImage& t = res_->Text({FormatInt("%d", cell.Reading[k]), readingFont, kReadingText});
        s.Text(t, static_cast<int>(cs * 0.125 + ch[k].x0), yB - 1);
      }
      // 8. reading minus reference, running downward from the top of the slot
      for (int k = 0; k < kGridChannels; ++k) {
        if (ch[k].masked) continue;
        const std::int32_t diff =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(cell.Reading[k]) -
                                      static_cast<std::uint32_t>(cell.RefData[k]));
        const TextImage& t = res_->Text({FormatInt("%d", diff), differenceFont, StateText(ch[k].state)});
        s.Text(t, static_cast<int>(ch[k].x0 + cs * 2 / 3 + cs * 0.125), y0 + 1);
      }
      // 9. channel numbers in the number band
      const double bL = static_cast<int>(cellX + 2);
      const double bT = static_cast<int>(g.ch * 0.95) + cellY - g.ch * 0.125;
      const double bR = static_cast<int>(cellX + g.cw - 1);
      const double bB = cellY + g.ch - 1 - g.ch * 0.125;
      const FontSpec numberFont{static_cast<int>(bB) - static_cast<int>(bT),
                                static_cast<int>(bR - bL) / 32 / 2 / 2, 0};
      const int boxTop = shifted(static_cast<int>(bT + 2));
      const int boxBottom = shifted(static_cast<int>(bB - 2));
      for (int k = 0; k < kGridChannels; ++k) {
        const int left = static_cast<int>(k * cs + cellX + 3);
        const int right = static_cast<int>(cellX + (k + 1) * cs - 2);
        if (ch[k].masked) {
          s.Rectangle(left, boxTop, right, boxBottom, kGridPen, kMaskBrush);
        } else {
          s.Fill(left, boxTop, right, boxBottom, Brush{StateBrush(ch[k].state), false});
        }
        s.Text(res_->Text({FormatInt("%02d", k), numberFont, kNumberText}), left + 1, boxTop - 1);
      }
    }
  }
}

void GridPainter::DrawVerdicts(Surface& s, const GridModel& m) {
  const int rows = m.GetRows();
  const int cols = m.GetCols();
  const CellGeometry g = ComputeGeometry(s.Width(), s.Height(), cols, rows);
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      const double cellX = i * g.cw;
      const double cellY = j * g.ch;
      const int fx0 = static_cast<int>(cellX + 2);
      const int fy0 = static_cast<int>(static_cast<int>(g.ch * 0.875) + cellY);
      const int fx1 = static_cast<int>(g.cw + cellX - 1);
      const int fy1 = static_cast<int>(cellY + g.ch - 1);
      const PageVerdict verdict = JudgePage(m.Cell(i, j));
      const char* text = "PASS";
      QRgb color = kPassText;
      s.Fill(fx0 + 2, fy0 + 2, fx1 - 2, fy1 - 2,
             Brush{verdict == PageVerdict::Fail ? kHighBrush : kGoodBrush, false});
      if (verdict == PageVerdict::Fail) {
        text = "FAIL";
        color = kFailText;
      } else if (verdict == PageVerdict::Load) {
        text = "LOAD";
        color = kLoadText;
        s.Fill(fx0 + 2, fy0 + 2, fx1 - 2, fy1 - 2, kMaskBrush);
      }
      const FontSpec font{fy1 - fy0 - 2, 30, 0};
      s.Text(res_->Text({text, font, color}), (fx1 - fx0) / 2 + fx0 - 90, fy0 + 1);
    }
  }
}

}  // namespace sondrix
