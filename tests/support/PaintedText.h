#pragma once
// The texts a painting draws, with where they land: a paint device whose engine keeps every text
// item (its string and its box in device pixels, after the painter's transform) and draws nothing
// else. Tests paint a picture into it and read what an operator would read. Header-only; needs a
// QGuiApplication (fonts); one thread.
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTransform>
#include <climits>
#include <cmath>
#include <vector>

namespace sondrix::test {

struct PaintedText {
  QString text;
  QRectF box;  // device pixels: from the baseline's start, the item's advance, ascent and descent
};

// The painter hands a line over in runs of one script and font each; a run that starts where the
// one before it ended, on the same baseline, continues that text.

class TextRecordingEngine : public QPaintEngine {
 public:
  TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& state) override {
    if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
  }
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    const QRectF box = transform_.mapRect(
        QRectF(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
    const QPointF baseline = transform_.map(p);
    if (!texts.empty() && std::abs(baseline.y() - lastBaseline_.y()) < 0.5 &&
        std::abs(baseline.x() - lastEnd_) < 0.5) {
      texts.back().text += item.text();
      texts.back().box |= box;
    } else {
      texts.push_back({item.text(), box});
    }
    lastBaseline_ = baseline;
    lastEnd_ = transform_.map(QPointF(p.x() + item.width(), p.y())).x();
  }
  // Everything else draws nothing (the defaults would end in these two).
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  Type type() const override { return QPaintEngine::User; }

  std::vector<PaintedText> texts;

 private:
  QTransform transform_;
  QPointF lastBaseline_;
  double lastEnd_ = 0;
};

class TextRecordingDevice : public QPaintDevice {
 public:
  explicit TextRecordingDevice(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  const std::vector<PaintedText>& Texts() const { return engine_.texts; }
  QSize Size() const { return size_; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmWidthMM: return size_.width() * 254 / 960;
      case PdmHeightMM: return size_.height() * 254 / 960;
      case PdmNumColors: return INT_MAX;
      case PdmDepth: return 32;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return QPaintDevice::metric(m);
    }
  }

 private:
  QSize size_;
  mutable TextRecordingEngine engine_;
};

}  // namespace sondrix::test
