#include "Commands.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "CliSyntax.h"
#include "CmdConfig.h"
#include "CmdLine.h"
#include "CmdParams.h"
#include "CmdRecords.h"
#include "Tr.h"

namespace sondrix::cli {

// Command functions, each area in its own Cmd*.cpp.
int CmdList(CliContext& ctx, const Args& args);      // CmdDevice.cpp
int CmdGet(CliContext& ctx, const Args& args);       // CmdDevice.cpp
int CmdSet(CliContext& ctx, const Args& args);       // CmdDevice.cpp
int CmdReadings(CliContext& ctx, const Args& args);  // CmdDevice.cpp
int CmdRender(CliContext& ctx, const Args& args);    // CmdRender.cpp

// One line per command, in the order the help lists them (the order of AllActions()).
const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands{
      {"list", CmdList},     {"get", CmdGet},         {"set", CmdSet},         {"readings", CmdReadings},
      {"config", RunConfig}, {"page", RunPage},       {"params", RunParams},   {"render", CmdRender},
      {"records", RunRecords}, {"check", RunCheck},   {"line", RunLine},
  };
  return commands;
}

int UsageError(CliContext& ctx, std::string_view command, const std::string& problem) {
  ctx.Err() << "sondrix-cli: " << problem << "\nusage: " << CommandHelp(command, false) << '\n';
  return kExitUsage;
}

bool ParseArgsOf(CliContext& ctx, std::string_view words, const Args& args, std::size_t first, ParsedArgs& out) {
  const std::string problem = ParseWords(FindAction(words), args, first, out);
  if (problem.empty()) return true;
  UsageError(ctx, words.substr(0, words.find(' ')), problem);
  return false;
}

}  // namespace sondrix::cli
