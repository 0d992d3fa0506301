/*
 * Builds backend, trace and link from the global options and hands them to the commands. A failed
 * setup does not stop construction: its text is kept and reported once a command calls Backend()
 * or Connect(). Connect() opens the one shared link, while ConnectMachine() makes a separate link
 * for each call over the same backend. Finish() comes last, since it settles the simulated state
 * along with the exit status.
 */
#include "CliContext.h"

#include <ostream>

#include "BackendChoice.h"
#include "LineServer.h"
#include "RunEvents.h"
#include "ProtocolTrace.h"
#include "SimBackend.h"
#include "Printable.h"
#include "Tr.h"
#include "hiddata.h"

namespace sondrix::cli {

// Members in this order so the link goes first, then the trace it writes to, then the backend
// (whose destruction saves the simulated tester's state).
struct CliContext::Impl {
  std::unique_ptr<records::LineServer> line;
  std::unique_ptr<HidBackend> backend;
  std::unique_ptr<ProtocolTrace> trace;
  std::unique_ptr<hiddata_ex> link;
  std::string problem;  // why the context cannot reach a tester at all
};

CliContext::CliContext(GlobalOptions options, std::ostream& out, std::ostream& err)
    : CliContext(options, out, err, nullptr) {}

CliContext::CliContext(GlobalOptions options, std::ostream& out, std::ostream& err,
                       std::unique_ptr<HidBackend> backend)
    : options_(std::move(options)), out_(out), err_(err), impl_(std::make_unique<Impl>()) {
  if (!backend) {
    std::string error;
    backend = MakeBackend(options_.simulate, options_.simMachines, options_.simState, &error);
    if (!backend) {
      impl_->problem = error;
      // The link below needs a backend to refer to, so an empty one fills the place; Backend() and
      // Connect() return null as long as a problem is recorded.
      backend = std::make_unique<SimBackend>(std::vector<int>{});  // nothing present
    }
  }
  impl_->backend = std::move(backend);
  if (!options_.trace.empty()) {
    impl_->trace = std::make_unique<ProtocolTrace>(options_.trace);
    // The first problem wins: a trace failure does not replace the text of a backend failure.
    if (!impl_->trace->Ok() && impl_->problem.empty())
      impl_->problem = Arg(translate("sondrix-cli", "无法写入跟踪文件 %1"), {Printable(options_.trace)});
  }
  impl_->link = std::make_unique<hiddata_ex>(*impl_->backend);
  // Null when no trace was asked for.
  impl_->link->SetTrace(impl_->trace.get());
  impl_->link->SetTimeout(options_.timeoutMs);
}

CliContext::~CliContext() = default;

MachineLink::MachineLink() = default;
MachineLink::~MachineLink() = default;

// Reports through `problem` instead of err_, so threads connecting at the same time do not write
// to one stream.
std::unique_ptr<MachineLink> CliContext::ConnectMachine(int machine, std::string& problem) {
  problem.clear();
  auto m = std::make_unique<MachineLink>();
  m->machine = machine;
  if (impl_->trace) m->trace = impl_->trace->ForMachine(machine);
  m->link = std::make_unique<hiddata_ex>(*impl_->backend);
  m->link->SetTrace(m->trace.get());
  m->link->SetTimeout(options_.timeoutMs);
  // The range is tested before the search: machine 10 stops at the second comparison, and the
  // branch below reports it without indexing MachineStringTable.
  if (machine >= 0 && machine < kMachineCount && m->link->OpenMachine(machine)) return m;
  if (machine < 0 || machine >= kMachineCount)
    problem = Arg(translate("sondrix-cli", "机号 %1 不在 0..9 之中"), {std::to_string(machine)});
  else if (!m->link->SearchProblem().empty())
    problem = Arg(translate("sondrix-cli", "机号 %1 的测试仪已连接但无法使用：%2"),
                  {std::to_string(machine), m->link->SearchProblem()});
  else
    problem = Arg(translate("sondrix-cli", "没有连接机号 %1（“%2”）的测试仪"),
                  {std::to_string(machine), MachineStringTable[static_cast<std::size_t>(machine)]});
  return nullptr;
}

hiddata_ex& CliContext::Link() { return *impl_->link; }

records::LineServer* CliContext::Line() {
  if (!options_.line) return nullptr;
  // Created without a lock, hence the rule that the command's thread makes the first call.
  if (!impl_->line) impl_->line = std::make_unique<records::LineServer>(*options_.line);
  return impl_->line.get();
}

std::string CliContext::Station() const {
  return options_.station.empty() ? records::DefaultStation() : options_.station;
}

int CliContext::Finish(int status) {
  SimBackend* sim = SimulatedTester(impl_->backend.get());
  if (!sim) return status;
  if (status == kExitUsage) {
    // Needed because destroying the backend saves too; without this, the changes of a refused run
    // would still be written.
    sim->DiscardStateChanges();
    return status;
  }
  std::string error;
  if (sim->SaveState(error)) return status;
  err_ << "sondrix-cli: " << error << '\n';
  // A failed save turns 0 into 1, but a command that had already failed keeps its own status.
  return status == kExitOk ? kExitNoTester : status;
}

HidBackend* CliContext::Backend() {
  if (!impl_->problem.empty()) {
    err_ << "sondrix-cli: " << impl_->problem << '\n';
    return nullptr;
  }
  return impl_->backend.get();
}

hiddata_ex* CliContext::Connect(bool quietWhenAbsent) {
  // Called for its check and its message on err_; the link already refers to the backend.
  if (!Backend()) return nullptr;
  const int m = options_.machine;
  if (m < 0 || m >= kMachineCount) {
    err_ << "sondrix-cli: " << Arg(translate("sondrix-cli", "机号 %1 不在 0..9 之中"), {std::to_string(m)}) << '\n';
    return nullptr;
  }
  hiddata_ex& link = *impl_->link;
  // The pointer is borrowed: the context keeps the link, and a later Connect() returns the same
  // one.
  if (link.OpenMachine(m)) return &link;
  // A non-empty text means a tester is there but cannot be used, so it is reported even with
  // quietWhenAbsent.
  if (!link.SearchProblem().empty())
    err_ << "sondrix-cli: "
         << Arg(translate("sondrix-cli", "机号 %1 的测试仪已连接但无法使用：%2"), {std::to_string(m), link.SearchProblem()})
         << '\n';
  else if (!quietWhenAbsent)
    err_ << "sondrix-cli: "
         << Arg(translate("sondrix-cli", "没有连接机号 %1（“%2”）的测试仪"),
                {std::to_string(m), MachineStringTable[static_cast<std::size_t>(m)]})
         << '\n';
  return nullptr;
}

}  // namespace sondrix::cli
