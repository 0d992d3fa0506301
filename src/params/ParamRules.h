#pragma once
// How a field's text becomes what the tester receives and back, and the two rewrites of serial
// number 2 (running number, date stamp). Plain functions over bytes (code page 936); no Qt, no device,
// nothing throws.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sondrix {

// Every action that takes a field's text takes at most this many bytes of it.
inline constexpr std::size_t kFieldTextMax = 254;

// The first kFieldTextMax bytes of a field's text.
std::string_view FieldText(std::string_view text);

// Write rule of a text parameter: exactly `width` bytes, the text's first `width` bytes followed by
// zero bytes; no terminator when the text fills the width. A cut may fall inside a double-byte
// character.
std::string TextToDevice(std::string_view text, std::size_t width);
// Read rule of a text parameter: the field's bytes up to its first zero byte, at most `width`.
std::string TextFromDevice(std::string_view field, std::size_t width);

// Write rule of a numeric parameter: the text read as an integer (ParseInt32: blanks, sign, digits,
// clamped to 32 bits), then its low 16 or 8 bits.
std::uint16_t NumberToDevice16(std::string_view text);
std::uint8_t NumberToDevice8(std::string_view text);
// What the operator is told when a numeric field's value does not fit its 16 or 8 bits and only
// its low bits were sent, UTF-8: "已写入 44（300 超出 0..255）". Empty when the value fits.
std::optional<std::string> NumberWrittenNote(std::string_view text, int bits);
// Read rule: the device's unsigned value in decimal, no sign, no leading zeros.
std::string NumberText(std::uint32_t value);

// Local calendar date, as the date stamp uses it.
struct LocalDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};
// Today's date in the local time zone of this machine.
LocalDate TodayLocal();

// The running number of serial number 2: the integer after the first "#" (or in the whole text when
// there is none), plus one when `autoIncrease`, written back as "#%04d" after the part before the
// "#"; whatever followed the number is dropped. AB#7 → AB#0007, AB#9999 (+1) → AB#10000,
// AB#-3 (+1) → AB#-002, AB → #0000. No wrap: the largest 32-bit number plus one is written as such.
std::string ApplyRunningNumber(std::string_view text, bool autoIncrease);

// The date stamp of serial number 2: the part before the first "-" (nothing when there is none),
// then "-%04d%02d%02d" of `date`, then the part from the first "#" on (the whole text when there is
// none).
std::string ApplyDateStamp(std::string_view text, const LocalDate& date);

// The two lines that the hidden "SET_FW_LCD_STRING" button sends.
inline constexpr std::string_view kLcdTestLine1 = "1234567890ABCDEF";
inline constexpr std::string_view kLcdTestLine2 = "A234567890ABCDEF";

// The three LED bytes as the message box shows them: "%d,%d,%d", each 0..255.
std::string LedStatusText(const std::array<std::uint8_t, 3>& led);

}  // namespace sondrix
