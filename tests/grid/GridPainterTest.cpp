// The grid picture, pixel by pixel: painted into a QImage (offscreen platform, no widget).
// Set SONDRIX_GRID_PNG_DIR to keep the painted pictures as PNG files for a look.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <functional>
#include <string>
#include <vector>
#include <algorithm>

#include "GuiEnvironment.h"
#include "GridPainter.h"

using namespace sondrix;

namespace {

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kGrid = qRgb(100, 100, 100);
constexpr QRgb kHigh = qRgb(255, 200, 200);
constexpr QRgb kLow = qRgb(255, 255, 200);
constexpr QRgb kGood = qRgb(200, 255, 200);
constexpr QRgb kBar = qRgb(150, 150, 255);
constexpr QRgb kMark = qRgb(255, 0, 0);
constexpr QRgb kHatch = qRgb(155, 155, 155);
constexpr QRgb kStaleBar = qRgb(192, 192, 192);

QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) | 0xff000000u; }

std::string Hex(QRgb c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "(%d,%d,%d)", qRed(c), qGreen(c), qBlue(c));
  return buf;
}

#define EXPECT_PIXEL(img, x, y, color) \
  EXPECT_EQ(Hex(At(img, x, y)), Hex(color)) << "at (" << (x) << ", " << (y) << ")"

// How much of `text` colour a pixel holds over the known background `bg`: 0 = none, 1 = full.
double Coverage(QRgb pixel, QRgb bg, QRgb text) {
  const double d[3] = {double(qRed(text) - qRed(bg)), double(qGreen(text) - qGreen(bg)),
                       double(qBlue(text) - qBlue(bg))};
  const double p[3] = {double(qRed(pixel) - qRed(bg)), double(qGreen(pixel) - qGreen(bg)),
                       double(qBlue(pixel) - qBlue(bg))};
  const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  return (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / dd;
}

// Pixels in [x0, x1) × [y0, y1) that satisfy `pred`.
int Count(const QImage& img, int x0, int y0, int x1, int y1, const std::function<bool(QRgb)>& pred) {
  int n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, img.height()); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, img.width()); ++x) n += pred(At(img, x, y)) ? 1 : 0;
  return n;
}

// The bounding box of the pixels in the area that satisfy `pred`.
QRect Extent(const QImage& img, QRect area, const std::function<bool(QRgb)>& pred) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (pred(At(img, x, y))) box = box.united(QRect(x, y, 1, 1));
  return box;
}

auto Tinted(QRgb bg, QRgb text, double min = 0.4) {
  return [=](QRgb p) { return Coverage(p, bg, text) >= min; };
}
auto Exactly(QRgb c) {
  return [=](QRgb p) { return p == c; };
}

void Keep(const QImage& img, const char* name) {
  const QByteArray dir = qgetenv("SONDRIX_GRID_PNG_DIR");
  if (!dir.isEmpty()) img.save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

GridModel::Ints Fill(std::int32_t v) {
  GridModel::Ints a;
  a.fill(v);
  return a;
}

// The worked example: 401 × 301, one cell, range 10..1500, channel 0 with thresholds 500..1100,
// reading and reference 700. The other channels are masked.
GridModel WorkedExample(bool verdict) {
  GridModel m;
  m.SetCols(1);
  m.SetRows(1);
  m.SetClientSize(401, 301);
  m.SetShowVerdict(verdict);
  m.SetRange(0, 0, 1500, 10);
  GridModel::Ints hi = Fill(1100), lo = Fill(500), rd = Fill(700), ref = Fill(700);
  m.SetThresholdHigh(0, 0, hi);
  m.SetThresholdLow(0, 0, lo);
  m.SetReading(0, 0, rd);
  m.SetRefData(0, 0, ref);
  GridModel::Bytes mask;
  mask.fill(1);
  mask[0] = 0;
  m.SetMask(0, 0, mask);
  return m;
}

QImage Render(const GridModel& m) {
  GridPainter painter;
  QImage img;
  painter.Render(m, img);
  return img;
}

}  // namespace

// Frame, slots, zones, bar, mark, band, footer and texts of the worked example, verdict on.
TEST(GridPainter, WorkedExampleWithVerdict) {
  const QImage img = Render(WorkedExample(true));
  Keep(img, "worked-verdict");
  ASSERT_EQ(img.size(), QSize(401, 301));

  // grid lines at x = 0 and 400, y = 0 and 300
  for (int t : {0, 150, 300}) {
    EXPECT_PIXEL(img, 0, t, kGrid);
    EXPECT_PIXEL(img, 400, t, kGrid);
  }
  for (int t : {1, 200, 399}) {
    EXPECT_PIXEL(img, t, 0, kGrid);
    EXPECT_PIXEL(img, t, 300, kGrid);
  }
  EXPECT_PIXEL(img, 1, 1, kWhite);
  EXPECT_PIXEL(img, 399, 299, kWhite);

  // slot 0 outline (2, 2, 11, 245), slot 31 outline (389, 2, 399, 245)
  for (auto [x, y] : {std::pair{2, 2}, {10, 2}, {2, 244}, {10, 244}, {2, 100}, {10, 100}, {6, 2}, {6, 244},
                      {389, 2}, {398, 2}, {389, 244}, {398, 244}, {389, 100}, {398, 100}})
    EXPECT_PIXEL(img, x, y, kGrid);
  for (auto [x, y] : {std::pair{1, 100}, {11, 100}, {13, 100}, {6, 1}, {6, 245}, {388, 100}, {399, 100}})
    EXPECT_PIXEL(img, x, y, kWhite);

  // channel 0: high zone (3, 3, 10, 67), zone between from 67, reading bar (3, 132, 10, 244)
  // over the low zone, reference mark (3, 130, 10, 132)
  EXPECT_PIXEL(img, 3, 3, kHigh);
  EXPECT_PIXEL(img, 9, 66, kHigh);
  EXPECT_PIXEL(img, 3, 67, kGood);
  EXPECT_PIXEL(img, 9, 129, kGood);
  EXPECT_PIXEL(img, 3, 130, kMark);
  EXPECT_PIXEL(img, 9, 131, kMark);
  EXPECT_PIXEL(img, 3, 132, kBar);
  EXPECT_PIXEL(img, 9, 200, kBar);
  EXPECT_PIXEL(img, 3, 243, kBar);
  EXPECT_EQ(Count(img, 3, 3, 10, 244, Exactly(kLow)), 0) << "the bar covers the whole low zone";

  // masked slots are hatched on white inside their outline
  EXPECT_GT(Count(img, 15, 3, 23, 244, Exactly(kHatch)), 200);
  EXPECT_EQ(Count(img, 15, 3, 23, 244, [](QRgb p) { return p != kHatch && p != kWhite && p != kGrid; }), 0);

  // number band box (2, 247, 399, 261); channel 0's number box (3, 249, 10, 259) good
  for (auto [x, y] : {std::pair{2, 247}, {398, 247}, {2, 260}, {398, 260}, {200, 247}, {200, 260}})
    EXPECT_PIXEL(img, x, y, kGrid);
  EXPECT_PIXEL(img, 3, 249, kGood);
  EXPECT_PIXEL(img, 3, 258, kGood);
  EXPECT_PIXEL(img, 2, 246, kWhite);
  EXPECT_PIXEL(img, 3, 248, kWhite);
  EXPECT_PIXEL(img, 3, 259, kWhite);

  // footer box (2, 262, 399, 299), inner rectangle (4, 264, 397, 297) good for PASS
  for (auto [x, y] : {std::pair{2, 262}, {398, 262}, {2, 298}, {398, 298}})
    EXPECT_PIXEL(img, x, y, kGrid);
  EXPECT_PIXEL(img, 3, 263, kWhite);
  EXPECT_PIXEL(img, 4, 264, kGood);
  EXPECT_PIXEL(img, 396, 296, kGood);
  EXPECT_PIXEL(img, 397, 296, kWhite);
  EXPECT_PIXEL(img, 396, 297, kWhite);
  EXPECT_PIXEL(img, 2, 261, kWhite);

  // reading "700" at (4, 243) running upward, its characters right of x = 4, on the bar
  const QRect reading = Extent(img, QRect(3, 132, 7, 112), Tinted(kBar, qRgb(255, 50, 50)));
  ASSERT_FALSE(reading.isEmpty());
  EXPECT_GE(reading.left(), 4);
  EXPECT_LE(reading.right(), 12);
  EXPECT_NEAR(reading.bottom(), 243, 2);
  EXPECT_NEAR(reading.height(), 3 * 8 * 1139 / 904, 4) << "three digits, average width 8";
  // difference "0" at (12, 4) running downward, its characters left of x = 12, green (good)
  const QRect diff = Extent(img, QRect(3, 3, 8, 20), Tinted(kHigh, qRgb(50, 155, 50)));
  ASSERT_FALSE(diff.isEmpty());
  EXPECT_LE(diff.right(), 11);
  EXPECT_GE(diff.left(), 4);
  EXPECT_NEAR(diff.top(), 5, 2);
  // "00" at (4, 248) in the channel-number colour
  const QRect number = Extent(img, QRect(3, 249, 7, 10), Tinted(kGood, qRgb(50, 50, 150)));
  ASSERT_FALSE(number.isEmpty());
  EXPECT_NEAR(number.left(), 4, 2);
  // "PASS" at (110, 263), 35 high and 30 wide: about centred in the footer
  const QRect pass = Extent(img, QRect(4, 264, 393, 33), Tinted(kGood, qRgb(50, 150, 50), 0.6));
  ASSERT_FALSE(pass.isEmpty());
  EXPECT_NEAR(pass.left(), 112, 4);
  EXPECT_NEAR(pass.center().x(), 200, 12);
  EXPECT_NEAR(pass.top(), 269, 3);     // capitals of a 31-pixel em
  EXPECT_NEAR(pass.bottom(), 290, 3);  // on the baseline, ascent 28 below the reference point
}

// Without the verdict the footer is gone and the slot bottoms, bars and band move down 37 pixels.
TEST(GridPainter, WorkedExampleWithoutVerdict) {
  const QImage img = Render(WorkedExample(false));
  Keep(img, "worked-no-verdict");
  for (auto [x, y] : {std::pair{2, 281}, {10, 281}, {6, 281}, {2, 284}, {398, 284}, {2, 297}, {398, 297}})
    EXPECT_PIXEL(img, x, y, kGrid);
  EXPECT_PIXEL(img, 3, 280, kBar);  // the bar ends at 281
  EXPECT_PIXEL(img, 3, 132, kBar);  // its top stays
  EXPECT_PIXEL(img, 3, 131, kMark);
  EXPECT_PIXEL(img, 3, 286, kGood);  // number box (3, 286, 10, 296)
  EXPECT_PIXEL(img, 3, 295, kGood);
  EXPECT_PIXEL(img, 3, 296, kWhite);
  EXPECT_PIXEL(img, 3, 285, kWhite);
  EXPECT_EQ(Count(img, 1, 299, 400, 300, Exactly(kWhite)), 399) << "nothing below the band";
  EXPECT_EQ(Count(img, 1, 1, 400, 300, Exactly(kGood)) - Count(img, 3, 3, 10, 300, Exactly(kGood)), 0)
      << "no footer";
  const QRect reading = Extent(img, QRect(3, 132, 7, 149), Tinted(kBar, qRgb(255, 50, 50)));
  ASSERT_FALSE(reading.isEmpty());
  EXPECT_NEAR(reading.bottom(), 280, 2);
}

// The page default: every channel masked. Slots and number boxes hatched, no values, "LOAD" on a
// hatched footer; the hatch is the diagonal cross, aligned to the image origin, on white.
TEST(GridPainter, AllMaskedShowsHatchAndLoad) {
  GridModel m = WorkedExample(true);
  GridModel::Bytes mask;
  mask.fill(1);
  m.SetMask(0, 0, mask);
  const QImage img = Render(m);
  Keep(img, "all-masked");

  QImage cross(img.size(), QImage::Format_RGB32);
  cross.fill(kWhite);
  QPainter(&cross).fillRect(cross.rect(), QBrush(QColor(kHatch), Qt::DiagCrossPattern));
  auto sameAsCross = [&](int x0, int y0, int x1, int y1) {
    int differ = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) differ += At(img, x, y) != At(cross, x, y);
    return differ;
  };
  // the masked slot (3, 3, 10, 244) is outlined in the grid pen, hatched inside
  EXPECT_PIXEL(img, 3, 100, kGrid);
  EXPECT_PIXEL(img, 9, 100, kGrid);
  EXPECT_PIXEL(img, 6, 243, kGrid);
  EXPECT_EQ(sameAsCross(4, 4, 9, 243), 0) << "slot 0 interior";
  EXPECT_EQ(sameAsCross(391, 4, 397, 243), 0) << "slot 31 interior";
  EXPECT_EQ(sameAsCross(4, 250, 9, 251), 0) << "number box 0 interior, above its text";
  // "LOAD" (150, 150, 150) on the hatch; everything else in the inner rectangle is the cross
  const QRect load = Extent(img, QRect(4, 264, 393, 33), Exactly(qRgb(150, 150, 150)));
  ASSERT_FALSE(load.isEmpty());
  EXPECT_NEAR(load.left(), 112, 4);
  EXPECT_EQ(sameAsCross(4, 264, 100, 297), 0);
  EXPECT_EQ(sameAsCross(300, 264, 397, 297), 0);
  // no reading or difference values anywhere
  EXPECT_EQ(Count(img, 0, 0, 401, 247, [](QRgb p) { return qRed(p) > qGreen(p) + 30; }), 0);
  EXPECT_EQ(Count(img, 0, 0, 401, 247, [](QRgb p) { return qGreen(p) > qRed(p) + 30; }), 0);
}

// Readings that are not live: the footer is hatched like LOAD with no word at all, whether the
// readings would pass or fail; the bars turn grey, pixel for pixel where the live bars were, and the
// values and number band stay as they were.
TEST(GridPainter, ReadingsNotLiveShowNoVerdict) {
  struct Grid : GridModel {
    void SetLive(bool live) { Assign(CellRef(0, 0).Live, live); }
  };
  for (std::int32_t reading : {700, 1500}) {  // pass, fail
    Grid m;
    static_cast<GridModel&>(m) = WorkedExample(true);
    m.SetReading(0, 0, Fill(reading));
    const QImage live = Render(m);
    m.SetLive(false);
    const QImage stale = Render(m);
    Keep(stale, reading == 700 ? "not-live-pass" : "not-live-fail");

    QImage cross(stale.size(), QImage::Format_RGB32);
    cross.fill(kWhite);
    QPainter(&cross).fillRect(cross.rect(), QBrush(QColor(kHatch), Qt::DiagCrossPattern));
    int differ = 0;
    for (int y = 264; y < 297; ++y)
      for (int x = 4; x < 397; ++x) differ += At(stale, x, y) != At(cross, x, y);
    EXPECT_EQ(differ, 0) << reading << ": footer interior is the bare cross";
    EXPECT_PIXEL(stale, 2, 262, kGrid);  // the footer keeps its outline
    // Every bar pixel turns grey; nothing else changes but the edges of the value texts drawn over
    // a bar (blended with it), so every other difference lies within a bar's rows of its column.
    std::vector<int> top(401, 262), bottom(401, -1);
    int bars = 0, greyed = 0, outside = 0;
    for (int y = 0; y < 262; ++y) {
      for (int x = 0; x < 401; ++x) {
        if (At(live, x, y) != kBar) continue;
        bars += 1;
        greyed += At(stale, x, y) == kStaleBar;
        top[x] = std::min(top[x], y);
        bottom[x] = std::max(bottom[x], y);
      }
    }
    for (int y = 0; y < 262; ++y)
      for (int x = 0; x < 401; ++x)
        if (At(stale, x, y) != At(live, x, y) && (y < top[x] || y > bottom[x])) outside += 1;
    EXPECT_GT(bars, 500) << reading;
    EXPECT_EQ(greyed, bars) << reading;
    EXPECT_EQ(Count(stale, 0, 0, 401, 262, Exactly(kBar)), 0) << reading << ": no live bar colour left";
    EXPECT_EQ(outside, 0) << reading << ": values, band and zones unchanged";
    EXPECT_NE(live.copy(4, 264, 393, 33), stale.copy(4, 264, 393, 33)) << reading;
  }
}

struct JudgementCase {
  const char* name;
  std::int32_t reading;
  std::uint8_t mask;       // channel 5's mask; channel 0 stays active and good
  QRgb numberBox;          // channel 5's number box
  QRgb verdictFill;
  QRgb verdictText;
  QRgb differenceText;     // channel 5's difference colour (unused when masked)
};

void PrintTo(const JudgementCase& c, std::ostream* os) { *os << c.name; }

class Judgement : public ::testing::TestWithParam<JudgementCase> {};

// Thresholds 500..1100 on channel 5, reference 700; channel 0 as in the worked example.
TEST_P(Judgement, NumberBoxDifferenceAndVerdict) {
  const JudgementCase& c = GetParam();
  GridModel m = WorkedExample(true);
  GridModel::Ints reading = Fill(700);
  reading[5] = c.reading;
  m.SetReading(0, 0, reading);
  GridModel::Bytes mask;
  mask.fill(1);
  mask[0] = 0;
  mask[5] = c.mask;
  m.SetMask(0, 0, mask);
  const QImage img = Render(m);
  Keep(img, c.name);

  const int x0 = 65, x1 = 73;  // channel 5: trunc(5 × 12.5 + 3) .. trunc(6 × 12.5 − 2)
  if (c.mask == 0) {
    EXPECT_PIXEL(img, x0, 249, c.numberBox);
    EXPECT_PIXEL(img, x1 - 1, 249, c.numberBox);
    const QRect diff = Extent(img, QRect(x0, 3, x1 - x0, 20), [&](QRgb p) {
      return Coverage(p, At(img, x0, 3), c.differenceText) > 0.4;
    });
    EXPECT_FALSE(diff.isEmpty()) << "difference drawn in its judgement's colour";
  } else {
    EXPECT_PIXEL(img, x0, 249, kGrid);  // hatched box with an outline
    EXPECT_GT(Count(img, x0 + 1, 250, x1 - 1, 252, Exactly(kHatch)), 0);
  }
  EXPECT_PIXEL(img, 4, 264, c.verdictFill);
  EXPECT_GT(Count(img, 100, 264, 300, 297, Exactly(c.verdictText)), 100);
}

constexpr QRgb kRedText = qRgb(255, 50, 50);
constexpr QRgb kGreenText = qRgb(50, 155, 50);
constexpr QRgb kFail = qRgb(250, 50, 50);
constexpr QRgb kPass = qRgb(50, 150, 50);

INSTANTIATE_TEST_SUITE_P(
    GridPainter, Judgement,
    ::testing::Values(JudgementCase{"at-upper-threshold", 1100, 0, kGood, kGood, kPass, kGreenText},
                      JudgementCase{"one-above-upper", 1101, 0, kHigh, kHigh, kFail, kRedText},
                      JudgementCase{"at-lower-threshold", 500, 0, kGood, kGood, kPass, kGreenText},
                      JudgementCase{"one-below-lower", 499, 0, kLow, kHigh, kFail, qRgb(255, 255, 50)},
                      JudgementCase{"masked-far-above", 90000, 1, kHatch, kGood, kPass, 0},
                      JudgementCase{"masked-far-below", -90000, 7, kHatch, kGood, kPass, 0}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == '-') ch = '_';
      return n;
    });

// A reference at or above RangeMax has level 0 and draws no mark; just below it the mark sits at
// the top of the slot.
TEST(GridPainter, ReferenceAtOrAboveRangeMaxDrawsNoMark) {
  for (std::int32_t ref : {1500, 1501, 100000, 2147483647}) {
    GridModel m = WorkedExample(true);
    m.SetRefData(0, 0, Fill(ref));
    const QImage img = Render(m);
    EXPECT_EQ(Count(img, 0, 0, 401, 301, Exactly(kMark)), 0) << ref;
  }
  GridModel m = WorkedExample(true);
  m.SetRefData(0, 0, Fill(1300));  // level 32.4: the mark covers rows 33 and 34
  m.SetReading(0, 0, Fill(1300));
  const QImage img = Render(m);
  EXPECT_EQ(Count(img, 3, 0, 10, 247, Exactly(kMark)), 14);
}

// RangeMax == RangeMin: every level is 0, so the bar fills the slot and there are no zones or mark.
TEST(GridPainter, EqualRangeDrawsFullBarsWithoutZones) {
  GridModel m = WorkedExample(true);
  m.SetRange(0, 0, 700, 700);
  const QImage img = Render(m);
  Keep(img, "equal-range");
  EXPECT_PIXEL(img, 3, 3, kBar);
  EXPECT_PIXEL(img, 9, 243, kBar);
  EXPECT_EQ(Count(img, 3, 3, 10, 244, Exactly(kHigh)), 0);
  EXPECT_EQ(Count(img, 3, 3, 10, 244, Exactly(kGood)), 0);
  EXPECT_EQ(Count(img, 0, 0, 401, 301, Exactly(kMark)), 0);
}

// A reading at RangeMin leaves an empty bar with the verdict and, since the shift lowers the bar
// bottom but not the level, a bar of about trunc(ch) × 0.125 pixels without it.
TEST(GridPainter, ReadingAtRangeMinWithAndWithoutVerdict) {
  for (bool verdict : {true, false}) {
    GridModel m = WorkedExample(verdict);
    m.SetReading(0, 0, Fill(10));
    const QImage img = Render(m);
    EXPECT_NEAR(Count(img, 3, 3, 4, 300, Exactly(kBar)), verdict ? 0 : 37, 1) << verdict;
  }
}

// Two rows: the value fonts are 5 wide instead of 8, so the same reading runs shorter.
TEST(GridPainter, TwoRowsNarrowTheValueFonts) {
  auto readingLength = [](int rows) {
    GridModel m = WorkedExample(true);
    m.SetClientSize(401, 1 + 300 * rows);
    m.SetRows(static_cast<std::uint16_t>(rows));
    for (int j = 0; j < rows; ++j) {
      GridModel::Bytes mask;
      mask.fill(1);
      mask[0] = 0;
      m.SetMask(0, j, mask);
      m.SetRange(0, j, 1100, 10);
      m.SetReading(0, j, Fill(1100));  // a full bar under the whole text, the difference green
      m.SetRefData(0, j, Fill(1100));  // and no reference mark
      m.SetThresholdHigh(0, j, Fill(1100));
      m.SetThresholdLow(0, j, Fill(500));
    }
    const QImage img = Render(m);
    Keep(img, rows == 1 ? "one-row" : "two-rows");
    // red text over the blue bar; the green difference at the top does not count
    return Extent(img, QRect(3, 3, 7, 240), [](QRgb p) { return qRed(p) > qGreen(p) + 40; }).height();
  };
  const int eight = readingLength(1);
  const int five = readingLength(2);
  // Arial's digits are 1139/904 of its average character width
  EXPECT_NEAR(eight, 4 * 8 * 1139 / 904, 4);
  EXPECT_NEAR(five, 4 * 5 * 1139 / 904, 4);
  EXPECT_NEAR(double(five) / eight, 5.0 / 8.0, 0.1);
}

// Cells are addressed column first: cell (i, j) is drawn in column i, row j.
TEST(GridPainter, CellsAppearInTheirColumnAndRow) {
  GridModel m;
  m.SetCols(3);
  m.SetRows(2);
  m.SetClientSize(601, 401);  // cw 200, ch 200
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) {
      GridModel::Bytes mask{};  // all active
      m.SetMask(i, j, mask);
      m.SetRange(i, j, 100, 0);
      m.SetThresholdHigh(i, j, Fill(60));
      m.SetThresholdLow(i, j, Fill(40));
      m.SetReading(i, j, Fill(i == 2 && j == 1 ? 61 : 50));
    }
  }
  const QImage img = Render(m);
  Keep(img, "three-by-two");
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 2; ++j) {
      const int fx0 = i * 200 + 2, fy0 = j * 200 + 175;  // footer box, inner rectangle 2 further in
      EXPECT_PIXEL(img, fx0 + 2, fy0 + 2, (i == 2 && j == 1) ? kHigh : kGood) << i << "," << j;
      EXPECT_PIXEL(img, fx0, fy0, kGrid);
    }
  }
  for (int x : {0, 200, 400, 600}) EXPECT_PIXEL(img, x, 77, kGrid);
  for (int y : {0, 200, 400}) EXPECT_PIXEL(img, 77, y, kGrid);
}

// Rows or columns of 0: the frame lines only (one line at 0 where the count is 0).
TEST(GridPainter, NoRowsOrNoColumnsDrawOnlyFrameLines) {
  struct Case {
    int cols, rows;
    std::vector<int> xs, ys;  // where the vertical and horizontal lines are
  };
  const Case cases[] = {{0, 2, {0}, {0, 100, 200}}, {3, 0, {0, 100, 200, 300}, {0}}, {0, 0, {0}, {0}}};
  for (const Case& c : cases) {
    GridModel m;
    m.SetCols(static_cast<std::uint16_t>(c.cols));
    m.SetRows(static_cast<std::uint16_t>(c.rows));
    m.SetClientSize(301, 201);
    const QImage img = Render(m);
    auto on = [](const std::vector<int>& v, int t) { return std::find(v.begin(), v.end(), t) != v.end(); };
    int wrong = 0;
    for (int y = 0; y < 201; ++y)
      for (int x = 0; x < 301; ++x) wrong += At(img, x, y) != ((on(c.xs, x) || on(c.ys, y)) ? kGrid : kWhite);
    EXPECT_EQ(wrong, 0) << c.cols << " × " << c.rows;
  }
}

// What was painted before, and the texts kept from it, never change the picture; Paint copies the
// same picture into any painter.
TEST(GridPainter, PictureDependsOnlyOnTheModel) {
  GridPainter kept;
  QImage img;
  GridModel m = WorkedExample(true);
  kept.Render(m, img);
  GridModel::Ints r = Fill(1234);
  r[0] = 1101;
  m.SetReading(0, 0, r);
  GridModel::Bytes mask{};
  m.SetMask(0, 0, mask);
  kept.Render(m, img);
  EXPECT_GT(kept.CachedTextCount(), 32u);
  EXPECT_EQ(img, Render(m));

  QImage viaPainter(401, 301, QImage::Format_RGB32);
  viaPainter.fill(Qt::black);
  {
    QPainter p(&viaPainter);
    kept.Paint(p, m);
  }
  EXPECT_EQ(viaPainter, img);
}

// Degenerate controls: nothing to crash on.
TEST(GridPainter, TinyAndEmptyControls) {
  for (QSize size : {QSize(0, 0), QSize(1, 1), QSize(1, 50), QSize(50, 1), QSize(3, 3), QSize(40, 20)}) {
    GridModel m;
    m.SetCols(10);
    m.SetRows(10);
    m.SetClientSize(size.width(), size.height());
    const QImage img = Render(m);
    EXPECT_EQ(img.size(), size);
  }
}

// The full 10 × 5 grid in the main window's 563 × 308: slots narrower than their margins (their
// rectangles come out with right < left and are drawn well-ordered), every cell judged on its own.
TEST(GridPainter, FullGridAtMainWindowSize) {
  GridModel m;
  m.SetCols(10);
  m.SetRows(5);
  m.SetClientSize(563, 308);
  const CellGeometry g = ComputeGeometry(563, 308, 10, 5);
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 5; ++j) {
      m.SetRange(i, j, 2000, 0);
      m.SetThresholdHigh(i, j, Fill(1300));
      m.SetThresholdLow(i, j, Fill(700));
      m.SetRefData(i, j, Fill(1000));
      m.SetReading(i, j, Fill((i + j) % 3 == 0 ? 1500 : 1000));
      GridModel::Bytes mask{};
      if (i == 9 && j == 4) mask.fill(1);
      m.SetMask(i, j, mask);
    }
  }
  const QImage img = Render(m);
  Keep(img, "full-grid");
  // Each footer's inner rectangle holds its own fill (the verdict words, 30 wide, run over the
  // neighbours, but never carry a fill colour there).
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 5; ++j) {
      const int fx0 = int(i * g.cw + 2), fy0 = int(int(g.ch * 0.875) + j * g.ch);
      const int fx1 = int(g.cw + i * g.cw - 1), fy1 = int(j * g.ch + g.ch - 1);
      const bool load = i == 9 && j == 4;
      const bool fail = (i + j) % 3 == 0;
      auto count = [&](QRgb c) { return Count(img, fx0 + 2, fy0 + 2, fx1 - 2, fy1 - 2, Exactly(c)); };
      EXPECT_GT(count(load ? kHatch : fail ? kHigh : kGood), 0) << "cell " << i << "," << j;
      EXPECT_EQ(count(fail || load ? kGood : kHigh), 0) << "cell " << i << "," << j;
    }
  }
}
