#include "TextCache.h"

#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <charconv>
#include <climits>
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

constexpr char kDigitChars[] = "0123456789-";

int DigitIndex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return c == '-' ? 10 : -1;
}

// The characters of a number without snprintf's cost; the same text as TextOf.
int NumberChars(TextKind kind, std::int32_t value, char (&buf)[16]) {
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  int n = static_cast<int>(r.ptr - buf);
  if (kind == TextKind::TwoDigits && n < 2) {  // "%02d"
    buf[1] = buf[0];
    buf[0] = '0';
    n = 2;
  }
  return n;
}

// Where each character of `text` goes, in pixels along the writing direction, or false when two
// characters' inks could meet (they would be blended, not placed).
// A position in 1/64 pixel rounded to the nearest whole pixel, halves up (towards +infinity).
int RoundSixtyFourths(int v) { return (v + 32) >> 6; }

bool Place(const TextCache::Digits& d, const char* text, int n, int* pos, int* idx) {
  if (n > d.maxLength) return false;
  int p64 = 0;
  for (int j = 0; j < n; ++j) {
    idx[j] = DigitIndex(text[j]);
    if (idx[j] < 0) return false;
    // Rounded on the image, where the writing direction may run against the axis.
    pos[j] = (d.ux + d.uy) * RoundSixtyFourths((d.ux + d.uy) * p64);
    if (j > 0) {
      const int beyond = pos[j] - pos[j - 1] - d.step[idx[j - 1]];
      if (beyond < 0 || beyond > 1 || d.touches[idx[j - 1]][idx[j]][beyond]) return false;
    }
    for (int i = 0; i + 1 < j; ++i)
      if (pos[i] + d.hi[idx[i]] >= pos[j] + d.lo[idx[j]]) return false;
    p64 += d.advance[idx[j]];
  }
  return true;
}

bool SameInk(TextInk a, TextInk b) {
  auto order = [](const Ink& x, const Ink& y) { return x.dy != y.dy ? x.dy < y.dy : x.dx < y.dx; };
  std::sort(a.begin(), a.end(), order);
  std::sort(b.begin(), b.end(), order);
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Ink& x, const Ink& y) { return x.dx == y.dx && x.dy == y.dy && x.pixel == y.pixel; });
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
    DrawWhole(p, s, spec, color, -area.topLeft());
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

void TextCache::DrawWhole(QPainter& p, const std::string& s, const FontSpec& spec, QRgb color, QPoint origin) const {
  const QFont font = MakeFont(spec);
  QTransform turn;
  turn.rotate(-spec.escapement / 10.0);  // counter-clockwise on screen
  p.resetTransform();
  p.translate(origin);
  p.setTransform(turn, true);
  p.setFont(font);
  p.setPen(QColor::fromRgb(color));
  p.drawText(QPointF(0, QFontMetrics(font).ascent()), QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())));
}

int TextCache::FontIndex(const FontSpec& spec) {
  for (std::size_t i = 0; i < fonts_.size(); ++i)
    if (fonts_[i] == spec) return static_cast<int>(i);
  if (fonts_.size() >= kMaxFonts) {  // sizes of a long session of resizing: start afresh
    fonts_.clear();
    digits_.clear();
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

std::unique_ptr<TextCache::Digits> TextCache::MakeDigits(const FontSpec& spec, QRgb color) const {
  if (spec.escapement % 900 != 0) return nullptr;
  const QFontMetricsF fm(MakeFont(spec));
  QTransform turn;
  turn.rotate(-spec.escapement / 10.0);
  const QPointF u = turn.map(QPointF(1, 0));
  auto d = std::make_unique<Digits>();
  d->ux = static_cast<int>(std::lround(u.x()));
  d->uy = static_cast<int>(std::lround(u.y()));
  for (int i = 0; i < 11; ++i) {
    d->ink[i] = Rasterise(std::string(1, kDigitChars[i]), spec, color);
    d->advance[i] = static_cast<int>(std::lround(fm.horizontalAdvance(QLatin1Char(kDigitChars[i])) * 64));
    d->step[i] = d->advance[i] >> 6;
    d->lo[i] = INT_MAX / 2;  // no ink meets nothing
    d->hi[i] = INT_MIN / 2;
    for (const Ink& k : d->ink[i]) {
      const int p = k.dx * d->ux + k.dy * d->uy;
      d->lo[i] = std::min(d->lo[i], p);
      d->hi[i] = std::max(d->hi[i], p);
    }
  }
  d->maxLength = 16;
  for (int a = 0; a < 11; ++a) {
    for (int beyond = 0; beyond < 2; ++beyond) {
      const int step = d->step[a] + beyond;
      const int sx = step * d->ux, sy = step * d->uy;
      for (int b = 0; b < 11; ++b) {
        bool touch = false;
        for (const Ink& ka : d->ink[a])
          for (const Ink& kb : d->ink[b]) touch = touch || (kb.dx + sx == ka.dx && kb.dy + sy == ka.dy);
        d->touches[a][b][beyond] = touch;
      }
    }
  }
  // Every pair of characters that can stand next to each other in a number, composed, must be the
  // whole pair as drawn: otherwise this font places its characters in a way composing cannot follow.
  for (int a = 0; a < 11; ++a) {
    for (int b = 0; b < 10; ++b) {
      const std::string pair{kDigitChars[a], kDigitChars[b]};
      TextInk composed;
      if (Compose(*d, pair, composed) && !SameInk(composed, Rasterise(pair, spec, color))) return nullptr;
    }
  }
  // Longer texts: where these do not come out whole, only pairs are composed.
  for (const char* text : {"-1234567890", "-2147483648", "9999999999", "1111111111", "-7777777777", "5050505050"}) {
    TextInk composed;
    if (Compose(*d, text, composed) && !SameInk(composed, Rasterise(text, spec, color))) {
      d->maxLength = 2;
      break;
    }
  }
  return d;
}

const TextCache::Digits* TextCache::DigitsFor(int font, int color) {
  const int key = (font << 8) | color;
  auto it = digits_.find(key);
  if (it == digits_.end())
    it = digits_.emplace(key, MakeDigits(fonts_[static_cast<std::size_t>(font)], colors_[static_cast<std::size_t>(color)]))
             .first;
  return it->second.get();
}

bool TextCache::Compose(const Digits& digits, const std::string& text, TextInk& out) {
  out.clear();
  const int n = static_cast<int>(text.size());
  int pos[16], idx[16];
  if (n > 16 || !Place(digits, text.data(), n, pos, idx)) return false;
  for (int j = 0; j < n; ++j) {
    for (const Ink& k : digits.ink[idx[j]])
      out.push_back({static_cast<std::int16_t>(k.dx + pos[j] * digits.ux),
                     static_cast<std::int16_t>(k.dy + pos[j] * digits.uy), k.pixel});
  }
  return true;
}

void TextCache::DrawNumber(GridSurface& s, const Digits* digits, int font, int color, TextKind kind,
                           std::int32_t value, int x, int y) {
  if (digits != nullptr) {
    char buf[16];
    const int n = NumberChars(kind, value, buf);
    int pos[16], idx[16];
    if (Place(*digits, buf, n, pos, idx)) {
      for (int j = 0; j < n; ++j) s.Text(digits->ink[idx[j]], x + pos[j] * digits->ux, y + pos[j] * digits->uy);
      return;
    }
  }
  s.Text(Text(font, color, kind, value), x, y);
}

}  // namespace sondrix
