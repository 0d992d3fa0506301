#include "LineSerials.h"

#include <QDateTime>
#include <QTimeZone>

#include "Gbk.h"
#include "ParamRows.h"
#include "ParamRules.h"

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
  const records::SerialRequester who{station_, runId_};
  if (autoIncrease) {
    const RunningNumber parts = SplitRunningNumber(fieldText);
    const std::optional<std::string> head = ServerText(parts.head);
    if (!head) return Refuse("the prefix of serial number 2 is not GBK text");
    records::SerialIssue issue;
    const records::LineStatus status = server_.AllocateSerial(*head, parts.number, who, &issue);
    status_ = status;
    if (!status.Ok()) return Refuse(status.message + "; Auto Increase takes its numbers only from the line server");
    last_ = issue;
    const std::string text = ToGbk(QString::fromStdString(issue.serial));
    if (text.size() > kSerial2Width) {
      // Never sent; the number stays used up on the line, like any number whose write failed.
      server_.RecordSerialOutcome(issue.id, records::SerialOutcome::Failed);
      return Refuse("serial number " + issue.serial + " has " + std::to_string(text.size()) +
                    " bytes, the tester keeps " + std::to_string(kSerial2Width) + "; shorten the prefix");
    }
    return Issued{text, {}};
  }

  const std::string text = ApplyRunningNumber(fieldText, false);
  if (text.size() > kSerial2Width)
    return Refuse("serial number 2 has " + std::to_string(text.size()) + " bytes, the tester keeps " +
                  std::to_string(kSerial2Width));
  const std::optional<std::string> serial = ServerText(text);
  if (!serial) return Refuse("serial number 2 is not GBK text");
  records::SerialIssue issue;
  std::optional<records::SerialIssue> first;
  const records::LineStatus status = server_.ClaimSerial(*serial, who, allowReissue_, &issue, &first);
  status_ = status;
  first_ = first;
  if (status.fault == records::LineFault::AlreadyIssued && first)
    return Refuse("serial number " + *serial + " was already issued by station " + first->station + " at " +
                  LocalTime(first->issuedMs) + " (--allow-reissue writes it again on purpose)");
  if (!status.Ok()) return Refuse(status.message + "; the line could not check serial number 2");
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
