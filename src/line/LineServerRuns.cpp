#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <map>

#include "LineServer.h"
#include "LineServerWork.h"
#include "Tr.h"

// Runs on the line: uploads, and the check of each station's hash chain of runs.
namespace sondrix::records {

using namespace linework;

namespace {

QJsonArray ChannelsJson(const Run& run) {
  QJsonArray channels;
  for (const ChannelRecord& c : run.channels) {
    QJsonObject o;
    o[QStringLiteral("ch")] = c.ch;
    o[QStringLiteral("masked")] = c.masked;
    o[QStringLiteral("low")] = static_cast<qint64>(c.low);
    o[QStringLiteral("high")] = static_cast<qint64>(c.high);
    o[QStringLiteral("ref")] = static_cast<qint64>(c.ref);
    o[QStringLiteral("reading")] = c.reading ? QJsonValue(static_cast<qint64>(*c.reading)) : QJsonValue();
    o[QStringLiteral("result")] = QString::fromLatin1(ResultName(c.result));
    channels.append(o);
  }
  return channels;
}

QJsonArray EventsJson(const Run& run) {
  QJsonArray events;
  int seq = 0;
  for (const RunEvent& e : run.events) {
    QJsonObject o;
    o[QStringLiteral("seq")] = seq++;
    o[QStringLiteral("at")] = static_cast<qint64>(e.atMs);
    o[QStringLiteral("kind")] = Q(e.kind);
    o[QStringLiteral("detail")] = Q(e.detail);
    o[QStringLiteral("ok")] = e.ok;
    events.append(o);
  }
  return events;
}

// A batch as one JSON array, a run an object each, in the order given (`ord`). Every text goes as
// a JSON value, never as SQL.
QString BatchJson(std::span<const Run> runs) {
  QJsonArray batch;
  int ord = 0;
  for (const Run& run : runs) {
    QJsonObject o;
    o[QStringLiteral("ord")] = ord++;
    o[QStringLiteral("run_id")] = Q(run.runId);
    o[QStringLiteral("station")] = Q(run.station);
    o[QStringLiteral("operator")] = Q(run.operatorName);
    o[QStringLiteral("machine")] = run.machine;
    o[QStringLiteral("tester")] = Q(run.tester);
    o[QStringLiteral("serial_1")] = Q(run.serial1);
    o[QStringLiteral("serial_2")] = Q(run.serial2);
    o[QStringLiteral("fw_ver")] = run.fwVer ? QJsonValue(*run.fwVer) : QJsonValue();
    o[QStringLiteral("started")] = static_cast<qint64>(run.startedMs);
    o[QStringLiteral("ended")] = run.endedMs == 0 ? QJsonValue() : QJsonValue(static_cast<qint64>(run.endedMs));
    o[QStringLiteral("verdict")] = QString::fromLatin1(VerdictName(run.verdict));
    o[QStringLiteral("channels")] = ChannelsJson(run);
    o[QStringLiteral("events")] = EventsJson(run);
    batch.append(o);
  }
  return QString::fromUtf8(QJsonDocument(batch).toJson(QJsonDocument::Compact));
}

// A whole batch in one statement: the server's checks run once per statement rather than once per
// run, and the batch costs one round trip. The runs go in in the batch's order (the order of their
// chain); each row back is one run of the batch and whether this statement added it.
constexpr const char* kUploadSql = R"sql(
WITH x AS (
  SELECT * FROM jsonb_to_recordset(?::jsonb) AS x(
    ord integer, run_id uuid, station text, operator text, machine integer, tester text, serial_1 text,
    serial_2 text, fw_ver integer, started bigint, ended bigint, verdict text, channels jsonb, events jsonb)),
r AS (
  INSERT INTO runs (run_id, station, operator, machine, tester, serial_1, serial_2, fw_ver, started, ended, verdict)
  SELECT x.run_id, x.station, x.operator, x.machine, x.tester, x.serial_1, x.serial_2, x.fw_ver,
         timestamptz 'epoch' + x.started * interval '1 millisecond',
         timestamptz 'epoch' + x.ended * interval '1 millisecond', x.verdict
  FROM x ORDER BY x.ord
  ON CONFLICT (run_id) DO NOTHING
  RETURNING run_id),
c AS (
  INSERT INTO run_channels (run_id, ch, masked, low, high, ref, reading, result)
  SELECT r.run_id, y.ch, y.masked, y.low, y.high, y.ref, y.reading, y.result
  FROM r JOIN x ON x.run_id = r.run_id, jsonb_to_recordset(x.channels)
    AS y(ch smallint, masked boolean, low integer, high integer, ref integer, reading integer, result text)),
e AS (
  INSERT INTO run_events (run_id, seq, at, kind, detail, ok)
  SELECT r.run_id, y.seq, timestamptz 'epoch' + y.at * interval '1 millisecond', y.kind, y.detail, y.ok
  FROM r JOIN x ON x.run_id = r.run_id, jsonb_to_recordset(x.events)
    AS y(seq integer, at bigint, kind text, detail text, ok boolean))
SELECT x.run_id::text, x.run_id IN (SELECT r.run_id FROM r) FROM x ORDER BY x.ord
)sql";

std::string RunTakenText(const LineUrl& url, const Run& run, const std::string& detail) {
  return Arg(translate("LineServer", "线服务器 %1：运行 %2 被拒绝：运行编号已被另一个工位占用（%3）"),
             {url.Display(), run.runId, detail});
}

// The schema's own refusals of a run, in the operator's words; Ok() for any other error.
// The run of `runs` that the server's message names (by id, else by station), else the first.
const Run& NamedRun(std::span<const Run> runs, const std::string& detail) {
  for (const Run& run : runs)
    if (detail.find(run.runId) != std::string::npos) return run;
  for (const Run& run : runs)
    if (!run.station.empty() && detail.find(" " + run.station + " ") != std::string::npos) return run;
  return runs.front();
}

LineStatus UploadRefusal(const LineUrl& url, const Run& run, const QSqlError& error) {
  const QString code = error.nativeErrorCode();
  if (code == QLatin1String("SX001"))
    return Fault(LineFault::StationNotBound,
                 Arg(translate("LineServer",
                               "线服务器 %1：工位名称 %2 未绑定到登录 %3，运行 %4 未上传（%5）；请线的管理员运行 "
                               "sondrix-cli --line URL line bind %2 %3"),
                     {url.Display(), run.station, url.user, run.runId, Detail(error)}));
  if (code == QLatin1String("SX002")) return Fault(LineFault::RunTaken, RunTakenText(url, run, Detail(error)));
  return {};
}

}  // namespace

LineStatus LineServer::Upload(std::span<const Run> runs, int* inserted) {
  if (inserted) *inserted = 0;
  if (runs.empty()) return {};
  // The server's run id is a UUID: a run whose id is none is named here, before anything is sent.
  for (const Run& run : runs) {
    if (QUuid::fromString(Q(run.runId)).isNull())
      return Fault(LineFault::Failed,
                   Arg(translate("LineServer", "线服务器 %1：%2失败：%3"),
                       {url_.Display(), Arg(translate("LineServer", "运行 %1 的上传"), {run.runId}),
                        translate("LineServer", "运行编号不是 UUID")}));
  }
  // What failed, for the message: the run when the batch is one run.
  const std::string what = runs.size() == 1 ? Arg(translate("LineServer", "运行 %1 的上传"), {runs.front().runId})
                                            : translate("LineServer", "上传");
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    QSqlDatabase db = impl_->Db();
    if (!impl_->upload) {
      // One plan for the connection's life: a plan made for each batch would fold the batch's
      // whole text into it first, which costs more than the upload itself.
      QSqlQuery generic(db);
      if (!generic.exec(QStringLiteral("SET plan_cache_mode = force_generic_plan")))
        return QueryFault(url_, translate("LineServer", "上传"), generic.lastError(), lost);
      impl_->upload.emplace(db);
      if (!impl_->upload->prepare(QString::fromLatin1(kUploadSql))) {
        const QSqlError error = impl_->upload->lastError();
        impl_->upload.reset();
        return QueryFault(url_, translate("LineServer", "上传"), error, lost);
      }
    }
    QSqlQuery& q = *impl_->upload;
    Transaction tx(db);
    if (!tx.Began()) return QueryFault(url_, translate("LineServer", "上传"), db.lastError(), lost);
    q.bindValue(0, BatchJson(runs));
    if (!q.exec()) {
      const QSqlError error = q.lastError();
      if (LineStatus refused = UploadRefusal(url_, NamedRun(runs, Detail(error)), error); !refused.Ok()) return refused;
      return QueryFault(url_, what, error, lost);
    }
    int added = 0;
    QJsonArray already;  // runs of the batch that were on the server before this statement
    while (q.next()) {
      if (q.value(1).toBool())
        ++added;
      else
        already.append(q.value(0).toString());
    }
    q.finish();
    if (!already.isEmpty()) {
      // A retry of this login's own upload is nothing new; a run of the same id from another login
      // is not this run, and this one must not count as uploaded.
      QSqlQuery owner(db);
      owner.prepare(QStringLiteral("SELECT run_id::text, uploaded_by FROM runs WHERE run_id IN "
                                   "(SELECT jsonb_array_elements_text(?::jsonb)::uuid) AND uploaded_by <> session_user "
                                   "ORDER BY run_id LIMIT 1"));
      owner.addBindValue(QString::fromUtf8(QJsonDocument(already).toJson(QJsonDocument::Compact)));
      if (!owner.exec()) return QueryFault(url_, what, owner.lastError(), lost);
      if (owner.next()) {
        const std::string taken = S(owner.value(0).toString());
        const Run* run = &runs.front();
        for (const Run& r : runs)
          if (QUuid::fromString(Q(r.runId)) == QUuid::fromString(Q(taken))) run = &r;
        return Fault(LineFault::RunTaken, RunTakenText(url_, *run, Arg(translate("LineServer", "已由登录 %1 上传"),
                                                                      {S(owner.value(1).toString())})));
      }
    }
    if (!tx.Commit()) return QueryFault(url_, translate("LineServer", "上传"), db.lastError(), lost);
    if (inserted) *inserted = added;
    return {};
  });
}

LineStatus LineServer::FetchRuns(std::span<const std::string> stations, std::span<const std::string> runIds,
                                 std::vector<Run>* runs) {
  runs->clear();
  QJsonArray names;
  for (const std::string& station : stations) {
    if (!IsUtf8(station))
      return Fault(LineFault::Failed, Arg(translate("LineServer", "线服务器 %1：工位名称不是有效的文字"), {url_.Display()}));
    names.append(Q(station));
  }
  QJsonArray ids;
  for (const std::string& id : runIds) {
    const QUuid uuid = QUuid::fromString(Q(id));
    if (!uuid.isNull()) ids.append(uuid.toString(QUuid::WithoutBraces));
  }
  const QString namesJson = QString::fromUtf8(QJsonDocument(QJsonArray{names, ids}).toJson(QJsonDocument::Compact));
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    runs->clear();
    QSqlDatabase db = impl_->Db();
    const std::string what = translate("LineServer", "读取运行");
    // One snapshot for the runs and their rows; reading many runs takes longer than one statement may.
    Transaction tx(db);
    if (!tx.Began()) return QueryFault(url_, what, db.lastError(), lost);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY")) ||
        !q.exec(QStringLiteral("SET LOCAL statement_timeout = 0")))
      return QueryFault(url_, what, q.lastError(), lost);
    // Bound as one JSON value [[station, ...], [run id, ...]], whatever the texts hold.
    const QString chosen = QStringLiteral("(r.station IN (SELECT jsonb_array_elements_text(?::jsonb -> 0)) OR "
                                          "r.run_id IN (SELECT jsonb_array_elements_text(?::jsonb -> 1)::uuid))");
    q.prepare(QStringLiteral("SELECT run_id::text, station, operator, machine, tester, serial_1, serial_2, fw_ver, "
                             "sondrix_us(started) / 1000, sondrix_us(ended) / 1000, verdict FROM runs AS r "
                             "WHERE %1 ORDER BY started, run_id").arg(chosen));
    q.addBindValue(namesJson);
    q.addBindValue(namesJson);
    if (!q.exec()) return QueryFault(url_, what, q.lastError(), lost);
    std::map<QString, std::size_t> index;
    while (q.next()) {
      Run run;
      run.runId = S(q.value(0).toString());
      run.station = S(q.value(1).toString());
      run.operatorName = S(q.value(2).toString());
      run.machine = q.value(3).toInt();
      run.tester = S(q.value(4).toString());
      run.serial1 = S(q.value(5).toString());
      run.serial2 = S(q.value(6).toString());
      if (!q.value(7).isNull()) run.fwVer = q.value(7).toInt();
      run.startedMs = q.value(8).toLongLong();
      run.endedMs = q.value(9).isNull() ? 0 : q.value(9).toLongLong();
      run.verdict = VerdictFromName(S(q.value(10).toString())).value_or(RunVerdict::None);
      // A channel the line does not hold stays at -1, unlike any channel a station records.
      for (ChannelRecord& c : run.channels) c.ch = -1;
      index[q.value(0).toString()] = runs->size();
      runs->push_back(std::move(run));
    }
    q.finish();
    q.prepare(QStringLiteral("SELECT c.run_id::text, c.ch, c.masked, c.low, c.high, c.ref, c.reading, c.result "
                             "FROM run_channels AS c JOIN runs AS r ON r.run_id = c.run_id "
                             "WHERE %1 ORDER BY c.run_id, c.ch").arg(chosen));
    q.addBindValue(namesJson);
    q.addBindValue(namesJson);
    if (!q.exec()) return QueryFault(url_, what, q.lastError(), lost);
    while (q.next()) {
      const auto run = index.find(q.value(0).toString());
      const int ch = q.value(1).toInt();
      if (run == index.end() || ch < 0 || ch >= kRunChannels) continue;
      ChannelRecord& c = (*runs)[run->second].channels[static_cast<std::size_t>(ch)];
      c.ch = ch;
      c.masked = q.value(2).toBool();
      c.low = q.value(3).toInt();
      c.high = q.value(4).toInt();
      c.ref = q.value(5).toInt();
      c.reading = q.value(6).isNull() ? std::nullopt : std::optional<std::int32_t>(q.value(6).toInt());
      c.result = ResultFromName(S(q.value(7).toString())).value_or(ChannelResult::Masked);
    }
    q.finish();
    q.prepare(QStringLiteral("SELECT e.run_id::text, sondrix_us(e.at) / 1000, e.kind, e.detail, e.ok "
                             "FROM run_events AS e JOIN runs AS r ON r.run_id = e.run_id "
                             "WHERE %1 ORDER BY e.run_id, e.seq").arg(chosen));
    q.addBindValue(namesJson);
    q.addBindValue(namesJson);
    if (!q.exec()) return QueryFault(url_, what, q.lastError(), lost);
    while (q.next()) {
      const auto run = index.find(q.value(0).toString());
      if (run == index.end()) continue;
      (*runs)[run->second].events.push_back(
          RunEvent{q.value(1).toLongLong(), S(q.value(2).toString()), S(q.value(3).toString()), q.value(4).toBool()});
    }
    q.finish();
    return {};
  });
}

LineStatus LineServer::HasRun(const std::string& runId, bool* present) {
  *present = false;
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    QSqlQuery q(impl_->Db());
    q.prepare(QStringLiteral("SELECT count(*) FROM runs WHERE run_id = ?::uuid"));
    q.addBindValue(Q(runId));
    if (!q.exec() || !q.next()) return QueryFault(url_, Arg(translate("LineServer", "查找运行 %1"), {runId}), q.lastError(), lost);
    *present = q.value(0).toInt() > 0;
    return {};
  });
}

LineStatus LineServer::VerifyChains(LineChainCheck* check) {
  *check = LineChainCheck{};
  return WithConnection(*this, [&](bool* lost) -> LineStatus {
    *check = LineChainCheck{};
    QSqlDatabase db = impl_->Db();
    // One snapshot for the runs and the chains' ends, so that uploads meanwhile are either wholly
    // seen or not at all; recomputing every digest takes longer than a station's statement may.
    Transaction tx(db);
    if (!tx.Began()) return QueryFault(url_, translate("LineServer", "哈希链检查"), db.lastError(), lost);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY")) ||
        !q.exec(QStringLiteral("SET LOCAL statement_timeout = 0")))
      return QueryFault(url_, translate("LineServer", "哈希链检查"), q.lastError(), lost);

    // Where each station's chain ends by the server's own record.
    struct Head {
      qint64 seq = 0;
      QString runId;
      QByteArray chain;
    };
    std::map<QString, Head> heads;
    if (!q.exec(QStringLiteral("SELECT station, seq, COALESCE(run_id::text, ''), chain FROM station_chains")))
      return QueryFault(url_, translate("LineServer", "哈希链检查"), q.lastError(), lost);
    while (q.next()) heads[q.value(0).toString()] = Head{q.value(1).toLongLong(), q.value(2).toString(), q.value(3).toByteArray()};

    // The first fault found ends the walk; the call itself went well.
    const auto broken = [&](const QString& station, const QString& runId, std::string why) {
      check->brokenStation = S(station);
      check->brokenRun = S(runId);
      check->why = std::move(why);
      return LineStatus{};
    };
    const auto endMissing = [&](const QString& station, qint64 expected, qint64 found, const QString& runId) {
      return broken(station, runId,
                    Arg(translate("LineServer", "链尾应为第 %1 次运行，只找到 %2 次：链尾的运行被删除或改动"),
                        {std::to_string(expected), std::to_string(found)}));
    };
    // The end of one station's chain, walked up to `seq` with `chain` as its last value.
    const auto endHolds = [&](const QString& station, qint64 seq, const QByteArray& chain, const QString& lastRun) {
      const auto head = heads.find(station);
      if (head == heads.end()) {
        (void)broken(station, lastRun, translate("LineServer", "服务器没有这个工位的链尾记录"));
        return false;
      }
      if (head->second.seq != seq || head->second.chain != chain) {
        (void)endMissing(station, head->second.seq, seq, head->second.runId.isEmpty() ? lastRun : head->second.runId);
        return false;
      }
      heads.erase(head);
      ++check->stations;
      return true;
    };

    if (!q.exec(QStringLiteral("SELECT station, chain_seq, run_id::text, digest, chain, sondrix_run_digest(run_id) "
                               "FROM runs ORDER BY station, chain_seq NULLS FIRST, run_id")))
      return QueryFault(url_, translate("LineServer", "哈希链检查"), q.lastError(), lost);
    QString station;
    bool first = true;
    qint64 seq = 0;
    QByteArray chain;
    QString lastRun;
    while (q.next()) {
      const QString runStation = q.value(0).toString();
      const QString runId = q.value(2).toString();
      if (first || runStation != station) {
        if (!first && !endHolds(station, seq, chain, lastRun)) return {};
        first = false;
        station = runStation;
        seq = 0;
        chain.clear();
      }
      if (q.value(1).isNull() || q.value(3).isNull() || q.value(4).isNull())
        return broken(station, runId, translate("LineServer", "运行不在链中（没有哈希）"));
      if (q.value(1).toLongLong() != seq + 1)
        return broken(station, runId,
                      Arg(translate("LineServer", "运行在链中的位置为 %1，应为 %2：它之前的运行被删除或插入"),
                          {std::to_string(q.value(1).toLongLong()), std::to_string(seq + 1)}));
      const QByteArray digest = q.value(3).toByteArray();
      if (digest != q.value(5).toByteArray())
        return broken(station, runId, translate("LineServer", "运行的内容与其哈希不符：内容被改动"));
      QCryptographicHash link(QCryptographicHash::Sha256);
      link.addData(chain);
      link.addData(digest);
      const QByteArray stored = q.value(4).toByteArray();
      if (stored != link.result())
        return broken(station, runId, translate("LineServer", "链值与前一次运行不符：链被改动"));
      chain = stored;
      seq = q.value(1).toLongLong();
      lastRun = runId;
      ++check->runs;
    }
    if (!first && !endHolds(station, seq, chain, lastRun)) return {};
    // A chain whose every run is gone.
    for (const auto& [name, head] : heads) {
      if (head.seq > 0) return endMissing(name, head.seq, 0, head.runId);
    }
    q.finish();
    return {};
  });
}

}  // namespace sondrix::records
