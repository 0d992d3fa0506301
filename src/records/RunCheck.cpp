/*
 * Decides whether a run could have come from the tracker and says in one line why not.
 * WhyNotRecordable goes from range checks on the run's own fields through its times to the
 * channels and then the events, and returns at the first objection, so a run with several faults
 * reports one of them. The helpers share one convention: an empty string means no objection. No
 * state is kept, and the current time comes in from the caller.
 */
#include "RunCheck.h"

#include <string_view>

#include "RunTracker.h"
#include "Tr.h"

namespace sondrix::records {

namespace {

std::string Num(std::int64_t v) { return std::to_string(v); }

// "" when `text` fits in `most` bytes, else why not.
std::string TooLong(const char* field, const std::string& text, std::size_t most) {
  // The limit counts UTF-8 bytes, not characters, and is inclusive: 1024 bytes pass a limit of
  // 1024, 1025 do not.
  if (text.size() <= most) return {};
  return Arg(translate("RunCheck", "%1 过长（%2 字节，最多 %3）"), {field, Num(static_cast<std::int64_t>(text.size())),
                                                                   Num(static_cast<std::int64_t>(most))});
}

// Upper-case letters are refused, which matches the lower-case hex and dashes NewRunId prints.
bool IdCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-'; }

std::string WhyNotTime(const char* field, std::int64_t ms, std::int64_t nowMs) {
  // Both ends are inclusive. With the slack of 86,400,000 ms, a time exactly one day after nowMs
  // still passes and one millisecond more does not.
  if (ms < kEarliestRunMs || ms > nowMs + kClockSlackMs)
    return Arg(translate("RunCheck", "%1 不可信（%2 UTC 毫秒）"), {field, Num(ms)});
  return {};
}

std::string WhyNotChannels(const Run& run) {
  bool anyReading = false, anyActive = false;
  for (std::size_t k = 0; k < kRunChannels; ++k) {
    const ChannelRecord& c = run.channels[k];
    const std::string ch = Num(static_cast<std::int64_t>(k));
    // RunTracker::Start numbers the records 0 to 31 by position, so number and place have to
    // agree.
    if (c.ch != static_cast<int>(k)) return Arg(translate("RunCheck", "第 %1 个通道的编号为 %2"), {ch, Num(c.ch)});
    if (c.reading && (*c.reading < 0 || *c.reading > kTesterValueMax))
      return Arg(translate("RunCheck", "通道 %1 的读数 %2 超出测试仪的范围 0..65535"), {ch, Num(*c.reading)});
    // This holds without a reading too. An unmasked channel without a reading may carry whatever
    // result it has, because that result says nothing.
    if (c.masked && c.result != ChannelResult::Masked)
      return Arg(translate("RunCheck", "通道 %1 已屏蔽，结果却是 %2"), {ch, ResultName(c.result)});
    if (c.reading) {
      // The stored result must agree with a fresh judgement: a reading of 520 with limits 100..500
      // gives HIGH, so a stored PASS is refused.
      const ChannelResult judged = JudgeChannel(*c.reading, c.low, c.high, c.masked);
      if (c.result != judged)
        return Arg(translate("RunCheck", "通道 %1 的结果 %2 与读数 %3 和界限 %4..%5 不符（应为 %6）"),
                   {ch, ResultName(c.result), Num(*c.reading), Num(c.low), Num(c.high), ResultName(judged)});
    }
    anyReading = anyReading || c.reading.has_value();
    anyActive = anyActive || !c.masked;
    // The tracker records every channel of the window that settled, or none of them.
    if (run.verdict != RunVerdict::None && !c.reading)
      return Arg(translate("RunCheck", "判定为 %1，通道 %2 却没有读数"), {VerdictName(run.verdict), ch});
    if (run.verdict == RunVerdict::Pass && !c.masked && c.result != ChannelResult::Pass)
      return Arg(translate("RunCheck", "判定为 PASS，通道 %1 却是 %2"), {ch, ResultName(c.result)});
  }
  if (run.verdict == RunVerdict::None && anyReading) return translate("RunCheck", "判定为 NONE，却有读数");
  // JudgePage calls a page with every channel masked Load, and Load leaves a run's verdict alone,
  // so a PASS needs a channel in use.
  if (run.verdict == RunVerdict::Pass && !anyActive) return translate("RunCheck", "判定为 PASS，却没有在用的通道");
  return {};
}

std::string WhyNotEvents(const Run& run, std::int64_t nowMs) {
  if (run.events.size() > kMaxEvents)
    return Arg(translate("RunCheck", "事件过多（%1 个）"), {Num(static_cast<std::int64_t>(run.events.size()))});
  for (const RunEvent& e : run.events) {
    bool known = false;
    for (const char* kind : kEventKinds) known = known || e.kind == kind;
    // The kind is text from the run itself and may be long, so the message quotes at most 64 bytes
    // of it.
    if (!known) return Arg(translate("RunCheck", "事件类型 %1 不是本程序记录的"), {e.kind.substr(0, 64)});
    if (std::string why = WhyNotTime("event", e.atMs, nowMs); !why.empty()) return why;
    if (std::string why = TooLong("event detail", e.detail, kMaxEventDetailBytes); !why.empty()) return why;
  }
  return {};
}

}  // namespace

std::size_t TesterBytesOf(const std::string& utf8) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte alone gives the length of the character; the bytes after it are not checked.
    // "A中€" is 7 bytes in UTF-8 (1 + 3 + 3) and counts as 4 in the tester (1 + 2 + 1).
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // U+FFFD (EF BF BD) stands for one byte the tester held that was not GBK; the euro sign (E2 82 AC)
    // is code page 936's one single byte above ASCII (0x80).
    const std::string_view character = std::string_view(utf8).substr(i, 3);
    const bool oneByte = character == "\xEF\xBF\xBD" || character == "\xE2\x82\xAC";
    bytes += lead < 0x80 || oneByte ? 1 : 2;
    i += length;
  }
  return bytes;
}

std::string WhyNotRecordable(const Run& run, std::int64_t nowMs) {
  if (run.runId.empty() || run.runId.size() > kMaxRunIdBytes)
    return Arg(translate("RunCheck", "运行编号无效：%1"), {run.runId.substr(0, kMaxRunIdBytes)});
  for (char c : run.runId)
    if (!IdCharacter(c)) return Arg(translate("RunCheck", "运行编号无效：%1"), {run.runId});
  if (run.machine < 0 || run.machine >= kMachineNumbers)
    return Arg(translate("RunCheck", "机器号 %1 不在 0..9 之内"), {Num(run.machine)});
  for (const auto& [field, text, most] :
       {std::tuple<const char*, const std::string&, std::size_t>{"station", run.station, kMaxNameBytes},
        {"operator", run.operatorName, kMaxNameBytes},
        {"tester", run.tester, kMaxPathBytes},
        {"unit_code", run.unitCode, kMaxUnitCodeBytes}})
    if (std::string why = TooLong(field, text, most); !why.empty()) return why;
  for (const auto& [field, serial] : {std::pair<const char*, const std::string&>{"serial_1", run.serial1},
                                      {"serial_2", run.serial2}})
    if (TesterBytesOf(serial) > kSerialBytes)
      return Arg(translate("RunCheck", "%1 超出测试仪的 16 字节：%2"), {field, serial.substr(0, 64)});
  if (run.fwVer && (*run.fwVer < 0 || *run.fwVer > kTesterValueMax))
    return Arg(translate("RunCheck", "固件版本 %1 超出测试仪的范围 0..65535"), {Num(*run.fwVer)});
  if (std::string why = WhyNotTime("started", run.startedMs, nowMs); !why.empty()) return why;
  // An open run has 0 here. Testing for it before WhyNotTime gives it a message of its own, as 0
  // would otherwise be reported as an implausible time.
  if (run.endedMs == 0) return translate("RunCheck", "运行没有结束时间");
  if (std::string why = WhyNotTime("ended", run.endedMs, nowMs); !why.empty()) return why;
  if (run.endedMs < run.startedMs) return translate("RunCheck", "结束时间早于开始时间");
  if (std::string why = WhyNotChannels(run); !why.empty()) return why;
  return WhyNotEvents(run, nowMs);
}

}  // namespace sondrix::records
