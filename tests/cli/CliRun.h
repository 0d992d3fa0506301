#pragma once
// Helpers shared by the sondrix-cli tests: dispatching a command in-process, a temporary folder per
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

#include "CliContext.h"
#include "Commands.h"
#include "DeviceCommands.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace sondrix::cli::test {

using sondrix::test::RunResult;

// The command of that name from the table main() dispatches on, run on `ctx`.
inline int Dispatch(CliContext& ctx, const std::string& name, const Args& args) {
  for (const Command& c : AllCommands())
    if (name == c.name) return c.run(ctx, args);
  ADD_FAILURE() << "no command " << name;
  return -1;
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

// The code (two lower-case hex digits) of every command in a protocol trace, in order. A command is
// its request, a SET's second report, and one read when the command reads; "open" lines are
// skipped. A trace that breaks that rhythm fails the test.
inline std::vector<std::string> CommandCodes(const std::string& trace) {
  std::vector<std::string> lines;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("open ", 0) != 0) lines.push_back(line);
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < lines.size();) {
    // "write 00 01 29 cc ...": the code is the fourth byte.
    if (lines[i].rfind("write 00 01 29 ", 0) != 0 || lines[i].size() < 17) {
      ADD_FAILURE() << "not a request: " << lines[i];
      return codes;
    }
    const std::string code = lines[i].substr(15, 2);
    const CommandSpec* spec = FindCommandByCode(static_cast<std::uint8_t>(std::stoi(code, nullptr, 16)));
    if (!spec) {
      ADD_FAILURE() << "unknown code in " << lines[i];
      return codes;
    }
    codes.push_back(code);
    ++i;
    if (spec->direction == CommandDirection::Set) {
      if (i >= lines.size() || lines[i].rfind("write ", 0) != 0) {
        ADD_FAILURE() << spec->name << " without its second report";
        return codes;
      }
      ++i;
    }
    if (spec->reads) {
      if (i >= lines.size() || lines[i].rfind("read ", 0) != 0) {
        ADD_FAILURE() << spec->name << " without its read";
        return codes;
      }
      ++i;
    }
  }
  return codes;
}

}  // namespace sondrix::cli::test
