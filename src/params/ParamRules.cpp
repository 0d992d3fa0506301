/*
 * Converts field text to and from the tester's fixed-size parameters and rewrites serial number 2.
 * Text goes out zero-padded and comes back cut at the first zero; numbers go through ParseInt32
 * and keep their low bits, with NumberWrittenNote reporting what was lost. ApplyRunningNumber and
 * ApplyDateStamp each cut the text around its marks and build a new string, so neither needs the
 * other to have run first. Apart from TodayLocal, which reads the clock, results depend on the
 * arguments alone.
 */
#include "ParamRules.h"

#include <cstdio>
#include <ctime>

#include "TextRules.h"
#include "Tr.h"

namespace sondrix {

std::string_view FieldText(std::string_view text) { return text.substr(0, kFieldTextMax); }

// The field starts as all zeros and the kept bytes overwrite an equal count, so its length stays
// `width`: "AB" with width 8 gives two letters and six zeros.
std::string TextToDevice(std::string_view text, std::size_t width) {
  std::string field(width, '\0');
  const std::string_view kept = text.substr(0, width);
  field.replace(0, kept.size(), kept);
  return field;
}

std::string TextFromDevice(std::string_view field, std::size_t width) {
  field = field.substr(0, width);
  return std::string(field.substr(0, field.find('\0')));
}

// Going through unsigned 32-bit makes negatives wrap in a defined way: "-1" is sent as 65535.
std::uint16_t NumberToDevice16(std::string_view text) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(ParseInt32(text)) & 0xFFFFu);
}

std::uint8_t NumberToDevice8(std::string_view text) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(ParseInt32(text)) & 0xFFu);
}

std::optional<std::string> NumberWrittenNote(std::string_view text, int bits) {
  const std::int64_t value = ParseInt32(text);
  const std::int64_t max = bits == 8 ? 0xFF : 0xFFFF;
  // For 8 bits, 255 passes silently; 300 is noted as sent 300 & 0xFF = 44, and -1 as 255.
  if (value >= 0 && value <= max) return std::nullopt;
  const std::uint32_t sent = static_cast<std::uint32_t>(value) & static_cast<std::uint32_t>(max);
  return Arg(translate("ParamRules", "已写入 %1（%2 超出 0..%3）"),
             {std::to_string(sent), std::to_string(value), std::to_string(max)});
}

std::string NumberText(std::uint32_t value) { return std::to_string(value); }

LocalDate TodayLocal() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // std::tm counts years from 1900 and months from 0.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

RunningNumber SplitRunningNumber(std::string_view text) {
  const std::size_t hash = text.find('#');
  const std::string_view head = hash == std::string_view::npos ? std::string_view{} : text.substr(0, hash);
  const std::string_view numberText = hash == std::string_view::npos ? text : text.substr(hash + 1);
  return RunningNumber{head, ParseInt32(numberText)};
}

std::string ApplyRunningNumber(std::string_view text, bool autoIncrease) {
  const RunningNumber parts = SplitRunningNumber(text);
  // 64 bits so that the increment of the largest 32-bit value neither wraps nor overflows.
  std::int64_t n = parts.number;
  if (autoIncrease) ++n;
  char digits[32];
  std::snprintf(digits, sizeof digits, "#%04lld", static_cast<long long>(n));
  std::string result(parts.head);
  result += digits;
  return result;
}

std::string ApplyDateStamp(std::string_view text, const LocalDate& date) {
  const std::size_t dash = text.find('-');
  const std::size_t hash = text.find('#');
  const std::string_view head = dash == std::string_view::npos ? std::string_view{} : text.substr(0, dash);
  // Keeping the "#" in the tail preserves the running number: AB-20240101#0007 stamped for 9 March
  // 2025 becomes AB-20250309#0007.
  const std::string_view tail = hash == std::string_view::npos ? text : text.substr(hash);
  // Room for any int triple, so a date out of the calendar cannot overflow the buffer.
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d", date.year, date.month, date.day);
  std::string result(head);
  result += stamp;
  result += tail;
  return result;
}

std::string LedStatusText(const std::array<std::uint8_t, 3>& led) {
  // The longest text, "255,255,255", takes 12 bytes with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d,%d,%d", led[0], led[1], led[2]);
  return text;
}

}  // namespace sondrix
