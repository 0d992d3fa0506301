#pragma once
// The commands of sondrix-cli. Each takes the words after its name and returns the exit status
// (kExitOk, kExitNoTester, kExitUsage); on a usage error it prints its own usage to Err(). What each
// command takes is in the tables of CliSyntax.cpp.
#include <string>
#include <string_view>
#include <vector>

#include "CliContext.h"
#include "CliOptions.h"

namespace sondrix::cli {

struct Command {
  const char* name;
  int (*run)(CliContext& ctx, const Args& args);
};

// The table main() dispatches on; defined in Commands.cpp.
const std::vector<Command>& AllCommands();

// Says `problem` and the usage of `command` on Err(); returns kExitUsage.
int UsageError(CliContext& ctx, std::string_view command, const std::string& problem);

// Reads args[first..] against the form `words` of CliSyntax.cpp ("records list"). On a fault says it
// with the command's usage and returns false; the command then returns kExitUsage.
bool ParseArgsOf(CliContext& ctx, std::string_view words, const Args& args, std::size_t first, ParsedArgs& out);

}  // namespace sondrix::cli
