#include "GridPainter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "GridSurface.h"
#include "TextCache.h"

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
// Bars of readings that are not live: grey, so an old value is never read as a current one.
constexpr QRgb kStaleReadingBrush = 0xffc0c0c0u;  // 192, 192, 192

constexpr QRgb kReadingText = 0xffff3232u;    // 255, 50, 50
constexpr QRgb kDiffHighText = 0xffff3232u;   // 255, 50, 50
constexpr QRgb kDiffLowText = 0xffffff32u;    // 255, 255, 50
constexpr QRgb kDiffGoodText = 0xff329b32u;   // 50, 155, 50
constexpr QRgb kNumberText = 0xff323296u;     // 50, 50, 150
constexpr QRgb kFailText = 0xfffa3232u;       // 250, 50, 50
constexpr QRgb kPassText = 0xff329632u;       // 50, 150, 50
constexpr QRgb kLoadText = 0xff969696u;       // 150, 150, 150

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

// The grid's measures at one client size, shared by every pass. Without verdicts the bar area and
// the number band move down by an eighth of the cell height into the footer's room.
struct GridLayout {
  CellGeometry g;
  int rows = 0, cols = 0;
  bool verdict = false;
  double shift = 0;
  double barH = 0;  // height of a cell's bar area

  GridLayout(const GridModel& m, int width, int height)
      : g(ComputeGeometry(width, height, m.GetCols(), m.GetRows())),
        rows(m.GetRows()),
        cols(m.GetCols()),
        verdict(m.GetShowVerdict()),
        shift(verdict ? 0.0 : static_cast<int>(g.ch) * 0.125),
        barH(g.ch * 0.95 - g.ch * 0.125 - 6) {}

  int Shifted(int y) const { return static_cast<int>(y + shift); }
};

// One cell's places: its origin, the top and bottom of its bar area, and per channel the inner
// slot, the threshold levels and the judgement.
struct CellLayout {
  struct Channel {
    int x0, x1;
    float hi, lo;
    bool masked;
    ChannelState state;
  };
  const GridCell& cell;
  double cellX, cellY;
  int y0, yB;
  Channel ch[kGridChannels];

  CellLayout(const GridLayout& L, const GridCell& c, int i, int j) : cell(c), cellX(i * L.g.cw), cellY(j * L.g.ch) {
    y0 = static_cast<int>(cellY + 3);
    yB = L.Shifted(static_cast<int>(y0 + L.barH));
    const double cs = L.g.cs;
    for (int k = 0; k < kGridChannels; ++k) {
      Channel& h = ch[k];
      h.x0 = static_cast<int>(k * cs + cellX + 3);
      h.x1 = static_cast<int>((k + 1) * cs + cellX - 2);
      h.hi = BarLevel(c.ThresholdHigh[k], L.barH, c.RangeMax, c.RangeMin);
      h.lo = BarLevel(c.ThresholdLow[k], L.barH, c.RangeMax, c.RangeMin);
      h.masked = c.Mask[k] != 0;
      h.state = JudgeChannel(c.Reading[k], c.ThresholdHigh[k], c.ThresholdLow[k]);
    }
  }
};

// Grid lines at the accumulated sums of the cell size; with no rows (columns) the step is infinite
// and only the first line is drawn. A step of 0 (a one-pixel control) draws one line.
void DrawGridLines(GridSurface& s, const GridLayout& L) {
  const int width = s.Width();
  const int height = s.Height();
  const double yStep = L.rows > 0 ? L.g.H / L.rows : INFINITY;
  for (double y = 0; y < height; y = yStep + y) {
    s.Line(0, static_cast<int>(y), width, static_cast<int>(y), kGridPen);
    if (!(yStep > 0)) break;
  }
  const double xStep = L.cols > 0 ? L.g.W / L.cols : INFINITY;
  for (double x = 0; x < width; x = xStep + x) {
    s.Line(static_cast<int>(x), 0, static_cast<int>(x), height, kGridPen);
    if (!(xStep > 0)) break;
  }
}

// Every cell's footer box (with verdicts) and number band, outlined and white.
void DrawBandOutlines(GridSurface& s, const GridLayout& L) {
  const CellGeometry& g = L.g;
  for (int j = 0; j < L.rows; ++j) {
    for (int i = 0; i < L.cols; ++i) {
      const double cellX = i * g.cw;
      const double cellY = j * g.ch;
      if (L.verdict) {
        s.Rectangle(static_cast<int>(cellX + 2), static_cast<int>(static_cast<int>(g.ch * 0.875) + cellY),
                    static_cast<int>(g.cw + cellX - 1), static_cast<int>(cellY + g.ch - 1), kGridPen,
                    kDefaultBrush);
      }
      s.Rectangle(static_cast<int>(cellX + 2),
                  L.Shifted(static_cast<int>(cellY + static_cast<int>(g.ch * 0.95) - g.ch * 0.125)),
                  static_cast<int>(g.cw + cellX - 1), L.Shifted(static_cast<int>(cellY + g.ch - 1 - g.ch * 0.125)),
                  kGridPen, kDefaultBrush);
    }
  }
}

// Every cell's 32 channel slots, outlined and white.
void DrawSlotOutlines(GridSurface& s, const GridLayout& L) {
  const CellGeometry& g = L.g;
  for (int j = 0; j < L.rows; ++j) {
    for (int i = 0; i < L.cols; ++i) {
      const double cellX = i * g.cw;
      const double cellY = j * g.ch;
      const int bottom = L.Shifted(static_cast<int>(g.ch * 0.95 + cellY - g.ch * 0.125 - 2));
      for (int k = 0; k < kGridChannels; ++k) {
        const SlotSpan slot = ChannelSlot(g, cellX, k);
        s.Rectangle(slot.x0, static_cast<int>(cellY + 2), slot.x1, bottom, kGridPen, kDefaultBrush);
      }
    }
  }
}

// The zones above the upper threshold, below the lower one, and between them, in that order.
void DrawThresholdZones(GridSurface& s, const CellLayout& c) {
  for (const auto& h : c.ch) {
    if (h.hi != 0) s.Fill(h.x0, c.y0, h.x1, static_cast<int>(c.y0 + h.hi), Brush{kHighBrush, false});
  }
  for (const auto& h : c.ch) {
    if (h.lo != 0) s.Fill(h.x0, static_cast<int>(c.y0 + h.lo), h.x1, c.yB, Brush{kLowBrush, false});
  }
  for (const auto& h : c.ch) {
    if (h.hi != 0 || h.lo != 0) {
      const int t = static_cast<int>(c.y0 + h.hi);
      s.Fill(h.x0, t, h.x1, static_cast<int>(t + h.lo - h.hi), Brush{kGoodBrush, false});
    }
  }
}

void DrawReadingBars(GridSurface& s, const GridLayout& L, const CellLayout& c) {
  const double cs = L.g.cs;
  const Brush brush{c.cell.Live ? kReadingBrush : kStaleReadingBrush, false};
  for (int k = 0; k < kGridChannels; ++k) {
    const float level = BarLevel(c.cell.Reading[k], L.barH, c.cell.RangeMax, c.cell.RangeMin);
    s.Fill(static_cast<int>(k * cs + c.cellX + cs / 4), static_cast<int>(c.y0 + level),
           static_cast<int>((k + 1) * cs + c.cellX + 1 - cs / 4), c.yB, brush);
  }
}

// The reference mark, two pixels high; none at level 0.
void DrawReferenceMarks(GridSurface& s, const GridLayout& L, const CellLayout& c) {
  for (int k = 0; k < kGridChannels; ++k) {
    const float d = BarLevel(c.cell.RefData[k], L.barH, c.cell.RangeMax, c.cell.RangeMin);
    if (d != 0) {
      const int mark = static_cast<int>(c.y0 + d - 2);
      s.Fill(c.ch[k].x0, mark, c.ch[k].x1, mark + 2, Brush{kReferenceBrush, false});
    }
  }
}

// Masked channels hatched over everything in their slot.
void DrawMaskHatches(GridSurface& s, const CellLayout& c) {
  for (const auto& h : c.ch) {
    if (h.masked) s.Rectangle(h.x0, c.y0, h.x1, c.yB, kGridPen, kMaskBrush);
  }
}

// The value texts are turned a quarter: readings run upward from the bottom of the bar area,
// differences downward from the top of the slot. Two rows or more narrow them.
FontSpec ValueFont(const GridLayout& L, int escapement) {
  return FontSpec{static_cast<int>(L.g.cs * 2 / 3), L.rows > 1 ? 5 : 8, escapement};
}

void DrawReadingValues(GridSurface& s, TextCache& texts, const GridLayout& L, const CellLayout& c) {
  const double cs = L.g.cs;
  const int font = texts.FontIndex(ValueFont(L, 900));
  const int color = texts.ColorIndex(kReadingText);
  const TextCache::Digits* digits = texts.DigitsFor(font, color);
  for (int k = 0; k < kGridChannels; ++k) {
    if (c.ch[k].masked) continue;
    texts.DrawNumber(s, digits, font, color, TextKind::Decimal, c.cell.Reading[k],
                     static_cast<int>(cs * 0.125 + c.ch[k].x0), c.yB - 1);
  }
}

// Reading minus reference (wrapping like the tester's 32-bit arithmetic), in its judgement's colour.
void DrawDifferenceValues(GridSurface& s, TextCache& texts, const GridLayout& L, const CellLayout& c) {
  const double cs = L.g.cs;
  const int font = texts.FontIndex(ValueFont(L, 2700));
  int colors[3] = {-1, -1, -1};  // per ChannelState, found when first needed
  const TextCache::Digits* digits[3] = {};
  for (int k = 0; k < kGridChannels; ++k) {
    if (c.ch[k].masked) continue;
    const std::int32_t diff = static_cast<std::int32_t>(static_cast<std::uint32_t>(c.cell.Reading[k]) -
                                                        static_cast<std::uint32_t>(c.cell.RefData[k]));
    const int state = static_cast<int>(c.ch[k].state);
    if (colors[state] < 0) {
      colors[state] = texts.ColorIndex(StateText(c.ch[k].state));
      digits[state] = texts.DigitsFor(font, colors[state]);
    }
    texts.DrawNumber(s, digits[state], font, colors[state], TextKind::Decimal, diff,
                     static_cast<int>(c.ch[k].x0 + cs * 2 / 3 + cs * 0.125), c.y0 + 1);
  }
}

// The number band: per channel a box in its judgement's colour (hatched when masked) and its number.
void DrawChannelNumbers(GridSurface& s, TextCache& texts, const GridLayout& L, const CellLayout& c) {
  const CellGeometry& g = L.g;
  const double cs = g.cs;
  const double bL = static_cast<int>(c.cellX + 2);
  const double bT = static_cast<int>(g.ch * 0.95) + c.cellY - g.ch * 0.125;
  const double bR = static_cast<int>(c.cellX + g.cw - 1);
  const double bB = c.cellY + g.ch - 1 - g.ch * 0.125;
  const FontSpec numberFont{static_cast<int>(bB) - static_cast<int>(bT), static_cast<int>(bR - bL) / 32 / 2 / 2, 0};
  const int font = texts.FontIndex(numberFont);
  const int color = texts.ColorIndex(kNumberText);
  const TextCache::Digits* digits = texts.DigitsFor(font, color);
  const int boxTop = L.Shifted(static_cast<int>(bT + 2));
  const int boxBottom = L.Shifted(static_cast<int>(bB - 2));
  for (int k = 0; k < kGridChannels; ++k) {
    const int left = static_cast<int>(k * cs + c.cellX + 3);
    const int right = static_cast<int>(c.cellX + (k + 1) * cs - 2);
    if (c.ch[k].masked) {
      s.Rectangle(left, boxTop, right, boxBottom, kGridPen, kMaskBrush);
    } else {
      s.Fill(left, boxTop, right, boxBottom, Brush{StateBrush(c.ch[k].state), false});
    }
    texts.DrawNumber(s, digits, font, color, TextKind::TwoDigits, k, left + 1, boxTop - 1);
  }
}

// The footer: the page's fill and its verdict word; a page without active channels is hatched.
// Readings that are not live judge nothing: the footer is hatched as for LOAD, without a word.
void DrawVerdict(GridSurface& s, TextCache& texts, const GridLayout& L, const GridCell& cell, int i, int j) {
  const CellGeometry& g = L.g;
  const double cellX = i * g.cw;
  const double cellY = j * g.ch;
  const int fx0 = static_cast<int>(cellX + 2);
  const int fy0 = static_cast<int>(static_cast<int>(g.ch * 0.875) + cellY);
  const int fx1 = static_cast<int>(g.cw + cellX - 1);
  const int fy1 = static_cast<int>(cellY + g.ch - 1);
  if (!cell.Live) {
    s.Fill(fx0 + 2, fy0 + 2, fx1 - 2, fy1 - 2, kMaskBrush);
    return;
  }
  const PageVerdict verdict = JudgePage(cell);
  s.Fill(fx0 + 2, fy0 + 2, fx1 - 2, fy1 - 2, Brush{verdict == PageVerdict::Fail ? kHighBrush : kGoodBrush, false});
  QRgb color = kPassText;
  if (verdict == PageVerdict::Fail) {
    color = kFailText;
  } else if (verdict == PageVerdict::Load) {
    color = kLoadText;
    s.Fill(fx0 + 2, fy0 + 2, fx1 - 2, fy1 - 2, kMaskBrush);
  }
  const int font = texts.FontIndex(FontSpec{fy1 - fy0 - 2, 30, 0});
  s.Text(texts.Text(font, texts.ColorIndex(color), TextKind::Verdict, static_cast<std::int32_t>(verdict)),
         (fx1 - fx0) / 2 + fx0 - 90, fy0 + 1);
}

}  // namespace

GridPainter::GridPainter() = default;
GridPainter::~GridPainter() = default;

std::size_t GridPainter::CachedTextCount() const { return texts_ ? texts_->Count() : 0; }

void GridPainter::Render(const GridModel& model, QImage& image) {
  const QSize size(std::max(model.ClientWidth(), 0), std::max(model.ClientHeight(), 0));
  if (image.size() != size || image.format() != QImage::Format_RGB32)
    image = QImage(size, QImage::Format_RGB32);
  if (size.isEmpty() || image.isNull()) return;
  if (!texts_) texts_ = std::make_unique<TextCache>();
  TextCache& texts = *texts_;
  const GridLayout L(model, size.width(), size.height());

  // The frame depends on the layout only: drawn once per layout, copied for every picture.
  const BackgroundKey key{size.width(), size.height(), L.rows, L.cols, L.verdict};
  if (background_.isNull() || !(key == backgroundKey_)) {
    background_ = QImage(size, QImage::Format_RGB32);
    background_.fill(kWhite);
    GridSurface b(background_);
    DrawGridLines(b, L);
    DrawBandOutlines(b, L);
    DrawSlotOutlines(b, L);
    backgroundKey_ = key;
  }
  std::memcpy(image.bits(), background_.constBits(), static_cast<std::size_t>(image.sizeInBytes()));
  GridSurface s(image);
  // Cell by cell, every pass in order: a cell's texts may run over its neighbour's area, so the
  // order of cells is part of the picture.
  for (int j = 0; j < L.rows; ++j) {
    for (int i = 0; i < L.cols; ++i) {
      const CellLayout c(L, model.Cell(i, j), i, j);
      DrawThresholdZones(s, c);
      DrawReadingBars(s, L, c);
      DrawReferenceMarks(s, L, c);
      DrawMaskHatches(s, c);
      DrawReadingValues(s, texts, L, c);
      DrawDifferenceValues(s, texts, L, c);
      DrawChannelNumbers(s, texts, L, c);
    }
  }
  if (L.verdict) {
    for (int j = 0; j < L.rows; ++j)
      for (int i = 0; i < L.cols; ++i) DrawVerdict(s, texts, L, model.Cell(i, j), i, j);
  }
}

void GridPainter::Paint(QPainter& painter, const GridModel& model) {
  Render(model, frame_);
  if (!frame_.isNull()) painter.drawImage(0, 0, frame_);
}

}  // namespace sondrix
