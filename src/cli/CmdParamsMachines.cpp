// sondrix-cli params write --machines: All Set from one parameter file on several testers at once,
// one thread per tester with its own link, run and field copy. Serial number 2 comes from the one
// serial authority: the line server (one connection per thread; the server issues atomically), else
// the record file (one ledger connection per thread; each number taken in its own transaction),
// else the parameter file itself. Whichever it is, taking a number and writing it ahead into the
// parameter file happen together under one lock of the command, so the file only ever moves forward
// and a number may be skipped (a tester that then fails) but is never issued twice. The tester's
// writes run outside that lock: testers do not wait for each other's exchanges.
#include <algorithm>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

#include "CmdParams.h"
#include "CmdRecords.h"
#include "Gbk.h"
#include "LineSerials.h"
#include "MemoryParamFields.h"
#include "ParamFile.h"
#include "ParamRows.h"
#include "ParamRules.h"
#include "ParamWork.h"
#include "RecordSerialIssuer.h"
#include "RunEvents.h"
#include "Printable.h"
#include "Tr.h"
#include "hiddata.h"

namespace sondrix::cli {

namespace {

// What the threads share: the parameter file, locked by the command for its whole life, and the
// lock under which a number is taken and written ahead into it.
struct SharedAuthority {
  std::mutex mutex;
  LockedFile* file = nullptr;
};

// One thread's view of the serial authority: its own issuer (line or record file) or none (the
// parameter file counts), taken and written ahead under the shared lock.
class SerializedIssuer : public SerialIssuer {
 public:
  SerializedIssuer(SharedAuthority& shared, SerialIssuer* inner) : shared_(shared), inner_(inner) {}

  void ForUnit(const std::string& runId, const std::string& serial1) override {
    if (inner_) inner_->ForUnit(runId, serial1);
  }

  Issued Issue(std::string_view fieldText, bool autoIncrease) override {
    std::lock_guard lock(shared_.mutex);
    station::ParamFileLock file(*shared_.file);
    Issued issued;
    if (inner_) {
      issued = inner_->Issue(fieldText, autoIncrease);
    } else {
      issued.text = station::CountOnFromFile(fieldText, file.Serial2(), autoIncrease);
      if (issued.text.size() > station::kSerial2Width)
        issued.refusal = Arg(translate("ParamWork", "下一个序列号 %1 有 %2 字节，超过测试仪的 %3 字节，请缩短前缀"),
                             {Printable(GbkToUtf8(issued.text)), std::to_string(issued.text.size()),
                              std::to_string(station::kSerial2Width)});
    }
    if (!issued.refusal.empty() || !autoIncrease) return issued;
    // Written ahead, as the single form does: the file is never behind any tester.
    std::string error;
    if (!file.Keep(issued.text, &error)) {
      if (inner_) inner_->Written(issued, false);
      return Issued{{}, Arg(translate("ParamWork", "参数文件未能写入：%1"), {error})};
    }
    return issued;
  }

  std::string Written(const Issued& issued, bool written) override {
    return inner_ ? inner_->Written(issued, written) : std::string();
  }

 private:
  SharedAuthority& shared_;
  SerialIssuer* inner_;
};

struct MachineWrite {
  int machine = 0;
  int status = kExitNoTester;
  std::string line;        // the tester's line on the standard output
  std::ostringstream err;  // its messages, printed after the lines
  bool lineDue = false;
};

void WriteOne(CliContext& ctx, MachineWrite& out, const PrivateProfile& profile, bool autoIncrease, bool allowReissue,
              SharedAuthority& shared, std::mutex& recordLock) {
  const std::string name = "machine " + std::to_string(out.machine) + ": ";
  const std::string say = "sondrix-cli: params write: " + name;
  out.line = name + "FAILED";
  std::string problem;
  std::unique_ptr<MachineLink> m = ctx.ConnectMachine(out.machine, problem);
  if (!m) {
    out.line = name + "MISSING";
    out.err << "sondrix-cli: params write: " << problem << '\n';
    return;
  }
  MemoryParamFields fields;
  ApplyParamProfile(profile, fields);
  fields.SetChecked(kAutoIncreaseCheck, autoIncrease);

  CliRunRecorder recorder(ctx, *m->link, out.machine, out.err, recordLock);
  const records::RunTracker* tracker = recorder.Tracker();
  const std::string runId = tracker && tracker->Current() ? tracker->Current()->runId : std::string();
  std::unique_ptr<records::LineServer> server;
  std::optional<LineSerialIssuer> line;
  std::optional<station::RecordSerialIssuer> record;
  SerialIssuer* inner = nullptr;
  if (ctx.Options().line) {
    // A connection of this thread's own: a line server connection belongs to one thread.
    server = std::make_unique<records::LineServer>(*ctx.Options().line);
    line.emplace(*server, ctx.Station(), allowReissue);
    line->SetRunId(runId);
    inner = &*line;
  } else if (!ctx.Options().records.empty()) {
    record.emplace(ctx.Options().records, ctx.Station(), allowReissue);
    inner = &*record;
  }
  SerializedIssuer issuer(shared, inner);
  const station::ParamWorkResult work =
      station::RunParamButton(*m->link, fields, kAllSetButton, {&issuer, nullptr, runId, TodayLocal});
  const PanelResult& result = work.panel;
  if (result.refused) {
    recorder.Event({records::NowUtcMs(), records::kParamsWritten, "nothing sent: " + *result.refused, false});
    recorder.Finish();
    out.lineDue = recorder.TakeLineDue();
    out.err << say << *result.refused << '\n' << say << NothingSentText() << '\n';
    return;
  }
  if (line && !line->OutcomeError().empty())
    out.err << say
            << Arg(translate("sondrix-cli", "线服务器仍显示序列号 %1 为已分配：%2"), {line->Last()->serial, line->OutcomeError()})
            << '\n';
  RecordParamsWrittenRun(recorder, fields, result);
  if (record) record->Disconnect();  // on the thread that opened it
  recorder.Finish();
  out.lineDue = recorder.TakeLineDue();
  for (const std::string& command : result.failed)
    out.err << say << Arg(translate("sondrix-cli", "%1：测试仪没有应答"), {command}) << '\n';
  if (result.serial2Unverified) {
    out.err << say << Arg(translate("sondrix-cli", "序列号2 %1 已发送，但未能核实"), {Printable(GbkToUtf8(work.sent))}) << '\n';
    return;
  }
  if (!work.verified) {
    out.err << say
            << Arg(translate("sondrix-cli", "测试仪中的序列号2是 %1，而不是发送的 %2"), {Printable(GbkToUtf8(work.held)), Printable(GbkToUtf8(work.sent))})
            << '\n';
    return;
  }
  out.line = name + std::string(RowOf(Param::Serial2).Key()) + "=" + GbkToUtf8(work.held);
  if (!result.Ok()) {
    out.line += " FAILED";
    return;
  }
  out.status = kExitOk;
}

}  // namespace

int WriteMachines(CliContext& ctx, LockedFile& file, const PrivateProfile& profile, bool autoIncrease,
                  bool allowReissue, const std::vector<int>& machines) {
  if (!ctx.Backend()) return kExitNoTester;
  records::LineServer* line = ctx.Line();
  if (!ctx.Options().records.empty()) LoadRecordDriverHere();
  SharedAuthority shared;
  shared.file = &file;
  std::mutex recordLock;
  std::vector<MachineWrite> writes(machines.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < machines.size(); ++i) {
      writes[i].machine = machines[i];
      threads.emplace_back([&, i] { WriteOne(ctx, writes[i], profile, autoIncrease, allowReissue, shared, recordLock); });
    }
  }
  std::sort(writes.begin(), writes.end(), [](const MachineWrite& a, const MachineWrite& b) { return a.machine < b.machine; });
  int status = kExitOk;
  bool lineDue = false;
  for (const MachineWrite& w : writes) {
    ctx.Out() << w.line << '\n';
    if (w.status != kExitOk) status = w.status;
    lineDue = lineDue || w.lineDue;
  }
  for (const MachineWrite& w : writes) ctx.Err() << w.err.str();
  ctx.Out().flush();
  if (line && lineDue) SendRecordOutboxToLine(ctx, ctx.Err());
  return status;
}

}  // namespace sondrix::cli
