#include "Gbk.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

namespace sondrix {

namespace {

constexpr const char* kGbk = "GBK";

// True when `bytes` ends in the lead byte of a double-byte character whose second byte is missing.
// GBK is read from the start: 0x81..0xFE opens a pair, every other byte stands alone.
bool EndsInCutCharacter(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x81 && b <= 0xFE) {
      if (i + 1 == bytes.size()) return true;
      i += 2;
    } else {
      ++i;
    }
  }
  return false;
}

QString Latin1Fallback(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

bool GbkAvailable() {
  static const bool available = QStringDecoder(kGbk).isValid() && QStringEncoder(kGbk).isValid();
  return available;
}

QString FromGbk(std::string_view bytes) {
  if (bytes.empty()) return {};
  QStringDecoder decoder(kGbk, QStringConverter::Flag::Stateless);
  if (!decoder.isValid()) return Latin1Fallback(bytes);
  QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // The stateless decoder drops a trailing half character without a trace; show it as one.
  if (EndsInCutCharacter(bytes)) text.append(QChar::ReplacementCharacter);
  return text;
}

std::string ToGbk(const QString& text) {
  if (text.isEmpty()) return {};
  QStringEncoder encoder(kGbk, QStringConverter::Flag::Stateless);
  if (!encoder.isValid()) {
    const QByteArray latin = text.toLatin1();
    return std::string(latin.constData(), static_cast<std::size_t>(latin.size()));
  }
  const QByteArray bytes = encoder.encode(text);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace sondrix
