#pragma once
// sondrix-cli's statistics of the production record: `records stats`, `records plot` and
// `records report`, reached through the `records` command (see RunRecords).
#include "Commands.h"

namespace sondrix::cli {

// args[0] is "stats", "plot" or "report"; the rest are its options.
int RunRecordsStats(CliContext& ctx, const Args& args);
int RunRecordsPlot(CliContext& ctx, const Args& args);
int RunRecordsReport(CliContext& ctx, const Args& args);

}  // namespace sondrix::cli
