#include "GbkText.h"

#include "Gbk.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

namespace sondrix::cli {

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  // Stateless: an incomplete sequence at the end is an error, not input held back for more.
  QStringDecoder fromUtf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  const QString text = fromUtf8.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
  if (fromUtf8.hasError()) return std::nullopt;
  QStringEncoder toGbk("GBK");
  if (!toGbk.isValid()) return std::nullopt;
  const QByteArray gbk = toGbk.encode(text);
  if (toGbk.hasError()) return std::nullopt;
  return gbk.toStdString();
}

std::string GbkToUtf8(std::string_view gbk) { return FromGbk(gbk).toUtf8().toStdString(); }

}  // namespace sondrix::cli
