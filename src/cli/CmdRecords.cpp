// sondrix-cli records / check, and the run of `params write` and `page write`.
#include "CmdRecords.h"
#include "CmdLine.h"
#include "CmdStats.h"
#include "CmdWhatIf.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <optional>
#include <chrono>
#include <ostream>
#include <sstream>
#include <thread>

#include "CliJson.h"
#include "CsvExport.h"
#include "Fallback.h"
#include "LineOutbox.h"
#include "LineServer.h"
#include "LineUpload.h"
#include "PageSetting.h"
#include "PageTransfer.h"
#include "RecordJson.h"
#include "RecordStore.h"
#include "RunEvents.h"
#include "RunTracker.h"
#include "Printable.h"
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

int RecordsUsage(CliContext& ctx, const std::string& problem) { return UsageError(ctx, "records", problem); }

// Lines of the fallback files that were no run of this program are set aside, never taken in; said
// on every command that opens the record until a person has looked at them and removed the file.
void SayQuarantined(std::ostream& err, std::int64_t lines, const std::string& where) {
  if (lines <= 0) return;
  err << "sondrix-cli: "
      << Arg(translate("sondrix-cli", "%1 行暂存记录未通过检查，未存入记录，已隔离在 %2"), {std::to_string(lines), where})
      << '\n';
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

int ListRuns(CliContext& ctx, const Args& args) {
  ParsedArgs given;
  if (!ParseArgsOf(ctx, "records list", args, 1, given)) return kExitUsage;
  RunQuery q;
  q.limit = given.Integer("--limit").value_or(0);
  const bool json = given.Has("--json");
  if (const OptionValue* since = given.Find("--since")) q.sinceMs = since->dateMs;
  q.serial = given.Text("--serial");
  q.unitCode = given.Text("--code");
  if (const OptionValue* verdict = given.Find("--verdict")) {
    q.verdict = records::VerdictFromName(verdict->text);
    if (!q.verdict) return RecordsUsage(ctx, NeedsText(*verdict->option));
  }
  q.withEvents = json;
  RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  std::string error;
  bool ok;
  if (json) {
    // Each run is written as text as it is read, never gathered into one Qt document (which held
    // more than twice the memory of the text). The text is printed once the read has come to its
    // end, so a failed read prints nothing but its error.
    std::ostringstream text;
    JsonWriter out(text, JsonWriter::Layout::Indented);
    out.BeginArray();
    ok = store.ForEachRun(q, [&](const Run& r) { out.Value(records::RunToJson(r)); }, error);
    out.End();
    if (ok) ctx.Out() << text.str();
  } else {
    std::ostringstream text;
    // unit_code last: scripts that read the first five columns by place keep working.
    text << "started\trun_id\tserial_2\tverdict\tfailing\tunit_code\n";
    ok = store.ForEachRun(
        q,
        [&](const Run& r) {
          text << records::IsoUtc(r.startedMs) << '\t' << r.runId << '\t' << (r.serial2.empty() ? "-" : r.serial2)
               << '\t' << VerdictName(r.verdict) << '\t' << FailingChannels(r) << '\t'
               << (r.unitCode.empty() ? "-" : r.unitCode) << '\n';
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

int ShowRun(CliContext& ctx, const Args& args) {
  ParsedArgs given;
  if (!ParseArgsOf(ctx, "records show", args, 1, given)) return kExitUsage;
  const std::string id = given.operands.empty() ? std::string() : given.operands.front();
  const bool json = given.Has("--json");
  if (id.empty()) return RecordsUsage(ctx, translate("sondrix-cli", "records show 需要一个 RUN_ID"));
  RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  std::string error;
  bool ambiguous = false;
  const std::optional<Run> run = store.FindRun(id, error, &ambiguous);
  if (!run) {
    if (!error.empty())
      ctx.Err() << "sondrix-cli: records: " << error << '\n';
    else if (ambiguous)
      ctx.Err() << "sondrix-cli: records: " << Arg(translate("sondrix-cli", "不止一次运行以 %1 开头"), {Printable(id)}) << '\n';
    else
      ctx.Err() << "sondrix-cli: records: " << Arg(translate("sondrix-cli", "%2 中没有运行 %1"), {Printable(id), Printable(ctx.Options().records)})
                << '\n';
    return kExitNoTester;
  }
  if (json)
    JsonWriter(ctx.Out(), JsonWriter::Layout::Indented).Value(records::RunToJson(*run));
  else
    records::WriteRunText(ctx.Out(), *run);
  return kExitOk;
}

int ExportRuns(CliContext& ctx, const Args& args) {
  ParsedArgs given;
  if (!ParseArgsOf(ctx, "records export", args, 1, given)) return kExitUsage;
  const std::string file = given.Text("--csv");
  const records::CsvShape shape = given.Has("--long") ? records::CsvShape::Long : records::CsvShape::Wide;
  if (file.empty()) return RecordsUsage(ctx, translate("sondrix-cli", "records export 需要 --csv FILE"));
  RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  const records::CsvExportResult exported = records::ExportCsv(store, file, shape);
  if (!exported.ok) {
    ctx.Err() << "sondrix-cli: records: " << exported.error << '\n';
    return kExitNoTester;
  }
  const std::int64_t count = exported.runs;
  ctx.Out() << Arg(translate("sondrix-cli", "已将 %1 次运行写入 %2"), {std::to_string(count), Printable(file)}) << '\n';
  return kExitOk;
}

// A chain head as verify prints it: 64 hex digits, lower case ("-" when there is none).
std::string HeadText(const std::string& head) {
  return head.empty() ? std::string("-") : QByteArray::fromStdString(head).toHex().toStdString();
}

// Checks the record whole: the file's integrity, the runs' chain with what statistics read, rows of
// no run, the serial ledger's chain; prints the heads. Exit 0 when everything holds and each head
// given is still reached.
int VerifyRecordChain(CliContext& ctx, const Args& args) {
  ParsedArgs given;
  if (!ParseArgsOf(ctx, "records verify", args, 1, given)) return kExitUsage;
  if (given.Has("--line")) return VerifyRecordWithLine(ctx);
  std::string seek[2];
  const char* seekOptions[2] = {"--head", "--ledger-head"};
  for (int i = 0; i < 2; ++i) {
    if (!given.Has(seekOptions[i])) continue;
    const std::string hex = given.Text(seekOptions[i]);
    const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(hex));
    if (hex.size() != 64 || bytes.size() != 32 || bytes.toHex() != QByteArray::fromStdString(hex).toLower())
      return RecordsUsage(ctx, Arg(translate("sondrix-cli", "%1 需要一个链头（64 位十六进制）"), {seekOptions[i]}));
    seek[i] = bytes.toStdString();
  }
  RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  std::string error;
  const std::optional<RecordStore::RecordCheck> check = store.VerifyRecord(error, seek[0], seek[1]);
  if (!check) {
    ctx.Err() << "sondrix-cli: records verify: " << error << '\n';
    return kExitNoTester;
  }
  if (!check->integrity.empty()) {
    ctx.Out() << Arg(translate("sondrix-cli", "记录文件未通过 SQLite 的 integrity_check：%1"), {check->integrity}) << '\n';
    return kExitNoTester;
  }
  const RecordStore::ChainCheck& chain = check->chain;
  if (!chain.broken.empty()) {
    ctx.Out() << Arg(translate("sondrix-cli", "哈希链在运行 %1（开始于 %2）处不符：%3；它之前的 %4 次运行完好"),
                     {chain.broken, records::IsoUtc(chain.brokenStartedMs), chain.why, std::to_string(chain.runs)})
              << '\n';
    return kExitNoTester;
  }
  if (!check->orphans.empty()) {
    ctx.Out() << Arg(translate("sondrix-cli", "记录中有不属于任何运行的行（被插入或其运行被删除）：%1"), {check->orphans})
              << '\n';
    return kExitNoTester;
  }
  const RecordStore::LedgerCheck& ledger = check->ledger;
  if (ledger.broken != 0) {
    ctx.Out() << Arg(translate("sondrix-cli", "序列号账本在第 %1 行（%2）处不符：%3；它之前的 %4 行完好"),
                     {std::to_string(ledger.broken), ledger.serial, ledger.why, std::to_string(ledger.rows)})
              << '\n';
    return kExitNoTester;
  }
  ctx.Out() << Arg(translate("sondrix-cli", "%1 次运行的哈希链完好"), {std::to_string(chain.runs)}) << '\n'
            << Arg(translate("sondrix-cli", "运行链头：%1"), {HeadText(chain.lastChain)}) << '\n'
            << Arg(translate("sondrix-cli", "序列号账本 %1 行的哈希链完好，链头：%2"),
                   {std::to_string(ledger.rows), HeadText(ledger.head)})
            << '\n';
  int status = kExitOk;
  if (!seek[0].empty() && !chain.reached) {
    ctx.Out() << Arg(translate("sondrix-cli", "运行的哈希链不再到达链头 %1：其后的运行被删除或改写过"),
                     {HeadText(seek[0])})
              << '\n';
    status = kExitNoTester;
  }
  if (!seek[1].empty() && !ledger.reached) {
    ctx.Out() << Arg(translate("sondrix-cli", "序列号账本的哈希链不再到达链头 %1：其后的行被删除或改写过"),
                     {HeadText(seek[1])})
              << '\n';
    status = kExitNoTester;
  }
  return status;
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
  if (records::HasFallbackRuns(path) ||
      records::CheckRecordFile(path).kind == records::RecordFileCheck::Kind::Unsettled) {
    // Runs kept in a fallback file (or a file a stopped program left half-changed): an open for
    // writing takes them in (and, with a line server, queues them for it). When the record cannot be
    // written now, the read-only open below still shows the kept runs beside the saved ones.
    RecordStore writer;
    writer.QueueForLine(ctx.Options().line.has_value());
    std::string ignored;
    writer.Open(path, RecordStore::Access::ReadWrite, ignored);
  }
  if (!store.Open(path, RecordStore::Access::ReadOnly, error)) {
    ctx.Err() << "sondrix-cli: records: " << error << '\n';
    return false;
  }
  const records::QuarantineCount quarantine = records::CountQuarantined(path);
  SayQuarantined(ctx.Err(), quarantine.lines, quarantine.where);
  return true;
}

CliRunRecorder::CliRunRecorder(CliContext& ctx, hiddata_ex& link)
    : CliRunRecorder(ctx, link, ctx.Options().machine, ctx.Err(), nullptr) {}

CliRunRecorder::CliRunRecorder(CliContext& ctx, hiddata_ex& link, int machine, std::ostream& err, std::mutex& recordLock)
    : CliRunRecorder(ctx, link, machine, err, &recordLock) {}

CliRunRecorder::CliRunRecorder(CliContext& ctx, hiddata_ex& link, int machine, std::ostream& err, std::mutex* recordLock)
    : ctx_(ctx), err_(err), recordLock_(recordLock), link_(&link), retriesFrom_(link.Retries()) {
  if (ctx.Options().records.empty()) return;
  records::RunTracker::Setup setup;
  setup.station = ctx.Options().station.empty() ? records::DefaultStation() : ctx.Options().station;
  setup.operatorName = ctx.Options().operatorName.empty() ? records::DefaultOperator() : ctx.Options().operatorName;
  tracker_ = std::make_unique<records::RunTracker>(std::move(setup));
  tracker_->TesterFound(machine, link.DevicePath(), records::NowUtcMs());
  records::ReadIdentity(link, *tracker_);
}

CliRunRecorder::~CliRunRecorder() {
  Finish();
  SendToLine();
}

void CliRunRecorder::SendToLine() {
  if (!toLine_) return;
  toLine_ = false;
  SendRecordOutboxToLine(ctx_, err_);
}

void SendRecordOutboxToLine(CliContext& ctx, std::ostream& err_) {
  const records::BoundedSyncResult r =
      records::SyncLineOutboxWithin(ctx.Options().records, *ctx.Options().line, kLineUploadBound);
  if (r.finished) {
    const records::LineSyncResult& sync = r.sync;
    if (sync.waiting != 0)
      err_ << "sondrix-cli: "
                 << (sync.waiting == 1
                         ? Arg(translate("sondrix-cli", "1 次运行等待上传到线服务器（由 records sync 发送）：%1"),
                               {sync.problem})
                         : Arg(translate("sondrix-cli", "%1 次运行等待上传到线服务器（由 records sync 发送）：%2"),
                               {std::to_string(sync.waiting), sync.problem}))
                 << '\n';
    return;
  }
  // The pass goes on in the background until the process ends; only what the record says has left
  // the outbox is on the server, so every run still in it is named as waiting.
  std::string ids;
  for (std::size_t i = 0; i < r.waiting.size() && i < 10; ++i) ids += (i ? ", " : "") + r.waiting[i];
  if (r.waiting.size() > 10) ids += ", …";
  const std::string why = Arg(translate("sondrix-cli", "%1（未上传：%2）"), {r.problem, ids});
  err_ << "sondrix-cli: "
             << (r.waiting.size() == 1
                     ? Arg(translate("sondrix-cli", "1 次运行等待上传到线服务器（由 records sync 发送）：%1"), {why})
                     : Arg(translate("sondrix-cli", "%1 次运行等待上传到线服务器（由 records sync 发送）：%2"),
                           {std::to_string(r.waiting.size()), why}))
             << '\n';
}

void CliRunRecorder::Event(records::RunEvent event) {
  if (tracker_) tracker_->Event(std::move(event));
}

bool CliRunRecorder::Finish() {
  if (!tracker_ || finished_) return true;
  finished_ = true;
  tracker_->Exit(records::NowUtcMs());
  std::vector<Run> runs = tracker_->TakeFinished();
  for (Run& run : runs) records::NoteLinkRetries(run, link_->Retries() - retriesFrom_);
  const std::string& path = ctx_.Options().records;
  // Several testers: one thread at a time opens, writes and closes the file (and its fallback).
  std::unique_lock<std::mutex> recordTurn;
  if (recordLock_) recordTurn = std::unique_lock(*recordLock_);
  RecordStore store;
  records::LineServer* line = ctx_.Line();
  store.QueueForLine(line != nullptr);
  std::string error;
  // The open takes in the runs kept in fallback files first, so this run follows them.
  bool saved = store.Open(path, RecordStore::Access::ReadWrite, error) && store.SaveAll(runs, error);
  if (store.IsOpen()) SayQuarantined(err_, store.Quarantined(), store.QuarantinedIn());
  if (saved) {
    // Recorded here first; SendToLine() offers it to the line afterwards.
    toLine_ = line != nullptr;
    return true;
  }
  // Closed first: its -wal and -shm files give back the room a fallback file beside it may need.
  store.Close();
  const records::KeptRuns kept = records::KeepInFallback(path, runs);
  if (!kept.where.empty()) {
    err_ << "sondrix-cli: "
               << Arg(translate("sondrix-cli", "记录未保存：%1；已保留在 %2 中，下次打开记录时存入"), {error, Printable(kept.where)})
               << '\n';
    return true;
  }
  // Nowhere to keep it: the run itself goes to the error output, the last place it can be found.
  err_ << "sondrix-cli: "
             << Arg(translate("sondrix-cli", "记录未保存：%1；暂存文件也无法写入：%2；运行只在下面的 JSON 行中："),
                    {error, kept.error})
             << '\n';
  for (const Run& r : runs) err_ << records::RunJsonLine(r).toStdString() << '\n';
  return false;
}

// The runs waiting in the record's outbox go to the line server; exit 0 only when none waits then.
int SyncToLine(CliContext& ctx, const Args& args) {
  if (ParsedArgs given; !ParseArgsOf(ctx, "records sync", args, 1, given)) return kExitUsage;
  records::LineServer* line = ctx.Line();
  if (!line) return RecordsUsage(ctx, translate("sondrix-cli", "records sync 需要线服务器（--line URL 或 SONDRIX_LINE）"));
  const std::string& path = ctx.Options().records;
  if (path.empty()) {
    ctx.Err() << "sondrix-cli: records sync: " << translate("sondrix-cli", "记录已关闭（--records none）；没有待上传的记录")
              << '\n';
    return kExitNoTester;
  }
  if (records::CheckRecordFile(path).kind == records::RecordFileCheck::Kind::Missing && !records::HasFallbackRuns(path)) {
    ctx.Out() << SyncSummary(0, 0) << '\n';
    return kExitOk;
  }
  RecordStore store;
  std::string error;
  if (!store.Open(path, RecordStore::Access::ReadWrite, error)) {
    ctx.Err() << "sondrix-cli: records sync: " << error << '\n';
    return kExitNoTester;
  }
  SayQuarantined(ctx.Err(), store.Quarantined(), store.QuarantinedIn());
  const records::LineSyncResult sync = records::SyncLineOutbox(store, *line);
  ctx.Out() << SyncSummary(sync.uploaded, sync.waiting) << '\n';
  if (sync.waiting == 0) return kExitOk;
  ctx.Err() << "sondrix-cli: records sync: " << sync.problem << '\n';
  return kExitNoTester;
}

int RunRecords(CliContext& ctx, const Args& args) {
  if (args.empty()) return RecordsUsage(ctx, translate("sondrix-cli", "records 需要 list、show、export、stats、plot、report、sync 或 verify"));
  if (args[0] == "list") return ListRuns(ctx, args);
  if (args[0] == "show") return ShowRun(ctx, args);
  if (args[0] == "export") return ExportRuns(ctx, args);
  if (args[0] == "stats") return RunRecordsStats(ctx, args);
  if (args[0] == "plot") return RunRecordsPlot(ctx, args);
  if (args[0] == "report") return RunRecordsReport(ctx, args);
  if (args[0] == "rejudge") return RunRecordsRejudge(ctx, args);
  if (args[0] == "suggest-limits") return RunRecordsSuggestLimits(ctx, args);
  if (args[0] == "sync") return SyncToLine(ctx, args);
  if (args[0] == "verify") return VerifyRecordChain(ctx, args);
  return RecordsUsage(ctx, Arg(translate("sondrix-cli", "records：未知动作 %1"), {Printable(args[0])}));
}

bool JudgeOnTester(hiddata_ex& link, records::RunTracker& tracker, double timeoutSeconds) {
  PageSetting page = DefaultPage();
  if (!ReadBackDeviceSettings(link, page)) return false;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(timeoutSeconds * 1000));
  auto next = Clock::now();
  while (Clock::now() < deadline) {
    // A poll without answer is no reading: it neither counts toward the verdict nor breaks the
    // readings around it, and the time limit still ends the run. A mute tester ends the check.
    if (const auto readings = link.GET_RAWDATA()) {
      std::copy(readings->begin(), readings->end(), page.Reading.begin());
      tracker.Reading(records::SampleOf(page), records::NowUtcMs());
    } else if (link.LastSilent()) {
      return false;
    }
    if (tracker.Current()->verdict != RunVerdict::None) break;
    next += std::chrono::milliseconds(150);
    std::this_thread::sleep_until(std::min(next, deadline));
  }
  return true;
}

int RunCheck(CliContext& ctx, const Args& args) {
  ParsedArgs given;
  if (!ParseArgsOf(ctx, "check", args, 0, given)) return kExitUsage;
  const double timeoutSeconds = given.Number("--timeout").value_or(10.0);
  const std::optional<std::vector<int>> machines = given.Machines("--machines");
  if (machines) return RunCheckMachines(ctx, *machines, timeoutSeconds);
  hiddata_ex* link = ctx.Connect();
  if (!link) return kExitNoTester;
  // One action from the identity to the verdict: the first field a mute tester leaves unanswered
  // ends it.
  hiddata::ActionScope action(*link);
  // The tracker judges even when nothing is recorded.
  CliRunRecorder recorder(ctx, *link);
  records::RunTracker local({ctx.Options().station, ctx.Options().operatorName, records::NewRunId});
  records::RunTracker& tracker = recorder.On() ? *recorder.Tracker() : local;
  if (!recorder.On()) local.TesterFound(ctx.Options().machine, link->DevicePath(), records::NowUtcMs());

  if (!JudgeOnTester(*link, tracker, timeoutSeconds)) {
    ctx.Err() << "sondrix-cli: check: "
              << Arg(translate("sondrix-cli", "读取机号 %1 的测试仪的页面时，它没有应答"),
                     {std::to_string(ctx.Options().machine)})
              << '\n';
    return kExitNoTester;
  }
  const Run run = *tracker.Current();
  const bool kept = recorder.Finish();
  ctx.Out() << VerdictName(run.verdict) << '\n';
  for (const ChannelRecord& c : run.channels)
    if (!c.masked && c.reading && c.result != ChannelResult::Pass) ctx.Out() << FailureLine(c) << '\n';
  if (run.verdict == RunVerdict::None)
    ctx.Err() << "sondrix-cli: check: "
              << Arg(translate("sondrix-cli", "%1 秒内没有得出稳定的判定"), {SecondsText(timeoutSeconds)}) << '\n';
  // A run kept nowhere stops the line: a unit is not passed that the record does not hold.
  if (!kept) return kExitRunNotKept;
  // The verdict is out and recorded; only now does the line get its copy, within a bound.
  ctx.Out().flush();
  recorder.SendToLine();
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
