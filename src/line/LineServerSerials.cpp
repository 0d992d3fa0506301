/*
 * Allocates, claims and looks up serial numbers in the line's PostgreSQL database and records what
 * became of them. Every change goes through a server function, while plain reads select from
 * serial_issues. Text arguments are checked before a connection is used, then the SQL runs in a
 * lambda under WithConnection, which may run it a second time after a lost connection. When an
 * allocation or a claim fails, SerialRefusal looks at the error first and QueryFault takes what it
 * does not know, setting *lost if the connection is gone.
 */
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>

#include "LineServer.h"
#include "LineServerWork.h"
#include "Tr.h"

// Serial numbers across the line, all through the schema's functions.
namespace sondrix::records {

using namespace linework;

namespace {

// Serial numbers go through the schema's SECURITY DEFINER functions: a station may not write the
// counters or the issues itself.
constexpr const char* kAllocateSql = "SELECT issue_id, issued_serial, issued_ms FROM sondrix_allocate_serial(?, ?, ?, ?)";

// The order is fixed by IssueFrom, which reads by position. The list is applied to the table and
// to the rows of sondrix_claim_serial alike, so both need these column names. A null run id
// becomes an empty string, and the time becomes milliseconds since 1970.
constexpr const char* kIssueColumns =
    "id, serial, station, COALESCE(run_id::text, ''), (extract(epoch FROM issued) * 1000)::bigint, outcome, reissue";

// Needs a query standing on a row selected with kIssueColumns. An outcome text other than WRITTEN
// or FAILED is read as Allocated.
SerialIssue IssueFrom(const QSqlQuery& q) {
  SerialIssue issue;
  issue.id = q.value(0).toLongLong();
  issue.serial = S(q.value(1).toString());
  issue.station = S(q.value(2).toString());
  issue.runId = S(q.value(3).toString());
  issue.issuedMs = q.value(4).toLongLong();
  const QString outcome = q.value(5).toString();
  issue.outcome = outcome == QLatin1String("WRITTEN")  ? SerialOutcome::Written
                  : outcome == QLatin1String("FAILED") ? SerialOutcome::Failed
                                                       : SerialOutcome::Allocated;
  issue.reissue = q.value(6).toBool();
  return issue;
}

// The serial functions' own refusals, in the operator's words; Ok() for any other error.
// `serial`: the number asked for (a claim), or the head and the station's number (an allocation).
LineStatus SerialRefusal(const LineUrl& url, const QSqlError& error, const SerialRequester& who,
                         const std::string& serial) {
  // With Qt's PostgreSQL driver this is the five-character SQLSTATE, so the functions' own SX
  // codes can be told from the server's without reading message text.
  const QString code = error.nativeErrorCode();
  const std::string where = url.Display();
  if (code == QLatin1String("SX001"))
    return Fault(LineFault::StationNotBound,
                 Arg(translate("LineServer", "线服务器 %1：工位名称 %2 属于另一个登录，不以此名称发放序列号（%3）"),
                     {where, who.station, Detail(error)}));
  if (code == QLatin1String("SX002"))
    return Fault(LineFault::RunTaken,
                 Arg(translate("LineServer", "线服务器 %1：运行 %2 的编号已被另一个工位占用，不为它发放序列号（%3）"),
                     {where, who.runId, Detail(error)}));
  if (code == QLatin1String("SX004"))
    return Fault(LineFault::SerialOutOfBounds,
                 Arg(translate("LineServer", "线服务器 %1：序列号 %2 超出测试仪的 16 字节，未发放"), {where, serial}));
  if (code == QLatin1String("SX005"))
    return Fault(LineFault::SerialOutOfBounds,
                 Arg(translate("LineServer",
                               "线服务器 %1：文件中的号码 %2 比线上该前缀的最后一个号码超前 1000 以上，未发放（%3）"),
                     {where, serial, Detail(error)}));
  // The limits of 1000 above and 100 here are only wording: the server decides, and the texts must
  // follow if its limits change.
  if (code == QLatin1String("SX006"))
    return Fault(LineFault::SerialOutOfBounds,
                 Arg(translate("LineServer", "线服务器 %1：序列号 %2 比线上该前缀的最后一个号码超前 100 以上，未登记（%3）"),
                     {where, serial, Detail(error)}));
  return {};
}

}  // namespace

// These names are sent to the server by RecordSerialOutcome and compared as literals in IssueFrom,
// so a new outcome has to be added in both places.
const char* SerialOutcomeName(SerialOutcome outcome) {
  switch (outcome) {
    case SerialOutcome::Allocated: return "ALLOCATED";
    case SerialOutcome::Written: return "WRITTEN";
    case SerialOutcome::Failed: return "FAILED";
  }
  return "ALLOCATED";
}

// The server picks the number; `seed` is this side's own number, sent along with the head. *issue
// is filled on success and also on SerialTooLong, where it carries the number but no issue id.
// Other failures leave it untouched.
LineStatus LineServer::AllocateSerial(std::string_view head, std::int64_t seed, const SerialRequester& who,
                                      SerialIssue* issue) {
  const std::string where = url_.Display();
  // '#' also joins head and seed in the text for a refusal: head AB with seed 41 reads AB#41.
  if (!IsUtf8(head) || head.find('#') != std::string_view::npos)
    return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：序列号前缀不是有效的文字"), {where}));
  if (!IsUtf8(who.station))
    return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：工位名称不是有效的文字"), {where}));
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    QSqlDatabase db = impl_->Db();
    // Prepared on first use and kept for later calls. If preparing fails, the statement is dropped
    // so that the next call prepares afresh, and its error is copied out first because reset()
    // destroys the query holding it.
    if (!impl_->allocate) {
      impl_->allocate.emplace(db);
      if (!impl_->allocate->prepare(QString::fromLatin1(kAllocateSql))) {
        const QSqlError error = impl_->allocate->lastError();
        impl_->allocate.reset();
        return QueryFault(url_, translate("LineServer", "序列号分配"), error, lost);
      }
    }
    QSqlQuery& q = *impl_->allocate;
    q.bindValue(0, Q(head));
    // A negative seed is sent as 0.
    q.bindValue(1, static_cast<qlonglong>(std::max<std::int64_t>(seed, 0)));
    q.bindValue(2, Q(who.station));
    q.bindValue(3, Q(who.runId));
    // A statement that runs but gives no row lands here too; without an SX code it passes
    // SerialRefusal and is reported by QueryFault.
    if (!q.exec() || !q.next()) {
      const QSqlError error = q.lastError();
      if (LineStatus refused = SerialRefusal(url_, error, who, std::string(head) + "#" + std::to_string(seed));
          !refused.Ok())
        return refused;
      return QueryFault(url_, translate("LineServer", "序列号分配"), error, lost);
    }
    SerialIssue made;
    made.serial = S(q.value(1).toString());
    made.station = who.station;
    made.runId = who.runId;
    // A null issue_id means nothing was issued: the row only tells which number would have come
    // next.
    if (q.value(0).isNull()) {
      // finish() frees the result of the kept statement for its next use. The row's values must be
      // read before it.
      q.finish();
      *issue = std::move(made);
      // `made` has been moved from by now, so the message takes the number from *issue.
      return Fault(LineFault::SerialTooLong,
                   Arg(translate("LineServer", "线服务器 %1：下一个序列号 %2 超出测试仪的 16 字节，未发放"),
                       {where, issue->serial}));
    }
    made.id = q.value(0).toLongLong();
    made.issuedMs = q.value(2).toLongLong();
    q.finish();
    *issue = std::move(made);
    return {};
  });
}

// *first is empty both after a failure and for a number never issued, so the status has to be
// checked before it. Reissues are left out, which makes the answer the original issue.
LineStatus LineServer::LookupSerial(std::string_view serial, std::optional<SerialIssue>* first) {
  first->reset();
  if (!IsUtf8(serial))
    return Fault(LineFault::Failed,
                 Arg(translate("LineServer", "线服务器 %1：序列号不是有效的文字"), {url_.Display()}));
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    QSqlQuery q(impl_->Db());
    q.prepare(QStringLiteral("SELECT %1 FROM serial_issues WHERE serial = ? AND NOT reissue")
                  .arg(QLatin1String(kIssueColumns)));
    q.addBindValue(Q(serial));
    if (!q.exec()) return QueryFault(url_, translate("LineServer", "序列号查询"), q.lastError(), lost);
    if (q.next()) *first = IssueFrom(q);
    return {};
  });
}

// Tries a plain claim first and reads the earlier issue only when that gives no row. On
// AlreadyIssued, and after a successful reissue, *first holds the original issue; after a first
// claim it is empty.
LineStatus LineServer::ClaimSerial(std::string_view serial, const SerialRequester& who, bool allowReissue,
                                   SerialIssue* issue, std::optional<SerialIssue>* first) {
  std::optional<SerialIssue> scratch;
  // `first` may be null; the scratch value lets the rest write to it without asking.
  if (!first) first = &scratch;
  first->reset();
  const std::string where = url_.Display();
  if (!IsUtf8(serial) || serial.empty())
    return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：序列号不是有效的文字"), {where}));
  if (!IsUtf8(who.station))
    return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：工位名称不是有效的文字"), {where}));
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    QSqlDatabase db = impl_->Db();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM sondrix_claim_serial(?, ?, ?, false)").arg(QLatin1String(kIssueColumns)));
    q.addBindValue(Q(serial));
    q.addBindValue(Q(who.station));
    q.addBindValue(Q(who.runId));
    if (!q.exec()) {
      const QSqlError error = q.lastError();
      if (LineStatus refused = SerialRefusal(url_, error, who, std::string(serial)); !refused.Ok()) return refused;
      return QueryFault(url_, translate("LineServer", "序列号登记"), error, lost);
    }
    // A row is a fresh claim. No row and no error means the number has been issued before, so the
    // original is read next.
    if (q.next()) {
      *issue = IssueFrom(q);
      return {};
    }
    q.prepare(QStringLiteral("SELECT %1 FROM serial_issues WHERE serial = ? AND NOT reissue")
                  .arg(QLatin1String(kIssueColumns)));
    q.addBindValue(Q(serial));
    // The original must exist at this point, so a missing row is a fault here, unlike in
    // LookupSerial.
    if (!q.exec() || !q.next()) return QueryFault(url_, translate("LineServer", "序列号查询"), q.lastError(), lost);
    *first = IssueFrom(q);
    // Our own claim, made by an earlier try whose answer was lost with the connection.
    if (!who.runId.empty() && (*first)->runId == who.runId && (*first)->station == who.station) {
      *issue = **first;
      // Cleared so the caller does not take its own claim for someone else's. Claims without a run
      // id never get here: a null run reads as an empty string, and two separate claims by one
      // station would look the same.
      first->reset();
      return {};
    }
    if (!allowReissue)
      return Fault(LineFault::AlreadyIssued,
                   Arg(translate("LineServer", "线服务器 %1：序列号 %2 已由工位 %3 于 %4 发放"),
                       {where, serial, (*first)->station, UtcText((*first)->issuedMs)}));
    // The last argument is now true, which asks for a reissue of a number known to be taken; this
    // time a row is required.
    q.prepare(QStringLiteral("SELECT %1 FROM sondrix_claim_serial(?, ?, ?, true)").arg(QLatin1String(kIssueColumns)));
    q.addBindValue(Q(serial));
    q.addBindValue(Q(who.station));
    q.addBindValue(Q(who.runId));
    if (!q.exec() || !q.next()) {
      const QSqlError error = q.lastError();
      if (LineStatus refused = SerialRefusal(url_, error, who, std::string(serial)); !refused.Ok()) return refused;
      return QueryFault(url_, translate("LineServer", "序列号重发"), error, lost);
    }
    *issue = IssueFrom(q);
    return {};
  });
}

// The issue is found by the id that an allocation or a claim returned. The function's answer is
// read as a count, and only 1 is success.
LineStatus LineServer::RecordSerialOutcome(std::int64_t issueId, SerialOutcome outcome) {
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    QSqlQuery q(impl_->Db());
    q.prepare(QStringLiteral("SELECT sondrix_serial_outcome(?, ?)"));
    q.addBindValue(static_cast<qlonglong>(issueId));
    q.addBindValue(QString::fromLatin1(SerialOutcomeName(outcome)));
    if (!q.exec() || !q.next()) return QueryFault(url_, translate("LineServer", "记录序列号的结果"), q.lastError(), lost);
    // None when the issue is not this login's (or does not exist).
    if (q.value(0).toInt() != 1)
      return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：序列号发放记录 %2 不存在"),
                                          {url_.Display(), std::to_string(issueId)}));
    return {};
  });
}

}  // namespace sondrix::records
