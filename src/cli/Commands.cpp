#include "Commands.h"

#include "CmdConfig.h"
#include "CmdParams.h"
#include "CmdRecords.h"

namespace sondrix::cli {

// Command functions, each area in its own Cmd*.cpp.
int CmdList(CliContext& ctx, const Args& args);      // CmdDevice.cpp
int CmdGet(CliContext& ctx, const Args& args);       // CmdDevice.cpp
int CmdSet(CliContext& ctx, const Args& args);       // CmdDevice.cpp
int CmdReadings(CliContext& ctx, const Args& args);  // CmdDevice.cpp
int CmdRender(CliContext& ctx, const Args& args);    // CmdRender.cpp

// One line per command, in the order the usage lists them.
const std::vector<Command>& AllCommands() {
  static const std::vector<Command> commands{
      {"list", "sondrix-cli [OPTIONS] list", CmdList},
      {"get", "sondrix-cli [OPTIONS] get NAME", CmdGet},
      {"set", "sondrix-cli [OPTIONS] set NAME VALUE...", CmdSet},
      {"readings", "sondrix-cli [OPTIONS] readings [--count N] [--interval MS] [--csv]", CmdReadings},
      {"config", kConfigUsage, RunConfig},
      {"page", kPageUsage, RunPage},
      {"params", kParamsUsage, RunParams},
      {"render",
       "sondrix-cli [OPTIONS] render --out FILE.png [--size WxH] [--no-verdict] [--readings V0,V1,...] "
       "[--config FILE.ini [--old]]",
       CmdRender},
      {"records", kRecordsUsage, RunRecords},
      {"check", kCheckUsage, RunCheck},
  };
  return commands;
}

}  // namespace sondrix::cli
