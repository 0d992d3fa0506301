/*
 * Translates between command values and the bytes of a 65-byte report, driven by the rows of
 * kDeviceCommands. For a SET, EncodeSecondReport picks the starting bytes and lets EncodeField lay
 * the value over them; DecodeAnswer does the reverse for an answer. The Put and Get helpers hold
 * byte layouts that both directions share. They do no bounds checks, so place and width must keep
 * the field within bytes 1 to 64.
 */
#include "DeviceCommands.h"

#include <algorithm>

namespace sondrix {

namespace {
constexpr std::size_t kLcdLineWidth = 16;
}  // namespace

const CommandSpec* FindCommand(std::string_view name) {
  for (const CommandSpec& c : kDeviceCommands)
    if (c.name == name) return &c;
  return nullptr;
}

const CommandSpec* FindCommandByCode(std::uint8_t code) {
  for (const CommandSpec& c : kDeviceCommands)
    if (c.code == code) return &c;
  return nullptr;
}

std::size_t NumberCount(FieldEncoding encoding) {
  switch (encoding) {
    case FieldEncoding::U16BigEndian:
    case FieldEncoding::Byte:
      return 1;
    case FieldEncoding::ReadingsLE:
    case FieldEncoding::ChannelsBE:
    case FieldEncoding::MaskBytes:
      return 32;
    case FieldEncoding::ThreeBytes:
      return 3;
    case FieldEncoding::Text:
    case FieldEncoding::TwoLcdLines:
      return 0;
  }
  return 0;
}

std::size_t TextCount(FieldEncoding encoding) {
  switch (encoding) {
    case FieldEncoding::Text:
      return 1;
    case FieldEncoding::TwoLcdLines:
      return 2;
    default:
      return 0;
  }
}

HidReport RequestReport(std::uint8_t code) {
  HidReport r{};
  r[1] = 0x01;
  r[2] = 0x29;
  r[3] = code;
  return r;
}

// Going through unsigned keeps the low 16 bits of a negative number: -1 is stored as FF FF and
// GetU16BigEndian reads it back as 65535. Higher bits are dropped, so 0x12345 becomes 23 45.
void PutU16BigEndian(HidReport& report, std::size_t place, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  report[place] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  report[place + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

std::uint16_t GetU16BigEndian(const HidReport& report, std::size_t place) {
  return static_cast<std::uint16_t>(report[place] * 256 + report[place + 1]);
}

void PutText(HidReport& report, std::size_t place, std::size_t width, std::string_view text) {
  const std::size_t n = std::min(width, text.size());
  // Runs over the whole width, not just the text, so that no earlier byte of the report survives
  // behind a short text. A text that fills the field gets no terminating zero.
  for (std::size_t i = 0; i < width; ++i)
    report[place + i] = i < n ? static_cast<std::uint8_t>(text[i]) : 0;
}

std::string GetText(const HidReport& report, std::size_t place, std::size_t width) {
  std::string text;
  // The width test must come first: a 16-byte field at place 49 ends at byte 64, and testing the
  // byte first would read index 65, past the array.
  for (std::size_t i = 0; i < width && report[place + i] != 0; ++i)
    text.push_back(static_cast<char>(report[place + i]));
  return text;
}

std::optional<HidReport> EncodeSecondReport(const CommandSpec& command, const CommandValue& value) {
  if (command.direction != CommandDirection::Set) return std::nullopt;
  // With FromRequest, SET_FW_VER overwrites bytes 1 and 2 and keeps its code 0x61 in byte 3; with
  // FromZero, SET_FW_RUNOFF_TYPE at place 21 leaves bytes 1 to 3 zero.
  HidReport r = command.second == SecondReportBase::FromZero ? HidReport{} : RequestReport(command.code);
  if (!EncodeField(command, value, r)) return std::nullopt;
  return r;
}

bool EncodeField(const CommandSpec& command, const CommandValue& value, HidReport& r) {
  // Without this check the fixed indexes below could run past the vectors; it stands first so that
  // no byte is written for a refused value.
  if (value.numbers.size() != NumberCount(command.encoding) ||
      value.texts.size() != TextCount(command.encoding))
    return false;
  const std::size_t p = command.place;
  const auto low8 = [](std::int32_t v) { return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) & 0xFF); };
  switch (command.encoding) {
    case FieldEncoding::U16BigEndian:
      PutU16BigEndian(r, p, value.numbers[0]);
      break;
    case FieldEncoding::Byte:
      r[p] = low8(value.numbers[0]);
      break;
    case FieldEncoding::Text:
      PutText(r, p, command.width, value.texts[0]);
      break;
    case FieldEncoding::ReadingsLE:
      for (std::size_t i = 0; i < 32; ++i) {
        const auto v = static_cast<std::uint32_t>(value.numbers[i]);
        r[p + 2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        r[p + 2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
      }
      break;
    case FieldEncoding::ChannelsBE:
      for (std::size_t i = 0; i < 32; ++i) PutU16BigEndian(r, p + 2 * i, value.numbers[i]);
      break;
    case FieldEncoding::MaskBytes:
    case FieldEncoding::ThreeBytes:
      for (std::size_t i = 0; i < value.numbers.size(); ++i) r[p + i] = low8(value.numbers[i]);
      break;
    case FieldEncoding::TwoLcdLines:
      PutText(r, p, kLcdLineWidth, value.texts[0]);
      PutText(r, p + kLcdLineWidth, kLcdLineWidth, value.texts[1]);
      break;
  }
  return true;
}

CommandValue DecodeAnswer(const CommandSpec& command, const HidReport& answer) {
  CommandValue v;
  const std::size_t p = command.place;
  switch (command.encoding) {
    case FieldEncoding::U16BigEndian:
      v.numbers.push_back(GetU16BigEndian(answer, p));
      break;
    case FieldEncoding::Byte:
      v.numbers.push_back(answer[p]);
      break;
    case FieldEncoding::Text:
      v.texts.push_back(GetText(answer, p, command.width));
      break;
    case FieldEncoding::ReadingsLE:
      for (std::size_t i = 0; i < 32; ++i) v.numbers.push_back(answer[p + 2 * i] + 256 * answer[p + 2 * i + 1]);
      break;
    case FieldEncoding::ChannelsBE:
      for (std::size_t i = 0; i < 32; ++i) v.numbers.push_back(GetU16BigEndian(answer, p + 2 * i));
      break;
    case FieldEncoding::MaskBytes:
    case FieldEncoding::ThreeBytes:
      // The width of these rows, 32 or 3, equals NumberCount for their encoding, so a decoded
      // value passes the count check in EncodeField.
      for (std::size_t i = 0; i < command.width; ++i) v.numbers.push_back(answer[p + i]);
      break;
    case FieldEncoding::TwoLcdLines:
      v.texts.push_back(GetText(answer, p, kLcdLineWidth));
      v.texts.push_back(GetText(answer, p + kLcdLineWidth, kLcdLineWidth));
      break;
  }
  return v;
}

}  // namespace sondrix
