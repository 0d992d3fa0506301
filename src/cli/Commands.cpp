#include "Commands.h"

#include <string>
#include <string_view>
#include <vector>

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
      {"line", kLineUsage, RunLine},
  };
  return commands;
}

std::string ShownUsage(const char* usage) {
  // Synopsis lines and runs of explaining lines, joined by line breaks again.
  std::vector<std::string> blocks;
  bool inProse = false;
  std::string_view rest = usage;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    const bool prose = line.substr(0, 4) == "    ";
    if (prose && inProse)
      (blocks.back() += '\n') += line;
    else
      blocks.emplace_back(line);
    inProse = prose;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  std::string shown;
  for (const std::string& block : blocks) {
    if (!shown.empty()) shown += '\n';
    shown += block.substr(0, 4) == "    " ? translate("sondrix-cli-help", block.c_str()) : block;
  }
  return shown;
}

}  // namespace sondrix::cli
