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
  // One or more synopsis lines "sondrix-cli [OPTIONS] <name> ...", each maybe followed by lines
  // indented by four spaces that explain it: those are Chinese, each run of them one text of the
  // "sondrix-cli-help" catalogue context; ShownUsage gives them in the chosen language.
  const char* usage;
  int (*run)(CliContext& ctx, const Args& args);
};

// `usage` as the operator reads it: the synopsis lines as they stand, the explaining lines in the
// chosen language.
std::string ShownUsage(const char* usage);

// The table main() dispatches on; defined in Commands.cpp.
const std::vector<Command>& AllCommands();

}  // namespace sondrix::cli
