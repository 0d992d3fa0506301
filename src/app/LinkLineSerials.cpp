#include "LinkLineSerials.h"

#include <QCoreApplication>
#include <QDateTime>

#include "Gbk.h"

namespace sondrix {

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

LinkLineSerials::LinkLineSerials(std::optional<records::LineUrl> url, std::string urlRefused, std::string station,
                                 bool allowReissue)
    : url_(std::move(url)), urlRefused_(std::move(urlRefused)), station_(std::move(station)),
      allowReissue_(allowReissue) {}

LinkLineSerials::~LinkLineSerials() = default;

void LinkLineSerials::Disconnect() {
  issuer_.reset();
  server_.reset();
}

SerialIssuer::Issued LinkLineSerials::Issue(std::string_view fieldText, bool autoIncrease) {
  if (!url_)
    return Issued{{},
                  QCoreApplication::translate("LinkLineSerials", "线服务器地址无效，序列号2不在本机计数：%1")
                      .arg(Q(urlRefused_))
                      .toStdString()};
  if (!server_) {
    server_ = std::make_unique<records::LineServer>(*url_);
    issuer_.emplace(*server_, station_, allowReissue_);
  }
  issuer_->SetRunId(runId_);
  Issued issued = issuer_->Issue(fieldText, autoIncrease);
  if (!issued.refusal.empty()) issued.refusal = Worded(issued.refusal, autoIncrease);
  return issued;
}

std::string LinkLineSerials::Written(const Issued& issued, bool written) {
  return issuer_ ? issuer_->Written(issued, written) : std::string();
}

std::string LinkLineSerials::Worded(const std::string& refusal, bool autoIncrease) const {
  const records::LineStatus& status = issuer_->LastStatus();
  if (status.fault == records::LineFault::AlreadyIssued && issuer_->FirstIssue()) {
    const records::SerialIssue& first = *issuer_->FirstIssue();
    const QString at = QDateTime::fromMSecsSinceEpoch(first.issuedMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QCoreApplication::translate("LinkLineSerials",
                                       "序列号 %1 已由工位 %2 于 %3 发出（有意重写同一台时用 --allow-reissue）")
        .arg(Q(first.serial), Q(first.station), at)
        .toStdString();
  }
  if (status.fault == records::LineFault::SerialTooLong) {
    // Nothing was issued for this unit; the line's counter is where it was.
    const std::string& serial = issuer_->TooLong();
    return QCoreApplication::translate("LinkLineSerials", "线服务器发出的序列号 %1 有 %2 字节，超过测试仪的 16 字节，请缩短前缀")
        .arg(Q(serial))
        .arg(static_cast<qsizetype>(ToGbk(Q(serial)).size()))
        .toStdString();
  }
  if (!status.Ok()) {
    const char* text = autoIncrease ? QT_TRANSLATE_NOOP("LinkLineSerials", "线服务器未能发号，Auto Increase 不在本机计数：%1")
                                    : QT_TRANSLATE_NOOP("LinkLineSerials", "线服务器未能核对序列号2：%1");
    return QCoreApplication::translate("LinkLineSerials", text).arg(Q(status.message)).toStdString();
  }
  if (autoIncrease && issuer_->Last()) {
    // The number came, but would not fit the tester; it stays used up on the line.
    const std::string& serial = issuer_->Last()->serial;
    return QCoreApplication::translate("LinkLineSerials", "线服务器发出的序列号 %1 有 %2 字节，超过测试仪的 16 字节，请缩短前缀")
        .arg(Q(serial))
        .arg(static_cast<qsizetype>(ToGbk(Q(serial)).size()))
        .toStdString();
  }
  return QCoreApplication::translate("LinkLineSerials", "序列号2未发出：%1").arg(Q(refusal)).toStdString();
}

}  // namespace sondrix
