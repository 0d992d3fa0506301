/*
 * Turns events of the device link into text lines on one output stream. The event methods build
 * the words of a line and pass them to Line(), the one place that writes: it adds the prefix,
 * takes the mutex and flushes. Views from ForMachine() borrow the parent's stream and share its
 * mutex.
 */
#include "ProtocolTrace.h"

#include <iostream>

namespace sondrix {

ProtocolTrace::ProtocolTrace(std::ostream& out) : out_(&out) {}

ProtocolTrace::ProtocolTrace(const std::string& path) {
  if (path == "-") {
    out_ = &std::cerr;
    return;
  }
  file_ = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
  // After a failed open out_ stays null, which makes Ok() false and turns Line() into a no-op.
  if (file_->is_open()) out_ = file_.get();
}

// A view leaves its own file_ empty, so destroying it does not close the parent's stream. Prefixes
// add up: ForMachine(3) on a view of machine 2 writes "[2] [3] ".
ProtocolTrace::ProtocolTrace(ProtocolTrace& parent, std::string prefix)
    : out_(parent.out_), mutex_(parent.mutex_), prefix_(parent.prefix_ + std::move(prefix)) {}

ProtocolTrace::~ProtocolTrace() = default;

std::unique_ptr<ProtocolTrace> ProtocolTrace::ForMachine(int machine) {
  return std::unique_ptr<ProtocolTrace>(new ProtocolTrace(*this, "[" + std::to_string(machine) + "] "));
}

std::string ProtocolTrace::Hex(const HidReport& report) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  // Two digits and a space per byte; the first byte has no space, so 65 bytes reserve 195
  // characters and use 194.
  s.reserve(report.size() * 3);
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (i) s.push_back(' ');
    s.push_back(kDigits[report[i] >> 4]);
    s.push_back(kDigits[report[i] & 0xF]);
  }
  return s;
}

void ProtocolTrace::Line(const std::string& text) {
  if (!out_) return;
  std::lock_guard lock(*mutex_);
  *out_ << prefix_ << text << '\n';
  out_->flush();
}

void ProtocolTrace::Open(int machine, const std::string& path) {
  Line("open " + std::to_string(machine) + " " + path);
}
void ProtocolTrace::OpenNone(int machine) { Line("open " + std::to_string(machine) + " none"); }
void ProtocolTrace::Write(const HidReport& report) { Line("write " + Hex(report)); }
void ProtocolTrace::WriteFailed(const HidReport& report) { Line("write-failed " + Hex(report)); }
void ProtocolTrace::Read(const HidReport& report) { Line("read " + Hex(report)); }
void ProtocolTrace::ReadFailed() { Line("read-failed"); }
void ProtocolTrace::Stale(const HidReport& report) { Line("stale " + Hex(report)); }

void ProtocolTrace::Retry(std::string_view command, std::string_view what) {
  Line("retry " + std::string(command) + " " + std::string(what));
}
void ProtocolTrace::Unconfirmed(std::string_view command) { Line("unconfirmed " + std::string(command)); }
void ProtocolTrace::Skipped(std::string_view command) { Line("skipped " + std::string(command)); }

}  // namespace sondrix
