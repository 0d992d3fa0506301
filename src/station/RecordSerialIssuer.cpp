/*
 * Issues serial number 2 from a ledger in the record file, so that a number already given to a
 * unit can be recognised. ForUnit comes first, because Issue stores that unit with the number;
 * Written then reports how the write to the tester went. Issue opens the ledger when it is first
 * needed and keeps it open until a ledger call fails. Refusals come back as text in the result and
 * leave no issue for Written to report on.
 */
#include "RecordSerialIssuer.h"

#include <ctime>

#include "Gbk.h"
#include "ParamRules.h"
#include "RunEvents.h"
#include "Printable.h"
#include "Tr.h"

namespace sondrix::station {

namespace {

std::string OrDash(const std::string& text) { return text.empty() ? std::string("—") : text; }

// The unit that got a number, as the operator finds it again: its station, its serial number 1 and
// the first eight characters of its run id (what `records show` takes).
std::string UnitText(const records::LedgerUnit& unit) {
  return Arg(translate("RecordSerialIssuer", "工位 %1 的产品（序列号1 %2，运行 %3）"),
             {OrDash(Printable(unit.station)), OrDash(Printable(unit.serial1)), OrDash(Printable(unit.runId.substr(0, 8)))});
}

}  // namespace

std::string LocalTimeText(std::int64_t utcMs) {
  // Whole seconds are enough here; the division drops the milliseconds.
  const std::time_t seconds = static_cast<std::time_t>(utcMs / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

RecordSerialIssuer::RecordSerialIssuer(std::string recordPath, std::string station, bool allowReissue)
    : path_(std::move(recordPath)), allowReissue_(allowReissue) {
  unit_.station = std::move(station);
}

void RecordSerialIssuer::ForUnit(const std::string& runId, const std::string& serial1) {
  unit_.runId = runId;
  // Passes the text through the device form and back at the tester's width, so the ledger notes it
  // as that conversion leaves it, then turns it into UTF-8.
  unit_.serial1 = GbkToUtf8(TextFromDevice(TextToDevice(FieldText(serial1), kSerial2Width), kSerial2Width));
}

SerialIssuer::Issued RecordSerialIssuer::Refuse(std::string why) { return Issued{{}, std::move(why)}; }

SerialIssuer::Issued RecordSerialIssuer::Issue(std::string_view fieldText, bool autoIncrease) {
  // Forgets the previous unit's result first, so that after a refusal Written cannot record an
  // outcome against an older number.
  last_.reset();
  first_.reset();
  outcomeError_.clear();
  if (!ledger_.IsOpen()) {
    std::string error;
    if (!ledger_.Open(path_, error))
      return Refuse(Arg(translate("RecordSerialIssuer", "记录文件无法使用，序列号2未发出：%1"), {error}));
  }
  const RunningNumber parts = SplitRunningNumber(fieldText);
  const std::int64_t now = records::NowUtcMs();
  records::SerialLedger::Answer answer;
  if (autoIncrease) {
    // With Auto Increase the ledger picks the number from the field's head and running number;
    // otherwise the field's own text is claimed as it stands, and allowReissue_ goes along for a
    // number that was issued before.
    answer = ledger_.Allocate(parts.head, parts.number, unit_, now, kSerial2Width);
  } else {
    const std::string text = ApplyRunningNumber(fieldText, false);
    if (text.size() > kSerial2Width)
      return Refuse(Arg(translate("RecordSerialIssuer", "序列号2有 %1 字节，测试仪只保存 %2 字节"),
                        {std::to_string(text.size()), std::to_string(kSerial2Width)}));
    answer = ledger_.Claim(text, parts.head, parts.number, unit_, allowReissue_, now);
  }
  switch (answer.outcome) {
    case records::SerialLedger::Outcome::Issued:
      // Kept because Written needs the ledger's id for this issue, which the returned Issued does
      // not carry here.
      last_ = answer.issue;
      return Issued{answer.issue.serial, {}};
    case records::SerialLedger::Outcome::AlreadyIssued:
      first_ = answer.first;
      return Refuse(Arg(translate("RecordSerialIssuer", "序列号 %1 已于 %2 发给%3（有意再次写入同一台时用 --allow-reissue）"),
                        {Printable(GbkToUtf8(answer.first->serial)), LocalTimeText(answer.first->issuedMs),
                         UnitText(answer.first->unit)}));
    case records::SerialLedger::Outcome::TooLong:
      return Refuse(Arg(translate("RecordSerialIssuer", "下一个序列号 %1 有 %2 字节，超过测试仪的 %3 字节，请缩短前缀"),
                        {Printable(GbkToUtf8(answer.serial)), std::to_string(answer.serial.size()),
                         std::to_string(kSerial2Width)}));
    case records::SerialLedger::Outcome::Failed:
      break;
  }
  // The next attempt opens the file again (it may have been moved or repaired meanwhile).
  ledger_.Close();
  return Refuse(answer.error);
}

std::string RecordSerialIssuer::Written(const Issued& issued, bool written) {
  (void)issued;
  // Nothing was issued, so there is no ledger entry to complete.
  if (!last_) return {};
  std::string error;
  // A failure to record the outcome is kept in outcomeError_ only; the returned text stays empty.
  if (!ledger_.RecordOutcome(last_->id, written, error)) outcomeError_ = error;
  return {};
}

}  // namespace sondrix::station
