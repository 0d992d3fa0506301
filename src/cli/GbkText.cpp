#include "GbkText.h"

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

std::string GbkToUtf8(std::string_view gbk) {
  QStringDecoder fromGbk("GBK", QStringConverter::Flag::Stateless);
  if (!fromGbk.isValid()) return std::string(gbk);
  // A field cut by its width can end on the first byte of a double-byte character; the codec
  // would drop it silently, so it is shown as U+FFFD instead.
  bool cutAtEnd = false;
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    if (static_cast<unsigned char>(gbk[i]) < 0x81) continue;
    if (i + 1 == gbk.size()) cutAtEnd = true;
    ++i;
  }
  if (cutAtEnd) gbk.remove_suffix(1);
  QString text = fromGbk.decode(QByteArrayView(gbk.data(), static_cast<qsizetype>(gbk.size())));
  if (cutAtEnd) text += QChar(QChar::ReplacementCharacter);
  return text.toUtf8().toStdString();
}

}  // namespace sondrix::cli
