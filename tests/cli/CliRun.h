#pragma once
// Helpers shared by the sondrix-cli tests: dispatching a command in-process (on a simulated tester
// the test holds), a temporary folder per
// test, whole files as bytes, and the commands a protocol trace shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "BorrowedBackend.h"
#include "CliContext.h"
#include "Commands.h"
#include "DeviceCommands.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TraceLines.h"

namespace sondrix::cli::test {

using sondrix::test::RunResult;

// The command of that name from the table main() dispatches on, run on `ctx`.
inline int Dispatch(CliContext& ctx, const std::string& name, const Args& args) {
  for (const Command& c : AllCommands())
    if (name == c.name) return c.run(ctx, args);
  ADD_FAILURE() << "no command " << name;
  return -1;
}

// The options a station's script gives: the record file `records`, station "line-3", operator "li".
inline GlobalOptions StationOptions(const std::string& records) {
  GlobalOptions o;
  o.records = records;
  o.station = "line-3";
  o.operatorName = "li";
  return o;
}

// `name` run in-process with `options` against `sim`, which the test holds: the command only borrows
// it, so the simulated testers live on from one command to the next. Its exit status and output.
inline RunResult DispatchOn(SimBackend& sim, GlobalOptions options, const std::string& name, const Args& args) {
  std::ostringstream out, err;
  int status;
  {
    CliContext ctx(std::move(options), out, err, std::make_unique<sondrix::test::BorrowedBackend>(sim));
    status = Dispatch(ctx, name, args);
  }
  return {status, out.str(), err.str()};
}

using sondrix::test::TempDir;

using sondrix::test::ReadBytes;

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// Lines joined with CR LF, as files written on Windows have them.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The code (two lower-case hex digits) of every command in a protocol trace, in order, read in the
// exact rhythm (TraceLines.h): a trace that breaks it fails the test.
inline std::vector<std::string> CommandCodes(const std::string& trace) {
  return sondrix::test::CommandCodes(sondrix::test::TracedCommands(trace));
}

}  // namespace sondrix::cli::test
