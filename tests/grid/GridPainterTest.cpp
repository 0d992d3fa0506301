// The grid picture, pixel by pixel: painted into a QImage (offscreen platform, no widget).
// Set SONDRIX_GRID_PNG_DIR to keep the painted pictures as PNG files for a look.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <functional>
#include <string>

#include "GridPainter.h"

using namespace sondrix;

namespace {

// Fonts need a QGuiApplication; one for the whole program, on the offscreen platform.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "grid_painter_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QGuiApplication* app_ = nullptr;
};
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

constexpr QRgb kWhite = qRgb(255, 255, 255);
constexpr QRgb kGrid = qRgb(100, 100, 100);
constexpr QRgb kHigh = qRgb(255, 200, 200);
constexpr QRgb kLow = qRgb(255, 255, 200);
constexpr QRgb kGood = qRgb(200, 255, 200);
constexpr QRgb kBar = qRgb(150, 150, 255);
constexpr QRgb kMark = qRgb(255, 0, 0);
constexpr QRgb kHatch = qRgb(155, 155, 155);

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
  EXPECT_NEAR(reading.height(), 3 * 8, 5) << "three characters of 8 pixels";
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
