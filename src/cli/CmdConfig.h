#pragma once
// sondrix-cli's configuration-file commands: `config show` (no tester needed) and `page write`.
// Registered in the AllCommands() table as {"config", kConfigUsage, RunConfig} and
// {"page", kPageUsage, RunPage}.
#include "Commands.h"

namespace sondrix::cli {

inline constexpr const char* kConfigUsage =
    "sondrix-cli [OPTIONS] config show FILE [--old]\n"
    "    print as JSON the grid size and the pages that loading FILE gives (--old: the old one-page\n"
    "    format, which leaves the grid alone: cols and rows are null); a refused file exits 1";
inline constexpr const char* kPageUsage =
    "sondrix-cli [OPTIONS] page write FILE [--old] [--page P]\n"
    "    load FILE and write its page P (default 0) into the tester, as the window does for its\n"
    "    current page";

int RunConfig(CliContext& ctx, const Args& args);
int RunPage(CliContext& ctx, const Args& args);

}  // namespace sondrix::cli
