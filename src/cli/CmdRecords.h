#pragma once
// sondrix-cli's production record: `records list|show|export` read the record file; `check` judges
// the unit on the tester and records the run; CliRunRecorder gives `params write` and `page write` a
// run of their own. Registered in the AllCommands() table as {"records", kRecordsUsage, RunRecords}
// and {"check", kCheckUsage, RunCheck}.
#include <chrono>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QtGlobal>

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

inline constexpr const char* kRecordsUsage =
    "sondrix-cli [OPTIONS] records list [--since YYYY-MM-DD] [--serial S] [--code C] [--verdict PASS|FAIL|NONE] "
    "[--limit N] [--json]\n"
    "sondrix-cli [OPTIONS] records show RUN_ID [--json]\n"
    "sondrix-cli [OPTIONS] records export --csv FILE [--long]\n"
    "sondrix-cli [OPTIONS] records stats [--since YYYY-MM-DD] [--station NAME] [--json]\n"
    "sondrix-cli [OPTIONS] records plot histogram|imr --channel N --out FILE.png [--limits ID] [--since ...] "
    "[--station ...]\n"
    "sondrix-cli [OPTIONS] records plot yield --out FILE.png [--since ...] [--station ...]\n"
    "sondrix-cli [OPTIONS] records report --pdf FILE.pdf [--since ...] [--station ...]\n"
    "sondrix-cli [OPTIONS] records rejudge --config FILE.ini [--old] [--page P] [--json] [--since ...] [--station ...]\n"
    "sondrix-cli [OPTIONS] records suggest-limits [--k K] [--config-out FILE.ini] [--json] [--since ...] [--station ...]\n"
    QT_TRANSLATE_NOOP("sondrix-cli-help",
                      "    记录文件（--records）中的运行，最新的在前；--since 为本地日期；时间为 UTC") "\n"
    "sondrix-cli [OPTIONS] records verify\n"
    QT_TRANSLATE_NOOP("sondrix-cli-help",
                      "    检查记录文件中每次运行的 SHA-256 哈希链；链完好时退出码为 0，否则为 1 并指出第一次不符的运行") "\n"
    "sondrix-cli [OPTIONS] --line URL records sync\n"
    QT_TRANSLATE_NOOP("sondrix-cli-help",
                      "    上传等待线服务器接收的运行；只有不再有运行等待时退出码才为 0");
inline constexpr const char* kCheckUsage =
    "sondrix-cli [OPTIONS] check [--timeout SECONDS]\n"
    QT_TRANSLATE_NOOP("sondrix-cli-help",
                      "    读取测试仪的页面及其实时读数，直到判定稳定（默认超时 10 秒），\n"
                      "    并记录这次运行；退出码 0 为 PASS，3 为 FAIL，4 为没有稳定的判定或运行无法保存，1 为没有测试仪") "\n"
    "sondrix-cli [OPTIONS] check --machines N,N... [--timeout SECONDS]\n"
    QT_TRANSLATE_NOOP("sondrix-cli-help",
                      "    同时检查所列机号的测试仪，每台一个线程，按机号每台输出一行“machine N: 判定”；\n"
                      "    全部 PASS 时退出码为 0；有缺少的测试仪时为 1，否则有运行无法保存或没有稳定判定时为 4，\n"
                      "    否则有 FAIL 时为 3");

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
// read (nothing judged then).
bool JudgeOnTester(hiddata_ex& link, records::RunTracker& tracker, double timeoutSeconds);

// `check --machines LIST`: the testers of LIST checked in parallel, one line each in machine order
// (CmdCheckMachines.cpp).
int RunCheckMachines(CliContext& ctx, const std::vector<int>& machines, double timeoutSeconds);

// Loads Qt's SQLite driver on the calling thread (the command's), before threads that write the
// record start.
void LoadRecordDriverHere();

// The machine numbers of "--machines 0,1,3": digits 0..9 separated by commas, each once. False for
// any other text.
bool ParseMachineList(const std::string& text, std::vector<int>& machines);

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
  bool finished_ = false;
  bool toLine_ = false;  // saved with a line server: the outbox has it
};

}  // namespace sondrix::cli
