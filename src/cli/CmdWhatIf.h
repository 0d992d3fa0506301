#pragma once
// sondrix-cli's what-if commands on the production record: `records rejudge` (the recorded readings
// judged again against a configuration's limits) and `records suggest-limits` (limits the process
// supports, written as a configuration file), reached through the `records` command.
#include "Commands.h"

namespace sondrix::cli {

// args[0] is "rejudge" or "suggest-limits"; the rest are its options.
int RunRecordsRejudge(CliContext& ctx, const Args& args);
int RunRecordsSuggestLimits(CliContext& ctx, const Args& args);

}  // namespace sondrix::cli
