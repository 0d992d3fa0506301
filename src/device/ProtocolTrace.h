#pragma once
// The protocol trace: one line per event of the device link, nothing else.
//
//   open <machine> <path>    a search found the tester of <machine> at <path>
//   open <machine> none      a search found nothing
//   write <hex>              a report sent (65 bytes, two lower-case hex digits each, one space between)
//   write-failed <hex>       a report that could not be sent
//   read <hex>               a report received, 65 bytes, byte 0 the report ID
//   read-failed              a read that timed out or failed
//   stale <hex>              a report dropped unread: waiting before a request, an answer that
//                            came after its read timed out, or (after its "read" line) a report equal
//                            to the answer before it that another report followed at once
//   retry <command> <what>   an extra exchange after a late answer: <what> is the try about to go
//                            out ("2", "3"), or "read-back" for a SET whose field is read back
//   unconfirmed <command>    a SET whose answer came late and whose field cannot be read back
//   skipped <command>        not sent: the action already met a silent tester
//
// Several testers at once: each link borrows its own ForMachine() view of the one trace, whose lines
// carry the tester's machine number in front, "[2] write 00 01 ...", so the interleaved lines of
// parallel links stay apart. A single link uses the trace itself and its lines have no prefix.
//
// Owned by main() (or a test) and borrowed by the links; views are owned by whoever runs the link
// and must not outlive the trace. Threading: any thread; each line is written whole under one mutex
// shared by the trace and its views, and flushed at once so the trace is complete even when the
// program is killed.
#include <fstream>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "HidReport.h"

namespace sondrix {

class ProtocolTrace {
 public:
  // To a stream the caller keeps alive.
  explicit ProtocolTrace(std::ostream& out);
  // To a file, created or truncated; "-" means standard error. Check Ok() afterwards.
  explicit ProtocolTrace(const std::string& path);
  ~ProtocolTrace();
  ProtocolTrace(const ProtocolTrace&) = delete;
  ProtocolTrace& operator=(const ProtocolTrace&) = delete;

  // False when the file could not be opened; then nothing is written.
  bool Ok() const { return out_ != nullptr; }

  void Open(int machine, const std::string& path);
  void OpenNone(int machine);
  void Write(const HidReport& report);
  void WriteFailed(const HidReport& report);
  void Read(const HidReport& report);
  void ReadFailed();
  void Stale(const HidReport& report);
  void Retry(std::string_view command, std::string_view what);
  void Unconfirmed(std::string_view command);
  void Skipped(std::string_view command);

  // "00 01 29 ..." for a report.
  static std::string Hex(const HidReport& report);

  // A view that writes into this trace with "[machine] " before each line.
  std::unique_ptr<ProtocolTrace> ForMachine(int machine);

 private:
  ProtocolTrace(ProtocolTrace& parent, std::string prefix);
  void Line(const std::string& text);

  std::unique_ptr<std::ofstream> file_;
  std::ostream* out_ = nullptr;
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();  // shared with the views
  std::string prefix_;
};

}  // namespace sondrix
