/*
 * Turns text into integers, single-precision reals and 0/1 bytes without reporting failure: text
 * with no digits yields 0, or 1 from the inverted flag. Both number parsers scan by index past
 * blanks and sign to the digits, and stop at the first character that does not fit. The two flag
 * functions only map the result of ParseInt32. No state is kept between calls.
 */
#include "TextRules.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace sondrix {

namespace {
bool IsSpaceBeforeNumber(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

std::int32_t ParseInt32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpaceBeforeNumber(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate in 64 bits and stop growing once past the 32-bit range; the clamp decides.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // The guard keeps the sum far from 64-bit overflow: the largest magnitude it lets through is
    // 2147483648, so the result is at most 21474836489. Later digits are still consumed but change
    // nothing, as the clamp already has its answer.
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[i] - '0');
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

float ParseReal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpaceBeforeNumber(text[i])) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t mantissaStart = i;
  std::size_t digits = 0;
  // Decimal exponent of the first non-zero digit, relative to the decimal point: decides, when
  // the conversion runs out of range, whether the number was too large or too small.
  std::int64_t magnitude = 0;
  bool seenNonZero = false;
  bool seenPoint = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (!seenNonZero && c != '0') seenNonZero = true;
      // For "123.4" this counts 3; for "0.001" the next line counts the two zeros after the point
      // and gives -2.
      if (seenNonZero && !seenPoint) ++magnitude;
      if (!seenNonZero && seenPoint) --magnitude;
    } else {
      break;
    }
  }
  if (digits == 0) return 0.0f;
  std::size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool negativeExponent = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      negativeExponent = text[j] == '-';
      ++j;
    }
    std::int64_t exponent = 0;
    const std::size_t expDigits = j;
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j) {
      // Growth stops at six digits, at most 999999, so a very long exponent cannot overflow and
      // still swamps the digit count.
      if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
    }
    // An "e" without digits is not part of the number: "5e+" leaves `end` before the "e" and reads
    // as 5.
    if (j > expDigits) {
      end = j;
      magnitude += negativeExponent ? -exponent : exponent;
    }
  }
  const bool negative = text[start] == '-';
  // from_chars takes no leading "+"; the sign is put back afterwards.
  double value = 0.0;
  const char* first = text.data() + mantissaStart;
  const char* last = text.data() + end;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    value = (seenNonZero && magnitude > 0) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    value = 0.0;
  }
  (void)ptr;
  if (negative) value = -value;
  // Tested before the cast, because converting a double outside float's range is undefined in C++.
  if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

std::uint8_t ParseFlag(std::string_view text) { return ParseInt32(text) != 0 ? 1 : 0; }

std::uint8_t ParseInvertedFlag(std::string_view text) { return ParseInt32(text) == 0 ? 1 : 0; }

}  // namespace sondrix
