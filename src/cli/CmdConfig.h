#pragma once
// sondrix-cli's configuration-file commands: `config show` (no tester needed) and `page write`.
// Registered in the AllCommands() table; what they take is in CliSyntax.cpp.
#include "Commands.h"

namespace sondrix::cli {

int RunConfig(CliContext& ctx, const Args& args);
int RunPage(CliContext& ctx, const Args& args);

}  // namespace sondrix::cli
