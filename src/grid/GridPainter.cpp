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
#include <vector>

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

// What a text says: a number in one of two formats, or a verdict word.
enum class TextKind : std::uint8_t { Decimal, TwoDigits, Verdict };

const char* VerdictWord(int v) {
  switch (static_cast<PageVerdict>(v)) {
    case PageVerdict::Fail: return "FAIL";
    case PageVerdict::Load: return "LOAD";
    case PageVerdict::Pass: break;
  }
  return "PASS";
}

std::string TextOf(TextKind kind, std::int32_t value) {
  if (kind == TextKind::Verdict) return VerdictWord(value);
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, kind == TextKind::TwoDigits ? "%02d" : "%d", value);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// One text, rasterised in its colour: only its non-transparent pixels, premultiplied, each at its
// offset from the text's reference point.
struct Ink {
  std::int16_t dx, dy;
  QRgb pixel;
};
using TextInk = std::vector<Ink>;

struct KeyHash {
  std::size_t operator()(std::uint64_t k) const noexcept {
    k ^= k >> 31;
    k *= 0x7fb5d329728ea185ull;
    k ^= k >> 27;
    return static_cast<std::size_t>(k);
  }
};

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

  // Source-over of a text's premultiplied ink with its reference point at (x, y).
  void Text(const TextInk& ink, int x, int y) {
    for (const Ink& d : ink) {
      const int xx = x + d.dx;
      const int yy = y + d.dy;
      if (xx < 0 || yy < 0 || xx >= width_ || yy >= height_) continue;
      QRgb& dst = bits_[static_cast<std::ptrdiff_t>(yy) * stride_ + xx];
      const QRgb s = d.pixel;
      const unsigned inv = 255 - qAlpha(s);
      if (inv == 0) {
        dst = s;
        continue;
      }
      auto ch = [inv](unsigned sc, unsigned dc) { return static_cast<int>(sc + (dc * inv + 127) / 255); };
      dst = qRgb(ch(qRed(s), qRed(dst)), ch(qGreen(s), qGreen(dst)), ch(qBlue(s), qBlue(dst)));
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
  // Texts are keyed by value, kind, colour and font; fonts and colours are numbered as first met.
  std::vector<FontSpec> fonts;
  std::vector<QRgb> colors;
  std::unordered_map<std::uint64_t, TextInk, KeyHash> current, previous;
  std::size_t currentBytes = 0;
  static constexpr std::size_t kGenerationBytes = 4u << 20;
  static constexpr std::size_t kMaxFonts = 4096;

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

  // The em size is the cell height scaled by the face's em per cell (rounded to whole pixels, as
  // the font mapper sizes TrueType faces); the width becomes a horizontal stretch relative to the
  // face's own average character width at that em.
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

  TextInk Rasterise(const std::string& s, const FontSpec& spec, QRgb color) const {
    const QFont font = MakeFont(spec);
    const QString text = QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
    const QFontMetricsF fm(font);
    const int ascent = QFontMetrics(font).ascent();
    QRectF box(0, 0, fm.horizontalAdvance(text), fm.height());
    box = box.united(fm.boundingRect(text).translated(0, ascent));
    box.adjust(-2, -2, 2, 2);
    QTransform turn;
    turn.rotate(-spec.escapement / 10.0);  // counter-clockwise on screen
    const QRect area = turn.mapRect(box).toAlignedRect();
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter p(&image);
      p.translate(-area.left(), -area.top());
      p.setTransform(turn, true);
      p.setFont(font);
      p.setPen(QColor::fromRgb(color));
      p.drawText(QPointF(0, ascent), text);
    }
    TextInk ink;
    for (int y = 0; y < image.height(); ++y) {
      const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(row[x]) != 0)
          ink.push_back({static_cast<std::int16_t>(x + area.left()), static_cast<std::int16_t>(y + area.top()), row[x]});
      }
    }
    return ink;
  }

  int FontIndex(const FontSpec& spec) {
    for (std::size_t i = 0; i < fonts.size(); ++i)
      if (fonts[i] == spec) return static_cast<int>(i);
    if (fonts.size() >= kMaxFonts) {  // sizes of a long session of resizing: start afresh
      fonts.clear();
      current.clear();
      previous.clear();
      currentBytes = 0;
    }
    fonts.push_back(spec);
    return static_cast<int>(fonts.size() - 1);
  }

  int ColorIndex(QRgb color) {
    for (std::size_t i = 0; i < colors.size(); ++i)
      if (colors[i] == color) return static_cast<int>(i);
    colors.push_back(color);  // a handful of fixed colours
    return static_cast<int>(colors.size() - 1);
  }

  const TextInk& Text(int font, int color, TextKind kind, std::int32_t value) {
    const std::uint64_t key = (static_cast<std::uint64_t>(font) << 44) | (static_cast<std::uint64_t>(color) << 36) |
                              (static_cast<std::uint64_t>(kind) << 32) | static_cast<std::uint32_t>(value);
    if (auto it = current.find(key); it != current.end()) return it->second;
    TextInk ink;
    if (auto it = previous.find(key); it != previous.end()) {
      ink = std::move(it->second);
      previous.erase(it);
    } else {
      ink = Rasterise(TextOf(kind, value), fonts[static_cast<std::size_t>(font)], colors[static_cast<std::size_t>(color)]);
    }
    const std::size_t bytes = ink.size() * sizeof(Ink) + 64;
    if (currentBytes + bytes > kGenerationBytes) {
      previous = std::move(current);
      current.clear();
      currentBytes = 0;
    }
    currentBytes += bytes;
    return current.emplace(key, std::move(ink)).first->second;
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
      const int readingFontId = res_->FontIndex(readingFont);
      const int readingColor = res_->ColorIndex(kReadingText);
      for (int k = 0; k < kGridChannels; ++k) {
        if (ch[k].masked) continue;
        s.Text(res_->Text(readingFontId, readingColor, TextKind::Decimal, cell.Reading[k]),
               static_cast<int>(cs * 0.125 + ch[k].x0), yB - 1);
      }
      // 8. reading minus reference, running downward from the top of the slot
      const int differenceFontId = res_->FontIndex(differenceFont);
      for (int k = 0; k < kGridChannels; ++k) {
        if (ch[k].masked) continue;
        const std::int32_t diff =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(cell.Reading[k]) -
                                      static_cast<std::uint32_t>(cell.RefData[k]));
        s.Text(res_->Text(differenceFontId, res_->ColorIndex(StateText(ch[k].state)), TextKind::Decimal, diff),
               static_cast<int>(ch[k].x0 + cs * 2 / 3 + cs * 0.125), y0 + 1);
      }
      // 9. channel numbers in the number band
      const double bL = static_cast<int>(cellX + 2);
      const double bT = static_cast<int>(g.ch * 0.95) + cellY - g.ch * 0.125;
      const double bR = static_cast<int>(cellX + g.cw - 1);
      const double bB = cellY + g.ch - 1 - g.ch * 0.125;
      const FontSpec numberFont{static_cast<int>(bB) - static_cast<int>(bT),
                                static_cast<int>(bR - bL) / 32 / 2 / 2, 0};
      const int numberFontId = res_->FontIndex(numberFont);
      const int numberColor = res_->ColorIndex(kNumberText);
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
        s.Text(res_->Text(numberFontId, numberColor, TextKind::TwoDigits, k), left + 1, boxTop - 1);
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
      // The page's own fill; a page without active channels is hatched over it.
      s.Fill(fx0 + 2, fy0 + 2, fx1 - 2, fy1 - 2,
             Brush{verdict == PageVerdict::Fail ? kHighBrush : kGoodBrush, false});
      QRgb color = kPassText;
      if (verdict == PageVerdict::Fail) {
        color = kFailText;
      } else if (verdict == PageVerdict::Load) {
        color = kLoadText;
        s.Fill(fx0 + 2, fy0 + 2, fx1 - 2, fy1 - 2, kMaskBrush);
      }
      const int font = res_->FontIndex(FontSpec{fy1 - fy0 - 2, 30, 0});
      s.Text(res_->Text(font, res_->ColorIndex(color), TextKind::Verdict, static_cast<std::int32_t>(verdict)),
             (fx1 - fx0) / 2 + fx0 - 90, fy0 + 1);
    }
  }
}

}  // namespace sondrix
