#include "TextCache.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "GridModel.h"

namespace sondrix {

namespace {

// A cell height of 0 asks the font mapper for its default size.
constexpr int kDefaultCellHeight = 16;

const char* VerdictWord(int v) {
  switch (static_cast<PageVerdict>(v)) {
    case PageVerdict::Fail: return "FAIL";
    case PageVerdict::Load: return "LOAD";
    case PageVerdict::Pass: break;
  }
  return "PASS";
}

QFont BaseFont() {
  QFont f(QStringLiteral("Arial"));
  f.setKerning(false);  // text output places every character at its own advance
  return f;
}

}  // namespace

std::string TextOf(TextKind kind, std::int32_t value) {
  if (kind == TextKind::Verdict) return VerdictWord(value);
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, kind == TextKind::TwoDigits ? "%02d" : "%d", value);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

TextCache::TextCache() {
  QFont f = BaseFont();
  f.setPixelSize(2048);
  const QFontMetricsF m(f);
  cellPerEm_ = (m.ascent() + m.descent()) / 2048.0;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz ";
  static const int kWeights[] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                 56, 17, 4,  49, 56,  71, 31, 10, 18, 3, 18, 2, 166};
  double sum = 0;
  for (int i = 0; i < 27; ++i) sum += kWeights[i] * m.horizontalAdvance(QLatin1Char(kLetters[i]));
  avgPerEm_ = sum / 1000.0 / 2048.0;
  if (!(avgPerEm_ > 0)) avgPerEm_ = m.averageCharWidth() / 2048.0;
  if (!(cellPerEm_ > 0)) cellPerEm_ = 1.0;
}

// The em size is the cell height scaled by the face's em per cell (rounded to whole pixels, as the
// font mapper sizes TrueType faces); the width becomes a horizontal stretch relative to the face's
// own average character width at that em.
QFont TextCache::MakeFont(const FontSpec& spec) const {
  QFont f = BaseFont();
  int em = 0;
  if (spec.height > 0) em = static_cast<int>(std::lround(spec.height / cellPerEm_));
  else if (spec.height < 0) em = -spec.height;
  else em = static_cast<int>(std::lround(kDefaultCellHeight / cellPerEm_));
  em = std::max(em, 1);
  f.setPixelSize(em);
  const int width = std::abs(spec.width);
  if (width != 0) {
    const long stretch = std::lround(100.0 * width / (em * avgPerEm_));
    f.setStretch(static_cast<int>(std::clamp(stretch, 1L, 4000L)));
  }
  return f;
}

TextInk TextCache::Rasterise(const std::string& s, const FontSpec& spec, QRgb color) const {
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

int TextCache::FontIndex(const FontSpec& spec) {
  for (std::size_t i = 0; i < fonts_.size(); ++i)
    if (fonts_[i] == spec) return static_cast<int>(i);
  if (fonts_.size() >= kMaxFonts) {  // sizes of a long session of resizing: start afresh
    fonts_.clear();
    current_.clear();
    previous_.clear();
    currentBytes_ = 0;
  }
  fonts_.push_back(spec);
  return static_cast<int>(fonts_.size() - 1);
}

int TextCache::ColorIndex(QRgb color) {
  for (std::size_t i = 0; i < colors_.size(); ++i)
    if (colors_[i] == color) return static_cast<int>(i);
  colors_.push_back(color);  // a handful of fixed colours
  return static_cast<int>(colors_.size() - 1);
}

const TextInk& TextCache::Text(int font, int color, TextKind kind, std::int32_t value) {
  const std::uint64_t key = (static_cast<std::uint64_t>(font) << 44) | (static_cast<std::uint64_t>(color) << 36) |
                            (static_cast<std::uint64_t>(kind) << 32) | static_cast<std::uint32_t>(value);
  if (auto it = current_.find(key); it != current_.end()) return it->second;
  TextInk ink;
  if (auto it = previous_.find(key); it != previous_.end()) {
    ink = std::move(it->second);
    previous_.erase(it);
  } else {
    ink = Rasterise(TextOf(kind, value), fonts_[static_cast<std::size_t>(font)], colors_[static_cast<std::size_t>(color)]);
  }
  const std::size_t bytes = ink.size() * sizeof(Ink) + 64;
  if (currentBytes_ + bytes > kGenerationBytes) {
    previous_ = std::move(current_);
    current_.clear();
    currentBytes_ = 0;
  }
  currentBytes_ += bytes;
  return current_.emplace(key, std::move(ink)).first->second;
}

}  // namespace sondrix
