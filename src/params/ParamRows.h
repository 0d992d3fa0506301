#pragma once
// The rows of the parameter panel as one table: which buttons and which field make a row, which
// device command each button sends (its text), how the field's text is converted, and the key under
// which the parameter file keeps it (the read button's text). Plain data; no Qt, no device.
#include <array>
#include <cstddef>
#include <string_view>

namespace sondrix {

enum class ParamKind {
  Text16,    // text, 16 bytes on the device
  Text8,     // text, 8 bytes on the device
  Number16,  // decimal, unsigned 16-bit
  Number8,   // decimal, unsigned 8-bit
  Check,     // check box: checked = 1, clear = 0
};

// One per row, in the panel's top-to-bottom order (also All Set's order of writes).
enum class Param {
  Serial1,
  Serial2,
  FwVer,
  FwYear,
  FwMonth,
  FwDate,
  RawdataSpeed,
  RunoffType,
  FwAuthor,
  LcdLogo,
  RangeMax,
  RangeMin,
  DeviceType,
  UserId,
};

struct ParamRow {
  Param param;
  std::string_view name;       // what the row is, for messages in English-speaking tools
  int readId;                  // read button
  std::string_view readText;   // its text: the GET command, and the key in the parameter file
  int fieldId;                 // edit field, or check box 1007 for the run-off type
  int writeId;                 // write button
  std::string_view writeText;  // its text: the SET command
  ParamKind kind;

  std::string_view Key() const { return readText; }
};

inline constexpr std::size_t kParamRowCount = 14;

inline constexpr std::array<ParamRow, kParamRowCount> ParamRows{{
    {Param::Serial1, "serial number 1", 1012, "GET_SERIAL_1", 1047, 1013, "SET_SERIAL_1", ParamKind::Text16},
    {Param::Serial2, "serial number 2", 1014, "GET_SERIAL_2", 1048, 1015, "SET_SERIAL_2", ParamKind::Text16},
    {Param::FwVer, "firmware version", 1016, "GET_FW_VER", 1049, 1017, "SET_FW_VER", ParamKind::Number16},
    {Param::FwYear, "firmware year", 1018, "GET_FW_YEAR", 1050, 1019, "SET_FW_YEAR", ParamKind::Number16},
    {Param::FwMonth, "firmware month", 1020, "GET_FW_MONTH", 1051, 1021, "SET_FW_MONTH", ParamKind::Number8},
    {Param::FwDate, "firmware date", 1022, "GET_FW_DATE", 1052, 1023, "SET_FW_DATE", ParamKind::Number8},
    {Param::RawdataSpeed, "raw-data speed", 1033, "GET_RAWDATA_SPEED", 1053, 1034, "SET_RAWDATA_SPEED",
     ParamKind::Number8},
    {Param::RunoffType, "run-off type", 1039, "GET_FW_RUNOFF_TYPE", 1007, 1055, "SET_FW_RUNOFF_TYPE",
     ParamKind::Check},
    {Param::FwAuthor, "firmware author", 1024, "GET_FW_AUTHOR", 1056, 1025, "SET_FW_AUTHOR", ParamKind::Text8},
    {Param::LcdLogo, "LCD logo", 1031, "GET_FW_LCD_LOGO", 1059, 1032, "SET_FW_LCD_LOGO", ParamKind::Text16},
    {Param::RangeMax, "range maximum", 1041, "GET_RANGE_MAX", 1060, 1040, "SET_RANGE_MAX", ParamKind::Number16},
    {Param::RangeMin, "range minimum", 1042, "GET_RANGE_MIN", 1061, 1043, "SET_RANGE_MIN", ParamKind::Number16},
    {Param::DeviceType, "device type", 1044, "GET_DEVICE_TYPE", 1063, 1045, "SET_DEVICE_TYPE", ParamKind::Number8},
    {Param::UserId, "user ID", 1002, "GET_FW_USER_ID", 1072, 1004, "SET_FW_USER_ID", ParamKind::Text16},
}};

// Controls of the panel that belong to no row.
inline constexpr int kAllSetButton = 1000;       // "All Set", the dialog's default button
inline constexpr int kFormatButton = 1005;       // "Format": the date stamp
inline constexpr int kAutoIncreaseCheck = 1067;  // "Auto Increase"
inline constexpr int kLcdStringButton = 1035;    // "SET_FW_LCD_STRING", hidden
inline constexpr int kLedSetButton = 1036;       // "SET_FW_LED_STATUS", hidden
inline constexpr int kLedGetButton = 1037;       // "GET_FW_LED_STATUS", hidden
inline constexpr int kSerial2Field = 1048;
inline constexpr int kRunoffCheck = 1007;

const ParamRow& RowOf(Param param);
// The row whose read (or write) button has this id; null when none has.
const ParamRow* RowByReadId(int id);
const ParamRow* RowByWriteId(int id);

// Width in bytes of a text row's device field (16 or 8); 0 for other kinds.
std::size_t TextWidth(ParamKind kind);

}  // namespace sondrix
