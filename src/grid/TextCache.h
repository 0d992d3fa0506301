#pragma once
// The grid's texts, rasterised once and kept: numbers in two formats and the verdict words, each in
// a font of the original drawing surface's font mapper and one colour, as TextInk for GridSurface.
// The same text in the same font and colour always rasterises to the same pixels, so keeping them
// changes nothing in the picture; two generations bound the memory (live readings keep making new
// texts) while keeping every text of the current picture.
//
// Needs QtGui and a QGuiApplication (fonts). Owned by its GridPainter; one thread at a time.
#include <QFont>
#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "GridSurface.h"

class QPainter;

namespace sondrix {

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

// What a text says: a number in one of two formats ("%d", "%02d"), or a verdict word (the value is
// a PageVerdict).
enum class TextKind : std::uint8_t { Decimal, TwoDigits, Verdict };

// The characters of a text of `kind` showing `value`.
std::string TextOf(TextKind kind, std::int32_t value);

class TextCache {
 public:
  TextCache();

  // Fonts and colours are numbered as first met; the numbers stay valid until the font list is
  // started afresh (after thousands of sizes), which also empties the cache.
  int FontIndex(const FontSpec& spec);
  int ColorIndex(QRgb color);

  // The ink of one text; valid until the next call.
  const TextInk& Text(int font, int color, TextKind kind, std::int32_t value);

  // The characters of numbers in one font and colour, each rasterised once, and where each sits
  // in a text: at the sum of the advances of the characters before it, rounded to whole pixels
  // on the image, turned with the font. Made only for fonts turned by a multiple of 90 degrees whose composed pairs of
  // characters come out exactly as drawn whole; null otherwise. Valid until the font list is
  // started afresh.
  struct Digits {
    TextInk ink[11];  // '0'..'9', '-'
    int advance[11];             // in 1/64 pixel, as the text layout adds them up
    int maxLength;               // longest text composed (longer texts are drawn whole)
    int lo[11], hi[11];          // extent of each ink along the writing direction
    int step[11];                // whole pixels of the advance, rounded down
    bool touches[11][11][2];     // ink of the first and the second 0 or 1 pixel past `step` share a pixel
    int ux, uy;                  // one pixel along the writing direction, on the image
  };
  const Digits* DigitsFor(int font, int color);

  // A number ("%d" or "%02d") with its reference point at (x, y): composed from `digits` (from
  // DigitsFor of the same font and colour; may be null) where that gives the very pixels of the
  // whole string, else the whole string from the cache.
  void DrawNumber(GridSurface& s, const Digits* digits, int font, int color, TextKind kind, std::int32_t value,
                  int x, int y);
  // The ink that DrawNumber composes for a number, or false when it would draw the whole string.
  static bool Compose(const Digits& digits, const std::string& text, TextInk& out);

  // The whole string drawn in one go by QPainter, as the surface would show it.
  TextInk Rasterise(const std::string& s, const FontSpec& spec, QRgb color) const;
  // What Rasterise draws, with the text's reference point at `origin` of `painter`'s device.
  void DrawWhole(QPainter& painter, const std::string& s, const FontSpec& spec, QRgb color, QPoint origin) const;

  // Every font asked for since the list was last started afresh, by number.
  const std::vector<FontSpec>& Fonts() const { return fonts_; }

  // How many distinct texts are kept (for tests and measurements).
  std::size_t Count() const { return current_.size() + previous_.size(); }

 private:
  struct KeyHash {
    std::size_t operator()(std::uint64_t k) const noexcept {
      k ^= k >> 31;
      k *= 0x7fb5d329728ea185ull;
      k ^= k >> 27;
      return static_cast<std::size_t>(k);
    }
  };

  QFont MakeFont(const FontSpec& spec) const;
  std::unique_ptr<Digits> MakeDigits(const FontSpec& spec, QRgb color) const;

  // Proportions of the face that "Arial" resolves to, per em: character-cell height, and the
  // average character width as the font mapper counts it for TrueType faces (the frequency-weighted
  // average of the lowercase letters and the space; Liberation Sans carries the same advances as
  // Arial but a larger all-glyph average in its own tables).
  double cellPerEm_ = 0;
  double avgPerEm_ = 0;
  std::vector<FontSpec> fonts_;
  std::vector<QRgb> colors_;
  std::unordered_map<std::uint64_t, TextInk, KeyHash> current_, previous_;
  std::size_t currentBytes_ = 0;
  // Per font and colour (key font << 8 | colour); null where numbers are drawn whole.
  std::unordered_map<int, std::unique_ptr<Digits>> digits_;
  static constexpr std::size_t kGenerationBytes = 4u << 20;
  static constexpr std::size_t kMaxFonts = 4096;
};

}  // namespace sondrix
