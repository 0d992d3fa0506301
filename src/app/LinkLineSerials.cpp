/*
 * Turns the desk's replies about serial number 2 into an issued number or a refusal text. Issue()
 * asks the desk and keeps the issue from a successful reply in last_; Written() then reports the
 * outcome of that issue, so it belongs after the Issue() it concludes. Both pass the cancel flag
 * to the desk and word a missing answer through NoAnswerText(), while Worded() covers answers that
 * came but gave no usable number.
 */
#include "LinkLineSerials.h"

#include <QCoreApplication>
#include <QDateTime>

#include "Gbk.h"
#include "Printable.h"

namespace sondrix {

namespace {

QString FromUtf8Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

LinkLineSerials::LinkLineSerials(std::shared_ptr<LineSerialDesk> desk, std::string urlRefused)
    : desk_(std::move(desk)), urlRefused_(std::move(urlRefused)) {}

LinkLineSerials::LinkLineSerials(std::optional<records::LineUrl> url, std::string urlRefused, std::string station,
                                 bool allowReissue)
    : desk_(url ? std::make_shared<LineSerialDesk>(*url, std::move(station), allowReissue) : nullptr),
      urlRefused_(std::move(urlRefused)) {}

LinkLineSerials::~LinkLineSerials() = default;

SerialIssuer::Issued LinkLineSerials::Issue(std::string_view fieldText, bool autoIncrease) {
  // Cleared first, so that after a refused or unanswered request Written() finds no issue and does
  // not report on an older one.
  last_.reset();
  if (!desk_)
    return Issued{{},
                  QCoreApplication::translate("LinkLineSerials", "线服务器地址无效，序列号2不在本机计数：%1")
                      .arg(FromUtf8Text(urlRefused_))
                      .toStdString()};
  LineSerialDesk::IssueReply reply = desk_->Issue(fieldText, autoIncrease, runId_, cancel_.get());
  if (reply.noAnswer != LineSerialDesk::NoAnswer::None) return Issued{{}, NoAnswerText(reply.noAnswer, false)};
  Issued issued = reply.issued;
  if (!issued.refusal.empty()) {
    issued.refusal = Worded(reply, autoIncrease);
    return issued;
  }
  last_ = reply.last;
  return issued;
}

std::string LinkLineSerials::Written(const Issued& issued, bool written) {
  (void)issued;
  if (!desk_ || !last_) return {};
  const LineSerialDesk::OutcomeReply reply = desk_->Outcome(*last_, written, cancel_.get());
  if (reply.noAnswer != LineSerialDesk::NoAnswer::None) return NoAnswerText(reply.noAnswer, true);
  return reply.error;
}

std::string LinkLineSerials::NoAnswerText(LineSerialDesk::NoAnswer why, bool outcome) const {
  // desk_ is not null here: both callers return earlier without a desk.
  const QString server = QString::fromStdString(desk_->Url().Display());
  if (why == LineSerialDesk::NoAnswer::Stopped)
    return (outcome ? QCoreApplication::translate("LinkLineSerials", "程序正在结束，序列号2的写入结果未记录到线服务器 %1")
                    : QCoreApplication::translate("LinkLineSerials", "程序正在结束，未向线服务器 %1 取号；序列号2未发出"))
        .arg(server)
        .toStdString();
  // Milliseconds become seconds with at most four significant digits: 2500 is shown as 2.5.
  const QString seconds = QString::number(static_cast<double>(desk_->Wait().count()) / 1000.0, 'g', 4);
  return (outcome ? QCoreApplication::translate("LinkLineSerials", "线服务器 %1 在 %2 秒内没有答复，序列号2的写入结果未记录")
                  : QCoreApplication::translate("LinkLineSerials", "线服务器 %1 在 %2 秒内没有答复，序列号2未发出"))
      .arg(server, seconds)
      .toStdString();
}

std::string LinkLineSerials::Worded(const LineSerialDesk::IssueReply& reply, bool autoIncrease) const {
  const records::LineStatus& status = reply.status;
  // Without the first issue there is no station or time to name, so the reply goes on to the
  // general wording below.
  if (status.fault == records::LineFault::AlreadyIssued && reply.first) {
    const records::SerialIssue& first = *reply.first;
    const QString at = QDateTime::fromMSecsSinceEpoch(first.issuedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QCoreApplication::translate("LinkLineSerials",
                                       "序列号 %1 已由工位 %2 于 %3 发出（有意重写同一台时用 --allow-reissue）")
        .arg(FromUtf8Text(Printable(first.serial)), FromUtf8Text(Printable(first.station)), at)
        .toStdString();
  }
  if (status.fault == records::LineFault::SerialTooLong) {
    // Nothing was issued for this unit; the line's counter is where it was.
    const std::string& serial = reply.tooLong;
    // The length is counted in code page 936 bytes, not characters: two Chinese characters and 13
    // digits make 2 × 2 + 13 = 17, one over the limit.
    return QCoreApplication::translate("LinkLineSerials", "线服务器发出的序列号 %1 有 %2 字节，超过测试仪的 16 字节，请缩短前缀")
        .arg(FromUtf8Text(Printable(serial)))
        .arg(static_cast<qsizetype>(ToGbk(FromUtf8Text(serial)).size()))
        .toStdString();
  }
  if (!status.Ok()) {
    // The macro only marks the literals for the translation tools; the lookup happens in
    // translate() below, which gets the chosen text as a variable.
    const char* text = autoIncrease ? QT_TRANSLATE_NOOP("LinkLineSerials", "线服务器未能发号，Auto Increase 不在本机计数：%1")
                                    : QT_TRANSLATE_NOOP("LinkLineSerials", "线服务器未能核对序列号2：%1");
    return QCoreApplication::translate("LinkLineSerials", text).arg(FromUtf8Text(status.message)).toStdString();
  }
  if (autoIncrease && reply.last) {
    // The number came, but would not fit the tester; it stays used up on the line.
    const std::string& serial = reply.last->serial;
    return QCoreApplication::translate("LinkLineSerials", "线服务器发出的序列号 %1 有 %2 字节，超过测试仪的 16 字节，请缩短前缀")
        .arg(FromUtf8Text(Printable(serial)))
        .arg(static_cast<qsizetype>(ToGbk(FromUtf8Text(serial)).size()))
        .toStdString();
  }
  // What is left is a refusal with a good status and no number to blame, so the desk's own text is
  // passed on.
  return QCoreApplication::translate("LinkLineSerials", "序列号2未发出：%1").arg(FromUtf8Text(reply.issued.refusal)).toStdString();
}

}  // namespace sondrix
