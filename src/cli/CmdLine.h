#pragma once
// `sondrix-cli --line URL line init`: the line's administrator sets up (or brings up to date) the
// line server's schema, its functions and the station group role. `line verify`: checks every
// station's hash chain of runs on the server. Registered in the AllCommands()
// table; what it takes is in CliSyntax.cpp.
#include "Commands.h"

namespace sondrix::cli {

int RunLine(CliContext& ctx, const Args& args);

}  // namespace sondrix::cli
