#pragma once
// The commands of sondrix-cli. Each takes the words after its name and returns the exit status
// (kExitOk, kExitNoTester, kExitUsage); on a usage error it prints its own usage to Err().
#include <string>
#include <vector>

#include "CliContext.h"

namespace sondrix::cli {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;  // one or more lines, each "sondrix-cli [OPTIONS] <name> ..."
  int (*run)(CliContext& ctx, const Args& args);
};

// The table main() dispatches on; defined in Commands.cpp.
const std::vector<Command>& AllCommands();

}  // namespace sondrix::cli
