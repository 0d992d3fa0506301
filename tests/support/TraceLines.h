#pragma once
// The one reader of the protocol trace for tests (a link's ProtocolTrace, `--trace FILE` of both
// programs): its lines, a report's hex as bytes, and the commands the trace shows, walked by the
// rhythm of the command table: a command is its request, a SET's data report, and the read of a
// command that reads. Header-only.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceCommands.h"
#include "HidReport.h"

namespace sondrix::test {

inline std::vector<std::string> TraceLines(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "00 01 29 cc ..." as bytes.
inline std::vector<std::uint8_t> HexBytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  std::istringstream in(hex);
  for (std::string b; in >> b;) bytes.push_back(static_cast<std::uint8_t>(std::stoi(b, nullptr, 16)));
  return bytes;
}

// One command as the trace shows it.
// A command's retries (after a "retry" line: its next try, a SET's read-back, a SET sent again)
// are folded into it: `answered` is how its last exchange ended, `data` stays the first data report.
// A command the link skipped ("skipped" line) is one that was never sent.
struct TracedCommand {
  std::string name;
  std::uint8_t code = 0;
  std::string data;       // hex of a SET's second report as traced; "" for a GET
  bool answered = false;  // the read that followed (for a command that reads) brought an answer
  int exchanges = 1;      // its first try and every retry
  bool skipped = false;   // not sent: the action had met a silent tester
};

// How closely a trace must keep the rhythm.
enum class TraceRhythm {
  // Every line but a search's ("open ...") belongs to a command, complete with its data report and
  // its answered read. Anything else fails the test and ends the walk there.
  Exact,
  // A run with faults: stale reports, failed writes and reads without a device are passed over, and
  // a command whose data report or read is missing is kept as far as it went.
  Tolerant,
};

// The commands of a trace, in order. A write that is not a request of the command table fails the
// test and ends the walk in either rhythm.
inline std::vector<TracedCommand> TracedCommands(const std::string& trace, TraceRhythm rhythm = TraceRhythm::Exact) {
  const bool exact = rhythm == TraceRhythm::Exact;
  std::vector<std::string> lines;
  for (const std::string& line : TraceLines(trace))
    if (line.rfind("open ", 0) != 0 && (exact || line.rfind("stale ", 0) != 0)) lines.push_back(line);
  std::vector<TracedCommand> out;
  bool retrying = false;  // the next exchange is a retry of the last command
  for (std::size_t i = 0; i < lines.size();) {
    if (lines[i].rfind("retry ", 0) == 0 && !out.empty()) {
      retrying = true;
      ++i;
      continue;
    }
    if (lines[i].rfind("unconfirmed ", 0) == 0) {
      ++i;
      continue;
    }
    if (lines[i].rfind("skipped ", 0) == 0) {
      const CommandSpec* skipped = FindCommand(lines[i].substr(8));
      if (skipped) out.push_back(TracedCommand{std::string(skipped->name), skipped->code, "", false, 0, true});
      ++i;
      continue;
    }
    if (lines[i].rfind("write ", 0) != 0) {
      if (exact) {
        ADD_FAILURE() << "not a request: " << lines[i];
        return out;
      }
      ++i;  // write-failed, or read-failed of an exchange that had no device
      continue;
    }
    const std::vector<std::uint8_t> request = HexBytes(lines[i].substr(6));
    ++i;
    const CommandSpec* command =
        request.size() == kHidReportSize && request[1] == 0x01 && request[2] == 0x29 ? FindCommandByCode(request[3]) : nullptr;
    if (!command) {
      ADD_FAILURE() << "not a request: " << lines[i - 1];
      return out;
    }
    TracedCommand c{std::string(command->name), command->code, "", false};
    if (command->direction == CommandDirection::Set) {
      if (i >= lines.size() || lines[i].rfind("write ", 0) != 0) {
        if (exact) {
          ADD_FAILURE() << command->name << " without its second report";
          return out;
        }
        out.push_back(c);
        continue;
      }
      c.data = lines[i].substr(6);
      ++i;
    }
    if (command->reads) {
      if (exact && (i >= lines.size() || lines[i].rfind("read ", 0) != 0)) {
        ADD_FAILURE() << command->name << " without its read" << (i < lines.size() ? ": " + lines[i] : "");
        return out;
      }
      if (i < lines.size() && lines[i].rfind("read", 0) == 0) {
        c.answered = lines[i].rfind("read ", 0) == 0;
        ++i;
      }
    }
    if (retrying) {
      retrying = false;
      out.back().answered = c.answered;
      ++out.back().exchanges;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

inline std::vector<std::string> CommandNames(const std::vector<TracedCommand>& commands) {
  std::vector<std::string> names;
  for (const TracedCommand& c : commands) names.push_back(c.name);
  return names;
}

// Each command's code as two lower-case hex digits, as the trace writes it.
inline std::vector<std::string> CommandCodes(const std::vector<TracedCommand>& commands) {
  std::vector<std::string> codes;
  for (const TracedCommand& c : commands) {
    char two[4];
    std::snprintf(two, sizeof two, "%02x", c.code);
    codes.emplace_back(two);
  }
  return codes;
}

// Reports that actually went out ("write " lines; "write-failed" lines do not count).
inline int WritesSent(const std::string& trace) {
  int n = 0;
  for (const std::string& line : TraceLines(trace)) n += line.rfind("write ", 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace sondrix::test
