#pragma once
// sondrix-cli's production record: `records list|show|export` read the record file; `check` judges
// the unit on the tester and records the run; CliRunRecorder gives `params write` and `page write` a
// run of their own. Registered in the AllCommands() table; what they take is in CliSyntax.cpp.
#include <chrono>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Run.h"

namespace sondrix {
class hiddata_ex;
namespace records {
class RecordStore;
class RunTracker;
}
}  // namespace sondrix

namespace sondrix::cli {

inline constexpr int kExitCheckFail = 3;
// How long a command waits for the line server after its work is done and recorded: `check` with
// --line takes at most this much longer than without, plus the reading of the outbox and the
// line's own start (a thread, the database driver); kept well under a second on a loaded machine.
inline constexpr std::chrono::milliseconds kLineUploadBound{600};
inline constexpr int kExitCheckUnsettled = 4;
// `check` whose run could be kept nowhere (not in the record, not in a fallback file): the run's
// JSON is on the error output. The same code as no settled verdict: either way the unit is not passed.
inline constexpr int kExitRunNotKept = 4;

// Opens the record file (--records) read-only for the records and statistics commands; false, with
// one line on Err(), when recording is off or the file is refused.
bool OpenRecordForReading(CliContext& ctx, records::RecordStore& store);

int RunRecords(CliContext& ctx, const Args& args);
int RunCheck(CliContext& ctx, const Args& args);

// The record's outbox uploaded to the line server of ctx.Options().line, waiting at most
// kLineUploadBound; what still waits then is named on `err` (see CliRunRecorder::SendToLine).
void SendRecordOutboxToLine(CliContext& ctx, std::ostream& err);

// The judging of `check` on one tester: reads its page, then its live readings every 150 ms into
// `tracker` until the verdict settles or `timeoutSeconds` pass. False when the page could not be
// read (nothing judged then) or the tester fell silent (no answer and none late) while polled.
bool JudgeOnTester(hiddata_ex& link, records::RunTracker& tracker, double timeoutSeconds);

// `check --machines LIST`: the testers of LIST checked in parallel, one line each in machine order
// (CmdCheckMachines.cpp).
int RunCheckMachines(CliContext& ctx, const std::vector<int>& machines, double timeoutSeconds);

// Loads Qt's SQLite driver on the calling thread (the command's), before threads that write the
// record start.
void LoadRecordDriverHere();

// One run of the command line, for the tester `link` has just found: starts it and reads the
// tester's serial numbers and firmware version (three exchanges) when recording is on; does nothing
// at all when it is off. One thread; lives for one command.
class CliRunRecorder {
 public:
  CliRunRecorder(CliContext& ctx, hiddata_ex& link);
  // For one of several testers driven at once, on its own thread: the run is of `machine`, what the
  // recorder has to say goes to `err`, and the record file is opened and written only under
  // `recordLock`, the one lock that every thread of the command shares. SendToLine() is then left to
  // the command's thread (LineDue() says whether it is owed).
  CliRunRecorder(CliContext& ctx, hiddata_ex& link, int machine, std::ostream& err, std::mutex& recordLock);
  ~CliRunRecorder();
  bool On() const { return tracker_ != nullptr; }
  // Null when recording is off.
  records::RunTracker* Tracker() { return tracker_.get(); }
  void Event(records::RunEvent event);
  // Ends the run and saves it (the open first takes in runs kept in fallback files). When the record
  // file refuses it or the write fails, the run goes to a fallback file (Fallback.h) and one line on
  // Err() says why and where. False when it could be kept nowhere: then the run's JSON line follows
  // on Err().
  // Nothing here waits for the line server.
  bool Finish();
  // With a line server, after Finish() saved the run: uploads the record's outbox, waiting at most
  // kLineUploadBound; what is not on the server by then stays in the outbox and is named on Err().
  // When the bound passed, the upload goes on in the background and the process must end without
  // waiting for it (main does, see LinePassLeftRunning()). The destructor calls it too.
  void SendToLine();
  // The run was saved with a line server and its upload is still owed; clears it (the caller then
  // uploads the outbox once for every tester).
  bool TakeLineDue() { return std::exchange(toLine_, false); }

 private:
  CliContext& ctx_;
  std::ostream& err_;
  std::mutex* recordLock_ = nullptr;  // several testers: the record file's one path

  CliRunRecorder(CliContext& ctx, hiddata_ex& link, int machine, std::ostream& err, std::mutex* recordLock);
  std::unique_ptr<records::RunTracker> tracker_;
  const hiddata_ex* link_ = nullptr;
  long long retriesFrom_ = 0;  // the link's retries when the run began
  bool finished_ = false;
  bool toLine_ = false;  // saved with a line server: the outbox has it
};

}  // namespace sondrix::cli
