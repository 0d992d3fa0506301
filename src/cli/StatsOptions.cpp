// The options of the statistics commands (records stats, plot, report, rejudge, suggest-limits).
#include "StatsOptions.h"

#include <ostream>

#include "CmdRecords.h"
#include "PageSetting.h"
#include "Printable.h"
#include "Tr.h"

namespace sondrix::cli {

using records::RunQuery;

int StatsUsage(CliContext& ctx, const std::string& problem) { return UsageError(ctx, "records", problem); }

// Returns the status so that a caller can report and leave in one statement. File and record
// failures share kExitNoTester.
int StatsFailed(CliContext& ctx, const std::string& what) {
  ctx.Err() << "sondrix-cli: records: " << what << '\n';
  return kExitNoTester;
}

// Fills `s` for all the statistics commands; options not given become empty, zero or unset. The
// query flags are set here first, so a command wanting run ids must turn withIdentity on after
// this call, as rejudge does.
int ParseStatsOptions(CliContext& ctx, std::string_view words, const Args& args, std::size_t first, StatsOptions& s) {
  s.query.order = RunQuery::Order::OldestFirst;
  s.query.withEvents = false;
  s.query.withIdentity = false;
  ParsedArgs given;
  if (!ParseArgsOf(ctx, words, args, first, given)) return kExitUsage;
  if (const OptionValue* since = given.Find("--since")) {
    s.query.sinceMs = since->dateMs;  // local midnight, as records list
    s.sinceText = since->text;
  }
  s.query.station = given.Text("--station");
  s.json = given.Has("--json");
  // Stays optional, so channel 0 remains distinct from no channel given.
  s.channel = given.Integer("--channel");
  // --pdf is the fallback: it counts only when --out is absent.
  s.out = given.Text("--out", given.Text("--pdf"));
  s.limits = given.Text("--limits");
  s.config = given.Text("--config");
  s.configOut = given.Text("--config-out");
  s.old = given.Has("--old");
  s.page = given.Integer("--page").value_or(0);
  // From here on 0 stands for "not given", and the command then uses its own default.
  s.k = given.Number("--k").value_or(0);
  s.coverage = given.Number("--coverage").value_or(0);
  s.confidence = given.Number("--confidence").value_or(0);
  s.minN = given.Integer("--min-n").value_or(0);
  s.allowWider = given.Has("--allow-wider");
  s.by = given.Text("--by");
  s.machine = given.Integer("--machine");
  s.per = given.Text("--per");
  return 0;
}

// An empty result tells callers that nothing narrowed the selection, and they drop the parentheses
// around it. With both filters set, one whole phrase is translated instead of two joined pieces,
// leaving word order to the translation.
std::string DescribeSelection(const StatsOptions& s) {
  const bool since = !s.sinceText.empty(), station = !s.query.station.empty();
  if (since && station) return Arg(translate("CmdStats", "自 %1，工位 %2"), {Printable(s.sinceText), Printable(s.query.station)});
  if (since) return Arg(translate("CmdStats", "自 %1"), {Printable(s.sinceText)});
  if (station) return Arg(translate("CmdStats", "工位 %1"), {Printable(s.query.station)});
  return {};
}

}  // namespace sondrix::cli
