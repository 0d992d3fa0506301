#pragma once
// sondrix-cli's production record: `records list|show|export` read the record file; `check` judges
// the unit on the tester and records the run; CliRunRecorder gives `params write` and `page write` a
// run of their own. Registered in the AllCommands() table as {"records", kRecordsUsage, RunRecords}
// and {"check", kCheckUsage, RunCheck}.
#include <memory>

#include "Commands.h"
#include "Run.h"

namespace sondrix {
class hiddata_ex;
namespace records {
class RunTracker;
struct WrittenIdentity;
}
}  // namespace sondrix

namespace sondrix::cli {

inline constexpr const char* kRecordsUsage =
    "sondrix-cli [OPTIONS] records list [--since YYYY-MM-DD] [--serial S] [--verdict PASS|FAIL|NONE] [--limit N] "
    "[--json]\n"
    "sondrix-cli [OPTIONS] records show RUN_ID [--json]\n"
    "sondrix-cli [OPTIONS] records export --csv FILE [--long]\n"
    "sondrix-cli [OPTIONS] records stats [--since YYYY-MM-DD] [--station NAME] [--json]\n"
    "sondrix-cli [OPTIONS] records plot histogram|imr --channel N --out FILE.png [--limits ID] [--since ...] "
    "[--station ...]\n"
    "sondrix-cli [OPTIONS] records plot yield --out FILE.png [--since ...] [--station ...]\n"
    "sondrix-cli [OPTIONS] records report --pdf FILE.pdf [--since ...] [--station ...]\n"
    "    the runs in the record file (--records), newest first; --since is a local date; times are UTC";
inline constexpr const char* kCheckUsage =
    "sondrix-cli [OPTIONS] check [--timeout SECONDS]\n"
    "    read the tester's page and its live readings until the verdict settles (default time-out 10 s),\n"
    "    record the run; exit 0 PASS, 3 FAIL, 4 no settled verdict, 1 no tester";

inline constexpr int kExitCheckFail = 3;
inline constexpr int kExitCheckUnsettled = 4;

int RunRecords(CliContext& ctx, const Args& args);
int RunCheck(CliContext& ctx, const Args& args);

// One run of the command line, for the tester `link` has just found: starts it and reads the
// tester's serial numbers and firmware version (three exchanges) when recording is on; does nothing
// at all when it is off. One thread; lives for one command.
class CliRunRecorder {
 public:
  CliRunRecorder(CliContext& ctx, hiddata_ex& link);
  ~CliRunRecorder();
  bool On() const { return tracker_ != nullptr; }
  // Null when recording is off.
  records::RunTracker* Tracker() { return tracker_.get(); }
  void Event(records::RunEvent event);
  // Serial numbers and firmware version after a write.
  void Identity(const records::WrittenIdentity& identity);
  // Ends the run and saves it. When the record file refuses it or the write fails, the run goes to
  // the fallback file beside it and one line on Err() says why and where. False when it could be
  // kept nowhere.
  bool Finish();

 private:
  CliContext& ctx_;
  std::unique_ptr<records::RunTracker> tracker_;
  bool finished_ = false;
};

}  // namespace sondrix::cli
