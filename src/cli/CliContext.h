#pragma once
// What every sondrix-cli command gets: the global options and, on request, the link to the tester.
// The context owns the backend, the trace and the link, and outlives the command.
// Threading: the command's thread, except ConnectMachine(), Options() and Station(), which the
// threads of a command for several testers (--machines) call at the same time; Line() from those
// threads only after the command's thread called it once.
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LineUrl.h"
#include "hiddata.h"

namespace sondrix {
class HidBackend;
class ProtocolTrace;
namespace records {
class LineServer;
}
}

namespace sondrix::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoTester = 1;  // no tester found, no answer, or the command failed
inline constexpr int kExitUsage = 2;

struct GlobalOptions {
  int machine = 0;                // --machine N
  bool simulate = false;          // --simulate[=LIST]
  std::vector<int> simMachines;   // machines of the simulated testers (default {0})
  std::string simState;           // --sim-state FILE
  std::string trace;              // --trace FILE ("-" = standard error)
  std::string records;            // --records FILE; "" = no recording (main() fills in the default file)
  std::string station;            // --station NAME ("" = the host name)
  std::string operatorName;       // --operator NAME ("" = the login name)
  std::optional<records::LineUrl> line;  // --line URL, or SONDRIX_LINE; none: no line server
  int timeoutMs = kDefaultTimeoutMs;  // --timeout MS: how long each answer is awaited (50..10000)
};

// The link to one tester of several, for the thread that drives it: its own handle and its own
// view of the trace (lines "[N] ..."). The link goes before the view it writes to.
struct MachineLink {
  MachineLink();
  ~MachineLink();
  MachineLink(const MachineLink&) = delete;
  MachineLink& operator=(const MachineLink&) = delete;
  int machine = 0;
  std::unique_ptr<ProtocolTrace> trace;
  std::unique_ptr<hiddata_ex> link;
};

class CliContext {
 public:
  // Picks the backend from the options (simulated tester or hidapi) and opens the trace.
  CliContext(GlobalOptions options, std::ostream& out, std::ostream& err);
  // With a backend of the caller's (tests); the simulation options are then ignored.
  CliContext(GlobalOptions options, std::ostream& out, std::ostream& err, std::unique_ptr<HidBackend> backend);
  ~CliContext();
  CliContext(const CliContext&) = delete;
  CliContext& operator=(const CliContext&) = delete;

  const GlobalOptions& Options() const { return options_; }
  std::ostream& Out() { return out_; }
  std::ostream& Err() { return err_; }

  // Searches for the tester of Options().machine. Null when none was found; then one line on Err()
  // says why (nothing attached, cannot be opened and why, held by another Sondrix).
  // With `quietWhenAbsent`, nothing is said when simply no tester is attached (a command for which
  // the tester is optional); a present tester that cannot be used is still reported.
  hiddata_ex* Connect(bool quietWhenAbsent = false);
  // A link of its own to the tester of `machine`, for one of several threads; safe to call from
  // several at once. Null when none was found; `problem` then says why in one line, as Connect()
  // would (Backend() must have been asked on the command's thread first).
  std::unique_ptr<MachineLink> ConnectMachine(int machine, std::string& problem);
  // The link without a search (for `list`, which enumerates).
  hiddata_ex& Link();
  // The end of a run with exit status `status`: the simulated testers' state is saved when it
  // changed, except after a usage error (then nothing the run did is kept). Returns the status the
  // program exits with: a save that fails turns success into kExitNoTester (and says so on Err()).
  int Finish(int status);
  // The backend, for enumerating. Null when the backend or the trace could not be set up (a state
  // file that cannot be read, a trace file that cannot be written); then one line on Err() says so.
  HidBackend* Backend();
  // The line server of Options().line (connected on first use), or null when there is none.
  records::LineServer* Line();
  // The name this station records itself under: --station, or else the host name.
  std::string Station() const;

 private:
  struct Impl;
  GlobalOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sondrix::cli
