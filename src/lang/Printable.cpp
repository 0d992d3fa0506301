#include "Printable.h"

#include <cstdint>

namespace sondrix {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void PutByte(std::string& out, unsigned char b) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

void PutCodePoint(std::string& out, std::uint32_t cp) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

// Valid but invisible or reordering: shown by number so the reader sees that they are there.
bool ShownByNumber(std::uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F)           // C1 controls
         || cp == 0x2028 || cp == 0x2029       // line and paragraph separators
         || cp == 0x200E || cp == 0x200F       // left-to-right and right-to-left marks
         || (cp >= 0x202A && cp <= 0x202E)     // embeddings and overrides
         || (cp >= 0x2066 && cp <= 0x2069);    // isolates
}

// The length of the valid UTF-8 sequence at `s[i]` and its code point; 0 when the byte there does
// not start one (a stray continuation byte, a truncated or overlong sequence, a surrogate, a code
// point past U+10FFFF).
std::size_t Sequence(std::string_view s, std::size_t i, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  std::uint32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string Printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F)
        PutByte(out, b);
      else
        out += static_cast<char>(b);
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    const std::size_t len = Sequence(bytes, i, cp);
    if (len == 0) {
      // Only this byte is shown escaped; the next may start a valid character again.
      PutByte(out, b);
      ++i;
    } else {
      if (ShownByNumber(cp))
        PutCodePoint(out, cp);
      else
        out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace sondrix
