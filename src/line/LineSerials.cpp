#include "LineSerials.h"

#include <QDateTime>
#include <QTimeZone>

#include "Gbk.h"
#include "ParamRows.h"
#include "ParamRules.h"
#include "Tr.h"

namespace sondrix {

namespace {

// What the tester keeps of serial number 2: a longer text would be cut, and two units would hold
// the same cut number while the line recorded two different ones.
constexpr std::size_t kSerial2Width = 16;

// Code page 936 bytes as UTF-8 for the server; nothing when they are not GBK text (the line would
// then record something else than what the tester holds).
std::optional<std::string> ServerText(std::string_view gbk) {
  const QString text = FromGbk(gbk);
  if (ToGbk(text) != gbk) return std::nullopt;
  return text.toStdString();
}

std::string LocalTime(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

}  // namespace

LineSerialIssuer::LineSerialIssuer(records::LineServer& server, std::string station, bool allowReissue)
    : server_(server), station_(std::move(station)), allowReissue_(allowReissue) {}

SerialIssuer::Issued LineSerialIssuer::Refuse(std::string why) { return Issued{{}, std::move(why)}; }

SerialIssuer::Issued LineSerialIssuer::Issue(std::string_view fieldText, bool autoIncrease) {
  last_.reset();
  outcomeError_.clear();
  status_ = {};
  first_.reset();
  tooLong_.clear();
  const records::SerialRequester who{station_, runId_};
  if (autoIncrease) {
    const RunningNumber parts = SplitRunningNumber(fieldText);
    const std::optional<std::string> head = ServerText(parts.head);
    if (!head) return Refuse(translate("LineSerials", "序列号2的前缀不是 GBK 文字"));
    records::SerialIssue issue;
    const records::LineStatus status = server_.AllocateSerial(*head, parts.number, who, &issue);
    status_ = status;
    if (status.fault == records::LineFault::SerialTooLong) {
      // Refused for this unit alone: the line issued nothing and its counter did not move, so the
      // next station with a shorter prefix, or a file not that far ahead, goes on as before.
      tooLong_ = issue.serial;
      return Refuse(Arg(translate("LineSerials", "序列号 %1 有 %2 字节，测试仪只保存 %3 字节；请缩短前缀"),
                        {issue.serial, std::to_string(ToGbk(QString::fromStdString(issue.serial)).size()),
                         std::to_string(kSerial2Width)}));
    }
    if (!status.Ok()) return Refuse(Arg(translate("LineSerials", "%1；Auto Increase 只从线服务器取号"), {status.message}));
    last_ = issue;
    const std::string text = ToGbk(QString::fromStdString(issue.serial));
    if (text.size() > kSerial2Width) {
      // Never sent; the number stays used up on the line, like any number whose write failed.
      server_.RecordSerialOutcome(issue.id, records::SerialOutcome::Failed);
      return Refuse(Arg(translate("LineSerials", "序列号 %1 有 %2 字节，测试仪只保存 %3 字节；请缩短前缀"),
                        {issue.serial, std::to_string(text.size()), std::to_string(kSerial2Width)}));
    }
    return Issued{text, {}};
  }

  const std::string text = ApplyRunningNumber(fieldText, false);
  if (text.size() > kSerial2Width)
    return Refuse(Arg(translate("LineSerials", "序列号2有 %1 字节，测试仪只保存 %2 字节"),
                      {std::to_string(text.size()), std::to_string(kSerial2Width)}));
  const std::optional<std::string> serial = ServerText(text);
  if (!serial) return Refuse(translate("LineSerials", "序列号2不是 GBK 文字"));
  records::SerialIssue issue;
  std::optional<records::SerialIssue> first;
  const records::LineStatus status = server_.ClaimSerial(*serial, who, allowReissue_, &issue, &first);
  status_ = status;
  first_ = first;
  if (status.fault == records::LineFault::AlreadyIssued && first)
    return Refuse(Arg(translate("LineSerials", "序列号 %1 已由工位 %2 于 %3 发放（--allow-reissue 可有意再次写入）"),
                      {*serial, first->station, LocalTime(first->issuedMs)}));
  if (!status.Ok()) return Refuse(Arg(translate("LineSerials", "%1；线服务器未能核对序列号2"), {status.message}));
  last_ = issue;
  return Issued{text, {}};
}

std::string LineSerialIssuer::Written(const Issued& issued, bool written) {
  (void)issued;
  if (!last_) return {};
  last_->outcome = written ? records::SerialOutcome::Written : records::SerialOutcome::Failed;
  const records::LineStatus status = server_.RecordSerialOutcome(last_->id, last_->outcome);
  if (!status.Ok()) outcomeError_ = status.message;
  return outcomeError_;
}

}  // namespace sondrix
