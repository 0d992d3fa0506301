#include "Gbk.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>
#include <vector>

namespace sondrix {

namespace {

constexpr const char* kGbk = "GBK";

// GBK is read from the start: 0x81..0xFE opens a pair, every other byte stands alone.
bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// True when `bytes` ends in the lead byte of a double-byte character whose second byte is missing.
bool EndsInCutCharacter(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (IsLeadByte(static_cast<unsigned char>(bytes[i]))) {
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

// One character of a byte text as GBK reads it from the start, and how it shows.
struct Piece {
  std::string_view bytes;
  QString shown;
};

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

std::string GbkToUtf8(std::string_view bytes) { return FromGbk(bytes).toUtf8().toStdString(); }

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  // Stateless: an incomplete sequence at the end is an error, not input held back for more.
  QStringDecoder fromUtf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  const QString text = fromUtf8.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
  if (fromUtf8.hasError()) return std::nullopt;
  QStringEncoder toGbk(kGbk, QStringConverter::Flag::Stateless);
  if (!toGbk.isValid()) return std::nullopt;
  const QByteArray gbk = toGbk.encode(text);
  if (toGbk.hasError()) return std::nullopt;
  return gbk.toStdString();
}

std::string ToGbkKeeping(const QString& text, std::string_view original) {
  const QString shown = FromGbk(original);
  if (text == shown) return std::string(original);
  std::vector<Piece> pieces;
  QString joined;
  for (std::size_t i = 0; i < original.size();) {
    const std::size_t n = IsLeadByte(static_cast<unsigned char>(original[i])) && i + 1 < original.size() ? 2 : 1;
    pieces.push_back({original.substr(i, n), FromGbk(original.substr(i, n))});
    joined += pieces.back().shown;
    i += n;
  }
  // Characters are kept only where the pieces show exactly what the whole did.
  if (joined != shown) return ToGbk(text);

  std::size_t first = 0;  // pieces kept at the start
  qsizetype begin = 0;
  while (first < pieces.size() && QStringView(text).mid(begin).startsWith(pieces[first].shown)) {
    begin += pieces[first].shown.size();
    ++first;
  }
  std::size_t last = pieces.size();  // pieces from `last` on are kept at the end
  qsizetype end = text.size();
  while (last > first && end - begin >= pieces[last - 1].shown.size() &&
         QStringView(text).first(end).endsWith(pieces[last - 1].shown)) {
    end -= pieces[last - 1].shown.size();
    --last;
  }
  std::string bytes;
  for (std::size_t k = 0; k < first; ++k) bytes += pieces[k].bytes;
  bytes += ToGbk(text.mid(begin, end - begin));
  for (std::size_t k = last; k < pieces.size(); ++k) bytes += pieces[k].bytes;
  return bytes;
}

}  // namespace sondrix
