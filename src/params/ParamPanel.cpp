#include "ParamPanel.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Tr.h"
#include "hiddata.h"

namespace sondrix {

namespace {

// The commands without answer, as the status line names them.
std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// The failed commands without any answer, and those whose answer came too late to be taken.
std::pair<std::vector<std::string>, std::vector<std::string>> SilentAndSlow(const PanelResult& result) {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  for (const std::string& name : result.failed) {
    const bool late = std::find(result.late.begin(), result.late.end(), name) != result.late.end();
    (late ? out.second : out.first).push_back(name);
  }
  return out;
}

// The notes of numbers written as their low bits, after the rest of the status.
std::string WithNotes(std::string status, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) status = Arg(translate("ParamPanel", "%1，%2"), {status, note});
  return status;
}

std::string WithUnverifiedSerial(std::string status, const PanelResult& result) {
  if (!result.serial2Unverified) return status;
  return Arg(translate("ParamPanel", "%1，序列号2未能核实"), {status});
}

// "<action>: 完成", or "<action>: <commands> 测试仪无应答", with the unverified serial number
// named when its read-back was among them, or "<action>: 未发送: <why>" when the serial number was
// refused.
void Conclude(PanelResult& result, std::string_view action) {
  const std::string act(action);
  if (result.refused) {
    result.status = Arg(translate("ParamPanel", "%1: 未发送: %2"), {act, *result.refused});
    return;
  }
  // The one write of a row that went out as its low bits says what was written instead of 完成.
  if (result.refusal.empty() && result.failed.empty() && result.notes.size() == 1 &&
      result.notes[0].rfind(act + ": ", 0) == 0) {
    result.status = result.notes[0];
    return;
  }
  std::string status;
  if (!result.refusal.empty()) {
    status = act + ": " + result.refusal;
  } else if (result.failed.empty()) {
    status = Arg(translate("ParamPanel", "%1: 完成"), {act});
  } else if (result.failed.size() == 1 && result.failed.front() == action && !result.unconfirmed.empty()) {
    status = Arg(translate("ParamPanel", "%1: 未能确认（测试仪应答过慢，且此项无法读回核实）"), {act});
  } else if (result.failed.size() == 1 && result.failed.front() == action) {
    status = WithUnverifiedSerial(result.late.empty() ? Arg(translate("ParamPanel", "%1: 测试仪无应答"), {act})
                                                      : Arg(translate("ParamPanel", "%1: 测试仪应答过慢"), {act}),
                                  result);
  } else {
    const auto [silent, slow] = SilentAndSlow(result);
    if (slow.empty())
      status = Arg(translate("ParamPanel", "%1: %2 测试仪无应答"), {act, Joined(silent, ", ")});
    else if (silent.empty())
      status = Arg(translate("ParamPanel", "%1: %2 测试仪应答过慢"), {act, Joined(slow, ", ")});
    else
      status = Arg(translate("ParamPanel", "%1: %2 测试仪无应答；%3 测试仪应答过慢"),
                   {act, Joined(silent, ", "), Joined(slow, ", ")});
    status = WithUnverifiedSerial(status, result);
  }
  result.status = WithNotes(std::move(status), result.notes);
}

// An action of several rows: "<action>: 完成", or "<action>: N/M 完成；A、B 无应答" naming every
// command without answer, so a partial write never reads as done.
void ConcludeSteps(PanelResult& result, std::string_view action, int rows, int rowsFailed) {
  if (!result.refusal.empty() || result.failed.empty()) return Conclude(result, action);
  const auto [silent, slow] = SilentAndSlow(result);
  const std::string done = std::to_string(rows - rowsFailed), all = std::to_string(rows);
  const std::string sep = translate("ParamPanel", "、");
  std::string status = silent.empty() ? Arg(translate("ParamPanel", "%1: %2/%3 完成"), {action, done, all})
                                      : Arg(translate("ParamPanel", "%1: %2/%3 完成；%4 无应答"),
                                            {action, done, all, Joined(silent, sep)});
  if (!slow.empty()) status = Arg(translate("ParamPanel", "%1；%2 应答过慢"), {status, Joined(slow, sep)});
  result.status = WithNotes(WithUnverifiedSerial(status, result), result.notes);
}

// Text GETs and SETs of the rows, by row. Unused combinations (a number row asked for text) never
// happen: the callers switch on the row's kind.
std::optional<std::string> GetText(hiddata_ex& link, Param param) {
  switch (param) {
    case Param::Serial1: return link.GET_SERIAL_1();
    case Param::Serial2: return link.GET_SERIAL_2();
    case Param::FwAuthor: return link.GET_FW_AUTHOR();
    case Param::LcdLogo: return link.GET_FW_LCD_LOGO();
    case Param::UserId: return link.GET_FW_USER_ID();
    default: return std::nullopt;
  }
}

bool SetText(hiddata_ex& link, Param param, std::string_view bytes) {
  switch (param) {
    case Param::Serial1: return link.SET_SERIAL_1(bytes);
    case Param::Serial2: return link.SET_SERIAL_2(bytes);
    case Param::FwAuthor: return link.SET_FW_AUTHOR(bytes);
    case Param::LcdLogo: return link.SET_FW_LCD_LOGO(bytes);
    case Param::UserId: return link.SET_FW_USER_ID(bytes);
    default: return false;
  }
}

template <typename T>
std::optional<std::uint32_t> Widen(const std::optional<T>& value) {
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint32_t> GetNumber(hiddata_ex& link, Param param) {
  switch (param) {
    case Param::FwVer: return Widen(link.GET_FW_VER());
    case Param::FwYear: return Widen(link.GET_FW_YEAR());
    case Param::FwMonth: return Widen(link.GET_FW_MONTH());
    case Param::FwDate: return Widen(link.GET_FW_DATE());
    case Param::RawdataSpeed: return Widen(link.GET_RAWDATA_SPEED());
    case Param::RunoffType: return Widen(link.GET_FW_RUNOFF_TYPE());
    case Param::RangeMax: return Widen(link.GET_RANGE_MAX());
    case Param::RangeMin: return Widen(link.GET_RANGE_MIN());
    case Param::DeviceType: return Widen(link.GET_DEVICE_TYPE());
    default: return std::nullopt;
  }
}

bool SetNumber(hiddata_ex& link, Param param, std::int32_t value) {
  switch (param) {
    case Param::FwVer: return link.SET_FW_VER(value);
    case Param::FwYear: return link.SET_FW_YEAR(value);
    case Param::FwMonth: return link.SET_FW_MONTH(value);
    case Param::FwDate: return link.SET_FW_DATE(value);
    case Param::RawdataSpeed: return link.SET_RAWDATA_SPEED(value);
    case Param::RunoffType: return link.SET_FW_RUNOFF_TYPE(value);
    case Param::RangeMax: return link.SET_RANGE_MAX(value);
    case Param::RangeMin: return link.SET_RANGE_MIN(value);
    case Param::DeviceType: return link.SET_DEVICE_TYPE(value);
    default: return false;
  }
}

LcdLine ToLcdLine(std::string_view text) {
  LcdLine line{};
  std::memcpy(line.data(), text.data(), std::min(text.size(), line.size()));
  return line;
}

}  // namespace

ParamPanel::ParamPanel(hiddata_ex& link, ParamFields& fields, DateSource today)
    : link_(link), fields_(fields), today_(today ? std::move(today) : DateSource(TodayLocal)) {}

bool ParamPanel::ReadInto(const ParamRow& row) {
  switch (row.kind) {
    case ParamKind::Text16:
    case ParamKind::Text8: {
      const auto text = GetText(link_, row.param);
      if (!text) return false;
      fields_.SetText(row.fieldId, TextFromDevice(*text, TextWidth(row.kind)));
      return true;
    }
    case ParamKind::Number16:
    case ParamKind::Number8: {
      const auto value = GetNumber(link_, row.param);
      if (!value) return false;
      fields_.SetText(row.fieldId, NumberText(*value));
      return true;
    }
    case ParamKind::Check: {
      const auto value = GetNumber(link_, row.param);
      if (!value) return false;
      fields_.SetChecked(row.fieldId, *value != 0);
      return true;
    }
  }
  return false;
}

bool ParamPanel::WriteFrom(const ParamRow& row, PanelResult& result) {
  switch (row.kind) {
    case ParamKind::Text16:
    case ParamKind::Text8:
      return SetText(link_, row.param, TextToDevice(FieldText(fields_.Text(row.fieldId)), TextWidth(row.kind)));
    case ParamKind::Number16:
    case ParamKind::Number8: {
      const std::string text(FieldText(fields_.Text(row.fieldId)));
      const bool wide = row.kind == ParamKind::Number16;
      const bool sent = SetNumber(link_, row.param, wide ? NumberToDevice16(text) : NumberToDevice8(text));
      if (sent) {
        if (const auto note = NumberWrittenNote(text, wide ? 16 : 8))
          result.notes.push_back(std::string(row.writeText) + ": " + *note);
      }
      return sent;
    }
    case ParamKind::Check:
      return SetNumber(link_, row.param, fields_.Checked(row.fieldId) ? 1 : 0);
  }
  return false;
}

std::optional<SerialIssuer::Issued> ParamPanel::IssueSerial2(PanelResult& result) {
  const std::string text = fields_.Text(kSerial2Field);
  const std::string_view field = FieldText(text);
  const bool autoIncrease = fields_.Checked(kAutoIncreaseCheck);
  if (!issuer_) return SerialIssuer::Issued{ApplyRunningNumber(field, autoIncrease), {}};
  SerialIssuer::Issued issued = issuer_->Issue(field, autoIncrease);
  if (!issued.refusal.empty()) {
    result.refused = issued.refusal;
    return std::nullopt;
  }
  return issued;
}

std::optional<std::string> ParamPanel::Serial2Refusal() const {
  const ParamRow& row = RowOf(Param::Serial2);
  if (!fields_.Checked(kAutoIncreaseCheck)) return std::nullopt;
  const std::string text = ApplyRunningNumber(FieldText(fields_.Text(row.fieldId)), true);
  const std::size_t width = TextWidth(row.kind);
  if (text.size() <= width) return std::nullopt;
  // Cut to the tester's width, every unit would end alike: the running number would be lost.
  return Arg(translate("ParamPanel", "新的序列号2有 %1 字节，超过测试仪的 %2 字节，请缩短前缀"),
             {std::to_string(text.size()), std::to_string(width)});
}

void ParamPanel::WriteSerial2Into(PanelResult& result, const SerialIssuer::Issued& issued) {
  const ParamRow& row = RowOf(Param::Serial2);
  const std::string sent = TextToDevice(issued.text, TextWidth(row.kind));
  // The new text reaches the field through the read-back, so the field shows what the tester holds
  // (a 17-byte text comes back cut to 16).
  const bool written = SetText(link_, row.param, sent);
  if (!written) NoteFailed(result, row.writeText);
  if (!ReadInto(row)) {
    NoteFailed(result, row.readText);
    result.serial2Unverified = true;
  }
  const bool held = written && !result.serial2Unverified &&
                    fields_.Text(row.fieldId) == TextFromDevice(sent, TextWidth(row.kind));
  if (!written || result.serial2Unverified) {
    // Without a confirmed answer the field takes what was sent, so the next unit gets the next
    // number: a number may be skipped, never issued twice.
    fields_.SetText(row.fieldId, TextFromDevice(sent, TextWidth(row.kind)));
    result.serial2Unverified = true;
  }
  if (issuer_) {
    // The issuer could not note how the write went (the line server went away in between): the
    // tester is written, but the line's record of the number is not final, and the operator hears so.
    const std::string unkept = issuer_->Written(issued, held);
    if (!unkept.empty())
      result.notes.push_back(Arg(translate("ParamPanel", "线服务器未能记下序列号2的写入结果：%1"), {unkept}));
  }
}

void ParamPanel::NoteFailed(PanelResult& result, std::string_view command) const {
  result.failed.emplace_back(command);
  if (link_.LateAnswerMs() > 0) result.late.emplace_back(command);
  if (link_.LastUnconfirmed()) result.unconfirmed.emplace_back(command);
}

PanelResult ParamPanel::Read(Param param) {
  const ParamRow& row = RowOf(param);
  PanelResult result;
  if (!ReadInto(row)) NoteFailed(result, row.readText);
  Conclude(result, row.readText);
  return result;
}

PanelResult ParamPanel::Write(Param param) {
  if (param == Param::Serial2) return WriteSerial2();
  const ParamRow& row = RowOf(param);
  PanelResult result;
  if (!WriteFrom(row, result)) NoteFailed(result, row.writeText);
  Conclude(result, row.writeText);
  return result;
}

PanelResult ParamPanel::WriteSerial2() {
  PanelResult result;
  if (auto refusal = Serial2Refusal()) {
    result.refusal = *refusal;
    result.messageBox = *refusal;
    Conclude(result, RowOf(Param::Serial2).writeText);
    return result;
  }
  if (const std::optional<SerialIssuer::Issued> issued = IssueSerial2(result)) WriteSerial2Into(result, *issued);
  Conclude(result, RowOf(Param::Serial2).writeText);
  return result;
}

PanelResult ParamPanel::Format() {
  fields_.SetText(kSerial2Field, ApplyDateStamp(FieldText(fields_.Text(kSerial2Field)), today_()));
  PanelResult result;
  Conclude(result, "Format");
  return result;
}

PanelResult ParamPanel::AllSet() {
  PanelResult result;
  // Refused before anything is sent: a unit half written with a serial number cut short is worse
  // than one not written.
  if (auto refusal = Serial2Refusal()) {
    result.refusal = *refusal;
    result.messageBox = *refusal;
    Conclude(result, "All Set");
    return result;
  }
  // Serial number 2 is settled before the first step: a refused number leaves the tester untouched.
  const std::optional<SerialIssuer::Issued> issued = IssueSerial2(result);
  if (!issued) {
    Conclude(result, "All Set");
    return result;
  }
  int rows = 0;
  int rowsFailed = 0;
  for (const ParamRow& row : ParamRows) {
    const std::size_t before = result.failed.size();
    if (row.param == Param::Serial2) {
      WriteSerial2Into(result, *issued);
    } else if (!WriteFrom(row, result)) {
      NoteFailed(result, row.writeText);
    }
    ++rows;
    rowsFailed += result.failed.size() > before ? 1 : 0;
  }
  ConcludeSteps(result, "All Set", rows, rowsFailed);
  return result;
}

PanelResult ParamPanel::ReadAll() {
  PanelResult result;
  int rows = 0;
  for (const ParamRow& row : ParamRows) {
    ++rows;
    if (!ReadInto(row)) NoteFailed(result, row.readText);
  }
  ConcludeSteps(result, translate("ParamPanel", "全部读取"), rows, static_cast<int>(result.failed.size()));
  return result;
}

PanelResult ParamPanel::SetLcdString() {
  PanelResult result;
  if (!link_.SET_FW_LCD_STRING(ToLcdLine(kLcdTestLine1), ToLcdLine(kLcdTestLine2)))
    NoteFailed(result, "SET_FW_LCD_STRING");
  Conclude(result, "SET_FW_LCD_STRING");
  return result;
}

PanelResult ParamPanel::SetLedStatus() {
  PanelResult result;
  if (!link_.SET_FW_LED_STATUS(1, 0, 1)) NoteFailed(result, "SET_FW_LED_STATUS");
  Conclude(result, "SET_FW_LED_STATUS");
  return result;
}

PanelResult ParamPanel::GetLedStatus() {
  PanelResult result;
  if (const auto led = link_.GET_FW_LED_STATUS())
    result.messageBox = LedStatusText(*led);
  else
    NoteFailed(result, "GET_FW_LED_STATUS");
  Conclude(result, "GET_FW_LED_STATUS");
  return result;
}

bool ParamPanel::IsButton(int id) {
  if (RowByReadId(id) || RowByWriteId(id)) return true;
  return id == kAllSetButton || id == kFormatButton || id == kLcdStringButton || id == kLedSetButton ||
         id == kLedGetButton;
}

PanelResult ParamPanel::OnButton(int id) {
  if (const ParamRow* row = RowByReadId(id)) return Read(row->param);
  if (const ParamRow* row = RowByWriteId(id)) return Write(row->param);
  switch (id) {
    case kAllSetButton: return AllSet();
    case kFormatButton: return Format();
    case kLcdStringButton: return SetLcdString();
    case kLedSetButton: return SetLedStatus();
    case kLedGetButton: return GetLedStatus();
    default: break;
  }
  PanelResult result;
  result.handled = false;
  return result;
}

}  // namespace sondrix
