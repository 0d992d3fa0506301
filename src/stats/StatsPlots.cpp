// What the pictures share beyond the chart kit: the Cpk band colours and the picture files.
#include "StatsPlots.h"

#include <QBuffer>
#include <QPainter>

#include "AtomicFile.h"
#include "Tr.h"

namespace sondrix::stats {

QColor BandColor(CpkBand band) {
  switch (band) {
    case CpkBand::Poor: return QColor(255, 170, 170);
    case CpkBand::Marginal: return QColor(255, 215, 120);
    case CpkBand::Capable: return QColor(170, 235, 170);
    // Unknown leaves the switch and takes the white return below, the same colour as a plain
    // background.
    case CpkBand::Unknown: break;
  }
  return QColor(255, 255, 255);
}

QImage RenderPicture(const std::function<void(QPainter&, const QRectF&)>& paint, int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  paint(p, QRectF(0, 0, w, h));
  // Painting ends before the image is handed out, because a QImage should not be copied while a
  // painter is still active on it.
  p.end();
  return image;
}

QByteArray EncodePng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // For PNG, Qt reads the quality as a compression setting: a higher number packs less, and the
  // pixels stay lossless. SavePng takes the empty result as failure.
  if (!image.save(&buffer, "PNG", 80)) return {};
  return bytes;
}

bool SavePng(const QImage& image, const std::string& path, std::string& error) {
  const QByteArray bytes = EncodePng(image);
  if (bytes.isEmpty()) {
    error = Arg(translate("StatsPlots", "%1：无法编码图片"), {path});
    return false;
  }
  return ReplaceFileAtomically(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), &error);
}

}  // namespace sondrix::stats
