#pragma once
// The tester's command set as data: one row per command with its code, the place and width of its
// field in the 64 data bytes, how the field is encoded, whether the command reads an answer, and
// which report a SET's second report starts from. The named operations of hiddata_ex, the generic
// get/set of sondrix-cli and the tests all walk this one table. No Qt, no I/O.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HidReport.h"

namespace sondrix {

enum class CommandDirection { Get, Set };

enum class FieldEncoding {
  U16BigEndian,      // one 16-bit value, high byte first
  Byte,              // one unsigned byte
  Text,              // `width` bytes of 8-bit text
  ReadingsLE,        // 32 16-bit values, low byte first (live readings)
  ChannelsBE,        // 32 16-bit values, high byte first (references, thresholds)
  MaskBytes,         // 32 bytes
  ThreeBytes,        // LED status
  TwoLcdLines,       // two 16-byte lines copied whole
};

// Where the second report of a SET starts from before its data is laid over it.
enum class SecondReportBase {
  None,         // GET: no second report
  FromRequest,  // the request report (bytes 1..3 keep 0x01 0x29 code where the data does not reach)
  FromZero,     // 65 zero bytes
};

struct CommandSpec {
  std::string_view name;
  std::uint8_t code;
  CommandDirection direction;
  std::uint8_t place;  // first data byte of the field (1..64)
  std::uint8_t width;  // bytes of the field
  FieldEncoding encoding;
  bool reads;          // receives one report after its last write
  SecondReportBase second;
};

// clang-format off
inline constexpr std::array<CommandSpec, 40> kDeviceCommands{{
  // name                  code  dir                     place width encoding                     reads  second report
  {"GET_RAWDATA",          0xF0, CommandDirection::Get,  1, 64, FieldEncoding::ReadingsLE,   true,  SecondReportBase::None},
  {"GET_REFDATA",          0x01, CommandDirection::Get,  1, 64, FieldEncoding::ChannelsBE,   true,  SecondReportBase::None},
  {"SET_REFDATA",          0x02, CommandDirection::Set,  1, 64, FieldEncoding::ChannelsBE,   true,  SecondReportBase::FromRequest},
  {"GET_THRESHOLDHIGH",    0x10, CommandDirection::Get,  1, 64, FieldEncoding::ChannelsBE,   true,  SecondReportBase::None},
  {"SET_THRESHOLDHIGH",    0x11, CommandDirection::Set,  1, 64, FieldEncoding::ChannelsBE,   true,  SecondReportBase::FromRequest},
  {"GET_THRESHOLDLOW",     0x20, CommandDirection::Get,  1, 64, FieldEncoding::ChannelsBE,   true,  SecondReportBase::None},
  {"SET_THRESHOLDLOW",     0x21, CommandDirection::Set,  1, 64, FieldEncoding::ChannelsBE,   true,  SecondReportBase::FromRequest},
  {"GET_MASK",             0x30, CommandDirection::Get,  1, 32, FieldEncoding::MaskBytes,    true,  SecondReportBase::None},
  {"SET_MASK",             0x31, CommandDirection::Set,  1, 32, FieldEncoding::MaskBytes,    true,  SecondReportBase::FromRequest},
  {"GET_SERIAL_1",         0x40, CommandDirection::Get, 33, 16, FieldEncoding::Text,         true,  SecondReportBase::None},
  {"SET_SERIAL_1",         0x41, CommandDirection::Set, 33, 16, FieldEncoding::Text,         true,  SecondReportBase::FromRequest},
  {"GET_SERIAL_2",         0x50, CommandDirection::Get, 49, 16, FieldEncoding::Text,         true,  SecondReportBase::None},
  {"SET_SERIAL_2",         0x51, CommandDirection::Set, 49, 16, FieldEncoding::Text,         true,  SecondReportBase::FromRequest},
  {"GET_FW_VER",           0x60, CommandDirection::Get,  1,  2, FieldEncoding::U16BigEndian, true,  SecondReportBase::None},
  {"SET_FW_VER",           0x61, CommandDirection::Set,  1,  2, FieldEncoding::U16BigEndian, true,  SecondReportBase::FromRequest},
  {"GET_FW_YEAR",          0x70, CommandDirection::Get,  3,  2, FieldEncoding::U16BigEndian, true,  SecondReportBase::None},
  {"SET_FW_YEAR",          0x71, CommandDirection::Set,  3,  2, FieldEncoding::U16BigEndian, true,  SecondReportBase::FromRequest},
  {"GET_FW_MONTH",         0x80, CommandDirection::Get,  5,  1, FieldEncoding::Byte,         true,  SecondReportBase::None},
  {"SET_FW_MONTH",         0x81, CommandDirection::Set,  5,  1, FieldEncoding::Byte,         true,  SecondReportBase::FromRequest},
  {"GET_FW_DATE",          0x90, CommandDirection::Get,  6,  1, FieldEncoding::Byte,         true,  SecondReportBase::None},
  {"SET_FW_DATE",          0x91, CommandDirection::Set,  6,  1, FieldEncoding::Byte,         true,  SecondReportBase::FromRequest},
  {"GET_FW_AUTHOR",        0xA0, CommandDirection::Get,  7,  8, FieldEncoding::Text,         true,  SecondReportBase::None},
  {"SET_FW_AUTHOR",        0xA1, CommandDirection::Set,  7,  8, FieldEncoding::Text,         true,  SecondReportBase::FromRequest},
  {"GET_FW_LCD_LOGO",      0xD0, CommandDirection::Get, 33, 16, FieldEncoding::Text,         true,  SecondReportBase::None},
  {"SET_FW_LCD_LOGO",      0xD1, CommandDirection::Set, 33, 16, FieldEncoding::Text,         true,  SecondReportBase::FromRequest},
  {"SET_FW_LCD_STRING",    0xD2, CommandDirection::Set,  1, 32, FieldEncoding::TwoLcdLines,  true,  SecondReportBase::FromZero},
  {"SET_FW_LED_STATUS",    0xD3, CommandDirection::Set,  1,  3, FieldEncoding::ThreeBytes,   true,  SecondReportBase::FromZero},
  {"GET_FW_LED_STATUS",    0xD4, CommandDirection::Get,  1,  3, FieldEncoding::ThreeBytes,   true,  SecondReportBase::None},
  {"SET_FW_RUNOFF_TYPE",   0xD5, CommandDirection::Set, 21,  1, FieldEncoding::Byte,         true,  SecondReportBase::FromZero},
  {"GET_FW_RUNOFF_TYPE",   0xD6, CommandDirection::Get, 21,  1, FieldEncoding::Byte,         true,  SecondReportBase::None},
  {"SET_RANGE_MAX",        0xD7, CommandDirection::Set, 22,  2, FieldEncoding::U16BigEndian, true,  SecondReportBase::FromRequest},
  {"GET_RANGE_MAX",        0xD8, CommandDirection::Get, 22,  2, FieldEncoding::U16BigEndian, true,  SecondReportBase::None},
  {"SET_RANGE_MIN",        0xD9, CommandDirection::Set, 24,  2, FieldEncoding::U16BigEndian, true,  SecondReportBase::FromRequest},
  {"GET_RANGE_MIN",        0xDA, CommandDirection::Get, 24,  2, FieldEncoding::U16BigEndian, true,  SecondReportBase::None},
  {"SET_DEVICE_TYPE",      0xDB, CommandDirection::Set, 26,  1, FieldEncoding::Byte,         true,  SecondReportBase::FromRequest},
  {"GET_DEVICE_TYPE",      0xDC, CommandDirection::Get, 26,  1, FieldEncoding::Byte,         true,  SecondReportBase::None},
  {"GET_FW_USER_ID",       0xE0, CommandDirection::Get, 49, 16, FieldEncoding::Text,         true,  SecondReportBase::None},
  {"SET_FW_USER_ID",       0xE1, CommandDirection::Set, 49, 16, FieldEncoding::Text,         false, SecondReportBase::FromRequest},
  {"GET_RAWDATA_SPEED",    0xF1, CommandDirection::Get, 20,  1, FieldEncoding::Byte,         true,  SecondReportBase::None},
  {"SET_RAWDATA_SPEED",    0xF2, CommandDirection::Set, 20,  1, FieldEncoding::Byte,         true,  SecondReportBase::FromRequest},
}};
// clang-format on

// The row of a command by its full name ("GET_FW_VER"); null when there is none.
const CommandSpec* FindCommand(std::string_view name);

// The row of a command known at compile time; a misspelt name does not compile.
consteval const CommandSpec& Command(std::string_view name) {
  for (const CommandSpec& c : kDeviceCommands)
    if (c.name == name) return c;
  throw "no such device command";
}

// The row by code; null when no command has it.
const CommandSpec* FindCommandByCode(std::uint8_t code);

// What one command carries, in a form every encoding fits: numbers (1 for a parameter, 3 for the
// LED status, 32 for page data) or texts (1, or 2 for the LCD lines). Texts are bytes (code page
// 936) as the caller holds them.
struct CommandValue {
  std::vector<std::int32_t> numbers;
  std::vector<std::string> texts;
  bool operator==(const CommandValue&) const = default;
};

// How many numbers or texts a command's encoding carries.
std::size_t NumberCount(FieldEncoding encoding);
std::size_t TextCount(FieldEncoding encoding);

// Zero, then 0x01, 0x29 and the code in bytes 1, 2, 3.
HidReport RequestReport(std::uint8_t code);

// The second report of a SET. Numbers go in as their low 16 or 8 bits; texts are cut to the field's
// width (LCD lines to 16 bytes each) and zero-padded. Nothing when the command is no SET or the
// value does not have the encoding's count of numbers or texts.
std::optional<HidReport> EncodeSecondReport(const CommandSpec& command, const CommandValue& value);

// Lays a value over `report` at the command's place, as EncodeSecondReport does for its data (the
// simulated tester answers GETs with it). False, leaving `report` alone, when the value does not have
// the encoding's count of numbers or texts.
bool EncodeField(const CommandSpec& command, const CommandValue& value, HidReport& report);

// The field of a GET's answer at the command's place; every other byte is ignored. Numbers come out
// unsigned; a text stops at its first zero byte or is the whole width.
CommandValue DecodeAnswer(const CommandSpec& command, const HidReport& answer);

// Primitive layouts, for the simulated tester and tests.
void PutU16BigEndian(HidReport& report, std::size_t place, std::int32_t value);
std::uint16_t GetU16BigEndian(const HidReport& report, std::size_t place);
void PutText(HidReport& report, std::size_t place, std::size_t width, std::string_view text);
std::string GetText(const HidReport& report, std::size_t place, std::size_t width);

}  // namespace sondrix
