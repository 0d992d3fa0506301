#pragma once
// `sondrix-cli --line URL line init`: the line's administrator sets up (or brings up to date) the
// line server's schema, its functions and the station group role. `line bind STATION LOGIN`: the
// administrator gives a station name to a station's login. `line verify`: checks every station's
// hash chain of runs on the server. Registered in the AllCommands() table; what it takes is in
// CliSyntax.cpp. `records verify --line` compares the record with the line (VerifyRecordWithLine).
#include "Commands.h"

namespace sondrix::cli {

int RunLine(CliContext& ctx, const Args& args);

// The record's runs against the line's runs of the same stations: exit 0 when they agree, 1 naming
// the first difference (or when either side cannot be read).
int VerifyRecordWithLine(CliContext& ctx);

}  // namespace sondrix::cli
