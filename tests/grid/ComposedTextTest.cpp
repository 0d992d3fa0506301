// Numbers composed from the images of their characters are the very pixels of the whole string as
// QPainter draws it, in every font the grid asks for at the main window's size (every column and
// row count, with and without verdicts): every value of five digits and a sign in the fonts of
// readings and differences, every channel number in the fonts of the number band.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <string>
#include <vector>

#include "GuiEnvironment.h"
#include "GridPainter.h"
#include "TextCache.h"

using namespace sondrix;

namespace {

// The fonts of every layout at 563 × 308, as the painter itself asks for them.
std::vector<FontSpec> GridFonts() {
  GridPainter painter;
  QImage image;
  for (bool verdict : {true, false}) {
    for (int cols = 1; cols <= kGridMaxCols; ++cols) {
      for (int rows = 1; rows <= kGridMaxRows; ++rows) {
        GridModel m;
        m.SetCols(static_cast<std::uint16_t>(cols));
        m.SetRows(static_cast<std::uint16_t>(rows));
        m.SetClientSize(563, 308);
        m.SetShowVerdict(verdict);
        for (int i = 0; i < cols; ++i)
          for (int j = 0; j < rows; ++j) m.SetMask(i, j, GridModel::Bytes{});
        painter.Render(m, image);
      }
    }
  }
  return painter.Texts()->Fonts();
}

// Whole strings drawn side by side on one image and the composed ones placed at the same points
// must give the same image. The pixels of a character depend only on its coverage and the colour,
// the same function in both ways, so one colour stands for all.
TEST(ComposedText, EqualsWholeStringsForEveryValueInEveryGridFont) {
  const std::vector<FontSpec> fonts = GridFonts();
  ASSERT_FALSE(fonts.empty());
  constexpr QRgb kColor = 0xffff3232u;
  constexpr int kLo = -99999, kHi = 99999;
  TextCache texts;
  int turnedFonts = 0;
  for (const FontSpec& spec : fonts) {
    SCOPED_TRACE(::testing::Message() << "font " << spec.height << "/" << spec.width << "/" << spec.escapement);
    const int font = texts.FontIndex(spec);
    const TextCache::Digits* digits = texts.DigitsFor(font, texts.ColorIndex(kColor));
    if (spec.escapement == 900 || spec.escapement == 2700) {
      ++turnedFonts;
      // The value texts are the ones that change with every reading: they must be composed.
      ASSERT_NE(digits, nullptr);
      EXPECT_GE(digits->maxLength, 11);
    }
    if (digits == nullptr) continue;

    // A pitch that keeps neighbouring texts apart.
    int reach = 0;
    for (char d = '0'; d <= '9'; ++d)
      for (const Ink& k : texts.Rasterise("-" + std::string(5, d), spec, kColor))
        reach = std::max({reach, std::abs(k.dx), std::abs(k.dy)});
    const int pitch = 2 * reach + 4;
    const int kPerSide = std::max(1, 1200 / pitch);
    QImage whole(kPerSide * pitch, kPerSide * pitch, QImage::Format_ARGB32_Premultiplied);
    QImage composed(whole.size(), whole.format());

    auto check = [&](TextKind kind, int from, int to) {
      std::vector<int> shown;
      for (int v = from; v <= to;) {
        whole.fill(Qt::transparent);
        composed.fill(Qt::transparent);
        shown.clear();
        {
          QPainter p(&whole);
          for (int slot = 0; slot < kPerSide * kPerSide && v <= to; ++v) {
            const std::string text = TextOf(kind, v);
            TextInk ink;
            if (!TextCache::Compose(*digits, text, ink)) continue;
            const QPoint origin(slot % kPerSide * pitch + pitch / 2, slot / kPerSide * pitch + pitch / 2);
            texts.DrawWhole(p, text, spec, kColor, origin);
            for (const Ink& k : ink)
              reinterpret_cast<QRgb*>(composed.scanLine(origin.y() + k.dy))[origin.x() + k.dx] = k.pixel;
            shown.push_back(v);
            ++slot;
          }
        }
        if (whole != composed) {
          for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
              if (whole.pixel(x, y) != composed.pixel(x, y)) {
                const int slot = y / pitch * kPerSide + x / pitch;
                FAIL() << "value " << shown[static_cast<std::size_t>(slot)] << " differs at (" << x % pitch << ", "
                       << y % pitch << ")";
              }
        }
      }
    };
    // Readings and differences run turned; channel numbers run level.
    if (spec.escapement != 0) check(TextKind::Decimal, kLo, kHi);
    else check(TextKind::TwoDigits, 0, kGridChannels - 1);
  }
  EXPECT_GT(turnedFonts, 0);
}

// A text whose characters would meet is never composed: it is drawn whole.
TEST(ComposedText, CharactersThatWouldMeetAreDrawnWhole) {
  TextCache texts;
  const int font = texts.FontIndex(FontSpec{11, 8, 900});
  const TextCache::Digits* digits = texts.DigitsFor(font, texts.ColorIndex(0xffff3232u));
  ASSERT_NE(digits, nullptr);
  TextCache::Digits touching = *digits;
  for (auto& row : touching.touches)
    for (auto& t : row) t[0] = t[1] = true;
  TextInk ink;
  EXPECT_FALSE(TextCache::Compose(touching, "12", ink));
  EXPECT_TRUE(TextCache::Compose(touching, "7", ink)) << "one character meets nothing";
  EXPECT_FALSE(TextCache::Compose(*digits, "1a", ink)) << "only digits and the sign";
}

}  // namespace
