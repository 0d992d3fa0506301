// sondrix-cli records / check, and the run of `params write` and `page write`.
#include "CmdRecords.h"
#include "CmdStats.h"
#include "CmdWhatIf.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <charconv>
#include <chrono>
#include <ostream>
#include <sstream>
#include <thread>

#include "LineOutbox.h"
#include "LineServer.h"
#include "PageSetting.h"
#include "PageTransfer.h"
#include "RecordJson.h"
#include "RecordStore.h"
#include "RunEvents.h"
#include "RunTracker.h"
#include "Tr.h"
#include "hiddata.h"

namespace sondrix::cli {

using records::ChannelRecord;
using records::ChannelResult;
using records::RecordStore;
using records::Run;
using records::RunQuery;
using records::RunVerdict;

namespace {

// Seconds as the stream writes a double (10, 0.5), for messages.
std::string SecondsText(double seconds) {
  std::ostringstream text;
  text << seconds;
  return text.str();
}

// What `records sync` did, as one line: how many runs went up, and how many still wait.
std::string SyncSummary(std::int64_t uploaded, std::int64_t waiting) {
  const std::string up = uploaded == 1 ? translate("sondrix-cli", "已上传 1 次运行")
                                       : Arg(translate("sondrix-cli", "已上传 %1 次运行"), {std::to_string(uploaded)});
  const std::string left = waiting == 0  ? translate("sondrix-cli", "没有等待上传的运行")
                           : waiting == 1 ? translate("sondrix-cli", "1 次运行在等待")
                           : waiting > 0  ? Arg(translate("sondrix-cli", "%1 次运行在等待"), {std::to_string(waiting)})
                                          : translate("sondrix-cli", "待上传记录无法读取");
  return Arg(translate("sondrix-cli", "%1，%2"), {up, left});
}

int Usage(CliContext& ctx, const char* usage, const std::string& problem) {
  ctx.Err() << "sondrix-cli: " << problem << "\nusage: " << ShownUsage(usage) << '\n';
  return kExitUsage;
}

std::string FailingChannels(const Run& run) {
  std::string out;
  for (const ChannelRecord& c : run.channels) {
    if (c.masked || !c.reading || c.result == ChannelResult::Pass) continue;
    char name[8];
    std::snprintf(name, sizeof name, "ch%02d", c.ch);
    out += (out.empty() ? "" : ",") + std::string(name);
  }
  return out.empty() ? "-" : out;
}

// "ch05 reading 1200 above high 1100 by 100"
std::string FailureLine(const ChannelRecord& c) {
  char line[160];
  const bool high = c.result == ChannelResult::High;
  std::snprintf(line, sizeof line, "ch%02d reading %d %s %s %d by %lld", c.ch, *c.reading, high ? "above" : "below",
                high ? "high" : "low", high ? c.high : c.low, static_cast<long long>(records::ExcessOf(c)));
  return line;
}

bool ParsePositive(const std::string& text, int& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() && value > 0;
}

int List(CliContext& ctx, const Args& args) {
  RunQuery q;
  q.limit = 0;
  bool json = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& w = args[i];
    const bool hasValue = i + 1 < args.size();
    if (w == "--json") {
      json = true;
    } else if (w == "--since" && hasValue) {
      const QDate d = QDate::fromString(QString::fromStdString(args[++i]), QStringLiteral("yyyy-MM-dd"));
      if (!d.isValid()) return Usage(ctx, kRecordsUsage, translate("sondrix-cli", "--since 需要日期 YYYY-MM-DD"));
      q.sinceMs = QDateTime(d, QTime(0, 0)).toMSecsSinceEpoch();  // local midnight
    } else if (w == "--serial" && hasValue) {
      q.serial = args[++i];
      if (q.serial.empty()) return Usage(ctx, kRecordsUsage, translate("sondrix-cli", "--serial 需要一个序列号"));
    } else if (w == "--verdict" && hasValue) {
      q.verdict = records::VerdictFromName(args[++i]);
      if (!q.verdict) return Usage(ctx, kRecordsUsage, translate("sondrix-cli", "--verdict 需要 PASS、FAIL 或 NONE"));
    } else if (w == "--limit" && hasValue) {
      if (!ParsePositive(args[++i], q.limit)) return Usage(ctx, kRecordsUsage, translate("sondrix-cli", "--limit 需要一个大于 0 的数字"));
    } else {
      return Usage(ctx, kRecordsUsage, Arg(translate("sondrix-cli", "records list：多余的参数 %1"), {w}));
    }
  }
  q.withEvents = json;
  RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  std::string error;
  bool ok;
  if (json) {
    QJsonArray array;
    ok = store.ForEachRun(q, [&](const Run& r) { array.append(records::RunToJson(r)); }, error);
    if (ok) ctx.Out() << QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
  } else {
    std::ostringstream text;
    text << "started\trun_id\tserial_2\tverdict\tfailing\n";
    ok = store.ForEachRun(
        q,
        [&](const Run& r) {
          text << records::IsoUtc(r.startedMs) << '\t' << r.runId << '\t' << (r.serial2.empty() ? "-" : r.serial2)
               << '\t' << VerdictName(r.verdict) << '\t' << FailingChannels(r) << '\n';
        },
        error);
    if (ok) ctx.Out() << text.str();
  }
  if (!ok) {
    ctx.Err() << "sondrix-cli: records: " << error << '\n';
    return kExitNoTester;
  }
  return kExitOk;
}

int Show(CliContext& ctx, const Args& args) {
  std::string id;
  bool json = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--json")
      json = true;
    else if (id.empty() && args[i].rfind("--", 0) != 0 && !args[i].empty())
      id = args[i];
    else
      return Usage(ctx, kRecordsUsage, Arg(translate("sondrix-cli", "records show：多余的参数 %1"), {args[i]}));
  }
  if (id.empty()) return Usage(ctx, kRecordsUsage, translate("sondrix-cli", "records show 需要一个 RUN_ID"));
  RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  std::string error;
  bool ambiguous = false;
  const std::optional<Run> run = store.FindRun(id, error, &ambiguous);
  if (!run) {
    if (!error.empty())
      ctx.Err() << "sondrix-cli: records: " << error << '\n';
    else if (ambiguous)
      ctx.Err() << "sondrix-cli: records: " << Arg(translate("sondrix-cli", "不止一次运行以 %1 开头"), {id}) << '\n';
    else
      ctx.Err() << "sondrix-cli: records: " << Arg(translate("sondrix-cli", "%2 中没有运行 %1"), {id, ctx.Options().records})
                << '\n';
    return kExitNoTester;
  }
  if (json)
    ctx.Out() << QJsonDocument(records::RunToJson(*run)).toJson(QJsonDocument::Indented).toStdString();
  else
    records::WriteRunText(ctx.Out(), *run);
  return kExitOk;
}

int Export(CliContext& ctx, const Args& args) {
  std::string file;
  records::CsvShape shape = records::CsvShape::Wide;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--long")
      shape = records::CsvShape::Long;
    else if (args[i] == "--csv" && i + 1 < args.size() && !args[i + 1].empty())
      file = args[++i];
    else
      return Usage(ctx, kRecordsUsage, Arg(translate("sondrix-cli", "records export：多余的参数 %1"), {args[i]}));
  }
  if (file.empty()) return Usage(ctx, kRecordsUsage, translate("sondrix-cli", "records export 需要 --csv FILE"));
  RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  // Written whole beside the target and renamed over it: a failed export leaves no half file.
  QSaveFile out(QString::fromStdString(file));
  if (!out.open(QIODevice::WriteOnly)) {
    ctx.Err() << "sondrix-cli: records: "
              << Arg(translate("sondrix-cli", "无法写入 %1：%2"), {file, out.errorString().toStdString()}) << '\n';
    return kExitNoTester;
  }
  std::ostringstream chunk;
  records::WriteCsvHeader(chunk, shape);
  std::string error;
  std::int64_t count = 0;
  bool writeOk = true;
  RunQuery q;
  q.order = RunQuery::Order::OldestFirst;
  const bool ok = store.ForEachRun(
      q,
      [&](const Run& r) {
        records::WriteCsvRun(chunk, r, shape);
        ++count;
        if (chunk.tellp() > (1 << 20)) {
          const std::string s = chunk.str();
          writeOk = writeOk && out.write(s.data(), static_cast<qint64>(s.size())) == static_cast<qint64>(s.size());
          chunk.str("");
        }
      },
      error);
  const std::string rest = chunk.str();
  writeOk = writeOk && out.write(rest.data(), static_cast<qint64>(rest.size())) == static_cast<qint64>(rest.size());
  if (!ok) {
    out.cancelWriting();
    ctx.Err() << "sondrix-cli: records: " << error << '\n';
    return kExitNoTester;
  }
  if (!writeOk || !out.commit()) {
    ctx.Err() << "sondrix-cli: records: "
              << Arg(translate("sondrix-cli", "无法写入 %1：%2"), {file, out.errorString().toStdString()}) << '\n';
    return kExitNoTester;
  }
  ctx.Out() << Arg(translate("sondrix-cli", "已将 %1 次运行写入 %2"), {std::to_string(count), file}) << '\n';
  return kExitOk;
}

}  // namespace

bool OpenRecordForReading(CliContext& ctx, RecordStore& store) {
  const std::string& path = ctx.Options().records;
  if (path.empty()) {
    ctx.Err() << "sondrix-cli: records: " << translate("sondrix-cli", "记录已关闭（--records none）；没有可读的记录文件")
              << '\n';
    return false;
  }
  std::string error;
  if (!store.Open(path, RecordStore::Access::ReadOnly, error)) {
    ctx.Err() << "sondrix-cli: records: " << error << '\n';
    return false;
  }
  return true;
}

CliRunRecorder::CliRunRecorder(CliContext& ctx, hiddata_ex& link) : ctx_(ctx) {
  if (ctx.Options().records.empty()) return;
  records::RunTracker::Setup setup;
  setup.station = ctx.Options().station.empty() ? records::DefaultStation() : ctx.Options().station;
  setup.operatorName = ctx.Options().operatorName.empty() ? records::DefaultOperator() : ctx.Options().operatorName;
  tracker_ = std::make_unique<records::RunTracker>(std::move(setup));
  tracker_->TesterFound(ctx.Options().machine, link.DevicePath(), records::NowUtcMs());
  records::ReadIdentity(link, *tracker_);
}

CliRunRecorder::~CliRunRecorder() { Finish(); }

void CliRunRecorder::Event(records::RunEvent event) {
  if (tracker_) tracker_->Event(std::move(event));
}

void CliRunRecorder::Identity(const records::WrittenIdentity& identity) {
  if (tracker_) tracker_->IdentityRead(identity.serial1, identity.serial2, identity.fwVer);
}

bool CliRunRecorder::Finish() {
  if (!tracker_ || finished_) return true;
  finished_ = true;
  tracker_->Exit(records::NowUtcMs());
  const std::vector<Run> runs = tracker_->TakeFinished();
  const std::string& path = ctx_.Options().records;
  RecordStore store;
  records::LineServer* line = ctx_.Line();
  store.QueueForLine(line != nullptr);
  std::string error;
  bool saved = store.Open(path, RecordStore::Access::ReadWrite, error);
  for (const Run& r : runs) saved = saved && store.Save(r, error);
  if (saved) {
    // Recorded here first; the line gets it now if it can, else it waits for the next command or
    // `records sync`. Either way the unit's work stands.
    if (line) {
      const records::LineSyncResult sync = records::SyncLineOutbox(store, *line);
      if (sync.waiting != 0)
        ctx_.Err() << "sondrix-cli: "
                   << (sync.waiting == 1
                           ? Arg(translate("sondrix-cli", "1 次运行等待上传到线服务器（由 records sync 发送）：%1"),
                                 {sync.problem})
                           : Arg(translate("sondrix-cli", "%1 次运行等待上传到线服务器（由 records sync 发送）：%2"),
                                 {std::to_string(sync.waiting), sync.problem}))
                   << '\n';
    }
    return true;
  }
  const std::string fallback = records::FallbackPath(path);
  std::string fallbackError;
  if (records::AppendJsonLines(fallback, runs, fallbackError)) {
    ctx_.Err() << "sondrix-cli: " << Arg(translate("sondrix-cli", "记录未保存：%1；已保留在 %2 中"), {error, fallback})
               << '\n';
    return true;
  }
  ctx_.Err() << "sondrix-cli: " << Arg(translate("sondrix-cli", "记录未保存：%1；%2"), {error, fallbackError}) << '\n';
  return false;
}

// The runs waiting in the record's outbox go to the line server; exit 0 only when none waits then.
int Sync(CliContext& ctx, const Args& args) {
  if (args.size() != 1) return Usage(ctx, kRecordsUsage, Arg(translate("sondrix-cli", "records sync：多余的参数 %1"), {args[1]}));
  records::LineServer* line = ctx.Line();
  if (!line) return Usage(ctx, kRecordsUsage, translate("sondrix-cli", "records sync 需要线服务器（--line URL 或 SONDRIX_LINE）"));
  const std::string& path = ctx.Options().records;
  if (path.empty()) {
    ctx.Err() << "sondrix-cli: records sync: " << translate("sondrix-cli", "记录已关闭（--records none）；没有待上传的记录")
              << '\n';
    return kExitNoTester;
  }
  if (records::CheckRecordFile(path).kind == records::RecordFileCheck::Kind::Missing) {
    ctx.Out() << SyncSummary(0, 0) << '\n';
    return kExitOk;
  }
  RecordStore store;
  std::string error;
  if (!store.Open(path, RecordStore::Access::ReadWrite, error)) {
    ctx.Err() << "sondrix-cli: records sync: " << error << '\n';
    return kExitNoTester;
  }
  const records::LineSyncResult sync = records::SyncLineOutbox(store, *line);
  ctx.Out() << SyncSummary(sync.uploaded, sync.waiting) << '\n';
  if (sync.waiting == 0) return kExitOk;
  ctx.Err() << "sondrix-cli: records sync: " << sync.problem << '\n';
  return kExitNoTester;
}

int RunRecords(CliContext& ctx, const Args& args) {
  if (args.empty()) return Usage(ctx, kRecordsUsage, translate("sondrix-cli", "records 需要 list、show、export、stats、plot、report 或 sync"));
  if (args[0] == "list") return List(ctx, args);
  if (args[0] == "show") return Show(ctx, args);
  if (args[0] == "export") return Export(ctx, args);
  if (args[0] == "stats") return RunRecordsStats(ctx, args);
  if (args[0] == "plot") return RunRecordsPlot(ctx, args);
  if (args[0] == "report") return RunRecordsReport(ctx, args);
  if (args[0] == "rejudge") return RunRecordsRejudge(ctx, args);
  if (args[0] == "suggest-limits") return RunRecordsSuggestLimits(ctx, args);
  if (args[0] == "sync") return Sync(ctx, args);
  return Usage(ctx, kRecordsUsage, Arg(translate("sondrix-cli", "records：未知动作 %1"), {args[0]}));
}

int RunCheck(CliContext& ctx, const Args& args) {
  double timeoutSeconds = 10.0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--timeout" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), timeoutSeconds);
      if (ec != std::errc() || ptr != v.data() + v.size() || !(timeoutSeconds > 0) || timeoutSeconds > 86400)
        return Usage(ctx, kCheckUsage, translate("sondrix-cli", "--timeout 需要一个大于 0 的秒数"));
    } else {
      return Usage(ctx, kCheckUsage, Arg(translate("sondrix-cli", "check：多余的参数 %1"), {args[i]}));
    }
  }
  hiddata_ex* link = ctx.Connect();
  if (!link) return kExitNoTester;
  // The tracker judges even when nothing is recorded.
  CliRunRecorder recorder(ctx, *link);
  records::RunTracker local({ctx.Options().station, ctx.Options().operatorName, records::NewRunId});
  records::RunTracker& tracker = recorder.On() ? *recorder.Tracker() : local;
  if (!recorder.On()) local.TesterFound(ctx.Options().machine, link->DevicePath(), records::NowUtcMs());

  PageSetting page = DefaultPage();
  if (!ReadBackDeviceSettings(*link, page)) {
    ctx.Err() << "sondrix-cli: check: "
              << Arg(translate("sondrix-cli", "读取机号 %1 的测试仪的页面时，它没有应答"),
                     {std::to_string(ctx.Options().machine)})
              << '\n';
    return kExitNoTester;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(timeoutSeconds * 1000));
  auto next = Clock::now();
  while (Clock::now() < deadline) {
    if (const auto readings = link->GET_RAWDATA()) {
      std::copy(readings->begin(), readings->end(), page.Reading.begin());
      tracker.Reading(records::SampleOf(page), records::NowUtcMs());
    } else {
      tracker.ReadingMissed();
    }
    if (tracker.Current()->verdict != RunVerdict::None) break;
    next += std::chrono::milliseconds(150);
    std::this_thread::sleep_until(std::min(next, deadline));
  }
  const Run run = *tracker.Current();
  const bool kept = recorder.Finish();
  ctx.Out() << VerdictName(run.verdict) << '\n';
  for (const ChannelRecord& c : run.channels)
    if (!c.masked && c.reading && c.result != ChannelResult::Pass) ctx.Out() << FailureLine(c) << '\n';
  if (run.verdict == RunVerdict::None)
    ctx.Err() << "sondrix-cli: check: "
              << Arg(translate("sondrix-cli", "%1 秒内没有得出稳定的判定"), {SecondsText(timeoutSeconds)}) << '\n';
  if (!kept) return kExitNoTester;
  switch (run.verdict) {
    case RunVerdict::Pass:
      return kExitOk;
    case RunVerdict::Fail:
      return kExitCheckFail;
    case RunVerdict::None:
      break;
  }
  return kExitCheckUnsettled;
}

}  // namespace sondrix::cli
