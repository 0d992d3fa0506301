// sondrix-cli check --machines: several testers checked at once. One thread per tester, each with
// its own link (its own handle and trace view) and its own run tracker; what they share is the
// record file, written through one lock (CliRunRecorder's record path), and, after every thread
// has ended, one upload of the record's outbox to the line server. A tester never waits for
// another's exchanges: only the short write of a finished run takes turns.
//
// Output: one line per tester in machine order once all are done, "machine N: VERDICT" with the
// failing channels after FAIL; a tester's messages go to the error output in the same order.
#include <QSqlDatabase>
#include <QString>
#include <algorithm>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#include "CmdRecords.h"
#include "Run.h"
#include "RunEvents.h"
#include "RunTracker.h"
#include "Tr.h"
#include "hiddata.h"

namespace sondrix::cli {

namespace {

using records::ChannelRecord;
using records::ChannelResult;
using records::RunVerdict;

// What one tester's thread found; read by the command's thread after the join.
struct MachineCheck {
  int machine = 0;
  int status = kExitNoTester;
  std::string line;            // the tester's line on the standard output
  std::ostringstream err;      // its messages, printed after the lines
  bool lineDue = false;        // its run is in the record's outbox for the line server
};

// "ch05 reading 1200 above high 1100 by 100", as the single `check` prints it.
std::string FailureText(const ChannelRecord& c) {
  const bool high = c.result == ChannelResult::High;
  return "ch" + std::string(c.ch < 10 ? "0" : "") + std::to_string(c.ch) + " reading " + std::to_string(*c.reading) +
         (high ? " above high " : " below low ") + std::to_string(high ? c.high : c.low) + " by " +
         std::to_string(records::ExcessOf(c));
}

// Worse outcomes rank higher: a missing tester, then a run not kept or not settled, then a fail.
int Rank(int status) {
  switch (status) {
    case kExitOk:
      return 0;
    case kExitCheckFail:
      return 1;
    case kExitCheckUnsettled:
      return 2;
    default:
      return 3;
  }
}

void CheckOne(CliContext& ctx, MachineCheck& out, double timeoutSeconds, std::mutex& recordLock) {
  const std::string name = "machine " + std::to_string(out.machine) + ": ";
  std::string problem;
  std::unique_ptr<MachineLink> m = ctx.ConnectMachine(out.machine, problem);
  if (!m) {
    out.line = name + "MISSING";
    out.err << "sondrix-cli: check: " << problem << '\n';  // names the machine itself
    return;
  }
  hiddata::ActionScope action(*m->link);  // as the single check: a mute tester ends it at once
  CliRunRecorder recorder(ctx, *m->link, out.machine, out.err, recordLock);
  records::RunTracker local({ctx.Options().station, ctx.Options().operatorName, records::NewRunId});
  records::RunTracker& tracker = recorder.On() ? *recorder.Tracker() : local;
  if (!recorder.On()) local.TesterFound(out.machine, m->link->DevicePath(), records::NowUtcMs());
  if (!JudgeOnTester(*m->link, tracker, timeoutSeconds)) {
    out.line = name + "NO-ANSWER";
    out.err << "sondrix-cli: check: "
            << Arg(translate("sondrix-cli", "读取机号 %1 的测试仪的页面时，它没有应答"), {std::to_string(out.machine)})
            << '\n';
    // The run of a tester that stopped answering is kept, as the single check keeps it.
    recorder.Finish();
    out.lineDue = recorder.TakeLineDue();
    return;
  }
  const records::Run run = *tracker.Current();
  const bool kept = recorder.Finish();
  out.lineDue = recorder.TakeLineDue();
  out.line = name + VerdictName(run.verdict);
  std::string failures;
  for (const ChannelRecord& c : run.channels)
    if (!c.masked && c.reading && c.result != ChannelResult::Pass) failures += (failures.empty() ? " " : "; ") + FailureText(c);
  out.line += failures;
  if (!kept) out.line += " NOT-RECORDED";
  if (run.verdict == RunVerdict::None)
    out.err << "sondrix-cli: check: " << name
            << Arg(translate("sondrix-cli", "%1 秒内没有得出稳定的判定"), {[&] {
                     std::ostringstream t;
                     t << timeoutSeconds;
                     return t.str();
                   }()})
            << '\n';
  if (!kept) out.status = kExitRunNotKept;
  else if (run.verdict == RunVerdict::Pass) out.status = kExitOk;
  else if (run.verdict == RunVerdict::Fail) out.status = kExitCheckFail;
  else out.status = kExitCheckUnsettled;
}

}  // namespace

void LoadRecordDriverHere() {
  // Qt keeps the SQLite driver's plugin object for the life of the process, owned by the thread that
  // first made a connection; made by a tester's thread that then ends, it is freed twice at exit.
  const QString name = QStringLiteral("sondrix-cli-driver");
  { QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name); }
  QSqlDatabase::removeDatabase(name);
}

int RunCheckMachines(CliContext& ctx, const std::vector<int>& machines, double timeoutSeconds) {
  if (!ctx.Backend()) return kExitNoTester;
  // Made here, before the threads: they only ask whether there is one.
  records::LineServer* line = ctx.Line();
  if (!ctx.Options().records.empty()) LoadRecordDriverHere();
  std::vector<MachineCheck> checks(machines.size());
  std::mutex recordLock;
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < machines.size(); ++i) {
      checks[i].machine = machines[i];
      threads.emplace_back([&ctx, &check = checks[i], timeoutSeconds, &recordLock] {
        CheckOne(ctx, check, timeoutSeconds, recordLock);
      });
    }
  }
  std::sort(checks.begin(), checks.end(), [](const MachineCheck& a, const MachineCheck& b) { return a.machine < b.machine; });
  int status = kExitOk;
  bool lineDue = false;
  for (const MachineCheck& c : checks) {
    ctx.Out() << c.line << '\n';
    if (Rank(c.status) > Rank(status)) status = c.status;
    lineDue = lineDue || c.lineDue;
  }
  for (const MachineCheck& c : checks) ctx.Err() << c.err.str();
  ctx.Out().flush();
  // Every run is recorded and every verdict out; one upload pass takes them all to the line.
  if (line && lineDue) SendRecordOutboxToLine(ctx, ctx.Err());
  return status;
}

}  // namespace sondrix::cli
